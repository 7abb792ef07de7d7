// The scheduled management editor on each engine: the elements a controller offers and the states each
// element class may be put in, the one-day holiday schedules, the start date's enabling, the checks
// before a save, and what it saves as another workstation reads it.
#include "desk/editors/EditorFixture.h"

#include "core/hardware/TestControllerDriver.h"

#include "core/hardware/Controller.h"
#include "core/hardware/DeviceDriver.h"
#include "core/hardware/DeviceScheduledManagement.h"
#include "core/hardware/Input.h"
#include "core/hardware/Output.h"
#include "core/hardware/PhysicalAccessPoint.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/hardware/Reader.h"
#include "core/time/DateTime.h"
#include "core/time/Schedule.h"
#include "desk/editors/EditorControls.h"
#include "desk/editors/EditorDispatcher.h"
#include "desk/editors/frmEditScheduledManagement.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QDateEdit>
#include <QtWidgets/QLineEdit>

#include <memory>

using namespace kord;
using namespace kord::test;

namespace {

// Drives the scheduled management editor through its combo boxes and compares the outcome with the
// model and with a second client's reading of the database. Each test builds its records inside
// Change, hands the management record to an editor with SetObject, makes its choices and, where it
// saves, calls ApplyChanges directly or through ApplyMessage. The choices have an order: a new
// control panel refills the element list, and a new element refills both state lists. Stored loads
// the record afresh through its own TClient, so what it checks does not rest on objects this
// process already holds in memory.
class ScheduledManagementEditorTest : public EditorTest {
protected:
    // The driver comes from the installed driver procedure, so the tests read the numbers of
    // inputs, outputs, readers and access points back from the controller instead of assuming
    // them. The port is null, so the controller hangs on no bus.
    TController* NewController(int32_t type, const std::string& name) {
        return TController::Create(Devices, name, GetRequestDriverProc()(type), nullptr, 1, 1, 0x0105);
    }
    // A controller whose only element is one input.
    static TController* NewOneInputController(const std::string& name) {
        // The driver is built by hand so that the element count is fixed: one input caption gives
        // one input, and the readers, access points, fuses and output captions are emptied
        // explicitly rather than left to the driver's defaults.
        auto driver = std::make_shared<TTestControllerDriver>(9114, "Tessornet single input");
        driver->Readers = 0;
        driver->AccessPoints = 0;
        driver->Fuses = 0;
        driver->InputCaptions = {"IN1"};
        driver->OutputCaptions.clear();
        return TController::Create(Devices, name, driver, nullptr, 1, 2, 0x0105);
    }
    // Binding a one-sided door to the controller takes one of its access points, which the test
    // then gets from GetPhysicalEntrance. It changes the model, so it is called inside Change.
    static TPhysicalDoor* NewDoor(const std::string& name, TController* controller) {
        auto* door = static_cast<TPhysicalDoor*>(TModelObject::CreateOfClass(_PhysicalDoor, Doors, name));
        door->SetDoorType(dtOneSided);
        door->SetController(controller);
        return door;
    }
    // With week set, the period argument has no effect: a call with 7 and true makes a weekly
    // schedule through SetIsWeek and never reaches SetPeriod.
    static TSchedule* NewSchedule(const std::string& name, int32_t period, bool week = false) {
        auto* schedule = TModelObject::Create<TSchedule>(Schedules, name);
        if (week)
            schedule->SetIsWeek(true);
        else
            schedule->SetPeriod(period);
        return schedule;
    }
    static TDeviceScheduledManagement* NewManagement(const std::string& name) {
        return TModelObject::Create<TDeviceScheduledManagement>(DeviceScheduledManagementSet, name);
    }
    // The loaded record belongs to the local client and is gone when this returns, so the checks
    // come in as a callback and must not keep pointers to it. Objects from the two clients are
    // different instances, which is why callers compare object ids and not addresses. A failed
    // assertion here or in the callback ends that function but not the calling test.
    template <class Fn>
    void Stored(const TDeviceScheduledManagement* management, Fn&& check) {
        TClient other(ConnectionString());
        // Held for the whole check, and declared after the client so that it is released before
        // the client is destroyed.
        std::lock_guard lock(*other.Storage);
        const TDeviceScheduledManagement* stored = other.LoadIn(management);
        ASSERT_NE(stored, nullptr);
        check(*stored);
    }
    static QStringList Items(const QComboBox* list) {
        QStringList items;
        for (int i = 0; i < list->count(); ++i)
            items << list->itemText(i);
        return items;
    }
    // A text that is not in the list gives -1, which also clears the selection, so callers that
    // depend on the choice assert that the result is at least 0.
    static int Select(QComboBox* list, const QString& text) {
        const int index = list->findText(text);
        list->setCurrentIndex(index);
        return index;
    }
    // Finds the entry by the object behind it, so two elements with the same caption cannot be
    // confused. An object that is not offered clears the selection, because findData then answers
    // -1.
    static void Choose(QComboBox* list, const TModelObject* object) {
        list->setCurrentIndex(list->findData(ListData(object)));
    }
    // Turns the outcome of an apply into a string, so that a refusal and a success can be compared
    // in the same way. An exception that does not derive from std::exception is not caught and
    // fails the test.
    static std::string ApplyMessage(TfrmEditScheduledManagement& editor) {
        try {
            editor.ApplyChanges();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "(applied)";
    }
};

} // namespace

// A controller offers its inputs, outputs and readers and only the access points of its doors, and
// each element class its own states; another controller empties the element and both state lists.
TEST_F(ScheduledManagementEditorTest, StateListsFollowTheElementClass) {
    TController *panel = nullptr, *other = nullptr;
    TPhysicalDoor* door = nullptr;
    TDeviceScheduledManagement* management = nullptr;
    // Both panels have the same type, so switching between them later changes the controller but
    // not the kinds of element on offer. The door is bound to the first panel alone.
    Change([&] {
        panel = NewController(585, "Tessornet_01");
        other = NewController(585, "Tessornet_02");
        door = NewDoor("Main door", panel);
        management = NewManagement("Night lock");
    });
    EXPECT_EQ(EditorNameFor(management), "TfrmEditScheduledManagement");
    TPhysicalAccessPoint* entrance = door->GetPhysicalEntrance();
    ASSERT_NE(entrance, nullptr);
    // Looks for an access point without a door. If there were none, the check that such a point is
    // left out of the element list would prove nothing, hence the assertion after the loop.
    TPhysicalAccessPoint* unbound = nullptr;
    for (int32_t i = 0; i < panel->GetAccessPointsCount(); ++i)
        if (!panel->GetAccessPoints(i)->GetPhysicalDoor()) unbound = panel->GetAccessPoints(i);
    ASSERT_NE(unbound, nullptr) << "the controller has an access point no door uses";

    TfrmEditScheduledManagement editor;
    editor.SetObject(management);
    // The new record has no element yet, so no panel is selected and the lists that depend on one
    // are empty and disabled.
    EXPECT_EQ(editor.cbControlPanel->currentIndex(), -1);
    EXPECT_EQ(editor.cbControlPanelElement->count(), 0);
    EXPECT_FALSE(editor.cbControlPanelElement->isEnabled());
    EXPECT_EQ(editor.cbActionWithinInterval->count(), 0);
    EXPECT_FALSE(editor.cbActionWithinInterval->isEnabled());

    ASSERT_GE(Select(editor.cbControlPanel, "Tessornet_01"), 0);
    // The expected list is built in the order inputs, outputs, readers, access points, and
    // comparing string lists is sensitive to order. A change in the order in which the editor
    // fills the box therefore fails here too.
    QStringList offered;
    for (int32_t i = 0; i < panel->GetInputsCount(); ++i)
        offered << QString::fromStdString(panel->GetInputs(i)->GetName());
    for (int32_t i = 0; i < panel->GetOutputsCount(); ++i)
        offered << QString::fromStdString(panel->GetOutputs(i)->GetName());
    for (int32_t i = 0; i < panel->GetReadersCount(); ++i)
        offered << QString::fromStdString(panel->GetReaders(i)->GetName());
    offered << QString::fromStdString(entrance->GetName());
    EXPECT_EQ(Items(editor.cbControlPanelElement), offered);
    EXPECT_EQ(editor.cbControlPanelElement->findData(ListData(unbound)), -1);
    // With several elements on offer none is preselected; the operator has to pick one.
    EXPECT_EQ(editor.cbControlPanelElement->currentIndex(), -1);
    EXPECT_TRUE(editor.cbControlPanelElement->isEnabled());

    // FirstState is the hardware state expected as item data behind the first text. For the later
    // entries the texts alone are compared.
    struct TCase {
        TModelObject* Element;
        QStringList Texts;
        int32_t FirstState;
    };
    // Each element class encodes its states with its own StateToHardwareState, so the same word
    // can stand for different values: "Mask" on an input is imNormal with isMasked, while on a
    // reader it is rsMasked.
    const TCase cases[] = {
        {panel->GetInputs(0), {"Mask", "Normal"}, TInput::StateToHardwareState(imNormal, isMasked)},
        {panel->GetOutputs(0), {"Activate", "Deactivate"}, TOutput::StateToHardwareState(omOn, 0)},
        {panel->GetReaders(0), {"Mask", "Normal"}, TReader::StateToHardwareState(rsMasked)},
        {entrance,
         {"Free pass", "Blocked", "Normal", "PIN enabled", "PIN disabled"},
         TPhysicalAccessPoint::StateToHardwareState(apmClosed, apsFire)},
    };
    // The same editor goes through all the cases, so a list that was extended instead of replaced
    // would show the texts of the element before it. After the input's two entries, for example,
    // the output must show two and not four.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Element->GetName());
        Choose(editor.cbControlPanelElement, c.Element);
        EXPECT_EQ(Items(editor.cbActionWithinInterval), c.Texts);
        EXPECT_EQ(Items(editor.cbActionOutsideInterval), c.Texts);
        EXPECT_TRUE(editor.cbActionWithinInterval->isEnabled());
        EXPECT_TRUE(editor.cbActionOutsideInterval->isEnabled());
        EXPECT_EQ(editor.cbActionWithinInterval->itemData(0).toInt(), c.FirstState);
    }
    // A state is selected before the panel changes, so the emptying below is tested on a list that
    // has a current entry.
    ASSERT_GE(Select(editor.cbActionWithinInterval, "Blocked"), 0);

    // The second panel has no door but still offers more than one element, so the editor chooses
    // none and the state lists have no class to follow.
    ASSERT_GE(Select(editor.cbControlPanel, "Tessornet_02"), 0);
    EXPECT_EQ(editor.cbControlPanelElement->currentIndex(), -1);
    EXPECT_GT(editor.cbControlPanelElement->count(), 1);
    EXPECT_EQ(editor.cbActionWithinInterval->count(), 0);
    EXPECT_EQ(editor.cbActionOutsideInterval->count(), 0);
    EXPECT_FALSE(editor.cbActionWithinInterval->isEnabled());
    editor.SetObject(nullptr);
}

// The checks run in the order of the boxes, each naming what is missing and focusing its box; the
// apply goes through once all are chosen.
TEST_F(ScheduledManagementEditorTest, EachMissingChoiceIsNamedInTurn) {
    TController* panel = nullptr;
    TDeviceScheduledManagement* management = nullptr;
    Change([&] {
        panel = NewController(585, "Tessornet_01");
        NewSchedule("Tessornet_01 nights", 1);
        management = NewManagement("Night mask");
    });
    TfrmEditScheduledManagement editor;
    editor.SetObject(management);
    editor.show();
    // The name is edited before the first refused apply. If an apply wrote anything before its
    // checks had finished, the new name would show up in the stored record below.
    editor.edName->setText("Night mask of IN1");
    // Choose fills the box that the previous step found missing; Focused and Message belong to the
    // next box still empty.
    struct TStep {
        std::function<void()> Choose;
        QComboBox* Focused;
        const char* Message;
    };
    // The steps build on each other and cannot be reordered. The first changes nothing and must
    // fail on the panel; the third picks an input, which fills the state lists and moves the
    // complaint on to the schedule. The outside action stays unset until after the loop.
    const TStep steps[] = {
        {[] {}, editor.cbControlPanel, "You have to specify control panel"},
        {[&] { Select(editor.cbControlPanel, "Tessornet_01"); }, editor.cbControlPanelElement,
         "You have to specify control panel element"},
        {[&] { Choose(editor.cbControlPanelElement, panel->GetInputs(0)); }, editor.cbSchedule,
         "You have to specify schedule"},
        {[&] { Select(editor.cbSchedule, "Tessornet_01 nights"); }, editor.cbActionWithinInterval,
         "You have to specify action within schedule intervals"},
        {[&] { Select(editor.cbActionWithinInterval, "Mask"); }, editor.cbActionOutsideInterval,
         "You have to specify action outside schedule intervals"},
    };
    for (const TStep& step : steps) {
        SCOPED_TRACE(step.Message);
        step.Choose();
        EXPECT_EQ(ApplyMessage(editor), step.Message);
        EXPECT_EQ(editor.focusWidget(), step.Focused);
    }
    // Read after five refusals, when the editor already holds a name, a panel, an element, a
    // schedule and the action within the intervals.
    Stored(management, [](const TDeviceScheduledManagement& stored) {
        EXPECT_EQ(stored.GetName(), "Night mask") << "a refused apply stores nothing";
        EXPECT_EQ(stored.GetDeviceElement(), nullptr);
    });
    // This is the last missing choice, so the same editor that was refused five times now saves
    // without being reopened.
    ASSERT_GE(Select(editor.cbActionOutsideInterval, "Normal"), 0);
    EXPECT_EQ(ApplyMessage(editor), "(applied)");
    editor.SetObject(nullptr);
    Stored(management, [&](const TDeviceScheduledManagement& stored) {
        EXPECT_EQ(stored.GetName(), "Night mask of IN1");
        ASSERT_NE(stored.GetDeviceElement(), nullptr);
        EXPECT_EQ(stored.GetDeviceElement()->GetObjectId(), panel->GetInputs(0)->GetObjectId());
    });
}

// A controller with a single element has it chosen, so that a new record can be saved; the states
// chosen, the schedule and no holiday schedule are what another workstation reads.
TEST_F(ScheduledManagementEditorTest, ASingleElementIsChosenAndTheStatesAreStored) {
    TController* single = nullptr;
    TSchedule* nights = nullptr;
    TDeviceScheduledManagement* management = nullptr;
    Change([&] {
        single = NewOneInputController("Tessornet_single");
        nights = NewSchedule("Tessornet_01 nights", 1);
        management = NewManagement("Night mask");
    });
    // Guards the setup: with more than one input the automatic choice tested below would not
    // apply.
    ASSERT_EQ(single->GetInputsCount(), 1);
    TfrmEditScheduledManagement editor;
    editor.SetObject(management);
    // Selecting the panel is the one action here; the element and its state texts must follow
    // without a further choice.
    ASSERT_GE(Select(editor.cbControlPanel, "Tessornet_single"), 0);
    EXPECT_EQ(editor.cbControlPanelElement->count(), 1);
    EXPECT_EQ(SelectedListObject(editor.cbControlPanelElement), single->GetInputs(0));
    EXPECT_TRUE(editor.cbControlPanelElement->isEnabled());
    EXPECT_EQ(Items(editor.cbActionWithinInterval), QStringList({"Mask", "Normal"}));
    ASSERT_GE(Select(editor.cbSchedule, "Tessornet_01 nights"), 0);
    EXPECT_EQ(editor.cbHolidaySchedule->currentText(), "<Unused>");
    ASSERT_GE(Select(editor.cbActionWithinInterval, "Mask"), 0);
    ASSERT_GE(Select(editor.cbActionOutsideInterval, "Normal"), 0);
    // Called directly rather than through ApplyMessage, so a refusal surfaces as an uncaught
    // exception and fails the test.
    editor.ApplyChanges();
    editor.SetObject(nullptr);
    Stored(management, [&](const TDeviceScheduledManagement& stored) {
        ASSERT_NE(stored.GetDeviceElement(), nullptr);
        EXPECT_EQ(stored.GetDeviceElement()->GetObjectId(), single->GetInputs(0)->GetObjectId());
        ASSERT_NE(stored.GetSchedule(), nullptr);
        EXPECT_EQ(stored.GetSchedule()->GetObjectId(), nights->GetObjectId());
        EXPECT_EQ(stored.GetHolidaySchedule(), nullptr);
        // Both states keep the mode imNormal and differ in the flag alone: "Mask" within the
        // intervals carries isMasked, "Normal" outside them carries 0. Swapped boxes would
        // therefore be noticed.
        EXPECT_EQ(stored.GetHardwareStateScheduled(), TInput::StateToHardwareState(imNormal, isMasked));
        EXPECT_EQ(stored.GetHardwareStateNormal(), TInput::StateToHardwareState(imNormal, 0));
    });
}

// Only one-day schedules stand behind "<Unused>" as holiday schedules, and choosing "<Unused>" stores
// none. A weekly schedule disables the start date, and the date the picker still shows is stored.
TEST_F(ScheduledManagementEditorTest, HolidaySchedulesAreOneDayAndTheStartDateFollowsTheSchedule) {
    TController* panel = nullptr;
    TSchedule *day = nullptr, *week = nullptr;
    TDeviceScheduledManagement* management = nullptr;
    // EncodeDate gives a whole number of days, which a double holds exactly, so the stored date
    // can be compared with plain equality.
    const double wednesday = EncodeDate(2026, 12, 16);
    Change([&] {
        panel = NewController(585, "Tessornet_01");
        day = NewSchedule("Tessornet_01 day", 1);
        // Three days are neither one day nor a week, so this schedule must be missing from the
        // holiday list and must leave the start date enabled.
        TSchedule* rota = NewSchedule("Tessornet_01 rota", 3);
        week = NewSchedule("Tessornet_01 week", 7, true);
        management = NewManagement("Rota output");
        // The record is filled in before the editor opens, so the first checks show how stored
        // values are turned back into selections: the output leads to its panel, and each hardware
        // state to its text.
        management->SetDeviceElement(panel->GetOutputs(0));
        management->SetSchedule(rota);
        management->SetHolidaySchedule(day);
        management->SetStartDate(wednesday);
        management->SetHardwareStateScheduled(TOutput::StateToHardwareState(omOn, 0));
        management->SetHardwareStateNormal(TOutput::StateToHardwareState(omOff, 0));
    });
    TfrmEditScheduledManagement editor;
    editor.SetObject(management);
    EXPECT_EQ(Items(editor.cbHolidaySchedule), QStringList({"<Unused>", "Tessornet_01 day"}));
    EXPECT_EQ(editor.cbHolidaySchedule->currentText(), "Tessornet_01 day");
    // The main list offers all three schedules and, unlike the holiday list, has no "<Unused>"
    // entry, since a schedule is required.
    EXPECT_EQ(Items(editor.cbSchedule),
              QStringList({"Tessornet_01 day", "Tessornet_01 rota", "Tessornet_01 week"}));
    EXPECT_EQ(editor.cbControlPanel->currentText(), "Tessornet_01");
    EXPECT_EQ(SelectedListObject(editor.cbControlPanelElement), panel->GetOutputs(0));
    EXPECT_EQ(editor.cbActionWithinInterval->currentText(), "Activate");
    EXPECT_EQ(editor.cbActionOutsideInterval->currentText(), "Deactivate");
    EXPECT_EQ(editor.dtpStartDate->date(), QDate(2026, 12, 16));
    // The rota runs over three days, so the date its cycle counts from matters and the picker is
    // enabled.
    EXPECT_TRUE(editor.dtpStartDate->isEnabled());

    ASSERT_GE(Select(editor.cbSchedule, "Tessornet_01 week"), 0);
    EXPECT_FALSE(editor.dtpStartDate->isEnabled());
    EXPECT_FALSE(editor.lblStartDate->isEnabled());
    // The record came with a holiday schedule, so a null one after the apply shows that the old
    // reference was removed and not merely never set.
    ASSERT_GE(Select(editor.cbHolidaySchedule, "<Unused>"), 0);
    editor.ApplyChanges();
    editor.SetObject(nullptr);
    Stored(management, [&](const TDeviceScheduledManagement& stored) {
        EXPECT_EQ(stored.GetHolidaySchedule(), nullptr);
        ASSERT_NE(stored.GetSchedule(), nullptr);
        EXPECT_EQ(stored.GetSchedule()->GetObjectId(), week->GetObjectId());
        EXPECT_EQ(stored.GetStoredStartDate(), wednesday);
        EXPECT_EQ(stored.GetHardwareStateScheduled(), TOutput::StateToHardwareState(omOn, 0));
    });
}
