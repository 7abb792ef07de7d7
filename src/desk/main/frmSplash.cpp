/*
 * Builds a fixed-size, frameless start-up window from two labels: a full-size one holding a
 * picture painted in code, and a status line laid over its lower edge. The constructor paints the
 * picture, takes the window size from it and centres the window on the primary screen. SetStatus
 * then changes the status text while start-up goes on.
 */
#include "desk/main/frmSplash.h"

#include "core/model/ModelStrings.h"
#include "rtl/Trace.h"

#include <QtGui/QFont>
#include <QtGui/QGuiApplication>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtGui/QScreen>
#include <QtWidgets/QLabel>

namespace kord {

namespace {

// The product's picture, drawn here rather than shipped as an image file.
QPixmap SplashPicture() {
    QPixmap picture(480, 280);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient background(0, 0, 0, picture.height());
    background.setColorAt(0, QColor(24, 48, 86));
    background.setColorAt(1, QColor(8, 18, 36));
    painter.fillRect(picture.rect(), background);
    painter.setPen(QColor(255, 255, 255));
    QFont title = painter.font();
    title.setPointSize(30);
    title.setBold(true);
    painter.setFont(title);
    painter.drawText(QRect(32, 70, 420, 60), Qt::AlignLeft | Qt::AlignVCenter,
                     QString::fromUtf8(sProductName));
    QFont subtitle = painter.font();
    subtitle.setPointSize(11);
    subtitle.setBold(false);
    painter.setFont(subtitle);
    painter.setPen(QColor(170, 190, 220));
    painter.drawText(QRect(34, 130, 420, 24), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("Access control and time attendance"));
    painter.drawText(QRect(34, 154, 420, 24), Qt::AlignLeft | Qt::AlignVCenter,
                     QString::fromUtf8(sCompanyName));
    return picture;
}

} // namespace

TfrmSplash::TfrmSplash() : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("frmSplash"));
    setWindowTitle(QString::fromUtf8(sProductName));
    Image = new QLabel(this);
    Image->setObjectName(QStringLiteral("Image"));
    lblStatus = new QLabel(this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setAlignment(Qt::AlignRight | Qt::AlignBottom);
    lblStatus->setAttribute(Qt::WA_TranslucentBackground);
    QPalette palette = lblStatus->palette();
    palette.setColor(QPalette::WindowText, QColor(192, 192, 192));
    lblStatus->setPalette(palette);
    // Matches the size SplashPicture draws, so the layout below stays the same when painting
    // throws and no pixmap is set.
    QSize size(480, 280);
    // Without its picture the splash still shows its status line.
    try {
        const QPixmap picture = SplashPicture();
        Image->setPixmap(picture);
        size = picture.size();
    } catch (...) {
        TraceException("Cannot draw the splash picture");
    }
    setFixedSize(size);
    Image->setGeometry(0, 0, size.width(), size.height());
    // At 480 x 280 the line starts at y 250, is 464 wide and ends at y 272, which leaves 8 pixels
    // at the left, right and bottom.
    lblStatus->setGeometry(8, size.height() - 30, size.width() - 16, 22);
    // Needs the size fixed first, because rect() gives the offset: on an available area of 1920 x
    // 1040 at the origin the centres are (959, 519) and (239, 139), so the window moves to (720,
    // 380).
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    // close() also deletes the object, so it has to be created with new and not used after
    // closing.
    setAttribute(Qt::WA_DeleteOnClose);
}

void TfrmSplash::SetStatus(const std::string& text) {
    lblStatus->setText(QString::fromStdString(text));
    // setText only schedules a paint for the event loop; repaint draws the new text before
    // returning.
    repaint();
}

} // namespace kord
