#pragma once
// The about box: product, version, operating system and the maker's name, web address, support page
// and legal notice. A click on either address opens it in the web browser.
#include <QtWidgets/QDialog>

#include <functional>

class QLabel;
class QPushButton;
class QUrl;

namespace kord {

class TfrmAbout : public QDialog {
public:
    // Shows the dialog modally and frees it.
    static void Execute(QWidget* parent = nullptr);

    explicit TfrmAbout(QWidget* parent = nullptr);

    // "Version: %s" with the program's version.
    static QString VersionText();
    // "Installed OS: %s" with the system's name and its kernel's version.
    static QString OperatingSystemText();
    // Opens a web address; anything but http and https is refused (answers false).
    bool OpenLink(const QString& address);

    // How an address is opened: the desktop's web browser unless replaced.
    std::function<bool(const QUrl&)> UrlOpener;

    QLabel* lblProduct = nullptr;
    QLabel* lblVersion = nullptr;
    QLabel* lblOSName = nullptr;
    QLabel* lblCompany = nullptr;
    QLabel* lblURL = nullptr;
    QLabel* lblCopyright = nullptr;
    QLabel* lblSupport = nullptr;
    QLabel* lblSupportURL = nullptr;
    QPushButton* btOk = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace kord
