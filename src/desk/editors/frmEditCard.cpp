/*
 * Loads one card into the general page of the editor and writes the operator's changes back.
 * ReadObject fills the controls and remembers the PIN it could open, UpdateControls decides from
 * the holder and the status which controls may be used, and WriteObject stores the result. The
 * controls' change signals are routed to ControlChanged with the control as argument. Card
 * supplies the object and HolderIsVisitor the one distinction that reading, enabling and writing
 * must agree on: for a visitor the expiry is displayed but not stored.
 */
#include "desk/editors/frmEditCard.h"

#include "core/personnel/Card.h"
#include "core/personnel/Visitor.h"
#include "desk/editors/EditorControls.h"
#include "rtl/SecretBox.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDateEdit>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace kord {

TfrmEditCard::TfrmEditCard(QWidget* parent) : TfrmEditModelObject(parent) {
    setObjectName("frmEditCard");
    setWindowTitle(tr("Card"));
    QGridLayout* grid = GetGeneralLayout();

    lblCardCode = new QLabel(tr("Card code"), tsGeneral);
    lblCardCode->setObjectName("lblCardCode");
    edCardCode = new QLineEdit(tsGeneral);
    edCardCode->setObjectName("edCardCode");
    edCardCode->setReadOnly(true);
    edCardCode->setEnabled(false);
    grid->addWidget(lblCardCode, 3, 0);
    grid->addWidget(edCardCode, 3, 1);

    lblPIN = new QLabel(tr("PIN"), tsGeneral);
    lblPIN->setObjectName("lblPIN");
    edPIN = new QLineEdit(tsGeneral);
    edPIN->setObjectName("edPIN");
    edPIN->setEchoMode(QLineEdit::Password);
    lblPIN->setBuddy(edPIN);
    btnShowPIN = new QToolButton(tsGeneral);
    btnShowPIN->setObjectName("btnShowPIN");
    btnShowPIN->setText(tr("Show"));
    btnShowPIN->setToolTip(tr("Show the PIN while the button is down"));
    // A checkable button latches: the first click leaves it down with the PIN in clear, the next
    // one releases it. The toggled handler below switches the echo mode on both changes.
    btnShowPIN->setCheckable(true);
    auto* pin = new QHBoxLayout();
    pin->addWidget(edPIN, 1);
    pin->addWidget(btnShowPIN);
    grid->addWidget(lblPIN, 4, 0);
    grid->addLayout(pin, 4, 1);

    cbExpired = new QCheckBox(tr("Expiration"), tsGeneral);
    cbExpired->setObjectName("cbExpired");
    dtpExpired = NewDatePicker(tsGeneral, "dtpExpired");
    grid->addWidget(cbExpired, 5, 0);
    grid->addWidget(dtpExpired, 5, 1);

    gbAttributes = new QGroupBox(tr("Attributes"), tsGeneral);
    gbAttributes->setObjectName("gbAttributes");
    auto* attributes = new QGridLayout(gbAttributes);
    lblType = new QLabel(tr("Status"), gbAttributes);
    lblType->setObjectName("lblType");
    cbType = new QComboBox(gbAttributes);
    cbType->setObjectName("cbType");
    lblType->setBuddy(cbType);
    // The position in this list is the stored status: ReadObject uses the card type as the index
    // and WriteObject casts the index back, so the strings must stay in the order of TCardType.
    for (const char* text : CardTypeStrings)
        cbType->addItem(tr(text));
    attributes->addWidget(lblType, 0, 0);
    attributes->addWidget(cbType, 0, 1);
    // The control comes in by reference so that the member pointer is filled here. The inner
    // handler captures the pointer by value after that assignment, so it holds the new box and not
    // null.
    const auto box = [&](QCheckBox*& control, const char* name, const char* caption) {
        control = new QCheckBox(tr(caption), gbAttributes);
        control->setObjectName(name);
        QObject::connect(control, &QCheckBox::toggled, this, [this, control] { ControlChanged(control); });
    };
    box(cbDisalarm, "cbDisalarm", "Alarm unsetting");
    box(cbSecurity, "cbSecurity", "Security");
    box(cbAllowDayNightSwitch, "cbAllowDayNightSwitch", "Allow day/night switch in CLM");
    cbAllowDayNightSwitch->setToolTip(tr("Allow day/night switch in connection lost mode"));
    box(cbVIP, "cbVIP", "VIP");
    box(cbAntipassbackDisabled, "cbAntipassbackDisabled", "Antipassback disabled");
    box(cbConfirmationOfOpeningBarrier, "cbConfirmationOfOpeningBarrier", "Confirmation of opening barrier");
    // The day/night box never shows and leaves no gap; the barrier box is hidden too. Both keep the
    // values they load.
    cbAllowDayNightSwitch->setVisible(false);
    cbConfirmationOfOpeningBarrier->setVisible(false);
    // Row 0 holds the status, so the four visible boxes take rows 1 to 4.
    int row = 1;
    for (QCheckBox* control : {cbDisalarm, cbSecurity, cbVIP, cbAntipassbackDisabled})
        attributes->addWidget(control, row++, 0, 1, 2);
    grid->addWidget(gbAttributes, 6, 0, 1, 2);

    QObject::connect(edPIN, &QLineEdit::textChanged, this, [this] { ControlChanged(edPIN); });
    QObject::connect(btnShowPIN, &QToolButton::toggled, this, [this](bool shown) {
        edPIN->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
    });
    QObject::connect(cbExpired, &QCheckBox::toggled, this, [this] { ControlChanged(cbExpired); });
    QObject::connect(dtpExpired, &QDateEdit::dateChanged, this, [this] { ControlChanged(dtpExpired); });
    QObject::connect(cbType, &QComboBox::currentIndexChanged, this, [this] { ControlChanged(cbType); });
    resize(400, 420);
}

TCard* TfrmEditCard::Card() const {
    return dynamic_cast<TCard*>(GetObject());
}

// False also for a card without a holder, because a dynamic_cast of a null pointer gives null.
bool TfrmEditCard::HolderIsVisitor() const {
    const TCard* card = Card();
    return card && dynamic_cast<const TVisitor*>(card->GetCardHolder());
}

void TfrmEditCard::ReadObject() {
    TfrmEditModelObject::ReadObject();
    TCard* card = Card();
    if (!card) return;
    edCardCode->setText(QString::fromStdString(card->GetCardCode()));
    try {
        FLoadedPIN = QString::fromStdString(card->GetPIN());
    } catch (const ESecretError&) {
        // Sealed under a key this workstation does not hold: shown empty, kept unless typed over.
        FLoadedPIN.clear();
    }
    // The edit starts out equal to FLoadedPIN, which is what WriteObject compares with to see
    // whether the operator typed anything.
    edPIN->setText(FLoadedPIN);
    if (const auto* visitor = dynamic_cast<const TVisitor*>(card->GetCardHolder())) {
        // The visit's own end is displayed with the box ticked. UpdateControls disables both
        // controls and WriteObject skips them, so this date does not reach the card.
        cbExpired->setChecked(true);
        dtpExpired->setDate(ModelDateToQDate(visitor->GetExpires()));
    } else {
        cbExpired->setChecked(card->GetIsExpiredUsed());
        // A card that never had an expiry offers today rather than the calendar's first day.
        dtpExpired->setDate(card->GetExpired() > 0 ? ModelDateToQDate(card->GetExpired())
                                                   : QDate::currentDate());
    }
    cbType->setCurrentIndex(card->GetCardType());
    cbDisalarm->setChecked(card->GetDisalarm());
    cbSecurity->setChecked(card->GetSecurity());
    cbAllowDayNightSwitch->setChecked(card->GetCanChangeDayNightForCLM());
    cbVIP->setChecked(card->GetVIP());
    cbAntipassbackDisabled->setChecked(card->GetAntipassbackDisabled());
    cbConfirmationOfOpeningBarrier->setChecked(card->GetConfirmationOfOpeningBarrier());
}

// The order matters here: the date picker follows the state just given to the expiration box, and
// the attributes follow the state just given to the status list.
void TfrmEditCard::UpdateControls(QObject* changed) {
    TfrmEditModelObject::UpdateControls(changed);
    const TCard* card = Card();
    cbExpired->setEnabled(!HolderIsVisitor());
    dtpExpired->setEnabled(cbExpired->isEnabled() && cbExpired->isChecked());
    const bool hasHolder = card && card->GetCardHolder();
    cbType->setEnabled(hasHolder);
    lblType->setEnabled(hasHolder);
    const bool attributes = cbType->isEnabled() && cbType->currentIndex() == ctEnabled;
    // The search finds the two hidden boxes as well. Once the status is something other than
    // enabled, or the card has no holder, all six flags are unchecked, and the next WriteObject
    // stores them as off.
    for (QCheckBox* control : gbAttributes->findChildren<QCheckBox*>()) {
        control->setEnabled(attributes);
        if (!attributes) control->setChecked(false);
    }
}

void TfrmEditCard::WriteObject() {
    TfrmEditModelObject::WriteObject();
    TCard* card = Card();
    if (!card) return;
    // Comparing with the loaded text decides whether the PIN is sealed again. With 1234 loaded, an
    // untouched edit writes nothing, while clearing it differs from 1234 and stores an empty PIN.
    if (edPIN->text() != FLoadedPIN) card->SetPIN(edPIN->text().toStdString());
    if (!HolderIsVisitor()) {
        card->SetIsExpiredUsed(cbExpired->isChecked());
        // The date offered for a card without expiry is stored only once the expiry is used.
        if (cbExpired->isChecked() || card->GetExpired() > 0)
            card->SetExpired(QDateToModelDate(dtpExpired->date()));
    }
    // An index of -1 means that nothing is selected; the status then stays as it was, since the
    // cast would produce a value outside the list.
    if (cbType->currentIndex() >= 0) card->SetCardType(static_cast<TCardType>(cbType->currentIndex()));
    card->SetDisalarm(cbDisalarm->isChecked());
    card->SetSecurity(cbSecurity->isChecked());
    card->SetVIP(cbVIP->isChecked());
    card->SetAntipassbackDisabled(cbAntipassbackDisabled->isChecked());
    card->SetCanChangeDayNightForCLM(cbAllowDayNightSwitch->isChecked());
    card->SetConfirmationOfOpeningBarrier(cbConfirmationOfOpeningBarrier->isChecked());
}

} // namespace kord
