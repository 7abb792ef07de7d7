/*
 * Edits a room's free access settings on the general page and its access points in a frame on a
 * second tab. ReadObject fills the schedule list with the schedules the operator is permitted and
 * loads the room's values. UpdateControls then derives which controls are usable: the schedule
 * depends on the free access box, and the start date on both the box and the schedule. For a room
 * group the free access controls are hidden, while the tab stays.
 */
#include "desk/editors/frmEditRoom.h"

#include "core/access/Room.h"
#include "core/access/RoomGroup.h"
#include "core/time/Schedule.h"
#include "desk/common/ObjectImages.h"
#include "desk/common/OperatorRights.h"
#include "desk/editors/EditorControls.h"
#include "desk/editors/frameEditRoomAccessPointSet.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDateEdit>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <utility>
#include <vector>

namespace kord {

TfrmEditRoom::TfrmEditRoom(QWidget* parent) : TfrmEditModelObject(parent) {
    setObjectName("frmEditRoom");
    setWindowTitle(tr("Edit room"));
    QGridLayout* grid = GetGeneralLayout();
    cbFreeAccess = new QCheckBox(tr("Free access when room owner inside"), tsGeneral);
    cbFreeAccess->setObjectName("cbFreeAccess");
    grid->addWidget(cbFreeAccess, 3, 0, 1, 2);
    lblSchedule = new QLabel(tr("Schedule"), tsGeneral);
    lblSchedule->setObjectName("lblSchedule");
    cbSchedule = new QComboBox(tsGeneral);
    cbSchedule->setObjectName("cbSchedule");
    lblSchedule->setBuddy(cbSchedule);
    grid->addWidget(lblSchedule, 4, 0);
    grid->addWidget(cbSchedule, 4, 1);
    lblStartDate = new QLabel(tr("Start Date"), tsGeneral);
    lblStartDate->setObjectName("lblStartDate");
    dtpStartDate = NewDatePicker(tsGeneral, "dtpStartDate");
    lblStartDate->setBuddy(dtpStartDate);
    grid->addWidget(lblStartDate, 5, 0);
    grid->addWidget(dtpStartDate, 5, 1);

    tsAccessPoints = new QWidget(pcMain);
    tsAccessPoints->setObjectName("tsAccessPoints");
    pcMain->addTab(tsAccessPoints, tr("Access points"));
    auto* page = new QVBoxLayout(tsAccessPoints);
    frameEditRoomAccessPointSet1 = new TframeEditRoomAccessPointSet(tsAccessPoints);
    page->addWidget(frameEditRoomAccessPointSet1);

    QObject::connect(cbFreeAccess, &QCheckBox::toggled, this, [this] { ControlChanged(cbFreeAccess); });
    QObject::connect(cbSchedule, &QComboBox::currentIndexChanged, this,
                     [this] { ControlChanged(cbSchedule); });
    QObject::connect(dtpStartDate, &QDateEdit::dateChanged, this, [this] { ControlChanged(dtpStartDate); });
    resize(520, 400);
}

// The base class goes first, because the frame takes the object the editor then holds. An object
// that is no room reaches the frame as null.
void TfrmEditRoom::SetObject(TOBPersistent* object) {
    TfrmEditModelObject::SetObject(object);
    frameEditRoomAccessPointSet1->SetObject(dynamic_cast<TRoom*>(GetObject()));
}

// Gives null when nothing is selected, which UpdateControls and WriteObject both have to allow
// for.
TSchedule* TfrmEditRoom::SelectedSchedule() const {
    return dynamic_cast<TSchedule*>(SelectedListObject(cbSchedule));
}

void TfrmEditRoom::ReadObject() {
    TfrmEditModelObject::ReadObject();
    auto* room = dynamic_cast<TRoom*>(GetObject());
    if (!room) return;
    {
        // The blocker covers only the filling; it ends with this block, before the room's own
        // schedule is selected.
        const QSignalBlocker blocker(cbSchedule);
        cbSchedule->clear();
        std::vector<std::pair<QString, TSchedule*>> schedules;
        for (int32_t i = 0; Schedules && i < Schedules->GetCount(); ++i)
            if (auto* schedule = Schedules->GetItemsAs<TSchedule>(i); schedule && IsObjectPermitted(schedule))
                schedules.emplace_back(QString::fromStdString(schedule->GetName()), schedule);
        // Names are compared by the rules of the user's language, so accented letters sort where a
        // reader expects them. Schedules with equal names keep the order they have in Schedules.
        std::stable_sort(schedules.begin(), schedules.end(), [](const auto& a, const auto& b) {
            return a.first.localeAwareCompare(b.first) < 0;
        });
        for (const auto& [name, schedule] : schedules)
            cbSchedule->addItem(ImageIcon(GetObjectImageIndex(schedule)), name, ListData(schedule));
        // A combo box selects its first entry by itself when it is filled. Clearing that keeps a
        // schedule the room does not have from appearing as its own.
        cbSchedule->setCurrentIndex(-1);
    }
    const bool listed = cbSchedule->count() > 0;
    cbSchedule->setEnabled(listed);
    lblSchedule->setEnabled(listed);
    // A room group is also a TRoom, so the cast above accepts it and only this test tells the two
    // apart.
    const bool group = dynamic_cast<TRoomGroup*>(room) != nullptr;
    for (QWidget* control :
         std::initializer_list<QWidget*>{cbFreeAccess, lblSchedule, cbSchedule, lblStartDate, dtpStartDate})
        control->setVisible(!group);
    cbFreeAccess->setChecked(room->GetFreeAccessEnabled());
    SelectListObject(cbSchedule, room->GetFreeAccessSchedule());
    dtpStartDate->setDate(ModelDateToQDate(room->GetFreeAccessStartDate()));
}

void TfrmEditRoom::UpdateControls(QObject* changed) {
    TfrmEditModelObject::UpdateControls(changed);
    const bool free = cbFreeAccess->isChecked();
    // An empty list stays disabled even with the box ticked, as there is nothing to choose.
    cbSchedule->setEnabled(free && cbSchedule->count() > 0);
    lblSchedule->setEnabled(cbSchedule->isEnabled());
    // This must come before SelectedSchedule is read, since the start date depends on the schedule
    // selected here.
    if (cbSchedule->isEnabled()) EnsureComboSelection(cbSchedule);
    const TSchedule* schedule = SelectedSchedule();
    // A start date matters only where it decides which day of the cycle a date falls on. A
    // schedule with a period of 3 that is not weekly enables the picker; with a period of 1 each
    // day is the same, and a weekly schedule leaves it disabled too.
    const bool dated = free && schedule && !schedule->GetIsWeek() && schedule->GetPeriod() > 1;
    dtpStartDate->setEnabled(dated);
    lblStartDate->setEnabled(dated);
}

void TfrmEditRoom::WriteObject() {
    TfrmEditModelObject::WriteObject();
    auto* room = dynamic_cast<TRoom*>(GetObject());
    if (!room) return;
    // The schedule and the date are written whether or not the box is ticked, so switching free
    // access off does not by itself clear them.
    room->SetFreeAccessEnabled(cbFreeAccess->isChecked());
    room->SetFreeAccessSchedule(SelectedSchedule());
    room->SetFreeAccessStartDate(QDateToModelDate(dtpStartDate->date()));
}

} // namespace kord
