/*
 * Builds the about dialog in its constructor and shows it through Execute. The two links are plain
 * labels: the dialog installs itself as their event filter, eventFilter recognises a left click,
 * and OpenLink checks the address before passing it to UrlOpener. UrlOpener is a public member, so
 * it can be replaced after construction and before a click.
 */
#include "desk/main/frmAbout.h"

#include "desk/common/DisplayStrings.h"
#include "rtl/SoftwareVersion.h"

#include <QtCore/QEvent>
#include <QtCore/QSysInfo>
#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace kord {

void TfrmAbout::Execute(QWidget* parent) {
    TfrmAbout form(parent);
    // exec blocks until the dialog is closed, which is what allows the form to live on the stack.
    form.exec();
}

QString TfrmAbout::VersionText() {
    return QString("Version: %1").arg(QString::fromUtf8(SoftwareVersionText));
}

QString TfrmAbout::OperatingSystemText() {
    QString system = QSysInfo::prettyProductName();
    const QString kernel = QSysInfo::kernelVersion();
    // The bracketed part is left out when the kernel version is empty. Both values go into one arg
    // call, so a percent sign within the first cannot be taken for the second's place marker.
    if (!kernel.isEmpty()) system += QString(" (%1 %2)").arg(QSysInfo::kernelType(), kernel);
    return QString("Installed OS: %1").arg(system);
}

TfrmAbout::TfrmAbout(QWidget* parent) : QDialog(parent) {
    setObjectName("frmAbout");
    setWindowTitle("About");
    UrlOpener = [](const QUrl& url) { return QDesktopServices::openUrl(url); };

    const auto label = [this](const char* name, const QString& text) {
        auto* result = new QLabel(text, this);
        result->setObjectName(name);
        return result;
    };
    lblProduct = label("lblProduct", GetProductName());
    QFont big = lblProduct->font();
    // The product name is scaled from the label's own font, so a 10 point font gives 16 points.
    big.setPointSizeF(big.pointSizeF() * 1.6);
    big.setBold(true);
    lblProduct->setFont(big);
    lblVersion = label("lblVersion", VersionText());
    lblOSName = label("lblOSName", OperatingSystemText());
    lblOSName->setWordWrap(true);
    lblCompany = label("lblCompany", DisplayText(SMakerName));
    lblURL = label("lblURL", QString::fromUtf8(SMakerWebAddress));
    lblCopyright = label("lblCopyright", DisplayText(SLegalNotice));
    lblSupport = label("lblSupport", "Technical Support Information:");
    lblSupportURL = label("lblSupportURL", "Go to technical support page");
    // A QLabel has no clicked signal, so the event filter is what makes these two labels act as
    // links; the colour, underline and cursor only make them look like it.
    for (QLabel* link : {lblURL, lblSupportURL}) {
        link->setCursor(Qt::PointingHandCursor);
        QPalette palette = link->palette();
        palette.setColor(QPalette::WindowText, palette.color(QPalette::Link));
        link->setPalette(palette);
        QFont font = link->font();
        font.setUnderline(true);
        link->setFont(font);
        link->installEventFilter(this);
    }
    btOk = new QPushButton("OK", this);
    btOk->setObjectName("btOk");
    btOk->setDefault(true);
    QObject::connect(btOk, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblProduct);
    layout->addWidget(lblVersion);
    layout->addWidget(lblOSName);
    layout->addSpacing(12);
    layout->addWidget(lblCompany);
    layout->addWidget(lblURL);
    layout->addWidget(lblCopyright);
    layout->addSpacing(12);
    layout->addWidget(lblSupport);
    layout->addWidget(lblSupportURL);
    layout->addSpacing(12);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btOk);
    layout->addLayout(buttons);
    // Ties the dialog to the size its contents ask for, so the operator cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

bool TfrmAbout::OpenLink(const QString& address) {
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // An address without a scheme yields an empty one and is refused as well. The result is also
    // false when UrlOpener is empty or reports failure.
    if (!url.isValid() || (scheme != "http" && scheme != "https")) return false;
    return UrlOpener && UrlOpener(url);
}

bool TfrmAbout::eventFilter(QObject* watched, QEvent* event) {
    // The event type is tested first because the cast to QMouseEvent holds only for mouse events.
    // Returning true below ends the handling of the click; other events go on to QDialog.
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (watched == lblURL) {
            OpenLink(lblURL->text());
            return true;
        }
        if (watched == lblSupportURL) {
            // This label shows a caption instead of its address, so the address comes from the
            // constant, while lblURL's text is itself the address.
            OpenLink(QString::fromUtf8(SSupportAddress));
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace kord
