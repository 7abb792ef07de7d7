// The editors of a controller's elements and of what hangs on them, on each engine: reader types kept
// unambiguous for the stored cards, input and output wiring as the controller allows, doors, controller
// groups, elevators, print readers and the new doors dialog. What they save, another workstation reads.
#include "desk/editors/EditorFixture.h"

#include "core/hardware/TestControllerDriver.h"

#include "core/access/AccessPoint.h"
#include "core/access/Door.h"
#include "core/drawings/Loop.h"
#include "core/hardware/Controller.h"
#include "core/hardware/ControllerGroup.h"
#include "core/hardware/DeviceDriver.h"
#include "core/hardware/Elevator.h"
#include "core/hardware/HardwareStateTexts.h"
#include "core/hardware/Input.h"
#include "core/hardware/Output.h"
#include "core/hardware/PhysicalAccessPoint.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/hardware/PrinterRequestRemoteCall.h"
#include "core/hardware/Reader.h"
#include "core/hardware/ReaderDevice.h"
#include "core/hardware/RemoteCallCollection.h"
#include "core/personnel/Card.h"
#include "core/settings/Settings.h"
#include "desk/common/DisplayStrings.h"
#include "desk/editors/EditorControls.h"
#include "desk/editors/EditorDispatcher.h"
#include "desk/editors/framePhysicalAccessPointParameters.h"
#include "desk/editors/frmEditAccessPoint.h"
#include "desk/editors/frmEditControllerGroup.h"
#include "desk/editors/frmEditElevator.h"
#include "desk/editors/frmEditInput.h"
#include "desk/editors/frmEditLoop.h"
#include "desk/editors/frmEditOutput.h"
#include "desk/editors/frmEditPhysicalDoor.h"
#include "desk/editors/frmEditPrintReader.h"
#include "desk/editors/frmEditReader.h"
#include "desk/editors/frmNewDoorsDialog.h"
#include "rtl/DeviceTypes.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>

#include <chrono>
#include <functional>
#include <memory>

using namespace kord;
using namespace kord::test;

namespace {

// Each test builds its objects inside Change, works an editor through its controls and
// ApplyChanges, and then reads the result back through Stored. Editors are given null before they
// are destroyed or handed the next object, so a new test should end the same way.
class ElementEditorsTest : public EditorTest {
protected:
    // A controller of the type with its real driver; a family without one here gets a stand-in with the
    // element counts of the device-type table.
    TController* NewController(int32_t type, const std::string& name) {
        // A null driver leads to StandIn with doPairedReaders. A test that needs other options has
        // to call StandIn itself, as the controller group test does with doSupportGroups.
        std::shared_ptr<IDeviceDriver> driver = GetRequestDriverProc()(type);
        if (!driver) driver = StandIn(type, doPairedReaders);
        return TController::Create(Devices, name, driver, nullptr, 1, 1, 0x0105);
    }
    // A type that the table does not list still gets a usable shape: 2 readers, 2 access points,
    // no fuses, 3 inputs and 2 outputs. Inputs and outputs have no count of their own here; one
    // caption is added for each of them.
    static std::shared_ptr<IDeviceDriver> StandIn(int32_t type, TControllerDriverOptions options) {
        const TDeviceTypeInfo* info = FindDeviceType(static_cast<uint32_t>(type));
        auto driver = std::make_shared<TTestControllerDriver>(type, info ? info->TypeName : "Tessornet test");
        driver->Readers = info ? info->Readers : 2;
        driver->AccessPoints = info ? info->AccessPoints : 2;
        driver->Fuses = info ? info->Fuses : 0;
        // The loops below only append, so captions the driver came with would otherwise be added
        // to the table's counts.
        driver->InputCaptions.clear();
        driver->OutputCaptions.clear();
        // Captions count from 1 while the element index counts from 0: three inputs give IN1, IN2
        // and IN3.
        for (int i = 0; i < (info ? info->Inputs : 3); ++i)
            driver->InputCaptions.push_back("IN" + std::to_string(i + 1));
        for (int i = 0; i < (info ? info->Outputs : 2); ++i)
            driver->OutputCaptions.push_back("OUT" + std::to_string(i + 1));
        driver->Options = options;
        return driver;
    }
    // The type is set before the controller, so the door is attached with its type already
    // settled. A null controller leaves the door loose. Call it inside Change, as the tests do.
    static TPhysicalDoor* NewDoor(const std::string& name, TController* controller, TDoorType type) {
        auto* door = static_cast<TPhysicalDoor*>(TModelObject::CreateOfClass(_PhysicalDoor, Doors, name));
        door->SetDoorType(type);
        if (controller) door->SetController(controller);
        return door;
    }
    // Reads the object through a second client on the same connection string, so the check sees
    // what was saved and not this process's object in memory. A failed ASSERT here, or in the
    // check itself, leaves only that function: the check may be skipped, but the calling test goes
    // on.
    template <class T, class Fn>
    void Stored(const T* object, Fn&& check) {
        TClient other(ConnectionString());
        // The lock is declared after the client, so it is released before the client and its
        // storage are destroyed. It is held while the check runs, because the check may follow
        // links to other stored objects.
        std::lock_guard lock(*other.Storage);
        const T* stored = other.LoadIn(object);
        ASSERT_NE(stored, nullptr);
        check(*stored);
    }
    // Turns a raised exception into its text, so that one EXPECT_EQ covers both a wrong message
    // and no exception at all. Something thrown that does not derive from std::exception passes
    // through to the caller.
    static std::string MessageOf(const std::function<void()>& action) {
        try {
            action();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "(nothing raised)";
    }
    // The texts come in list order, so comparing them with a QStringList checks the order of the
    // entries as well as their presence.
    static QStringList Items(const QComboBox* list) {
        QStringList items;
        for (int i = 0; i < list->count(); ++i)
            items << list->itemText(i);
        return items;
    }
    // A text that is not in the list gives -1, and setting index -1 clears the selection. Callers
    // therefore assert a result of at least 0 where the entry has to exist. Setting the index in
    // code emits currentIndexChanged when it differs, but not activated, which Qt keeps for the
    // user's own choice.
    static int Select(QComboBox* list, const QString& text) {
        const int index = list->findText(text);
        list->setCurrentIndex(index);
        return index;
    }
    // The usages the model lets the element take, as the editor shows them.
    template <class Element, class Usage, size_t N>
    static QStringList Offered(TController* controller, Element* element,
                               const std::array<const char*, N>& texts,
                               void (TController::*possible)(Element*, Usage, TOBSet&)) {
        // The position in the text array is cast straight to the usage, so the texts must stand in
        // the order of the enumeration. A usage counts as offered when the controller finds at
        // least one object it could be connected to.
        QStringList offered;
        TScratchSet set;
        for (size_t usage = 0; usage < N; ++usage) {
            (controller->*possible)(element, static_cast<Usage>(usage), *set);
            if ((*set).GetCount() > 0) offered << DisplayText(texts[usage]);
        }
        return offered;
    }
};

} // namespace

// A reader type that would make two stored cards read alike is not offered; the others are, and each one
// chosen is stored, as is the default for new devices on its own.
TEST_F(ElementEditorsTest, ReaderTypesKeepTheStoredCardsApart) {
    TController *panel = nullptr, *arvelt = nullptr;
    TCard* twin = nullptr;
    Change([&] {
        panel = NewController(585, "Tessornet_01");
        arvelt = NewController(580, "Tessornet_K40");
        // The two numbers differ in their first two characters only, AB against CD; the remaining
        // eight are equal. That makes them distinct cards which a shorter reading cannot tell
        // apart.
        TCard::Create(Cards, "First", "AB12345678");
        twin = TCard::Create(Cards, "Second", "CD12345678");
    });
    TReader* reader = panel->GetReaders(0);
    {
        TfrmEditReader editor;
        editor.SetObject(reader);
        EXPECT_EQ(Items(editor.cbReaderType), QStringList({"42 bit reader", "Automatic"}))
            << "the two cards share their 26-bit form";
        // isVisibleTo asks whether the control would appear if the editor were shown. The tests do
        // not show their windows, and isVisible would be false for every control of a hidden
        // window.
        EXPECT_TRUE(editor.cbAccessPoint->isVisibleTo(&editor));
        editor.SetObject(nullptr);
    }
    // With the second card gone, nothing clashes with the first one any more. A fresh editor is
    // opened afterwards, so its list is built from the cards as they are now.
    Change([&] { twin->Destroy(); });
    TfrmEditReader editor;
    editor.SetObject(reader);
    EXPECT_EQ(Items(editor.cbReaderType), QStringList({"42 bit reader", "26 bit reader", "Automatic"}));
    // The button follows the difference between the selected type and the default: grey while they
    // are equal, enabled once 26 bit is selected, and grey again when the click has made 26 bit
    // the default. That last change comes before ApplyChanges, so the default does not wait for
    // the reader to be saved.
    EXPECT_FALSE(editor.btnSetDefault->isEnabled()) << "the default type is selected";
    Select(editor.cbReaderType, "26 bit reader");
    ASSERT_TRUE(editor.btnSetDefault->isEnabled());
    editor.btnSetDefault->click();
    EXPECT_FALSE(editor.btnSetDefault->isEnabled());
    editor.ApplyChanges();
    editor.SetObject(nullptr);
    Stored(reader, [](const TReader& stored) { EXPECT_EQ(stored.GetReaderType(), rt26Bit); });
    Stored(Settings, [](const TSettings& stored) { EXPECT_EQ(stored.GetDefaultReaderType(), rt26Bit); });

    // An Arvelt subordinate reads 26 bits only.
    editor.SetObject(arvelt->GetReaders(0));
    EXPECT_EQ(Items(editor.cbReaderType), QStringList({"26 bit reader"}));
    editor.SetObject(nullptr);
}

// The usages and connections offered are the model's, per controller type; a usage change refills the
// connections. A stored usage the controller no longer offers shows no selection and survives a rename.
TEST_F(ElementEditorsTest, InputAndOutputWiringIsWhatTheControllerAllows) {
    std::vector<TController*> controllers;
    Change([&] {
        for (int32_t type : {20, 585, 580, 77}) {
            TController* controller = NewController(type, "Tessornet_" + std::to_string(type));
            // The one-sided door gives the controller an access point in use, so that usages which
            // need one, such as the lock checked further down, have something to connect to.
            NewDoor("Door " + std::to_string(type), controller, dtOneSided);
            controllers.push_back(controller);
        }
    });
    for (TController* controller : controllers) {
        SCOPED_TRACE(controller->GetName());
        // The caps of three inputs and two outputs limit the work to at most 12 input and 8 output
        // editors over the four controllers. A controller with fewer elements has all of them
        // checked.
        for (int32_t i = 0; i < std::min(controller->GetInputsCount(), 3); ++i) {
            TfrmEditInput editor;
            editor.SetObject(controller->GetInputs(i));
            // The expected list is computed from the model for this very element and not written
            // out, so the test holds for controller types with quite different usages.
            EXPECT_EQ(Items(editor.cbUsage), Offered(controller, controller->GetInputs(i), InputUsageStrings,
                                                     &TController::GetPossibleConnectedObjectsForInput));
            editor.SetObject(nullptr);
        }
        for (int32_t i = 0; i < std::min(controller->GetOutputsCount(), 2); ++i) {
            TfrmEditOutput editor;
            editor.SetObject(controller->GetOutputs(i));
            EXPECT_EQ(Items(editor.cbUsage),
                      Offered(controller, controller->GetOutputs(i), OutputUsageStrings,
                              &TController::GetPossibleConnectedObjectsForOutput));
            editor.SetObject(nullptr);
        }
    }
    // A lock goes on the door's access point, and the list follows the usage chosen.
    TController* panel = controllers[1];
    TOutput* output = panel->GetOutputs(0);
    TfrmEditOutput outputs;
    outputs.SetObject(output);
    ASSERT_GE(Select(outputs.cbUsage, "Lock"), 0);
    TScratchSet locks;
    panel->GetPossibleConnectedObjectsForOutput(output, ouLock, *locks);
    ASSERT_GT((*locks).GetCount(), 0);
    // Equal counts also mean that the list for a lock has no extra entry, such as a mark for no
    // connection.
    EXPECT_EQ(outputs.cbConnectedObject->count(), (*locks).GetCount());
    EXPECT_EQ(outputs.lblWorkingMode->isVisibleTo(&outputs), true);
    outputs.ApplyChanges();
    outputs.SetObject(nullptr);
    Stored(output, [](const TOutput& stored) {
        EXPECT_EQ(stored.GetUsage(), ouLock);
        // The test never touches the connection list, so a stored connection shows that choosing
        // the usage also selected an entry in it.
        EXPECT_NE(stored.GetConnectedObject(), nullptr);
    });

    // A turnstile usage where the controller has no turnstile, stored from elsewhere: kept through a
    // rename.
    TInput* input = panel->GetInputs(2);
    const TInputUsage wired = iuTurnstileLEDs;
    // Wire puts the usage on the input directly, without going through an editor, which is how the
    // test gets a value that the editor would not offer.
    Change([&] { input->Wire(wired, panel); });
    TfrmEditInput inputs;
    inputs.SetObject(input);
    // Only the name is edited. The usage and its connection have to come through ApplyChanges
    // unchanged, although the usage list has no entry that stands for them.
    inputs.edName->setText("Tessornet input renamed");
    inputs.ApplyChanges();
    inputs.SetObject(nullptr);
    Stored(input, [&](const TInput& stored) {
        EXPECT_EQ(stored.GetName(), "Tessornet input renamed");
        EXPECT_EQ(stored.GetStoredUsage(), wired);
        EXPECT_EQ(stored.GetConnectedObject()->GetObjectId(), panel->GetObjectId());
    });
}

// A card collector works by one-second impulses: choosing it forces them and greys both controls, and
// leaving it gives the choice back. An Arvelt subordinate's output counts tenths with a relay timeout.
TEST_F(ElementEditorsTest, CardCollectorsForceOneSecondImpulses) {
    TController *panel = nullptr, *arvelt = nullptr;
    Change([&] {
        panel = NewController(585, "Tessornet_01");
        NewDoor("Door 1", panel, dtOneSided);
        arvelt = NewController(580, "Tessornet_K40");
        // Trigger and 7 are chosen to differ from the forced Impulse and 1. When they come back
        // after the collector usage is left, they can only be the output's own values.
        panel->GetOutputs(1)->SetWorkingMode(owmTrigger);
        panel->GetOutputs(1)->SetImpulseDuration(7);
    });
    TOutput* output = panel->GetOutputs(1);
    TfrmEditOutput editor;
    editor.SetObject(output);
    ASSERT_GE(Select(editor.cbUsage, "Card collector - pass"), 0);
    EXPECT_EQ(editor.cbWorkingMode->currentText(), "Impulse");
    EXPECT_EQ(editor.seImpulseDuration->value(), 1);
    EXPECT_FALSE(editor.cbWorkingMode->isEnabled());
    EXPECT_FALSE(editor.seImpulseDuration->isEnabled());
    // Leaving the collector usage frees the mode, but the duration stays grey for another reason:
    // it now depends on the restored mode, which is Trigger.
    ASSERT_GE(Select(editor.cbUsage, "Alarm"), 0);
    EXPECT_TRUE(editor.cbWorkingMode->isEnabled());
    EXPECT_EQ(editor.cbWorkingMode->currentText(), "Trigger");
    EXPECT_EQ(editor.seImpulseDuration->value(), 7);
    EXPECT_FALSE(editor.seImpulseDuration->isEnabled()) << "a trigger has no duration";
    // The second collector usage is entered while Trigger and 7 are showing again. Impulse and 1
    // must therefore replace them once more, and those are the values that have to reach the
    // storage.
    ASSERT_GE(Select(editor.cbUsage, "Card collector - return card"), 0);
    editor.ApplyChanges();
    editor.SetObject(nullptr);
    Stored(output, [](const TOutput& stored) {
        EXPECT_EQ(stored.GetUsage(), ouCardCollectorReturnCard);
        EXPECT_EQ(stored.GetWorkingMode(), owmImpulse);
        EXPECT_EQ(stored.GetImpulseDuration(), 1);
    });

    TOutput* relay = arvelt->GetOutputs(0);
    editor.SetObject(relay);
    EXPECT_EQ(editor.lblImpulseDuration->text(), "Relay time, x0.1 sec");
    EXPECT_FALSE(editor.cbWorkingMode->isVisibleTo(&editor));
    EXPECT_TRUE(editor.seRelayTimeout->isVisibleTo(&editor));
    // The two ends of the range are tried: at 0 the relay timeout is grey, at 255 it can be set.
    // Both numbers are stored as entered, 255 and 30, with no conversion to seconds although the
    // label speaks of tenths.
    editor.seImpulseDuration->setValue(0);
    EXPECT_FALSE(editor.seRelayTimeout->isEnabled());
    editor.seImpulseDuration->setValue(255);
    EXPECT_TRUE(editor.seRelayTimeout->isEnabled());
    editor.seRelayTimeout->setValue(30);
    editor.ApplyChanges();
    editor.SetObject(nullptr);
    Stored(relay, [](const TOutput& stored) {
        EXPECT_EQ(stored.GetImpulseDuration(), 255);
        EXPECT_EQ(stored.GetRelayTimeout(), 30);
    });
}

// The general free-pass input of an antipassback master is set by the master: here only its name.
TEST_F(ElementEditorsTest, TheMastersFreePassInputCanOnlyBeRenamed) {
    TController *master = nullptr, *slave = nullptr;
    Change([&] {
        master = NewController(590, "Tessornet_RC");
        slave = NewController(73, "Tessornet_lock");
        slave->SetApbMaster(master);
        master->SetFreePassInput(slave->GetInputs(0));
    });
    // Confirms that the master took the input. Without this check, a failed setup would show up
    // only as controls that are unexpectedly enabled.
    ASSERT_EQ(master->GetFreePassInput(), slave->GetInputs(0));
    TfrmEditInput editor;
    editor.SetObject(slave->GetInputs(0));
    EXPECT_FALSE(editor.cbUsage->isEnabled());
    EXPECT_FALSE(editor.cbConnectedObject->isEnabled());
    EXPECT_FALSE(editor.cbConnectedToRemoteControl->isEnabled());
    // The test does not set this usage itself. It is read here in the greyed list and again from
    // the storage after the rename, so applying the name must leave it as it was.
    EXPECT_EQ(editor.cbUsage->currentText(), "Soft monitored");
    editor.edName->setText("Free pass");
    editor.ApplyChanges();
    editor.SetObject(nullptr);
    Stored(slave->GetInputs(0), [](const TInput& stored) {
        EXPECT_EQ(stored.GetName(), "Free pass");
        EXPECT_EQ(stored.GetStoredUsage(), iuSoftMonitored);
    });
}

// Without a controller every door type is offered; a controller offers what it can serve, and the
// turnstile where it drives one. The controller list offers the controllers that can serve the type.
TEST_F(ElementEditorsTest, DoorTypesAndControllersFollowEachOther) {
    TController *panel = nullptr, *arvelt = nullptr;
    TPhysicalDoor *loose = nullptr, *attached = nullptr;
    TElevator* elevator = nullptr;
    Change([&] {
        panel = NewController(585, "Tessornet_01");
        arvelt = NewController(580, "Tessornet_K40");
        // This controller exists only to be left out: the door's controller list is checked for
        // its absence below.
        NewController(598, "Tessornet_RC_E");
        loose = NewDoor("Door loose", nullptr, dtOneSided);
        attached = NewDoor("Door attached", panel, dtOneSided);
        // The elevator has no controller. Its floors come from SetFloorCount, and the first of
        // them is opened in the door editor at the end of the test.
        elevator = static_cast<TElevator*>(TModelObject::CreateOfClass(_Elevator, Elevators, "Lift"));
        elevator->SetFloorCount(3);
    });
    TfrmEditPhysicalDoor editor;
    editor.SetObject(loose);
    EXPECT_EQ(Items(editor.cbDoorType), QStringList({"Single-sided", "Double-sided"}));
    EXPECT_EQ(editor.cbDoorType->currentText(), "Single-sided");
    // Index 0 is the mark for no controller, and a loose door starts on it. The other controllers
    // are looked up by name, so their order is not fixed by this test.
    EXPECT_EQ(editor.cbController->itemText(0), GetDisconnectedMark());
    EXPECT_EQ(editor.cbController->currentIndex(), 0);
    EXPECT_GE(editor.cbController->findText("Tessornet_01"), 0);
    EXPECT_GE(editor.cbController->findText("Tessornet_K40"), 0);
    EXPECT_LT(editor.cbController->findText("Tessornet_RC_E"), 0) << "an elevator master serves floors";

    // A controller restricts the types to what it can still serve, and a type the controllers.
    ASSERT_GE(Select(editor.cbController, "Tessornet_01"), 0);
    EXPECT_EQ(Items(editor.cbDoorType), QStringList({"Single-sided", "Turnstile with impulse control"}))
        << "one of its two access points is taken";
    ASSERT_GE(Select(editor.cbController, "Tessornet_K40"), 0);
    EXPECT_EQ(Items(editor.cbDoorType), QStringList({"Single-sided", "Double-sided"}));
    // The filter now works the other way. Double-sided needs two access points, and Tessornet_01
    // has one left beside the attached door, so it drops out while the current choice stays.
    // Nothing is saved before ApplyChanges, so the passing choice of Tessornet_01 leaves no trace.
    ASSERT_GE(Select(editor.cbDoorType, "Double-sided"), 0);
    EXPECT_LT(editor.cbController->findText("Tessornet_01"), 0);
    EXPECT_EQ(editor.cbController->currentText(), "Tessornet_K40");
    editor.ApplyChanges();
    editor.SetObject(nullptr);
    Stored(loose, [&](const TPhysicalDoor& stored) {
        ASSERT_NE(stored.GetController(), nullptr);
        EXPECT_EQ(stored.GetController()->GetObjectId(), arvelt->GetObjectId());
        EXPECT_EQ(stored.GetDoorType(), dtTwoSided);
    });

    // The loose door has gone to Tessornet_K40 by now, which leaves this door as the only one on
    // Tessornet_01 when it is turned into a turnstile.
    editor.SetObject(attached);
    EXPECT_EQ(editor.cbController->currentText(), "Tessornet_01");
    ASSERT_GE(Select(editor.cbDoorType, "Turnstile with impulse control"), 0);
    editor.ApplyChanges();
    editor.SetObject(nullptr);
    Stored(attached, [](const TPhysicalDoor& stored) {
        // A turnstile is not a door type of its own in the model: the list shows it as a separate
        // entry, but it is stored as dtTwoSided together with the turnstile property.
        EXPECT_TRUE(stored.GetIsTurnstile());
        EXPECT_EQ(stored.GetDoorType(), dtTwoSided);
    });

    // A floor is named, nothing more.
    editor.SetObject(elevator->GetFloor(0));
    EXPECT_TRUE(editor.edName->isVisibleTo(&editor));
    for (QWidget* control :
         std::initializer_list<QWidget*>{editor.cbDoorType, editor.cbAntipassback, editor.sePinEnterTime,
                                         editor.cbController, editor.cbQuickPass})
        EXPECT_FALSE(control->isVisibleTo(&editor)) << control->objectName().toStdString();
    editor.SetObject(nullptr);
}

// A door's access point edits the physical point behind it, and announces itself changed even when only
// that point changed; a floor's access point shows only its name.
TEST_F(ElementEditorsTest, AnAccessPointEditsItsPhysicalPoint) {
    TPhysicalDoor* door = nullptr;
    TElevator* elevator = nullptr;
    Change([&] {
        door = NewDoor("Door 1", NewController(585, "Tessornet_01"), dtOneSided);
        NewController(598, "Tessornet_RC_E");
        elevator = static_cast<TElevator*>(TModelObject::CreateOfClass(_Elevator, Elevators, "Lift"));
        elevator->SetFloorCount(2);
    });
    TAccessPoint* entrance = door->GetEntrance();
    TPhysicalAccessPoint* physical = door->GetPhysicalEntrance();
    ASSERT_NE(entrance, nullptr);
    ASSERT_NE(physical, nullptr);
    // Counts the changed notifications and ignores other kinds: the comparison is a bool and adds
    // 1 or 0.
    struct TChanges : IWindowNotificationHandler {
        int Count = 0;
        void Notification(TObject*, TNotificationMessage kind, TObject*) override {
            Count += kind == nmChanged;
        }
    } changes;
    // The first argument is a bit mask, with the message kind as the bit number. The registration
    // is for the access point and not for the physical point, although the fields edited below
    // belong to the latter.
    WindowNotifier().RegisterEvent(1u << nmChanged, entrance, &changes);
    TfrmEditAccessPoint editor;
    editor.SetObject(entrance);
    TframePhysicalAccessPointParameters* frame = editor.framePhysicalAccessPointParameters1;
    ASSERT_TRUE(frame->isVisibleTo(&editor));
    EXPECT_EQ(frame->GetObject(), physical);
    frame->cbControllOpenType->setChecked(true);
    frame->seOpenTime->setValue(12);
    EXPECT_TRUE(editor.btnApply->isEnabled());
    editor.ApplyChanges();
    editor.SetObject(nullptr);
    // The handler is a local object, so it has to be taken off the notifier before the test ends
    // and the notifier is left with a dangling pointer.
    WindowNotifier().UnregisterEvent(&changes);
    // At least one notification is required, and the exact number is left open. The access point's
    // own fields are not edited here, so the announcement comes from the change to the physical
    // point.
    EXPECT_GE(changes.Count, 1);
    Stored(physical, [](const TPhysicalAccessPoint& stored) {
        EXPECT_TRUE(stored.GetIsControlOpenTime());
        EXPECT_EQ(stored.GetOpenTime(), 12);
    });

    TAccessPoint* floorPoint = elevator->GetFloor(0)->GetEntrance();
    ASSERT_NE(floorPoint, nullptr);
    editor.SetObject(floorPoint);
    EXPECT_FALSE(editor.framePhysicalAccessPointParameters1->isVisibleTo(&editor));
    editor.SetObject(nullptr);
}

// Only two connection-lost modes are offered; a group stored with another keeps it. Empty codes are
// refused, codes are masked until asked for, and factory codes are pointed out.
TEST_F(ElementEditorsTest, ControllerGroupsKeepTheirModeAndGuardTheirCodes) {
    TControllerGroup* group = nullptr;
    Change([&] {
        TController* master = TController::Create(Devices, "Tessornet_RC_L", StandIn(76, doSupportGroups),
                                                  nullptr, 1, 1, 0x0105);
        ASSERT_NE(master->GetGroups(), nullptr);
        group = master->GetGroups()->GetGroup(0);
    });
    // A failed ASSERT inside the lambda leaves only the lambda. The group was null from the start,
    // so this check is what stops the test itself.
    ASSERT_NE(group, nullptr);
    Change([&] { group->SetCLMType(cgClmLastKnown); });
    ASSERT_NE(group, nullptr);
    TfrmEditControllerGroup editor;
    editor.SetObject(group);
    EXPECT_EQ(Items(editor.cbCLMType), QStringList({"Deny all", "Allow all"}));
    EXPECT_EQ(editor.cbCLMType->currentIndex(), -1);
    EXPECT_EQ(editor.edEngineerCode->echoMode(), QLineEdit::Password);
    EXPECT_EQ(editor.edChiefCode->echoMode(), QLineEdit::Password);
    EXPECT_EQ(editor.lblBuiltInCodes->isVisibleTo(&editor), group->UsesBuiltInCodes());
    editor.btnShowCodes->click();
    EXPECT_EQ(editor.edEngineerCode->echoMode(), QLineEdit::Normal);

    const std::pair<QLineEdit*, const char*> refusals[] = {
        {editor.edEngineerCode, SEngineerCodeCannotBeEmpty}, {editor.edChiefCode, SChiefCodeCannotBeEmpty}};
    // Each turn blanks one code and puts the old text back at the end, so the other code is valid
    // and the message can only be about the blanked one. Three spaces count as empty.
    for (const auto& [edit, message] : refusals) {
        const QString kept = edit->text();
        edit->setText("   ");
        // The name is changed along with the bad code to show that a refusal saves nothing, not
        // even the valid fields; the stored name is compared after the loop.
        editor.edName->setText("Group renamed");
        try {
            editor.ApplyChanges();
            // Reached only when nothing was raised. ADD_FAILURE records the failure and lets the
            // loop go on to the second code.
            ADD_FAILURE() << "applied";
        } catch (const std::exception& e) {
            // Both sides are C strings, so STREQ is needed to compare their text; EXPECT_EQ would
            // compare the pointers.
            EXPECT_STREQ(e.what(), message);
        }
        edit->setText(kept);
    }
    Stored(group, [](const TControllerGroup& stored) { EXPECT_NE(stored.GetName(), "Group renamed"); });
    // The blanks around the first code are cut off, so 4711 is stored. The second keeps its
    // leading zero, since codes are text and not numbers. The new name is still in its field from
    // the refused attempts and is saved with them.
    editor.edEngineerCode->setText(" 4711 ");
    editor.edChiefCode->setText("0815");
    editor.ApplyChanges();
    EXPECT_FALSE(editor.lblBuiltInCodes->isVisibleTo(&editor));
    editor.SetObject(nullptr);
    // The mode not offered is kept, and another workstation reads it as stored.
    EXPECT_EQ(group->GetCLMType(), cgClmLastKnown);
    Stored(group, [](const TControllerGroup& stored) {
        EXPECT_EQ(stored.GetCLMType(), cgClmLastKnown);
        EXPECT_EQ(stored.GetName(), "Group renamed");
        EXPECT_EQ(stored.GetEngineerCode(), "4711");
        EXPECT_EQ(stored.GetChiefCode(), "0815");
    });
}

// A loop lists the controllers with a free soft-monitored input and their free inputs; its own controller
// and input stay listed though every other input carries a loop. What it saves, another workstation
// reads.
TEST_F(ElementEditorsTest, ALoopKeepsItsOwnInputAndOffersTheFreeOnes) {
    TController *panel = nullptr, *spare = nullptr;
    TLoop *fence = nullptr, *gate = nullptr;
    Change([&] {
        panel = NewController(585, "Tessornet_01");
        spare = NewController(585, "Tessornet_02");
        // None of this controller's inputs is made soft monitored, so it must not appear in the
        // loop's controller list at all.
        NewController(585, "Tessornet_03");
        for (TController* controller : {panel, spare})
            for (int32_t i = 0; i < 2; ++i)
                controller->SetInputUsage(controller->GetInputs(i), iuSoftMonitored, controller);
        fence = TModelObject::Create<TLoop>(Loops, "North fence");
        gate = TModelObject::Create<TLoop>(Loops, "Gate");
        // Both soft-monitored inputs of the first controller are taken now. On the second one,
        // Yard takes input 1 below, which leaves input 0 as the only free one in the whole setup.
        fence->SetInput(panel->GetInputs(0));
        gate->SetInput(panel->GetInputs(1));
        spare->GetInputs(1)->SetName("Spare IN2");
        TModelObject::Create<TLoop>(Loops, "Yard")->SetInput(spare->GetInputs(1));
        TModelObject::Create<TLoopIndicationType>(LoopIndicationTypes, "Blinking");
    });
    const auto name = [](const TModelObject* object) { return QString::fromStdString(object->GetName()); };
    // The form comes from the dispatcher, so the test also covers which editor belongs to a loop.
    // The unique_ptr owns it and the cast pointer only borrows it; a null or different form ends
    // at the assertion.
    std::unique_ptr<TfrmEditObject> form(CreateObjectEditor(fence));
    auto* editor = dynamic_cast<TfrmEditLoop*>(form.get());
    ASSERT_NE(editor, nullptr);
    editor->SetObject(fence);
    // Tessornet_01 has no free input and is listed only because the loop already sits on it, while
    // Tessornet_02 is listed for its free input 0.
    EXPECT_EQ(Items(editor->cbController), QStringList({"<None>", "Tessornet_01", "Tessornet_02"}));
    EXPECT_EQ(editor->cbController->currentText(), "Tessornet_01");
    EXPECT_EQ(Items(editor->cbInput), QStringList({name(panel->GetInputs(0))}));
    EXPECT_EQ(editor->cbInput->currentIndex(), 0);
    // With a single entry there is nothing to choose and the list is grey. With two entries, as
    // for the other loop at the end, it is enabled.
    EXPECT_FALSE(editor->cbInput->isEnabled());
    EXPECT_EQ(Items(editor->cbIndicationType), QStringList({"<None>", "Blinking"}));
    EXPECT_EQ(editor->cbIndicationType->currentIndex(), 0);

    // Another controller offers its free input only, and selects it.
    Select(editor->cbController, "Tessornet_02");
    EXPECT_EQ(Items(editor->cbInput), QStringList({name(spare->GetInputs(0))}));
    EXPECT_EQ(editor->cbInput->currentIndex(), 0);
    Select(editor->cbIndicationType, "Blinking");
    editor->ApplyChanges();
    Stored(fence, [&](const TLoop& stored) {
        ASSERT_NE(stored.GetInput(), nullptr);
        EXPECT_EQ(stored.GetInput()->GetObjectId(), spare->GetInputs(0)->GetObjectId());
        ASSERT_NE(stored.GetIndicationType(), nullptr);
        EXPECT_EQ(stored.GetIndicationType()->GetName(), "Blinking");
    });

    // No input selected stops the apply; "<None>" unbinds.
    editor->cbInput->setCurrentIndex(-1);
    editor->edName->setText("Fence renamed");
    EXPECT_EQ(MessageOf([&] { editor->ApplyChanges(); }), SNoControllerInputSelected);
    // The old name in the storage shows that the refused apply saved nothing. The text typed stays
    // in the field and is stored by the next apply, together with the unbinding.
    EXPECT_EQ(StoredName(fence), "North fence");
    Select(editor->cbController, "<None>");
    EXPECT_EQ(Items(editor->cbInput), QStringList({"<None>"}));
    editor->ApplyChanges();
    editor->SetObject(nullptr);
    Stored(fence, [](const TLoop& stored) {
        EXPECT_EQ(stored.GetName(), "Fence renamed");
        EXPECT_EQ(stored.GetInput(), nullptr);
    });

    // The freed input is offered to the other loop beside its own.
    editor->SetObject(gate);
    // Input 0 has been free since the first apply moved the other loop to Tessornet_02. It comes
    // first because the list follows the order of the inputs, so the loop's own input 1 is second
    // and still selected.
    EXPECT_EQ(Items(editor->cbInput), QStringList({name(panel->GetInputs(0)), name(panel->GetInputs(1))}));
    EXPECT_EQ(editor->cbInput->currentText(), name(panel->GetInputs(1)));
    EXPECT_TRUE(editor->cbInput->isEnabled());
    editor->SetObject(nullptr);
}

// No level timeout shows unchecked with 1 and stores -1; the controller list starts with the mark.
TEST_F(ElementEditorsTest, AnElevatorWithoutTimeoutStoresMinusOne) {
    TElevator* elevator = nullptr;
    TController* master = nullptr;
    Change([&] {
        master = NewController(598, "Tessornet_RC_E");
        elevator = static_cast<TElevator*>(TModelObject::CreateOfClass(_Elevator, Elevators, "Lift"));
        elevator->SetFloorCount(4);
        elevator->SetFloorSelectionTimeout(-1);
    });
    TfrmEditElevator editor;
    editor.SetObject(elevator);
    EXPECT_FALSE(editor.cbFloorSelectionTimeout->isChecked());
    // The 1 is only what the greyed field shows. The apply below, with the box still unchecked,
    // must store -1 and not this number.
    EXPECT_EQ(editor.seFloorSelectionTimeout->value(), 1);
    EXPECT_FALSE(editor.seFloorSelectionTimeout->isEnabled());
    EXPECT_EQ(editor.cbController->itemText(0), GetDisconnectedMark());
    EXPECT_EQ(editor.seFloorCount->maximum(), 64);
    ASSERT_GE(Select(editor.cbController, "Tessornet_RC_E"), 0);
    // The levels go from 4 to 40, within the maximum of 64, in the same apply that attaches the
    // controller.
    editor.seFloorCount->setValue(40);
    editor.ApplyChanges();
    Stored(elevator, [&](const TElevator& stored) {
        EXPECT_EQ(stored.GetFloorSelectionTimeout(), -1);
        EXPECT_EQ(stored.GetFloorCount(), 40);
        ASSERT_NE(stored.GetController(), nullptr);
        EXPECT_EQ(stored.GetController()->GetObjectId(), master->GetObjectId());
    });
    // The editor still holds the elevator after the first apply, so this second one also covers
    // going on with an object that was just saved. Checking the box is what makes the number
    // count: 20 is stored in place of -1.
    editor.cbFloorSelectionTimeout->setChecked(true);
    editor.seFloorSelectionTimeout->setValue(20);
    editor.ApplyChanges();
    editor.SetObject(nullptr);
    Stored(elevator, [](const TElevator& stored) { EXPECT_EQ(stored.GetFloorSelectionTimeout(), 20); });
}

class PrintReaderEditorTest : public ElementEditorsTest {
protected:
    void TearDown() override {
        // The wait is static and so shared by all print reader editors of the process. Putting
        // five seconds back here keeps a test's 300 milliseconds from reaching later tests, also
        // when the test stopped at a failed assertion.
        TfrmEditPrintReader::SetPrinterListWait(std::chrono::seconds(5));
        ElementEditorsTest::TearDown();
    }
    // The printer-list requests stored now.
    int StoredRequests() {
        // Counts through a client of its own, so that only requests really in the storage are seen
        // and one left behind by the editor would show up.
        TClient other(ConnectionString());
        std::lock_guard lock(*other.Storage);
        TAdoRemoteCallCollection collection(true, "Tessornet_check");
        int count = 0;
        // The enumeration runs inside a transaction. The scope is declared before the enumerator,
        // so it is closed only after the enumerator is gone.
        TOBTransactionScope scope(*other.Storage);
        auto calls = collection.GetEnumerator(*other.Storage, _PrinterRequestRemoteCall, 0);
        while (calls->MoveNext())
            ++count;
        return count;
    }
};

// Each opening asks the service for its printers and removes the request again, answered or not.
TEST_F(PrintReaderEditorTest, ThePrinterListComesFromTheServiceAndTheRequestGoes) {
    TPrintReader* reader = nullptr;
    Change([&] {
        reader =
            TPrintReader::Create(Devices, "Tessornet printer", GetRequestDriverProc()(2), nullptr, 1, 1, 0);
        reader->SetPrinterName("Hall");
    });
    ASSERT_NE(reader, nullptr);
    // The answer comes from a separate program that has to start and connect first, so this part
    // allows more time than the five seconds TearDown puts back.
    TfrmEditPrintReader::SetPrinterListWait(std::chrono::seconds(15));
    // The second opening uses a new editor and a new service process, which shows that the first
    // one left nothing behind that would disturb it.
    for (int opening = 0; opening < 2; ++opening) {
        SCOPED_TRACE(opening);
        // The program is started before SetObject, because the list is already expected to be
        // filled when SetObject returns. The last two arguments are the printer names it reports.
        const pid_t service =
            StartTestProgram("kord_desk_test_program",
                             {"--printers", ConnectionString(), "tester", "secret", "Hall", "Office"});
        TfrmEditPrintReader editor;
        editor.SetObject(reader);
        // Checked before the list, so that a failure of the helper program is reported as such and
        // not as missing printers.
        ASSERT_TRUE(ClientProcessSucceeded(service));
        EXPECT_EQ(Items(editor.cbPrinter), QStringList({SNoPrinterSelected, "Hall", "Office"}));
        EXPECT_EQ(editor.cbPrinter->currentText(), "Hall");
        // The editor is still open here, so the request is removed when the asking is over and not
        // when the editor closes.
        EXPECT_EQ(StoredRequests(), 0);
        editor.SetObject(nullptr);
    }

    // Nobody answers: only the placeholder, and the request is gone all the same. The placeholder
    // chosen stores no printer.
    TfrmEditPrintReader::SetPrinterListWait(std::chrono::milliseconds(300));
    TfrmEditPrintReader editor;
    editor.SetObject(reader);
    EXPECT_EQ(Items(editor.cbPrinter), QStringList({SNoPrinterSelected}));
    EXPECT_EQ(StoredRequests(), 0);
    editor.cbPrinter->setCurrentIndex(0);
    editor.ApplyChanges();
    editor.SetObject(nullptr);
    // The placeholder's text must not be saved as if it were a printer: the empty name replaces
    // the earlier "Hall".
    Stored(reader, [](const TPrintReader& stored) { EXPECT_EQ(stored.GetPrinterName(), ""); });
}

// One row per controller type, with a shown and an enabled flag for each of the three door
// buttons. The last flag covers both the elevator button and the floor count, which appear
// together.
struct TNewDoorsCase {
    int32_t Type;
    bool Offered;
    bool OneWayShown, OneWayEnabled, TwoWayShown, TwoWayEnabled, TwoOneWayShown, TwoOneWayEnabled, Elevator;
};

// What the dialog offers follows the controller's readers and type.
TEST_F(ElementEditorsTest, TheNewDoorsDialogOffersWhatTheControllerServes) {
    const TNewDoorsCase cases[] = {
        // type   offered one-way       two-way       two one-way   elevator
        {585, true, true, true, true, true, true, true, false},        // two readers: all three
        {73, true, true, true, true, false, true, false, false},       // one reader: one-way only
        {586, true, false, true, true, true, false, true, false},      // passage counter: two-way only
        {77, true, true, true, true, true, true, false, false},        // no two one-way doors
        {598, true, false, true, false, true, false, true, true},      // elevator master
        {590, false, false, false, false, false, false, false, false}, // no readers
    };
    for (const TNewDoorsCase& c : cases) {
        SCOPED_TRACE(c.Type);
        TController* controller = nullptr;
        Change([&] { controller = NewController(c.Type, "Tessornet_" + std::to_string(c.Type)); });
        EXPECT_EQ(TfrmNewDoorsDialog::IsOffered(controller), c.Offered);
        // For a controller without an offer the dialog is not built, so the remaining flags of
        // such a row are never looked at.
        if (!c.Offered) continue;
        TfrmNewDoorsDialog dialog(controller);
        EXPECT_EQ(dialog.btnOneWayDoor->isVisibleTo(&dialog), c.OneWayShown);
        // The enabled state is compared for hidden buttons too, so a row has to give it correctly
        // even where the shown flag is false. For type 586 the one-way button is hidden but still
        // enabled.
        EXPECT_EQ(dialog.btnOneWayDoor->isEnabled(), c.OneWayEnabled);
        EXPECT_EQ(dialog.btnTwoWayDoor->isVisibleTo(&dialog), c.TwoWayShown);
        EXPECT_EQ(dialog.btnTwoWayDoor->isEnabled(), c.TwoWayEnabled);
        EXPECT_EQ(dialog.btnTwoOneWayDoors->isVisibleTo(&dialog), c.TwoOneWayShown);
        EXPECT_EQ(dialog.btnTwoOneWayDoors->isEnabled(), c.TwoOneWayEnabled);
        EXPECT_EQ(dialog.btnElevator->isVisibleTo(&dialog), c.Elevator);
        EXPECT_EQ(dialog.seFloorCount->isVisibleTo(&dialog), c.Elevator);
        if (c.Elevator) {
            EXPECT_EQ(dialog.seFloorCount->value(), 8);
            EXPECT_EQ(dialog.seFloorCount->maximum(), 64);
            EXPECT_EQ(dialog.btnCancel->text(), "Don't add elevator");
        }
    }
}

// Two one-way doors beside an existing "New door" get two further unique names, in one save; an elevator
// gets its levels. The first door becomes the selected object.
TEST_F(ElementEditorsTest, TheNewDoorsDialogCreatesInOneSave) {
    TController *panel = nullptr, *lift = nullptr;
    TPhysicalDoor* existing = nullptr;
    Change([&] {
        panel = NewController(585, "Tessornet_01");
        lift = NewController(598, "Tessornet_RC_E");
        existing = NewDoor("New door", nullptr, dtOneSided);
    });
    {
        TfrmNewDoorsDialog dialog(panel);
        WindowNotifier().GetHistory().Clear();
        // The handler is called directly and the dialog is never executed. An accepted result
        // takes the place of the closed window.
        dialog.btnTwoOneWayDoorsClick();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    ASSERT_EQ(panel->GetDoorsCount(), 2);
    // A set drops duplicates: two doors with the same name would leave a size of 1. Size 2
    // together with no "New door" in it proves that both names are new and differ from each other.
    std::set<std::string> names;
    for (int32_t i = 0; i < panel->GetDoorsCount(); ++i) {
        Stored(panel->GetDoor(i), [&](const TPhysicalDoor& stored) {
            names.insert(stored.GetName());
            EXPECT_EQ(stored.GetDoorType(), dtOneSided);
            ASSERT_NE(stored.GetController(), nullptr);
            EXPECT_EQ(stored.GetController()->GetObjectId(), panel->GetObjectId());
        });
    }
    EXPECT_EQ(names.size(), 2u);
    EXPECT_EQ(names.count("New door"), 0u);
    EXPECT_EQ(StoredName(existing), "New door");

    TfrmNewDoorsDialog dialog(lift);
    dialog.seFloorCount->setValue(64);
    dialog.btnElevatorClick();
    // The elevator made is found again by its controller, since the test gets no object back from
    // the dialog. Entries that are no TElevator give null and are skipped.
    TElevator* made = nullptr;
    for (int32_t i = 0; i < Elevators->GetCount(); ++i)
        if (auto* elevator = Elevators->GetItemsAs<TElevator>(i);
            elevator && elevator->GetController() == lift)
            made = elevator;
    ASSERT_NE(made, nullptr);
    Stored(made, [](const TElevator& stored) {
        EXPECT_EQ(stored.GetName(), "New elevator");
        EXPECT_EQ(stored.GetFloorCount(), 64);
    });

    // A refusal of the model rolls the whole creation back and the dialog stays.
    TfrmNewDoorsDialog refused(panel);
    // The count is taken before the attempt, so an elevator that was created and not rolled back
    // would make it one higher afterwards.
    const int32_t elevators = Elevators->GetCount();
    // Calling the handler directly also lets its exception reach the test; Qt does not support
    // exceptions thrown through a signal's delivery.
    EXPECT_ANY_THROW(refused.btnElevatorClick()) << "a door controller serves no elevator";
    EXPECT_EQ(Elevators->GetCount(), elevators);
    EXPECT_NE(refused.result(), QDialog::Accepted);
    // The two doors are those made by the first dialog; the failed attempt neither adds to them
    // nor takes one away.
    EXPECT_EQ(panel->GetDoorsCount(), 2);
}
