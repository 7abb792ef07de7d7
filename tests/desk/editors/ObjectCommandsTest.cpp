// The main window's object commands on each engine: the creation tables, a new object whose editor is
// cancelled, device creation through the driver registry, and the delete command's guards, questions,
// rights and its all-or-nothing writes of objects, events and history.
#include "desk/editors/EditorFixture.h"

#include "core/access/Room.h"
#include "core/access/RoomGroup.h"
#include "core/audit/Modification.h"
#include "core/audit/ModificationCollection.h"
#include "core/audit/ModificationType.h"
#include "core/database/objects/ClassDefinitions.h"
#include "core/drawings/DILink.h"
#include "core/drawings/DIRectangle.h"
#include "core/drawings/Loop.h"
#include "core/drawings/MyDrawing.h"
#include "core/events/ADOEventLogStorage.h"
#include "core/events/EventEnumerator.h"
#include "core/events/EventMessage.h"
#include "core/events/HardwareEvent.h"
#include "core/fields/OBFieldGroup.h"
#include "core/hardware/CheckedDevice.h"
#include "core/hardware/Controller.h"
#include "core/hardware/Device.h"
#include "core/hardware/ElementRemoteCall.h"
#include "core/hardware/HandledElementSetStateCall.h"
#include "core/hardware/HardwareRemoteCall.h"
#include "core/hardware/Host.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/hardware/Port.h"
#include "core/hardware/RemoteCallCollection.h"
#include "core/model/Comment.h"
#include "core/notifications/Notification.h"
#include "core/notifications/NotificationRecipient.h"
#include "core/personnel/CardHolderApbData.h"
#include "core/personnel/Person.h"
#include "core/personnel/PersonGroup.h"
#include "core/reports/ReportGroup.h"
#include "core/settings/User.h"
#include "desk/editors/frmEditObject.h"
#include "desk/main/ObjectCommands.h"
#include "desk/main/frmMain.h"
#include "link/framework/DeviceDriver.h"

#include <QtWidgets/QPushButton>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

using namespace kord;
using namespace kord::test;

namespace {

// Fixture shared by the tests below: each gets a fresh main window on the test database, and
// helpers that build records and look for them afterwards. Deletions made through Deletion() run
// without dialogs, because their questions and errors go to callbacks that fill Questions and
// Errors. Neither list is emptied between deletions, so a test running several sees them all in
// order.
class ObjectCommandsTest : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        // A fatal failure or skip in the base SetUp only returns from that function, so it is
        // checked here; otherwise the window would be built on a setup that did not finish.
        if (IsSkipped() || HasFatalFailure()) return;
        Window = std::make_unique<TfrmMain>();
    }
    // The commit hook is static and would carry over into the next test, so it is cleared here.
    // Kept and the window are released at this point rather than by the destructor, which would
    // run only later.
    void BeforeDisconnect() override {
        TObjectDeletion::SetBeforeCommit(nullptr);
        Kept.clear();
        Window.reset();
    }

    // Gives the text of the exception that the action throws, or an empty string when it throws
    // nothing, so comparing with an expected message also fails if no exception came. Something
    // not derived from std::exception passes through.
    static std::string MessageOf(const std::function<void()>& action) {
        try {
            action();
        } catch (const std::exception& e) {
            return e.what();
        }
        return {};
    }

    // The operator's answers: Yes to everything unless the question holds one of the texts in No.
    TObjectDeletion Deletion(std::vector<std::string> no = {}) {
        // The list of refusals is copied into the callback because the callback lives on in the
        // returned deletion after this call has ended. The fixture is captured by pointer, so a
        // deletion must not outlive the test.
        return TObjectDeletion(
            [this, no](const std::string& caption, const std::string& text) {
                // Recorded before the answer is chosen, so a refused question is also in the list,
                // as its last entry for that deletion.
                Questions.push_back(text);
                EXPECT_EQ(caption, "Confirm deletion");
                for (const auto& refused : no)
                    if (text.find(refused) != std::string::npos) return false;
                return true;
            },
            [this](const std::string& text) { Errors.push_back(text); });
    }

    // The device is created inside Change and handed out through the captured pointer, which stays
    // null if the registry returns no device. Callers must not already be inside another Change.
    TDevice* NewController(const std::string& name) {
        TDevice* device = nullptr;
        Change([&] { device = TDeviceDriver::AddNewDevice(585, name, nullptr, 1); });
        return device;
    }
    void LogEvent(TDevice* device) {
        if (ADOEventLogStorage().GetCurrentLog()) ADOEventLogStorage().SetEnabled(false);
        Change(
            [&] { THardwareEvent::Create(NowDateTime(), device, SoftwareEventApplicationStarted, "", 0); });
    }

    // Reads through the connection string rather than this program's own client, so the result
    // shows what was really written, not what is still held in memory.
    std::vector<std::string> StoredEvents() { return StoredEventsElsewhere(ConnectionString()); }

    // The names of the stored history entries' types, oldest first.
    std::vector<std::string> HistoryTypes() {
        std::vector<std::string> types;
        std::lock_guard lock(DatabaseClient().GetStorage());
        auto entries = ModificationCollection.Select(nullptr, nullptr, nullptr, TInterval{0, 1e6});
        // An entry without a type is skipped, so the list can be shorter than the history. Types
        // are not merged: two added employees give the same name twice.
        while (entries->MoveNext())
            if (TModificationType* type = entries->GetCurrent()->GetModificationType())
                types.push_back(type->GetName());
        return types;
    }

    // Whether another workstation still finds the stored object (of any class).
    bool StoredElsewhere(const TOBPersistent* object) {
        // The id is read from the object itself, so a deleted object must still be held by a
        // keep-alive when this is called. The lookup then runs in a separate client, which knows
        // nothing of the objects in this process.
        const TObjectId id = object->GetObjectId();
        TClient other(ConnectionString());
        std::lock_guard lock(*other.Storage);
        // A null result and an exception both count as not stored. As any failed lookup therefore
        // looks like a deletion, the tests first assert that the same records are found before
        // they delete.
        try {
            return other.Storage->GetObject(id) != nullptr;
        } catch (const std::exception&) {
            return false;
        }
    }

    // The names of what the stored calls of the class are aimed at.
    std::vector<std::string> CallTargets(int32_t classId) {
        // Returns one entry for each stored call of the class, in the order of the enumerator, so
        // a test can compare the whole list and notice a call too many as well as one missing.
        std::vector<std::string> targets;
        std::lock_guard lock(DatabaseClient().GetStorage());
        auto calls = RemoteCallCollection().GetEnumerator(classId, 0);
        while (calls->MoveNext()) {
            const TModelObject* target = nullptr;
            // The two kinds of call keep their target in different members, so both casts are
            // tried. If a call were of both kinds, the element from the second cast would win.
            if (auto* handled = dynamic_cast<THandledElementRemoteCall*>(calls->GetRemoteCall()))
                target = handled->GetHandledElement();
            if (auto* element = dynamic_cast<TElementRemoteCall*>(calls->GetRemoteCall()))
                target = element->GetElement();
            // A call without a target still gets an entry, so one whose target was cleared instead
            // of being deleted shows up as (none) and fails the comparison.
            targets.push_back(target ? target->GetName() : std::string("(none)"));
        }
        return targets;
    }

    // Records that a deletion must take (Going) or leave (Staying), kept in memory to be looked for later.
    void Track(std::vector<TOBPersistent*>& list, TOBPersistent* object) {
        // The list holds a plain pointer and Kept holds the object itself. Without the second,
        // asking for the id of a deleted record in StoredElsewhere could read freed memory.
        Kept.emplace_back(object);
        list.push_back(object);
    }
    // These pointers are usable only while Kept holds the same objects, that is until
    // BeforeDisconnect.
    std::vector<TOBPersistent*> Going, Staying;
    std::vector<TKeepAlive> Kept;

    // A device that is not a TController becomes null in the cast and leaves the record without a
    // controller, so the device's class has to be right before this is called. Callers run it
    // inside Change.
    TCardHolderApbData* NewApbRecord(TCardHolder* holder, TDevice* controller, int32_t userId) {
        TCardHolderApbData* record = TCardHolderApbData::Create(&DatabaseClient().GetStorage());
        record->SetCardHolder(holder);
        record->SetController(dynamic_cast<TController*>(controller));
        record->SetUserId(userId);
        return record;
    }

    std::unique_ptr<TfrmMain> Window;
    std::vector<std::string> Questions;
    std::vector<std::string> Errors;
};

// Finds a row by its action name and throws for an unknown one, so a misspelt action fails the
// test with its name. The returned reference points into the table, which must outlive the call.
const TCreationRow& CreationRow(const std::string& action) {
    for (const TCreationRow& row : ObjectCreationTable())
        if (row.Action == action) return row;
    throw std::logic_error("no row " + action);
}

} // namespace

// Each own-handler command makes its class in its collection, named by the collection's unique variant
// of the default name; a class this program does not have is refused by name.
TEST_F(ObjectCommandsTest, TheCreationTableMakesEachClassInItsCollectionUnderAUniqueName) {
    for (const TCreationRow& row : ObjectCreationTable()) {
        // Adds the action to each failure message inside the loop, since the same checks run for
        // every row.
        SCOPED_TRACE(row.Action);
        const int32_t classId = FindClassIdByName(row.ClassName);
        // Two kinds of row are refused with the same message: one whose class name has no id here,
        // and one that names no collection to put the object in.
        if (classId < 0 || *row.Collection == '\0') {
            EXPECT_EQ(MessageOf([&] { Window->CreateTableObject(row); }),
                      std::string("Cannot create new instance of class ") + row.ClassName);
            continue;
        }
        // Two objects are made from the same row so that the second meets the name already taken
        // by the first.
        TModelObject* first = Window->CreateTableObject(row);
        TModelObject* second = Window->CreateTableObject(row);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        EXPECT_TRUE(first->InheritsFrom(classId));
        TModelSet* collection = RootCollectionByName(row.Collection);
        ASSERT_NE(collection, nullptr);
        EXPECT_TRUE(collection->IsContain(first));
        EXPECT_EQ(first->GetName(), row.DefaultName);
        // The second name must be the default with [1] added, so "New schedule" is followed by
        // "New schedule[1]". The exception is a collection whose MakeUniqueName gives the second's
        // name again; there the name is accepted, and the next check still demands that the two
        // differ.
        EXPECT_EQ(second->GetName(), collection->MakeUniqueName(row.DefaultName) == second->GetName()
                                         ? second->GetName()
                                         : std::string(row.DefaultName) + "[1]");
        EXPECT_NE(second->GetName(), first->GetName());
    }
    const TCreationRow& schedule = CreationRow("acNewSchedule");
    EXPECT_EQ(StoredName(Schedules->GetItemByName(schedule.DefaultName)), "New schedule");
}

// A new person takes the field group of a like member of its parent group, the current group.
TEST_F(ObjectCommandsTest, ANewPersonJoinsTheCurrentGroupWithTheFieldGroupOfItsMembers) {
    TPersonGroup* office = nullptr;
    TOBFieldGroup* staff = nullptr;
    Change([&] {
        // A second field group, created first, makes the outcome meaningful: taking simply the
        // first group would give Visitors, while the test expects Staff, the group Anna has.
        TModelObject::Create<TOBFieldGroup>(FieldGroups, "Visitors");
        staff = TModelObject::Create<TOBFieldGroup>(FieldGroups, "Staff");
        office = TCardHolder::Create<TPersonGroup>(Personnel, "Office", nullptr);
        TCardHolder::Create<TPerson>(Personnel, "Anna", office)->SetFieldGroup(staff);
    });
    // The parent is not passed to CreateTableObject; it comes from the window's current object, so
    // this has to be set first.
    Window->SetCurrentObject(office);
    auto* person = dynamic_cast<TPerson*>(Window->CreateTableObject(CreationRow("acNewPerson")));
    ASSERT_NE(person, nullptr);
    EXPECT_EQ(person->GetParent(), office);
    EXPECT_EQ(person->GetFieldGroup(), staff);
    EXPECT_EQ(person->GetName(), "New employee");
}

// Rooms, report groups and users under the current selection; report kinds this program lacks are
// refused by name; the first user becomes an administrator and is told so.
TEST_F(ObjectCommandsTest, ChildObjectsGoUnderTheSelectionAndTheFirstUserIsAnAdministrator) {
    TRoomGroup* wing = nullptr;
    TReportGroup* daily = nullptr;
    Change([&] {
        wing = TModelObject::Create<TRoomGroup>(RoomGroups, "North wing");
        daily = TModelObject::Create<TReportGroup>(ReportGroups, "Daily");
    });
    Window->SetCurrentObject(wing);
    auto* room = dynamic_cast<TRoom*>(Window->CreateChildObject("TRoom"));
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(room->GetName(), "New room");
    EXPECT_EQ(room->GetParentGroup(), wing);
    Window->SetCurrentObject(daily);
    // The selection has changed from the room group to the report group, so the same call now puts
    // its child under another kind of parent.
    auto* group = dynamic_cast<TReportGroup*>(Window->CreateChildObject("TReportGroup"));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->GetParent(), daily);
    EXPECT_EQ(MessageOf([&] { Window->CreateChildObject("TAccessEventsReport"); }),
              "Cannot create new instance of class TAccessEventsReport");
    EXPECT_EQ(MessageOf([&] { Window->CreateChildObject("TPlan"); }),
              "Cannot create new instance of class TPlan");

    // Has to exist before the first user is created, because that call opens a message box; the
    // driver records the text in Boxes.
    TModalDriver driver;
    auto* first = dynamic_cast<TUser*>(Window->CreateChildObject("TUser"));
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->GetPermissions() & MakeUserPermissions({upDBA}));
    ASSERT_EQ(driver.Boxes.size(), 1u);
    EXPECT_EQ(driver.Boxes[0].Text, "First user will be administrator");
    // An administrator exists by now, so this user gets no upDBA and no message; the count of
    // boxes therefore stays at 1.
    auto* second = dynamic_cast<TUser*>(Window->CreateChildObject("TUser"));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetName(), "New user[1]");
    EXPECT_FALSE(second->GetPermissions() & MakeUserPermissions({upDBA}));
    EXPECT_EQ(driver.Boxes.size(), 1u);
}

// A new object whose editor is cancelled without an apply is deleted again; one confirmed stays and
// is the current object.
TEST_F(ObjectCommandsTest, ACancelledEditorOfANewObjectLeavesNothingInTheDatabase) {
    TModalDriver driver;
    // Handlers are queued in the order in which the dialogs will open. The cast is to a reference,
    // so a dialog of another class throws instead of being clicked blindly.
    driver.Then([](QDialog& dialog) { ClickLater(dynamic_cast<TfrmEditObject&>(dialog).btnCancel); });
    TModelObject* cancelled = Window->CreateTableObject(CreationRow("acNewSchedule"));
    // The cancelled editor deletes the object, yet its pointer is still used below to ask for the
    // stored name.
    const TKeepAlive keep(cancelled);
    // The object is already in the database before its editor opens, so a cancel has to delete it
    // and cannot just forget it.
    EXPECT_EQ(StoredName(cancelled), "New schedule");
    EXPECT_FALSE(Window->ShowNewObject(cancelled, true));
    EXPECT_EQ(StoredName(cancelled), "(gone)");
    EXPECT_EQ(Window->GetCurrentObject(), nullptr);

    driver.Then([](QDialog& dialog) { ClickLater(dynamic_cast<TfrmEditObject&>(dialog).btnOk); });
    TModelObject* kept = Window->CreateTableObject(CreationRow("acNewSchedule"));
    EXPECT_TRUE(Window->ShowNewObject(kept, true));
    EXPECT_EQ(Window->GetCurrentObject(), kept);
    EXPECT_EQ(StoredName(kept), "New schedule");
    EXPECT_TRUE(driver.Done());
}

// The driver registry makes the device of the type code under its default name.
TEST_F(ObjectCommandsTest, ADeviceModelCommandMakesItsTypeThroughTheDriverRegistry) {
    auto* device = dynamic_cast<TDevice*>(Window->CreateDeviceManually(585, nullptr));
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->GetTypeCode(), 585);
    EXPECT_EQ(device->GetName(), "New device");
    EXPECT_EQ(StoredName(device), "New device");
}

// The commit of the deletion fails: the objects, their events and their history all stay. Then the
// same deletion succeeds: all go, and the history keeps the deletion itself.
TEST_F(ObjectCommandsTest, ADeletionThatFailsLeavesObjectsEventsAndHistoryAndOneThatSucceedsTakesThemAll) {
    Change([] {
        // History is written only for enabled types, so all are switched on before Anna is
        // created; her creation must leave the entry looked for below.
        for (int32_t i = 0; i < ModificationTypes->GetCount(); ++i)
            ModificationTypes->GetModificationType(i)->SetEnabled(true);
    });
    TPerson* anna = nullptr;
    Change([&] { anna = TCardHolder::Create<TPerson>(Personnel, "Anna", nullptr); });
    TDevice* controller = NewController("Tessornet_01");
    LogEvent(controller);
    // A stored event reads as its code, a bar and the device name.
    const std::string event = std::to_string(SoftwareEventApplicationStarted) + "|Tessornet_01";
    ASSERT_EQ(StoredEvents(), std::vector<std::string>{event});
    const std::vector<std::string> history = HistoryTypes();
    // Shows that there is history to lose. Without it, the later comparison of the history before
    // and after the failed deletion could pass on two empty lists.
    ASSERT_NE(std::find(history.begin(), history.end(), "New employee added"), history.end());

    // Throws at the last moment before the commit, when the deletion has done its work but nothing
    // is final. Run catches it, hands the text to the error callback and returns false.
    TObjectDeletion::SetBeforeCommit([] { throw std::runtime_error("Tessornet_01 disk full"); });
    TObjectDeletion failing = Deletion();
    EXPECT_FALSE(failing.Run({anna, controller}));
    EXPECT_EQ(Errors, std::vector<std::string>{"Tessornet_01 disk full"});
    // The question about events and history was reached and answered Yes, so they were part of the
    // deletion that failed; they did not stay merely because nobody asked for their removal.
    EXPECT_EQ(Questions.back(), "Delete all events and modification history about selected objects?");
    EXPECT_EQ(StoredName(anna), "Anna");
    EXPECT_EQ(StoredName(controller), "Tessornet_01");
    EXPECT_EQ(StoredEvents(), std::vector<std::string>{event});
    EXPECT_EQ(HistoryTypes(), history);
    // Events are removed in batches after the objects, so a deletion that did not commit must not
    // have started any batch.
    EXPECT_TRUE(failing.GetEventBatches().empty());

    // The hook belongs to the class and not to one deletion, so it would make the second attempt
    // fail too.
    TObjectDeletion::SetBeforeCommit(nullptr);
    const TKeepAlive keepAnna(anna);
    const TKeepAlive keepController(controller);
    TObjectDeletion deletion = Deletion();
    EXPECT_TRUE(deletion.Run({anna, controller}));
    // One batch of two objects: the person and the controller together are far below the batch
    // limit of 1,200.
    EXPECT_EQ(deletion.GetEventBatches(), std::vector<size_t>{2});
    EXPECT_EQ(StoredName(anna), "(gone)");
    EXPECT_EQ(StoredName(controller), "(gone)");
    EXPECT_TRUE(StoredEvents().empty());
    const std::vector<std::string> after = HistoryTypes();
    EXPECT_NE(std::find(after.begin(), after.end(), "Employee deleted"), after.end());
}

// A new badge is card sized; deleting a loop that a drawing item shows unlinks the item in the same
// deletion instead of failing on the stored link.
TEST_F(ObjectCommandsTest, ANewBadgeIsCardSizedAndDeletingALinkedObjectUnlinksItsItems) {
    auto* badge = dynamic_cast<TBadge*>(Window->CreateTableObject(CreationRow("acNewBadgeTemplate")));
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->GetWidth(), 410);
    EXPECT_EQ(badge->GetHeight(), 240);
    TLoop* fence = nullptr;
    TDrawingItem* item = nullptr;
    Change([&] {
        fence = TModelObject::Create<TLoop>(Loops, "Tessornet_01 fence");
        // The badge is used here only as a way to the storage; the drawing is a separate object
        // and does not belong to the badge.
        auto* drawing = TModelObject::CreateInStorage<TMyDrawing>(badge->GetStorage(), "Sketch");
        item = TModelObject::Create<TDrawingItem>(drawing->GetItems(), "Fence");
    });
    Change([&] { item->SetLinkedObject(fence); });
    // Only the loop needs keeping, since it is the object deleted. The item stays in its drawing
    // and can be read afterwards without a keep-alive.
    const TKeepAlive keepFence(fence);
    EXPECT_TRUE(Deletion().Run({fence}));
    EXPECT_EQ(StoredName(fence), "(gone)");
    EXPECT_EQ(item->GetLinkedObject(), nullptr);
}

// The item stream names classes by their stored type ids: a drawing's items written by another program
// read back here as the same classes, names, rectangles, links and captions.
TEST_F(ObjectCommandsTest, AnotherProgramsItemStreamReadsBackWithTheSameClasses) {
    TLoop* fence = nullptr;
    TMyDrawing* drawing = nullptr;
    Change([&] {
        fence = TModelObject::Create<TLoop>(Loops, "Tessornet_01 fence");
        drawing = TModelObject::CreateInStorage<TMyDrawing>(Loops->GetStorage(), "Sketch");
        // The two items cover different parts of the stream: Gate carries a rectangle and no link,
        // Fence carries a link, which brings a caption item with it.
        TModelObject::Create<TDrawingItem>(drawing->GetItems(), "Gate")->SetBaseRect({5, 6, 70, 80});
        TModelObject::Create<TDrawingItem>(drawing->GetItems(), "Fence")->SetLinkedObject(fence);
    });
    // The process id keeps test runs going on at the same time from writing to the same file.
    const auto file =
        std::filesystem::temp_directory_path() / ("kord-drawing-stream-" + std::to_string(getpid()));
    // The other program gets only the drawing's id and reads the drawing from the database, so it
    // must have been stored by the Change above before the program starts.
    const pid_t writer = StartTestProgram("kord_desk_test_program",
                                          {"--drawing-stream", ConnectionString(), "tester", "secret",
                                           std::to_string(drawing->GetObjectId().Value), file.string()});
    // The file is complete only once the writer has ended, so its success is checked before the
    // file is opened.
    ASSERT_TRUE(ClientProcessSucceeded(writer));
    std::ifstream in(file);
    // The extra parentheses around the first iterator are needed; without them the line would
    // declare a function instead of a string.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Removed before the text is decoded, so a failed decoding does not leave the file behind.
    std::filesystem::remove(file);
    std::vector<unsigned char> bytes;
    ASSERT_TRUE(DrawingStreamFromClipboardText(text, bytes));
    Change([&] {
        auto* pasted = TModelObject::CreateInStorage<TMyDrawing>(Loops->GetStorage(), "Pasted");
        TByteStream stream(bytes.data(), bytes.size());
        // Read into a second drawing, so the items are new objects and the ones in Sketch are not
        // touched. The linked loop, however, must be the very same object.
        const std::vector<TDrawingItem*> items = TMyDrawing::GetItemsFromByteStream(stream, *pasted);
        // The linked item's caption comes along, under its owner.
        ASSERT_EQ(items.size(), 3u);
        // Two items were created but three come back: 0 is Gate, 1 is Fence and 2 is the caption
        // of Fence. A failed ASSERT here leaves only the lambda, not the whole test.
        ASSERT_NE(items[0], nullptr);
        ASSERT_NE(items[1], nullptr);
        ASSERT_NE(items[2], nullptr);
        EXPECT_EQ(items[2]->GetClassId(), _DIText);
        EXPECT_EQ(items[2]->GetParent(), items[1]);
        EXPECT_EQ(items[1]->GetLink()->GetCaption(), items[2]);
        EXPECT_EQ(items[0]->GetClassId(), _DrawingItem);
        EXPECT_EQ(items[0]->GetName(), "Gate");
        EXPECT_EQ(items[0]->GetBaseRect(), (TRect{5, 6, 70, 80}));
        EXPECT_EQ(items[1]->GetLinkedObject(), fence);
        // Writing the items out again must give the same bytes, which also covers whatever the
        // single checks above do not look at.
        TByteStream again;
        TMyDrawing::PutItemsToByteStream(items, again);
        EXPECT_EQ(again.GetBytes(), bytes);
    });
}

// Deleting needs the right of the object's class; an operator without it is refused before anything is
// asked or deleted.
TEST_F(ObjectCommandsTest, DeletingWithoutTheRightOfTheObjectsClassIsRefused) {
    TPhysicalDoor* door = nullptr;
    TUser *reports = nullptr, *hardware = nullptr;
    Change([&] {
        door = TModelObject::Create<TPhysicalDoor>(Doors, "Tessornet_01 door");
        reports = TModelObject::Create<TUser>(Users, "Reports clerk");
        reports->SetPermissions(MakeUserPermissions({upReports, upPersonnel}));
        hardware = TModelObject::Create<TUser>(Users, "Engineer");
        hardware->SetPermissions(MakeUserPermissions({upHardware}));
        TModelObject::Create<TUser>(Users, "Admin")->SetPermissions(MakeUserPermissions({upDBA}));
    });
    // The right depends on the class of the object to be deleted: a door needs upHardware, a user
    // needs upDBA.
    EXPECT_EQ(DeletionRights(door), std::vector<TUserPermission>{upHardware});
    EXPECT_EQ(DeletionRights(reports), std::vector<TUserPermission>{upDBA});
    // Replaces the rights of the current operator in this process. The clerk has upReports and
    // upPersonnel, neither of which is the upHardware the door needs.
    OperatorRights().Load(*reports);
    // A missing right is thrown out of Run and does not reach the error callback, unlike a failure
    // while deleting, which is reported there with a result of false.
    EXPECT_EQ(MessageOf([&] { Deletion().Run({door}); }),
              "You have no right to delete \"Tessornet_01 door\"");
    EXPECT_TRUE(Questions.empty());
    EXPECT_EQ(StoredName(door), "Tessornet_01 door");

    OperatorRights().Load(*hardware);
    const TKeepAlive keep(door);
    EXPECT_TRUE(Deletion().Run({door}));
    EXPECT_EQ(StoredName(door), "(gone)");
}

// The guards and the questions: nothing deletable, the last administrators while others remain, and a
// No to any question, each of which deletes nothing.
TEST_F(ObjectCommandsTest, TheGuardsAndAnyNoDeleteNothing) {
    TUser *admin = nullptr, *clerk = nullptr;
    TPersonGroup* office = nullptr;
    TRoom* lobby = nullptr;
    Change([&] {
        admin = TModelObject::Create<TUser>(Users, "Admin");
        admin->SetPermissions(MakeUserPermissions({upDBA}));
        clerk = TModelObject::Create<TUser>(Users, "Clerk");
        office = TCardHolder::Create<TPersonGroup>(Personnel, "Office", nullptr);
        TCardHolder::Create<TPerson>(Personnel, "Anna", office);
        lobby = TModelObject::Create<TRoom>(Rooms, "Tessornet_01 lobby");
    });
    EXPECT_EQ(MessageOf([&] { Deletion().Run({}); }), "There is no selected objects that can be deleted");
    // A list holding only objects that can't be deleted is treated like an empty one.
    EXPECT_EQ(MessageOf([&] {
                  Deletion().Run({Host, PersonnelTrash});
              }),
              "There is no selected objects that can be deleted");
    // Clerk exists and has no administrative rights, so deleting the only administrator would
    // leave users with nobody to manage them; the guard throws before the first question.
    EXPECT_EQ(MessageOf([&] { Deletion().Run({admin}); }),
              "All administrators cannot be deleted before all users without administrative permissions are "
              "deleted");

    // Each text is a part of one question, so each run stops one question later than a plain
    // refusal would: the first at the opening question, the second at the room warning, the third
    // at the group's members, the last at the events.
    EXPECT_FALSE(Deletion({"Are you sure?"}).Run({lobby}));
    EXPECT_FALSE(Deletion({"rooms deletion"}).Run({lobby}));
    EXPECT_FALSE(Deletion({"with all members"}).Run({office}));
    EXPECT_FALSE(Deletion({"Delete all events"}).Run({office}));
    // The four runs ask 1, 2, 2 and 3 questions, eight in all. The calls refused by a guard add
    // none, which shows that the guards come before any question.
    EXPECT_EQ(Questions,
              (std::vector<std::string>{
                  "Are you sure?", "Are you sure?",
                  "Worktime rules for selected rooms will be deleted.\r\nLocation of employees from "
                  "selected rooms will be reset.\r\nLocation adjustments of employees for selected "
                  "rooms will be deleted.\r\nDo you confirm rooms deletion?",
                  "Are you sure?", "Delete selected employee groups with all members?", "Are you sure?",
                  "Delete selected employee groups with all members?",
                  "Delete all events and modification history about selected objects?"}));
    EXPECT_EQ(StoredName(lobby), "Tessornet_01 lobby");
    EXPECT_EQ(StoredName(office), "Office");

    // The users without the right go first; the model itself keeps the last administrator.
    const TKeepAlive keepClerk(clerk);
    EXPECT_TRUE(Deletion().Run({clerk}));
    EXPECT_TRUE(Errors.empty());
    EXPECT_EQ(StoredName(clerk), "(gone)");
    // With Clerk gone no other user is left, so the guard from before no longer throws. The model
    // refuses instead, and its text arrives in Errors while Run returns false.
    EXPECT_FALSE(Deletion().Run({admin}));
    EXPECT_EQ(Errors, std::vector<std::string>{"The last administrator cannot be deleted"});
    EXPECT_EQ(StoredName(admin), "Admin");
}

// What refers to a deleted controller or door goes with it: the found-device records on its ports, the
// antipassback tables of the controllers it was master of (which lose that master) and its own, the
// calls aimed at it or its elements, and the commands aimed at the door. What names others stays.
TEST_F(ObjectCommandsTest, DeletingAControllerAndADoorTakesTheRecordsAndCallsThatNameThem) {
    TDevice* master = nullptr;
    TDevice* slave = nullptr;
    TDevice* other = NewController("Tessornet_03");
    TPhysicalDoor *front = nullptr, *side = nullptr;
    TPerson* anna = nullptr;
    Change([&] {
        master = TDeviceDriver::AddNewDevice(590, "Tessornet_01", nullptr, 1);
        slave = TDeviceDriver::AddNewDevice(73, "Tessornet_02", nullptr, 2);
        front = TModelObject::Create<TPhysicalDoor>(Doors, "Tessornet_01 front door");
        side = TModelObject::Create<TPhysicalDoor>(Doors, "Tessornet_03 side door");
        anna = TCardHolder::Create<TPerson>(Personnel, "Anna", nullptr);
        // The buses the found devices were seen on.
        TDevicePort::Create(master, "RS 485", 1);
        TDevicePort::Create(other, "RS 485", 1);
    });
    auto* masterController = dynamic_cast<TController*>(master);
    auto* slaveController = dynamic_cast<TController*>(slave);
    ASSERT_NE(masterController, nullptr);
    ASSERT_NE(slaveController, nullptr);
    // One port on each controller, so that the found-device records below can take port 0.
    ASSERT_EQ(master->GetPorts()->GetCount(), 1);
    ASSERT_EQ(other->GetPorts()->GetCount(), 1);
    ASSERT_NE(CheckedDevices, nullptr);

    TOBStorage& storage = DatabaseClient().GetStorage();
    Change([&] {
        slaveController->SetApbMaster(master);
        // Goes although the slave itself is not deleted, because its table was built under the
        // deleted master. Anna holds all three records and stays, so only the controller decides
        // which of them go.
        Track(Going, NewApbRecord(anna, slave, 5));
        Track(Going, NewApbRecord(anna, master, 6));
        Track(Staying, NewApbRecord(anna, other, 7));
        // Ties a record to its controller only through the port it was found on, so the deletion
        // has to follow the ports to reach it.
        const auto found = [&](TDevice* device) {
            TCheckedDevice* record =
                TCheckedDevice::Create(&storage, 585, 1, "Tessor RC", device->GetPorts()->GetPorts(0), 3,
                                       "Found on " + device->GetName(), nullptr, false);
            CheckedDevices->Add(record);
            return record;
        };
        Track(Going, found(master));
        Track(Staying, found(other));
        // The same call is made for the deleted controller and for the one that stays, so a
        // deletion that clears the whole class of calls would be noticed.
        for (TDevice* device : {master, other}) {
            auto* call = TModelObject::Create<THandledElementSetStateCall>(
                nullptr, "Setting state of handled element");
            // The target and the state are set before RegisterSelf, so the call is complete when
            // it enters the storage.
            call->SetHandledElement(device);
            call->SetState(rcsPending);
            call->RegisterSelf(storage);
        }
        master->ElementCommand(front, pdcLetIn);
        other->ElementCommand(side, pdcLetIn);
    });
    ASSERT_EQ(slaveController->GetApbMaster(), master);
    // Without this check, a record that was never stored would later pass as deleted.
    for (const TOBPersistent* record : Going)
        ASSERT_TRUE(StoredElsewhere(record));

    const TKeepAlive keepMaster(master);
    const TKeepAlive keepFront(front);
    EXPECT_TRUE(Deletion().Run({master, front}));
    EXPECT_TRUE(Errors.empty());
    EXPECT_EQ(slaveController->GetApbMaster(), nullptr);
    EXPECT_EQ(StoredName(slave), "Tessornet_02");
    for (const TOBPersistent* record : Going)
        EXPECT_FALSE(StoredElsewhere(record));
    for (const TOBPersistent* record : Staying)
        EXPECT_TRUE(StoredElsewhere(record));
    // Exact lists: just the call and the door command of the controller that was not deleted may
    // remain.
    EXPECT_EQ(CallTargets(_HandledElementRemoteCall), std::vector<std::string>{"Tessornet_03"});
    EXPECT_EQ(CallTargets(_ElementRemoteCall), std::vector<std::string>{"Tessornet_03 side door"});
}

// A deleted group's members at any depth lose their antipassback numbers; a deleted notification
// recipient takes its notifications along, another recipient keeps its own.
TEST_F(ObjectCommandsTest, DeletingCardholdersAndRecipientsTakesTheirRecords) {
    TDevice* controller = NewController("Tessornet_01");
    TPersonGroup *office = nullptr, *desk = nullptr;
    TPerson *anna = nullptr, *bob = nullptr;
    TNotificationRecipient *guard = nullptr, *manager = nullptr;
    Change([&] {
        office = TCardHolder::Create<TPersonGroup>(Personnel, "Office", nullptr);
        // Anna sits two levels below Office (Office, Front desk, Anna). Only Office is passed to
        // Run, so her record is found only if the deletion goes down through nested groups.
        desk = TCardHolder::Create<TPersonGroup>(Personnel, "Front desk", office);
        anna = TCardHolder::Create<TPerson>(Personnel, "Anna", desk);
        bob = TCardHolder::Create<TPerson>(Personnel, "Bob", nullptr);
        Track(Going, NewApbRecord(anna, controller, 5));
        // Same controller as Anna's record, and the controller stays. Here the cardholder decides,
        // the reverse of the previous test.
        Track(Staying, NewApbRecord(bob, controller, 6));
        guard = TModelObject::Create<TNotificationRecipient>(NotificationRecipients, "Tessornet_01 guard");
        manager = TModelObject::Create<TNotificationRecipient>(NotificationRecipients, "Manager");
        Track(Going, TNotification::Create(ntSms, nullptr, "Tessornet_01 door forced", guard));
        Track(Going, TNotification::Create(ntEmail, nullptr, "Tessornet_01 door forced", guard));
        // Has the same kind and text as the guard's second notification, so only the recipient can
        // tell them apart.
        Track(Staying, TNotification::Create(ntEmail, nullptr, "Tessornet_01 door forced", manager));
    });
    for (const TOBPersistent* record : Going)
        ASSERT_TRUE(StoredElsewhere(record));

    const TKeepAlive keepGuard(guard);
    EXPECT_TRUE(Deletion().Run({office, guard}));
    EXPECT_TRUE(Errors.empty());
    for (const TOBPersistent* record : Going)
        EXPECT_FALSE(StoredElsewhere(record));
    for (const TOBPersistent* record : Staying)
        EXPECT_TRUE(StoredElsewhere(record));
}

// 2,500 cardholders go in one deletion; their events go afterwards in batches of 1,200 from the end of
// the set, so the first and the last cardholder lose their events alike, and a cardholder not deleted
// keeps its own.
TEST_F(ObjectCommandsTest, TheEventsOfManyCardholdersGoInBatchesOf1200) {
    // Chosen to need two full batches and a partial one: 2,500 = 1,200 + 1,200 + 100.
    constexpr int32_t Count = 2500;
    std::vector<TModelObject*> holders;
    TPerson* bob = nullptr;
    TEventMessage* message =
        Messages ? Messages->GetEventMessageByCode(SoftwareEventApplicationStarted) : nullptr;
    // Ends the test before the message is used; the null may come from a missing collection or
    // from an unknown code.
    ASSERT_NE(message, nullptr);
    if (ADOEventLogStorage().GetCurrentLog()) ADOEventLogStorage().SetEnabled(false);
    Change([&] {
        for (int32_t i = 0; i < Count; ++i)
            holders.push_back(TCardHolder::Create<TPerson>(
                Personnel, "Tessornet_01 visitor " + std::to_string(i), nullptr));
        bob = TCardHolder::Create<TPerson>(Personnel, "Bob", nullptr);
        // With batches counted from the end of the list, the last person (2499) falls in the first
        // batch, the middle one (1250) in the second and the first (0) in the third, so each batch
        // has an event to remove. Bob's is the one that must stay.
        for (TModelObject* holder :
             {holders.front(), holders[Count / 2], holders.back(), static_cast<TModelObject*>(bob)})
            THardwareEvent::Create("", NowDateTime(), message, nullptr, "", nullptr,
                                   dynamic_cast<TCardHolder*>(holder), nullptr);
    });
    ASSERT_EQ(StoredEvents().size(), 4u);

    // One keep-alive for each person, made from the whole range before Run, because the first and
    // last pointers are used again after the deletion.
    std::vector<TKeepAlive> keep(holders.begin(), holders.end());
    TObjectDeletion deletion = Deletion();
    EXPECT_TRUE(deletion.Run(holders));
    EXPECT_TRUE(Errors.empty());
    EXPECT_EQ(deletion.GetEventBatches(), (std::vector<size_t>{1200, 1200, 100}));
    // These events have no device, so the field between the two bars is empty and the cardholder's
    // name follows.
    EXPECT_EQ(StoredEvents(),
              std::vector<std::string>{std::to_string(SoftwareEventApplicationStarted) + "||Bob"});
    EXPECT_EQ(StoredName(holders.front()), "(gone)");
    EXPECT_EQ(StoredName(holders.back()), "(gone)");
    EXPECT_EQ(StoredName(bob), "Bob");
}
