// The model-object combo boxes on each engine: the indented tree of rooms filled once its window exists,
// drawn a level deeper per parent, and kept current while another workstation adds, renames and
// deletes rooms; the access points of door groups and doors; the schedules an operator may use; the
// enrolling devices with this workstation's desktop-reader ports found in the tty class folder.
#include "desk/controls/TreeFrameFixture.h"

#include "core/access/Door.h"
#include "core/access/DoorGroup.h"
#include "core/access/Room.h"
#include "core/access/RoomGroup.h"
#include "core/hardware/Controller.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/hardware/ReaderDevice.h"
#include "core/hardware/TestControllerDriver.h"
#include "core/settings/User.h"
#include "core/time/Schedule.h"
#include "desk/common/LocalRsReader.h"
#include "desk/common/OperatorRights.h"
#include "desk/controls/CustomModelObjectBox.h"

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QVBoxLayout>

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace kord;
using namespace kord::test;

namespace {

// Runs the real combo boxes against a model in storage and compares what they list with text such
// as "1:Lab", level first. A test saves its objects, takes a designed combo box from DesignForm,
// lets a box replace it and shows the form, since the entries are filled only then. Later changes
// reach the box through the event loop, so tests pump events before they read it again. The form
// owns the boxes and must go before the fixture below it is torn down.
class ModelObjectBoxTest : public TreeFrameTest {
protected:
    // The form goes first, so its boxes are destroyed while the model objects they list still
    // exist. The operator's rights are cleared only if a dispatcher was set up, and before the
    // base class takes its part down.
    void TearDown() override {
        Form.reset();
        if (FDispatcher) OperatorRights().Clear();
        TreeFrameTest::TearDown();
    }

    // A form with a designed combo box in a layout, not shown yet.
    QComboBox* DesignForm() {
        // The form is the parent of the layout, the designed combo box and the boxes the tests
        // create later, so resetting Form deletes them all and no test deletes a box itself.
        Form = std::make_unique<QWidget>();
        Form->resize(300, 120);
        auto* layout = new QVBoxLayout(Form.get());
        auto* design = new QComboBox(Form.get());
        design->setObjectName("cbDesigned");
        layout->addWidget(design);
        return design;
    }

    // Each entry as "level:text".
    static std::vector<std::string> Entries(TCustomModelObjectBox& box) {
        // The level comes from the box and not from the text. "<None>" reports -1, an object
        // without a parent 0 and its children 1.
        std::vector<std::string> entries;
        for (int i = 0; i < box.count(); ++i)
            entries.push_back(std::to_string(box.GetItemLevel(i)) + ":" + box.itemText(i).toStdString());
        return entries;
    }

    // The left-most column of the entry's drawing that is not background, as the list draws it.
    static int FirstDrawnColumn(TCustomModelObjectBox& box, int entry) {
        // The entry is painted by the list's own delegate into an image, so the indent can be
        // measured without opening the list.
        QImage image(240, 20, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QStyleOptionViewItem option;
        option.rect = image.rect();
        option.palette.setColor(QPalette::Text, Qt::black);
        option.fontMetrics = box.fontMetrics();
        // Enabled but not selected: a highlight behind the entry would count as drawing and hide
        // where the indent ends.
        option.state = QStyle::State_Enabled;
        {
            // The painter's scope ends before the pixels are read, so the drawing is finished by
            // then.
            QPainter painter(&image);
            box.view()->itemDelegate()->paint(&painter, option, box.model()->index(entry, 0));
        }
        // Columns form the outer loop, so the first pixel that differs from white gives the
        // left-most column, whatever its row.
        for (int x = 0; x < image.width(); ++x)
            for (int y = 0; y < image.height(); ++y)
                if (image.pixel(x, y) != QColor(Qt::white).rgb()) return x;
        // Nothing was drawn at all; 0 would be mistaken for a drawing that starts at the left
        // edge.
        return -1;
    }

    std::unique_ptr<QWidget> Form;
};

} // namespace

TEST_F(ModelObjectBoxTest, TheRoomsTreeFillsOnceItsWindowExistsAndFollowsAnotherWorkstation) {
    OperatorRights().PermitEverything();
    TRoomGroup* wing = nullptr;
    TRoom *lab = nullptr, *hall = nullptr;
    Save([&] {
        wing = TModelObject::Create<TRoomGroup>(RoomGroups, "Tessornet_01 wing");
        lab = TModelObject::Create<TRoom>(Rooms, "Lab");
        lab->SetParentGroup(wing);
        hall = TModelObject::Create<TRoom>(Rooms, "Hall");
    });
    // The changes just saved are delivered before the box exists, so the single fill counted below
    // belongs to showing the form.
    ProcessPendingEvents();

    QComboBox* cbRooms = DesignForm();
    // ReplaceComboBox makes cbRooms point to the new box, so the designed combo box needs a
    // pointer of its own to be checked afterwards.
    QComboBox* design = cbRooms;
    // Counts what the form's handlers would hear: they stay connected to the designed combo box
    // even after it has been replaced and hidden.
    int designChanges = 0;
    QObject::connect(design, &QComboBox::currentIndexChanged, [&] { ++designChanges; });
    auto* box = new TRoomsBox(Form.get());
    box->SetImages(MainSmallImages());
    box->SetShowNone(true);
    box->ReplaceComboBox(cbRooms);
    EXPECT_EQ(cbRooms, box);
    EXPECT_TRUE(design->isHidden());
    // No window yet: nothing listed.
    EXPECT_EQ(box->count(), 0);
    // The fill is postponed, not skipped: it stays pending until the form is shown.
    EXPECT_TRUE(box->GetRefillPending());
    Form->show();
    ProcessPendingEvents();
    EXPECT_EQ(box->GetFillCount(), 1);
    // The wing comes before Hall although H sorts before T, and Lab follows its parent directly.
    EXPECT_EQ(Entries(*box),
              (std::vector<std::string>{"-1:<None>", "0:Tessornet_01 wing", "1:Lab", "0:Hall"}));
    EXPECT_EQ(box->currentIndex(), 0);
    EXPECT_EQ(box->GetSelectedObject(), nullptr);
    EXPECT_EQ(box->GetItemObject(2), lab);
    // Drawn a level deeper per parent: the lab's picture one indent right of the hall's.
    EXPECT_LT(FirstDrawnColumn(*box, 3), ModelObjectBoxIndent);
    // Entry 2 is the lab at level 1 and entry 3 the hall at level 0, so the two drawings start
    // exactly one indent apart.
    EXPECT_EQ(FirstDrawnColumn(*box, 2), FirstDrawnColumn(*box, 3) + ModelObjectBoxIndent);

    box->setCurrentIndex(2);
    // Selecting the lab by hand may itself be reported, so counting starts afresh for the changes
    // made elsewhere.
    designChanges = 0;
    // Another workstation adds a room to the wing: it joins below the wing, the lab stays selected.
    const auto out = std::filesystem::temp_directory_path() / ("kord-box-" + std::to_string(getpid()));
    ASSERT_TRUE(OtherWorkstation(
        {"--create", "room", "Tessornet_01 store", std::to_string(wing->GetObjectId().Value), out.string()},
        [&] { return box->findText("Tessornet_01 store") >= 0; }));
    std::filesystem::remove(out);
    EXPECT_EQ(Entries(*box), (std::vector<std::string>{"-1:<None>", "0:Tessornet_01 wing", "1:Lab",
                                                       "1:Tessornet_01 store", "0:Hall"}));
    // The selection follows the object, not its text or position, so it must survive the update
    // that brings in the new room.
    EXPECT_EQ(box->GetSelectedObject(), lab);

    ASSERT_TRUE(OtherWorkstation({"--rename", std::to_string(lab->GetObjectId().Value), "Tessornet_01 lab"},
                                 [&] { return box->findText("Tessornet_01 lab") >= 0; }));
    EXPECT_EQ(box->GetSelectedObject(), lab);
    EXPECT_EQ(box->currentText(), "Tessornet_01 lab");
    // Entries were added and renamed, but the same object stayed selected, so the form must not be
    // told of a change.
    EXPECT_EQ(designChanges, 0);
    // While the list is dropped down its entries stay; the change shows once it closes.
    box->showPopup();
    Save([&] { hall->SetName("Tessornet_01 hall"); });
    // The rename gets its chance to arrive while the list is open; without this the old text below
    // would prove nothing.
    ProcessPendingEvents();
    // Entry 4 is the hall: "<None>", the wing, the lab and the store take 0 to 3.
    EXPECT_EQ(box->itemText(4), "Hall");
    box->hidePopup();
    EXPECT_TRUE(ProcessEventsUntil([&] { return box->itemText(4) == "Tessornet_01 hall"; }));

    // Deleted elsewhere: its entry goes and "<None>" is selected in its place, which the form hears.
    ASSERT_TRUE(OtherWorkstation({"--delete", std::to_string(lab->GetObjectId().Value)},
                                 [&] { return box->findText("Tessornet_01 lab") < 0; }));
    ProcessPendingEvents();
    EXPECT_EQ(Entries(*box), (std::vector<std::string>{"-1:<None>", "0:Tessornet_01 wing",
                                                       "1:Tessornet_01 store", "0:Tessornet_01 hall"}));
    EXPECT_EQ(box->currentIndex(), 0);
    // Exactly one report since the counter was reset: the move from the deleted lab to "<None>".
    EXPECT_EQ(designChanges, 1);

    // The live video window's way: an object listed again goes below its parent, once.
    TRoom* attic = nullptr;
    Save([&] {
        attic = TModelObject::Create<TRoom>(Rooms, "Attic");
        attic->SetParentGroup(wing);
    });
    // The save may or may not have listed the attic already, so it is taken out first to start
    // from a known state.
    box->RemoveObject(attic);
    const int32_t index =
        box->IndexOfObject(attic) >= 0 ? box->IndexOfObject(attic) : box->InsertObject(attic);
    const int entries = box->count();
    // Inserting a listed object again returns its existing index and adds no second entry.
    EXPECT_EQ(box->InsertObject(attic), index);
    EXPECT_EQ(box->count(), entries);
    EXPECT_EQ(box->GetItemObject(index), attic);
    // The wing is at level 0, so its child belongs at 1 even when inserted on its own.
    EXPECT_EQ(box->GetLevel(attic), 1);
    // Removing the wing takes its subtree along.
    box->RemoveObject(wing);
    // The wing, the store and the attic go together; the hall stays because it has no parent
    // group.
    EXPECT_EQ(Entries(*box), (std::vector<std::string>{"-1:<None>", "0:Tessornet_01 hall"}));
}

TEST_F(ModelObjectBoxTest, RoomsAnOperatorMayNotSeeAreLeftOutButTheirVisibleChildrenStay) {
    TRoomGroup* wing = nullptr;
    // The clerk is refused rooms as a class but granted the lab as a single object, so the store,
    // which differs only in lacking that grant, must be missing.
    Save([&] {
        wing = TModelObject::Create<TRoomGroup>(RoomGroups, "Tessornet_01 wing");
        auto* lab = TModelObject::Create<TRoom>(Rooms, "Lab");
        lab->SetParentGroup(wing);
        auto* store = TModelObject::Create<TRoom>(Rooms, "Store");
        store->SetParentGroup(wing);
        auto* clerk = TModelObject::Create<TUser>(Users, "Tessornet_01 clerk");
        clerk->SetPermissions(MakeUserPermissions({upAccess}));
        clerk->SetClassPermitted(_Room, false);
        clerk->GetPermittedObjects()->Add(lab);
    });
    OperatorRights().LoadUserPermissions("Tessornet_01 clerk");
    QComboBox* cbRooms = DesignForm();
    auto* box = new TRoomsBox(Form.get());
    box->ReplaceComboBox(cbRooms);
    Form->show();
    ProcessPendingEvents();
    // The lab keeps level 1 although its wing is not listed: the level counts the object's
    // parents, not the entries above it.
    EXPECT_EQ(Entries(*box), std::vector<std::string>{"1:Lab"});
    // Without a "<None>" entry the first object is selected from the start.
    EXPECT_EQ(box->currentIndex(), 0);
}

TEST_F(ModelObjectBoxTest, AccessPointsOfADoorGroupListTheirDoorsPointsBelowThemGroupsFirst) {
    OperatorRights().PermitEverything();
    TDoorGroup* wing = nullptr;
    // The lab door and the gate are two-sided and so have an entrance and an exit. The store door
    // is left at its default type and is expected with an entrance only.
    Save([&] {
        wing = TModelObject::Create<TDoorGroup>(DoorGroups, "Tessornet_01 wing");
        auto* lab = TModelObject::Create<TDoor>(Doors, "Lab door");
        lab->SetDoorType(dtTwoSided);
        lab->SetParentGroup(wing);
        auto* store = TModelObject::Create<TDoor>(Doors, "Store door");
        store->SetParentGroup(wing);
        TModelObject::Create<TDoor>(Doors, "Gate")->SetDoorType(dtTwoSided);
        // A door of a controller with one passage per door offers its entrance only.
        auto driver = std::make_shared<TTestControllerDriver>(586, "Tessornet_01 type 586");
        driver->Readers = 2;
        driver->AccessPoints = 2;
        TController* controller = TController::Create(Devices, "Tessornet_01", driver, nullptr, 1, 1, 0x0105);
        auto* turnstile = TModelObject::Create<TPhysicalDoor>(Doors, "Turnstile");
        // Two-sided like the gate, so the missing exit in the list comes from its controller and
        // not from the door type.
        turnstile->SetDoorType(dtTwoSided);
        turnstile->SetController(controller);
    });
    QComboBox* cbPoints = DesignForm();
    auto* box = new TAccessPointsBox(Form.get());
    box->ReplaceComboBox(cbPoints);
    Form->show();
    ProcessPendingEvents();
    // The group appears twice, once per direction, each time followed by its doors' points of that
    // direction. The store door has no exit, so only the lab door stands below the group's exit.
    // Doors without a group come last, entrances before exits.
    EXPECT_EQ(Entries(*box),
              (std::vector<std::string>{"0:Entrance of Tessornet_01 wing", "1:Entrance of Lab door",
                                        "1:Entrance of Store door", "0:Exit of Tessornet_01 wing",
                                        "1:Exit of Lab door", "0:Entrance of Gate", "0:Entrance of Turnstile",
                                        "0:Exit of Gate"}));
    // A door leaving the group moves to the top level.
    Save([&] { Doors->GetItemByName("Lab door")->Destroy(); });
    EXPECT_TRUE(ProcessEventsUntil([&] { return box->findText("Exit of Lab door") < 0; }));
    // Both points of the destroyed door are gone, while the group keeps its exit although no door
    // is left below it.
    EXPECT_EQ(Entries(*box),
              (std::vector<std::string>{"0:Entrance of Tessornet_01 wing", "1:Entrance of Store door",
                                        "0:Exit of Tessornet_01 wing", "0:Entrance of Gate",
                                        "0:Entrance of Turnstile", "0:Exit of Gate"}));
}

TEST_F(ModelObjectBoxTest, TheScheduleBoxListsTheSchedulesTheOperatorMayUse) {
    // Same rule as for rooms: the class is refused and one object granted, so Night must not be
    // offered.
    Save([&] {
        auto* day = TModelObject::Create<TSchedule>(Schedules, "Tessornet_01 day");
        TModelObject::Create<TSchedule>(Schedules, "Night");
        auto* clerk = TModelObject::Create<TUser>(Users, "Tessornet_01 clerk");
        clerk->SetPermissions(MakeUserPermissions({upAccess}));
        clerk->SetClassPermitted(_Schedule, false);
        clerk->GetPermittedObjects()->Add(day);
    });
    OperatorRights().LoadUserPermissions("Tessornet_01 clerk");
    QComboBox* cbSchedule = DesignForm();
    auto* box = new TScheduleBox(Form.get());
    box->SetShowNone(true);
    box->ReplaceComboBox(cbSchedule);
    Form->show();
    ProcessPendingEvents();
    EXPECT_EQ(Entries(*box), (std::vector<std::string>{"-1:<None>", "0:Tessornet_01 day"}));

    // The extended box of one object.
    QComboBox single;
    // Index 1 is the schedule, as "<None>" takes 0. The function also works on a plain combo box,
    // giving it one entry with text and picture.
    SetComboBoxExObject(&single, box->GetItemObject(1));
    EXPECT_EQ(single.count(), 1);
    EXPECT_EQ(single.currentText(), "Tessornet_01 day");
    EXPECT_FALSE(single.itemIcon(0).isNull());
}

// The ports of a tty class folder of the test's own: two terminals (pseudo-terminals standing in for
// serial lines) and a slot whose device is no terminal.
TEST_F(ModelObjectBoxTest, TheEnrollingBoxOffersThePortsThatOpenThenTheDevicesThatEnroll) {
    OperatorRights().PermitEverything();
    // The process id keeps test programs running at the same time apart; clearing the folder
    // removes what an earlier process with the same id left.
    const auto folder = std::filesystem::temp_directory_path() / ("kord-tty-" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    // The master side has to stay open for the whole test, since closing it hangs up the terminal
    // that the port's link leads to. -1 marks one that was never opened.
    struct TTerminal {
        int Master = -1;
        ~TTerminal() {
            if (Master >= 0) ::close(Master);
        }
    } first, second;
    // The other side of a pseudo-terminal can be opened only after grantpt and unlockpt. ptsname
    // returns a shared buffer, so the path is copied before the next call overwrites it.
    const auto openTerminal = [](TTerminal& terminal) {
        terminal.Master = ::posix_openpt(O_RDWR | O_NOCTTY);
        EXPECT_GE(terminal.Master, 0);
        EXPECT_EQ(::grantpt(terminal.Master), 0);
        EXPECT_EQ(::unlockpt(terminal.Master), 0);
        return std::string(::ptsname(terminal.Master));
    };
    // All three slots have a device entry, so what tells them apart is whether their file in dev
    // opens as a terminal.
    for (const char* name : {"ttyS0", "ttyS1", "ttyUSB0"})
        std::filesystem::create_directories(folder / "class" / name / "device");
    std::filesystem::create_directories(folder / "dev");
    std::filesystem::create_symlink(openTerminal(first), folder / "dev" / "ttyS0");
    // An ordinary file opens without error, so opening alone does not make it a port; it must also
    // turn out to be a terminal.
    std::ofstream(folder / "dev" / "ttyS1") << "not a terminal";
    std::filesystem::create_symlink(openTerminal(second), folder / "dev" / "ttyUSB0");
    // The folders are set for the whole program, not for one box, and so have to be set back when
    // the test ends.
    TLocalRsReader::SetPortFolders(folder / "class", folder / "dev");
    // A line another program keeps at 2400 baud stays so while the ports are probed.
    const int line = ::open((folder / "dev" / "ttyS0").c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(line, 0);
    termios settings{};
    ASSERT_EQ(::tcgetattr(line, &settings), 0);
    ::cfsetispeed(&settings, B2400);
    ::cfsetospeed(&settings, B2400);
    ASSERT_EQ(::tcsetattr(line, TCSANOW, &settings), 0);
    // Restores the system's folders and deletes the test's own on leaving the test, also when a
    // later ASSERT returns early. Declared after the terminals, it is destroyed before they close.
    struct TSystemPorts {
        std::filesystem::path Folder;
        ~TSystemPorts() {
            TLocalRsReader::SetPortFolders("/sys/class/tty", "/dev");
            std::filesystem::remove_all(Folder);
        }
    } systemPorts{folder};

    TController *reader = nullptr, *disabled = nullptr, *slave = nullptr, *noReaders = nullptr;
    TLocalReader* desk = nullptr;
    // Of the five, only the first controller and the desktop reader are expected at first. The
    // others each have one reason to be left out: disabled, of type 580, or without readers.
    Save([&] {
        const auto driver = [](int32_t type, int32_t readers) {
            auto made =
                std::make_shared<TTestControllerDriver>(type, "Tessornet_01 type " + std::to_string(type));
            made->Readers = readers;
            made->AccessPoints = readers;
            return made;
        };
        reader = TController::Create(Devices, "Tessornet_01", driver(20, 2), nullptr, 1, 1, 0x0105);
        disabled = TController::Create(Devices, "Tessornet_02", driver(20, 2), nullptr, 1, 2, 0x0105);
        disabled->SetEnabled(false);
        slave = TController::Create(Devices, "Tessornet_03", driver(580, 2), nullptr, 1, 3, 0x0105);
        noReaders = TController::Create(Devices, "Tessornet_04", driver(20, 0), nullptr, 1, 4, 0x0105);
        desk = TLocalReader::Create(Devices, "Desktop reader", nullptr, nullptr, 0, 0, 0);
    });

    QComboBox* cbDevice = DesignForm();
    // With sorting off, Tessornet_01 is expected before "Desktop reader", which names in order
    // would reverse.
    cbDevice->setProperty("sorted", false);
    auto* box = new TEnrollingDeviceBox(Form.get());
    box->SetImages(MainSmallImages());
    box->ReplaceComboBox(cbDevice);
    Form->show();
    ProcessPendingEvents();

    // Numbered through the registry file as the drivers number them: the terminal slots open.
    const std::string firstPath = (folder / "dev" / "ttyS0").string();
    const std::string secondPath = (folder / "dev" / "ttyUSB0").string();
    // ASSERT rather than EXPECT, because the lines below index both ports.
    ASSERT_EQ(box->GetPorts().size(), 2u);
    EXPECT_EQ(TLocalRsReader::GetPortPath(box->GetPorts()[0]), firstPath);
    EXPECT_EQ(TLocalRsReader::GetPortPath(box->GetPorts()[1]), secondPath);
    // No port has the number 0, which is why GetPort can return 0 for "no port selected".
    EXPECT_FALSE(TLocalRsReader::IsPortAvailable(0));
    // Read through the descriptor opened before the box probed the ports, this shows that probing
    // left the line's speed alone.
    ASSERT_EQ(::tcgetattr(line, &settings), 0);
    EXPECT_EQ(::cfgetospeed(&settings), static_cast<speed_t>(B2400));
    ::close(line);
    // The captions are built from the numbers the box reports, because the numbering comes from
    // the registry file and is not fixed at 1 and 2.
    const std::string firstCaption = "<Desktop reader - COM" + std::to_string(box->GetPorts()[0]) + ">";
    const std::string secondCaption = "<Desktop reader - COM" + std::to_string(box->GetPorts()[1]) + ">";
    EXPECT_EQ(Entries(*box), (std::vector<std::string>{"0:" + firstCaption, "0:" + secondCaption,
                                                       "0:Tessornet_01", "0:Desktop reader"}));
    EXPECT_EQ(box->GetImageIndex(box->GetItemObject(0)), DesktopReaderPortImageIndex);

    // The first entry is selected at the start and is a port. A port and a device exclude each
    // other, so GetDevice returns null.
    EXPECT_EQ(box->GetPort(), box->GetPorts()[0]);
    EXPECT_EQ(box->GetDevice(), nullptr);
    box->SetDevice(desk);
    EXPECT_EQ(box->GetDevice(), desk);
    EXPECT_EQ(box->GetPort(), 0);
    // Port 0 leaves a selected device alone, just as a null device below leaves a selected port
    // alone. A form can therefore set both stored values in turn without the empty one undoing the
    // other.
    box->SetPort(0);
    EXPECT_EQ(box->GetDevice(), desk);
    box->SetPort(box->GetPorts()[1]);
    EXPECT_EQ(box->GetPort(), box->GetPorts()[1]);
    box->SetDevice(nullptr);
    EXPECT_EQ(box->GetPort(), box->GetPorts()[1]);
    // A device that is not listed selects nothing.
    box->SetDevice(slave);
    // Unlike null, an unlisted device clears the selection, so neither a device nor a port is
    // reported.
    EXPECT_EQ(box->currentIndex(), -1);
    EXPECT_EQ(box->GetDevice(), nullptr);
    EXPECT_EQ(box->GetPort(), 0);

    // Enabled, the second controller joins the list; the selected one stays selected.
    box->SetDevice(reader);
    Save([&] { disabled->SetEnabled(true); });
    EXPECT_TRUE(ProcessEventsUntil([&] { return box->findText("Tessornet_02") >= 0; }));
    EXPECT_EQ(box->GetDevice(), reader);
    // The list was brought up to date for the enabled controller, and the one without readers is
    // still left out.
    EXPECT_EQ(box->findText("Tessornet_04"), -1);
}
