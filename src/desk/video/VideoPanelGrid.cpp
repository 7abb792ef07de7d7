/*
 * Shows up to 64 video streams in a grid of panels and reports clicks and lost streams to a
 * listener. The grid checks panel numbers and addresses, then hands the work to the panel, which
 * owns a player and a sink only while it has a stream. Frames arrive through the sink, are kept as
 * an image and painted on the next update. Panel numbers start at 1, while the array behind them
 * starts at 0. Layout, visibility and selection are set separately, and none of them starts or
 * stops a stream.
 */
#include "desk/video/VideoPanelGrid.h"

#include "rtl/Trace.h"

#include <QMediaPlayer>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>

namespace kord {

namespace {

// QRect takes a width and a height here, not the right and bottom edges.
QRect ToQRect(const TVideoRect& rect) {
    return {rect.Left, rect.Top, rect.Width(), rect.Height()};
}

// The blue frame round the selected channel, drawn on the box after its own painting.
class TVideoBox final : public QWidget {
public:
    TVideoBox(QWidget* parent, const int32_t& selected,
              const std::array<TVideoChannelPanel*, VideoPanelCount>& panels)
        : QWidget(parent), FSelected(selected), FPanels(panels) {
        setObjectName("pnlVideo");
        setAutoFillBackground(true);
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, Qt::black);
        setPalette(palette);
    }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    // References to the grid's own members: a repaint reads the current selection, so SetSelected
    // only has to ask for one.
    const int32_t& FSelected;
    const std::array<TVideoChannelPanel*, VideoPanelCount>& FPanels;
};

} // namespace

// One channel: black until a frame comes, then the last frame scaled to the panel.
class TVideoChannelPanel final : public QWidget {
public:
    TVideoChannelPanel(TVideoPanelGrid& grid, QWidget* parent, int32_t number)
        : QWidget(parent), FGrid(grid), FNumber(number) {
        setObjectName(QString("pnlChannel%1").arg(number));
        // Qt no longer clears the background before painting, so paintEvent must cover the whole
        // panel itself.
        setAttribute(Qt::WA_OpaquePaintEvent);
        // An explicitly hidden child stays hidden when its parent is shown; the panel appears only
        // through ShowPanel.
        hide();
    }

    // Replaces whatever the panel was playing. Stop comes first because it also clears FFrom, the
    // image and the frame count, which belong to the old stream.
    void Start(const TVideoSource& source, TVideoTime from) {
        Stop();
        FFrom = from;
        FPlayer = std::make_unique<QMediaPlayer>();
        FSink = std::make_unique<QVideoSink>();
        FPlayer->setVideoSink(FSink.get());
        QObject::connect(FSink.get(), &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) {
            if (!frame.isValid()) return;
            ++FFrames;
            FImage = frame.toImage();
            update();
        });
        // The player's texts may quote the address it was given: the password is masked first.
        QObject::connect(FPlayer.get(), &QMediaPlayer::errorOccurred, this,
                         [this, loggable = source.LoggableUrl(),
                          secrets = Secrets(source)](QMediaPlayer::Error, const QString& text) {
                             QString masked = text;
                             for (const QString& secret : secrets)
                                 masked.replace(secret, "******");
                             Trace("Channel " + std::to_string(FNumber) + " (" + loggable +
                                       "): " + masked.toStdString(),
                                   tlError);
                             FGrid.ChannelLost(FNumber);
                         });
        FPlayer->setSource(QUrl(QString::fromStdString(source.UrlWithCredentials()), QUrl::StrictMode));
        FPlayer->play();
    }
    // Also right for a panel without a stream. The player goes before the sink, because it was
    // given a bare pointer to it. Dropping the image turns the panel black at the next paint.
    void Stop() {
        if (FPlayer) FPlayer->stop();
        FPlayer.reset();
        FSink.reset();
        FFrames = 0;
        FImage = QImage();
        FFrom = {};
        update();
    }
    QMediaPlayer* Player() const { return FPlayer.get(); }
    int64_t Frames() const { return FFrames; }
    TVideoTime From() const { return FFrom; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::black);
        // The image is stretched to the panel's shape; its own proportions are not kept.
        if (!FImage.isNull()) painter.drawImage(rect(), FImage);
    }
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) FGrid.ChannelClicked(FNumber, false);
    }
    // Qt delivers the first press of a double-click as an ordinary press, so the listener gets
    // PanelClick first and PanelDblClick after it.
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) FGrid.ChannelClicked(FNumber, true);
    }

private:
    // The password can be quoted as typed or as it stands in an address, where for example @
    // becomes %40, so both forms are listed. An empty password gives no entry: replacing an empty
    // text would put the mask between all characters of the message.
    static QStringList Secrets(const TVideoSource& source) {
        QStringList secrets;
        if (source.Password.empty()) return secrets;
        secrets << QString::fromStdString(source.Password)
                << QString::fromUtf8(QUrl::toPercentEncoding(QString::fromStdString(source.Password)));
        return secrets;
    }

    TVideoPanelGrid& FGrid;
    const int32_t FNumber;
    std::unique_ptr<QMediaPlayer> FPlayer;
    std::unique_ptr<QVideoSink> FSink;
    int64_t FFrames = 0;
    QImage FImage;
    TVideoTime FFrom{};
};

// Draws nothing for a selection outside 1..64 or a hidden panel. The frame must lie just outside
// the panel, which covers its own area. A panel at 10,10 of 100 x 80 takes columns 10 to 109 and
// rows 10 to 89; the adjusted rectangle is drawn along columns 9 and 110 and rows 9 and 90.
void TVideoBox::paintEvent(QPaintEvent*) {
    if (FSelected < 1 || FSelected > VideoPanelCount) return;
    const QWidget* panel = FPanels[static_cast<std::size_t>(FSelected - 1)];
    if (!panel || !panel->isVisible() || panel->geometry().isEmpty()) return;
    QPainter painter(this);
    painter.setPen(QPen(Qt::blue, 1));
    painter.drawRect(panel->geometry().adjusted(-1, -1, 0, 0));
}

TVideoPanelGrid::TVideoPanelGrid(QWidget* parent) : QWidget(parent) {
    FParentPanel = new QWidget(this);
    FParentPanel->setObjectName("pnlVideoParent");
    FVideo = new TVideoBox(FParentPanel, FSelected, FPanels);
    for (int32_t n = 1; n <= VideoPanelCount; ++n)
        FPanels[static_cast<std::size_t>(n - 1)] = new TVideoChannelPanel(*this, FVideo, n);
}

// Ends the streams while the grid is still whole, because a player's error handler calls back into
// it. The widgets themselves are deleted by their parents.
TVideoPanelGrid::~TVideoPanelGrid() {
    for (int32_t n = 1; n <= VideoPanelCount; ++n)
        Panel(n)->Stop();
}

TVideoChannelPanel* TVideoPanelGrid::Panel(int32_t panel) const {
    return panel >= 1 && panel <= VideoPanelCount ? FPanels[static_cast<std::size_t>(panel - 1)] : nullptr;
}

QWidget* TVideoPanelGrid::GetChannelPanel(int32_t panel) const {
    return Panel(panel);
}

QWidget* TVideoPanelGrid::GetVideoBox() const {
    return FVideo;
}

void TVideoPanelGrid::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayOut();
}

// Panel rectangles are relative to the video box, not to the grid. Only the panels the mode uses
// are moved; the others keep their old geometry. The box is repainted because the frame moves with
// its panel.
void TVideoPanelGrid::LayOut() {
    FParentPanel->setGeometry(rect());
    const TVideoRect box = VideoBoxRect(width(), height());
    FVideo->setGeometry(ToQRect(box));
    for (int32_t n = 1; n <= SpliteModeChannelCount(FMode); ++n)
        Panel(n)->setGeometry(ToQRect(ChannelPanelRect(FMode, box.Width(), box.Height(), n, FMaximized)));
    FVideo->update();
}

void TVideoPanelGrid::SetLayout(TPinetronDvrSpliteMode mode, int32_t maximized) {
    FMode = mode;
    FMaximized = maximized;
    LayOut();
}

void TVideoPanelGrid::SetSelected(int32_t panel) {
    FSelected = panel;
    FVideo->update();
}

void TVideoPanelGrid::ShowPanel(int32_t panel, bool visible) {
    if (TVideoChannelPanel* p = Panel(panel)) p->setVisible(visible);
}

// True means that playback was begun, not that pictures come: later failures arrive through
// ChannelLost. The time does not move the player; it only says which moment its position 0 stands
// for, and an empty one marks a live stream.
bool TVideoPanelGrid::Play(int32_t panel, const TVideoSource& source, TVideoTime from) {
    TVideoChannelPanel* p = Panel(panel);
    if (!p) return false;
    const QUrl url(QString::fromStdString(source.UrlWithCredentials()), QUrl::StrictMode);
    if (!url.isValid()) {
        Trace("Channel " + std::to_string(panel) + ": not a stream address: " + source.LoggableUrl(),
              tlError);
        return false;
    }
    TraceDebug("Dvr", 1, "Channel " + std::to_string(panel) + " plays " + source.LoggableUrl());
    p->Start(source, from);
    return true;
}

bool TVideoPanelGrid::PlayLive(int32_t panel, const TVideoSource& source) {
    return Play(panel, source, {});
}

bool TVideoPanelGrid::PlayArchive(int32_t panel, const TVideoSource& source, TVideoTime from, TVideoTime) {
    return Play(panel, source, from);
}

void TVideoPanelGrid::Stop(int32_t panel) {
    if (TVideoChannelPanel* p = Panel(panel)) p->Stop();
}

void TVideoPanelGrid::Pause(int32_t panel, bool paused) {
    TVideoChannelPanel* p = Panel(panel);
    if (!p || !p->Player()) return;
    if (paused)
        p->Player()->pause();
    else
        p->Player()->play();
}

// The rate is lost with the player: the next stream starts at normal speed again.
void TVideoPanelGrid::SetRate(int32_t panel, double rate) {
    if (TVideoChannelPanel* p = Panel(panel); p && p->Player()) p->Player()->setPlaybackRate(rate);
}

void TVideoPanelGrid::Step(int32_t panel, int32_t direction) {
    // A frame of the recorders' 10 per second, paused there.
    TVideoChannelPanel* p = Panel(panel);
    if (!p || !p->Player()) return;
    p->Player()->pause();
    // Never goes before the start: stepping back from 50 ms gives -50, which becomes 0. A
    // direction of 0 steps forward.
    p->Player()->setPosition(std::max<qint64>(0, p->Player()->position() + (direction < 0 ? -100 : 100)));
}

// Start time plus the player's position: from 12:00:00 with 1500 ms played gives 12:00:01.5. Live
// streams and idle panels answer an empty time.
TVideoTime TVideoPanelGrid::GetPosition(int32_t panel) const {
    const TVideoChannelPanel* p = Panel(panel);
    if (!p || !p->Player() || p->From() == TVideoTime{}) return {};
    return p->From() + std::chrono::milliseconds(p->Player()->position());
}

int64_t TVideoPanelGrid::GetFrameCount(int32_t panel) const {
    const TVideoChannelPanel* p = Panel(panel);
    return p ? p->Frames() : 0;
}

void TVideoPanelGrid::ChannelLost(int32_t panel) {
    if (FListener) FListener->PanelStreamLost(panel);
}

void TVideoPanelGrid::ChannelClicked(int32_t panel, bool twice) {
    if (!FListener) return;
    if (twice)
        FListener->PanelDblClick(panel);
    else
        FListener->PanelClick(panel);
}

} // namespace kord
