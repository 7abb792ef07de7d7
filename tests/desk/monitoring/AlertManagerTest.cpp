// Alerts on each engine: which new events raise one, a repeat of a cardholder at a sender within the
// timeout, open windows that never expire and keep the manager on, the alert text and its window, an
// event of another workstation, and its confirmation as that workstation reads it.
#include "desk/editors/EditorFixture.h"
#include "support/SqlFixture.h"

#include "core/access/Door.h"
#include "core/descriptors/HardwareEventDescriptor.h"
#include "core/descriptors/TableDescriptor.h"
#include "core/events/EventMessage.h"
#include "core/events/HardwareEvent.h"
#include "core/graphics/PersistentFont.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/model/Comment.h"
#include "core/personnel/CardHolder.h"
#include "core/personnel/Person.h"
#include "core/reports/Alert.h"
#include "core/reports/AlertConfiguration.h"
#include "core/reports/HardwareEventFilter.h"
#include "core/time/DateTime.h"
#include "desk/common/ModelReadLock.h"
#include "desk/editors/frmEditEventFilter.h"
#include "desk/main/frmMain.h"
#include "desk/monitoring/frmAlertManager.h"
#include "desk/monitoring/frmAlertWindow.h"

#include <QtCore/QTimer>
#include <QtWidgets/QFontDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTextEdit>

#include <memory>
#include <stdexcept>

using namespace kord;
using namespace kord::test;

namespace {

// Moments are doubles counted in days, so a number of seconds times this constant can be added to
// one: 30 * Second is 30/86400 of a day.
constexpr double Second = 1.0 / 86400;
// The controller code of the events the other workstation stores.
constexpr int32_t ReportedCode = 8;

// SetUp narrows the stored alert configuration to known messages and columns and starts a manager
// whose clock reads Now. A test then moves Now, calls Log to store an event and run the event
// loop, and checks the visible windows and the manager's alert list. Start, Now and Logged are
// shared by these steps: event times count from Start, while Now moves only when a test assigns
// it.
class AlertManagerTest : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        // A skipped or failed base SetUp returns control here, so the model must not be touched
        // without this check.
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_NE(AlertConfiguration, nullptr);
        Message = Messages->GetEventMessageByCode(SoftwareEventApplicationStarted);
        Unwatched = Messages->GetEventMessageByCode(SoftwareEventApplicationStopped);
        ASSERT_NE(Message, nullptr);
        ASSERT_NE(Unwatched, nullptr);
        Change([&] {
            AlertConfiguration->SetEnabled(true);
            THardwareEventFilter* filter = AlertConfiguration->GetFilter();
            // The filter is emptied first, so that Unwatched is certain to be outside it and can
            // stand for a refused message.
            filter->GetEventMessages()->Clear();
            filter->GetEventMessages()->Add(Message);
            // The message of the other workstation's code is optional here; the one test that
            // depends on it asserts that it exists.
            if (TEventMessage* reported = Messages->GetEventMessageByCode(ReportedCode))
                filter->GetEventMessages()->Add(reported);
            // Message, card, card code, cardholder: an event without a card leaves the second empty.
            auto* row = RowDescriptor();
            // The order of these columns is the order of the lines in an alert's caption, which
            // the window test compares as message, card code, cardholder.
            TDataDescriptorSet* columns = AlertConfiguration->GetTableDescriptor()->GetVisibleColumns();
            columns->Clear();
            for (TDataDescriptor* column :
                 {row->GetChild(heiMessage), row->GetChild(heiCard)->GetChild(0), row->GetChild(heiCardCode),
                  row->GetChild(heiCardHolder)->GetChild(0)})
                columns->Add(column);
            Anna = TCardHolder::Create<TPerson>(Personnel, "Anna Berg", nullptr);
            Bob = TCardHolder::Create<TPerson>(Personnel, "Bob Lund", nullptr);
            FrontDoor = TModelObject::Create<TPhysicalDoor>(Doors, "Tessornet_01 front door");
            HallDoor = TModelObject::Create<TPhysicalDoor>(Doors, "Tessornet_01 hall door");
        });
        // Start lies one day back, so an event logged at 86400 seconds carries the moment at which
        // SetUp read the clock.
        Start = NowDateTime() - 1;
        Now = Start;
        NewManager();
    }
    // The manager goes first, while the events are still held. The references that Log took are
    // then given back under the model lock, and the list is cleared so that no released pointer
    // stays in it.
    void BeforeDisconnect() override {
        Manager.reset();
        TModelReadLock model;
        for (THardwareEvent* event : Logged)
            event->Unget();
        Logged.clear();
    }

    static THardwareEventDescriptor* RowDescriptor() {
        return dynamic_cast<THardwareEventDescriptor*>(
            AlertConfiguration->GetTableDescriptor()->GetRowDescriptor());
    }
    void NewManager() {
        // Without this reset the old manager would still exist while the new one is constructed,
        // because the assignment below destroys it only afterwards.
        Manager.reset();
        Manager = std::make_unique<TfrmAlertManager>();
        // The lambda reads the fixture's field at each call, so assigning Now later moves the
        // manager's time without setting the clock again.
        Manager->SetClock([this] { return Now; });
    }
    // An event stored now on this workstation, the seconds after the start, and handed to the manager.
    THardwareEvent* Log(TCardHolder* holder, TModelObject* sender, double seconds,
                        const std::string& code = "AB01", TEventMessage* message = nullptr) {
        // The event's time comes from the seconds argument alone. A test about timeouts has to
        // move Now itself before it calls this.
        THardwareEvent* event = nullptr;
        Change([&] {
            // The card argument is null, so the card column stays empty in every alert raised
            // through this helper. Without a message argument the watched Message is used.
            event = THardwareEvent::Create("", Start + seconds * Second, message ? message : Message, nullptr,
                                           code, nullptr, holder, sender);
            // Taken inside the same change that creates the event, and paired with the Unget in
            // BeforeDisconnect, so the pointer in Logged can be used until then.
            event->Get();
        });
        Logged.push_back(event);
        // Runs the event loop before returning, so that callers can check windows and alerts
        // straight away.
        ProcessPendingEvents();
        return event;
    }
    // Hidden windows are left out even if the manager still lists them. The result is a separate
    // vector, so a caller can close windows while looping over it.
    std::vector<TfrmAlertWindow*> Shown() const {
        std::vector<TfrmAlertWindow*> shown;
        for (TfrmAlertWindow* window : Manager->GetAlertWindows())
            if (window->isVisible()) shown.push_back(window);
        return shown;
    }

    // The message the filter takes, and the default of Log; Unwatched below is the one it refuses.
    TEventMessage* Message = nullptr;
    TEventMessage* Unwatched = nullptr;
    TCardHolder* Anna = nullptr;
    TCardHolder* Bob = nullptr;
    TPhysicalDoor* FrontDoor = nullptr;
    TPhysicalDoor* HallDoor = nullptr;
    double Start = 0;
    double Now = 0;
    std::unique_ptr<TfrmAlertManager> Manager;
    // Events stored through Log, in order, each holding one reference until BeforeDisconnect.
    // Events from other processes are not in it.
    std::vector<THardwareEvent*> Logged;
};

TEST_F(AlertManagerTest, OnlyAnEnabledConfigurationWhoseFiltersTakeTheEventRaisesAnAlert) {
    // The column filter matches part of the code: AB04 passes with "AB" while CD03 does not.
    Change([&] { RowDescriptor()->GetChild(heiCardCode)->SetFilterValue("AB"); });
    struct TCase {
        const char* Name;
        bool Enabled;
        TEventMessage* Message;
        std::string Code;
        size_t Windows;
    };
    // Each refused case breaks a single condition: the first the enabled flag, the second the
    // message filter, the third the column filter. The codes AB01 and AB02 would pass the column
    // filter, so it cannot be what refuses them.
    for (const TCase& c :
         {TCase{"disabled", false, Message, "AB01", 0}, TCase{"filter", true, Unwatched, "AB02", 0},
          TCase{"column filter", true, Message, "CD03", 0}, TCase{"accepted", true, Message, "AB04", 1}}) {
        // A new manager starts with an empty list, so the counts below belong to this case alone.
        NewManager();
        Change([&] { AlertConfiguration->SetEnabled(c.Enabled); });
        Log(Anna, FrontDoor, 0, c.Code, c.Message);
        EXPECT_EQ(Shown().size(), c.Windows) << c.Name;
        EXPECT_EQ(Manager->GetAlertCount(), static_cast<int>(c.Windows)) << c.Name;
    }
}

// Within the timeout a listed alert of the same cardholder at the same sender only takes the new time,
// and each refresh starts the timeout again; another sender, or a timeout passed, opens a new window.
TEST_F(AlertManagerTest, ARepeatWithinTheTimeoutOnlyMovesTheAlertsTime) {
    Log(Anna, FrontDoor, 0);
    ASSERT_EQ(Shown().size(), 1u);
    // Confirming hides the window but leaves the alert listed, which is what lets the next events
    // of Anna at this door refresh it without a window.
    Shown().front()->Confirm();
    EXPECT_TRUE(Shown().empty());
    // Windows and Alerts are running totals, since nothing is closed between the steps.
    struct TStep {
        double Seconds;
        TCardHolder* Holder;
        TPhysicalDoor* Sender;
        size_t Windows;
        int Alerts;
    };
    // The event at 80 comes 80 seconds after the first but 50 after the refresh at 30, so it shows
    // that the refresh restarted the timeout. The steps rely on a timeout longer than 50 seconds
    // and shorter than the 119 between Bob's event at 81 and the one at 200.
    for (const TStep& step : {TStep{30, Anna, FrontDoor, 0, 1}, TStep{80, Anna, FrontDoor, 0, 1},
                              TStep{80, Anna, HallDoor, 1, 2}, TStep{81, Bob, FrontDoor, 2, 3}}) {
        Now = Start + step.Seconds * Second;
        Log(step.Holder, step.Sender, step.Seconds);
        EXPECT_EQ(Shown().size(), step.Windows) << step.Seconds;
        ASSERT_EQ(Manager->GetAlertCount(), step.Alerts) << step.Seconds;
        // Alert 0 is Anna's at the front door. It moves to 30 and then to 80, and Bob's event at
        // 81 must leave it at 80, hence the minimum.
        EXPECT_DOUBLE_EQ(Manager->GetAlert(0)->GetDateTime(), Start + std::min(step.Seconds, 80.0) * Second);
    }
    // Open alerts never expire, so the two windows must be closed before the jump in time for
    // their alerts to leave the list.
    for (TfrmAlertWindow* window : Shown())
        window->close();
    // This is 120 seconds after Anna's last refresh. All three old alerts are gone by then, so the
    // new one is alone at index 0.
    Now = Start + 200 * Second;
    Log(Anna, FrontDoor, 200);
    EXPECT_EQ(Shown().size(), 1u);
    ASSERT_EQ(Manager->GetAlertCount(), 1);
    EXPECT_DOUBLE_EQ(Manager->GetAlert(0)->GetDateTime(), Start + 200 * Second);
}

TEST_F(AlertManagerTest, AnOpenAlertNeverExpiresAndKeepsTheManagerOn) {
    Log(Anna, FrontDoor, 0);
    // One whole day passes, to match Bob's event at 86400 seconds. Anna's alert would be long
    // expired if its window were not open.
    Now = Start + 1;
    Log(Bob, FrontDoor, 86400);
    EXPECT_EQ(Shown().size(), 2u);
    EXPECT_EQ(Manager->GetAlertCount(), 2);
    try {
        // The refusal must come as an exception and change nothing: the manager stays active and
        // both alerts stay listed, as checked after the catch.
        Manager->SetActive(false);
        ADD_FAILURE() << "switched off with open alerts";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Cannot deactivate alert manager - some alerts is not confirmed");
    }
    EXPECT_TRUE(Manager->GetActive());
    EXPECT_EQ(Manager->GetAlertCount(), 2);

    // Closing the windows is enough for the manager to be switched off; no confirmation is needed.
    for (TfrmAlertWindow* window : Shown())
        window->close();
    // Switching off also empties the alert list. Events stored while it is off open no window, and
    // after switching on the next event does.
    Manager->SetActive(false);
    EXPECT_EQ(Manager->GetAlertCount(), 0);
    Log(Bob, HallDoor, 86401);
    EXPECT_TRUE(Shown().empty());
    Manager->SetActive(true);
    Log(Bob, HallDoor, 86402);
    EXPECT_EQ(Shown().size(), 1u);
}

TEST_F(AlertManagerTest, TheWindowShowsTheNonEmptyColumnsInTheConfiguredFontOnTop) {
    Change([&] {
        TFont font = AlertConfiguration->GetFont()->GetFont();
        font.Size = 30;
        AlertConfiguration->GetFont()->SetFont(font);
    });
    Log(Anna, FrontDoor, 0, "AB01");
    ASSERT_EQ(Shown().size(), 1u);
    // Four columns are configured but three lines appear, because the event has no card. The
    // caption separates lines with "\r\n", whereas the memo's plain text below is split at "\n".
    EXPECT_EQ(Manager->GetAlert(0)->GetCaption(), Message->GetName() + "\r\nAB01\r\nAnna Berg");
    TfrmAlertWindow& window = *Shown().front();
    EXPECT_EQ(window.windowTitle(), "Alert");
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // The mask strips the hint flags, the stay-on-top one included, and leaves the window type to
    // compare.
    EXPECT_EQ(window.windowFlags() & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_GE(window.width(), 232);
    EXPECT_GE(window.height(), 171);
    EXPECT_EQ(window.minimumSize(), QSize(232, 171));
    EXPECT_EQ(window.Memo1->font().pointSize(), 30);
    EXPECT_EQ(window.Memo1->palette().color(QPalette::Text), QColor(Qt::red));
    EXPECT_TRUE(window.Memo1->isReadOnly());
    const QStringList lines = window.Memo1->toPlainText().split('\n');
    EXPECT_EQ(lines.size(), 3);
    EXPECT_FALSE(lines.contains(QString())) << window.Memo1->toPlainText().toStdString();
    // The text fits: the window grew past its smallest size for the large font.
    EXPECT_GT(window.width(), 232);
    // One pixel of tolerance covers the integer rounding of the centre and of the halved width.
    EXPECT_NEAR(window.btConfirm->geometry().center().x(), window.width() / 2, 1);
}

TEST_F(AlertManagerTest, AMisconfiguredTableIsTracedAndRaisesNothing) {
    Change([&] { AlertConfiguration->GetTableDescriptor()->SetRowDescriptor(nullptr); });
    // Capturing starts before the event is logged, because the manager reports the error to the
    // trace while Log runs the event loop, not as an exception to the caller.
    TTraceCapture trace;
    Log(Anna, FrontDoor, 0);
    EXPECT_TRUE(Shown().empty());
    EXPECT_EQ(Manager->GetAlertCount(), 0);
    const std::string text = trace.Text();
    EXPECT_NE(text.find("Alert manager error"), std::string::npos) << text;
    EXPECT_NE(text.find("Alert columns reconfiguration required"), std::string::npos) << text;
}

// Cancel keeps the font; OK stores the chosen size and effects with the configured colour, as another
// workstation reads them. The filter is edited with its General page.
TEST_F(AlertManagerTest, TheFontAndTheFilterAreEditedInTheirDialogs) {
    // Cancel has to run first: its check expects the default size, which the OK pass replaces with
    // 40.
    for (const bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        TModalDriver driver;
        driver.Then([&](QDialog& dialog) {
            auto& fonts = dynamic_cast<QFontDialog&>(dialog);
            QFont font = fonts.currentFont();
            font.setPointSize(40);
            font.setUnderline(true);
            fonts.setCurrentFont(font);
            // The dialog is closed from a later turn of its event loop, after this step has
            // returned.
            QTimer::singleShot(0, &fonts, [&fonts, ok] { ok ? fonts.accept() : fonts.reject(); });
        });
        Manager->EditAlertFont();
        ASSERT_TRUE(driver.Done());
        // The model is locked only after the modal dialog has ended, and the lock is released at
        // the end of each pass.
        TModelReadLock model;
        const TFont& font = AlertConfiguration->GetFont()->GetFont();
        EXPECT_EQ(font.Size, ok ? 40 : DefaultAlertFontSize);
        EXPECT_EQ(font.Style.test(fsUnderline), ok);
        // The font dialog offers no colour, so this value must be carried over from the configured
        // font in both passes.
        EXPECT_EQ(font.Color, TColor(0x0000FF));
    }
    {
        // A separate client reads the font from the database, so the check does not rest on this
        // process's own objects.
        TClient other(ConnectionString());
        std::lock_guard lock(*other.Storage);
        const TPersistentFont* stored = other.LoadIn(AlertConfiguration->GetFont());
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(stored->GetFont().Size, 40);
    }

    TModalDriver driver;
    driver.Then([&](QDialog& dialog) {
        auto& form = dynamic_cast<TfrmEditEventFilter&>(dialog);
        EXPECT_TRUE(form.pcMain->isTabVisible(form.pcMain->indexOf(form.tsGeneral)));
        form.edName->setText("Tessornet_01 alerts");
        ClickLater(form.btnOk);
    });
    EXPECT_TRUE(Manager->EditAlertEventFilter());
    ASSERT_TRUE(driver.Done());
    EXPECT_EQ(StoredName(AlertConfiguration->GetFilter()), "Tessornet_01 alerts");
}

// The event of another workstation raises the alert here; the confirmation is what that workstation
// then reads on the event. A confirmation the database refuses keeps the window and the alert shown.
TEST_F(AlertManagerTest, AnotherWorkstationsEventIsAlertedAndItsConfirmationStored) {
    // SetUp adds this message to the filter only if it exists; without it the wait below could not
    // succeed.
    ASSERT_NE(Messages->GetEventMessageByCode(ReportedCode), nullptr);
    const pid_t other =
        StartTestProgram("kord_desk_test_program", {"--log-event", ConnectionString(), "tester", "secret",
                                                    std::to_string(ReportedCode), "AB77"});
    ASSERT_TRUE(ClientProcessSucceeded(other));
    // The other process has already ended, but its event reaches this one through the event loop,
    // so the window is waited for.
    ASSERT_TRUE(ProcessEventsUntil([&] { return Shown().size() == 1; }));
    Shown().front()->Confirm();
    EXPECT_TRUE(Shown().empty());

    // The process id in the name keeps test runs going on at the same time from sharing the file.
    const auto file =
        std::filesystem::temp_directory_path() / ("kord-alert-comments-" + std::to_string(getpid()));
    // Started after Confirm, so a fresh process reads the comment from the database and writes it
    // to the file.
    const pid_t reader = StartTestProgram("kord_desk_test_program",
                                          {"--event-comments", ConnectionString(), "tester", "secret", file});
    ASSERT_TRUE(ClientProcessSucceeded(reader));
    std::ifstream in(file);
    std::string confirmed;
    // Lines have the form code, bar, comment. The prefix "AB77|" picks out the other workstation's
    // event; if several match, the last is kept.
    for (std::string line; std::getline(in, line);)
        if (line.rfind("AB77|", 0) == 0) confirmed = line;
    std::filesystem::remove(file);
    // Only the beginning is compared, because the text after the dash is not fixed by the test.
    EXPECT_EQ(confirmed.rfind("AB77|Alert is confirmed by user tester - ", 0), 0u) << confirmed;

    Log(Bob, HallDoor, 0, "AB78");
    ASSERT_EQ(Shown().size(), 1u);
    TfrmAlertWindow* window = Shown().front();
    TOBTransaction& transaction = DatabaseClient().GetStorage().GetTransaction();
    // Throwing before the commit makes the save fail. The hook is set after Log, whose own save
    // has to go through.
    transaction.SetOnBeforeCommit([](TOBTransaction&) { throw Exception("Tessornet_01 refuses the save"); });
    {
        TTraceCapture trace;
        TModalDriver driver;
        // The button is clicked here instead of calling Confirm, so that the failure takes the
        // user's path and ends in a message box with the exception's text.
        window->btConfirm->click();
        ASSERT_TRUE(ProcessEventsUntil([&] { return !driver.Boxes.empty(); }));
        EXPECT_EQ(driver.Boxes.front().Text, "Tessornet_01 refuses the save");
        EXPECT_NE(trace.Text().find("Alert confirmation error"), std::string::npos);
    }
    // The hook must be removed, or later commits on this storage would be refused too.
    transaction.SetOnBeforeCommit(nullptr);
    EXPECT_EQ(Shown().size(), 1u);
    // The confirmed AB77 alert may still be listed beside AB78, so the check does not assume which
    // index the visible one has.
    EXPECT_TRUE(Manager->GetAlert(0)->GetVisible() || Manager->GetAlert(1)->GetVisible());
    TModelReadLock model;
    // The last logged event is AB78, since AB77 came from another process. Its empty comment shows
    // that the refused confirmation left nothing in this process's model either.
    EXPECT_EQ(Logged.back()->GetComment(), "");
}

} // namespace
