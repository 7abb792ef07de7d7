#pragma once
// The editor of one card: its name, PIN, expiry, status and attribute flags. The code is shown but
// never written (a card keeps the code it was made with). The PIN is a secret: it shows as a password
// until the operator reveals it. A visitor's card expires with the visit, so its own expiry is left
// alone; attributes count only for an enabled card that has a holder.
#include "desk/editors/frmEditModelObject.h"

#include <string>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QToolButton;

namespace kord {

class TCard;

class TfrmEditCard : public TfrmEditModelObject {
public:
    explicit TfrmEditCard(QWidget* parent = nullptr);

    QLabel* lblCardCode = nullptr;
    QLineEdit* edCardCode = nullptr;
    QLabel* lblPIN = nullptr;
    QLineEdit* edPIN = nullptr;
    // Shows the PIN while it is down.
    QToolButton* btnShowPIN = nullptr;
    QCheckBox* cbExpired = nullptr;
    QDateEdit* dtpExpired = nullptr;
    QGroupBox* gbAttributes = nullptr;
    QLabel* lblType = nullptr;
    QComboBox* cbType = nullptr;
    QCheckBox* cbDisalarm = nullptr;
    QCheckBox* cbSecurity = nullptr;
    QCheckBox* cbAllowDayNightSwitch = nullptr;
    QCheckBox* cbVIP = nullptr;
    QCheckBox* cbAntipassbackDisabled = nullptr;
    QCheckBox* cbConfirmationOfOpeningBarrier = nullptr;

protected:
    void ReadObject() override;
    void WriteObject() override;
    void UpdateControls(QObject* changed) override;

private:
    TCard* Card() const;
    bool HolderIsVisitor() const;

    // The PIN as loaded: it is sealed again only when the operator changed it (a PIN sealed under
    // another key, which this workstation cannot open, is never overwritten by an empty edit).
    QString FLoadedPIN;
};

} // namespace kord
