// The room editors on each engine: the entrance dialog's pairing of a door's two directions and the
// points it offers, the access-point page's scratch room (Cancel keeps the room, OK is read by another
// workstation), the free-access controls, the location adjustment's end-of-day rule, and the
// cardholder's owned rooms and working territory inherited or owned.
#include "desk/editors/EditorFixture.h"

#include "core/access/Room.h"
#include "core/access/RoomGroup.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/model/Interval.h"
#include "core/personnel/Person.h"
#include "core/personnel/PersonGroup.h"
#include "core/personnel/PersonLocationAdjustment.h"
#include "core/personnel/WTScheme.h"
#include "core/personnel/WorkingTerritory.h"
#include "core/time/Schedule.h"
#include "desk/controls/CustomModelObjectBox.h"
#include "desk/editors/EditorControls.h"
#include "desk/editors/EditorDispatcher.h"
#include "desk/editors/PeriodMoment.h"
#include "desk/editors/frameEditRoomAccessPointSet.h"
#include "desk/editors/frameEditRoomSet.h"
#include "desk/editors/frameEditWorkingTerritory.h"
#include "desk/editors/frmEditCardHolder.h"
#include "desk/editors/frmEditCardHolderSet.h"
#include "desk/editors/frmEditModelSet.h"
#include "desk/editors/frmEditPersonLocationAdjustment.h"
#include "desk/editors/frmEditRoom.h"
#include "desk/editors/frmEditRoomEntrance.h"
#include "desk/trees/frameHardwareSelect.h"
#include "desk/trees/frameHardwareView.h"
#include "desk/trees/framePersonnelSelect.h"
#include "desk/trees/framePersonnelView.h"
#include "desk/views/frameViewCardHolderSet.h"
#include "desk/views/frameViewRoom.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDateEdit>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTimeEdit>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeView>

#include <algorithm>
#include <cmath>
#include <stdexcept>

using namespace kord;
using namespace kord::test;

namespace {

using TLines = std::vector<std::string>;

// Builds a small site of doors and rooms and turns sets, views and lists into sorted text, so a
// test can compare the room in memory, the rows on screen and the stored state as plain strings.
class RoomEditorsTest : public EditorTest {
protected:
    // The hook is static and would outlive the test. Clearing it here also covers a test that
    // leaves early through a failed assertion, so a throwing hook cannot reach the next one.
    void BeforeDisconnect() override { TfrmEditObject::SetBeforeCommit(nullptr); }

    // Two two-way doors and a one-way gate; the lobby is entered and left through the main entrance.
    void BuildSite() {
        // Only the main door's entrance is added to the lobby. The check after the change shows
        // that the set of exits received the other direction by itself, and later tests rely on
        // that pair.
        Change([&] {
            Main = NewDoor("Main entrance", true);
            Back = NewDoor("Back door", true);
            Gate = NewDoor("Yard gate", false);
            Lobby = TModelObject::Create<TRoom>(Rooms, "Lobby");
            Lobby->GetEntrances()->Add(Main->GetEntrance());
            Office = TModelObject::Create<TRoom>(Rooms, "Office");
        });
        ASSERT_TRUE(Lobby->GetExits()->IsContain(Main->GetExit()));
    }
    static TPhysicalDoor* NewDoor(const std::string& name, bool twoWay) {
        auto* door = TModelObject::Create<TPhysicalDoor>(Doors, name);
        // A one-way door keeps the type it was created with.
        if (twoWay) door->SetDoorType(dtTwoSided);
        return door;
    }

    static std::string Names(TOBSet* set) {
        TLines names;
        // A null set gives an empty text, since the loop condition stops at once. Sorting hides
        // the order of the set: Office and Lobby read as "Lobby, Office" whichever was added
        // first.
        for (int32_t i = 0; set && i < set->GetCount(); ++i)
            names.push_back(dynamic_cast<TModelObject*>(set->GetItems(i))->GetName());
        std::sort(names.begin(), names.end());
        std::string text;
        for (const std::string& name : names)
            text += (text.empty() ? "" : ", ") + name;
        return text;
    }
    // "entrances | exits", each sorted by name.
    static std::string Boundary(const TRoom& room) {
        return Names(room.GetEntrances()) + " | " + Names(room.GetExits());
    }
    std::string StoredBoundary(const TRoom* room) {
        // The room is loaded again by a separate client, so edits that exist only in this client's
        // memory or in an open dialog do not show up here.
        TClient other(ConnectionString());
        std::lock_guard lock(*other.Storage);
        return Boundary(*other.LoadIn(room));
    }
    static TLines Rows(TframeViewSet& view) {
        TLines rows;
        for (int32_t i = 0; i < view.GetRowCount(); ++i)
            rows.push_back(view.GetRowObject(i)->GetName());
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    static std::string Shown(const QComboBox* list) {
        // Tells two empty-looking states apart: "(none)" means that no item is current, while ""
        // means that the list's empty item is chosen. The pairing test depends on the difference.
        return list->currentIndex() < 0 ? "(none)" : list->currentText().toStdString();
    }
    static void Choose(QComboBox* list, const TModelObject* object) {
        // The items carry the object's address as their data, and a null object is the value 0,
        // which finds the empty item. Searching by address keeps items with equal names apart.
        const int index = list->findData(QVariant::fromValue(reinterpret_cast<quintptr>(object)));
        ASSERT_GE(index, 0) << (object ? object->GetName() : "the empty item") << " is not offered";
        list->setCurrentIndex(index);
    }
    static bool Offers(const QComboBox* list, const TModelObject* object) {
        return list->findData(QVariant::fromValue(reinterpret_cast<quintptr>(object))) >= 0;
    }
    // The model-set dialog's step: the room chosen, then OK.
    static TModalDriver::TStep ChooseRoom(TRoom* room) {
        // The step runs later, when the dialog is open, so the room pointer is captured by value;
        // the parameter no longer exists by then.
        return [room](QDialog& dialog) {
            auto& form = dynamic_cast<TfrmEditModelSet&>(dialog);
            auto* frame = dynamic_cast<TframeHardwareSelect*>(form.GetSelectFrame());
            ASSERT_NE(frame, nullptr);
            // The room must be selected in the left-over tree before the button is pressed,
            // because the button moves the current selection. OK comes last, after the choice has
            // been made.
            frame->frameHardwareUnselected->SelectObject(room);
            frame->btnSelectOne->click();
            ClickLater(form.btnOk);
        };
    }
    static std::string Name(const TModelObject* object) { return object->GetName(); }

    TPhysicalDoor* Main = nullptr;
    TPhysicalDoor* Back = nullptr;
    TPhysicalDoor* Gate = nullptr;
    TRoom* Lobby = nullptr;
    TRoom* Office = nullptr;
};

} // namespace

// Choosing one direction of a two-way door for one side brings its other direction to the other side;
// a one-way door's point clears the other side unless it shows the same point; no entrance clears an
// exit of a two-way door.
TEST_F(RoomEditorsTest, TheEntranceDialogPairsTheDirectionsOfADoor) {
    BuildSite();
    enum TSide {
        In,
        Out
    };
    // A case makes its choices in order, and the two expected texts describe the lists after the
    // last of them.
    struct TChoice {
        TSide Side;
        TAccessPoint* Point; // none: the empty item
    };
    struct TCase {
        const char* Name;
        std::vector<TChoice> Choices;
        std::string Entrance, Exit;
    };
    TAccessPoint *mainIn = Main->GetEntrance(), *mainOut = Main->GetExit();
    TAccessPoint *backIn = Back->GetEntrance(), *backOut = Back->GetExit(), *gate = Gate->GetEntrance();
    // A direction is not bound to a side: the second case puts the door's entrance point on the
    // exit side and gets the exit point as entrance. In the fourth, backIn as exit first brings
    // backOut as entrance; the gate then replaces backOut, and backIn is cleared. In the last, the
    // entrance shows its empty item while the exit has no current item.
    const TCase cases[] = {
        {"a two-way entrance brings its exit", {{In, mainIn}}, Name(mainIn), Name(mainOut)},
        {"a two-way exit brings its entrance", {{Out, mainIn}}, Name(mainOut), Name(mainIn)},
        {"a one-way point keeps the same point", {{Out, gate}, {In, gate}}, Name(gate), Name(gate)},
        {"a one-way point clears another point", {{Out, backIn}, {In, gate}}, Name(gate), "(none)"},
        {"no entrance clears a two-way exit", {{In, backOut}, {In, nullptr}}, "", "(none)"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TfrmEditRoomEntrance dialog;
        // The office has no points of its own, so every door can be chosen here. The lobby would
        // not offer the main entrance. A new dialog for each case keeps earlier choices out.
        dialog.SetObject(Office);
        for (const TChoice& choice : c.Choices)
            Choose(choice.Side == In ? dialog.cbEntrance : dialog.cbExit, choice.Point);
        EXPECT_EQ(Shown(dialog.cbEntrance), c.Entrance);
        EXPECT_EQ(Shown(dialog.cbExit), c.Exit);
        EXPECT_TRUE(dialog.btnApply->isEnabled());
        dialog.SetObject(nullptr);
    }
}

// The lobby's own pair is offered only when it is the pair being edited; the other doors always are.
TEST_F(RoomEditorsTest, PointsTheRoomUsesAreOfferedOnlyForTheEditedPair) {
    BuildSite();
    TfrmEditRoomEntrance dialog;
    // No pair is given, so the dialog is set for a new one and leaves out both points the lobby
    // already uses, in both lists.
    dialog.SetObject(Lobby);
    for (QComboBox* list : {dialog.cbEntrance, dialog.cbExit}) {
        EXPECT_FALSE(Offers(list, Main->GetEntrance()));
        EXPECT_FALSE(Offers(list, Main->GetExit()));
        EXPECT_TRUE(Offers(list, Back->GetExit()));
        EXPECT_TRUE(Offers(list, Gate->GetEntrance()));
        // The empty item comes first in both lists, which is how a side can be left without a
        // point.
        EXPECT_EQ(list->itemText(0), "");
    }
    dialog.SetObject(nullptr);

    TfrmEditRoomEntrance pair;
    // The pair is given before the room, so that the lists filled for the lobby include the two
    // points of the main entrance and can show them as chosen.
    pair.SetPair(Main->GetEntrance(), Main->GetExit());
    pair.SetObject(Lobby);
    EXPECT_EQ(Shown(pair.cbEntrance), Name(Main->GetEntrance()));
    EXPECT_EQ(Shown(pair.cbExit), Name(Main->GetExit()));
    EXPECT_FALSE(pair.btnApply->isEnabled()) << "loading is no change";
    pair.SetObject(nullptr);
}

// Deleting the lobby's pair changes only the page's scratch room: Cancel leaves the room as stored. A
// pair added through the dialog and the editor's OK is what another workstation reads.
TEST_F(RoomEditorsTest, TheAccessPointPageWritesTheRoomOnlyOnOk) {
    BuildSite();
    // The boundary at the start, kept as text to compare with both the room in memory and the
    // stored one at the later steps.
    const std::string stored = Boundary(*Lobby);
    EXPECT_EQ(stored, Name(Main->GetEntrance()) + " | " + Name(Main->GetExit()));
    EXPECT_EQ(EditorNameFor(Lobby), "TfrmEditRoom");
    {
        TfrmEditRoom editor;
        editor.SetObject(Lobby);
        editor.show();
        TframeEditRoomAccessPointSet& page = *editor.frameEditRoomAccessPointSet1;
        TframeViewRoomAccessPointSet& view = *page.frameViewRoomAccessPointSet1;
        // The view has one row for a door, not one for each point: the entrance and the exit of
        // the main door share the row, and the door is what gets selected.
        EXPECT_EQ(Rows(view), TLines{"Main entrance"});
        EXPECT_FALSE(page.btnDelete->isEnabled());
        view.SelectObject(Main);
        ASSERT_TRUE(page.btnDelete->isEnabled());
        page.btnDelete->click();
        EXPECT_EQ(Rows(view), TLines{});
        EXPECT_TRUE(editor.btnApply->isEnabled());
        // The row is gone from the page and Apply is enabled, yet the room in this client's memory
        // still has its pair, because the page works on its own copy.
        EXPECT_EQ(Boundary(*Lobby), stored);
        editor.btnCancel->click();
        editor.SetObject(nullptr);
    }
    EXPECT_EQ(Boundary(*Lobby), stored);
    EXPECT_EQ(StoredBoundary(Lobby), stored);

    TfrmEditRoom editor;
    editor.SetObject(Lobby);
    editor.show();
    TframeEditRoomAccessPointSet& page = *editor.frameEditRoomAccessPointSet1;
    TModalDriver driver;
    // The step is queued before the click, since the click opens a modal dialog and returns only
    // when that has closed. Done then confirms that the dialog really appeared and its step was
    // used up.
    driver.Then([&](QDialog& dialog) {
        auto& entrance = dynamic_cast<TfrmEditRoomEntrance&>(dialog);
        EXPECT_EQ(entrance.windowTitle(), "Edit room entrance");
        // Only the entrance is chosen. The dialog adds the back door's exit by the pairing rule,
        // and the later edit of the same row finds both points.
        Choose(entrance.cbEntrance, Back->GetEntrance());
        ClickLater(entrance.btnOk);
    });
    page.btnAdd->click();
    ASSERT_TRUE(driver.Done());
    EXPECT_EQ(Rows(*page.frameViewRoomAccessPointSet1), (TLines{"Back door", "Main entrance"}));
    EXPECT_EQ(StoredBoundary(Lobby), stored) << "the dialog wrote only the scratch room";
    // The back door's pair edited into the yard gate alone: the old pair goes, the gate has no exit.
    page.frameViewRoomAccessPointSet1->SelectObject(Back);
    driver.Then([&](QDialog& dialog) {
        auto& entrance = dynamic_cast<TfrmEditRoomEntrance&>(dialog);
        EXPECT_EQ(Shown(entrance.cbEntrance), Name(Back->GetEntrance()));
        EXPECT_EQ(Shown(entrance.cbExit), Name(Back->GetExit()));
        // The gate replaces the back entrance, and because it is one-way the back exit is cleared
        // too. Nothing of the back door is left, so its row disappears.
        Choose(entrance.cbEntrance, Gate->GetEntrance());
        ClickLater(entrance.btnOk);
    });
    page.btnEdit->click();
    ASSERT_TRUE(driver.Done());
    EXPECT_EQ(Rows(*page.frameViewRoomAccessPointSet1), (TLines{"Main entrance", "Yard gate"}));
    editor.ApplyChanges();
    editor.SetObject(nullptr);
    // Three points in all: the main door's two and the gate as an entrance only. The back door,
    // added and replaced in the same session, never reaches the store.
    EXPECT_EQ(StoredBoundary(Lobby),
              Name(Main->GetEntrance()) + ", " + Name(Gate->GetEntrance()) + " | " + Name(Main->GetExit()));
}

// The start date counts only for a free-access schedule longer than a day that is not weekly; a room
// group has no free access of its own. The choice is what another workstation reads.
TEST_F(RoomEditorsTest, TheFreeAccessDateFollowsTheSchedule) {
    BuildSite();
    TSchedule *weekly = nullptr, *daily = nullptr, *shifts = nullptr;
    TRoomGroup* wing = nullptr;
    // One schedule for each side of the rule: a weekly one, one of a single day, and one of three
    // days.
    Change([&] {
        weekly = TModelObject::Create<TSchedule>(Schedules, "Weekdays");
        weekly->SetIsWeek(true);
        daily = TModelObject::Create<TSchedule>(Schedules, "Office hours");
        daily->SetPeriod(1);
        shifts = TModelObject::Create<TSchedule>(Schedules, "Three shifts");
        shifts->SetPeriod(3);
        wing = TModelObject::Create<TRoomGroup>(RoomGroups, "North wing");
    });
    TfrmEditRoom editor;
    editor.SetObject(Lobby);
    // The lobby starts without free access, so both the schedule and the date are off until the
    // box is checked.
    EXPECT_FALSE(editor.cbSchedule->isEnabled());
    EXPECT_FALSE(editor.dtpStartDate->isEnabled());
    editor.cbFreeAccess->setChecked(true);
    EXPECT_TRUE(editor.cbSchedule->isEnabled());
    EXPECT_GE(editor.cbSchedule->currentIndex(), 0) << "an enabled list has a choice";
    struct TCase {
        TSchedule* Schedule;
        bool Dated;
    };
    // Only the three-day schedule enables the date and its label. It is tried last on purpose of
    // the order below: it remains chosen, and it is the one expected in the store.
    for (const TCase& c : {TCase{weekly, false}, TCase{daily, false}, TCase{shifts, true}}) {
        SCOPED_TRACE(c.Schedule->GetName());
        Choose(editor.cbSchedule, c.Schedule);
        EXPECT_EQ(editor.dtpStartDate->isEnabled(), c.Dated);
        EXPECT_EQ(editor.lblStartDate->isEnabled(), c.Dated);
    }
    // Clearing free access turns the date off even with a dated schedule chosen. Checking it again
    // brings back the choice made before, so the date can be set without choosing the schedule
    // anew.
    editor.cbFreeAccess->setChecked(false);
    EXPECT_FALSE(editor.dtpStartDate->isEnabled());
    editor.cbFreeAccess->setChecked(true);
    editor.dtpStartDate->setDate(QDate(2026, 3, 2));
    editor.ApplyChanges();
    {
        TClient other(ConnectionString());
        std::lock_guard lock(*other.Storage);
        const TRoom* stored = other.LoadIn(Lobby);
        EXPECT_TRUE(stored->GetFreeAccessEnabled());
        EXPECT_EQ(GetModelObjectName(stored->GetFreeAccessSchedule(), "-"), "Three shifts");
        EXPECT_EQ(ModelDateToQDate(stored->GetFreeAccessStartDate()), QDate(2026, 3, 2));
    }

    // The same editor is given a room group, so controls set up for the lobby have to be hidden
    // again when the object changes. The list type is spelled out because the four controls have
    // different classes.
    editor.SetObject(wing);
    for (QWidget* control : std::initializer_list<QWidget*>{editor.cbFreeAccess, editor.cbSchedule,
                                                            editor.dtpStartDate, editor.lblStartDate})
        EXPECT_FALSE(control->isVisibleTo(&editor)) << control->objectName().toStdString();
    editor.SetObject(nullptr);
}

// 23:59 and later mean the end of the day, three milliseconds before midnight; 23:58 stays. The time
// pickers show a stored moment back to the millisecond.
TEST_F(RoomEditorsTest, AMomentFrom2359OnIsTheEndOfItsDay) {
    const QDate day(2026, 12, 17);
    // A model date counts days and its fraction is the time of day, so adding 1 gives the next
    // midnight and a minute is 1/1440.
    const double midnight = QDateToModelDate(day);
    struct TCase {
        QTime Time;
        double Expected;
        QTime Shown;
    };
    // 23:58 is minute 1438 and stays at 1438/1440 of the day. 23:59 and 23:59:30 both become the
    // next midnight less MinimalTimeSpan and show as 23:59:59.997, so they still belong to the
    // same date.
    for (const TCase& c : {TCase{QTime(23, 59), midnight + 1 - MinimalTimeSpan, QTime(23, 59, 59, 997)},
                           TCase{QTime(23, 59, 30), midnight + 1 - MinimalTimeSpan, QTime(23, 59, 59, 997)},
                           TCase{QTime(23, 58), midnight + (23 * 60 + 58) / 1440.0, QTime(23, 58)},
                           TCase{QTime(0, 0), midnight, QTime(0, 0)}}) {
        SCOPED_TRACE(c.Time.toString().toStdString());
        EXPECT_DOUBLE_EQ(PeriodMoment(day, c.Time), c.Expected);
        // The end of the day is itself later than 23:59, so a second pass has to land on the same
        // value and not move into the next day.
        EXPECT_DOUBLE_EQ(ToEndOfDay(PeriodMoment(day, c.Time)), c.Expected) << "applying it again keeps it";
        EXPECT_EQ(TimeOfDayOf(c.Expected), c.Shown);
    }
}

// The adjustment editor: the rooms box starts with "<None>", the personnel come from "Select
// employees", and an adjustment expiring at 23:59 is stored ending at 23:59:59.997 of that day.
TEST_F(RoomEditorsTest, TheLocationAdjustmentStoresItsPeriodRoomAndPersonnel) {
    BuildSite();
    TPerson* anna = nullptr;
    TPersonLocationAdjustment* adjustment = nullptr;
    Change([&] {
        anna = TCardHolder::Create<TPerson>(Personnel, "Anna", nullptr);
        // Ben is there to be left out: the later checks expect Anna alone.
        TCardHolder::Create<TPerson>(Personnel, "Ben", nullptr);
        adjustment = TModelObject::Create<TPersonLocationAdjustment>(PersonLocationAdjustments, "Drill");
    });
    ASSERT_EQ(EditorNameFor(adjustment), "TfrmEditPersonLocationAdjustment");
    TfrmEditPersonLocationAdjustment editor;
    editor.SetObject(adjustment);
    editor.show();
    auto* rooms = dynamic_cast<TRoomsBox*>(editor.cbRoom);
    ASSERT_NE(rooms, nullptr);
    // The first item has a text but no object, so an adjustment without a room has something to
    // show and starts on it.
    EXPECT_EQ(rooms->GetItemObject(0), nullptr);
    EXPECT_EQ(rooms->itemText(0), "<None>");
    EXPECT_EQ(rooms->currentIndex(), 0);
    EXPECT_EQ(editor.ledName->text(), "Drill");

    TModalDriver driver;
    driver.Then([&](QDialog& dialog) {
        auto& form = dynamic_cast<TfrmEditCardHolderSet&>(dialog);
        form.framePersonnelSelect1->framePersonnelUnselected->SelectObject(anna);
        form.framePersonnelSelect1->btnSelectOnePerson->click();
        ClickLater(form.btnOk);
    });
    editor.btChangePersonnel->click();
    ASSERT_TRUE(driver.Done());
    EXPECT_EQ(Rows(*editor.frameViewCardHolderSet1), TLines{"Anna"});
    // The view already lists Anna, while the adjustment itself is still empty. The dialog's choice
    // stays in the editor until ApplyChanges.
    EXPECT_EQ(adjustment->GetCardHolders()->GetCount(), 0) << "written only by the apply";
    editor.ledName->setText("Fire drill");
    // The start is one minute before the end-of-day rule takes effect and the end is right on it,
    // so one period shows both outcomes.
    editor.dtpValidFromDate->setDate(QDate(2026, 12, 17));
    editor.dtpValidFromTime->setTime(QTime(23, 58));
    editor.dtpExpiresDate->setDate(QDate(2026, 12, 18));
    editor.dtpExpiresTime->setTime(QTime(23, 59));
    // The item is found by its object, so the test does not depend on where the office stands in
    // the list.
    rooms->setCurrentIndex(rooms->IndexOfObject(Office));
    editor.ApplyChanges();
    editor.SetObject(nullptr);

    TClient other(ConnectionString());
    std::lock_guard lock(*other.Storage);
    const TPersonLocationAdjustment* stored = other.LoadIn(adjustment);
    EXPECT_EQ(stored->GetName(), "Fire drill");
    EXPECT_EQ(GetModelObjectName(stored->GetRoom(), "-"), "Office");
    EXPECT_EQ(Names(stored->GetCardHolders()), "Anna");
    // Takes the fraction of the day, scales it by the 86,400,000 milliseconds in a day and rounds,
    // which absorbs the small error of a double and allows an exact comparison.
    const auto timeOfDay = [](double moment) {
        return static_cast<int64_t>(std::llround((moment - std::floor(moment)) * 86400000.0));
    };
    EXPECT_EQ(ModelDateToQDate(stored->GetSingleInterval().Start), QDate(2026, 12, 17));
    // 23:58 is 1438 minutes, or 86,280,000 ms, and is stored unchanged. The end is 86,400,000 less
    // 3, and its date is still the 18th.
    EXPECT_EQ(timeOfDay(stored->GetSingleInterval().Start), (23 * 60 + 58) * 60000);
    EXPECT_EQ(ModelDateToQDate(stored->GetSingleInterval().Finish), QDate(2026, 12, 18));
    EXPECT_EQ(timeOfDay(stored->GetSingleInterval().Finish), 86399997);
}

// Anna shares Staff's rooms and working territory. Cleared, each box shows a private copy that the
// operator changes; a failed apply stores nothing and keeps the copies with the changes; OK then gives
// Anna her own rooms and scheme with exactly those, and leaves Staff's as they were.
TEST_F(RoomEditorsTest, OwnedRoomsAndTerritoryAreWrittenOnOkAndInheritedOnesLeftAlone) {
    BuildSite();
    TPersonGroup* staff = nullptr;
    TPerson* anna = nullptr;
    Change([&] {
        // Staff gets the lobby in both places before Anna is created under it, so she has
        // something to inherit from the start.
        staff = TCardHolder::Create<TPersonGroup>(Personnel, "Staff", nullptr);
        staff->GetOwningRooms()->Add(Lobby);
        staff->GetWorktimeScheme()->GetTerritory()->GetWorkingRooms()->Add(Lobby);
        anna = TCardHolder::Create<TPerson>(Personnel, "Anna", staff);
    });
    // The rest of the test depends on Anna having neither rooms nor a scheme of her own, so it
    // stops here if she does.
    ASSERT_FALSE(anna->GetIndividualOwningRooms());
    ASSERT_FALSE(anna->GetOwnWorktimeScheme());
    TfrmEditCardHolder editor;
    editor.SetObject(anna);
    editor.show();
    EXPECT_TRUE(editor.cbInheritOwningRooms->isChecked());
    EXPECT_EQ(editor.cbInheritOwningRooms->text(), "Inherit rooms of Staff");
    EXPECT_EQ(editor.cbInheritWorktime2->text(), "Inherit worktime of Staff");
    TframeEditRoomSet& owned = *editor.frameEditOwningRooms;
    TframeEditRoomSet& working = *editor.frameEditWorkingTerritory1->frameEditWorkingRooms;
    // While the box is checked the frame shows the parent's rooms but cannot be used, which keeps
    // the operator from editing Staff's set through Anna's editor.
    EXPECT_FALSE(owned.isEnabled());
    EXPECT_EQ(Rows(*owned.frameViewRooms), TLines{"Lobby"});

    // Clearing the boxes makes the two copies and enables the frames. Later changes go to the
    // copies, not to the sets shared with Staff.
    editor.cbInheritOwningRooms->setChecked(false);
    editor.cbInheritWorktime2->setChecked(false);
    ASSERT_NE(editor.GetOwningRoomsCopy(), nullptr);
    ASSERT_NE(editor.GetTerritoryCopy(), nullptr);
    EXPECT_TRUE(owned.isEnabled());
    TModalDriver driver;
    // Two steps are queued, one for each of the two clicks below, and they are used in that order.
    // Each adds the office to a copy that already holds the lobby.
    driver.Then(ChooseRoom(Office));
    driver.Then(ChooseRoom(Office));
    owned.btChangeAdjoiningTerritory->click();
    working.btChangeAdjoiningTerritory->click();
    ASSERT_TRUE(driver.Done());
    EXPECT_EQ(Rows(*owned.frameViewRooms), (TLines{"Lobby", "Office"}));
    EXPECT_EQ(Rows(*working.frameViewRooms), (TLines{"Lobby", "Office"}));
    // Checked again the parent's show; cleared, the copies come back with the changes.
    editor.cbInheritOwningRooms->setChecked(true);
    EXPECT_EQ(Rows(*owned.frameViewRooms), TLines{"Lobby"});
    // The copy is kept while the parent's rooms are shown. Were it made afresh from Staff here,
    // the office would be lost.
    editor.cbInheritOwningRooms->setChecked(false);
    EXPECT_EQ(Rows(*owned.frameViewRooms), (TLines{"Lobby", "Office"}));

    // Reads a holder through a new client as "own" or "shared" with the rooms in effect, then the
    // same for the working rooms. Inherited rooms are listed too, so "shared Lobby / shared Lobby"
    // is a holder that has nothing of its own.
    const auto storedOf = [&](const TCardHolder* holder) {
        TClient other(ConnectionString());
        std::lock_guard lock(*other.Storage);
        const TCardHolder* stored = other.LoadIn(holder);
        return std::string(stored->GetIndividualOwningRooms() ? "own " : "shared ") +
               Names(stored->GetOwningRooms()) + " / " +
               (stored->GetOwnWorktimeScheme() ? "own " : "shared ") +
               Names(stored->GetWorktimeScheme()->GetTerritory()->GetWorkingRooms());
    };
    // The hook makes the apply fail, and the exception has to come out of ApplyChanges to the
    // caller.
    TfrmEditObject::SetBeforeCommit([] { throw std::runtime_error("Tessornet_01 disk full"); });
    EXPECT_THROW(editor.ApplyChanges(), std::runtime_error);
    // Pending events are handled before looking at the editor, so a refresh that was only queued
    // by the failed apply would show its effect in the checks below.
    ProcessPendingEvents();
    EXPECT_EQ(storedOf(anna), "shared Lobby / shared Lobby");
    EXPECT_FALSE(editor.cbInheritOwningRooms->isChecked());
    EXPECT_FALSE(editor.cbInheritWorktime2->isChecked());
    EXPECT_EQ(Rows(*owned.frameViewRooms), (TLines{"Lobby", "Office"}));
    EXPECT_EQ(Rows(*working.frameViewRooms), (TLines{"Lobby", "Office"}));
    // Apply stays enabled because the changes are still unsaved, so the same editor can try again.
    EXPECT_TRUE(editor.btnApply->isEnabled());

    TfrmEditObject::SetBeforeCommit(nullptr);
    // The second attempt uses the same editor and copies with nothing entered again, so its result
    // also proves that the failed one left them intact.
    editor.ApplyChanges();
    EXPECT_EQ(storedOf(anna), "own Lobby, Office / own Lobby, Office");
    // Staff still has the lobby alone in both places: Anna's office went into sets of her own.
    EXPECT_EQ(storedOf(staff), "own Lobby / own Lobby");
    EXPECT_EQ(editor.GetOwningRoomsCopy(), nullptr);
    // With the copy gone, the frame has to point at Anna's own stored set; otherwise further edits
    // would go to an object that no longer exists.
    EXPECT_EQ(owned.GetObject(), anna->GetOwningRooms());
    EXPECT_FALSE(editor.btnApply->isEnabled());
    editor.SetObject(nullptr);
}
