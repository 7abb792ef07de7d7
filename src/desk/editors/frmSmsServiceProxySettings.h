#pragma once
// The HTTP proxy through which the XML SMS service is reached: whether it is used, its address and port
// (stored as "address:port"), its user and password, and a check that the service answers through it.
// The password shows only as a mask and is written only when typed.
#include <QtWidgets/QDialog>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

class QCheckBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace kord {

// Creates the dialog and shows it.
void ShowSmsServiceProxySettings();

class TfrmSmsServiceProxySettings : public QDialog {
public:
    // The port taken when the stored text has none that is a port number.
    static constexpr int32_t DefaultProxyPort = 8080;

    explicit TfrmSmsServiceProxySettings(QWidget* parent = nullptr);

    // "address:port" split at the first colon; the port is DefaultProxyPort unless the rest is a whole
    // number from 1 to 65535.
    static std::pair<std::string, int32_t> SplitProxyServer(const std::string& server);

    // Stores the edits in one transaction; raises on failure.
    void btnOKClick();
    // Asks the service for a balance through the proxy of the edits (or directly without one) and says
    // that it answered; raises the SMS-service connection error when it did not.
    void btnCheckClick();
    bool GetPasswordTyped() const { return FPasswordTyped; }

    // Runs inside the transaction of OK; tests make the write fail with it.
    std::function<void()> OnSaving;

    QCheckBox* cbProxyServerEnabled = nullptr;
    QLabel* lblAddress = nullptr;
    QLineEdit* edAddress = nullptr;
    QLabel* lblPort = nullptr;
    QSpinBox* sePort = nullptr;
    QLabel* lblUser = nullptr;
    QLineEdit* edUser = nullptr;
    QLabel* lblPassword = nullptr;
    QLineEdit* edPassword = nullptr;
    QPushButton* btnCheck = nullptr;
    QDialogButtonBox* buttons = nullptr;

private:
    void cbProxyServerEnabledClick();
    std::string ProxyServerText() const;

    bool FPasswordTyped = false;
};

} // namespace kord
