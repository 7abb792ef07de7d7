/*
 * Lets the operator edit the proxy used for the SMS service and try it before storing it. The
 * constructor fills the controls from the stored notification settings under a read lock, and the
 * address and port pass through a single "address:port" text in both directions. OK writes the
 * edits back inside a transaction, while the check builds a port object from the edits as they
 * stand and makes one call through it, storing nothing. Both depend on FPasswordTyped, which tells
 * whether the password edit holds typed text or just the mask. Failures travel as exceptions up to
 * the button handlers, which show them in an error box.
 */
#include "desk/editors/frmSmsServiceProxySettings.h"

#include "core/database/OBClient.h"
#include "core/messaging/SMSATTPortType.h"
#include "core/settings/NotificationSettings.h"
#include "core/settings/Settings.h"
#include "desk/common/GUIUtilities.h"
#include "desk/common/ModelReadLock.h"
#include "desk/editors/EditorControls.h"
#include "desk/editors/frmSmsServiceBalance.h"
#include "rtl/Exception.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QVBoxLayout>

#include <charconv>
#include <exception>
#include <memory>

namespace kord {

namespace {

const char* const SProxySettingsError = "SMS Service Proxy Settings error";
const char* const SConnectionEstablished = "Connection established successfully";
constexpr int ProxyEditLength = 20;

} // namespace

void ShowSmsServiceProxySettings() {
    TfrmSmsServiceProxySettings form(QApplication::activeWindow());
    form.exec();
}

// Splits at the first colon and parses what follows as the port. "proxy:3128" gives {"proxy",
// 3128}; "proxy" has no colon and gives {"proxy", 8080}; "proxy:80a" and "proxy:70000" keep the
// address but fall back to 8080.
std::pair<std::string, int32_t> TfrmSmsServiceProxySettings::SplitProxyServer(const std::string& server) {
    const auto colon = server.find(':');
    if (colon == std::string::npos) return {server, DefaultProxyPort};
    const std::string rest = server.substr(colon + 1);
    int32_t port = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), port);
    // from_chars stops at the first character that is no digit, so the end must also be reached,
    // or "80a" would pass as 80. An empty rest or a number too large for int32_t is caught by the
    // error code.
    const bool valid = error == std::errc() && end == rest.data() + rest.size() && port >= 1 && port <= 65535;
    return {server.substr(0, colon), valid ? port : DefaultProxyPort};
}

TfrmSmsServiceProxySettings::TfrmSmsServiceProxySettings(QWidget* parent) : QDialog(parent) {
    setObjectName("frmSmsServiceProxySettings");
    setWindowTitle(tr("SMS Service Proxy Settings"));
    auto* layout = new QVBoxLayout(this);
    cbProxyServerEnabled = new QCheckBox(tr("Use a proxy server"), this);
    cbProxyServerEnabled->setObjectName("cbProxyServerEnabled");
    layout->addWidget(cbProxyServerEnabled);
    auto* grid = new QGridLayout();
    // The row number is read before anything is added, because adding the label already raises
    // rowCount and the control has to land beside it.
    const auto row = [&](QLabel*& label, const QString& caption, QWidget* control) {
        label = new QLabel(caption, this);
        label->setBuddy(control);
        const int at = grid->rowCount();
        grid->addWidget(label, at, 0);
        grid->addWidget(control, at, 1);
    };
    const auto edit = [this](const char* name) {
        auto* made = new QLineEdit(this);
        made->setObjectName(name);
        made->setMaxLength(ProxyEditLength);
        return made;
    };
    edAddress = edit("edAddress");
    row(lblAddress, tr("Address"), edAddress);
    sePort = new QSpinBox(this);
    sePort->setObjectName("sePort");
    // The same range that SplitProxyServer accepts, so a port chosen here is read back unchanged.
    sePort->setRange(1, 65535);
    row(lblPort, tr("Port"), sePort);
    edUser = edit("edUser");
    row(lblUser, tr("User"), edUser);
    edPassword = edit("edPassword");
    edPassword->setEchoMode(QLineEdit::Password);
    row(lblPassword, tr("Password"), edPassword);
    layout->addLayout(grid);
    btnCheck = new QPushButton(tr("Check connection"), this);
    btnCheck->setObjectName("btnCheck");
    layout->addWidget(btnCheck, 0, Qt::AlignLeft);
    buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName("buttons");
    layout->addWidget(buttons);

    {
        // The lock is held just for this block, while the stored values are copied into the
        // controls.
        TModelReadLock model;
        const TNotificationSettings& settings = StoredNotificationSettings();
        cbProxyServerEnabled->setChecked(settings.GetSmsProxyEnabled());
        const auto [address, port] = SplitProxyServer(settings.GetSmsProxyServer());
        edAddress->setText(QString::fromStdString(address));
        sePort->setValue(port);
        edUser->setText(QString::fromStdString(settings.GetSmsProxyUser()));
        // The mask stands in for a stored password, whose real text is not put into the control.
        edPassword->setText(settings.HasSmsProxyPassword() ? QString(SecretShown) : QString());
    }
    FPasswordTyped = false;
    // Called by hand because toggled is connected further down, and would not fire anyway when the
    // stored state equals the initial one.
    cbProxyServerEnabledClick();

    connect(cbProxyServerEnabled, &QCheckBox::toggled, this, [this] { cbProxyServerEnabledClick(); });
    // textEdited fires on the user's input but not on setText, so showing the mask does not count
    // as typing.
    connect(edPassword, &QLineEdit::textEdited, this, [this] { FPasswordTyped = true; });
    connect(btnCheck, &QPushButton::clicked, this, [this] {
        // Exceptions have to end inside the handler, since Qt does not support throwing through
        // its signal dispatch.
        try {
            btnCheckClick();
        } catch (const std::exception& e) {
            ShowErrorBox(e.what());
        }
    });
    // A failed write keeps the dialog with the edits.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        try {
            // Has to come before accept: when it throws, accept is skipped and the dialog stays
            // open.
            btnOKClick();
            accept();
        } catch (const std::exception& e) {
            ShowErrorBox(e.what());
        }
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void TfrmSmsServiceProxySettings::cbProxyServerEnabledClick() {
    const bool enabled = cbProxyServerEnabled->isChecked();
    for (QWidget* control :
         {static_cast<QWidget*>(lblAddress), static_cast<QWidget*>(edAddress), static_cast<QWidget*>(lblPort),
          static_cast<QWidget*>(sePort), static_cast<QWidget*>(lblUser), static_cast<QWidget*>(edUser),
          static_cast<QWidget*>(lblPassword), static_cast<QWidget*>(edPassword)})
        control->setEnabled(enabled);
}

// The inverse of SplitProxyServer: "proxy" and 3128 give "proxy:3128". An empty address gives
// ":3128", which splits back into an empty address and 3128.
std::string TfrmSmsServiceProxySettings::ProxyServerText() const {
    return edAddress->text().toStdString() + ":" + std::to_string(sePort->value());
}

void TfrmSmsServiceProxySettings::btnOKClick() {
    DoInTransaction(
        [this] {
            TNotificationSettings& settings = StoredNotificationSettings();
            settings.SetSmsProxyEnabled(cbProxyServerEnabled->isChecked());
            settings.SetSmsProxyServer(ProxyServerText());
            settings.SetSmsProxyUser(edUser->text().toStdString());
            // Without this condition an untouched password edit would store the mask over the real
            // password.
            if (FPasswordTyped) settings.SetSmsProxyPassword(edPassword->text().toStdString());
            if (OnSaving) OnSaving();
        },
        SProxySettingsError, true);
    // Reached when the transaction did not raise. After a failure the flag stays set, so the next
    // OK still writes the typed password.
    FPasswordTyped = false;
}

void TfrmSmsServiceProxySettings::btnCheckClick() {
    {
        // Lives in its own block so that the wait cursor is gone before the message box opens.
        TWaitCursor wait;
        try {
            std::unique_ptr<TSMSATTPortType> port;
            {
                TModelReadLock model;
                const TNotificationSettings& settings = StoredNotificationSettings();
                // The edits are tried, not the stored values, so settings can be checked before
                // OK. The password is the exception: unless it was typed, the edit holds no usable
                // text and the stored one is taken.
                if (cbProxyServerEnabled->isChecked())
                    port = settings.GetProxyWithParams(ProxyServerText(), edUser->text().toStdString(),
                                                       FPasswordTyped ? edPassword->text().toStdString()
                                                                      : settings.GetSmsProxyPassword());
                else
                    port = GetSMSATTPortType(true, settings.GetSmsWsdl());
            }
            // Runs after the read lock is released, so a slow service does not hold the model. The
            // reply is dropped: a call that returns without throwing is the whole test.
            port->GetBalance("", "");
        } catch (...) {
            // Whatever was thrown, a failed settings lookup included, leaves here as the
            // SMS-service connection error, so the success message below is not reached.
            RaiseSmsAttError();
        }
    }
    QMessageBox::information(this, tr("Proxy settings"), tr(SConnectionEstablished));
}

} // namespace kord
