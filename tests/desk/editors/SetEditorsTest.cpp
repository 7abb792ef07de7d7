// The model-set dialog and the controller-group tree on each engine: which frame a set gets and what it
// offers, Apply then Cancel, and the groups written back as another workstation reads them.
#include "desk/editors/EditorFixture.h"

#include "core/hardware/TestControllerDriver.h"

#include "core/access/Room.h"
#include "core/hardware/Controller.h"
#include "core/hardware/ControllerGroup.h"
#include "core/hardware/DeviceDriver.h"
#include "core/hardware/Port.h"
#include "core/personnel/Assignment.h"
#include "core/personnel/Person.h"
#include "core/personnel/PersonGroup.h"
#include "desk/editors/frameEditGroupSet.h"
#include "desk/editors/frmEditController.h"
#include "desk/editors/frmEditModelSet.h"
#include "desk/trees/frameHardwareSelect.h"
#include "desk/trees/frameHardwareView.h"
#include "desk/trees/framePersonnelSelect.h"
#include "desk/trees/framePersonnelView.h"
#include "rtl/DeviceTypes.h"

#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeWidget>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

using namespace kord;
using namespace kord::test;

namespace {

// Works the model-set dialog and the controller-group tree the way an operator would, then checks
// the live objects and what a second client or a separate process reads. Dialog steps are queued
// on a TModalDriver before EditSet is called, because EditSet returns when the dialog has closed.
// The tree tests start with MakeMaster, which fills the fixture's pointers, and reach the group
// frame through a controller editor. Moves, renames and deletions stay in the tree until the
// editor's ApplyChanges writes them, so a test can compare the tree, the model and the database
// separately.
constexpr int32_t PlainType = 20;
constexpr int32_t GroupedOnlyType = 77;
// In MakeMaster this controller has the same empty options as the plain one, so the different drag
// rules for the two come from the type and not from an option.
constexpr int32_t ArveltSubordinateType = 580;

class SetEditorsTest : public EditorTest {
protected:
    // Gives each controller a driver of its own with the options asked for, so what the tree
    // allows is set by the caller. The id is passed for both numbers that Create takes.
    TController* NewController(int32_t type, const std::string& name, TPort* port, int32_t id,
                               TControllerDriverOptions options) {
        auto driver = std::make_shared<TTestControllerDriver>(type, "Type " + std::to_string(type));
        driver->Options = options;
        TController* controller = TController::Create(Devices, name, driver, port, id, id, 0x0105);
        // Types that carry a GID also get a serial made from the id, which keeps it unique within
        // a test: id 5 gives "0000AA000005".
        if (IsDeviceTypeWithGID(static_cast<uint32_t>(type))) {
            char serial[32];
            std::snprintf(serial, sizeof serial, "0000AA%06d", id);
            controller->SetSerial(serial);
        }
        return controller;
    }
    // A master with a second group and three controllers on its bus: one that may go anywhere (in the
    // second group), one that must be grouped (in the default group), an Arvelt subordinate (ungrouped).
    void MakeMaster() {
        // The two masters and their buses come first, since a controller needs its port when it is
        // created. No group is set here for the grouped-only controller, yet it must land in the
        // default group; the assertion after the change confirms it.
        Change([&] {
            master = NewController(PlainType, "Tessornet_01", nullptr, 1, doSupportGroups);
            other = NewController(PlainType, "Tessornet_02", nullptr, 2, doSupportGroups);
            TPort* bus = TPort::Create(master, "RS 485");
            otherBus = TPort::Create(other, "RS 485");
            floor2 = TControllerGroup::Create(master, "Floor 2");
            plain = NewController(PlainType, "Tessornet_01 plain", bus, 3, 0);
            grouped = NewController(GroupedOnlyType, "Tessornet_01 grouped", bus, 4, doGroupedOnly);
            arvelt = NewController(ArveltSubordinateType, "Tessornet_01 arvelt", bus, 5, 0);
            plain->SetParentGroup(floor2);
        });
        ASSERT_EQ(grouped->GetParentGroup(), master->GetDefaultGroup());
    }
    // Matches the current caption, so after a rename a node is found under its new name and the
    // old name gives null.
    static QTreeWidgetItem* Root(const TframeEditGroupSet& frame, const QString& text) {
        for (int i = 0; i < frame.tvGroups->topLevelItemCount(); ++i)
            if (frame.tvGroups->topLevelItem(i)->text(0) == text) return frame.tvGroups->topLevelItem(i);
        return nullptr;
    }
    // Searches the children of each top-level node, the one level where controllers sit, and
    // answers null for a controller the tree does not show.
    static QTreeWidgetItem* NodeOf(const TframeEditGroupSet& frame, const TController* controller) {
        for (int i = 0; i < frame.tvGroups->topLevelItemCount(); ++i)
            for (int c = 0; c < frame.tvGroups->topLevelItem(i)->childCount(); ++c)
                if (TframeEditGroupSet::NodeController(frame.tvGroups->topLevelItem(i)->child(c)) ==
                    controller)
                    return frame.tvGroups->topLevelItem(i)->child(c);
        return nullptr;
    }
    // The group names and each controller's group, as another workstation has them stored.
    std::map<std::string, std::string> StoredGrouping() {
        // The "group " prefix keeps group names apart from controller names in the one map. A
        // controller without a group gets "-", and so does one that could not be loaded.
        std::map<std::string, std::string> grouping;
        TClient client(ConnectionString());
        std::lock_guard lock(*client.Storage);
        const TController* stored = client.LoadIn(master);
        // If the master cannot be loaded, no group entries are added, and the caller's comparison
        // with the expected map fails.
        for (int32_t i = 0; stored && i < stored->GetGroups()->GetCount(); ++i)
            grouping["group " + stored->GetGroups()->GetGroup(i)->GetName()] = "";
        for (const TController* controller : {plain, grouped, arvelt}) {
            const TController* copy = client.LoadIn(controller);
            grouping[controller->GetName()] =
                copy && copy->GetParentGroup() ? copy->GetParentGroup()->GetName() : "-";
        }
        return grouping;
    }
    // Has a separate process open the database and write the set's members to a file, one name to
    // a line, so that nothing cached in this process can affect the answer.
    std::vector<std::string> StoredMembers(const TModelSet* set) {
        // The process id in the name keeps test processes running at the same time from sharing
        // the file.
        const std::string out =
            (std::filesystem::temp_directory_path() / ("set-members-" + std::to_string(getpid()))).string();
        std::vector<std::string> names;
        // A failed run is recorded without ending the function; if there is no file to read, the
        // result is an empty list.
        EXPECT_TRUE(ClientProcessSucceeded(
            StartTestProgram("kord_desk_test_program", {"--members", ConnectionString(), "tester", "secret",
                                                        std::to_string(set->GetObjectId().Value), out})));
        std::ifstream in(out);
        for (std::string line; std::getline(in, line);)
            names.push_back(line);
        std::filesystem::remove(out);
        return names;
    }

    // Filled by MakeMaster and null in tests that do not call it. The model owns the objects;
    // these are plain references.
    TController *master = nullptr, *other = nullptr, *plain = nullptr, *grouped = nullptr, *arvelt = nullptr;
    TPort* otherBus = nullptr;
    TControllerGroup* floor2 = nullptr;
};

} // namespace

// Anna is added and applied, then the dialog is cancelled. Apply has already written the set, so
// Cancel must not take her out again.
TEST_F(SetEditorsTest, ThePersonnelChoiceLeavesOutTheDismissedAndApplyThenCancelKeepsWhatWasApplied) {
    TAssignment* shift = nullptr;
    TPerson *anna = nullptr, *dora = nullptr;
    Change([&] {
        shift = TAssignment::Create(Assignments, "Tessornet_01 night shift", nullptr, {});
        anna = TCardHolder::Create<TPerson>(Personnel, "Anna", nullptr);
        TCardHolder::Create<TPerson>(Personnel, "Ben", nullptr);
        // Creating Dora under PersonnelTrash is what makes her dismissed; Anna and Ben have no
        // parent group.
        dora = TCardHolder::Create<TPerson>(Personnel, "Dora", PersonnelTrash);
    });
    TModalDriver driver;
    // Starts as true so that the check below fails if the dialog step never gets as far as looking
    // for Dora.
    bool offeredDismissed = true;
    driver.Then([&](QDialog& dialog) {
        // A cast to a reference throws if some other dialog has opened, while the frame's pointer
        // cast gives null and is asserted.
        auto& form = dynamic_cast<TfrmEditModelSet&>(dialog);
        EXPECT_EQ(form.windowTitle(), "Select objects");
        auto* frame = dynamic_cast<TframePersonnelSelect*>(form.GetSelectFrame());
        ASSERT_NE(frame, nullptr);
        offeredDismissed = frame->framePersonnelUnselected->FindNode(dora) != nullptr;
        // Apply follows pending changes: disabled in a freshly opened dialog, enabled once a
        // person has moved to the selected side.
        EXPECT_FALSE(form.btnApply->isEnabled());
        frame->framePersonnelUnselected->SelectObject(anna);
        frame->btnSelectOnePerson->click();
        EXPECT_TRUE(form.btnApply->isEnabled());
        form.btnApply->click();
        // The click is left for later, so this step can finish before the dialog closes.
        ClickLater(form.btnCancel);
    });
    // The answer tells how the dialog was closed, not whether the set changed: it is false here
    // although Anna is now a member.
    EXPECT_FALSE(TfrmEditModelSet::EditSet(shift->GetCardHolders(), nullptr, true));
    ASSERT_TRUE(driver.Done());
    EXPECT_FALSE(offeredDismissed);
    EXPECT_TRUE(shift->GetCardHolders()->IsContain(anna));
    EXPECT_EQ(StoredMembers(shift->GetCardHolders()), std::vector<std::string>{"Anna"});
    // Nothing was left unsaved after Apply, so Cancel closes without raising a message box.
    EXPECT_EQ(driver.Boxes.size(), 0u);
}

// A set of rooms gets the hardware selection frame limited to rooms, and the frame's captions
// change with it.
TEST_F(SetEditorsTest, TheAdjoiningRoomsChoiceOffersRoomsOnlyAndOkAnswersTrue) {
    TPerson* anna = nullptr;
    TRoom *hall = nullptr, *office = nullptr;
    // Puts controllers into the model, so that a master missing from the offered tree is due to
    // the filter and not to an empty database.
    MakeMaster();
    Change([&] {
        hall = TModelObject::Create<TRoom>(Rooms, "Hall");
        office = TModelObject::Create<TRoom>(Rooms, "Office");
        anna = TCardHolder::Create<TPerson>(Personnel, "Anna", nullptr);
        anna->SetIndividualOwningRooms(true);
    });
    TModalDriver driver;
    driver.Then([&](QDialog& dialog) {
        auto& form = dynamic_cast<TfrmEditModelSet&>(dialog);
        auto* frame = dynamic_cast<TframeHardwareSelect*>(form.GetSelectFrame());
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->GetObjectKinds(), hkRooms);
        EXPECT_EQ(frame->stAvailableDevices->text(), "Available rooms");
        EXPECT_EQ(frame->stSelectedDevices->text(), "Selected rooms");
        EXPECT_NE(frame->frameHardwareUnselected->FindNode(hall), nullptr);
        EXPECT_EQ(frame->frameHardwareUnselected->FindNode(master), nullptr);
        frame->frameHardwareUnselected->SelectObject(office);
        frame->btnSelectOne->click();
        ClickLater(form.btnOk);
    });
    EXPECT_TRUE(TfrmEditModelSet::EditSet(anna->GetOwningRooms(), nullptr, false));
    ASSERT_TRUE(driver.Done());
    // Hall was offered too but not picked, so Office alone shows that the selected side is stored
    // and not the offered one.
    EXPECT_EQ(StoredMembers(anna->GetOwningRooms()), std::vector<std::string>{"Office"});
}

// Compares the tree with the grouping that MakeMaster built, then checks which of its top-level
// nodes can be renamed or deleted.
TEST_F(SetEditorsTest, TheGroupTreeShowsTheMastersControllersUnderTheirGroups) {
    MakeMaster();
    TfrmEditController editor;
    editor.SetObject(master);
    ASSERT_TRUE(editor.pcMain->isTabVisible(editor.pcMain->indexOf(editor.tsGroups)));
    TframeEditGroupSet& frame = *editor.frameEditGroupSet1;
    EXPECT_EQ(frame.btnNewGroup->text(), "Add group");
    // The three top-level nodes are the ungrouped controllers, the default group and "Floor 2";
    // the controllers are their children.
    ASSERT_EQ(frame.tvGroups->topLevelItemCount(), 3);
    EXPECT_EQ(frame.tvGroups->topLevelItem(0)->text(0), "<Ungrouped control panels>");
    EXPECT_EQ(NodeOf(frame, plain)->parent(), Root(frame, "Floor 2"));
    EXPECT_EQ(NodeOf(frame, grouped)->parent(), frame.GetDefaultGroupNode());
    EXPECT_EQ(NodeOf(frame, arvelt)->parent(), frame.GetUngroupedNode());
    // The default group can be renamed but not deleted; the ungrouped node neither.
    struct TCase {
        QTreeWidgetItem* Node;
        bool Renamed, Deleted;
    };
    for (const TCase& c :
         {TCase{frame.GetDefaultGroupNode(), true, false}, TCase{Root(frame, "Floor 2"), true, true},
          TCase{frame.GetUngroupedNode(), false, false}}) {
        SCOPED_TRACE(c.Node->text(0).toStdString());
        EXPECT_EQ(frame.IsGroup(c.Node, true), c.Renamed);
        // The delete button follows the current item, so the node has to be made current before
        // its state is read.
        frame.tvGroups->setCurrentItem(c.Node);
        EXPECT_EQ(frame.btnDeleteGroup->isEnabled(), c.Deleted);
    }
    // A controller of another master is not a node of this tree.
    TfrmEditController otherEditor;
    otherEditor.SetObject(other);
    EXPECT_EQ(NodeOf(*otherEditor.frameEditGroupSet1, plain), nullptr);
    otherEditor.SetObject(nullptr);
    editor.SetObject(nullptr);
}

// Asks CanMove about each kind of controller and target, then makes one refused and one allowed
// move to see that MoveController keeps to the same answers.
TEST_F(SetEditorsTest, TheDragRulesFollowTheControllersKind) {
    MakeMaster();
    TfrmEditController editor;
    editor.SetObject(master);
    TframeEditGroupSet& frame = *editor.frameEditGroupSet1;
    QTreeWidgetItem* ungrouped = frame.GetUngroupedNode();
    QTreeWidgetItem* defaultGroup = frame.GetDefaultGroupNode();
    QTreeWidgetItem* floor = Root(frame, "Floor 2");
    struct TCase {
        const char* Name;
        TController* Controller;
        QTreeWidgetItem* Target;
        bool Allowed;
    };
    // A grouped-only controller may change groups but not leave them, the Arvelt one may enter
    // none, and the plain one may go anywhere except where it already is. Another controller is no
    // target, even when it sits in a group that would be allowed.
    const TCase cases[] = {
        {"grouped to ungrouped", grouped, ungrouped, false},
        {"grouped to a group", grouped, floor, true},
        {"arvelt to a group", arvelt, floor, false},
        {"arvelt to the default group", arvelt, defaultGroup, false},
        {"plain to ungrouped", plain, ungrouped, true},
        {"plain to the default group", plain, defaultGroup, true},
        {"plain to its own group", plain, floor, false},
        {"plain onto a controller", plain, NodeOf(frame, grouped), false},
    };
    // CanMove changes nothing, so each case starts from the same tree, with the plain controller
    // still in "Floor 2".
    for (const TCase& c : cases)
        EXPECT_EQ(frame.CanMove(NodeOf(frame, c.Controller), c.Target), c.Allowed) << c.Name;
    // A group is not dragged.
    EXPECT_FALSE(frame.CanMove(floor, defaultGroup));
    // A refused move answers false and must not mark the tree as modified, or the editor would
    // offer to save nothing.
    EXPECT_FALSE(frame.MoveController(NodeOf(frame, arvelt), floor));
    EXPECT_FALSE(frame.GetModified());
    EXPECT_TRUE(frame.MoveController(NodeOf(frame, plain), ungrouped));
    EXPECT_EQ(NodeOf(frame, plain)->parent(), ungrouped);
    EXPECT_TRUE(frame.GetModified());
    editor.SetObject(nullptr);
}

// Deletes one group, adds two with the same name, redistributes the controllers and renames the
// default group, all in one apply.
TEST_F(SetEditorsTest, TheWrittenGroupsReuseADeletedGroupAndAnotherWorkstationReadsThem) {
    MakeMaster();
    // Kept from before the deletion, so the test can later tell a reused group object from a newly
    // created one.
    const TObjectId floor2Id = floor2->GetObjectId();
    TfrmEditController editor;
    editor.SetObject(master);
    TframeEditGroupSet& frame = *editor.frameEditGroupSet1;
    // Deleted: its controller goes to the ungrouped ones (the grouped-only one would go to the default).
    frame.tvGroups->setCurrentItem(Root(frame, "Floor 2"));
    frame.btnDeleteGroupClick();
    EXPECT_EQ(NodeOf(frame, plain)->parent(), frame.GetUngroupedNode());
    // Two new groups given one name: the second is made unique when its editing ends, and Enter ends the
    // editing, not the dialog.
    editor.show();
    editor.pcMain->setCurrentWidget(editor.tsGroups);
    // Both passes type "Floor 3". The first keeps it; the second finds it taken and ends up as
    // "Floor 3[1]".
    for (int i = 0; i < 2; ++i) {
        frame.btnNewGroup->click();
        QTreeWidgetItem* node = frame.tvGroups->currentItem();
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->text(0), "New control panel group");
        QLineEdit* line = nullptr;
        // The tree's in-place editor is a child QLineEdit with no member to reach it by, so it is
        // found as the visible one.
        for (QLineEdit* candidate : frame.tvGroups->findChildren<QLineEdit*>())
            if (candidate->isVisible()) line = candidate;
        ASSERT_NE(line, nullptr);
        // While a name is being typed OK must not be the default button, otherwise Enter would
        // also close the dialog. It becomes the default again when the editing ends.
        EXPECT_FALSE(editor.btnOk->isDefault());
        line->setText("Floor 3");
        QTest::keyClick(line, Qt::Key_Return);
        // The view ends the editing from its queue and deletes the editor later.
        ProcessPendingEvents();
        // Qt does not carry out deferred deletions in an ordinary pass over the events, so they
        // are sent explicitly. Without this the line edit of the first pass could still exist when
        // the second one looks for its own.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(editor.isVisible());
        EXPECT_TRUE(editor.btnOk->isDefault());
    }
    ASSERT_NE(Root(frame, "Floor 3"), nullptr);
    ASSERT_NE(Root(frame, "Floor 3[1]"), nullptr);
    // A new node has no group object behind it until the apply.
    EXPECT_EQ(TframeEditGroupSet::NodeGroup(Root(frame, "Floor 3")), nullptr);
    // The two controllers go to different new groups, so the stored grouping also shows whether
    // each node was matched with the right group object.
    EXPECT_TRUE(frame.MoveController(NodeOf(frame, grouped), Root(frame, "Floor 3[1]")));
    EXPECT_TRUE(frame.MoveController(NodeOf(frame, plain), Root(frame, "Floor 3")));
    // Changes the caption in code and then calls the handler that otherwise runs when in-place
    // editing ends.
    frame.GetDefaultGroupNode()->setText(0, "Lobby");
    frame.tvGroupsEdited(frame.GetDefaultGroupNode());
    editor.ApplyChanges();

    // The deleted group's object went to the first new node; the tree reads the stored groups again.
    EXPECT_EQ(floor2->GetObjectId(), floor2Id);
    EXPECT_EQ(floor2->GetName(), "Floor 3");
    // Nodes are looked up again by name, because the apply rebuilds the tree and pointers taken
    // earlier may no longer be valid.
    EXPECT_EQ(TframeEditGroupSet::NodeGroup(Root(frame, "Floor 3")), floor2);
    EXPECT_EQ(master->GetDefaultGroup()->GetName(), "Lobby");
    EXPECT_TRUE(grouped->GetEnabled());
    EXPECT_EQ(StoredName(floor2Id), "Floor 3");
    // Comparing the whole map also proves what is absent: there is no "Floor 2" and no fourth
    // group. "Floor 2" became "Floor 3", the default group became "Lobby", and "Floor 3[1]" is the
    // one group added.
    EXPECT_EQ(StoredGrouping(), (std::map<std::string, std::string>{{"group Lobby", ""},
                                                                    {"group Floor 3", ""},
                                                                    {"group Floor 3[1]", ""},
                                                                    {"Tessornet_01 plain", "Floor 3"},
                                                                    {"Tessornet_01 grouped", "Floor 3[1]"},
                                                                    {"Tessornet_01 arvelt", "-"}}));
    editor.SetObject(nullptr);
}

// The apply contains a valid rename and a move that has become impossible. The failure of the move
// must undo the rename as well, in memory and in the database.
TEST_F(SetEditorsTest, ARefusedGroupRollsTheWholeControllerApplyBack) {
    MakeMaster();
    TfrmEditController editor;
    editor.SetObject(master);
    TframeEditGroupSet& frame = *editor.frameEditGroupSet1;
    Root(frame, "Floor 2")->setText(0, "Floor 9");
    frame.tvGroupsEdited(Root(frame, "Floor 9"));
    // Allowed at this point, since the controller still belongs to this master; it is the change
    // below that makes the move invalid.
    ASSERT_TRUE(frame.MoveController(NodeOf(frame, plain), frame.GetDefaultGroupNode()));
    // Meanwhile the controller went to another master: its group here is no group of its master.
    Change([&] { plain->UpdateConnectionParameters(otherBus, 3, 3, 0x0105); });
    // Lets the editor handle the notifications of that change first. The node must survive them,
    // otherwise the apply would have no conflicting move to refuse.
    ProcessPendingEvents();
    ASSERT_NE(NodeOf(frame, plain), nullptr);
    EXPECT_THROW(editor.ApplyChanges(), std::exception);
    // The live object and the stored name are checked separately, because a rollback that reached
    // just one of them would leave the two disagreeing.
    EXPECT_EQ(floor2->GetName(), "Floor 2");
    EXPECT_EQ(StoredName(floor2), "Floor 2");
    // The operator's tree and its changes stay as they were.
    EXPECT_NE(Root(frame, "Floor 9"), nullptr);
    // The tree stays modified and Apply enabled, so the operator can correct the move and try
    // again without redoing the rest.
    EXPECT_TRUE(frame.GetModified());
    EXPECT_TRUE(editor.btnApply->isEnabled());
    editor.SetObject(nullptr);
}

// A grouped-only controller may not be ungrouped, and with no default group there is nowhere to
// put it, so the deletion has to be refused.
TEST_F(SetEditorsTest, WithoutADefaultGroupAGroupHoldingAGroupedOnlyControllerIsNotDeleted) {
    MakeMaster();
    Change([&] {
        // The controller moves to "Floor 2" and the default flag is then cleared. The former
        // default group still exists, but no node counts as the default any more.
        grouped->SetParentGroup(floor2);
        master->GetDefaultGroup()->SetIsDefault(false);
    });
    TfrmEditController editor;
    editor.SetObject(master);
    TframeEditGroupSet& frame = *editor.frameEditGroupSet1;
    ASSERT_EQ(frame.GetDefaultGroupNode(), nullptr);
    // No dialog steps are queued; the driver is here to record the message box.
    TModalDriver driver;
    frame.tvGroups->setCurrentItem(Root(frame, "Floor 2"));
    frame.btnDeleteGroup->click();
    // The box is awaited by running the event loop, as it need not be recorded by the time click
    // returns.
    ASSERT_TRUE(ProcessEventsUntil([&] { return driver.Boxes.size() == 1; }));
    // The message has to name the controller that blocks the deletion, so that the operator knows
    // which one to move.
    EXPECT_NE(driver.Boxes[0].Text.find("Tessornet_01 grouped"), std::string::npos) << driver.Boxes[0].Text;
    EXPECT_NE(Root(frame, "Floor 2"), nullptr);
    EXPECT_EQ(NodeOf(frame, grouped)->parent(), Root(frame, "Floor 2"));
    // The refusal leaves the group, its controller and the modified flag untouched, so there is
    // nothing to apply.
    EXPECT_FALSE(frame.GetModified());
    editor.SetObject(nullptr);
}
