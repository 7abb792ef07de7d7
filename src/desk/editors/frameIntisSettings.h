#pragma once
// The pane of the HTTPS SMS gateway as the SMS sending method: the sender, the account's login and API
// key, and the account's balance asked for on "Update". The API key shows only as a mask: it is written,
// sealed, only when the operator typed one. The settings dialog loads and writes the pane inside its own
// transactions.
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace kord {

class TIntisSmsGateway;
class TNotificationSettings;

class TframeIntisSettings : public QWidget {
public:
    // Makes the gateway's client; the one at the registry's address unless replaced.
    using TGatewayFactory = std::function<std::unique_ptr<TIntisSmsGateway>()>;

    explicit TframeIntisSettings(QWidget* parent = nullptr);
    ~TframeIntisSettings() override;

    // The key typed is forgotten; the stored one shows as the mask.
    void LoadFrom(const TNotificationSettings& settings);
    // Writes the key only when one was typed since loading, so that a write that failed is repeated.
    void SaveTo(TNotificationSettings& settings) const;

    // Asks the gateway for the balance with the login and key of the edits and shows it; raises the
    // gateway's error.
    void btnUpdateBalanceClick();
    void SetGatewayFactory(TGatewayFactory factory) { FGatewayFactory = std::move(factory); }
    bool GetApiKeyTyped() const { return FApiKeyTyped; }

    QLabel* lblSmsSender = nullptr;
    QLineEdit* edSmsSender = nullptr;
    QLabel* lblSmsLogin = nullptr;
    QLineEdit* edSmsLogin = nullptr;
    QLabel* lblApiKey = nullptr;
    QLineEdit* edApiKey = nullptr;
    QLabel* lblBalance = nullptr;
    QLineEdit* edBalance = nullptr;
    QPushButton* btnUpdateBalance = nullptr;

private:
    TGatewayFactory FGatewayFactory;
    std::unique_ptr<TIntisSmsGateway> FGateway;
    // The stored key, sealed as it is stored.
    std::string FSealedApiKey;
    bool FApiKeyTyped = false;
};

} // namespace kord
