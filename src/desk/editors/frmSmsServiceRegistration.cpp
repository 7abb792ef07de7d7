/*
 * Edits the SMS service account's data and carries out its registration and activation. The
 * constructor fills the controls from the stored notification settings, and Save writes them back
 * in a transaction. Both service actions call Save first and then read the request's data from the
 * settings again, so the stored values, not the controls, are what is sent. The data is gathered
 * under a read lock that is released before the service is called, and the answer is shown once
 * the wait cursor is gone. FPasswordTyped keeps the mask in the password edit from being stored as
 * a password.
 */
#include "desk/editors/frmSmsServiceRegistration.h"

#include "core/database/OBClient.h"
#include "core/messaging/SMSATTPortType.h"
#include "core/messaging/SmsAttHelpers.h"
#include "core/messaging/UserRegistration.h"
#include "core/settings/NotificationSettings.h"
#include "core/settings/Settings.h"
#include "desk/common/GUIUtilities.h"
#include "desk/common/ModelReadLock.h"
#include "desk/editors/EditorControls.h"
#include "desk/editors/frmSmsServiceBalance.h"
#include "rtl/Exception.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QInputDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <exception>
#include <memory>

namespace kord {

namespace {

const char* const SNotificationSettingsError = "Notification Settings error";
// The const char* constructor of QString decodes UTF-8, so these literals must stay in that
// encoding.
const char* const SRegistered = "Пользователь успешно зарегистрирован. Код активации выслан на номер %1";
const char* const SCreditsGranted = "Пользователю начислено %1 SMS-кредитов";
constexpr int RegistrationEditLength = 20;

} // namespace

void ShowSmsServiceRegistration() {
    TfrmSmsServiceRegistration form(QApplication::activeWindow());
    form.exec();
}

TfrmSmsServiceRegistration::TfrmSmsServiceRegistration(QWidget* parent) : QDialog(parent) {
    setObjectName("frmSmsServiceRegistration");
    setWindowTitle(tr("SMS Service Account Registration"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout();
    // Makes a line edit and its form row in one step, so the order of the calls below is the order
    // on screen. The email is the one edit made without the length limit.
    const auto edit = [&](const char* name, const QString& caption, bool limited) {
        auto* made = new QLineEdit(this);
        made->setObjectName(name);
        if (limited) made->setMaxLength(RegistrationEditLength);
        form->addRow(caption, made);
        return made;
    };
    edSmsLogin = edit("edSmsLogin", tr("Login"), true);
    edSmsPassword = edit("edSmsPassword", tr("Password"), true);
    edSmsPassword->setEchoMode(QLineEdit::Password);
    edSmsUserFirstName = edit("edSmsUserFirstName", tr("First name"), true);
    edSmsSecondName = edit("edSmsSecondName", tr("Second name"), true);
    edSmsUserMobilePhone = edit("edSmsUserMobilePhone", tr("Mobile phone"), true);
    edSmsUserContactPhone = edit("edSmsUserContactPhone", tr("Contact phone"), true);
    edSmsUserPartner = edit("edSmsUserPartner", tr("Partner"), true);
    edSmsUserEmail = edit("edSmsUserEmail", tr("Email"), false);
    cbSmsUserType = new QComboBox(this);
    cbSmsUserType->setObjectName("cbSmsUserType");
    form->addRow(tr("User type"), cbSmsUserType);
    layout->addLayout(form);

    btnSmsUserRegistration = new QPushButton(tr("Registration"), this);
    btnSmsUserRegistration->setObjectName("btnSmsUserRegistration");
    btnSmsUserActivation = new QPushButton(tr("Activation"), this);
    btnSmsUserActivation->setObjectName("btnSmsUserActivation");
    auto* account = new QHBoxLayout();
    account->addWidget(btnSmsUserRegistration);
    account->addWidget(btnSmsUserActivation);
    account->addStretch(1);
    layout->addLayout(account);
    buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName("buttons");
    layout->addWidget(buttons);

    // Each item carries its index in the string table as data. That number is what is stored as
    // the user type, so reordering the table would change the meaning of stored values.
    for (int i = 0; i < static_cast<int>(SmsServiceRegistrationUserTypeStrings.size()); ++i)
        cbSmsUserType->addItem(QString::fromUtf8(SmsServiceRegistrationUserTypeStrings[i]), i);
    {
        // Held while the stored values are copied into the controls, and released before the
        // signals are connected.
        TModelReadLock model;
        const TNotificationSettings& settings = StoredNotificationSettings();
        edSmsLogin->setText(QString::fromStdString(settings.GetSmsLogin()));
        // An empty edit means no password is stored; otherwise the mask shows that there is one
        // without revealing it.
        edSmsPassword->setText(settings.HasSmsPassword() ? QString(SecretShown) : QString());
        edSmsUserFirstName->setText(QString::fromStdString(settings.GetSmsFirstName()));
        edSmsSecondName->setText(QString::fromStdString(settings.GetSmsSecondName()));
        edSmsUserMobilePhone->setText(QString::fromStdString(settings.GetSmsUserMobilePhone()));
        edSmsUserContactPhone->setText(QString::fromStdString(settings.GetSmsUserContactPhone()));
        edSmsUserPartner->setText(QString::fromStdString(settings.GetSmsPartner()));
        edSmsUserEmail->setText(QString::fromStdString(settings.GetSmsEmail()));
        // A stored type that is not in the list makes findData return -1, which leaves the box
        // without a selection; Save then keeps the stored type as it is.
        cbSmsUserType->setCurrentIndex(cbSmsUserType->findData(settings.GetSmsUserType()));
    }
    FPasswordTyped = false;

    // textEdited reports the user's input and not setText, so the mask filled in above leaves the
    // flag unset.
    connect(edSmsPassword, &QLineEdit::textEdited, this, [this] { FPasswordTyped = true; });
    // Wraps a click method so that its exception ends in an error box and not in Qt's signal
    // dispatch. The returned handler holds the method pointer by value, because it outlives this
    // local helper.
    const auto reported = [this](void (TfrmSmsServiceRegistration::*click)()) {
        return [this, click] {
            try {
                (this->*click)();
            } catch (const std::exception& e) {
                ShowErrorBox(e.what());
            }
        };
    };
    connect(btnSmsUserRegistration, &QPushButton::clicked, this,
            reported(&TfrmSmsServiceRegistration::btnSmsUserRegistrationClick));
    connect(btnSmsUserActivation, &QPushButton::clicked, this,
            reported(&TfrmSmsServiceRegistration::btnSmsUserActivationClick));
    // A failed write keeps the dialog with the edits.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        try {
            // A failure throws past accept, which is what keeps the dialog open.
            Save();
            accept();
        } catch (const std::exception& e) {
            ShowErrorBox(e.what());
        }
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// Writes the controls to the settings in one transaction, for OK and before either service call.
// It raises on failure, so a caller does not go on to the service with data that was not stored.
void TfrmSmsServiceRegistration::Save() {
    DoInTransaction(
        [this] {
            TNotificationSettings& settings = StoredNotificationSettings();
            settings.SetSmsLogin(edSmsLogin->text().toStdString());
            // An untouched edit holds the mask or nothing, and storing that would destroy the real
            // password.
            if (FPasswordTyped) settings.SetSmsPassword(edSmsPassword->text().toStdString());
            settings.SetSmsFirstName(edSmsUserFirstName->text().toStdString());
            settings.SetSmsSecondName(edSmsSecondName->text().toStdString());
            settings.SetSmsUserMobilePhone(edSmsUserMobilePhone->text().toStdString());
            settings.SetSmsUserContactPhone(edSmsUserContactPhone->text().toStdString());
            settings.SetSmsPartner(edSmsUserPartner->text().toStdString());
            settings.SetSmsEmail(edSmsUserEmail->text().toStdString());
            // With nothing selected currentData is invalid and toInt would give 0, which would be
            // stored as if it had been chosen.
            if (cbSmsUserType->currentIndex() >= 0)
                settings.SetSmsUserType(cbSmsUserType->currentData().toInt());
            // Comes after the setters, so an exception from it strikes when the changes are made
            // but the transaction is not yet finished.
            if (OnSaving) OnSaving();
        },
        SNotificationSettingsError, true);
    // The typed password is now the stored one. When the transaction raises, this line is skipped
    // and the next save writes the password again.
    FPasswordTyped = false;
}

// Saves, builds the registration message from the stored settings, sends it, and compares the
// answer with the success string. Any other answer is turned into a description and shown as an
// error.
void TfrmSmsServiceRegistration::btnSmsUserRegistrationClick() {
    std::string answer;
    std::string mobilePhone;
    {
        TWaitCursor wait;
        // Stands outside the try, so a failed write keeps its own message and is not reported as a
        // connection error.
        Save();
        try {
            std::unique_ptr<TSMSATTPortType> port;
            std::string message;
            {
                // Covers the building of the port object and the message, and ends before
                // Registration, so the model is not locked while the service is awaited.
                TModelReadLock model;
                const TNotificationSettings& settings = StoredNotificationSettings();
                port = settings.GetProxy();
                const auto document = UserRegistration::Newmessage();
                document.Set_Login(settings.GetSmsLogin());
                // Read from the settings because the edit may show just the mask.
                document.Set_Password(settings.GetSmsPassword());
                document.Set_Mobtelefon(FormatPhoneNumber(settings.GetSmsUserMobilePhone()));
                int32_t type = settings.GetSmsUserType();
                // Keeps the table index below within bounds: a stored type under ssrutIP or over
                // ssrutJurLico is sent as ssrutFizLico.
                if (type < ssrutIP || type > ssrutJurLico) type = ssrutFizLico;
                document.Set_Tipe(SmsServiceRegistrationUserTypeStrings[type]);
                document.Set_Secondname(settings.GetSmsSecondName());
                document.Set_Firstname(settings.GetSmsFirstName());
                document.Set_Email(settings.GetSmsEmail());
                document.Set_Telefone(FormatPhoneNumber(settings.GetSmsUserContactPhone()));
                document.Set_Partner(settings.GetSmsPartner());
                message = XMLDocumentText(*document.GetDocument(), false);
                // Copied for the success message, which shows the number as stored and not as
                // formatted for the service.
                mobilePhone = settings.GetSmsUserMobilePhone();
            }
            answer = port->Registration(message);
        } catch (...) {
            // Turns any failure between the settings lookup and the reply into the SMS-service
            // connection error; the answer is then not looked at.
            RaiseSmsAttError();
        }
    }
    if (answer == SmsServiceRegistrationAnswerStrings[ssracSuccessfully])
        QMessageBox::information(this, tr("Registration"),
                                 QString(SRegistered).arg(QString::fromStdString(mobilePhone)));
    else
        QMessageBox::critical(this, tr("Registration"),
                              QString::fromStdString(GetSmsServiceRegistrationAnswerDescription(answer)));
}

// Asks for the code, saves the edits, and sends the stored login with the code. The answer is
// either a whole number of credits or a code to be described: "50" reports 50 credits, while a
// text that is no number goes to the error box.
void TfrmSmsServiceRegistration::btnSmsUserActivationClick() {
    bool entered = false;
    const QString code = QInputDialog::getText(this, tr("Activation"), tr("Enter activation code"),
                                               QLineEdit::Normal, {}, &entered);
    // Cancelling or leaving the code empty ends here, before anything is stored or sent.
    if (!entered || code.isEmpty()) return;
    std::string answer;
    {
        TWaitCursor wait;
        Save();
        try {
            std::unique_ptr<TSMSATTPortType> port;
            std::string login;
            {
                TModelReadLock model;
                const TNotificationSettings& settings = StoredNotificationSettings();
                port = settings.GetProxy();
                // Copied out so that the call below needs neither the lock nor the settings.
                login = settings.GetSmsLogin();
            }
            answer = port->ActivationAccount(login, code.toStdString());
        } catch (...) {
            RaiseSmsAttError();
        }
    }
    // An empty answer counts as success with 0 credits, since "0" parses as a whole number below.
    if (answer.empty()) answer = "0";
    bool whole = false;
    // toInt sets whole to false unless the entire text is a number that fits an int, and this
    // alone decides between the two messages.
    const int credits = QString::fromStdString(answer).toInt(&whole);
    if (whole)
        QMessageBox::information(this, tr("Activation"), QString(SCreditsGranted).arg(credits));
    else
        QMessageBox::critical(this, tr("Activation"),
                              QString::fromStdString(GetSmsServiceRegistrationAnswerDescription(answer)));
}

} // namespace kord
