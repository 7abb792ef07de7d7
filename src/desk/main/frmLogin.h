#pragma once
// The logon dialog: the operator's login and password. The password goes to the storage, which checks it
// against the account's salted hash; the dialog keeps no digest of it.
#include <QtWidgets/QDialog>

#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace kord {

class TfrmLogin : public QDialog {
public:
    TfrmLogin();

    QLabel* Image = nullptr;
    QLabel* lblLogin = nullptr;
    QLabel* lblPassword = nullptr;
    QLineEdit* edLogin = nullptr;
    QLineEdit* edPassword = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;
};

// Shows the logon dialog with the login (editable or not) and, on Ok, hands back both edits; false when
// the operator cancelled. The dialog is freed in every case.
bool ShowLogonDialog(std::string& login, std::string& password, bool loginEditable);

} // namespace kord
