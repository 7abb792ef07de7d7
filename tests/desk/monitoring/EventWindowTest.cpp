// Event windows on each engine: their numbers, the fill from the event log (its limit, its reach back in
// days, "Stop", an event that arrives live meanwhile), live events at the top of a full window, the
// column filters, the object a double click shows, and what closing keeps of the filter.
#include "desk/editors/EditorFixture.h"

#include "core/access/AccessPoint.h"
#include "core/access/Door.h"
#include "core/descriptors/HardwareEventDescriptor.h"
#include "core/descriptors/TableDescriptor.h"
#include "core/events/ADOEventLogStorage.h"
#include "core/events/EventMessage.h"
#include "core/events/HardwareEvent.h"
#include "core/hardware/Controller.h"
#include "core/hardware/DeviceDriver.h"
#include "core/hardware/PhysicalAccessPoint.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/model/Comment.h"
#include "core/personnel/Card.h"
#include "core/personnel/CardHolder.h"
#include "core/registry/KordRegistry.h"
#include "core/reports/DesktopConfiguration.h"
#include "core/reports/EventWindowConfiguration.h"
#include "core/reports/HardwareEventFilter.h"
#include "core/settings/Settings.h"
#include "core/time/DateTime.h"
#include "desk/common/ModelReadLock.h"
#include "desk/main/frmMain.h"
#include "desk/monitoring/frmEventList.h"
#include "desk/monitoring/frmStateInformation.h"
#include "link/framework/DeviceDriver.h"

#include <QtGui/QAction>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QMdiSubWindow>
#include <QtWidgets/QTableView>

#include <memory>
#include <stdexcept>

using namespace kord;
using namespace kord::test;

namespace {

class EventWindowTest : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        Message = Messages ? Messages->GetEventMessageByCode(SoftwareEventApplicationStarted) : nullptr;
        ASSERT_NE(Message, nullptr);
        if (ADOEventLogStorage().GetCurrentLog()) ADOEventLogStorage().SetEnabled(false);
        Change([&] { Settings->SetEventListSize(5); });
    }
    void BeforeDisconnect() override {
        Main.reset();
        Windows.clear();
        {
            TModelReadLock model;
            for (THardwareEvent* event : Logged)
                event->Unget();
            Logged.clear();
        }
        (void)KordRegistry().SetEventWindowLastDays(0);
    }

    TfrmEventList& Open() {
        Windows.push_back(std::make_unique<TfrmEventList>());
        TfrmEventList& window = *Windows.back();
        window.SetSite({{}, {}, {}, {}, {}, [] { return true; }});
        return window;
    }
    void Close(TfrmEventList& window) {
        window.close();
        for (auto& owned : Windows)
            if (owned.get() == &window) owned.reset();
    }
    // An event stored now (or the given days back), told apart by its card code.
    THardwareEvent* Log(const std::string& cardCode, double daysBack = 0, TModelObject* sender = nullptr) {
        THardwareEvent* event = nullptr;
        Change([&] {
            event = THardwareEvent::Create("", NowDateTime() - daysBack, Message, nullptr, cardCode, nullptr,
                                           nullptr, sender);
            event->Get();
        });
        Logged.push_back(event);
        return event;
    }
    // The card codes of the listed events, top first.
    static std::vector<std::string> Listed(const TfrmEventList& window) {
        TModelReadLock model;
        std::vector<std::string> codes;
        for (int i = 0; i < window.GetEventCount(); ++i)
            codes.push_back(window.GetEvent(i)->GetCardCode());
        return codes;
    }
    // The program ends and starts again on this workstation: a new connection loads the model afresh.
    void Restart() {
        BeforeDisconnect();
        DesktopStorage().Reset();
        WindowNotifier().GetHistory().Clear();
        FDispatcher.reset();
        {
            TWindowNotifierLock notifications;
            Root().Reset();
        }
        DatabaseClient().Disconnect();
        FDispatcher = ConnectDeskClient(ConnectionString());
        OperatorRights().PermitEverything();
    }
    // The captions of the window's columns, in the order shown, and their widths.
    static std::vector<std::string> Captions(const TfrmEventList& window) {
        QHeaderView* header = window.lvHardwareEvents->horizontalHeader();
        std::vector<std::string> captions;
        for (int visual = 0; visual < header->count(); ++visual)
            captions.push_back(window.lvHardwareEvents->model()
                                   ->headerData(header->logicalIndex(visual), Qt::Horizontal)
                                   .toString()
                                   .toStdString());
        return captions;
    }
    static std::vector<int> Widths(const TfrmEventList& window) {
        QHeaderView* header = window.lvHardwareEvents->horizontalHeader();
        std::vector<int> widths;
        for (int visual = 0; visual < header->count(); ++visual)
            widths.push_back(header->sectionSize(header->logicalIndex(visual)));
        return widths;
    }
    static int Number(const TfrmEventList& window) {
        const std::string caption = window.windowTitle().toStdString();
        return std::stoi(caption.substr(caption.find('#') + 1));
    }

    TEventMessage* Message = nullptr;
    std::vector<std::unique_ptr<TfrmEventList>> Windows;
    std::unique_ptr<TfrmMain> Main;
    // The events the test stored, held while it runs.
    std::vector<THardwareEvent*> Logged;
};

TEST_F(EventWindowTest, NumbersAreNeverReusedAndSkipARestoredCaption) {
    TfrmEventList& first = Open();
    const int n = Number(first);
    EXPECT_EQ(first.windowTitle().toStdString(), "Event window #" + std::to_string(n));
    TfrmEventList& second = Open();
    TfrmEventList& third = Open();
    EXPECT_EQ(Number(second), n + 1);
    EXPECT_EQ(Number(third), n + 2);
    Close(second);
    EXPECT_EQ(Number(Open()), n + 3);

    // A window restored under the next number makes a new one skip it.
    const std::string restoredName = "Event window #" + std::to_string(n + 4);
    THardwareEventFilter* filter = nullptr;
    TTableDescriptor* table = nullptr;
    Change([&] {
        filter =
            TModelObject::CreateInStorage<THardwareEventFilter>(&DatabaseClient().GetStorage(), restoredName);
        table = TModelObject::CreateInStorage<TTableDescriptor>(&DatabaseClient().GetStorage(), restoredName);
        table->SetRowDescriptor(
            TDataDescriptor::Create<THardwareEventDescriptor>(DataDescriptors, restoredName, nullptr));
    });
    Windows.push_back(std::make_unique<TfrmEventList>(nullptr, table, filter));
    EXPECT_EQ(Number(Open()), n + 5);
}

TEST_F(EventWindowTest, TheDefaultColumnsComeInTheirOrderWithTheGroupCaptions) {
    TfrmEventList& window = Open();
    QHeaderView* header = window.lvHardwareEvents->horizontalHeader();
    std::vector<std::string> captions;
    for (int i = 0; i < header->count(); ++i)
        captions.push_back(
            window.lvHardwareEvents->model()->headerData(i, Qt::Horizontal).toString().toStdString());
    EXPECT_EQ(captions, (std::vector<std::string>{"Date & time", "Message", "Place", "Card", "Card code",
                                                  "Card holder", "Visitor", "Device", "Comment", "Video"}));
}

// Closing an unsaved window removes its filter and columns for every workstation; a restored window's
// stay, with the widths the operator left.
TEST_F(EventWindowTest, ClosingRemovesAnUnsavedFilterAndKeepsARestoredOne) {
    TfrmEventList& unsaved = Open();
    const TObjectId filterId = unsaved.GetFilter()->GetObjectId();
    const TObjectId tableId = unsaved.GetTableDescriptor()->GetObjectId();
    EXPECT_EQ(StoredName(filterId), unsaved.windowTitle().toStdString());
    Close(unsaved);
    EXPECT_EQ(StoredName(filterId), "(gone)");
    EXPECT_EQ(StoredName(tableId), "(gone)");

    TfrmEventList& restored = Open();
    restored.SetStored(true);
    const TObjectId keptId = restored.GetFilter()->GetObjectId();
    TTableDescriptor* table = restored.GetTableDescriptor();
    // As the stored configuration does, the test holds the descriptor beyond the window.
    {
        TModelReadLock model;
        table->Get();
    }
    restored.lvHardwareEvents->horizontalHeader()->resizeSection(1, 222);
    const std::string name = restored.windowTitle().toStdString();
    Close(restored);
    EXPECT_EQ(StoredName(keptId), name);
    TModelReadLock model;
    EXPECT_EQ(table->GetColWidth(1), 222);
    table->Unget();
}

// A window thrown away without being closed (as a program's end or a test does) lets its filter go from
// memory; the filter's own sets go with it, so that the next commit deleting anything, which looks at
// every object in memory for references to the deleted ones, meets none that refers to the freed filter.
// It comes back whole when loaded again, as a restored window loads it.
TEST_F(EventWindowTest, AWindowThrownAwayUnclosedLeavesNothingReferringToItsFilter) {
    const TObjectId filterId = Open().GetFilter()->GetObjectId();
    Windows.clear();
    THardwareEventFilter* other = nullptr;
    Change([&] {
        other = TModelObject::CreateInStorage<THardwareEventFilter>(&DatabaseClient().GetStorage(),
                                                                    "Tessornet_01 doors");
    });
    Change([&] { other->Destroy(); });

    TModelReadLock model;
    auto* filter = DatabaseClient().GetStorage().GetObjectAs<THardwareEventFilter>(filterId);
    ASSERT_NE(filter, nullptr);
    filter->Get();
    ASSERT_NE(filter->GetDoors(), nullptr);
    EXPECT_EQ(filter->GetDoors()->GetOwner(), filter);
    ASSERT_NE(filter->GetCardHolders(), nullptr);
    EXPECT_EQ(filter->GetCardHolders()->GetOwner(), filter);
    filter->Unget();
}

TEST_F(EventWindowTest, AnOperatorWithoutAnyRightCannotCloseAWindow) {
    TfrmEventList& window = Open();
    OperatorRights().Clear();
    EXPECT_FALSE(window.close());
    EXPECT_EQ(TfrmEventList::EventWindows().back(), &window);
    OperatorRights().PermitEverything();
    EXPECT_TRUE(window.close());
}

TEST_F(EventWindowTest, TheFillListsTheNewestWithinItsLimitAndReach) {
    // Two events before midnight two days ago, five after it.
    const double now = NowDateTime(), today = DateOf(now);
    for (double at : {today - 3.5, today - 2.5, today - 2 + 0.01, today - 1.5, today - 1, today - 0.5, now})
        Log("AB0" + std::to_string(Logged.size()), now - at);
    struct TCase {
        int Days;
        std::vector<std::string> Listed;
    };
    // With 0 days the fill reaches back to the oldest event, as far as the list size lets it; with 2 it
    // stops at midnight two days ago (the events 3 and 2.5 days back stay out).
    for (const TCase& c : {TCase{0, {"AB06", "AB05", "AB04", "AB03", "AB02"}},
                           TCase{2, {"AB06", "AB05", "AB04", "AB03", "AB02"}}}) {
        ASSERT_TRUE(KordRegistry().SetEventWindowLastDays(c.Days));
        TfrmEventList& window = Open();
        window.ReloadEvents();
        EXPECT_EQ(Listed(window), c.Listed) << c.Days;
    }
    Change([&] { Settings->SetEventListSize(100); });
    for (const TCase& c : {TCase{0, {"AB06", "AB05", "AB04", "AB03", "AB02", "AB01", "AB00"}},
                           TCase{2, {"AB06", "AB05", "AB04", "AB03", "AB02"}}}) {
        ASSERT_TRUE(KordRegistry().SetEventWindowLastDays(c.Days));
        TfrmEventList& window = Open();
        window.ReloadEvents();
        EXPECT_EQ(Listed(window), c.Listed) << c.Days;
        ProcessEventsUntil(
            [&] { return window.lvHardwareEvents->model()->rowCount() == window.GetEventCount(); });
        EXPECT_EQ(window.lvHardwareEvents->model()->rowCount(), static_cast<int>(c.Listed.size()));
        EXPECT_EQ(window.CellText(0, 4), "AB06");
        EXPECT_EQ(window.CellText(0, 1), Message->GetName());
    }
}

TEST_F(EventWindowTest, StopKeepsWhatWasListedAndALiveEventDuringTheFillIsListedOnce) {
    for (int i = 0; i < 4; ++i)
        Log("AB0" + std::to_string(i), 1 - i * 0.1);
    TfrmEventList& window = Open();
    int steps = 0;
    window.FillFromEventLog([&](const TProgressInfo&) { return ++steps <= 3; });
    EXPECT_EQ(Listed(window), (std::vector<std::string>{"AB03", "AB02"}));

    // The newest stored event comes in live while the fill runs (its announcement and the fill's read
    // meet), and a new one is stored meanwhile: each is listed once, the live ones on top.
    window.ClearEvents();
    steps = 0;
    window.FillFromEventLog([&](const TProgressInfo&) {
        if (++steps == 1) {
            TModelReadLock model;
            EXPECT_TRUE(window.AddEvent(Logged[3], false));
            EXPECT_TRUE(window.AddEvent(Log("AB09"), false));
        }
        return true;
    });
    EXPECT_EQ(Listed(window), (std::vector<std::string>{"AB09", "AB03", "AB02", "AB01", "AB00"}));
}

TEST_F(EventWindowTest, ALiveEventGoesOnTopOfAFullWindowWhenTheColumnFiltersTakeIt) {
    for (int i = 0; i < 5; ++i)
        Log("AB0" + std::to_string(i), 1 - i * 0.1);
    TfrmEventList& window = Open();
    window.ReloadEvents();
    ASSERT_EQ(Listed(window), (std::vector<std::string>{"AB04", "AB03", "AB02", "AB01", "AB00"}));
    Change([&] {
        auto* row = dynamic_cast<THardwareEventDescriptor*>(window.GetTableDescriptor()->GetRowDescriptor());
        row->GetChild(heiCardCode)->SetFilterValue("AB");
    });
    struct TCase {
        std::string Code;
        std::vector<std::string> Listed;
    };
    for (const TCase& c : {TCase{"AB05", {"AB05", "AB04", "AB03", "AB02", "AB01"}},
                           TCase{"CD06", {"AB05", "AB04", "AB03", "AB02", "AB01"}}}) {
        Log(c.Code);
        ProcessPendingEvents();
        EXPECT_EQ(Listed(window), c.Listed) << c.Code;
    }
    EXPECT_TRUE(ProcessEventsUntil([&] { return window.CellText(0, 4) == "AB05"; }));
    EXPECT_EQ(window.lvHardwareEvents->model()->rowCount(), 5);
}

// While the event log is being deleted the windows list nothing and hold no event; afterwards they
// are filled again.
TEST_F(EventWindowTest, DisabledWindowsReleaseTheirEventsAndAreRefilledWhenEnabled) {
    Log("AB01");
    TfrmEventList& window = Open();
    window.ReloadEvents();
    ASSERT_EQ(Listed(window), (std::vector<std::string>{"AB01"}));
    TfrmEventList::SetEventWindowsEnabled(false);
    EXPECT_FALSE(TfrmEventList::GetEventWindowsEnabled());
    EXPECT_EQ(window.GetEventCount(), 0);
    Log("AB02");
    ProcessPendingEvents();
    EXPECT_EQ(window.GetEventCount(), 0);
    TfrmEventList::SetEventWindowsEnabled(true);
    EXPECT_EQ(Listed(window), (std::vector<std::string>{"AB02", "AB01"}));
}

TEST_F(EventWindowTest, ThePlaceOfAReaderEventShowsTheDoorsLogicalAccessPoint) {
    TPhysicalDoor* door = nullptr;
    Change([&] {
        auto* controller =
            dynamic_cast<TController*>(TDeviceDriver::AddNewDevice(577, "Tessornet_01", nullptr, 0));
        ASSERT_NE(controller, nullptr);
        door = TModelObject::Create<TPhysicalDoor>(Doors, "Tessornet_01 front door");
        controller->GetDoors()->Add(door);
    });
    TPhysicalAccessPoint* entrance = door->GetPhysicalEntrance();
    ASSERT_NE(entrance, nullptr);
    Log("AB01", 0, entrance);
    TfrmEventList& window = Open();
    window.ReloadEvents();
    ASSERT_EQ(window.GetEventCount(), 1);
    TModelReadLock model;
    TModelObject* shown = window.ObjectAt(0, 2);
    EXPECT_NE(shown, entrance);
    EXPECT_EQ(shown, door->GetCorrespondAccessPoint(entrance));
    EXPECT_NE(dynamic_cast<TAccessPoint*>(shown), nullptr);
    EXPECT_EQ(window.ObjectAt(0, 1), Message);
    EXPECT_EQ(window.ObjectAt(0, 0), nullptr);
}

TEST_F(EventWindowTest, DraggedColumnsAndAScaledFontStayInTheDescriptor) {
    TfrmEventList& window = Open();
    QHeaderView* header = window.lvHardwareEvents->horizontalHeader();
    header->moveSection(1, 0);
    TTableDescriptor* table = window.GetTableDescriptor();
    {
        TModelReadLock model;
        EXPECT_EQ(table->GetVisibleColumns()->GetDataDescriptor(0)->GetCaption(), "Message");
        EXPECT_EQ(table->GetVisibleColumns()->GetDataDescriptor(1)->GetCaption(), "Date && time");
    }
    EXPECT_EQ(window.lvHardwareEvents->model()->headerData(0, Qt::Horizontal).toString(), "Message");
    EXPECT_EQ(header->logicalIndex(0), 0);

    QFont font = window.lvHardwareEvents->font();
    font.setPointSize(10);
    window.lvHardwareEvents->setFont(font);
    header->resizeSection(0, 100);
    font.setPointSize(15);
    window.ApplyFont(font);
    TModelReadLock model;
    EXPECT_EQ(table->GetColWidth(0), 150);
}

// The main window's command opens a filled event window among its child windows; the filter command
// then works on it, the columns command stays hidden, and closing the main window closes it unasked.
TEST_F(EventWindowTest, TheMainWindowOpensEventWindowsAndClosesThemWithoutAsking) {
    Log("AB01");
    Main = std::make_unique<TfrmMain>();
    Main->resize(800, 500);
    Main->show();
    QAction* open = Main->GetAction("acNewEventWindow");
    Main->UpdateActions();
    ASSERT_TRUE(open->isEnabled());
    open->trigger();
    ASSERT_EQ(TfrmEventList::EventWindows().size(), 1u);
    TfrmEventList* window = TfrmEventList::EventWindows().front();
    EXPECT_EQ(Listed(*window), (std::vector<std::string>{"AB01"}));
    ProcessPendingEvents();
    EXPECT_EQ(Main->GetActiveEventWindow(), window);
    Main->UpdateActions();
    EXPECT_TRUE(Main->GetAction("acEventWindowFilter")->isEnabled());
    EXPECT_FALSE(Main->GetAction("acEventWindowColumns")->isVisible());
    EXPECT_TRUE(Main->GetEventWindowsReady());
    EXPECT_TRUE(Main->close());
    EXPECT_TRUE(TfrmEventList::EventWindows().empty());
}

// The desktop keeps the open event windows with their filters, columns and places, and the Control
// window's place; the next start brings them back under their captions, so that a new window takes the
// next free number; a window the operator closes goes for good, its filter and columns with it.
TEST_F(EventWindowTest, EventWindowsComeBackAfterARestartAndAClosedOneGoesForGood) {
    TDoor* door = nullptr;
    Change([&] { door = TModelObject::Create<TDoor>(Doors, "Tessornet_01 main door"); });
    Main = std::make_unique<TfrmMain>();
    Main->resize(440, 290);
    Main->show();
    DesktopStorage().SetEnabled(true);
    TfrmEventList* doorWindow = Main->NewEventWindow();
    TfrmEventList* messageWindow = Main->NewEventWindow();
    // Captions a new window would try next: the restored windows must make it skip both.
    const int next = Number(*messageWindow) + 1;
    const std::string doorCaption = "Event window #" + std::to_string(next);
    const std::string messageCaption = "Event window #" + std::to_string(next + 1);
    Change([&] {
        doorWindow->GetFilter()->SetName(doorCaption);
        doorWindow->GetFilter()->GetDoors()->Add(door);
        messageWindow->GetFilter()->SetName(messageCaption);
        messageWindow->GetFilter()->GetEventMessages()->Add(Message);
    });
    doorWindow->lvHardwareEvents->horizontalHeader()->moveSection(0, 2);
    doorWindow->lvHardwareEvents->horizontalHeader()->resizeSection(
        doorWindow->lvHardwareEvents->horizontalHeader()->logicalIndex(0), 141);
    messageWindow->lvHardwareEvents->horizontalHeader()->resizeSection(4, 173);
    doorWindow->parentWidget()->setGeometry(10, 20, 200, 150);
    messageWindow->parentWidget()->setGeometry(50, 60, 180, 110);
    Main->GetStateWindow()->move(30, 40);
    Main->GetStateWindow()->resize(250, 180);
    Main->GetStateWindow()->show();
    ProcessPendingEvents();
    const std::vector<std::string> doorColumns = Captions(*doorWindow);
    ASSERT_EQ(doorColumns[0], "Message");
    const std::vector<int> doorWidths = Widths(*doorWindow), messageWidths = Widths(*messageWindow);
    ASSERT_EQ(doorWidths[0], 141);
    ASSERT_EQ(messageWidths[4], 173);
    const TObjectId doorFilterId = doorWindow->GetFilter()->GetObjectId();
    const TObjectId doorTableId = doorWindow->GetTableDescriptor()->GetObjectId();
    // The program ends: the desktop is saved and the windows close with it.
    EXPECT_TRUE(Main->close());
    EXPECT_TRUE(TfrmEventList::EventWindows().empty());

    Restart();
    Main = std::make_unique<TfrmMain>();
    Main->resize(440, 290);
    Main->show();
    DesktopStorage().SetEnabled(true);
    DesktopStorage().Restore();
    ProcessPendingEvents();
    ASSERT_EQ(TfrmEventList::EventWindows().size(), 2u);
    TfrmEventList* doors = TfrmEventList::EventWindows()[0];
    TfrmEventList* messages = TfrmEventList::EventWindows()[1];
    EXPECT_EQ(doors->windowTitle().toStdString(), doorCaption);
    EXPECT_EQ(messages->windowTitle().toStdString(), messageCaption);
    EXPECT_TRUE(doors->GetStored());
    {
        TModelReadLock model;
        ASSERT_EQ(doors->GetFilter()->GetDoors()->GetCount(), 1);
        EXPECT_EQ(doors->GetFilter()->GetDoors()->GetItemsAs<TModelObject>(0)->GetName(),
                  "Tessornet_01 main door");
        EXPECT_EQ(doors->GetFilter()->GetEventMessages()->GetCount(), 0);
        ASSERT_EQ(messages->GetFilter()->GetEventMessages()->GetCount(), 1);
        EXPECT_EQ(messages->GetFilter()->GetEventMessages()->GetEventMessage(0)->GetCode(),
                  SoftwareEventApplicationStarted);
    }
    EXPECT_EQ(Captions(*doors), doorColumns);
    EXPECT_EQ(Widths(*doors), doorWidths);
    EXPECT_EQ(Widths(*messages), messageWidths);
    EXPECT_EQ(doors->parentWidget()->geometry(), QRect(10, 20, 200, 150));
    EXPECT_EQ(messages->parentWidget()->geometry(), QRect(50, 60, 180, 110));
    EXPECT_EQ(QRect(Main->GetStateWindow()->pos(), Main->GetStateWindow()->size()), QRect(30, 40, 250, 180));
    EXPECT_FALSE(DesktopStorage().GetDirty());
    TfrmEventList* third = Main->NewEventWindow();
    EXPECT_EQ(Number(*third), next + 2);

    // Closed by the operator, the door window and its filter and columns go for every workstation.
    doors->SetSite({{}, {}, {}, [] { return false; }, {}, [] { return true; }});
    EXPECT_TRUE(doors->parentWidget()->close());
    ProcessPendingEvents();
    EXPECT_EQ(StoredName(doorFilterId), "(gone)");
    EXPECT_EQ(StoredName(doorTableId), "(gone)");
    TModelReadLock model;
    TWindowConfigurationSet* stored = DesktopConfiguration->GetWindowConfigurations();
    std::vector<std::string> kept;
    for (int32_t i = 0; i < stored->GetCount(); ++i)
        if (auto* events = dynamic_cast<TEventWindowConfiguration*>(stored->GetWindowConfiguration(i)))
            kept.push_back(events->GetName());
    EXPECT_EQ(kept, std::vector<std::string>{messageCaption});
}

// A desktop save that fails leaves a new window's filter its own, so that closing the window still frees
// it; the next save keeps the window under its filter's name.
TEST_F(EventWindowTest, AFailedDesktopSaveLeavesTheNewWindowsFilterItsOwn) {
    Main = std::make_unique<TfrmMain>();
    Main->resize(440, 290);
    Main->show();
    DesktopStorage().SetEnabled(true);
    // Every save fails, also those of the idle passes while the window fills.
    DesktopStorage().SetBeforeCommit([] { throw std::runtime_error("Tessornet_01 disk gone"); });
    TfrmEventList* window = Main->NewEventWindow();
    const auto eventWindows = [] {
        TModelReadLock model;
        std::vector<std::string> names;
        TWindowConfigurationSet* stored = DesktopConfiguration->GetWindowConfigurations();
        for (int32_t i = 0; i < stored->GetCount(); ++i)
            if (auto* events = dynamic_cast<TEventWindowConfiguration*>(stored->GetWindowConfiguration(i)))
                names.push_back(events->GetName());
        return names;
    };
    EXPECT_FALSE(DesktopStorage().Save());
    EXPECT_FALSE(window->GetStored());
    EXPECT_TRUE(eventWindows().empty());

    DesktopStorage().SetBeforeCommit(nullptr);
    EXPECT_TRUE(DesktopStorage().Save());
    EXPECT_TRUE(window->GetStored());
    EXPECT_EQ(eventWindows(), std::vector<std::string>{window->windowTitle().toStdString()});
}

} // namespace
