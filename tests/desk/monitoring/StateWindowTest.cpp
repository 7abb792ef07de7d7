// The Control window on each engine over a small site: which devices and doors it lists and how a second
// client's change reaches it, the sort order, the ticking of elevators, the door commands it posts, the
// commands the operator's rights allow, and the firmware it sends.
#include "desk/editors/EditorFixture.h"

#include "core/hardware/Controller.h"
#include "core/hardware/DeviceDriver.h"
#include "core/hardware/DeviceSpecialCommandCall.h"
#include "core/hardware/ElementRemoteCall.h"
#include "core/hardware/Elevator.h"
#include "core/hardware/Host.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/hardware/Port.h"
#include "core/hardware/RemoteCallCollection.h"
#include "core/reports/DesktopConfiguration.h"
#include "core/settings/User.h"
#include "desk/common/ModelReadLock.h"
#include "desk/main/frmMain.h"
#include "desk/monitoring/frmStateInformation.h"
#include "link/framework/DeviceDriver.h"
#include "rtl/Exception.h"

#include <QtGui/QAction>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeWidget>

#include <filesystem>
#include <fstream>

using namespace kord;
using namespace kord::test;

namespace {

// Drives the Control window against a small site built in a real storage, and compares its lists,
// ticks and posted calls with what each test expects. SetUp creates the devices and doors inside
// one change. A test adds what else it needs and then opens the window, because the first listing
// is taken from the model as it stands at that point. Results are read back from the model under a
// lock or, to prove they were stored, through a second client with its own storage. The shared
// pointers refer to model objects, while the fixture owns the window itself.
class StateWindowTest : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        // The base may skip the test or fail fatally without throwing, so its outcome is checked
        // before the model is touched.
        if (IsSkipped() || HasFatalFailure()) return;
        // An ASSERT in this lambda leaves the lambda alone: the rest of the site stays unbuilt,
        // and the test sees null pointers for it.
        Change([&] {
            TDeviceDriver::AddNewDevice(255, "Tessornet host", nullptr, 0);
            ASSERT_NE(Host, nullptr);
            TDeviceDriver::CreatePortsByNames(Host, {"Ethernet"}, {});
            TPort* ethernet = Host->GetPorts()->GetPorts(0);
            Panel = AddController(577, "Tessornet_01", ethernet);
            SrdMaster = AddController(590, "Tessornet_02", ethernet);
            // The media number 4 given to this port is the one GetPortByMedia(4) looks up below,
            // so the two must change together.
            TDeviceDriver::CreatePortsByNames(SrdMaster, {"SRD"}, {4});
            // Created on no port, then attached to the master's SRD port by
            // UpdateConnectionParameters. That call needs the slave's own version, so the slave
            // has to exist first.
            Slave = AddController(73, "Tessornet_03", nullptr, 2);
            ASSERT_NE(Slave, nullptr);
            Slave->UpdateConnectionParameters(SrdMaster->GetPortByMedia(4), 1, 2, Slave->GetVersion());
            Loose = AddController(577, "Tessornet_04", nullptr);
            FrontDoor = AddDoor(Panel, "Tessornet_01 front door");
            SideDoor = AddDoor(Panel, "Tessornet_01 side door");
        });
    }
    void BeforeDisconnect() override { Window.reset(); }

    // Returns null after a failed EXPECT, since an ASSERT cannot be used in a function that
    // returns a value. A caller that dereferences the result has to check it.
    static TController* AddController(int32_t type, const std::string& name, TPort* port,
                                      int32_t address = 0) {
        auto* controller = dynamic_cast<TController*>(TDeviceDriver::AddNewDevice(type, name, port, address));
        EXPECT_NE(controller, nullptr) << name;
        return controller;
    }
    // Changes the model, so it has to run inside Change, as SetUp does.
    static TPhysicalDoor* AddDoor(TController* controller, const std::string& name) {
        auto* door = TModelObject::Create<TPhysicalDoor>(Doors, name);
        controller->GetDoors()->Add(door);
        return door;
    }
    TfrmStateInformation& Open() {
        // The new window is constructed before the assignment destroys an old one, so a test that
        // opens several in turn resets Window first to avoid having two at once.
        Window = std::make_unique<TfrmStateInformation>();
        return *Window;
    }
    // The captions of a list, in its order.
    static std::vector<std::string> Captions(const QTreeWidget* list) {
        // Reads top-level rows and column 0. Floors are found this way too, because they are rows
        // beside their elevator and not children of it.
        std::vector<std::string> captions;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            captions.push_back(list->topLevelItem(i)->text(0).toStdString());
        return captions;
    }
    // Goes through the window's SetRowChecked, so the links between an elevator and its floors
    // take effect as well. The ASSERT on a missing row ends this helper but not the calling test.
    void Tick(TModelObject* object, bool checked = true) {
        QTreeWidgetItem* row = Window->FindRow(object);
        ASSERT_NE(row, nullptr);
        Window->SetRowChecked(row, checked);
    }
    // The door commands posted so far: "element:command", in no order.
    static std::multiset<std::string> PostedDoorCommands() {
        // A multiset keeps duplicates, so a door that was sent the same command twice shows up
        // twice and fails the comparison.
        std::multiset<std::string> commands;
        TModelReadLock model;
        auto calls = RemoteCallCollection().GetEnumerator(_ElementRemoteCall, 0);
        while (calls->MoveNext())
            if (auto* call = dynamic_cast<TElementRemoteCall*>(calls->GetCurrent()))
                commands.insert(call->GetElement()->GetName() + ":" + std::to_string(call->GetCommand()));
        return commands;
    }

    // An elevator of three floors on its own controller.
    TElevator* AddElevator(int32_t floors) {
        TElevator* elevator = nullptr;
        // The change is committed before the pointer is returned, so a window opened afterwards
        // lists the elevator and its floors.
        Change([&] {
            TController* lift = AddController(598, "Tessornet_05", Host->GetPorts()->GetPorts(0));
            elevator = TModelObject::Create<TElevator>(Elevators, "Tessornet lift");
            elevator->SetController(lift);
            elevator->SetFloorCount(floors);
        });
        return elevator;
    }

    TController* Panel = nullptr;
    TController* SrdMaster = nullptr;
    TController* Slave = nullptr;
    TController* Loose = nullptr;
    TPhysicalDoor* FrontDoor = nullptr;
    TPhysicalDoor* SideDoor = nullptr;
    std::unique_ptr<TfrmStateInformation> Window;
};

TEST_F(StateWindowTest, ListsEnabledConnectedControllersAndAddsOneASecondClientEnables) {
    // Switched off before the window opens, so the first listing is tested without the master
    // instead of the removal of its row.
    Change([&] { SrdMaster->SetEnabled(false); });
    Open();
    // The SRD master is off, and with it its slave; the loose controller is on no port.
    EXPECT_EQ(Captions(Window->lvStates), (std::vector<std::string>{"Tessornet_01"}));
    EXPECT_EQ(Captions(Window->lvDoors),
              (std::vector<std::string>{"Tessornet_01 front door", "Tessornet_01 side door"}));
    {
        TClient other(ConnectionString());
        // LoadIn gives the second client's own copy of the master. The change therefore reaches
        // this client through the storage and not through a shared object.
        other.InTransaction([&] { other.LoadIn(SrdMaster)->SetEnabled(true); });
    }
    // The notice arrives through the event loop, so the test has to pump events until the row
    // appears. Comparing the list at once would see the old rows.
    ASSERT_TRUE(ProcessEventsUntil([&] { return Window->FindRow(SrdMaster) != nullptr; }));
    EXPECT_EQ(Captions(Window->lvStates), (std::vector<std::string>{"Tessornet_01", "Tessornet_02"}));
    EXPECT_EQ(Window->FindRow(Slave), nullptr) << "the slave was disabled with its master";
    EXPECT_EQ(Window->FindRow(Loose), nullptr);
    // Disabled again here, the master's row goes.
    Change([&] { SrdMaster->SetEnabled(false); });
    ASSERT_TRUE(ProcessEventsUntil([&] { return Window->FindRow(SrdMaster) == nullptr; }));
}

TEST_F(StateWindowTest, SortsByClassThenNameAndAnElevatorsFloorsByTheirIndex) {
    TElevator* elevator = AddElevator(3);
    std::vector<TFloor*> floors;
    for (int32_t i = 0; i < elevator->GetFloors()->GetCount(); ++i)
        floors.push_back(dynamic_cast<TFloor*>(elevator->GetFloors()->GetDoor(i)));
    ASSERT_EQ(floors.size(), 3u);
    Open();
    TModelReadLock model;
    const auto caption = [](TModelObject* object) { return QString::fromStdString(object->GetName()); };
    struct TCase {
        TModelObject *A, *B;
        int Sign;
    };
    // The cases cover a controller before a door, a door before an elevator, names within a class,
    // and floors by index. An elevator and its own floor compare as equal, so this comparison
    // alone does not put the elevator's row first.
    for (const TCase& c :
         {TCase{Panel, FrontDoor, -1}, TCase{FrontDoor, elevator, -1}, TCase{SideDoor, FrontDoor, 1},
          TCase{elevator, floors[2], 0}, TCase{floors[0], floors[1], -1}, TCase{floors[2], floors[1], 1},
          TCase{FrontDoor, floors[0], -1}}) {
        const int order = TfrmStateInformation::CompareRows(c.A, caption(c.A), c.B, caption(c.B));
        // Reduces the result to its sign, as just the direction matters: 7 gives 1 - 0 = 1, -3
        // gives 0 - 1 = -1, and 0 stays 0.
        EXPECT_EQ((order > 0) - (order < 0), c.Sign) << c.A->GetName() << " / " << c.B->GetName();
    }
    const std::vector<std::string> doors = Captions(Window->lvDoors);
    // Two doors, the lift and its three floors make six rows. It is fatal because the lines below
    // index up to 5.
    ASSERT_EQ(doors.size(), 6u);
    EXPECT_EQ(doors[0], "Tessornet_01 front door");
    EXPECT_EQ(doors[2], "Tessornet lift");
    // A floor's caption is its name indented by two spaces, so it differs from the bare name given
    // to CompareRows.
    EXPECT_EQ(doors[3], "  " + floors[0]->GetName());
    EXPECT_EQ(doors[5], "  " + floors[2]->GetName());

    // A double click ticks every door, elevator and floor; with Alt on a floor, its elevator's rows alone
    // go back.
    const auto ticked = [&](const QTreeWidget* list) {
        std::vector<std::string> names;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            if (list->topLevelItem(i)->checkState(0) == Qt::Checked)
                names.push_back(list->topLevelItem(i)->text(0).toStdString());
        return names;
    };
    Window->ToggleGroup(Window->FindRow(FrontDoor), false);
    EXPECT_EQ(ticked(Window->lvDoors), doors);
    EXPECT_TRUE(ticked(Window->lvStates).empty());
    // All six rows are ticked at this point, so the toggle unticks rows 2 to 5, the lift and its
    // floors, and leaves the two plain doors.
    Window->ToggleGroup(Window->FindRow(floors[1]), true);
    EXPECT_EQ(ticked(Window->lvDoors), (std::vector<std::string>{doors[0], doors[1]}));
}

TEST_F(StateWindowTest, ADoorCommandGoesOnceToEveryTickedDoorAndFloor) {
    TElevator* elevator = AddElevator(2);
    auto* first = dynamic_cast<TFloor*>(elevator->GetFloors()->GetDoor(0));
    auto* second = dynamic_cast<TFloor*>(elevator->GetFloors()->GetDoor(1));
    Open();
    // Ticking the elevator ticks its floors; unticking a floor unticks the elevator.
    Tick(elevator);
    EXPECT_EQ(Window->FindRow(first)->checkState(0), Qt::Checked);
    EXPECT_EQ(Window->FindRow(second)->checkState(0), Qt::Checked);
    Tick(second, false);
    EXPECT_EQ(Window->FindRow(elevator)->checkState(0), Qt::Unchecked);
    // Ticks the second floor again through its elevator. Both floors have now been reached more
    // than once, yet each must receive a single command.
    Tick(elevator);
    Tick(FrontDoor);

    Window->btnDoorFire->click();
    const std::string freePass = std::to_string(pdcFreePass);
    // The elevator is ticked but absent here: its floors receive the command and the elevator
    // itself does not.
    EXPECT_EQ(PostedDoorCommands(), (std::multiset<std::string>{FrontDoor->GetName() + ":" + freePass,
                                                                first->GetName() + ":" + freePass,
                                                                second->GetName() + ":" + freePass}));
    // What was posted is stored: a second client finds the calls.
    TClient other(ConnectionString());
    // Declared after the client, so it is released before the client and its storage are
    // destroyed.
    std::lock_guard lock(*other.Storage);
    int stored = 0;
    auto calls = RemoteCallCollection().GetEnumerator(*other.Storage, _ElementRemoteCall, 0);
    while (calls->MoveNext())
        stored += dynamic_cast<TElementRemoteCall*>(calls->GetCurrent()) != nullptr;
    // The front door and the two floors, one call each.
    EXPECT_EQ(stored, 3);
}

TEST_F(StateWindowTest, TheOperatorsRightsDecideTheCommands) {
    struct TCase {
        std::vector<TUserPermission> Rights;
        bool DeviceMenu, DoorButtons;
    };
    // The administrator holds every right.
    for (const TCase& c : {TCase{{upDBA}, true, true}, TCase{{upControl}, false, true},
                           TCase{{upHardware}, false, false}, TCase{{upGuard}, false, false}}) {
        // Combines the case's rights into one bit mask, which also makes each clerk's name
        // distinct.
        TUserPermissions rights = 0;
        for (TUserPermission right : c.Rights)
            rights |= UserPermissionBit(right);
        // An operator of each kind: the last administrator keeps the right.
        TUser* clerk = nullptr;
        Change([&] {
            clerk = TModelObject::Create<TUser>(Users, "Clerk " + std::to_string(rights));
            clerk->SetPermissions(rights);
        });
        // Loaded before Open, so the window is built under this clerk's rights.
        OperatorRights().Load(*clerk);
        Open();
        // Prints 3, 1, 0 and 0 for the four cases, so a failure traced as 0 may belong to either
        // of the last two.
        SCOPED_TRACE(c.DeviceMenu * 2 + c.DoorButtons);
        EXPECT_EQ(Window->GetDeviceMenuAttached(), c.DeviceMenu);
        EXPECT_EQ(Window->lvStates->contextMenuPolicy(),
                  c.DeviceMenu ? Qt::CustomContextMenu : Qt::NoContextMenu);
        for (QToolButton* button : {Window->btnLetIn, Window->btnLetOut, Window->btnDoorBurglary,
                                    Window->btnDoorFire, Window->btnDoorNormal, Window->btnFreePassAll})
            EXPECT_EQ(button->isEnabled(), c.DoorButtons) << button->objectName().toStdString();
        EXPECT_EQ(Window->miFreepassEntrance->isEnabled(), c.DoorButtons);
        // Without DBA neither a special command nor firmware leaves the window.
        ASSERT_NE(Window->FindRow(Panel), nullptr);
        // The panel is made both current and ticked, so when no call appears the missing right is
        // the cause and not a missing target.
        Window->lvStates->setCurrentItem(Window->FindRow(Panel));
        Tick(Panel);
        Window->SendSpecialCommand(1);
        Window->SendFirmware(std::vector<uint8_t>(16, 0xA5));
        int calls = 0;
        {
            // The inner block releases the read lock before the Change further down.
            TModelReadLock model;
            auto found = RemoteCallCollection().GetEnumerator(_DeviceSpecialCommandCall, 0);
            while (found->MoveNext())
                ++calls;
        }
        EXPECT_EQ(calls > 0, c.DeviceMenu);
        Window.reset();
        // Removes this case's calls so that the next one counts from zero. Otherwise those the
        // administrator posted would make the upControl case fail. They are gathered first because
        // destroying them while enumerating would alter the collection being walked.
        Change([&] {
            auto found = RemoteCallCollection().GetEnumerator(_DeviceSpecialCommandCall, 0);
            std::vector<TOBPersistent*> all;
            while (found->MoveNext())
                all.push_back(found->GetCurrent());
            for (TOBPersistent* call : all)
                call->Destroy();
        });
    }
}

TEST_F(StateWindowTest, FirmwareAboveHalfAMegabyteIsRefusedAndHalfAMegabyteIsSent) {
    // The process id keeps test processes running side by side out of each other's files.
    const auto folder =
        std::filesystem::temp_directory_path() / ("kord-firmware-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const auto write = [&](const char* name, size_t size) {
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before its path is returned.
        std::ofstream(folder / name, std::ios::binary) << std::string(size, '\x5A');
        return (folder / name).string();
    };
    // The limit is 512 * 1024 = 524288 bytes and is itself allowed, so the two files lie on either
    // side of it, one byte apart.
    const std::string large = write("large.bin", 524289), fits = write("fits.bin", 524288);
    try {
        TfrmStateInformation::ReadFirmwareFile(large);
        ADD_FAILURE() << "a firmware of 524289 bytes was taken";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Invalid firmware file - size to big");
    }
    const std::vector<uint8_t> image = TfrmStateInformation::ReadFirmwareFile(fits);
    // Removed before the fatal check on the size, so a wrong size leaves no files behind.
    std::filesystem::remove_all(folder);
    ASSERT_EQ(image.size(), 524288u);

    Open();
    Tick(Panel);
    // 577 is the type SetUp gave the panel, the one ticked device.
    EXPECT_EQ(Window->GetCheckedDeviceType().first, 577);
    Window->SendFirmware(image);
    TClient other(ConnectionString());
    std::lock_guard lock(*other.Storage);
    std::vector<size_t> sent;
    auto calls = RemoteCallCollection().GetEnumerator(*other.Storage, _DeviceSpecialCommandCall, 0);
    while (calls->MoveNext())
        if (auto* call = dynamic_cast<TDeviceSpecialCommandCall*>(calls->GetCurrent());
            call && call->GetCommandCode() == SpecialCommandUpdateFirmware)
            sent.push_back(call->GetData().size());
    // The braces make a list of one element, so this expects a single call carrying the whole
    // image and not several parts.
    EXPECT_EQ(sent, std::vector<size_t>{524288});
}

// The main window's command shows the one Control window, made with the main window; its place is
// stored with the desktop and found by a second client.
TEST_F(StateWindowTest, TheMainWindowsCommandShowsTheOneWindowWhosePlaceIsStored) {
    // Kept as an id outside the block, because the configuration is looked up again in another
    // client's storage once the main window is gone.
    TObjectId stored;
    {
        TfrmMain main;
        main.UpdateActions();
        QAction* command = main.GetAction("acStateWindow");
        ASSERT_TRUE(command->isEnabled());
        TfrmStateInformation* window = main.GetStateWindow();
        ASSERT_NE(window, nullptr);
        EXPECT_FALSE(window->isVisible());
        command->trigger();
        EXPECT_TRUE(window->isVisible());
        EXPECT_NE(window->FindRow(Panel), nullptr);
        window->move(70, 50);
        window->resize(480, 320);
        // Lets the move and resize events be handled before the place is saved.
        ProcessPendingEvents();
        DesktopStorage().SetEnabled(true);
        // Saved while the window is still open, which is why the stored configuration is expected
        // to be visible at the end. Saving after close() would record a different state.
        ASSERT_TRUE(DesktopStorage().Save());
        window->close();
        command->trigger();
        // Closing hides the window without replacing it: the command brings back the same object.
        EXPECT_EQ(main.GetStateWindow(), window);
        EXPECT_TRUE(window->isVisible());
        TWindowConfiguration* configuration =
            DesktopConfiguration->GetWindowConfigurations()->ConfigurationByFormName("frmStateInformation");
        ASSERT_NE(dynamic_cast<TStateWindowConfiguration*>(configuration), nullptr);
        stored = configuration->GetObjectId();
    }
    DesktopStorage().Reset();
    TClient other(ConnectionString());
    std::lock_guard lock(*other.Storage);
    auto* configuration = dynamic_cast<TStateWindowConfiguration*>(other.Storage->GetObject(stored));
    ASSERT_NE(configuration, nullptr);
    // Compares the four stored numbers at once with the place set above: left 70, top 50, width
    // 480, height 320.
    EXPECT_EQ(QRect(configuration->GetLeft(), configuration->GetTop(), configuration->GetWidth(),
                    configuration->GetHeight()),
              QRect(70, 50, 480, 320));
    EXPECT_TRUE(configuration->GetVisible());
}

} // namespace
