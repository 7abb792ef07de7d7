#pragma once
// Registers the XML SMS service account with the contact data stored in the notification settings, and
// activates it with the code the service sent. The edits are stored before each call, so what was
// typed stays stored even when the call fails. The password shows only as a mask and is written only
// when typed.
#include <QtWidgets/QDialog>

#include <functional>

class QComboBox;
class QDialogButtonBox;
class QLineEdit;
class QPushButton;

namespace kord {

// Creates the dialog and shows it.
void ShowSmsServiceRegistration();

class TfrmSmsServiceRegistration : public QDialog {
public:
    explicit TfrmSmsServiceRegistration(QWidget* parent = nullptr);

    // Stores the edits in one transaction; raises on failure.
    void Save();
    // Stores the edits, sends the registration and shows the answer; raises the SMS-service connection
    // error when the service cannot be reached.
    void btnSmsUserRegistrationClick();
    // Asks for the activation code, stores the edits, activates and shows the answer; as above.
    void btnSmsUserActivationClick();
    bool GetPasswordTyped() const { return FPasswordTyped; }

    // Runs inside the transaction of a save; tests make the write fail with it.
    std::function<void()> OnSaving;

    QLineEdit* edSmsLogin = nullptr;
    QLineEdit* edSmsPassword = nullptr;
    QLineEdit* edSmsUserFirstName = nullptr;
    QLineEdit* edSmsSecondName = nullptr;
    QLineEdit* edSmsUserMobilePhone = nullptr;
    QLineEdit* edSmsUserContactPhone = nullptr;
    QLineEdit* edSmsUserPartner = nullptr;
    QLineEdit* edSmsUserEmail = nullptr;
    QComboBox* cbSmsUserType = nullptr;
    QPushButton* btnSmsUserRegistration = nullptr;
    QPushButton* btnSmsUserActivation = nullptr;
    QDialogButtonBox* buttons = nullptr;

private:
    bool FPasswordTyped = false;
};

} // namespace kord
