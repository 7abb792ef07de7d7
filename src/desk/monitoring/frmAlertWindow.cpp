/*
 * Shows one alert in a small window that sizes itself to the alert's text and lets the operator
 * confirm it. SetAlert puts the caption into the memo and calls FitToText, which applies the font,
 * measures the text, resizes and centres the window; PlaceControls then lays out the memo and the
 * button. The window only borrows its alert, so the alert must outlive the link, which ends when
 * SetAlert replaces it or closeEvent drops it. The alert's visible mark is set and cleared here
 * along with that link.
 */
#include "desk/monitoring/frmAlertWindow.h"

#include "core/database/OBClient.h"
#include "core/graphics/PersistentFont.h"
#include "core/reports/Alert.h"
#include "core/reports/AlertConfiguration.h"
#include "desk/common/GUIUtilities.h"
#include "desk/common/GraphicsConversion.h"
#include "desk/common/MainWindowSite.h"
#include "desk/common/ModelReadLock.h"

#include <QtGui/QCloseEvent>
#include <QtGui/QFontMetrics>
#include <QtGui/QScreen>
#include <QtGui/QTextBlockFormat>
#include <QtGui/QTextCursor>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTextEdit>

#include <algorithm>

namespace kord {

const char* const SAlertWindowCaption = "Alert";

namespace {

constexpr int AlertWindowMinWidth = 232;
constexpr int AlertWindowMinHeight = 171;
constexpr int AlertWindowMargin = 8;
constexpr int ConfirmButtonWidth = 75;
constexpr int ConfirmButtonHeight = 25;

} // namespace

// WA_DeleteOnClose deletes the window once it has closed, so it has to be created with new and no
// pointer to it may be used after closing.
TfrmAlertWindow::TfrmAlertWindow(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setObjectName("frmAlertWindow");
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(SAlertWindowCaption);
    setMinimumSize(AlertWindowMinWidth, AlertWindowMinHeight);
    resize(AlertWindowMinWidth, AlertWindowMinHeight);

    Memo1 = new QTextEdit(this);
    Memo1->setObjectName("Memo1");
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QTextEdit::WidgetWidth);
    Memo1->setFrameShape(QFrame::NoFrame);
    QPalette palette = Memo1->palette();
    palette.setColor(QPalette::Text, Qt::red);
    // The memo takes the window's own background colour, so that with no frame it reads as a label
    // rather than an input field.
    palette.setColor(QPalette::Base, palette.color(QPalette::Window));
    Memo1->setPalette(palette);

    btConfirm = new QPushButton(tr("Confirm"), this);
    btConfirm->setObjectName("btConfirm");
    btConfirm->setDefault(true);
    connect(btConfirm, &QPushButton::clicked, this, [this] {
        // An exception must not travel out of a slot into Qt's event loop, so a failed
        // confirmation ends here as an error box.
        try {
            Confirm();
        } catch (const std::exception& e) {
            ShowErrorBox(e.what());
        }
    });
    PlaceControls();
}

TfrmAlertWindow::~TfrmAlertWindow() {
    // After a normal close FAlert is already null; this covers a window destroyed without closing,
    // for example together with its parent.
    if (FAlert) FAlert->SetVisible(false);
}

void TfrmAlertWindow::SetAlert(TAlert* alert) {
    // The old alert is released before the new one is marked, so passing the same alert again
    // still ends with it shown. Null leaves an empty window.
    if (FAlert) {
        Memo1->clear();
        FAlert->SetVisible(false);
    }
    FAlert = alert;
    if (!FAlert) return;
    Memo1->setPlainText(
        QString::fromStdString(FAlert->GetCaption()).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    // Alignment belongs to the text blocks, which setPlainText has just created anew, so centring
    // has to be applied after the text is set.
    QTextCursor everything(Memo1->document());
    everything.select(QTextCursor::Document);
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    everything.mergeBlockFormat(centred);
    FAlert->SetVisible(true);
    FitToText();
}

void TfrmAlertWindow::FitToText() {
    TFont configured;
    {
        // The lock covers only the copying of the font settings; measuring and moving work on the
        // copy.
        TModelReadLock model;
        if (AlertConfiguration && AlertConfiguration->GetFont())
            configured = AlertConfiguration->GetFont()->GetFont();
        else
            configured = {0x0000FF, TFont().Name, DefaultAlertFontSize, {}};
    }
    const QFont font = FontToQFont(configured);
    Memo1->setFont(font);
    QPalette palette = Memo1->palette();
    palette.setColor(QPalette::Text, ColorToQColor(configured.Color));
    Memo1->setPalette(palette);
    const QScreen* screen = this->screen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    const QRect measured =
        QFontMetrics(font).boundingRect(QRect(0, 0, available.width(), available.height()),
                                        Qt::TextWordWrap | Qt::AlignHCenter, Memo1->toPlainText());
    // The memo's size is read before the resize, so the space around it (16 wide, 49 high) is
    // kept. At 232 x 171 the memo is 216 x 122; text of 300 x 40 in size 12 gives 232 + 300 - 216
    // + 24 = 340 wide, and 171 + 40 - 122 + 12 = 101 high, which the minimum raises to 171.
    const QRect memo = Memo1->geometry();
    const int points = configured.Size;
    resize(std::max(AlertWindowMinWidth, width() + measured.width() - memo.width() + 2 * points),
           std::max(AlertWindowMinHeight, height() + measured.height() - memo.height() + points));
    // A window not shown yet hears of its new size only when it is shown.
    PlaceControls();
    const QWidget* main = MainWindowWidget();
    const QSize area = main ? main->size() : available.size();
    move(available.left() + (area.width() - width()) / 2, available.top() + (area.height() - height()) / 2);
    raise();
}

void TfrmAlertWindow::Confirm() {
    // If the write raises, close() is not reached, and the alert stays attached for another try.
    if (FAlert) DoInTransaction([this] { FAlert->Confirm(); }, SAlertConfirmationError, true);
    close();
}

void TfrmAlertWindow::closeEvent(QCloseEvent* event) {
    if (FAlert) FAlert->SetVisible(false);
    // The alert may leave the manager's list before this window is deleted.
    FAlert = nullptr;
    QWidget::closeEvent(event);
}

void TfrmAlertWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    PlaceControls();
}

void TfrmAlertWindow::PlaceControls() {
    // Laid out from the bottom up: at 232 x 171 the button's top is 171 - 8 - 25 = 138, and the
    // memo gets 138 - 16 = 122 of height, leaving one margin above it and one below.
    const int buttonTop = height() - AlertWindowMargin - ConfirmButtonHeight;
    Memo1->setGeometry(AlertWindowMargin, AlertWindowMargin, width() - 2 * AlertWindowMargin,
                       buttonTop - 2 * AlertWindowMargin);
    btConfirm->setGeometry((width() - ConfirmButtonWidth) / 2, buttonTop, ConfirmButtonWidth,
                           ConfirmButtonHeight);
}

} // namespace kord
