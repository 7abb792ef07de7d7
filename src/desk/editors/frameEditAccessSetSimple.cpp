/*
 * Shows a whole access set as checked rows plus one shared group of values, and builds the set
 * anew from them. ReadObject lists the permitted door groups and doors, checks the points the set
 * holds and takes the schedule, date and exception from its accesses. Changes by the user then go
 * through lvAccessPointsChange for the rows and through ControlChanged for the other controls.
 * WriteObject turns the checked rows back into accesses once the shared values are complete. Each
 * row carries its point as a plain address along with the check state last handled, so the points
 * must outlive the rows.
 */
#include "desk/editors/frameEditAccessSetSimple.h"

#include "core/access/AccessPointGroup.h"
#include "core/access/DoorGroup.h"
#include "core/model/Comment.h"
#include "core/personnel/Access.h"
#include "core/time/AccessException.h"
#include "core/time/DateTime.h"
#include "core/time/DayList.h"
#include "core/time/Schedule.h"
#include "desk/common/ObjectImages.h"
#include "desk/common/OperatorRights.h"
#include "desk/editors/EditorControls.h"
#include "desk/editors/frmEditAccessException.h"
#include "rtl/Exception.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDateEdit>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QVBoxLayout>

namespace kord {

// The texts stay untranslated here; WriteObject passes them through tr when it throws.
const char* const SPleaseSpecifySchedule = "Please specify schedule";
const char* const SPleaseSpecifyExceptionDayList = "Please specify exception day list";
const char* const SPleaseSpecifyExceptionSchedule = "Please specify exception schedule";

namespace {

// The check state a row had before its last change.
constexpr int PreviousStateRole = Qt::UserRole + 1;

// Door groups' points first, then by caption as the locale orders texts (letter case counts).
class TAccessPointRow : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    // When the two kinds differ, this row comes first exactly if it is the group: a group "Z"
    // sorts before a door's point "A". Captions are compared only between rows of the same kind.
    bool operator<(const QTreeWidgetItem& other) const override {
        const bool group = dynamic_cast<TAccessPointGroup*>(TframeEditAccessSetSimple::RowPoint(this));
        const bool otherGroup = dynamic_cast<TAccessPointGroup*>(TframeEditAccessSetSimple::RowPoint(&other));
        if (group != otherGroup) return group;
        return text(0).localeAwareCompare(other.text(0)) < 0;
    }
};

// A failed check in WriteObject may name a control that is disabled or not on screen; the focus
// then stays where it is and only the exception tells the user.
void FocusIfPossible(QWidget* control) {
    if (control->isEnabled() && control->isVisible()) control->setFocus();
}

} // namespace

TframeEditAccessSetSimple::TframeEditAccessSetSimple(QWidget* parent) : TframeEditObject(parent) {
    setObjectName("frameEditAccessSetSimple1");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    lvAccessPoints = new QTreeWidget(this);
    lvAccessPoints->setObjectName("lvAccessPoints");
    lvAccessPoints->setRootIsDecorated(false);
    lvAccessPoints->setHeaderLabels({tr("Access point")});
    lvAccessPoints->header()->resizeSection(0, 350);
    layout->addWidget(lvAccessPoints, 1);

    auto* grid = new QGridLayout();
    lblSchedule = new QLabel(tr("Schedule"), this);
    lblSchedule->setObjectName("lblSchedule");
    cbSchedule = new QComboBox(this);
    cbSchedule->setObjectName("cbSchedule");
    lblSchedule->setBuddy(cbSchedule);
    lblStartDate = new QLabel(tr("StartDate"), this);
    lblStartDate->setObjectName("lblStartDate");
    dtpStartDate = NewDatePicker(this, "dtpStartDate");
    lblStartDate->setBuddy(dtpStartDate);
    cbEnableExceptions = new QCheckBox(tr("Enable exceptions"), this);
    cbEnableExceptions->setObjectName("cbEnableExceptions");
    lblDayList = new QLabel(tr("Day list"), this);
    lblDayList->setObjectName("lblDayList");
    cbDayList = new QComboBox(this);
    cbDayList->setObjectName("cbDayList");
    lblDayList->setBuddy(cbDayList);
    lblExceptionSchedule = new QLabel(tr("Schedule"), this);
    lblExceptionSchedule->setObjectName("lblExceptionSchedule");
    cbExceptionSchedule = new QComboBox(this);
    cbExceptionSchedule->setObjectName("cbExceptionSchedule");
    lblExceptionSchedule->setBuddy(cbExceptionSchedule);
    grid->addWidget(lblSchedule, 0, 0);
    grid->addWidget(cbSchedule, 0, 1);
    grid->addWidget(lblStartDate, 0, 2);
    grid->addWidget(dtpStartDate, 0, 3);
    grid->addWidget(cbEnableExceptions, 1, 0, 1, 4);
    grid->addWidget(lblDayList, 2, 0);
    grid->addWidget(cbDayList, 2, 1);
    grid->addWidget(lblExceptionSchedule, 2, 2);
    grid->addWidget(cbExceptionSchedule, 2, 3);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    layout->addLayout(grid);

    // itemChanged is raised for every kind of data change in a row, including the roles this class
    // writes itself, so the handler has to find out whether the check state really changed.
    QObject::connect(lvAccessPoints, &QTreeWidget::itemChanged, this,
                     [this](QTreeWidgetItem* item) { lvAccessPointsChange(item); });
    QObject::connect(cbSchedule, &QComboBox::currentIndexChanged, this,
                     [this] { ControlChanged(cbSchedule); });
    QObject::connect(dtpStartDate, &QDateEdit::dateChanged, this, [this] { ControlChanged(dtpStartDate); });
    QObject::connect(cbEnableExceptions, &QCheckBox::toggled, this,
                     [this] { ControlChanged(cbEnableExceptions); });
    QObject::connect(cbDayList, &QComboBox::currentIndexChanged, this, [this] { ControlChanged(cbDayList); });
    QObject::connect(cbExceptionSchedule, &QComboBox::currentIndexChanged, this,
                     [this] { ControlChanged(cbExceptionSchedule); });
}

// The point is stored as an integer made from its address. A row without that data gives zero and
// therefore null, the same answer as for no row.
TAccessPoint* TframeEditAccessSetSimple::RowPoint(const QTreeWidgetItem* item) {
    return item ? reinterpret_cast<TAccessPoint*>(item->data(0, Qt::UserRole).value<quintptr>()) : nullptr;
}

// Rows are matched by the address of the point, not by caption, so two points with the same name
// keep separate rows. The search is linear.
QTreeWidgetItem* TframeEditAccessSetSimple::FindRow(const TAccessPoint* point) const {
    if (!point) return nullptr;
    for (int i = 0; i < lvAccessPoints->topLevelItemCount(); ++i)
        if (RowPoint(lvAccessPoints->topLevelItem(i)) == point) return lvAccessPoints->topLevelItem(i);
    return nullptr;
}

// The door index selects the side: an entrance leads to the group's entrance, an exit to its exit.
// Any missing link, be it point, door or parent group, ends in null, which FindRow accepts.
TAccessPoint* TframeEditAccessSetSimple::GroupPointOf(const TAccessPoint* point) {
    const TDoor* door = point ? point->GetDoor() : nullptr;
    const TDoorGroup* group = door ? door->GetParentGroup() : nullptr;
    return group ? group->GetAccessPoint(point->GetDoorIndex()) : nullptr;
}

// A point already listed gets its existing row back, so a door may be added twice without
// duplicates. The check state and the remembered state start out equal, as lvAccessPointsChange
// expects.
QTreeWidgetItem* TframeEditAccessSetSimple::AddRow(TAccessPoint* point) {
    if (!point) return nullptr;
    if (QTreeWidgetItem* row = FindRow(point)) return row;
    auto* row = new TAccessPointRow(lvAccessPoints);
    row->setText(0, QString::fromStdString(point->GetName()));
    row->setIcon(0, ImageIcon(GetObjectImageIndex(point)));
    row->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(point)));
    row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
    row->setCheckState(0, Qt::Unchecked);
    row->setData(0, PreviousStateRole, int(Qt::Unchecked));
    return row;
}

// A side the door doesn't have is null and AddRow passes over it, so a door gives up to two rows.
void TframeEditAccessSetSimple::AddDoorRows(const TDoor* door) {
    if (!door) return;
    AddRow(door->GetEntrance());
    AddRow(door->GetExit());
}

void TframeEditAccessSetSimple::SortRows() {
    lvAccessPoints->sortItems(0, Qt::AscendingOrder);
}

void TframeEditAccessSetSimple::ReadObject() {
    TframeEditObject::ReadObject();
    auto* set = dynamic_cast<TAccessSet*>(GetObject());
    // The lists of the exception are filled without a choice first. If the set holds no exception,
    // nothing below selects anything in them, so no value of a previously shown set remains.
    FillScheduleList(cbExceptionSchedule, nullptr, true);
    FillDayListList(cbDayList, nullptr);
    FillScheduleList(cbSchedule, nullptr, false);
    // Blocks itemChanged until the end of the method. Otherwise checking the stored points would
    // run the cascade and mark the object as modified just by showing it. A stored group's point
    // therefore checks its own row only.
    const QSignalBlocker blocker(lvAccessPoints);
    lvAccessPoints->setUpdatesEnabled(false);
    lvAccessPoints->clear();
    for (int32_t i = 0; DoorGroups && i < DoorGroups->GetCount(); ++i)
        if (TDoorGroup* group = DoorGroups->GetGroup(i); group && IsObjectPermitted(group))
            AddDoorRows(group);
    for (int32_t i = 0; Doors && i < Doors->GetCount(); ++i)
        if (TDoor* door = Doors->GetDoor(i); door && IsObjectPermitted(door)) AddDoorRows(door);

    // The editor has room for one value of each kind, so later accesses override earlier ones.
    // With accesses on schedule A from 1 March, without a schedule, and on B from 5 March, it
    // shows B and 5 March. If no access has a schedule, the date is the current one.
    double startDate = NowDateTime();
    TSchedule* schedule = nullptr;
    TAccessException* exception = nullptr;
    for (int32_t i = 0; set && i < set->GetCount(); ++i) {
        TAccess* access = set->GetAccess(i);
        if (!access) continue;
        TAccessPoint* point = access->GetAccessPoint();
        QTreeWidgetItem* row = FindRow(point);
        // A point the operator may not see in the list still shows when the set holds it.
        if (!row && point && point->GetDoor()) {
            // Both sides of the door are added, though the set may hold just one; the second
            // search then finds the row to check, and the other side stays unchecked.
            AddDoorRows(point->GetDoor());
            row = FindRow(point);
        }
        if (row) {
            row->setCheckState(0, Qt::Checked);
            // The handler is blocked here, so the remembered state must be set by hand. Left at
            // Unchecked, the user's first unchecking of this row would compare equal and be
            // ignored.
            row->setData(0, PreviousStateRole, int(Qt::Checked));
        }
        // The date is taken together with the schedule of the same access, so the pair shown
        // always belongs together.
        if (access->GetSchedule()) {
            schedule = access->GetSchedule();
            startDate = access->GetStartDate();
        }
        // Only the first exception of an access is looked at, and the last access that has one
        // decides.
        if (access->GetExceptions() && access->GetExceptions()->GetCount() > 0)
            exception = access->GetExceptions()->GetAccessExceptions(0);
    }
    // Sorting waits until the points found only through the set have their rows too.
    SortRows();
    lvAccessPoints->setUpdatesEnabled(true);

    // Filled a second time because the schedule to select is known only after the accesses have
    // been read.
    FillScheduleList(cbSchedule, schedule, false);
    {
        // Blocked so that loading the date isn't taken for a change by the user; the check box
        // below is blocked for the same reason.
        const QSignalBlocker dateBlocker(dtpStartDate);
        dtpStartDate->setDate(ModelDateToQDate(startDate));
    }
    {
        const QSignalBlocker checkBlocker(cbEnableExceptions);
        cbEnableExceptions->setChecked(exception != nullptr);
    }
    if (exception) {
        FillScheduleList(cbExceptionSchedule, exception->GetSchedule(), true);
        SelectListObject(cbDayList, exception->GetDayList());
    }
}

// Runs again for each row it changes itself. Checking a group with three doors calls it for the
// group, and from within that call for each listed door point whose state changes. The remembered
// state ends this recursion.
void TframeEditAccessSetSimple::lvAccessPointsChange(QTreeWidgetItem* item) {
    const int state = item->checkState(0);
    if (item->data(0, PreviousStateRole).toInt() == state) return;
    // Must precede the changes to other rows. This write raises itemChanged as well; the nested
    // call finds both states equal and returns at once.
    item->setData(0, PreviousStateRole, state);
    TAccessPoint* point = RowPoint(item);
    if (!point) return;
    // A group's point stands for the same side of every door of the group.
    if (auto* group = dynamic_cast<TAccessPointGroup*>(point); group && FCascade == 0)
        for (int32_t i = 0; i < group->GetChildren()->GetCount(); ++i)
            if (QTreeWidgetItem* row = FindRow(group->GetChildren()->GetAccessPoint(i)))
                row->setCheckState(0, Qt::CheckState(state));
    // A group no longer covers all its doors: its point goes, the other doors keep theirs.
    if (state == Qt::Unchecked)
        if (QTreeWidgetItem* row = FindRow(GroupPointOf(point))) {
            // While the counter is above zero, the nested call for the group's row skips its loop
            // over the children. With doors D and E checked through their group, unchecking D
            // unchecks the group but leaves E checked; without the counter E would be unchecked as
            // well.
            ++FCascade;
            row->setCheckState(0, Qt::Unchecked);
            --FCascade;
        }
    MarkModified(lvAccessPoints);
}

// Derives everything from the current values, whichever control changed, so it can be called at
// any time and in any order.
void TframeEditAccessSetSimple::UpdateControls(QObject* /*changed*/) {
    const bool exceptions = cbEnableExceptions->isChecked();
    for (QWidget* control :
         {static_cast<QWidget*>(lblDayList), static_cast<QWidget*>(cbDayList),
          static_cast<QWidget*>(lblExceptionSchedule), static_cast<QWidget*>(cbExceptionSchedule)})
        control->setEnabled(exceptions);
    // Switching exceptions off also drops both choices, so hidden leftovers don't come back when
    // they are switched on again.
    if (!exceptions) {
        SelectListObject(cbDayList, nullptr);
        SelectListObject(cbExceptionSchedule, nullptr);
    }
    const auto* schedule = dynamic_cast<const TSchedule*>(SelectedListObject(cbSchedule));
    // The start date can be edited only for a schedule that isn't weekly. A weekly one, or none at
    // all, disables it.
    const bool dated = schedule && !schedule->GetIsWeek();
    lblStartDate->setEnabled(dated);
    dtpStartDate->setEnabled(dated);
}

// All checks that can throw come before the set is cleared, so incomplete input leaves the stored
// accesses as they were.
void TframeEditAccessSetSimple::WriteObject() {
    auto* set = dynamic_cast<TAccessSet*>(GetObject());
    if (!set) return;
    auto* schedule = dynamic_cast<TSchedule*>(SelectedListObject(cbSchedule));
    if (!schedule) {
        FocusIfPossible(cbSchedule);
        throw Exception(tr(SPleaseSpecifySchedule).toStdString());
    }
    // The two choices below are required only while exceptions are enabled; otherwise they are
    // read but not used.
    const bool exceptions = cbEnableExceptions->isChecked();
    auto* dayList = dynamic_cast<TDayList*>(SelectedListObject(cbDayList));
    auto* exceptionSchedule = dynamic_cast<TSchedule*>(SelectedListObject(cbExceptionSchedule));
    if (exceptions && !dayList) {
        FocusIfPossible(cbDayList);
        throw Exception(tr(SPleaseSpecifyExceptionDayList).toStdString());
    }
    if (exceptions && !exceptionSchedule) {
        FocusIfPossible(cbExceptionSchedule);
        throw Exception(tr(SPleaseSpecifyExceptionSchedule).toStdString());
    }
    const double startDate = QDateToModelDate(dtpStartDate->date());
    set->Clear();
    // With a group and its three doors checked, four rows are checked but one access is written,
    // the group's. After one door is unchecked the group's row is unchecked too, and the two
    // remaining doors get an access each.
    for (int i = 0; i < lvAccessPoints->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = lvAccessPoints->topLevelItem(i);
        TAccessPoint* point = RowPoint(row);
        if (!point || row->checkState(0) != Qt::Checked) continue;
        // A checked group's access covers its doors.
        if (const QTreeWidgetItem* groupRow = FindRow(GroupPointOf(point));
            groupRow && groupRow->checkState(0) == Qt::Checked)
            continue;
        TAccess* access = set->AddAccessPoint(point);
        access->SetSchedule(schedule);
        // Written for weekly schedules as well, although the date can't be edited then.
        access->SetStartDate(startDate);
        if (exceptions) {
            // Each access gets an exception of its own, created inside its own exception list,
            // from the one day list and schedule chosen for all.
            auto* exception = TModelObject::Create<TAccessException>(access->GetExceptions(), std::string());
            exception->SetDayList(dayList);
            exception->SetSchedule(exceptionSchedule);
        }
    }
}

} // namespace kord
