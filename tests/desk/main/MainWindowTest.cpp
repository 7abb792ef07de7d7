// The main window on each engine: the software events of a session, read back by another client; the
// current object dropped when another workstation deletes it; the desktop layout stored and restored.
#include "support/DeskClient.h"
#include "support/DeskTestSupport.h"

#include "core/access/Room.h"
#include "core/access/RoomGroup.h"
#include "core/database/OBClient.h"
#include "core/database/objects/OBTransaction.h"
#include "core/drawings/DevicePictures.h"
#include "core/drawings/Loop.h"
#include "core/drawings/MyDrawing.h"
#include "core/hardware/Controller.h"
#include "core/hardware/Device.h"
#include "core/hardware/Host.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/hardware/Port.h"
#include "core/model/ModelObject.h"
#include "core/model/Root.h"
#include "core/notifications/Notification.h"
#include "core/notifications/NotificationFilter.h"
#include "core/notifications/NotificationRecipient.h"
#include "core/personnel/Card.h"
#include "core/personnel/Person.h"
#include "core/personnel/PersonGroup.h"
#include "core/reports/DesktopConfiguration.h"
#include "core/reports/QuickRequest.h"
#include "core/reports/Report.h"
#include "core/reports/ReportGroup.h"
#include "core/settings/NotificationSettings.h"
#include "core/settings/Settings.h"
#include "core/settings/User.h"
#include "core/time/Schedule.h"
#include "desk/common/DesktopStorage.h"
#include "desk/common/MainThreadDispatcher.h"
#include "desk/common/OperatorRights.h"
#include "desk/controls/PainterCanvas.h"
#include "desk/editors/frmSendNotification.h"
#include "desk/main/frmMain.h"
#include "desk/main/frmObjectView.h"
#include "desk/trees/frameHardwareViewFiltered.h"
#include "desk/trees/framePersonnelViewFiltered.h"
#include "desk/views/frameViewObject.h"
#include "desk/views/frameViewSet.h"
#include "link/families/FamilyDrivers.h"
#include "link/framework/DeviceDriver.h"
#include "link/framework/DriverSet.h"
#include "link/framework/DriverTable.h"
#include "link/framework/DriverUnit.h"
#include "rtl/ObjectHistory.h"
#include "support/TestClient.h"

#include <QtGui/QAction>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QDockWidget>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QMdiArea>
#include <QtWidgets/QMdiSubWindow>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QTreeWidget>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace kord;
using namespace kord::test;

namespace {

class MainWindowTest : public StorageTest {
protected:
    void SetUp() override {
        StorageTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        TestApplication();
        Connect();
    }
    void TearDown() override {
        Window.reset();
        Disconnect();
        StorageTest::TearDown();
    }

    void Connect() {
        FDispatcher = ConnectDeskClient(ConnectionString());
        OperatorRights().PermitEverything();
    }
    // As the program ends: windows, the layout's bindings, the model, the connection.
    void Disconnect() {
        Window.reset();
        DesktopStorage().Reset();
        WindowNotifier().GetHistory().Clear();
        FDispatcher.reset();
        TWindowNotifierLock notifications;
        Root().Reset();
        if (DatabaseClient().GetConnected()) DatabaseClient().Disconnect();
    }

    void AddHost() {
        DoInTransaction([] { THost::Create(Devices, "Tessornet_01 host", nullptr, nullptr, 0, 0, -1); },
                        "Host", true);
    }

    std::vector<std::string> StoredEvents() { return StoredEventsElsewhere(ConnectionString()); }

    // Windows under 131072 pixels: Qt draws larger ones with its own thread pool, whose hand-overs
    // ThreadSanitizer cannot see inside the uninstrumented Qt libraries.
    std::unique_ptr<TfrmMain> Window;
    std::unique_ptr<TMainThreadDispatcher> FDispatcher;
};

std::string EventLine(int32_t code, const std::string& device) {
    return std::to_string(code) + "|" + device;
}

} // namespace

TEST_F(MainWindowTest, StartAndCloseLogTheFourSoftwareEventsOfTheHostInOrder) {
    AddHost();
    Window = std::make_unique<TfrmMain>();
    EXPECT_EQ(StoredEvents(),
              (std::vector<std::string>{EventLine(SoftwareEventApplicationStarted, "Tessornet_01 host"),
                                        EventLine(SoftwareEventOperatorLogin, "Tessornet_01 host")}));
    EXPECT_TRUE(Window->close());
    EXPECT_EQ(StoredEvents(),
              (std::vector<std::string>{EventLine(SoftwareEventApplicationStarted, "Tessornet_01 host"),
                                        EventLine(SoftwareEventOperatorLogin, "Tessornet_01 host"),
                                        EventLine(SoftwareEventOperatorLogout, "Tessornet_01 host"),
                                        EventLine(SoftwareEventApplicationStopped, "Tessornet_01 host")}));
}

TEST_F(MainWindowTest, AModelWithoutAHostLogsNoSoftwareEvent) {
    Window = std::make_unique<TfrmMain>();
    EXPECT_TRUE(Window->close());
    EXPECT_TRUE(StoredEvents().empty());
}

// The main window gives device items on plans the program's pictures of a host and of a device in its
// three states, each drawn where the item asks.
TEST_F(MainWindowTest, DeviceItemsGetThePicturesOfTheHostAndTheDeviceStates) {
    for (TDevicePicture* picture : {&DIHost, &DIDeviceConnected, &DIDeviceDisconnected, &DIDeviceDisabled})
        picture->Assign({});
    Window = std::make_unique<TfrmMain>();
    std::vector<QImage> drawn;
    for (const TDevicePicture* picture :
         {&DIHost, &DIDeviceConnected, &DIDeviceDisconnected, &DIDeviceDisabled}) {
        ASSERT_FALSE(picture->GetIsEmpty());
        QImage image(32, 32, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            TPainterCanvas canvas(painter);
            picture->Draw(canvas, {8, 8, 24, 24});
        }
        EXPECT_EQ(image.pixel(0, 0), QColor(Qt::transparent).rgba()) << "drawn outside its place";
        drawn.push_back(image.copy(8, 8, 16, 16));
    }
    QImage blank(16, 16, QImage::Format_ARGB32);
    blank.fill(Qt::transparent);
    for (size_t i = 0; i < drawn.size(); ++i) {
        EXPECT_NE(drawn[i], blank) << i;
        for (size_t j = i + 1; j < drawn.size(); ++j)
            EXPECT_NE(drawn[i], drawn[j]) << i << " and " << j << " are one picture";
    }
}

// Every command of the rules is an action of the window, named after it, in a menu.
TEST_F(MainWindowTest, EveryCommandIsANamedActionAndTheCurrentObjectGoesWhenAnotherClientDeletesIt) {
    Window = std::make_unique<TfrmMain>();
    for (const auto& name : MainActionNames()) {
        QAction* action = Window->findChild<QAction*>(QString::fromStdString(name));
        ASSERT_NE(action, nullptr) << name;
        EXPECT_FALSE(action->associatedObjects().isEmpty()) << name << " is in no menu or tool bar";
    }
    EXPECT_EQ(Window->GetDrawingToolAction(11), Window->GetAction("acDrawingPolyline"));
    EXPECT_EQ(Window->GetDrawingToolAction(12), nullptr);
    // The command bars show pictures, which their menu items show too.
    for (const char* bar : {"atbHistory", "atbPrint", "atbReport", "atbDrawing"}) {
        ASSERT_NE(Window->GetToolBar(bar), nullptr) << bar;
        EXPECT_EQ(Window->GetToolBar(bar)->toolButtonStyle(), Qt::ToolButtonIconOnly) << bar;
        for (QAction* action : Window->GetToolBar(bar)->actions()) {
            EXPECT_FALSE(action->icon().pixmap(16, 16).isNull())
                << bar << ": " << action->objectName().toStdString();
        }
    }
    for (const char* name : {"acNewPerson", "acNewDoor", "acNewRoom", "acNewCard", "acNewDeviceCorra"})
        EXPECT_FALSE(Window->GetAction(name)->icon().pixmap(16, 16).isNull()) << name;

    TRoom* lobby = nullptr;
    DoInTransaction([&] { lobby = TModelObject::Create<TRoom>(Rooms, "Tessornet_01 lobby"); }, "Room", true);
    Window->SetCurrentObject(lobby);
    EXPECT_TRUE(Window->GetAction("acEditObject")->isEnabled());

    const pid_t other =
        StartTestProgram("kord_desk_test_program", {"--delete", ConnectionString(), "tester", "secret",
                                                    std::to_string(lobby->GetObjectId().Value)});
    ASSERT_TRUE(ClientProcessSucceeded(other));
    EXPECT_TRUE(ProcessEventsUntil([&] { return Window->GetCurrentObject() == nullptr; }));
    Window->UpdateActions();
    EXPECT_FALSE(Window->GetAction("acEditObject")->isEnabled());
}

namespace {

// A child window with a list, as the program's list windows are.
QMdiSubWindow* AddListWindow(TfrmMain& window, const char* name) {
    auto* list = new QTreeWidget();
    list->setObjectName("tvEvents");
    list->setHeaderLabels({"Message", "Date && time", "Device"});
    auto* frame = new QWidget();
    frame->setObjectName(name);
    list->setParent(frame);
    QMdiSubWindow* child = window.GetMdiArea()->addSubWindow(frame);
    child->show();
    return child;
}

QTreeWidget* ListOf(QMdiSubWindow* child) {
    return child->widget()->findChild<QTreeWidget*>("tvEvents");
}

// A clock the test moves.
struct TTestClock {
    std::chrono::steady_clock::time_point Now = std::chrono::steady_clock::time_point(std::chrono::hours(1));
    TDesktopStorage::TClock Get() {
        return [this] { return Now; };
    }
};

} // namespace

// Saved, the program ends and starts again: the windows come back where they were, a minimised window
// with its normal bounds, and with the same column widths.
TEST_F(MainWindowTest, TheLayoutComesBackAfterARestartWithNormalBoundsAndColumnWidths) {
    Window = std::make_unique<TfrmMain>();
    Window->move(40, 30);
    Window->resize(440, 290);
    Window->show();
    QMdiSubWindow* events = AddListWindow(*Window, "frmEventList1");
    events->setGeometry(10, 20, 200, 150);
    QMdiSubWindow* plan = AddListWindow(*Window, "frmPlan1");
    plan->setGeometry(50, 60, 150, 100);
    ListOf(events)->header()->resizeSection(0, 210);
    ListOf(events)->header()->resizeSection(2, 77);
    plan->showMinimized();
    ProcessPendingEvents();
    DesktopStorage().SetEnabled(true);
    ASSERT_TRUE(DesktopStorage().Save());

    Disconnect();
    Connect();
    ASSERT_NE(DesktopConfiguration, nullptr);
    // The main window, the object view window, the Control window and the two child windows.
    EXPECT_EQ(DesktopConfiguration->GetWindowConfigurations()->GetCount(), 5);
    Window = std::make_unique<TfrmMain>();
    events = AddListWindow(*Window, "frmEventList1");
    plan = AddListWindow(*Window, "frmPlan1");
    events->setGeometry(0, 0, 100, 100);
    plan->setGeometry(0, 0, 100, 100);
    DesktopStorage().SetEnabled(true);
    DesktopStorage().Restore();
    ProcessPendingEvents();

    EXPECT_EQ(QRect(Window->pos(), Window->size()), QRect(40, 30, 440, 290));
    EXPECT_EQ(events->geometry(), QRect(10, 20, 200, 150));
    EXPECT_EQ(ListOf(events)->header()->sectionSize(0), 210);
    EXPECT_EQ(ListOf(events)->header()->sectionSize(2), 77);
    // Restoring moved every window, yet nothing is due to be saved.
    EXPECT_FALSE(DesktopStorage().GetDirty());
    EXPECT_TRUE(plan->isMinimized());
    TWindowConfiguration* stored =
        DesktopConfiguration->GetWindowConfigurations()->ConfigurationByFormName("frmPlan1");
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->GetWindowState(), wsMinimized);
    EXPECT_EQ(QRect(stored->GetLeft(), stored->GetTop(), stored->GetWidth(), stored->GetHeight()),
              QRect(50, 60, 150, 100));
    plan->showNormal();
    ProcessPendingEvents();
    EXPECT_EQ(plan->geometry(), QRect(50, 60, 150, 100));
}

// The lists of the object view's frames keep the widths the operator gave their columns: a drag marks
// the desktop changed once it is over, and each frame gets its widths back the first time it shows after
// a restart.
TEST_F(MainWindowTest, TheObjectViewsColumnWidthsComeBackAfterARestart) {
    DoInTransaction([&] { TModelObject::Create<TRoom>(Rooms, "Tessornet_01 lobby"); }, "Room", true);
    Window = std::make_unique<TfrmMain>();
    Window->resize(600, 400);
    Window->show();
    DesktopStorage().SetEnabled(true);
    ASSERT_TRUE(DesktopStorage().Save());
    TfrmObjectView* view = Window->GetObjectViewWindow();
    view->ShowObject(Rooms);
    auto* set = dynamic_cast<TframeViewSet*>(view->GetCurrentFrame());
    ASSERT_NE(set, nullptr);
    ProcessPendingEvents();
    // Every step of the drag is reported; the desktop hears of the drag once.
    // Wider than the list, whose only column fills it at least.
    for (int width : {330, 360, 387})
        set->GetListControl()->header()->resizeSection(0, width);
    EXPECT_FALSE(DesktopStorage().GetDirty());
    EXPECT_TRUE(ProcessEventsUntil([] { return DesktopStorage().GetDirty(); }));
    view->ShowObject(Rooms->GetItemByName("Tessornet_01 lobby"));
    auto* listed = dynamic_cast<TframeViewObjectListed*>(view->GetCurrentFrame());
    ASSERT_NE(listed, nullptr);
    listed->GetListControl()->header()->resizeSection(0, 143);
    ASSERT_TRUE(DesktopStorage().Save());
    // Closed, the object view stays closed at the next start.
    Window->findChild<QDockWidget*>("dockObjectView")->close();
    ASSERT_TRUE(DesktopStorage().Save());

    Disconnect();
    Connect();
    int32_t objectViews = 0;
    TWindowConfigurationSet* stored = DesktopConfiguration->GetWindowConfigurations();
    for (int32_t i = 0; i < stored->GetCount(); ++i)
        objectViews += dynamic_cast<TObjectViewConfiguration*>(stored->GetWindowConfiguration(i)) ? 1 : 0;
    EXPECT_EQ(objectViews, 1);
    Window = std::make_unique<TfrmMain>();
    Window->resize(600, 400);
    Window->show();
    DesktopStorage().SetEnabled(true);
    DesktopStorage().Restore();
    EXPECT_FALSE(Window->findChild<QDockWidget*>("dockObjectView")->isVisible());
    Window->GetAction("acViewObjectTree")->trigger();
    view = Window->GetObjectViewWindow();
    view->ShowObject(Rooms);
    set = dynamic_cast<TframeViewSet*>(view->GetCurrentFrame());
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->GetListControl()->header()->sectionSize(0), 387);
    view->ShowObject(Rooms->GetItemByName("Tessornet_01 lobby"));
    listed = dynamic_cast<TframeViewObjectListed*>(view->GetCurrentFrame());
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(listed->GetListControl()->header()->sectionSize(0), 143);
    ProcessPendingEvents();
    EXPECT_FALSE(DesktopStorage().GetDirty());
}

// A change is saved once the program is idle and 10 seconds have passed since the last save; a save
// that fails keeps the change and the next pass stores it.
TEST_F(MainWindowTest, AutosaveWaitsTenSecondsAndAFailedSaveIsTriedAgain) {
    TTestClock clock;
    DesktopStorage().SetClock(clock.Get());
    Window = std::make_unique<TfrmMain>();
    Window->move(40, 30);
    Window->resize(440, 290);
    Window->show();
    int saves = 0;
    bool failNext = false;
    DesktopStorage().SetBeforeCommit([&] {
        ++saves;
        if (failNext) {
            failNext = false;
            throw std::runtime_error("disk gone");
        }
    });
    DesktopStorage().SetEnabled(true);
    ASSERT_TRUE(DesktopStorage().Save());
    auto* stored = DesktopConfiguration->GetWindowConfigurations()->GetWindowConfiguration(0);
    ASSERT_NE(stored, nullptr);

    Window->move(70, 30);
    ProcessPendingEvents();
    EXPECT_TRUE(DesktopStorage().GetDirty());
    clock.Now += std::chrono::seconds(10);
    Window->IdlePass();
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(stored->GetLeft(), 40);

    failNext = true;
    clock.Now += std::chrono::seconds(1);
    Window->IdlePass();
    EXPECT_EQ(saves, 2);
    EXPECT_TRUE(DesktopStorage().GetDirty());
    EXPECT_EQ(stored->GetLeft(), 40);

    clock.Now += std::chrono::seconds(11);
    Window->IdlePass();
    EXPECT_EQ(saves, 3);
    EXPECT_FALSE(DesktopStorage().GetDirty());
    EXPECT_EQ(stored->GetLeft(), 70);
    Window->IdlePass();
    EXPECT_EQ(saves, 3);
}

// The hardware tree stands beside the child windows; selecting in it makes the object current, and its
// popup menu offers the main window's commands.
TEST_F(MainWindowTest, TheHardwareTreeShowsTheInstallationAndItsSelectionBecomesCurrent) {
    AddHost();
    TRoom* lobby = nullptr;
    DoInTransaction([&] { lobby = TModelObject::Create<TRoom>(Rooms, "Tessornet_01 lobby"); }, "Room", true);
    Window = std::make_unique<TfrmMain>();
    Window->resize(320, 240);
    Window->show();
    TframeHardwareViewFiltered* tree = Window->GetHardwareView();
    ASSERT_NE(tree, nullptr);
    ASSERT_NE(tree->FindNode(lobby), nullptr);
    tree->SelectObject(lobby);
    EXPECT_EQ(Window->GetCurrentObject(), lobby);
    std::unique_ptr<QMenu> menu(tree->CreatePopupMenu());
    std::vector<std::string> names;
    for (QAction* action : menu->actions())
        names.push_back(action->objectName().toStdString());
    EXPECT_NE(std::find(names.begin(), names.end(), "acDeleteObject"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "acEditObject"), names.end());
    auto* newMenu = menu->findChild<QMenu*>("miNew");
    ASSERT_NE(newMenu, nullptr);
    EXPECT_TRUE(newMenu->actions().contains(Window->GetAction("acNewDoor")));
    EXPECT_TRUE(newMenu->actions().contains(Window->GetAction("acNewRoom")));
    auto* tasks = menu->findChild<QMenu*>("miAllTasks");
    ASSERT_NE(tasks, nullptr);
    EXPECT_TRUE(tasks->actions().contains(Window->GetAction("acViewPlan")));
}

// The personnel tab: the folders of the operator's rights, each kind only for its right, the tree's
// selection the current object, its popup with the main window's commands and its own.
TEST_F(MainWindowTest, ThePersonnelTabShowsTheFoldersAndKindsOfTheOperatorsRights) {
    TPerson* anna = nullptr;
    DoInTransaction(
        [&] {
            anna = TCardHolder::Create<TPerson>(Personnel, "Anna", nullptr);
            auto* clerk = TModelObject::Create<TUser>(Users, "Tessornet_01 clerk");
            clerk->SetPermissions(MakeUserPermissions({upPersonnel}));
        },
        "Staff", true);
    Window = std::make_unique<TfrmMain>();
    Window->resize(320, 240);
    Window->show();
    TframePersonnelViewFiltered* tree = Window->GetPersonnelView();
    ASSERT_NE(tree, nullptr);
    // Everything for an administrator: 0x62000 | 0x6A | 0x4197 | 0x1E06 | 0x81.
    EXPECT_EQ(tree->GetFolders(), 0x67FFFu);
    QTreeWidgetItem* users = tree->GetFolderNode(TframePersonnelView::fUsers);
    ASSERT_NE(users, nullptr);
    EXPECT_GT(users->childCount(), 0);
    ASSERT_NE(tree->FindNode(anna), nullptr);
    // A tree behind another tab announces nothing.
    Window->findChild<QTabWidget*>("PageControl")->setCurrentWidget(tree->parentWidget());
    tree->SelectObject(anna);
    EXPECT_EQ(Window->GetCurrentObject(), anna);
    {
        std::unique_ptr<QMenu> menu(tree->CreatePopupMenu());
        EXPECT_TRUE(menu->actions().contains(tree->mnMoveTo));
        EXPECT_TRUE(menu->actions().contains(Window->GetAction("acDeleteObject")));
        auto* tasks = menu->findChild<QMenu*>("miAllTasks");
        ASSERT_NE(tasks, nullptr);
        EXPECT_TRUE(tasks->actions().contains(tree->mnAssignAccessFromGroup));
    }
    Window.reset();

    // A clerk over personnel alone: the personnel folders, no operator accounts, no doors.
    OperatorRights().LoadUserPermissions("Tessornet_01 clerk");
    Window = std::make_unique<TfrmMain>();
    tree = Window->GetPersonnelView();
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->GetFolders(), 0x6Au);
    EXPECT_EQ(tree->GetFolderNode(TframePersonnelView::fUsers), nullptr);
    EXPECT_NE(tree->FindNode(anna), nullptr);
    for (int32_t i = 0; i < Users->GetCount(); ++i)
        EXPECT_EQ(tree->FindNode(Users->GetItems(i)), nullptr);
}

namespace {

TPort* PortNamed(const TDevice* device, const std::string& name) {
    for (int32_t i = 0; device->GetPorts() && i < device->GetPorts()->GetCount(); ++i)
        if (device->GetPorts()->GetPorts(i)->GetName() == name) return device->GetPorts()->GetPorts(i);
    return nullptr;
}

// A small building with one object of each kind the commands look at.
std::vector<TModelObject*> MakeDemoBuilding() {
    std::vector<TModelObject*> objects;
    DoInTransaction(
        [&] {
            TDevice* host =
                Drivers->GetDriverByType(255)->CreateDevice("Tessornet_01 host", nullptr, 0, 0, 2);
            TDeviceDriver::CreatePortsByNames(host, {"COM1", "Ethernet"}, {});
            TPort* ethernet = PortNamed(host, "Ethernet");
            TDevice* controller = TDeviceDriver::AddNewDevice(585, "Tessornet_01", ethernet, 2);
            auto* door = TModelObject::Create<TPhysicalDoor>(Doors, "Main entrance");
            door->SetController(dynamic_cast<TController*>(controller));
            auto* wing = TModelObject::Create<TRoomGroup>(RoomGroups, "East wing");
            auto* lobby = TModelObject::Create<TRoom>(Rooms, "Lobby");
            lobby->SetParentGroup(wing);
            auto* staff = TCardHolder::Create<TPersonGroup>(Personnel, "Staff", nullptr);
            auto* anna = TCardHolder::Create<TPerson>(Personnel, "Anna Berg", staff);
            auto* card = TCard::Create(Cards, "Anna Berg card", "AB00001001");
            card->SetCardHolder(anna);
            auto* spare = TCard::Create(Cards, "Spare card", "AB00001002");
            auto* daily = TModelObject::Create<TReportGroup>(ReportGroups, "Daily");
            auto* report = TModelObject::Create<TReport>(Reports, "Tessornet_01 doors");
            report->SetParent(daily);
            auto* request = TModelObject::Create<TQuickRequest>(QuickRequests, "Doors today");
            request->SetReport(report);
            for (TModelObject* object :
                 std::initializer_list<TModelObject*>{host, ethernet, controller, door, wing, lobby, staff,
                                                      anna, card, spare, daily, report, request})
                objects.push_back(object);
            objects.push_back(TModelObject::Create<TPlan>(Plans, "Ground floor"));
            objects.push_back(TModelObject::Create<TBadge>(Badges, "Visitor badge"));
            objects.push_back(TModelObject::Create<TLoop>(Loops, "Fence"));
            objects.push_back(TModelObject::Create<TSchedule>(Schedules, "Office hours"));
            objects.push_back(TModelObject::Create<TUser>(Users, "Tessornet_01 clerk"));
            objects.push_back(
                TModelObject::Create<TNotificationRecipient>(NotificationRecipients, "Guard desk"));
        },
        "Demo building", true);
    return objects;
}

} // namespace

// Every command the window offers does something: walked over an empty database and over a building with
// each kind of object current, for an operator with every right, no command is enabled without a handler.
// A failure lists each such command with where it was enabled.
TEST_F(MainWindowTest, NoCommandIsEnabledWithoutAHandler) {
    StartDriverUnit();
    InstallFamilyDrivers(*Drivers);
    RegisterStaticDrivers(*Drivers);
    RegisterHostDrivers(*Drivers);
    Window = std::make_unique<TfrmMain>();
    std::map<std::string, std::vector<std::string>> enabled;
    size_t situationCount = 0;
    const auto walk = [&](const std::string& situation) {
        ++situationCount;
        Window->UpdateActions();
        for (const auto& name : MainActionNames())
            if (QAction* action = Window->GetAction(name); action->isEnabled() && action->isVisible())
                enabled[name].push_back(situation);
    };
    walk("empty database");
    for (TModelObject* object : MakeDemoBuilding()) {
        Window->SetCurrentObject(object);
        walk(object->GetName());
    }
    Window->SetCurrentObject(nullptr);
    walk("a building, nothing current");

    std::string table;
    for (const auto& [name, situations] : enabled) {
        // The window's own handlers run in its context: disconnecting them answers whether there were any.
        if (QObject::disconnect(Window->GetAction(name), &QAction::triggered, Window.get(), nullptr))
            continue;
        table += name + ": enabled without a handler in " + std::to_string(situations.size()) + " of " +
                 std::to_string(situationCount) + " situations, first with " + situations.front() + "\n";
    }
    EXPECT_EQ(table, "");
    EndDriverUnit();
}

// At the first start's full screen and at a small size, each tree's search panel shows its name, links
// and Apply without scrolling, and the object's view below the trees keeps room for its values.
TEST_F(MainWindowTest, TheSearchPanelsAndTheObjectsViewAreWholeAtTheUsualSizes) {
    Window = std::make_unique<TfrmMain>();
    Window->show();
    QTabWidget* tabs = Window->findChild<QTabWidget*>("PageControl");
    ASSERT_NE(tabs, nullptr);
    for (const QSize size : {QSize(1280, 800), QSize(640, 480)}) {
        SCOPED_TRACE(size.height());
        Window->resize(size);
        for (QWidget* tree :
             std::initializer_list<QWidget*>{Window->GetHardwareView(), Window->GetPersonnelView()}) {
            ASSERT_NE(tree, nullptr);
            tabs->setCurrentWidget(tree->parentWidget());
            ProcessPendingEvents();
            auto* scroll = tree->findChild<QScrollArea*>("sbFilter");
            auto* apply = tree->findChild<QPushButton*>("btnApply");
            ASSERT_TRUE(scroll && apply);
            const int applyBottom = apply->mapTo(scroll->viewport(), QPoint(0, apply->height())).y();
            EXPECT_LE(applyBottom, scroll->viewport()->height()) << tree->objectName().toStdString();
            EXPECT_FALSE(scroll->verticalScrollBar()->isVisible()) << tree->objectName().toStdString();
        }
        EXPECT_GE(Window->GetObjectViewWindow()->pnlProperties->height(), 150);
    }
}

// The command sends to the recipients of the personnel tree's selection: a chosen department stands for
// its members, and a chosen recipient gets the text through a filter of nobody in particular.
TEST_F(MainWindowTest, SendingANotificationReachesTheRecipientsOfTheChosenGroupsMembers) {
    TPersonGroup* department = nullptr;
    TNotificationRecipient *guard = nullptr, *chosen = nullptr, *other = nullptr;
    DoInTransaction(
        [&] {
            Settings->GetNotificationSettings()->SetSmsEnabled(true);
            department = TCardHolder::Create<TPersonGroup>(Personnel, "Security staff", nullptr);
            TCardHolder* anna = TCardHolder::Create<TPerson>(Personnel, "Anna Berg", department);
            TCardHolder* bob = TCardHolder::Create<TPerson>(Personnel, "Bob Stern", nullptr);
            const auto recipient = [](const char* name, TCardHolder* holder) {
                auto* made = TModelObject::Create<TNotificationRecipient>(NotificationRecipients, name);
                auto* filter = TModelObject::Create<TNotificationFilter>(made->GetFilters(), "Event filter");
                filter->SetSmsEnabled(true);
                if (holder) filter->GetCardHolders()->Add(holder);
                return made;
            };
            guard = recipient("Tessornet_01 guard", anna);
            chosen = recipient("Tessornet_01 chosen", nullptr);
            other = recipient("Tessornet_01 other", bob);
        },
        "Recipients", true);
    Window = std::make_unique<TfrmMain>();
    Window->resize(320, 240);
    Window->show();
    TframePersonnelViewFiltered* tree = Window->GetPersonnelView();
    ASSERT_NE(tree, nullptr);
    Window->findChild<QTabWidget*>("PageControl")->setCurrentWidget(tree->parentWidget());
    tree->SelectObject(department);
    ASSERT_NE(tree->FindNode(chosen), nullptr);
    tree->FindNode(chosen)->setSelected(true);
    ProcessPendingEvents();
    QAction* command = Window->GetAction("acSendNotification");
    ASSERT_TRUE(command->isEnabled());
    TModalDriver driver;
    driver.Then([&](QDialog& dialog) {
        auto& form = dynamic_cast<TfrmSendNotification&>(dialog);
        EXPECT_FALSE(form.cbEmail->isEnabled()) << "e-mail is off in the settings";
        form.memText->setPlainText("Tessornet_01 is closed today");
        form.cbSms->setChecked(true);
        ClickLater(form.buttons->button(QDialogButtonBox::Ok));
    });
    command->trigger();
    EXPECT_TRUE(driver.Done());
    EXPECT_TRUE(driver.Boxes.empty());
    TClient second(ConnectionString());
    std::lock_guard lock(*second.Storage);
    const auto texts = [&](const TNotificationRecipient* recipient) {
        std::vector<std::string> found;
        auto selection =
            TNotificationCollection::SelectByRecipient(*second.Storage, second.LoadIn(recipient));
        while (selection->MoveNext())
            found.push_back(selection->GetCurrentNotification()->GetText());
        return found;
    };
    EXPECT_EQ(texts(guard), std::vector<std::string>{"Tessornet_01 is closed today"});
    EXPECT_EQ(texts(chosen), std::vector<std::string>{"Tessornet_01 is closed today"});
    EXPECT_TRUE(texts(other).empty());
}

// The quick change works only on something to change: with a room current and nothing selected it
// opens nothing; a cardholder current, or one selected in the tree, gives it something.
TEST_F(MainWindowTest, TheQuickChangeOpensOnlyWithSomethingToChange) {
    TRoom* lobby = nullptr;
    TCardHolder* anna = nullptr;
    DoInTransaction(
        [&] {
            lobby = TModelObject::Create<TRoom>(Rooms, "Tessornet_01 lobby");
            anna = TCardHolder::Create<TPerson>(Personnel, "Anna Berg", nullptr);
        },
        "Objects", true);
    Window = std::make_unique<TfrmMain>();
    Window->resize(320, 240);
    Window->show();
    ProcessPendingEvents();
    Window->SetCurrentObject(lobby);
    EXPECT_FALSE(Window->CanQuickChange());
    QAction* command = Window->GetAction("acQuickChangePersonnelParameters");
    ASSERT_TRUE(command->isEnabled());
    TModalDriver driver;
    command->trigger();
    ProcessPendingEvents();
    EXPECT_EQ(driver.UnexpectedDialogs, 0);
    EXPECT_TRUE(driver.Boxes.empty());

    Window->SetCurrentObject(anna);
    EXPECT_TRUE(Window->CanQuickChange());
    Window->SetCurrentObject(lobby);
    TframePersonnelViewFiltered* tree = Window->GetPersonnelView();
    ASSERT_NE(tree, nullptr);
    Window->findChild<QTabWidget*>("PageControl")->setCurrentWidget(tree->parentWidget());
    tree->SelectObject(anna);
    ProcessPendingEvents();
    Window->SetCurrentObject(lobby);
    EXPECT_TRUE(Window->CanQuickChange());
}
