/*
 * Edits the account of an SMS gateway and asks that gateway for its balance. LoadFrom fills the
 * edits and keeps the sealed key aside, and SaveTo writes them back. A flag raised by typing in
 * the key edit decides, in both SaveTo and the balance request, whether the edit's text or the
 * stored key counts. The balance request uses the edits as they stand, saved or not.
 */
#include "desk/editors/frameIntisSettings.h"

#include "core/messaging/IntisSmsGateway.h"
#include "core/registry/KordRegistry.h"
#include "core/settings/NotificationSettings.h"
#include "desk/common/GUIUtilities.h"
#include "desk/editors/EditorControls.h"

#include <QtWidgets/QFormLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include <exception>

namespace kord {

TframeIntisSettings::TframeIntisSettings(QWidget* parent)
    : QWidget(parent), FGatewayFactory([] { return std::make_unique<TIntisSmsGateway>(); }) {
    setObjectName("frameIntisSettings");
    auto* form = new QFormLayout(this);
    form->setContentsMargins(0, 0, 0, 0);
    const auto edit = [this](const char* name) {
        auto* made = new QLineEdit(this);
        made->setObjectName(name);
        return made;
    };
    lblSmsSender = new QLabel(tr("SMS sender"), this);
    edSmsSender = edit("edSmsSender");
    form->addRow(lblSmsSender, edSmsSender);
    lblSmsLogin = new QLabel(tr("Login"), this);
    edSmsLogin = edit("edSmsLogin");
    form->addRow(lblSmsLogin, edSmsLogin);
    lblApiKey = new QLabel(tr("API key"), this);
    edApiKey = edit("edApiKey");
    edApiKey->setEchoMode(QLineEdit::Password);
    form->addRow(lblApiKey, edApiKey);
    lblBalance = new QLabel(tr("Balance"), this);
    edBalance = edit("edBalance");
    edBalance->setReadOnly(true);
    btnUpdateBalance = new QPushButton(tr("Update"), this);
    btnUpdateBalance->setObjectName("btnUpdateBalance");
    auto* balanceRow = new QHBoxLayout();
    balanceRow->addWidget(edBalance, 1);
    balanceRow->addWidget(btnUpdateBalance);
    form->addRow(lblBalance, balanceRow);

    // textEdited fires for typing but not for setText, so showing the mask in LoadFrom does not
    // count as a typed key.
    connect(edApiKey, &QLineEdit::textEdited, this, [this] { FApiKeyTyped = true; });
    connect(btnUpdateBalance, &QPushButton::clicked, this, [this] {
        // An exception must not escape into Qt's event loop, so it ends here in the error box.
        try {
            btnUpdateBalanceClick();
        } catch (const std::exception& e) {
            ShowErrorBox(e.what());
        }
    });
}

// Defined here, where the gateway's type is complete; the header only declares it, and the
// unique_ptr has to delete it.
TframeIntisSettings::~TframeIntisSettings() = default;

void TframeIntisSettings::LoadFrom(const TNotificationSettings& settings) {
    edSmsSender->setText(QString::fromStdString(settings.GetSmsSender()));
    edSmsLogin->setText(QString::fromStdString(settings.GetSmsLogin()));
    FSealedApiKey = settings.GetSealedSmsApiKey();
    edApiKey->setText(settings.HasSmsApiKey() ? QString(SecretShown) : QString());
    FApiKeyTyped = false;
}

void TframeIntisSettings::SaveTo(TNotificationSettings& settings) const {
    settings.SetSmsSender(edSmsSender->text().toStdString());
    settings.SetSmsLogin(edSmsLogin->text().toStdString());
    // Without the flag the mask itself would be saved as the key.
    if (FApiKeyTyped) settings.SetSmsApiKey(edApiKey->text().toStdString());
}

void TframeIntisSettings::btnUpdateBalanceClick() {
    TWaitCursor wait;
    // Made on the first request and reused, so a factory set after that has no effect.
    if (!FGateway) FGateway = FGatewayFactory();
    FGateway->SetLogin(edSmsLogin->text().toStdString());
    // The client takes the key sealed and opens it only to sign.
    FGateway->SetApiKey(FApiKeyTyped ? SealSecret(edApiKey->text().toStdString()) : FSealedApiKey);
    // Cleared before the request, so that a failure does not leave an old balance showing.
    edBalance->clear();
    edBalance->setText(QString::fromStdString(FGateway->RequestBalance()));
}

} // namespace kord
