/*
 * Edits an adjustment that places a set of card holders in a room for one interval. Reason,
 * interval and room travel through ReadObject and WriteObject, while the personnel are kept in
 * FPersonnel, a private copy: SetObject fills it, the Change button edits it and WriteDependents
 * copies it back, so cancelling leaves the object's set as it was. The room may be wanted before
 * the room list is filled; SelectRoom then parks it in FPendingRoom until showEvent selects it or
 * WriteObject takes it from there.
 */
#include "desk/editors/frmEditPersonLocationAdjustment.h"

#include "core/access/Room.h"
#include "core/personnel/CardHolder.h"
#include "core/personnel/PersonLocationAdjustment.h"
#include "desk/controls/CustomModelObjectBox.h"
#include "desk/editors/EditorControls.h"
#include "desk/editors/PeriodMoment.h"
#include "desk/editors/frmEditCardHolderSet.h"
#include "desk/views/frameViewCardHolderSet.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QDateEdit>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTimeEdit>
#include <QtWidgets/QTreeView>
#include <QtWidgets/QVBoxLayout>

#include <utility>

namespace kord {

namespace {

QTimeEdit* NewAdjustmentTimePicker(QWidget* parent, const char* objectName) {
    auto* picker = new QTimeEdit(parent);
    picker->setObjectName(objectName);
    picker->setDisplayFormat("HH:mm");
    return picker;
}

} // namespace

TfrmEditPersonLocationAdjustment::TfrmEditPersonLocationAdjustment(QWidget* parent) : TfrmEditObject(parent) {
    setObjectName("frmEditPersonLocationAdjustment");
    setWindowTitle(tr("Person location adjustment"));
    // Belongs to the dialog, which frees it in the destructor; it must exist before SetObject
    // fills it.
    FPersonnel = TCardHolderSet::Create(nullptr, false);
    QVBoxLayout* body = GetBodyLayout();

    auto* reason = new QVBoxLayout();
    lblName = new QLabel(tr("Reason"), this);
    lblName->setObjectName("lblName");
    ledName = new QLineEdit(this);
    ledName->setObjectName("ledName");
    lblName->setBuddy(ledName);
    reason->addWidget(lblName);
    reason->addWidget(ledName);
    body->addLayout(reason);

    gbPersonnel = new QGroupBox(tr("Personnel"), this);
    gbPersonnel->setObjectName("gbPersonnel");
    auto* personnel = new QVBoxLayout(gbPersonnel);
    frameViewCardHolderSet1 = new TframeViewCardHolderSet(gbPersonnel);
    frameViewCardHolderSet1->setObjectName("frameViewCardHolderSet1");
    frameViewCardHolderSet1->GetListControl()->setContextMenuPolicy(Qt::NoContextMenu);
    btChangePersonnel = new QPushButton(tr("Change..."), gbPersonnel);
    btChangePersonnel->setObjectName("btChangePersonnel");
    auto* change = new QHBoxLayout();
    change->addStretch(1);
    change->addWidget(btChangePersonnel);
    personnel->addWidget(frameViewCardHolderSet1, 1);
    personnel->addLayout(change);
    body->addWidget(gbPersonnel, 1);

    gbPeriod = new QGroupBox(tr("Period"), this);
    gbPeriod->setObjectName("gbPeriod");
    auto* period = new QGridLayout(gbPeriod);
    dtpValidFromDate = NewDatePicker(gbPeriod, "dtpValidFromDate");
    dtpValidFromTime = NewAdjustmentTimePicker(gbPeriod, "dtpValidFromTime");
    dtpExpiresDate = NewDatePicker(gbPeriod, "dtpExpiresDate");
    dtpExpiresTime = NewAdjustmentTimePicker(gbPeriod, "dtpExpiresTime");
    auto* validFrom = new QLabel(tr("Valid from"), gbPeriod);
    validFrom->setObjectName("lblValidFrom");
    validFrom->setBuddy(dtpValidFromDate);
    auto* expires = new QLabel(tr("Expires"), gbPeriod);
    expires->setObjectName("lblExpires");
    expires->setBuddy(dtpExpiresDate);
    period->addWidget(validFrom, 0, 0);
    period->addWidget(dtpValidFromDate, 0, 1);
    period->addWidget(dtpValidFromTime, 0, 2);
    period->addWidget(expires, 1, 0);
    period->addWidget(dtpExpiresDate, 1, 1);
    period->addWidget(dtpExpiresTime, 1, 2);
    period->setColumnStretch(3, 1);
    body->addWidget(gbPeriod);

    auto* roomRow = new QHBoxLayout();
    lblRoom = new QLabel(tr("Room"), this);
    lblRoom->setObjectName("lblRoom");
    cbRoom = new QComboBox(this);
    cbRoom->setObjectName("cbRoom");
    roomRow->addWidget(lblRoom);
    roomRow->addWidget(cbRoom, 1);
    body->addLayout(roomRow);
    auto* rooms = new TRoomsBox(this);
    rooms->SetImages(MainSmallImages());
    rooms->SetShowNone(true);
    // ReplaceComboBox leaves cbRoom pointing at the rooms box, so the old combo is remembered here
    // to be renamed; otherwise two children would answer to the name cbRoom.
    QComboBox* design = cbRoom;
    rooms->ReplaceComboBox(cbRoom);
    rooms->setObjectName("cbRoom");
    design->setObjectName("cbRoomDesign");
    // The buddy here and the signal below have to be set after the swap, or they would belong to
    // the replaced combo.
    lblRoom->setBuddy(cbRoom);
    rooms->Refill();

    QObject::connect(ledName, &QLineEdit::textChanged, this, [this] { ControlChanged(ledName); });
    QObject::connect(btChangePersonnel, &QPushButton::clicked, this, [this] { btChangePersonnelClick(); });
    for (QDateEdit* picker : {dtpValidFromDate, dtpExpiresDate})
        QObject::connect(picker, &QDateEdit::dateChanged, this, [this, picker] { ControlChanged(picker); });
    for (QTimeEdit* picker : {dtpValidFromTime, dtpExpiresTime})
        QObject::connect(picker, &QTimeEdit::timeChanged, this, [this, picker] { ControlChanged(picker); });
    QObject::connect(cbRoom, &QComboBox::currentIndexChanged, this, [this] { ControlChanged(cbRoom); });
    resize(520, 480);
}

TfrmEditPersonLocationAdjustment::~TfrmEditPersonLocationAdjustment() {
    // The frame is a child widget and outlives this body, since Qt deletes children in the base
    // destructor. It must let go of FPersonnel before the set is emptied and freed.
    frameViewCardHolderSet1->SetObject(nullptr);
    FPersonnel->Clear();
    TOBPersistent::FreeDetached(FPersonnel);
}

TRoomsBox* TfrmEditPersonLocationAdjustment::RoomsBox() const {
    // The cast holds because the constructor has put a TRoomsBox behind cbRoom.
    return static_cast<TRoomsBox*>(cbRoom);
}

void TfrmEditPersonLocationAdjustment::SetObject(TOBPersistent* object) {
    auto* adjustment = dynamic_cast<TPersonLocationAdjustment*>(object);
    // The copy is refilled on a switch of object, not on Reload, so personnel changes not yet
    // applied survive a change announced from elsewhere. Taking the same object again keeps them
    // too.
    if (object != GetObject()) {
        frameViewCardHolderSet1->SetObject(nullptr);
        FPersonnel->Clear();
        if (adjustment) FPersonnel->AddSet(*adjustment->GetCardHolders());
    }
    TfrmEditObject::SetObject(object);
    if (adjustment) frameViewCardHolderSet1->SetObject(FPersonnel);
}

void TfrmEditPersonLocationAdjustment::SelectRoom(TRoom* room) {
    TRoomsBox* box = RoomsBox();
    // An index cannot be looked up in a list still to be filled, so the room waits. A null room
    // waits as well and stands for the none entry, which is why a separate flag tells that a
    // choice is pending.
    if (box->GetRefillPending()) {
        FPendingRoom = room;
        FRoomPending = true;
        return;
    }
    FRoomPending = false;
    // "<None>" is the first entry.
    box->setCurrentIndex(room ? box->IndexOfObject(room) : 0);
}

void TfrmEditPersonLocationAdjustment::showEvent(QShowEvent* event) {
    // The box fills its list as it shows, before the form hears of it.
    const bool loading = std::exchange(FRoomPending, false);
    TfrmEditObject::showEvent(event);
    if (loading && !RoomsBox()->GetRefillPending()) {
        // FLoading has ended by the time the form shows, so without the blocker selecting the
        // loaded room would mark the form as modified.
        const QSignalBlocker blocker(cbRoom);
        SelectRoom(FPendingRoom);
    }
    ledName->setFocus();
}

void TfrmEditPersonLocationAdjustment::ReadObject() {
    TfrmEditObject::ReadObject();
    auto* adjustment = dynamic_cast<TPersonLocationAdjustment*>(GetObject());
    if (!adjustment) return;
    ledName->setText(QString::fromStdString(adjustment->GetName()));
    // Each end is split over a date and a time control: a start at 08:30 puts its day in one and
    // 08:30 in the other. WriteObject joins them again with PeriodMoment.
    const TInterval& interval = adjustment->GetSingleInterval();
    dtpValidFromDate->setDate(ModelDateToQDate(interval.Start));
    dtpValidFromTime->setTime(TimeOfDayOf(interval.Start));
    dtpExpiresDate->setDate(ModelDateToQDate(interval.Finish));
    dtpExpiresTime->setTime(TimeOfDayOf(interval.Finish));
    SelectRoom(adjustment->GetRoom());
}

void TfrmEditPersonLocationAdjustment::WriteObject() {
    TfrmEditObject::WriteObject();
    auto* adjustment = dynamic_cast<TPersonLocationAdjustment*>(GetObject());
    if (!adjustment) return;
    adjustment->SetName(ledName->text().toStdString());
    adjustment->SetSingleInterval({PeriodMoment(dtpValidFromDate->date(), dtpValidFromTime->time()),
                                   PeriodMoment(dtpExpiresDate->date(), dtpExpiresTime->time())});
    // A room chosen while the list was still to be filled is the one shown.
    TRoom* room = FRoomPending ? FPendingRoom : dynamic_cast<TRoom*>(RoomsBox()->GetSelectedObject());
    adjustment->SetRoom(room);
}

void TfrmEditPersonLocationAdjustment::WriteDependents() {
    // ApplyChanges calls this on every apply, so the set is assigned even if just the reason was
    // edited, in the same transaction as the other fields.
    TfrmEditObject::WriteDependents();
    if (auto* adjustment = dynamic_cast<TPersonLocationAdjustment*>(GetObject()))
        AssignSetItems(*adjustment->GetCardHolders(), *FPersonnel);
}

void TfrmEditPersonLocationAdjustment::btChangePersonnelClick() {
    if (!GetObject()) return;
    if (!TfrmEditCardHolderSet::EditCardHolderSet(FPersonnel, this)) return;
    // The set is the same object as before with other members, so the frame is detached and given
    // it again to show them.
    frameViewCardHolderSet1->SetObject(nullptr);
    frameViewCardHolderSet1->SetObject(FPersonnel);
    // Structural, because WriteDependents writes the set; FModified stands for the fields that
    // WriteObject stores.
    MarkModified(btChangePersonnel, true);
}

} // namespace kord
