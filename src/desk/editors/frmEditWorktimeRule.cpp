/*
 * Edits a periodic time registration rule: room, subject, tax, schedule and start date. Room and
 * schedule are held in pending selections, set by ReadObject, settled in showEvent once the boxes
 * have filled their lists, and read again by WriteObject. The selected schedule decides how the
 * start date appears: a weekly one hides the date picker and gets a computed date. WriteObject
 * also compares the input with the other periodic rules of the same owner, and stores nothing of
 * its own until every check has passed.
 */
#include "desk/editors/frmEditWorktimeRule.h"

#include "core/access/Room.h"
#include "core/database/objects/OBSet.h"
#include "core/model/ModelMirrorSet.h"
#include "core/personnel/TimeRegistrationRule.h"
#include "core/time/DateTime.h"
#include "core/time/Schedule.h"
#include "desk/common/DisplayStrings.h"
#include "desk/controls/CustomModelObjectBox.h"
#include "desk/editors/EditorControls.h"
#include "desk/editors/frmEditAccess.h"
#include "rtl/Exception.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QDateEdit>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>

namespace kord {

const char* const SPleaseSelectSubject = "Please select subject";

namespace {

// The platform's text for a number that cannot be read.
std::string NotAFloatMessage(const QString& text) {
    return "'" + text.toStdString() + "' is not a valid floating point value";
}

} // namespace

TfrmEditWorktimeRule::TfrmEditWorktimeRule(QWidget* parent) : TfrmEditObject(parent) {
    setObjectName("frmEditWorktimeRule");
    setWindowTitle(tr("Worktime regulation"));
    auto* grid = new QGridLayout();
    GetBodyLayout()->addLayout(grid);
    GetBodyLayout()->addStretch(1);

    lblRoom = new QLabel(tr("Room"), this);
    cbRoom = new QComboBox(this);
    cbRoom->setObjectName("cbRoom");
    grid->addWidget(lblRoom, 0, 0);
    grid->addWidget(cbRoom, 0, 1);
    lblSubject = new QLabel(tr("Subject"), this);
    cbSubject = new QComboBox(this);
    cbSubject->setObjectName("cbSubject");
    lblSubject->setBuddy(cbSubject);
    grid->addWidget(lblSubject, 1, 0);
    grid->addWidget(cbSubject, 1, 1);
    lblTax = new QLabel(tr("Tax"), this);
    eTax = new QLineEdit(this);
    eTax->setObjectName("eTax");
    lblTax->setBuddy(eTax);
    grid->addWidget(lblTax, 2, 0);
    grid->addWidget(eTax, 2, 1);
    lblSchedule = new QLabel(tr("Schedule"), this);
    cbSchedule = new QComboBox(this);
    cbSchedule->setObjectName("cbSchedule");
    grid->addWidget(lblSchedule, 3, 0);
    grid->addWidget(cbSchedule, 3, 1);
    lblStartDate = new QLabel(tr("Start date"), this);
    dtpStartDate = NewDatePicker(this, "dtpStartDate");
    // Shares the row with the date picker and only displays a fixed text; UpdateControls shows one
    // of the two at a time.
    edWeekly = new QLineEdit(tr(SWeekSchedule), this);
    edWeekly->setObjectName("edWeekly");
    edWeekly->setReadOnly(true);
    edWeekly->setEnabled(false);
    auto* dates = new QHBoxLayout();
    dates->addWidget(dtpStartDate, 1);
    dates->addWidget(edWeekly, 1);
    grid->addWidget(lblStartDate, 4, 0);
    grid->addLayout(dates, 4, 1);
    grid->setColumnStretch(1, 1);

    for (size_t i = 0; i < TimeRegistrationSubjectStrings.size(); ++i)
        cbSubject->addItem(tr(TimeRegistrationSubjectStrings[i]), static_cast<int>(i));

    cbRooms = new TRoomsBox(this);
    cbRooms->setObjectName("cbRooms");
    cbRooms->SetImages(MainSmallImages());
    cbRooms->ReplaceComboBox(cbRoom);
    lblRoom->setBuddy(cbRooms);
    cbRooms->Refill();
    FRoomSelection.Attach(cbRooms);
    cbSchedules = new TScheduleBox(this);
    cbSchedules->setObjectName("cbSchedules");
    cbSchedules->SetImages(MainSmallImages());
    cbSchedules->ReplaceComboBox(cbSchedule);
    lblSchedule->setBuddy(cbSchedules);
    cbSchedules->Refill();
    FScheduleSelection.Attach(cbSchedules);

    // The signals are connected after the lists are filled, so the first entries do not count as
    // changes.
    QObject::connect(cbRooms, &QComboBox::currentIndexChanged, this, [this] {
        // The entry a box selects as it fills its list on showing is no choice of the operator.
        if (!cbRooms->GetRefillPending()) ControlChanged(cbRooms);
    });
    QObject::connect(cbSubject, &QComboBox::currentIndexChanged, this, [this] { ControlChanged(cbSubject); });
    QObject::connect(eTax, &QLineEdit::textChanged, this, [this] { ControlChanged(eTax); });
    QObject::connect(cbSchedules, &QComboBox::currentIndexChanged, this, [this] {
        // The entry a box selects as it fills its list on showing is no choice of the operator.
        if (!cbSchedules->GetRefillPending()) ControlChanged(cbSchedules);
    });
    QObject::connect(dtpStartDate, &QDateEdit::dateChanged, this, [this] { ControlChanged(dtpStartDate); });
    resize(400, 240);
}

// Gives the day before the start of the week that holds the given day, with the time of day
// removed. If that week starts on day 45005, the result is 45004, whichever day of the week is
// passed in.
double TfrmEditWorktimeRule::WeeklyStartDate(double today) {
    return DateOf(StartOfTheWeek(today)) - 1;
}

TSchedule* TfrmEditWorktimeRule::SelectedSchedule() const {
    // Null when no schedule is selected; UpdateControls and WriteObject both depend on that.
    return dynamic_cast<TSchedule*>(FScheduleSelection.GetObject());
}

void TfrmEditWorktimeRule::ReadObject() {
    TfrmEditObject::ReadObject();
    auto* rule = dynamic_cast<TTRRulePeriodic*>(GetObject());
    if (!rule) return;
    FRoomSelection.Select(rule->GetRoom());
    FScheduleSelection.Select(rule->GetSchedule());
    // Without a schedule the rule's start date is not shown, and the picker keeps the date it has.
    if (rule->GetSchedule()) dtpStartDate->setDate(ModelDateToQDate(rule->GetStartDate()));
    cbSubject->setCurrentIndex(cbSubject->findData(static_cast<int>(rule->GetSubject())));
    eTax->setText(QString::fromStdString(TimeRegistrationTaxToStr(rule->GetTax())));
}

void TfrmEditWorktimeRule::showEvent(QShowEvent* event) {
    // The boxes fill their lists as they show, before the form hears of it.
    TfrmEditObject::showEvent(event);
    // Both selections are settled before UpdateControls, because the schedule decides whether the
    // date picker or the weekly text is visible.
    FRoomSelection.Settle();
    FScheduleSelection.Settle();
    UpdateControls(nullptr);
    cbRooms->setFocus();
}

void TfrmEditWorktimeRule::UpdateControls(QObject* changed) {
    TfrmEditObject::UpdateControls(changed);
    const TSchedule* schedule = SelectedSchedule();
    // With no schedule this is false, so the date picker is visible but disabled until one is
    // chosen.
    const bool weekly = schedule && schedule->GetIsWeek();
    dtpStartDate->setVisible(!weekly);
    dtpStartDate->setEnabled(schedule != nullptr);
    edWeekly->setVisible(weekly);
}

// Each failed check puts the focus on the control concerned and throws. As the setters come last,
// a refused input leaves the rule's fields as they were; new checks belong above SetRoom.
void TfrmEditWorktimeRule::WriteObject() {
    TfrmEditObject::WriteObject();
    auto* rule = dynamic_cast<TTRRulePeriodic*>(GetObject());
    if (!rule) return;
    auto* room = dynamic_cast<TRoom*>(FRoomSelection.GetObject());
    if (!room) {
        cbRooms->setFocus();
        throw Exception(DisplayText(SPleaseSelectRoom).toStdString());
    }
    if (cbSubject->currentIndex() < 0) {
        cbSubject->setFocus();
        throw Exception(tr(SPleaseSelectSubject).toStdString());
    }
    TSchedule* schedule = SelectedSchedule();
    if (!schedule) {
        cbSchedules->setFocus();
        throw Exception(tr(SPleaseSelectSchedule).toStdString());
    }
    const double date = QDateToModelDate(dtpStartDate->date());
    // A rule whose owner is not a TOBSet has no neighbours to compare with, and the check is
    // skipped.
    if (auto* set = dynamic_cast<TOBSet*>(rule->GetOwner()))
        for (int32_t i = 0; i < set->GetCount(); ++i) {
            auto* other = dynamic_cast<TTRRulePeriodic*>(set->GetItems(i));
            // The edited rule is in the set too and must be passed over, or its old values would
            // be compared with its own new ones. Entries of another kind are ignored.
            if (!other || other == rule) continue;
            // One incompatible neighbour is enough to refuse the input; the focus goes to the room
            // box.
            if (!other->IsCompatibleWith(room, schedule, date)) {
                cbRooms->setFocus();
                throw Exception(DisplayText(SIncompatibleRegulations).toStdString());
            }
        }
    bool converted = false;
    // Spaces around the number are ignored and the C locale applies: 0.5 is accepted, while an
    // empty box is refused. The message quotes the text as typed.
    const double tax = eTax->text().trimmed().toDouble(&converted);
    if (!converted) {
        eTax->setFocus();
        throw Exception(NotAFloatMessage(eTax->text()));
    }
    rule->SetRoom(room);
    rule->SetSubject(static_cast<TTimeRegistrationSubject>(cbSubject->currentData().toInt()));
    rule->SetTax(tax);
    rule->SetSchedule(schedule);
    // For a weekly schedule the picker is hidden, so its date is not stored; the start is computed
    // from the week of the day of saving. Other schedules keep the picked date.
    rule->SetStartDate(schedule->GetIsWeek() ? WeeklyStartDate(Today()) : date);
}

} // namespace kord
