/*
 * Shows a camera's live picture or a still image, lets the user frame a part of it, and hands that
 * part out as a JPEG. Frames from the streaming thread pass through a one-frame slot to the main
 * thread, where SetFrame stores them in FFrame, the picture that painting, fitting and GetPhoto
 * work from. FFraming keeps the selection in the pixels of the fitted picture control, so
 * FitPicture must tell it of each new size. The camera runs while the window is visible: showing
 * starts it, while hiding or changing source or format stops it. Source, format, selection and
 * photo size can be kept in an INI file.
 */
#include "desk/editors/frmVideocameraWindow.h"

#include "desk/common/MainThreadMailbox.h"
#include "rtl/Trace.h"

#include <QtCore/QBuffer>
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QSettings>
#include <QtCore/QStandardPaths>
#include <QtGui/QImageReader>
#include <QtGui/QImageWriter>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtMultimedia/QCamera>
#include <QtMultimedia/QCameraDevice>
#include <QtMultimedia/QCameraFormat>
#include <QtMultimedia/QMediaCaptureSession>
#include <QtMultimedia/QMediaDevices>
#include <QtMultimedia/QVideoFrame>
#include <QtMultimedia/QVideoFrameFormat>
#include <QtMultimedia/QVideoSink>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace kord {

const char* const SVideocameraWindow = "Videocamera window";
const char* const SNoCameraFound = "No camera found";
const char* const SFromFile = "From file...";

namespace {

// The JPEG quality of the photos the window hands out.
constexpr int PhotoJpegQuality = 60;
// The source entry that stands for a still image from a file.
constexpr int FileSource = -1;

// Picks the cursor for a handle of the 3 x 3 grid. Once none and move are ruled out, Row 1 is a
// left or right side and Col 1 the top or bottom. Corners remain: 0,0 and 2,2 have equal indices
// and take the falling diagonal, 0,2 and 2,0 the rising one.
Qt::CursorShape HandleCursor(TFramingHandle handle) {
    if (handle.IsNone()) return Qt::ArrowCursor;
    if (handle.IsMove()) return Qt::SizeAllCursor;
    if (handle.Row == 1) return Qt::SizeHorCursor;
    if (handle.Col == 1) return Qt::SizeVerCursor;
    return handle.Row == handle.Col ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor;
}

// The last frame the camera's streaming thread delivered, waiting for the main thread.
struct TFrameSlot {
    // Guards both members below; they have to change together.
    std::mutex Lock;
    QImage Frame;
    // True from the moment a wake-up is due until the main thread has taken the frame, so at most
    // one is pending.
    bool Posted = false;
};

} // namespace

// The picture control: the frame stretched over it and the framing rectangle with its handles on top.
class TfrmVideocameraWindow::TPicture : public QWidget {
public:
    explicit TPicture(TfrmVideocameraWindow& form, QWidget* parent) : QWidget(parent), FForm(form) {
        setObjectName("Image");
        // Without tracking, moves arrive only while a button is held, and the cursor could not
        // change on hovering over a handle.
        setMouseTracking(true);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        if (FForm.FFrame.isNull())
            painter.fillRect(rect(), Qt::black);
        else
            painter.drawImage(rect(), FForm.FFrame);
        // The selection is already in this control's pixels, so it is drawn without scaling.
        const TFramingRect& s = FForm.FFraming.GetSelection();
        painter.setPen(QPen(Qt::white, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRect(QPoint(s.Left, s.Top), QPoint(s.Right, s.Bottom)));
        constexpr int half = TVideoFraming::HandleSize / 2;
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 3; ++col) {
                // The centre cell gets no handle square.
                if (row == 1 && col == 1) continue;
                int32_t x = 0, y = 0;
                FForm.FFraming.HandleCentre({row, col}, x, y);
                painter.fillRect(x - half, y - half, TVideoFraming::HandleSize, TVideoFraming::HandleSize,
                                 Qt::white);
            }
    }
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return;
        const QPoint at = event->position().toPoint();
        FForm.FFraming.MouseDown(at.x(), at.y());
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        const QPoint at = event->position().toPoint();
        // Read before MouseMove so that it tells whether a drag was under way. Plain hovering
        // changes just the cursor and needs no repaint.
        const bool grabbed = !FForm.FFraming.GetGrab().IsNone();
        const Qt::CursorShape shape = HandleCursor(FForm.FFraming.MouseMove(at.x(), at.y()));
        setCursor(shape);
        if (grabbed) update();
    }
    void mouseReleaseEvent(QMouseEvent*) override {
        FForm.FFraming.MouseUp();
        unsetCursor();
        update();
    }

private:
    TfrmVideocameraWindow& FForm;
};

// The capture objects; the camera exists only while the preview runs.
struct TfrmVideocameraWindow::TCapture {
    // The item data of a camera entry in cbVideoSource is an index into this list, so both are
    // refilled together in FillSources.
    QList<QCameraDevice> Devices;
    // Runs parallel to the entries of cbVideoFormat, so the box's index selects the format. It is
    // empty while a file is the source.
    std::vector<std::pair<QString, QCameraFormat>> Formats;
    QMediaCaptureSession Session;
    QVideoSink Sink;
    std::unique_ptr<QCamera> Camera;
    TMainThreadMailbox Mailbox;
    // Shared because the frame handler and the posted wake-ups hold it too, and it must last as
    // long as any of them.
    std::shared_ptr<TFrameSlot> Slot = std::make_shared<TFrameSlot>();
};

TfrmVideocameraWindow::TfrmVideocameraWindow(QWidget* parent) : QDialog(parent), FCapture(new TCapture) {
    setObjectName("frmVideocameraWindow");
    setWindowTitle(tr(SVideocameraWindow));

    cbVideoSource = new QComboBox(this);
    cbVideoSource->setObjectName("cbVideoSource");
    cbVideoFormat = new QComboBox(this);
    cbVideoFormat->setObjectName("cbVideoFormat");
    lblStatus = new QLabel(this);
    lblStatus->setObjectName("lblStatus");
    lblStatus->setVisible(false);
    pnlImage = new QWidget(this);
    pnlImage->setObjectName("pnlImage");
    pnlImage->setMinimumSize(320, 240);
    // Image is in no layout, so the panel's resizes have to be watched to place it again.
    pnlImage->installEventFilter(this);
    Image = new TPicture(*this, pnlImage);
    seWidth = new QSpinBox(this);
    seWidth->setObjectName("seWidth");
    seWidth->setRange(1, TVideoFraming::MaxPhotoWidth);
    seHeight = new QSpinBox(this);
    seHeight->setObjectName("seHeight");
    seHeight->setRange(1, TVideoFraming::MaxPhotoHeight);
    btnOk = new QPushButton(tr("OK"), this);
    btnOk->setObjectName("btnOk");
    btnOk->setDefault(true);
    btnCancel = new QPushButton(tr("Cancel"), this);
    btnCancel->setObjectName("btnCancel");

    auto* sources = new QFormLayout();
    sources->addRow(tr("Video source"), cbVideoSource);
    sources->addRow(tr("Video format"), cbVideoFormat);
    auto* size = new QHBoxLayout();
    size->addWidget(new QLabel(tr("Photo width"), this));
    size->addWidget(seWidth);
    size->addWidget(new QLabel(tr("Photo height"), this));
    size->addWidget(seHeight);
    size->addStretch(1);
    size->addWidget(btnOk);
    size->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(sources);
    layout->addWidget(lblStatus);
    layout->addWidget(pnlImage, 1);
    layout->addLayout(size);

    FCapture->Session.setVideoSink(&FCapture->Sink);
    // Frames come on the camera's streaming thread: the latest one waits in the slot and only a bare
    // wake-up goes to the main thread, which takes it from there.
    const std::shared_ptr<TFrameSlot> slot = FCapture->Slot;
    const TMainThreadMailbox::TSender sender = FCapture->Mailbox.Sender();
    QObject::connect(
        &FCapture->Sink, &QVideoSink::videoFrameChanged, &FCapture->Sink,
        [this, slot, sender](const QVideoFrame& frame) {
            // The direct connection runs this on the thread that emits the frame, so the
            // conversion does not burden the main thread.
            QImage image = frame.toImage();
            if (image.isNull()) return;
            {
                const std::lock_guard lock(slot->Lock);
                slot->Frame = std::move(image);
                // If three frames arrive before the main thread wakes, the first posts a wake-up
                // and the other two just replace the image, so the third is shown. A slow main
                // thread thus skips frames and does not pile them up.
                if (std::exchange(slot->Posted, true)) return;
            }
            sender.Post([this, slot] {
                QImage latest;
                {
                    const std::lock_guard lock(slot->Lock);
                    // Taking the frame and clearing Posted happen under one lock. Were Posted
                    // cleared later, a frame arriving in between would post no wake-up and stay
                    // unseen until the next one.
                    latest = std::move(slot->Frame);
                    slot->Frame = QImage();
                    slot->Posted = false;
                }
                // Outside the lock, so that fitting and updating do not hold up the streaming
                // thread.
                if (!latest.isNull()) SetFrame(latest);
            });
        },
        Qt::DirectConnection);

    // activated fires on the user's choice, not on setCurrentIndex, so code that changes a box
    // calls SourceChanged or FormatChanged itself. It also fires when the same entry is chosen
    // again, which lets another file be opened.
    QObject::connect(cbVideoSource, &QComboBox::activated, this,
                     [this](int index) { SourceActivated(index); });
    QObject::connect(cbVideoFormat, &QComboBox::activated, this, [this] { FormatChanged(); });
    // Both sizes are passed on each edit, and SetPhotoSize may write to the other box; setValue
    // does not emit editingFinished, so this does not loop.
    QObject::connect(seWidth, &QSpinBox::editingFinished, this,
                     [this] { SetPhotoSize(seWidth->value(), seHeight->value()); });
    QObject::connect(seHeight, &QSpinBox::editingFinished, this,
                     [this] { SetPhotoSize(seWidth->value(), seHeight->value()); });
    QObject::connect(btnOk, &QPushButton::clicked, this, [this] {
        // Stopping the camera leaves FFrame in place, so GetPhoto still has its picture after the
        // dialog closes.
        StopPreview();
        accept();
    });
    QObject::connect(btnCancel, &QPushButton::clicked, this, [this] { reject(); });

    seWidth->setValue(FFraming.GetPhotoWidth());
    seHeight->setValue(FFraming.GetPhotoHeight());
    FillSources();
    UpdateOk();
    resize(560, 480);
}

TfrmVideocameraWindow::~TfrmVideocameraWindow() {
    // Needed here because once the base destructors run, hideEvent of this class can no longer be
    // reached.
    StopPreview();
}

TfrmVideocameraWindow& TfrmVideocameraWindow::Instance() {
    // Lives to the end of the program, as the camera's settings do; gone before the application.
    static QPointer<TfrmVideocameraWindow> window;
    // QPointer turns null when the window is deleted, so a later call would build a new one.
    if (!window) {
        window = new TfrmVideocameraWindow();
        // The window has no parent to delete it. The handler deletes whatever the pointer holds at
        // that time, and deleting null does nothing.
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                         QCoreApplication::instance(), [] { delete window.data(); });
        // Possible after construction only, because the stored source is looked up in the list
        // that the constructor filled.
        window->LoadVideocameraSettings();
    }
    return *window;
}

// Lists the cameras, then the file entry. With no camera nothing is selected, and the other
// methods treat index -1 like the file source.
void TfrmVideocameraWindow::FillSources() {
    FCapture->Devices = QMediaDevices::videoInputs();
    cbVideoSource->clear();
    for (int i = 0; i < FCapture->Devices.size(); ++i)
        cbVideoSource->addItem(FCapture->Devices[i].description(), i);
    cbVideoSource->addItem(tr(SFromFile), FileSource);
    if (FCapture->Devices.isEmpty()) {
        ShowStatus(tr(SNoCameraFound));
        cbVideoSource->setCurrentIndex(-1);
    } else {
        cbVideoSource->setCurrentIndex(0);
    }
    FillFormats();
}

void TfrmVideocameraWindow::FillFormats() {
    cbVideoFormat->clear();
    FCapture->Formats.clear();
    const int device = cbVideoSource->currentIndex() < 0 ? FileSource : cbVideoSource->currentData().toInt();
    if (device == FileSource) {
        // A still offers one entry, such as "640 x 480, still". Without a picture the box stays
        // empty and count - 1 gives -1, no selection.
        if (!FFrame.isNull())
            cbVideoFormat->addItem(QString("%1 x %2, still").arg(FFrame.width()).arg(FFrame.height()));
        cbVideoFormat->setCurrentIndex(cbVideoFormat->count() - 1);
        return;
    }
    for (const QCameraFormat& format : FCapture->Devices[device].videoFormats()) {
        const QString caption = QString("%1 x %2, %3")
                                    .arg(format.resolution().width())
                                    .arg(format.resolution().height())
                                    .arg(QVideoFrameFormat::pixelFormatToString(format.pixelFormat()));
        // Formats that differ in something the caption leaves out, such as the frame rate, would
        // look identical, so the first one stands for them. Skipping both additions keeps Formats
        // parallel to the box.
        if (cbVideoFormat->findText(caption) >= 0) continue;
        cbVideoFormat->addItem(caption);
        FCapture->Formats.emplace_back(caption, format);
    }
    if (cbVideoFormat->count() > 0) cbVideoFormat->setCurrentIndex(0);
}

// Empty for a file or no selection. Saved that way, it makes SetSource leave the source alone on
// the next load.
QString TfrmVideocameraWindow::GetSource() const {
    if (cbVideoSource->currentIndex() < 0 || cbVideoSource->currentData().toInt() == FileSource) return {};
    return cbVideoSource->currentText();
}

// An empty, current or unknown name changes nothing. If two cameras share a description, the first
// is taken.
void TfrmVideocameraWindow::SetSource(const QString& name) {
    if (name.isEmpty() || name == GetSource()) return;
    for (int i = 0; i < cbVideoSource->count(); ++i)
        if (cbVideoSource->itemData(i).toInt() != FileSource && cbVideoSource->itemText(i) == name) {
            cbVideoSource->setCurrentIndex(i);
            SourceChanged();
            return;
        }
}

QString TfrmVideocameraWindow::GetFormat() const {
    return cbVideoFormat->currentText();
}

void TfrmVideocameraWindow::SetFormat(const QString& caption) {
    const int index = cbVideoFormat->findText(caption);
    if (index < 0 || index == cbVideoFormat->currentIndex()) return;
    cbVideoFormat->setCurrentIndex(index);
    FormatChanged();
}

void TfrmVideocameraWindow::SetKeepAspect(bool keep) {
    FFraming.SetKeepAspect(keep);
    Image->update();
}

void TfrmVideocameraWindow::SetSelection(const TFramingRect& selection) {
    FFraming.SetSelection(selection);
    Image->update();
}

void TfrmVideocameraWindow::SetPhotoSize(int32_t width, int32_t height) {
    FFraming.SetPhotoSize(width, height);
    // The boxes are refilled from FFraming, so they show the size it settled on even if that
    // differs from the one asked for.
    seWidth->setValue(FFraming.GetPhotoWidth());
    seHeight->setValue(FFraming.GetPhotoHeight());
    Image->update();
}

void TfrmVideocameraWindow::SourceActivated(int index) {
    if (cbVideoSource->itemData(index).toInt() != FileSource) {
        SourceChanged();
        return;
    }
    QStringList patterns;
    // Builds the dialog's filter from what Qt can read here, in the form "*.png *.jpg".
    for (const QByteArray& format : QImageReader::supportedImageFormats())
        patterns << "*." + QString::fromLatin1(format);
    const QString fileName =
        QFileDialog::getOpenFileName(this, tr(SFromFile), {}, tr("Pictures (%1)").arg(patterns.join(' ')));
    if (!fileName.isEmpty()) LoadStill(fileName);
}

void TfrmVideocameraWindow::SourceChanged() {
    StopPreview();
    // Has to be read before FillFormats clears the box.
    const QString format = GetFormat();
    FillFormats();
    // The same format on the new camera when it offers it.
    const int index = cbVideoFormat->findText(format);
    if (index >= 0) cbVideoFormat->setCurrentIndex(index);
    // While the window is hidden the camera stays off; showEvent starts it with the source and
    // format chosen by then.
    if (isVisible()) StartPreview();
}

void TfrmVideocameraWindow::FormatChanged() {
    StopPreview();
    FitPicture();
    if (isVisible()) StartPreview();
}

// Does nothing when a camera already runs, so callers that want a change must call StopPreview
// first. It also returns for the file source and when no format is selected.
void TfrmVideocameraWindow::StartPreview() {
    if (FCapture->Camera) return;
    const int source = cbVideoSource->currentIndex() < 0 ? FileSource : cbVideoSource->currentData().toInt();
    const int format = cbVideoFormat->currentIndex();
    if (source == FileSource || format < 0 || format >= static_cast<int>(FCapture->Formats.size())) return;
    FCapture->Camera = std::make_unique<QCamera>(FCapture->Devices[source]);
    FCapture->Camera->setCameraFormat(FCapture->Formats[static_cast<size_t>(format)].second);
    QObject::connect(FCapture->Camera.get(), &QCamera::errorOccurred, this,
                     [this](QCamera::Error, const QString& text) { ShowStatus(text); });
    // The session links the camera to the sink, so it is set before start to let the first frames
    // through.
    FCapture->Session.setCamera(FCapture->Camera.get());
    FCapture->Camera->start();
}

void TfrmVideocameraWindow::StopPreview() {
    if (!FCapture->Camera) return;
    FCapture->Camera->stop();
    // The session keeps a plain pointer to the camera, so it is detached before the camera is
    // destroyed.
    FCapture->Session.setCamera(nullptr);
    FCapture->Camera.reset();
}

void TfrmVideocameraWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FitPicture();
    StartPreview();
}

void TfrmVideocameraWindow::hideEvent(QHideEvent* event) {
    StopPreview();
    QDialog::hideEvent(event);
}

bool TfrmVideocameraWindow::eventFilter(QObject* watched, QEvent* event) {
    // The event is just observed and still goes on to the panel.
    if (watched == pnlImage && event->type() == QEvent::Resize) FitPicture();
    return QDialog::eventFilter(watched, event);
}

// Centres the picture in the panel at its own proportions. It goes by the frame on hand, or before
// the first one by the chosen format's resolution. In a 541 x 301 panel the room is 540 x 300, so
// a 640 x 480 frame becomes 400 x 300, placed at 70, 0.
void TfrmVideocameraWindow::FitPicture() {
    QSize frame;
    const int format = cbVideoFormat->currentIndex();
    if (!FFrame.isNull())
        frame = FFrame.size();
    else if (format >= 0 && format < static_cast<int>(FCapture->Formats.size()))
        frame = FCapture->Formats[static_cast<size_t>(format)].second.resolution();
    if (frame.width() <= 0 || frame.height() <= 0) return;
    const QSize room(std::max(1, pnlImage->width() - 1), std::max(1, pnlImage->height() - 1));
    // A very narrow or flat frame could round down to 0 in one direction; at least one pixel is
    // kept.
    const QSize fitted = frame.scaled(room, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    Image->setGeometry((pnlImage->width() - fitted.width()) / 2, (pnlImage->height() - fitted.height()) / 2,
                       fitted.width(), fitted.height());
    // Mouse positions and the selection are in these pixels, so FFraming must learn of the size
    // whenever the control's geometry changes.
    FFraming.SetPictureSize(fitted.width(), fitted.height());
    Image->update();
}

void TfrmVideocameraWindow::SetFrame(const QImage& frame) {
    // Compared before FFrame is replaced. Live frames of a constant size skip the refitting; the
    // first one differs from the null image and triggers it.
    const bool resized = frame.size() != FFrame.size();
    FFrame = frame;
    if (resized) FitPicture();
    Image->update();
    UpdateOk();
}

QVideoSink* TfrmVideocameraWindow::GetVideoSink() const {
    return &FCapture->Sink;
}

bool TfrmVideocameraWindow::LoadStill(const QString& fileName) {
    QImageReader reader(fileName);
    // Applies the orientation stored in the file's metadata, so a photo taken sideways comes up
    // upright.
    reader.setAutoTransform(true);
    const QImage still = reader.read();
    // A file that cannot be read leaves the source, the running preview and the current frame
    // untouched.
    if (still.isNull()) {
        ShowStatus(tr("Cannot read %1: %2").arg(QFileInfo(fileName).fileName(), reader.errorString()));
        return false;
    }
    StopPreview();
    // The entry may not be the selected one when this is called directly. setCurrentIndex does not
    // emit activated, so no file dialog opens.
    cbVideoSource->setCurrentIndex(cbVideoSource->findData(FileSource));
    // Comes before FillFormats, which takes the still's size from FFrame for its caption.
    SetFrame(still);
    FillFormats();
    // Clears an earlier error message, but keeps the notice that there is no camera.
    lblStatus->setVisible(FCapture->Devices.isEmpty());
    if (FCapture->Devices.isEmpty()) lblStatus->setText(tr(SNoCameraFound));
    return true;
}

// Cuts the selection out of the full frame, not out of the smaller picture on screen, and scales
// it to the photo's size. The result is empty when there is no frame, the size comes out as 0 or
// less, or the JPEG cannot be written.
QByteArray TfrmVideocameraWindow::GetPhoto() const {
    if (FFrame.isNull()) return {};
    const TFramingRect source = FFraming.SourceRect(FFrame.width(), FFrame.height());
    int32_t width = 0, height = 0;
    FFraming.PhotoPixelSize(FFrame.width(), FFrame.height(), width, height);
    if (width <= 0 || height <= 0) return {};
    const QImage part =
        FFrame.copy(source.Left, source.Top, source.Right - source.Left, source.Bottom - source.Top)
            .convertToFormat(QImage::Format_RGB32)
            .scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "JPEG");
    writer.setQuality(PhotoJpegQuality);
    if (!writer.write(part)) return {};
    return bytes;
}

void TfrmVideocameraWindow::UpdateOk() {
    btnOk->setEnabled(!FFrame.isNull());
}

void TfrmVideocameraWindow::ShowStatus(const QString& text) {
    lblStatus->setText(text);
    lblStatus->setVisible(!text.isEmpty());
}

QString TfrmVideocameraWindow::DefaultSettingsFile() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath("Kord/videocamera.ini");
}

// Restores the saved state through the setters; a missing number or flag falls back to the current
// value. The source comes first because choosing it rebuilds the format list in which SetFormat
// then searches.
void TfrmVideocameraWindow::LoadVideocameraSettings(const QString& fileName) {
    // QSettings treats a missing file as an empty one without an error, so it is checked for
    // separately.
    if (!QFileInfo::exists(fileName)) {
        Trace("Cannot load settings from INI-file: " + fileName.toStdString() + " does not exist");
        return;
    }
    QSettings settings(fileName, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError) {
        Trace("Cannot load settings from INI-file: " + fileName.toStdString() + " cannot be read");
        return;
    }
    SetSource(settings.value("Video/Source").toString());
    SetFormat(settings.value("Video/Format").toString());
    SetKeepAspect(settings.value("Video/MaintainAspectRatio", GetKeepAspect()).toBool());
    const TFramingRect current = GetSelection();
    SetSelection({settings.value("Video/Left", current.Left).toInt(),
                  settings.value("Video/Top", current.Top).toInt(),
                  settings.value("Video/Right", current.Right).toInt(),
                  settings.value("Video/Bottom", current.Bottom).toInt()});
    SetPhotoSize(settings.value("Photo/Width", GetPhotoWidth()).toInt(),
                 settings.value("Photo/Height", GetPhotoHeight()).toInt());
}

void TfrmVideocameraWindow::SaveVideocameraSettings(const QString& fileName) const {
    // Creates the folder if needed, as it may not exist on the first save.
    QDir().mkpath(QFileInfo(fileName).absolutePath());
    QSettings settings(fileName, QSettings::IniFormat);
    settings.setValue("Video/Source", GetSource());
    settings.setValue("Video/Format", GetFormat());
    const TFramingRect selection = GetSelection();
    settings.setValue("Video/Left", selection.Left);
    settings.setValue("Video/Top", selection.Top);
    settings.setValue("Video/Right", selection.Right);
    settings.setValue("Video/Bottom", selection.Bottom);
    settings.setValue("Video/MaintainAspectRatio", GetKeepAspect());
    settings.setValue("Photo/Width", GetPhotoWidth());
    settings.setValue("Photo/Height", GetPhotoHeight());
    // Writes the values out now; without it the status below could not yet show a failed write.
    settings.sync();
    if (settings.status() != QSettings::NoError)
        Trace("Cannot save settings to INI-file: " + fileName.toStdString() + " cannot be written");
}

} // namespace kord
