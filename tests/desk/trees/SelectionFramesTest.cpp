// The two-tree selection frames over a stored installation: what binding, moving, selecting all and
// inverting put into the working selection, what applying writes (and that nothing else does), the
// categories of an operator account's visibility, an operator who may not see everything, the door
// check list, the event messages, and a dialog whose applied set another program reads.
#include "desk/controls/TreeFrameFixture.h"

#include "core/access/DoorGroup.h"
#include "core/access/Room.h"
#include "core/access/RoomGroup.h"
#include "core/drawings/MyDrawing.h"
#include "core/events/EventMessage.h"
#include "core/events/EventMessageGroup.h"
#include "core/hardware/Controller.h"
#include "core/hardware/Host.h"
#include "core/hardware/PhysicalAccessPoint.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/hardware/Port.h"
#include "core/registry/KordRegistry.h"
#include "core/reports/QuickRequest.h"
#include "core/reports/Report.h"
#include "core/reports/ReportGroup.h"
#include "core/settings/Settings.h"
#include "core/settings/User.h"
#include "desk/common/OperatorRights.h"
#include "desk/common/UnpluggedUnitsNode.h"
#include "desk/trees/frameDoorsSelect.h"
#include "desk/trees/frameDoorsSelectSimple.h"
#include "desk/trees/frameHardwareSelect.h"
#include "desk/trees/frameHardwareView.h"
#include "desk/trees/frameMessagesSelect.h"
#include "desk/trees/framePersonnelView.h"
#include "desk/trees/frameReportsView.h"
#include "link/framework/DeviceDriver.h"
#include "link/framework/DriverSet.h"
#include "link/framework/DriverTable.h"
#include "link/framework/DriverUnit.h"
#include "rtl/DeviceTypes.h"

#include <QtTest/QTest>
#include <QtWidgets/QDialog>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

using namespace kord;
using namespace kord::test;

namespace {

// Drives the selection frames the way an operator would, against a small installation that SetUp
// stores anew for each test. Most tests put objects into target, bind it to a frame, click through
// the trees, and compare the frame's working selection with target before and after
// ApplySelection. The frame works on a selection of its own, so a change shows in GetSelection at
// once but in target only after applying. Object kinds, folders, category mode and rights are set
// before binding. TearDown takes things down in the reverse direction and leaves the base fixture
// for last.
class SelectionFramesTest : public TreeFrameTest {
protected:
    void SetUp() override {
        TreeFrameTest::SetUp();
        // An assertion or skip in the base SetUp returns only from that function, so it is asked
        // again here; otherwise the code below would run without a prepared store.
        if (IsSkipped() || HasFatalFailure()) return;
        // Set before the driver unit starts and set back in TearDown only after the unit has
        // ended, so the value does not change under a running unit.
        ASSERT_TRUE(KordRegistry().SetBoolean("", "SerialDeviceEnabled", true));
        StartDriverUnit();
        RegisterStaticDrivers(*Drivers);
        RegisterHostDrivers(*Drivers);
        // Every test starts with unrestricted rights. The test of the restricted operator loads
        // the clerk over this, and TearDown clears it.
        OperatorRights().PermitEverything();
        CreateUnpluggedUnitsNode();
        Save([&] {
            // The driver is looked up by type, so both driver registrations above have to come
            // first.
            host = Drivers->GetDriverByType(255)->CreateDevice("Tessornet_01 host", nullptr, 0, 0, 2);
            TDeviceDriver::CreatePortsByNames(host, {"COM1", "Ethernet"}, {});
            // The port is found by its name and not by its position, so the order in which the
            // ports were created does not matter.
            for (int32_t i = 0; i < host->GetPorts()->GetCount(); ++i)
                if (host->GetPorts()->GetPorts(i)->GetName() == "Ethernet")
                    ethernet = host->GetPorts()->GetPorts(i);
            // A device that is not a TController gives null here; the assertions after the saving
            // catch that.
            first = dynamic_cast<TController*>(TDeviceDriver::AddNewDevice(585, "Tessornet_01", ethernet, 2));
            second =
                dynamic_cast<TController*>(TDeviceDriver::AddNewDevice(585, "Tessornet_02", ethernet, 3));
            // The three doors differ on purpose: the main door has two sides and a controller, the
            // spare door has neither set, and the gate is a plain TDoor that belongs to no group.
            mainDoor = TModelObject::Create<TPhysicalDoor>(Doors, "Main door");
            mainDoor->SetDoorType(dtTwoSided);
            mainDoor->SetController(first);
            spareDoor = TModelObject::Create<TPhysicalDoor>(Doors, "Spare door");
            northWing = TModelObject::Create<TDoorGroup>(DoorGroups, "North wing");
            mainDoor->SetParentGroup(northWing);
            spareDoor->SetParentGroup(northWing);
            gate = TModelObject::Create<TDoor>(Doors, "Gate");
            // One room stands in a group and one outside it, so the tests can tell a group that is
            // written from a lone room.
            eastWing = TModelObject::Create<TRoomGroup>(RoomGroups, "East wing");
            office = TModelObject::Create<TRoom>(Rooms, "Office");
            office->SetParentGroup(eastWing);
            hall = TModelObject::Create<TRoom>(Rooms, "Hall");
            for (const char* name : {"Basement", "Ground floor", "Roof"})
                plans.push_back(TModelObject::Create<TPlan>(Plans, name));
            // Two messages share a group and the third has none; moving the group must therefore
            // leave tamper behind.
            alarms = TModelObject::Create<TEventMessageGroup>(MessageGroups, "Tessornet_01 alarms");
            fire = TEventMessage::Create(Messages, "Tessornet_01 fire", 9001, 0);
            smoke = TEventMessage::Create(Messages, "Tessornet_01 smoke", 9002, 0);
            fire->SetParent(alarms);
            smoke->SetParent(alarms);
            tamper = TEventMessage::Create(Messages, "Tessornet_01 tamper", 9003, 0);
            clerk = TModelObject::Create<TUser>(Users, "Clerk");
            clerk->SetPermissions(MakeUserPermissions({upHardware}));
        });
        // Asserted outside the lambda, because a failed assertion returns from the function it
        // stands in and here that has to be SetUp.
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        target = TModelSet::Create(nullptr, _ModelObject, false);
        // Whatever the saving has queued is handled now, before a test builds its frame and counts
        // changes.
        ProcessPendingEvents();
    }
    void TearDown() override {
        // When the base fixture did not get as far as a dispatcher, nothing of this class was
        // started and there is nothing to undo.
        if (FDispatcher) {
            // A SetUp stopped by one of its assertions leaves target null.
            if (target) {
                target->Clear();
                target->Destroy();
            }
            ProcessPendingEvents();
            EndDriverUnit();
            EXPECT_TRUE(KordRegistry().SetBoolean("", "SerialDeviceEnabled", false));
            FreeUnpluggedUnitsNode();
            OperatorRights().Clear();
        }
        TreeFrameTest::TearDown();
    }

    // Collects the pointers into a std::set, so comparisons go by identity and ignore order. A
    // duplicate would vanish here, which is why some tests look at GetCount as well.
    static std::set<TOBPersistent*> Members(TModelSet& set) {
        std::set<TOBPersistent*> members;
        for (int32_t i = 0; i < set.GetCount(); ++i)
            members.insert(set.GetItems(i));
        return members;
    }
    // Joins the controller's readers, inputs, outputs and fuses into one set. A controller without
    // one of these sets gives null, which the loop condition skips.
    static std::set<TOBPersistent*> Elements(TController* controller) {
        std::set<TOBPersistent*> elements;
        for (TModelSet* set : {controller->GetReaderSet(), controller->GetInputSet(),
                               controller->GetOutputSet(), controller->GetFuseSet()})
            for (int32_t i = 0; set && i < set->GetCount(); ++i)
                elements.insert(set->GetItems(i));
        return elements;
    }
    static bool Has(TModelSet& set, TOBPersistent* object) { return set.IsContain(object); }
    // Selects the object's node in the tree and clicks the button.
    static void Click(TframeTreeView& tree, const TOBPersistent* object, QToolButton* button) {
        // A failed assertion in this helper ends only the helper: the calling test goes on with
        // the button not clicked, and its own checks then fail too.
        tree.SelectObject(object);
        ASSERT_NE(tree.FindNode(object), nullptr) << "no node to click";
        button->click();
    }
    static TOBPersistent* Selected(const TframeTreeView& tree) { return tree.GetSelectedObject(); }

    THost* HostDevice() const { return dynamic_cast<THost*>(host); }

    // Plain pointers, null until SetUp has filled them. TearDown destroys only target among them.
    TDevice* host = nullptr;
    TPort* ethernet = nullptr;
    TController *first = nullptr, *second = nullptr;
    TPhysicalDoor *mainDoor = nullptr, *spareDoor = nullptr;
    TDoorGroup* northWing = nullptr;
    TDoor* gate = nullptr;
    TRoomGroup* eastWing = nullptr;
    TRoom *office = nullptr, *hall = nullptr;
    std::vector<TPlan*> plans;
    TEventMessageGroup* alarms = nullptr;
    TEventMessage *fire = nullptr, *smoke = nullptr, *tamper = nullptr;
    TUser* clerk = nullptr;
    // The set that most tests bind to a frame. It is emptied before it is destroyed, and tests
    // that loop over cases clear it at the start of each round.
    TModelSet* target = nullptr;
};

// The mover of the tests: tells what it was given and with which flag, and moves as the hardware frame.
class TRecordingMover : public TSelectObjectInTreeView {
public:
    // The direction goes to the base class and comes back through GetSelect; the frame is kept
    // here as well, since MoveObject calls it directly.
    TRecordingMover(TframeHardwareSelect& frame, bool select)
        : TSelectObjectInTreeView(frame, select), Frame(frame) {}
    std::vector<std::pair<TOBPersistent*, bool>> Moved;

protected:
    // Notes the object and the flag before anything moves, then lets the frame change its
    // selection and the base class do its own part. Moved thus holds the objects in the order in
    // which they were handed over.
    void MoveObject(TOBPersistent* object) override {
        Moved.emplace_back(object, GetFirstNode());
        Frame.SelectHardware(object, GetSelect(), GetFirstNode());
        TSelectObjectInTreeView::MoveObject(object);
    }

private:
    TframeHardwareSelect& Frame;
};

} // namespace

// Follows one working selection through its life: {0} on binding, {0, 1} after a click, the same
// after binding the same set again, dropped on unbinding, {0} once more, and at last {0, 2}
// applied.
TEST_F(SelectionFramesTest, OnlyApplyWritesTheTargetAndBindingItAgainKeepsTheWorkingSelection) {
    TframeHardwareSelect frame;
    frame.SetObjectKinds(hkPlans);
    int changes = 0;
    frame.OnChange = [&](TframeSelect&) { ++changes; };
    EXPECT_FALSE(frame.btnSelectOne->isEnabled());
    // Added before binding, because the working selection starts from what the target holds at
    // that moment.
    target->Add(plans[0]);
    frame.SetTargetSet(target);
    EXPECT_TRUE(frame.btnSelectOne->isEnabled());
    // Unbound, the trees offer nothing; bound, the chosen plan stands on the right.
    EXPECT_NE(frame.frameHardwareSelected->FindNode(plans[0]), nullptr);
    EXPECT_EQ(frame.frameHardwareUnselected->FindNode(plans[0]), nullptr);

    Click(*frame.frameHardwareUnselected, plans[1], frame.btnSelectOne);
    // At least one notice is asked for and not exactly one, so the frame is free to report a click
    // in several steps.
    EXPECT_GE(changes, 1);
    EXPECT_EQ(Members(*frame.GetSelection()), (std::set<TOBPersistent*>{plans[0], plans[1]}));
    // Binding the set that is already bound is no reset: plan 1, chosen but not yet applied, must
    // survive it.
    frame.SetTargetSet(target);
    EXPECT_EQ(Members(*frame.GetSelection()), (std::set<TOBPersistent*>{plans[0], plans[1]}));
    // A dialog cancelled: the target is as it was, and binding it anew starts from it.
    EXPECT_EQ(Members(*target), (std::set<TOBPersistent*>{plans[0]}));
    // Unbinding throws the working selection away without writing it, and the buttons have nothing
    // left to act on.
    frame.SetTargetSet(nullptr);
    EXPECT_EQ(Members(*target), (std::set<TOBPersistent*>{plans[0]}));
    EXPECT_FALSE(frame.btnSelectOne->isEnabled());
    frame.SetTargetSet(target);
    EXPECT_EQ(Members(*frame.GetSelection()), (std::set<TOBPersistent*>{plans[0]}));

    Click(*frame.frameHardwareUnselected, plans[2], frame.btnSelectOne);
    frame.ApplySelection();
    // Plan 1 was dropped with the unbound selection, so it must not turn up here beside plan 2.
    EXPECT_EQ(Members(*target), (std::set<TOBPersistent*>{plans[0], plans[2]}));
}

TEST_F(SelectionFramesTest, MovingAFoldersLastChildTakesTheFolderAlongAndTellsTheMover) {
    TframeHardwareSelect frame;
    frame.SetObjectKinds(hkPlans);
    // Without folders there would be no node for Plans, and nothing to take along with the last
    // child.
    frame.SetShowFolders(true);
    frame.SetTargetSet(target);
    TframeHardwareView& available = *frame.frameHardwareUnselected;
    ASSERT_NE(available.FindNode(Plans), nullptr);
    EXPECT_EQ(frame.frameHardwareSelected->FindNode(Plans), nullptr);
    // Stops one short of the end: of the three plans the first two move and the last stays, so the
    // folder still has a child on the left.
    for (size_t i = 0; i + 1 < plans.size(); ++i)
        Click(available, plans[i], frame.btnSelectOne);
    ASSERT_NE(available.FindNode(Plans), nullptr);

    available.SelectObject(plans.back());
    // The frame's own button is bypassed here, so that the recording mover sees each object of the
    // move.
    TRecordingMover mover(frame, true);
    mover.Execute(available, *frame.frameHardwareSelected);
    // The selected plan comes first and carries the flag; its folder, now empty, follows as a
    // second object without it.
    EXPECT_EQ(mover.Moved,
              (std::vector<std::pair<TOBPersistent*, bool>>{{plans.back(), true}, {Plans, false}}));
    EXPECT_EQ(available.FindNode(Plans), nullptr);
    EXPECT_NE(frame.frameHardwareSelected->FindNode(Plans), nullptr);
    // The moved plan is the one selected on the other side.
    EXPECT_EQ(Selected(*frame.frameHardwareSelected), plans.back());
}

TEST_F(SelectionFramesTest, RepeatedClicksWalkDownTheListAndADoubleClickMovesBack) {
    TframeHardwareSelect frame;
    frame.SetObjectKinds(hkPlans);
    // The frame needs a size and has to be shown, because the double click further down aims at a
    // node's place on the screen.
    frame.resize(600, 400);
    frame.show();
    frame.SetTargetSet(target);
    TframeHardwareView& available = *frame.frameHardwareUnselected;
    // Only the first plan is selected by the test. After that each click has to leave the next
    // plan selected, or the following round finds nothing to move.
    available.SelectObject(plans[0]);
    std::vector<TOBPersistent*> moved;
    for (size_t i = 0; i < plans.size(); ++i) {
        // Read before the click, since the click takes this object out of the tree.
        TOBPersistent* current = Selected(available);
        ASSERT_NE(current, nullptr) << "click " << i;
        frame.btnSelectOne->click();
        moved.push_back(current);
    }
    EXPECT_EQ(moved, (std::vector<TOBPersistent*>{plans[0], plans[1], plans[2]}));
    EXPECT_EQ(frame.GetSelection()->GetCount(), 3);

    // A double click on a chosen plan sends it back.
    QTreeWidget* control = frame.frameHardwareSelected->GetTreeControl();
    QTreeWidgetItem* node = frame.frameHardwareSelected->FindNode(plans[1]);
    ASSERT_NE(node, nullptr);
    // Until the window is exposed its items may have no final place, and the mouse events could
    // miss the node.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    // The rectangle is in the viewport's coordinates, so the clicks are sent to the viewport and
    // not to the tree widget.
    const QPoint point = control->visualItemRect(node).center();
    // As the operator's mouse goes: the first press selects the node, the second one doubles it.
    QTest::mouseClick(control->viewport(), Qt::LeftButton, Qt::NoModifier, point);
    QTest::mouseDClick(control->viewport(), Qt::LeftButton, Qt::NoModifier, point);
    EXPECT_FALSE(Has(*frame.GetSelection(), plans[1]));
    EXPECT_NE(available.FindNode(plans[1]), nullptr);
    // The plan sent back is selected where it arrives, as with a move in the other direction.
    EXPECT_EQ(Selected(available), plans[1]);
}

TEST_F(SelectionFramesTest, AControllerBringsItsElementsOfTheChosenKindsAndAPointItsPhysicalPoint) {
    TPhysicalAccessPoint* physical = mainDoor->GetCorrespondPhysicalAccessPoint(mainDoor->GetEntrance());
    ASSERT_NE(physical, nullptr);
    // Everything that hangs on the first controller: its elements, the controller itself, the
    // door, both sides of the door and the physical points that serve them. Each case filters this
    // one set for its expectation.
    std::set<TOBPersistent*> all = Elements(first);
    all.insert({first, mainDoor, mainDoor->GetEntrance(), mainDoor->GetExit(), physical,
                mainDoor->GetCorrespondPhysicalAccessPoint(mainDoor->GetExit())});
    // One row of the table: the kinds the frame is told to handle, and a predicate that picks from
    // the full set the objects which must then be selected.
    struct TCase {
        const char* What;
        uint16_t Kinds;
        std::function<bool(TOBPersistent*)> Expected;
    };
    // With controllers and inputs, for example, the expectation is the first controller plus its
    // inputs; its readers, outputs, fuses and the door with its points fall out.
    const std::vector<TCase> cases = {
        {"every kind", DefaultHardwareKinds, [](TOBPersistent*) { return true; }},
        {"controllers and inputs", hkControllers | hkInputs,
         [&](TOBPersistent* object) { return object == first || dynamic_cast<TInput*>(object); }},
        {"doors only", hkDoors, [&](TOBPersistent* object) { return object == mainDoor; }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        target->Clear();
        // A new frame for each row, so nothing chosen under one mask is left over for the next.
        TframeHardwareSelect frame;
        frame.SetObjectKinds(c.Kinds);
        frame.SetTargetSet(target);
        // Calls the frame directly and not through a click: with doors only, the controller itself
        // is not among the selected objects, yet its door must still come along.
        frame.SelectHardware(first, true, true);
        std::set<TOBPersistent*> expected;
        for (TOBPersistent* object : all)
            if (c.Expected(object)) expected.insert(object);
        EXPECT_EQ(Members(*frame.GetSelection()), expected);
    }

    // Moving the door's entrance brings the controller's point that serves it, and nothing else.
    target->Clear();
    // This frame keeps its default kinds, so the point and the physical point are both open to
    // selection.
    TframeHardwareSelect frame;
    frame.SetTargetSet(target);
    Click(*frame.frameHardwareUnselected, mainDoor->GetEntrance(), frame.btnSelectOne);
    // The exit and the door itself stay out: a point brings its own physical point, not its door.
    EXPECT_EQ(Members(*frame.GetSelection()), (std::set<TOBPersistent*>{mainDoor->GetEntrance(), physical}));
    // The controller's node moved as a whole, by the button.
    Click(*frame.frameHardwareUnselected, first, frame.btnSelectOne);
    EXPECT_TRUE(Has(*frame.GetSelection(), mainDoor));
    EXPECT_FALSE(Has(*frame.GetSelection(), second));
    EXPECT_EQ(frame.frameHardwareUnselected->FindNode(first), nullptr);

    // The trees only choose: a door cut and pasted onto a controller stays where it is.
    TframeHardwareView& available = *frame.frameHardwareUnselected;
    // The spare door has no controller, so a paste that went through would show as a controller
    // where there was none.
    available.SelectObject(spareDoor);
    available.CutSelection();
    available.SelectObject(second);
    EXPECT_FALSE(available.PasteCut());
    EXPECT_EQ(spareDoor->GetController(), nullptr);
}

TEST_F(SelectionFramesTest, WithTheElevatorBitNoElevatorSubordinateIsOffered) {
    TDevice* master = nullptr;
    TDevice* slave = nullptr;
    Save([&] {
        master = TDeviceDriver::AddNewDevice(598, "Tessornet_05", ethernet, 4);
        // The port is created with medium 1 and looked up by that number in the next line; the
        // subordinate device hangs on it.
        TDeviceDriver::CreatePortsByNames(master, {"Floors"}, {1});
        slave = TDeviceDriver::AddNewDevice(592, "Tessornet_06", master->GetPortByMedia(1), 1);
    });
    ASSERT_NE(slave, nullptr);
    // A precondition of the test: if type 592 did not count as an elevator subordinate, the bit
    // would have nothing to hide and the checks below would mean nothing.
    ASSERT_TRUE(IsDeviceTypeElevatorSlave(static_cast<uint32_t>(slave->GetTypeCode())));
    // The first round, without the bit, proves that the device is offered otherwise; the second
    // differs from it by that bit alone.
    for (bool hide : {false, true}) {
        SCOPED_TRACE(hide ? "hidden" : "offered");
        target->Clear();
        TframeHardwareSelect frame;
        frame.SetObjectKinds(DefaultHardwareKinds | (hide ? hkHideElevatorSlaves : 0));
        frame.SetTargetSet(target);
        EXPECT_EQ(frame.frameHardwareUnselected->FindNode(slave) != nullptr, !hide);
        // Selecting all has to leave the hidden device out as well, not just the tree, or it would
        // reach the target unseen.
        frame.btnSelectAll->click();
        EXPECT_EQ(Has(*frame.GetSelection(), slave), !hide);
        EXPECT_TRUE(Has(*frame.GetSelection(), master));
        EXPECT_EQ(frame.frameHardwareSelected->FindNode(slave) != nullptr, !hide);
    }
}

TEST_F(SelectionFramesTest, AWholeCategoryIsAFlagUntilOneOfItsMembersLeavesIt) {
    TframeHardwareSelect frame;
    frame.SetCategoryMode(true);
    frame.SetObjectKinds(0x880F);
    frame.SetShowFolders(true);
    // A room is in the target from the start, to show that choosing the plans as a whole leaves
    // the other categories alone.
    target->Add(hall);
    frame.SetTargetSet(target);
    TframeHardwareView& available = *frame.frameHardwareUnselected;
    TframeHardwareView& selected = *frame.frameHardwareSelected;

    // Clicking the folder node takes the whole category, and that turns the flag on.
    Click(available, Plans, frame.btnSelectOne);
    EXPECT_TRUE(frame.GetAllPlans());
    EXPECT_EQ(available.FindNode(Plans), nullptr);
    frame.ApplySelection();
    // The flag stands for the three plans, so none of them is written as a member; the room, whose
    // category is not whole, still is.
    EXPECT_EQ(Members(*target), (std::set<TOBPersistent*>{hall}));
    // Applying leaves the working selection as it was.
    EXPECT_TRUE(Has(*frame.GetSelection(), plans[0]));

    // One plan out: the others are listed one by one.
    Click(selected, plans[1], frame.btnUnselectOne);
    EXPECT_FALSE(frame.GetAllPlans());
    frame.ApplySelection();
    // With the flag gone, the two plans that remain have to be written by name, or they would be
    // lost.
    EXPECT_EQ(Members(*target), (std::set<TOBPersistent*>{hall, plans[0], plans[2]}));

    // The rooms and the whole hardware inverted in: two flags, and only the plan left out is written.
    frame.btnInvertSelection->click();
    // No device was chosen, so inverting chooses them all. Of the plans only the one taken out
    // before comes in, and of the rooms everything but the hall, so neither of those categories is
    // whole.
    EXPECT_TRUE(frame.GetAllDevices());
    EXPECT_FALSE(frame.GetAllPlans());
    EXPECT_FALSE(frame.GetAllRooms());
    frame.ApplySelection();
    EXPECT_EQ(Members(*target), (std::set<TOBPersistent*>{plans[1], eastWing, office}));

    // A category flag set by the host counts on binding: everything of it stands on the right.
    TframeHardwareSelect rebound;
    rebound.SetCategoryMode(true);
    rebound.SetObjectKinds(0x880F);
    rebound.SetShowFolders(true);
    // Set before binding and with an empty target, so the rooms on the right can come from nothing
    // but the flag.
    rebound.SetAllRooms(true);
    target->Clear();
    rebound.SetTargetSet(target);
    EXPECT_EQ(rebound.frameHardwareUnselected->FindNode(Rooms), nullptr);
    EXPECT_NE(rebound.frameHardwareSelected->FindNode(office), nullptr);
    Click(*rebound.frameHardwareSelected, hall, rebound.btnUnselectOne);
    // One room taken out ends the flag, and the group and the office are then listed singly.
    EXPECT_FALSE(rebound.GetAllRooms());
    rebound.ApplySelection();
    EXPECT_EQ(Members(*target), (std::set<TOBPersistent*>{eastWing, office}));
}

TEST_F(SelectionFramesTest, AControllerTheOperatorMayNotSeeNeverReachesTheTarget) {
    Save([&] {
        // Takes away the blanket permission for four classes, then allows the first controller
        // alone by name.
        for (int32_t classId : {_Device, _Room, _Plan, _Door})
            clerk->SetClassPermitted(classId, false);
        clerk->GetPermittedObjects()->Add(first);
    });
    // Replaces the full rights from SetUp. It comes after the saving, so it reads the clerk as
    // changed, and before any frame is built.
    OperatorRights().Load(*clerk);
    // Both have to be out of the operator's sight, or the checks below would prove nothing.
    ASSERT_FALSE(IsObjectPermitted(second));
    ASSERT_FALSE(IsObjectPermitted(ethernet));
    for (bool category : {false, true}) {
        SCOPED_TRACE(category ? "category mode" : "plain");
        target->Clear();
        TframeHardwareSelect frame;
        frame.SetCategoryMode(category);
        frame.SetShowFolders(category);
        frame.SetTargetSet(target);
        EXPECT_EQ(frame.frameHardwareUnselected->FindNode(second), nullptr);
        // The port that the visible controller hangs on moves it, and only it.
        Click(*frame.frameHardwareUnselected, ethernet->GetDevices(), frame.btnSelectOne);
        // The node clicked stands for the port's devices, and both controllers hang on that port;
        // only the visible one may follow.
        EXPECT_TRUE(Has(*frame.GetSelection(), first));
        EXPECT_FALSE(Has(*frame.GetSelection(), second));
        // An empty selection inverted is everything on offer, which makes this a second way for
        // the hidden controller to slip in.
        frame.btnUnselectAll->click();
        frame.btnInvertSelection->click();
        EXPECT_TRUE(Has(*frame.GetSelection(), first));
        EXPECT_FALSE(Has(*frame.GetSelection(), second));
        frame.btnSelectAll->click();
        // Everything the operator sees is not everything: no category is handed out whole.
        EXPECT_FALSE(frame.GetAllDevices());
        // A flag here would hand out the plans this operator cannot see along with the others.
        EXPECT_FALSE(frame.GetAllPlans());
        frame.ApplySelection();
        EXPECT_TRUE(Has(*target, first));
        EXPECT_FALSE(Has(*target, second));
        // The port is shown only as the way to the first controller; being outside the operator's
        // permissions, it is not written.
        EXPECT_FALSE(Has(*target, ethernet));
    }
}

TEST_F(SelectionFramesTest, DoorsMoveWithTheirGroupInTheTreesAndCascadeInTheCheckList) {
    {
        TframeDoorsSelect frame;
        // By default the frame shows the two trees and has no check list at all.
        ASSERT_EQ(frame.frameDoorsSelectSimple, nullptr);
        frame.SetTargetSet(target);
        Click(*frame.frameDoorsUnselected, northWing, frame.btnSelectOneDoor);
        // Other than a message group, a door group is itself a member of the selection, beside its
        // doors.
        EXPECT_EQ(Members(*frame.GetSelection()), (std::set<TOBPersistent*>{northWing, mainDoor, spareDoor}));
        Click(*frame.frameDoorsSelected, spareDoor, frame.btnUnselectOneDoor);
        EXPECT_NE(frame.frameDoorsUnselected->FindNode(spareDoor), nullptr);
        frame.ApplySelection();
        // Taking one door out leaves the group selected in the trees; the check list below behaves
        // differently.
        EXPECT_EQ(Members(*target), (std::set<TOBPersistent*>{northWing, mainDoor}));
        frame.btnInvertSelection->click();
        // There are four objects, the group and three doors. Inverting {North wing, Main door}
        // leaves {Spare door, Gate}.
        EXPECT_EQ(Members(*frame.GetSelection()), (std::set<TOBPersistent*>{spareDoor, gate}));
    }

    // The frame has its list as soon as it is constructed, so the setting must be stored before
    // the next frame is built.
    Save([] { Settings->SetUseSimpleDoorsSelection(true); });
    target->Clear();
    TframeDoorsSelect frame;
    ASSERT_NE(frame.frameDoorsSelectSimple, nullptr);
    // The frame is never shown, so isVisible would be false for any child; isVisibleTo asks
    // whether the trees would appear together with the frame.
    EXPECT_FALSE(frame.frameDoorsUnselected->isVisibleTo(&frame));
    frame.SetTargetSet(target);
    TframeDoorsSelectSimple& list = *frame.frameDoorsSelectSimple;
    QStringList captions;
    for (int i = 0; i < list.lvDoors->topLevelItemCount(); ++i)
        captions << list.lvDoors->topLevelItem(i)->text(0);
    // Groups come before doors and each part is in alphabetical order; the doors are not nested
    // under their group.
    EXPECT_EQ(captions, (QStringList{"North wing", "Gate", "Main door", "Spare door"}));
    int changes = 0;
    frame.OnChange = [&](TframeSelect&) { ++changes; };

    // Checking a group checks its doors with it.
    list.FindItem(northWing)->setCheckState(0, Qt::Checked);
    EXPECT_EQ(list.FindItem(mainDoor)->checkState(0), Qt::Checked);
    EXPECT_EQ(list.FindItem(spareDoor)->checkState(0), Qt::Checked);
    list.FindItem(spareDoor)->setCheckState(0, Qt::Unchecked);
    // A group counts as checked only while all its doors are. Unchecking one door unchecks the
    // group but leaves the other door alone.
    EXPECT_EQ(list.FindItem(northWing)->checkState(0), Qt::Unchecked);
    EXPECT_EQ(list.FindItem(mainDoor)->checkState(0), Qt::Checked);
    EXPECT_GT(changes, 0);
    frame.ApplySelection();
    // The unchecked group is not written, unlike in the trees, where it stayed.
    EXPECT_EQ(Members(*target), (std::set<TOBPersistent*>{mainDoor}));

    // For an operator account, the list checked whole is all doors; else the checked ones.
    TframeDoorsSelect account;
    account.SetCategoryMode(true);
    account.SetTargetSet(target);
    account.frameDoorsSelectSimple->FindItem(gate)->setCheckState(0, Qt::Checked);
    account.ApplySelection();
    EXPECT_FALSE(account.GetAllDoors());
    EXPECT_EQ(Members(*target), (std::set<TOBPersistent*>{mainDoor, gate}));
    // The main door and the gate are still checked after the first applying, so these two complete
    // the list. The element type is spelled out because the two pointers have different types.
    for (TOBPersistent* door : std::initializer_list<TOBPersistent*>{northWing, spareDoor})
        account.frameDoorsSelectSimple->FindItem(door)->setCheckState(0, Qt::Checked);
    account.ApplySelection();
    EXPECT_TRUE(account.GetAllDoors());
    // The flag now says it all, so the target is emptied and not filled with each door.
    EXPECT_EQ(target->GetCount(), 0);
}

TEST_F(SelectionFramesTest, AMessageGroupMovesItsMessagesAndInvertTogglesTheCatalogue) {
    TframeMessagesSelect frame;
    frame.SetTargetSet(target);
    // Groups stand in the trees only for their messages; reports are not offered at all.
    EXPECT_NE(frame.frameMessagesUnselected->FindNode(alarms), nullptr);
    Click(*frame.frameMessagesUnselected, alarms, frame.btnSelectOneObject);
    // The group serves only as a handle: its messages are selected, the group itself is not.
    EXPECT_EQ(Members(*frame.GetSelection()), (std::set<TOBPersistent*>{fire, smoke}));
    EXPECT_EQ(frame.frameMessagesUnselected->FindNode(alarms), nullptr);
    EXPECT_NE(frame.frameMessagesSelected->FindNode(fire), nullptr);

    frame.btnInvertSelection->click();
    // Taken from the whole catalogue and not from the messages created here, so it holds whatever
    // else the catalogue contains.
    std::set<TOBPersistent*> expected = Members(*Messages);
    expected.erase(fire);
    expected.erase(smoke);
    EXPECT_EQ(Members(*frame.GetSelection()), expected);
    EXPECT_TRUE(Has(*frame.GetSelection(), tamper));
    frame.ApplySelection();
    EXPECT_EQ(Members(*target), expected);
}

TEST_F(SelectionFramesTest, ADialogAppliesTheChosenSetForAnotherProgramAndCancelChangesNothing) {
    // The operator's own stored set is bound here in place of target, so that another process can
    // look at the result.
    TModelSet* permitted = clerk->GetPermittedObjects();
    // Plays the dialog once with the same choices for either ending; only the button pressed at
    // the end differs.
    const auto run = [&](bool accept) {
        QDialog dialog;
        auto* layout = new QVBoxLayout(&dialog);
        // The dialog is the frame's parent and deletes it when it goes out of scope at the end of
        // the run.
        auto* frame = new TframeHardwareSelect(&dialog);
        frame->SetCategoryMode(true);
        frame->SetObjectKinds(0x880F);
        frame->SetShowFolders(true);
        layout->addWidget(frame);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
        layout->addWidget(buttons);
        QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
            // The members and the flag for the plans are saved together, so neither can be stored
            // without the other.
            Save([&] {
                frame->ApplySelection();
                clerk->SetClassPermitted(_Plan, frame->GetAllPlans());
            });
            dialog.accept();
        });
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        frame->SetTargetSet(permitted);
        dialog.show();
        Click(*frame->frameHardwareUnselected, plans[1], frame->btnSelectOne);
        Click(*frame->frameHardwareUnselected, hall, frame->btnSelectOne);
        // The dialog is shown and not executed, so this click runs the connected handler directly
        // and the run goes on after it.
        buttons->button(accept ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
        // The set outlives the dialog, so the frame lets go of it before both are destroyed; after
        // a cancel this also drops what was chosen.
        frame->SetTargetSet(nullptr);
    };
    // The process id in the name keeps test processes that run side by side from sharing the file.
    const std::string out =
        (std::filesystem::temp_directory_path() / ("select91-" + std::to_string(getpid()))).string();
    // Lets a separate program read the set by its id and write the members' names to a file, one
    // on each line. What comes back is therefore what was stored, not what this process holds in
    // memory.
    const auto storedNames = [&] {
        std::vector<std::string> names;
        // A missing file would read as an empty list, just like a set without members; the
        // program's success is what tells the two apart.
        EXPECT_TRUE(ClientProcessSucceeded(StartTestProgram(
            "kord_desk_test_program", {"--members", ConnectionString(), "tester", "secret",
                                       std::to_string(permitted->GetObjectId().Value), out})));
        std::ifstream in(out);
        for (std::string line; std::getline(in, line);)
            names.push_back(line);
        // Removed after reading, so the second call cannot pick up the lines of the first.
        std::filesystem::remove(out);
        return names;
    };
    // The cancelled run goes first, while the set is still empty, so anything it wrote would show.
    run(false);
    EXPECT_EQ(permitted->GetCount(), 0);
    EXPECT_EQ(storedNames(), std::vector<std::string>{});
    run(true);
    EXPECT_EQ(storedNames(), (std::vector<std::string>{"Ground floor", "Hall"}));
}

TEST_F(SelectionFramesTest, AnObjectDeletedElsewhereLeavesTheTreesAndTheWorkingSelection) {
    TframeHardwareSelect frame;
    frame.SetObjectKinds(hkPlans);
    target->Add(plans[0]);
    frame.SetTargetSet(target);
    QTreeWidget* chosen = frame.frameHardwareSelected->GetTreeControl();
    QTreeWidget* offered = frame.frameHardwareUnselected->GetTreeControl();
    // No folders are shown, so the plans stand at the top level and can be counted there: one
    // chosen, two offered.
    ASSERT_EQ(chosen->topLevelItemCount(), 1);
    ASSERT_EQ(offered->topLevelItemCount(), 2);
    // The deleted plan is both in the target and in the working selection. The condition given
    // along is that the right tree has lost its node.
    ASSERT_TRUE(OtherWorkstation({"--delete", std::to_string(plans[0]->GetObjectId().Value)},
                                 [&] { return chosen->topLevelItemCount() == 0; }));
    // The second deletion hits a plan that was only offered, so the left tree shrinks from two to
    // one.
    ASSERT_TRUE(OtherWorkstation({"--delete", std::to_string(plans[1]->GetObjectId().Value)},
                                 [&] { return offered->topLevelItemCount() == 1; }));
    EXPECT_EQ(frame.GetSelection()->GetCount(), 0);
    frame.btnSelectAll->click();
    // Only the third plan still exists; selecting all must not bring back either of the deleted
    // ones.
    EXPECT_EQ(Members(*frame.GetSelection()), (std::set<TOBPersistent*>{plans[2]}));
    frame.ApplySelection();
    EXPECT_EQ(Members(*target), (std::set<TOBPersistent*>{plans[2]}));
}

TEST_F(SelectionFramesTest, TheReportsTreePlacesEachKindUnderItsGroupOrFolder) {
    TReportGroup *daily = nullptr, *dailyAccess = nullptr;
    TReport *doorReport = nullptr, *payroll = nullptr;
    TQuickRequest* request = nullptr;
    // Covers a group inside a group, a report in the inner group, a report without a group and a
    // quick request, so that each way of finding a parent is used.
    Save([&] {
        daily = TModelObject::Create<TReportGroup>(ReportGroups, "Daily");
        dailyAccess = TModelObject::Create<TReportGroup>(ReportGroups, "Daily access");
        dailyAccess->SetParent(daily);
        doorReport = TModelObject::Create<TReport>(Reports, "Tessornet_01 doors");
        doorReport->SetParent(dailyAccess);
        payroll = TModelObject::Create<TReport>(Reports, "Payroll");
        request = TModelObject::Create<TQuickRequest>(QuickRequests, "Doors today");
    });
    TframeReportsView tree;
    tree.Activate();
    // Gives "-" for an object without a node, an empty string for a node at the top, and the
    // parent's caption otherwise, so the three outcomes cannot be confused.
    const auto parentCaption = [&](const TOBPersistent* object) -> std::string {
        QTreeWidgetItem* node = tree.FindNode(object);
        if (!node) return "-";
        return node->parent() ? node->parent()->text(0).toStdString() : "";
    };
    const std::vector<std::pair<const TOBPersistent*, std::string>> cases = {
        {daily, "Reports"},          {dailyAccess, "Daily"},      {doorReport, "Daily access"},
        {payroll, "Reports"},        {alarms, "Events messages"}, {fire, "Tessornet_01 alarms"},
        {tamper, "Events messages"}, {request, "Quick requests"},
    };
    for (const auto& [object, parent] : cases)
        EXPECT_EQ(parentCaption(object), parent) << dynamic_cast<const TModelObject*>(object)->GetName();
    // A folder's node stands for the set itself, here the set of messages.
    EXPECT_EQ(tree.GetNodeObject(tree.FindNode(Messages)), Messages);
    // A veto keeps a report out; without folders the groups stand at the top.
    tree.Deactivate();
    // The folders and the veto are changed while the tree is inactive, and activating it again
    // builds it by the new rules.
    tree.SetFolders(0);
    tree.OnAcceptObject = [&](TframeReportsView&, TOBPersistent* object, bool& accept) {
        accept = object != payroll;
    };
    tree.Activate();
    EXPECT_EQ(parentCaption(payroll), "-");
    // The empty caption means the group is present but has no parent; a missing group would have
    // given "-".
    EXPECT_EQ(parentCaption(daily), "");
    EXPECT_EQ(tree.FindNode(Reports), nullptr);
}
