// The administration dialogs of the main window: the rooms on either side of each door, the access
// check with its owners' editors, the programs connected to the database (this workstation and other
// processes, really connected), and the about box.
#include "desk/controls/TreeFrameFixture.h"

#include "core/access/Door.h"
#include "core/access/Room.h"
#include "core/database/ClientProcessHeartbeat.h"
#include "core/database/schema/ClientProcessTable.h"
#include "core/events/CardActivationCall.h"
#include "core/events/CardActivationProxy.h"
#include "core/events/CardDeactivationProxy.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/hardware/RemoteCallCollection.h"
#include "core/model/ModelStrings.h"
#include "core/personnel/Access.h"
#include "core/personnel/AccessGroup.h"
#include "core/personnel/Card.h"
#include "core/personnel/CardHolder.h"
#include "core/personnel/Person.h"
#include "core/personnel/PersonGroup.h"
#include "core/personnel/Visitor.h"
#include "core/registry/KordRegistry.h"
#include "core/settings/NotificationSettings.h"
#include "core/settings/Settings.h"
#include "core/settings/User.h"
#include "core/time/Schedule.h"
#include "desk/common/DesktopStorage.h"
#include "desk/common/DisplayStrings.h"
#include "desk/common/OperatorRights.h"
#include "desk/editors/frmCardCommandProgress.h"
#include "desk/main/frmAbout.h"
#include "desk/main/frmCheckAccess.h"
#include "desk/main/frmDatabaseConnections.h"
#include "desk/main/frmDebugWindow.h"
#include "desk/main/frmDoorsAndRoomsIncidence.h"
#include "desk/main/frmMain.h"
#include "rtl/Exception.h"
#include "rtl/SoftwareVersion.h"

#include <QtCore/QSysInfo>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QAction>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QTreeWidget>

#include <csignal>
#include <filesystem>
#include <thread>

using namespace kord;
using namespace kord::test;
using namespace std::chrono_literals;

namespace {

// ---------------------------------------------------------------------------------------------------
// Doors and rooms

class DoorsAndRoomsTest : public TreeFrameTest {
protected:
    void SetUp() override {
        TreeFrameTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        Save([&] {
            front = TModelObject::Create<TPhysicalDoor>(Doors, "Tessornet_01 front door");
            side = TModelObject::Create<TPhysicalDoor>(Doors, "Tessornet_01 side door");
            hall = TModelObject::Create<TPhysicalDoor>(Doors, "Tessornet_01 hall door");
            lobby = TModelObject::Create<TRoom>(Rooms, "Lobby");
            office = TModelObject::Create<TRoom>(Rooms, "Office");
            // The hall door leads from the lobby into the office.
            office->GetEntrances()->Add(hall->GetEntrance());
            lobby->GetExits()->Add(hall->GetEntrance());
        });
        ProcessPendingEvents();
    }
    static int RowOf(const TfrmDoorsAndRoomsIncidence& form, const std::string& door) {
        for (int row = 0; row < form.GetRowCount(); ++row)
            if (form.GetDoorName(row).toStdString() == door) return row;
        return -1;
    }

    TPhysicalDoor *front = nullptr, *side = nullptr, *hall = nullptr;
    TRoom *lobby = nullptr, *office = nullptr;
};

using Column = TfrmDoorsAndRoomsIncidence::TColumn;

// One row per physical door by name, each side preselected from the rooms; a door in no room's exits
// or entrances shows "<Outside>".
TEST_F(DoorsAndRoomsTest, RowsShowEachDoorsRoomsByName) {
    TfrmDoorsAndRoomsIncidence form;
    form.Load();
    ASSERT_EQ(form.GetRowCount(), 3);
    EXPECT_EQ(form.GetDoorName(0), "Tessornet_01 front door");
    EXPECT_EQ(form.GetDoorName(1), "Tessornet_01 hall door");
    EXPECT_EQ(form.GetDoorName(2), "Tessornet_01 side door");
    EXPECT_EQ(form.GetRoomChoices(), QStringList({"<Outside>", "Lobby", "Office"}));
    const int hallRow = RowOf(form, "Tessornet_01 hall door");
    EXPECT_EQ(form.GetRoomText(hallRow, Column::colExternalRoom), "Lobby");
    EXPECT_EQ(form.GetRoomText(hallRow, Column::colInternalRoom), "Office");
    const int frontRow = RowOf(form, "Tessornet_01 front door");
    EXPECT_EQ(form.GetRoomText(frontRow, Column::colExternalRoom), "<Outside>");
    EXPECT_EQ(form.GetRoomText(frontRow, Column::colInternalRoom), "<Outside>");
    EXPECT_EQ(form.GetRoom(frontRow, Column::colExternalRoom), TObjectId());
    EXPECT_FALSE(form.SetRoom(frontRow, Column::colInternalRoom, front->GetObjectId()));
}

// OK writes each door's entrance into the chosen rooms and out of every other one, in one save that a
// second client reads; the same room on both sides makes the entrance both its entrance and its exit.
TEST_F(DoorsAndRoomsTest, OkWritesTheChosenRoomsForASecondClient) {
    TfrmDoorsAndRoomsIncidence form;
    form.Load();
    const int frontRow = RowOf(form, "Tessornet_01 front door");
    const int hallRow = RowOf(form, "Tessornet_01 hall door");
    const int sideRow = RowOf(form, "Tessornet_01 side door");
    ASSERT_TRUE(form.SetRoom(frontRow, Column::colInternalRoom, lobby->GetObjectId()));
    ASSERT_TRUE(form.SetRoom(hallRow, Column::colExternalRoom, TObjectId()));
    ASSERT_TRUE(form.SetRoom(sideRow, Column::colExternalRoom, office->GetObjectId()));
    ASSERT_TRUE(form.SetRoom(sideRow, Column::colInternalRoom, office->GetObjectId()));
    form.Apply();

    {
        TModelReadLock model;
        EXPECT_TRUE(lobby->GetEntrances()->IsContain(front->GetEntrance()));
        EXPECT_EQ(Rooms->GetRoomByExit(front->GetEntrance()), nullptr);
        EXPECT_FALSE(lobby->GetExits()->IsContain(hall->GetEntrance()));
        EXPECT_TRUE(office->GetEntrances()->IsContain(hall->GetEntrance()));
        EXPECT_TRUE(office->GetEntrances()->IsContain(side->GetEntrance()));
        EXPECT_TRUE(office->GetExits()->IsContain(side->GetEntrance()));
    }

    TClient second(ConnectionString());
    TRoom* secondLobby = second.LoadIn(lobby);
    TRoom* secondOffice = second.LoadIn(office);
    const auto has = [&](TRoom* room, bool entrances, const TDoor* door) {
        TAccessPointSet* set = entrances ? room->GetEntrances() : room->GetExits();
        for (int32_t i = 0; i < set->GetCount(); ++i)
            if (set->GetAccessPoint(i)->GetObjectId() == door->GetEntrance()->GetObjectId()) return true;
        return false;
    };
    EXPECT_TRUE(WaitInStorage(*second.Storage, [&] {
        return has(secondLobby, true, front) && !has(secondLobby, false, hall) &&
               has(secondOffice, true, side) && has(secondOffice, false, side) &&
               has(secondOffice, true, hall);
    }));

    // Shown again, the dialog offers what was written.
    TfrmDoorsAndRoomsIncidence again;
    again.Load();
    EXPECT_EQ(again.GetRoomText(RowOf(again, "Tessornet_01 side door"), Column::colExternalRoom), "Office");
    EXPECT_EQ(again.GetRoomText(RowOf(again, "Tessornet_01 hall door"), Column::colExternalRoom),
              "<Outside>");
}

// A save the database refuses leaves every room as it was, and says why.
TEST_F(DoorsAndRoomsTest, AFailedSaveChangesNothing) {
    TfrmDoorsAndRoomsIncidence form;
    form.Load();
    ASSERT_TRUE(
        form.SetRoom(RowOf(form, "Tessornet_01 front door"), Column::colInternalRoom, office->GetObjectId()));
    ASSERT_TRUE(
        form.SetRoom(RowOf(form, "Tessornet_01 hall door"), Column::colInternalRoom, lobby->GetObjectId()));
    TOBTransaction& transaction = DatabaseClient().GetStorage().GetTransaction();
    transaction.SetOnBeforeCommit([](TOBTransaction&) { throw Exception("Tessornet_01 refuses the save"); });
    EXPECT_THROW(form.Apply(), std::exception);
    transaction.SetOnBeforeCommit(nullptr);
    TModelReadLock model;
    EXPECT_FALSE(office->GetEntrances()->IsContain(front->GetEntrance()));
    EXPECT_TRUE(office->GetEntrances()->IsContain(hall->GetEntrance()));
    EXPECT_FALSE(lobby->GetEntrances()->IsContain(hall->GetEntrance()));
    EXPECT_TRUE(lobby->GetExits()->IsContain(hall->GetEntrance()));
}

// ---------------------------------------------------------------------------------------------------
// Access check

class CheckAccessTest : public DoorsAndRoomsTest {
protected:
    void SetUp() override {
        DoorsAndRoomsTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        OperatorRights().PermitEverything();
        Save([&] {
            weekly = TModelObject::Create<TSchedule>(Schedules, "Office week");
            weekly->SetIsWeek(true);
            weekly->SetPeriod(7);
            shifts = TModelObject::Create<TSchedule>(Schedules, "Three shifts");
            shifts->SetPeriod(3);
            staff = TCardHolder::Create<TPersonGroup>(Personnel, "Tessornet staff", nullptr);
            anna = TCardHolder::Create<TPerson>(Personnel, "Anna", staff);
            ben = TCardHolder::Create<TPerson>(Personnel, "Ben", staff);
            // Anna's own access: two doors on two schedules.
            anna->SetOwnAccess(true);
            TAccessSet* accesses = anna->GetAccess()->GetAccesses();
            accesses->AddAccessPoint(front->GetEntrance())->SetSchedule(weekly);
            accesses->AddAccessPoint(side->GetEntrance())->SetSchedule(shifts);
        });
        ProcessPendingEvents();
    }
    void TearDown() override {
        if (FDispatcher) OperatorRights().Clear();
        DoorsAndRoomsTest::TearDown();
    }
    static void SetSimpleEditor(bool on) {
        Save([&] { Settings->SetUseSimpleAccessEditor(on); });
    }

    TSchedule *weekly = nullptr, *shifts = nullptr;
    TPersonGroup* staff = nullptr;
    TCardHolder *anna = nullptr, *ben = nullptr;
};

// Accesses that differ in schedule are an error only for the simple access editor.
TEST_F(CheckAccessTest, DifferentSchedulesAreListedOnlyWithTheSimpleEditor) {
    SetSimpleEditor(false);
    TfrmCheckAccess off;
    off.Check();
    EXPECT_EQ(off.GetRowCount(), 0);

    SetSimpleEditor(true);
    TfrmCheckAccess on;
    on.Check();
    ASSERT_EQ(on.GetRowCount(), 1);
    EXPECT_EQ(on.GetOwnerName(0), "Anna");
    EXPECT_EQ(on.GetErrors(0), QStringList{SIncompatibleWithSimpleAccessEditor});
    EXPECT_FALSE(on.btEdit->isEnabled());
    on.SelectRow(0);
    EXPECT_TRUE(on.btEdit->isEnabled());
    ASSERT_EQ(on.lvErrors->topLevelItemCount(), 1);
    EXPECT_EQ(on.lvErrors->topLevelItem(0)->text(0), SIncompatibleWithSimpleAccessEditor);
}

// After the owner's editor: a group made clean leaves the list, and so does one the holder no longer
// owns; one still wrong stays with its texts.
TEST_F(CheckAccessTest, EditingTheOwnerChecksItsGroupAgain) {
    SetSimpleEditor(true);
    Save([&] {
        ben->SetOwnAccess(true);
        TAccessSet* accesses = ben->GetAccess()->GetAccesses();
        accesses->AddAccessPoint(front->GetEntrance())->SetSchedule(shifts);
        accesses->AddAccessPoint(hall->GetEntrance())->SetSchedule(weekly);
    });
    TfrmCheckAccess form;
    form.Check();
    ASSERT_EQ(form.GetRowCount(), 2);
    const int annaRow = form.GetOwnerName(0) == "Anna" ? 0 : 1;

    std::vector<std::string> edited;
    // The editor changes nothing: the row stays, selected.
    form.EditorOpener = [&](TOBPersistent* owner) {
        edited.push_back(static_cast<TModelObject*>(owner)->GetName());
    };
    form.SelectRow(annaRow);
    form.btEditClick();
    ASSERT_EQ(form.GetRowCount(), 2);
    EXPECT_EQ(form.GetOwnerName(annaRow), "Anna");
    // Fixed in the editor: both doors on one schedule.
    form.EditorOpener = [&](TOBPersistent* owner) {
        edited.push_back(static_cast<TModelObject*>(owner)->GetName());
        Save([&] { anna->GetAccess()->GetAccesses()->GetAccess(1)->SetSchedule(weekly); });
    };
    form.btEditClick();
    ASSERT_EQ(form.GetRowCount(), 1);
    EXPECT_EQ(form.GetOwnerName(0), "Ben");
    EXPECT_TRUE(form.lvObjects->topLevelItem(0)->isSelected());
    // Ben shares his group's access again.
    form.EditorOpener = [&](TOBPersistent* owner) {
        edited.push_back(static_cast<TModelObject*>(owner)->GetName());
        Save([&] { ben->SetOwnAccess(false); });
    };
    form.btEditClick();
    EXPECT_EQ(form.GetRowCount(), 0);
    EXPECT_FALSE(form.btEdit->isEnabled());
    EXPECT_EQ(edited, (std::vector<std::string>{"Anna", "Anna", "Ben"}));
}

// Without findings the dialog never shows: only the message box does.
TEST_F(CheckAccessTest, NoFindingsShowOnlyTheMessage) {
    SetSimpleEditor(false);
    TModalDriver driver;
    TfrmCheckAccess::Execute();
    ASSERT_EQ(driver.Boxes.size(), 1u);
    EXPECT_EQ(driver.Boxes[0].Caption, "Tessor Net");
    EXPECT_EQ(driver.Boxes[0].Text, "Errors was not found");
    EXPECT_EQ(driver.UnexpectedDialogs, 0);
}

// ---------------------------------------------------------------------------------------------------
// Database connections

class DatabaseConnectionsTest : public TreeFrameTest {
protected:
    void SetUp() override {
        // This client is the desktop program, named as it names itself.
        SetDatabaseApplicationName(sProductName);
        TreeFrameTest::SetUp();
        SetDatabaseApplicationName("");
    }
    void TearDown() override {
        for (pid_t pid : FProcesses) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        TreeFrameTest::TearDown();
    }

    // Another program on this computer, connected with its own row, beating every period.
    pid_t StartProgram(const std::string& application, std::chrono::milliseconds period) {
        const auto ready =
            std::filesystem::temp_directory_path() /
            ("kord-connected-" + std::to_string(getpid()) + "-" + std::to_string(FProcesses.size()));
        std::filesystem::remove(ready);
        const pid_t pid = StartTestProgram("kord_desk_test_program",
                                           {"--stay-connected", ConnectionString(), "tester", "secret",
                                            application, std::to_string(period.count()), ready.string()});
        EXPECT_GT(pid, 0);
        FProcesses.push_back(pid);
        EXPECT_TRUE(
            WaitFor([&] { return std::filesystem::exists(ready) && std::filesystem::file_size(ready) > 0; }));
        std::filesystem::remove(ready);
        return pid;
    }
    void Stop(pid_t pid, int signal) {
        kill(pid, signal);
        int status = 0;
        waitpid(pid, &status, 0);
        std::erase(FProcesses, pid);
        if (signal == SIGTERM) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
    }
    static int RowOf(const TfrmDatabaseConnections& window, const QString& application) {
        for (int row = 0; row < window.GetRowCount(); ++row)
            if (window.GetCellText(row, 0) == application) return row;
        return -1;
    }

    std::vector<pid_t> FProcesses;
};

// This workstation and another program on the same computer show as two rows, each with its own
// connections and its picture; a program that stops cleanly leaves at once, one that was killed once
// its heartbeat is three periods old.
TEST_F(DatabaseConnectionsTest, EachConnectedProgramHasARowUntilItStops) {
    const pid_t service = StartProgram("(Service)", 200ms);
    const pid_t tool = StartProgram("kord-attendance", 10s);
    TfrmDatabaseConnections window;
    // A refresh that finds the storage busy (its own change notices are read on another thread) keeps the
    // last result; the window's timer refreshes again, as this does.
    ASSERT_TRUE(ProcessEventsUntil([&] {
        window.Refresh();
        return window.GetRowCount() == 3;
    })) << window.GetStatusText().toStdString();
    EXPECT_EQ(window.GetStatusText(), "3 applications connected");
    EXPECT_FALSE(window.IsStatusError());
    const int desk = RowOf(window, "Tessor Net");
    const int serviceRow = RowOf(window, "(Service)");
    const int toolRow = RowOf(window, "kord-attendance");
    ASSERT_GE(desk, 0);
    ASSERT_GE(serviceRow, 0);
    ASSERT_GE(toolRow, 0);
    EXPECT_EQ(window.GetRowImage(desk), 93);
    EXPECT_EQ(window.GetRowImage(serviceRow), 94);
    EXPECT_EQ(window.GetRowImage(toolRow), 95);
    for (int row : {desk, serviceRow, toolRow}) {
        EXPECT_EQ(window.GetCellText(row, 1).toStdString(), TClientProcessHeartbeat::HostName());
        EXPECT_EQ(window.GetCellText(row, 4), "tester");
        // The storage's connection and the heartbeat's at least.
        EXPECT_GE(window.GetCellText(row, 5).toInt(), 2) << window.GetCellText(row, 0).toStdString();
        EXPECT_FALSE(window.GetCellText(row, 8).isEmpty());
    }

    Stop(tool, SIGTERM);
    EXPECT_TRUE(ProcessEventsUntil([&] {
        window.Refresh();
        return window.GetRowCount() == 2;
    }));
    EXPECT_EQ(RowOf(window, "kord-attendance"), -1);

    Stop(service, SIGKILL);
    EXPECT_TRUE(ProcessEventsUntil([&] {
        window.Refresh();
        return window.GetRowCount() == 1;
    }));
    EXPECT_EQ(window.GetCellText(0, 0), "Tessor Net");
    EXPECT_EQ(window.GetStatusText(), "1 applications connected");
}

// While another thread holds the storage the window shows its last result again, without an error;
// a failing query shows "Error: ..." on red and nothing else, until a query succeeds again.
TEST_F(DatabaseConnectionsTest, ABusyStorageRepeatsTheLastResultAndAFailureShowsTheError) {
    TfrmDatabaseConnections window;
    ASSERT_TRUE(ProcessEventsUntil([&] {
        window.Refresh();
        return window.GetRowCount() == 1;
    }));
    TClientProcessIdentity identity{"kord-attendance", "Tessornet_01", "10.0.0.7", "TCP/IP", "tester", 4242};
    TOBStorage& storage = DatabaseClient().GetStorage();
    std::atomic<bool> held{false}, release{false};
    std::thread holder([&] {
        storage.LockStorage();
        held = true;
        while (!release)
            std::this_thread::sleep_for(1ms);
        storage.UnlockStorage();
    });
    ASSERT_TRUE(WaitFor([&] { return held.load(); }));
    TClientProcessTable(*Connection).Register(identity, {}, 10s);
    window.Refresh();
    EXPECT_EQ(window.GetRowCount(), 1);
    EXPECT_FALSE(window.IsStatusError());
    EXPECT_EQ(window.GetStatusText(), "1 applications connected");
    release = true;
    holder.join();
    EXPECT_TRUE(ProcessEventsUntil([&] {
        window.Refresh();
        return window.GetRowCount() == 2;
    }));

    // A refresh that finds the storage held by the program's change-notice thread keeps its last result,
    // as above; refresh until one ran its query, as the window's own timer does.
    Connection->Execute("ALTER TABLE \"OBClientProcess\" RENAME TO \"OBClientProcessAway\"");
    EXPECT_TRUE(ProcessEventsUntil([&] {
        window.Refresh();
        return window.IsStatusError();
    }));
    EXPECT_TRUE(window.GetStatusText().startsWith("Error: ")) << window.GetStatusText().toStdString();
    EXPECT_EQ(window.GetRowCount(), 0);
    EXPECT_EQ(window.StatusBar1->palette().color(QPalette::Window), QColor(Qt::red));
    Connection->Execute("ALTER TABLE \"OBClientProcessAway\" RENAME TO \"OBClientProcess\"");
    EXPECT_TRUE(ProcessEventsUntil([&] {
        window.Refresh();
        return !window.IsStatusError();
    }));
    EXPECT_EQ(window.GetRowCount(), 2);
}

// The window refreshes itself while shown, and stops when hidden.
TEST_F(DatabaseConnectionsTest, TheWindowRefreshesOnlyWhileShown) {
    TfrmDatabaseConnections window;
    EXPECT_FALSE(window.GetTimer()->isActive());
    window.show();
    EXPECT_TRUE(window.GetTimer()->isActive());
    EXPECT_EQ(window.GetTimer()->interval(), 10000);
    // The refresh of showing may find the storage held by the change-notice thread and keep its last
    // (empty) result; the window's timer would refresh again, as this does.
    EXPECT_TRUE(ProcessEventsUntil([&] {
        if (window.GetRowCount() == 1) return true;
        window.Refresh();
        return window.GetRowCount() == 1;
    }));
    window.close();
    EXPECT_FALSE(window.GetTimer()->isActive());
}

// The main window's command shows one connections window, made at its first use and kept when closed.
TEST_F(DatabaseConnectionsTest, TheCommandShowsOneWindowAndKeepsIt) {
    OperatorRights().PermitEverything();
    {
        TfrmMain main;
        main.UpdateActions();
        const auto windows = [&] {
            std::vector<TfrmDatabaseConnections*> found;
            for (QObject* child : main.children())
                if (auto* window = dynamic_cast<TfrmDatabaseConnections*>(child)) found.push_back(window);
            return found;
        };
        QAction* command = main.GetAction("acViewDatabaseConnections");
        ASSERT_TRUE(command->isEnabled());
        command->trigger();
        ASSERT_EQ(windows().size(), 1u);
        TfrmDatabaseConnections* window = windows().front();
        EXPECT_TRUE(window->isVisible());
        // As above: the refresh of showing may meet the storage busy and keep its empty last result.
        ASSERT_TRUE(ProcessEventsUntil([&] {
            if (window->GetRowCount() == 0) window->Refresh();
            return window->GetRowCount() > 0;
        }));
        EXPECT_EQ(window->GetCellText(0, 0), "Tessor Net");
        window->close();
        EXPECT_FALSE(window->isVisible());
        command->trigger();
        EXPECT_EQ(windows(), std::vector<TfrmDatabaseConnections*>{window});
        EXPECT_TRUE(window->isVisible());
    }
    DesktopStorage().Reset();
    OperatorRights().Clear();
}

// ---------------------------------------------------------------------------------------------------
// Debug window

class DebugWindowTest : public TreeFrameTest {
protected:
    void TearDown() override {
        if (FDispatcher) {
            OperatorRights().Clear();
            EXPECT_TRUE(KordRegistry().SetBoolean("", "DebugWindow", false));
        }
        TreeFrameTest::TearDown();
    }
};

// The window opens only when the registry asks for it and the operator is an administrator.
TEST_F(DebugWindowTest, OpensOnlyForAnAdministratorWhenAskedFor) {
    QWidget parent;
    ASSERT_TRUE(KordRegistry().SetBoolean("", "DebugWindow", true));
    OperatorRights().Clear();
    EXPECT_EQ(TfrmDebugWindow::Open(&parent), nullptr);
    TUser* clerk = nullptr;
    Save([&] {
        clerk = TModelObject::Create<TUser>(Users, "Tessornet_01 clerk");
        clerk->SetPermissions(UserPermissionBit(upPersonnel) | UserPermissionBit(upAccess));
    });
    OperatorRights().Load(*clerk);
    EXPECT_EQ(TfrmDebugWindow::Open(&parent), nullptr);
    OperatorRights().PermitEverything();
    TfrmDebugWindow* window = TfrmDebugWindow::Open(&parent);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), "Debug window");
    EXPECT_TRUE(window->stPersistentObjectCount->text().endsWith(" objects in memory"));
    EXPECT_TRUE(window->mHeapStatus->toPlainText().contains("TotalAllocated = "));
    ASSERT_TRUE(KordRegistry().SetBoolean("", "DebugWindow", false));
    EXPECT_EQ(TfrmDebugWindow::Open(&parent), nullptr);
}

// Dumps name objects by class or by id, never by address, and leave out every secret.
TEST_F(DebugWindowTest, DumpsLeaveOutSecretsAndNameObjectsOnlyByClassOrId) {
    TUser* operatorAccount = nullptr;
    Save([&] {
        operatorAccount = TModelObject::Create<TUser>(Users, "Tessornet_01 operator");
        operatorAccount->SetPassword("Tessornet_01 password");
        if (!Settings->GetNotificationSettings()) Settings->InitializeNotificationSettings();
        Settings->GetNotificationSettings()->SetSmtpPassword("Tessornet_01 mail password");
    });
    TfrmDebugWindow window;
    const std::string account = window.DumpSpecified(std::to_string(operatorAccount->GetObjectId().Value));
    EXPECT_NE(account.find("Tessornet_01 operator"), std::string::npos) << account;
    EXPECT_NE(account.find("FPassword = ********"), std::string::npos) << account;
    EXPECT_EQ(account.find(operatorAccount->GetPasswordHash()), std::string::npos) << account;
    EXPECT_EQ(account.find("Tessornet_01 password"), std::string::npos);

    TNotificationSettings* mail = Settings->GetNotificationSettings();
    const std::string settings = window.DumpSpecified(mail->GetClassName());
    ASSERT_FALSE(settings.empty());
    const std::string sealed =
        std::get<std::string>(GetFieldDefPtr(_NotificationSettings_SmtpPassword)->Accessor->Get(*mail));
    ASSERT_FALSE(sealed.empty());
    EXPECT_EQ(settings.find(sealed), std::string::npos) << settings;
    EXPECT_EQ(settings.find("Tessornet_01 mail password"), std::string::npos);
    EXPECT_NE(settings.find("FSmtpPassword = ********"), std::string::npos) << settings;

    // A number that names no object (an address, say) dumps nothing; so does an unknown class.
    EXPECT_EQ(window.DumpSpecified(std::to_string(reinterpret_cast<intptr_t>(operatorAccount))), "");
    EXPECT_EQ(window.DumpSpecified("987654321"), "");
    EXPECT_EQ(window.DumpSpecified("TNoSuchClass"), "");
}

// Every announcement the window sends itself comes back to it.
TEST_F(DebugWindowTest, TheNotifierEchoesEveryAnnouncement) {
    Save([&] {
        TCardHolder::Create<TPerson>(Personnel, "Anna", nullptr);
        TCardHolder::Create<TPerson>(Personnel, "Ben", nullptr);
    });
    TfrmDebugWindow window;
    window.SendNotifications();
    EXPECT_EQ(window.StatusBar1->currentMessage(), "OK");
}

// Activating every visitor asks first, then sends each visitor's cards, and only a visitor's, as a
// request the controller service carries out; the window closes itself when the service is done.
// Deactivating says so when no visitor holds a card, and asks first when some do.
TEST_F(DebugWindowTest, ActivatingEveryVisitorSendsEachVisitorsCardsAfterAsking) {
    {
        TfrmDebugWindow window;
        EXPECT_FALSE(window.btActivateAllVisitors->isEnabled()) << "no card requests in this program";
        EXPECT_FALSE(window.btDeactivateAllVisitors->isEnabled());
    }
    auto activator = TCardActivationProxy::Create();
    auto deactivator = TCardDeactivationProxy::Create();
    struct TProxiesReset {
        ~TProxiesReset() {
            SetCardActivator(nullptr);
            SetCardDeactivator(nullptr);
        }
    } proxiesReset;
    TfrmDebugWindow window;
    ASSERT_TRUE(window.btActivateAllVisitors->isEnabled());
    ASSERT_TRUE(window.btDeactivateAllVisitors->isEnabled());

    // Answers the question with the button given, and lets the service carry out the request that the
    // progress window follows.
    const auto go = std::filesystem::temp_directory_path() / ("kord-debug-go-" + std::to_string(getpid()));
    std::ofstream(go.string()).put('x');
    std::vector<std::string> boxes;
    QMessageBox::StandardButton answer = QMessageBox::No;
    int progressWindows = 0;
    pid_t service = 0;
    QTimer driver;
    driver.setInterval(10);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal); box && box->isVisible()) {
            boxes.push_back(box->text().toStdString());
            // The static boxes answer with the button clicked, not with the dialog's result.
            if (QAbstractButton* button = box->button(answer))
                button->click();
            else
                box->done(QMessageBox::Ok);
        } else if (auto* progress = dynamic_cast<TfrmCardCommandProgress*>(modal); progress && !service) {
            ++progressWindows;
            service = StartTestProgram("kord_card_service", {ConnectionString(), "success", go.string()});
        }
    });
    driver.start();

    window.btDeactivateAllVisitors->click();
    EXPECT_EQ(boxes, (std::vector<std::string>{"There are no cards to deactivate."}));
    Save([&] {
        auto* anna = TCardHolder::Create<TPerson>(Personnel, "Anna", nullptr);
        auto* vera = TCardHolder::Create<TVisitor>(Personnel, "Vera", nullptr);
        TCardHolder::Create<TVisitor>(Personnel, "Victor", nullptr);
        TCard::Create(Cards, "Anna card", "00A1B2C3D4")->SetCardHolder(anna);
        TCard::Create(Cards, "Vera card", "00A1B2C3D5")->SetCardHolder(vera);
        TCard::Create(Cards, "Vera spare card", "00A1B2C3D6")->SetCardHolder(vera);
    });
    boxes.clear();
    window.btDeactivateAllVisitors->click();
    EXPECT_EQ(boxes, (std::vector<std::string>{"Deactivate the 2 cards of every visitor?"}));

    boxes.clear();
    window.btActivateAllVisitors->click();
    EXPECT_EQ(boxes, (std::vector<std::string>{"Activate the cards of every visitor?"}));
    EXPECT_EQ(progressWindows, 0) << "answered no";

    boxes.clear();
    answer = QMessageBox::Yes;
    window.btActivateAllVisitors->click();
    EXPECT_EQ(boxes, (std::vector<std::string>{"Activate the cards of every visitor?"}));
    EXPECT_EQ(progressWindows, 1) << "one visitor holds cards; "
                                  << window.stActivatedVisitorsCount->text().toStdString();
    ASSERT_NE(service, 0);
    EXPECT_TRUE(ClientProcessSucceeded(service));
    std::filesystem::remove(go);
    const int32_t persons = Personnel->GetCount();
    EXPECT_EQ(window.stActivatedVisitorsCount->text().toStdString(),
              QString("%1 of %1 persons processed (1-th visitor Victor)").arg(persons).toStdString());
    EXPECT_EQ(window.btActivateAllVisitors->text(), "Activate all visitors");

    // What the service was asked to activate, as another client reads the call.
    std::vector<std::string> sent;
    {
        TClient other(ConnectionString());
        TAdoRemoteCallCollection calls(true, "Tessornet_01");
        other.InTransaction([&] {
            auto found = calls.GetEnumerator(*other.Storage, _CardActivationCall, 0);
            while (found->MoveNext())
                if (auto* call = dynamic_cast<TCardActivationCall*>(found->GetRemoteCall()))
                    for (int32_t i = 0; i < call->GetCards()->GetCount(); ++i)
                        sent.push_back(call->GetCards()->GetCard(i)->GetName());
        });
    }
    std::sort(sent.begin(), sent.end());
    EXPECT_EQ(sent, (std::vector<std::string>{"Vera card", "Vera spare card"}));
}

// ---------------------------------------------------------------------------------------------------
// About box

TEST(AboutTest, ShowsTheVersionAndSystemAndOpensOnlyWebAddresses) {
    TestApplication();
    TfrmAbout form;
    std::vector<QString> opened;
    form.UrlOpener = [&](const QUrl& url) {
        opened.push_back(url.toString());
        return true;
    };
    EXPECT_EQ(form.windowTitle(), "About");
    EXPECT_EQ(form.lblProduct->text(), "Tessor Net");
    EXPECT_EQ(form.lblVersion->text(), QString("Version: ") + SoftwareVersionText);
    EXPECT_TRUE(form.lblOSName->text().startsWith("Installed OS: " + QSysInfo::prettyProductName()));
    EXPECT_TRUE(form.lblOSName->text().contains(QSysInfo::kernelVersion()));
    EXPECT_EQ(form.lblCompany->text(), DisplayText(SMakerName));
    EXPECT_EQ(form.lblCopyright->text(), DisplayText(SLegalNotice));
    form.show();
    QTest::mouseClick(form.lblURL, Qt::LeftButton);
    QTest::mouseClick(form.lblSupportURL, Qt::LeftButton);
    EXPECT_EQ(opened, (std::vector<QString>{SMakerWebAddress, SSupportAddress}));
    for (const char* address : {"file:///etc/passwd", "javascript:alert(1)", "ftp://tessornet.example/", ""})
        EXPECT_FALSE(form.OpenLink(address)) << address;
    EXPECT_EQ(opened.size(), 2u);
    EXPECT_TRUE(form.btOk->isDefault());
}

} // namespace
