// The progress dialog making reports on its worker thread, on the offscreen platform: progress shown
// while the worker runs and the made rows in the worksheet afterwards; "Stop" and the close box ask the
// worker to stop without closing the dialog early, and the report keeps the rows made so far; a
// failure on the worker and a report without rows told in a box; the throttle of progress updates; the
// wait of a report kind between its two transactions, during which other clients' events get through;
// an event window refilled behind the dialog; the main window's one dialog and its remake commands.
#include "../../core/reports/ReportTestKinds.h"
#include "support/DeskClient.h"

#include "core/descriptors/TableDescriptor.h"
#include "core/events/HardwareEvent.h"
#include "core/time/DateTime.h"
#include "desk/common/DesktopStorage.h"
#include "desk/common/ModelReadLock.h"
#include "desk/common/OperatorRights.h"
#include "desk/main/frmMain.h"
#include "desk/main/frmObjectView.h"
#include "desk/reports/EventListDrawThread.h"
#include "desk/reports/ReportMakingThread.h"
#include "desk/reports/WorksheetControl.h"
#include "desk/reports/WorksheetGrid.h"
#include "desk/reports/frmReportGenerationProgress.h"
#include "rtl/ObjectHistory.h"
#include "rtl/Trace.h"
#include "rtl/WindowNotifier.h"

#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace kord;
using namespace kord::test;
using namespace std::chrono_literals;

namespace {

const double Day = EncodeDate(2026, 3, 2);
const double Hour = 1.0 / 24;
const char* const SWaitingForController = "Waiting for Tessornet_01...";

int32_t _StepReport = -1;

// An event list whose wait between Prepare and Make lasts, when asked, until the test releases it or
// the operator stops it (reporting progress as it waits), and whose Make can fail once its rows are made.
class TStepReport : public TEventListReport {
public:
    static void InitMetadata() {
        RegisterModelClass<TStepReport, TEventListReport>(_StepReport, "TStepReport");
    }

    // Set before the report is made.
    bool Waits = false;
    bool FailsInMake = false;
    // Make goes on, inside its transaction, until the operator stops it (or a minute passed).
    bool MakesUntilStopped = false;

    bool Waiting() {
        std::lock_guard lock(FLock);
        return FWaiting;
    }
    void Release() {
        std::lock_guard lock(FLock);
        FReleased = true;
        FChanged.notify_all();
    }
    // Read after the run.
    bool GaveUp() const { return FGaveUp; }
    bool StoppedInMake() const { return FStoppedInMake; }
    bool InMake() const { return FInMake; }

protected:
    void WaitRequestCompleted() override {
        if (!Waits) return;
        std::unique_lock lock(FLock);
        FWaiting = true;
        while (!FReleased) {
            lock.unlock();
            const bool go = DoProgress(ProgressInfo(SWaitingForController, 0, 0, false));
            lock.lock();
            if (!go) {
                FGaveUp = true;
                break;
            }
            FChanged.wait_for(lock, 5ms);
        }
        FWaiting = false;
    }
    void MakeReport() override {
        if (MakesUntilStopped) {
            FInMake = true;
            const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
            while (std::chrono::steady_clock::now() < end && !FStoppedInMake) {
                FStoppedInMake = !DoProgress(ProgressInfo(SWaitingForController, 0, 0, false));
                std::this_thread::sleep_for(5ms);
            }
            FInMake = false;
        }
        TEventListReport::MakeReport();
        if (FailsInMake) throw Exception("Tessornet_01 stopped answering");
    }

private:
    std::mutex FLock;
    std::condition_variable FChanged;
    bool FWaiting = false;
    bool FReleased = false;
    bool FGaveUp = false;
    std::atomic<bool> FInMake = false;
    std::atomic<bool> FStoppedInMake = false;
};

TAutoInitMetadata<TStepReport> StepReportMetadata;

// Records the announcements it is registered for, with whether the dialog's worker still ran.
class TNotificationRecorder : public IWindowNotificationHandler {
public:
    explicit TNotificationRecorder(std::function<bool()> running = [] { return false; })
        : FRunning(std::move(running)) {}
    ~TNotificationRecorder() override { WindowNotifier().UnregisterEvent(this); }
    void Notification(TObject*, TNotificationMessage kind, TObject* object) override {
        Received.push_back({kind, object, FRunning()});
    }
    struct TReceived {
        TNotificationMessage Kind;
        TObject* Object;
        bool WhileRunning;
    };
    std::vector<TReceived> Received;

private:
    std::function<bool()> FRunning;
};

// An event window as the thread sees it: five entries, each reported first; it can fail at one.
class TTestEventWindow final : public IEventListFill {
public:
    std::string GetFillCaption() const override { return "Tessornet_01 events"; }
    void FillFromEventLog(const TFillProgress& progress) override {
        for (int32_t i = 0; i < 5; ++i) {
            if (i == FailAt) throw Exception("Event log unreadable");
            if (!progress(ProgressInfo("Event " + std::to_string(i), i, 5, false))) return;
            Filled.push_back(i);
        }
    }
    int32_t FailAt = -1;
    // Written on the worker, read after the run.
    std::vector<int32_t> Filled;
};

// A progress clock a second apart on every call (each report passes the throttle) that holds the worker
// at one call until the test lets it go: a step of the work the test can act at.
class TGatedClock {
public:
    explicit TGatedClock(int holdAt) : FHoldAt(holdAt) {}
    TProgressIndicationThread::TClock Clock() {
        return [this] {
            std::unique_lock lock(FLock);
            const int call = ++FCalls;
            if (call == FHoldAt) {
                FHeld = true;
                FChanged.wait(lock, [this] { return FReleased; });
            }
            return std::chrono::steady_clock::time_point{} + std::chrono::seconds(call);
        };
    }
    bool Held() {
        std::lock_guard lock(FLock);
        return FHeld;
    }
    void Release() {
        std::lock_guard lock(FLock);
        FReleased = true;
        FChanged.notify_all();
    }

private:
    std::mutex FLock;
    std::condition_variable FChanged;
    int FHoldAt;
    int FCalls = 0;
    bool FHeld = false;
    bool FReleased = false;
};

// Runs step on the main thread, inside whatever modal loop runs, until it answers true.
class TStepTimer {
public:
    explicit TStepTimer(std::function<bool()> step) : FStep(std::move(step)) {
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            if (FStep()) FTimer.stop();
        });
        FTimer.start(5);
    }

private:
    std::function<bool()> FStep;
    QTimer FTimer;
};

class ReportGenerationProgressTest : public StorageTest {
protected:
    void SetUp() override {
        StorageTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        FDispatcher = ConnectDeskClient(ConnectionString());
    }
    void TearDown() override {
        if (FDispatcher) {
            ProcessPendingEvents();
            WindowNotifier().GetHistory().Clear();
            FDispatcher.reset();
            TWindowNotifierLock notifications;
            Root().Reset();
            DatabaseClient().Disconnect();
        }
        StorageTest::TearDown();
    }

    static void Save(const std::function<void()>& change) { DoInTransaction(change, "Test save", true); }

    // Four granted passages, every hour from 12:00.
    static void AddEvents() {
        Save([] {
            for (int i = 0; i < 4; ++i)
                THardwareEvent::Create(&DatabaseClient().GetStorage(), Day + (12 + i) * Hour, nullptr, 8,
                                       "000001234" + std::to_string(i), 0);
        });
    }

    // A list of the day's events; without columns its first row fails.
    template <class T = TEventListReport>
    static T* ListReport(bool withColumns, double day = Day,
                         const std::string& name = "Tessornet_01 events") {
        T* report = nullptr;
        Save([&] {
            report = TModelObject::Create<T>(Reports, name);
            report->SetPeriod({day, day + 1});
            if (withColumns)
                for (int32_t item : {heiMessage, heiDateTime, heiCardCode})
                    report->GetVisibleColumns()->Add(report->Column(item));
        });
        return report;
    }

    static int32_t RowCount(TReport* report) {
        TModelReadLock model;
        return report->GetRowCount();
    }

    static void AddEvent(TOBStorage* storage, int32_t hour, const std::string& card) {
        THardwareEvent::Create(storage, Day + hour * Hour, nullptr, 8, card, 0);
    }

    std::unique_ptr<TMainThreadDispatcher> FDispatcher;
};

} // namespace

// The worker's progress reaches the dialog while the report is made; afterwards the dialog is gone and
// the worksheet shows the made rows.
TEST_F(ReportGenerationProgressTest, AReportMadeOnTheWorkerShowsProgressAndEndsInTheWorksheet) {
    AddEvents();
    TEventListReport* report = ListReport(true);
    TfrmReportGenerationProgress dialog;
    // The window layouts' storage and the object view, as the main window gives them.
    bool layoutsStored = true;
    std::vector<TOBPersistent*> viewed;
    dialog.SetSite({[&](bool enabled) { return std::exchange(layoutsStored, enabled); },
                    [&](TOBPersistent* object) { viewed.push_back(object); }});
    TNotificationRecorder selection;
    WindowNotifier().RegisterEvent(NotificationMask(nmShowOrSelect), report, &selection);
    // The third report is the second row's: the first row's has been handed on by then.
    TGatedClock clock(2);
    dialog.SetClock(clock.Clock());
    bool shown = false;
    bool layoutsStoredMeanwhile = true;
    std::vector<TOBPersistent*> viewedMeanwhile;
    std::string title;
    TStepTimer driver([&] {
        if (!clock.Held() || dialog.pbGeneration->value() != 1) return false;
        shown = dialog.isVisible() && dialog.GetRunning();
        title = dialog.windowTitle().toStdString();
        layoutsStoredMeanwhile = layoutsStored;
        viewedMeanwhile = viewed;
        clock.Release();
        return true;
    });
    dialog.MakeReport(report);

    EXPECT_TRUE(shown);
    EXPECT_EQ(title, "Report generation: Tessornet_01 events");
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_FALSE(dialog.GetRunning());
    EXPECT_EQ(RowCount(report), 4);
    // No layout stored and no view of the report while it was made; afterwards it is shown and selected.
    EXPECT_FALSE(layoutsStoredMeanwhile);
    EXPECT_TRUE(layoutsStored);
    EXPECT_EQ(viewedMeanwhile, (std::vector<TOBPersistent*>{nullptr}));
    EXPECT_EQ(viewed, (std::vector<TOBPersistent*>{nullptr, report}));
    ASSERT_EQ(selection.Received.size(), 1u);
    EXPECT_EQ(selection.Received[0].Object, report);
    TWorksheetControl control;
    control.resize(600, 300);
    control.SetWorksheet(report->GetStoredWorksheet());
    control.show();
    ProcessPendingEvents();
    const QAbstractItemModel* model = control.GetGrid()->model();
    ASSERT_EQ(model->rowCount(), 4);
    EXPECT_EQ(model->data(model->index(3, 3)).toString().toStdString(), "0000012343");

    // Made again with its sizes kept, the report keeps the operator's width instead of the fitted one.
    Save([&] {
        report->SetSkipAutoResizeEnabled(true);
        TWorksheetCol col = report->GetStoredWorksheet()->GetCol(0);
        col.Width = 333;
        report->GetStoredWorksheet()->SetCol(0, col);
    });
    TfrmReportGenerationProgress again;
    again.MakeReport(report);
    TModelReadLock lock;
    EXPECT_EQ(report->GetStoredWorksheet()->GetCol(0).Width, 333);
}

// "Stop" twice and the close box while the worker is held: the dialog stays until the worker ends, and
// the report keeps the rows it made up to the report that heard the request.
TEST_F(ReportGenerationProgressTest, StopAndTheCloseBoxEndTheWorkerAndTheReportKeepsItsRows) {
    AddEvents();
    TEventListReport* report = ListReport(true);
    TfrmReportGenerationProgress dialog;
    TGatedClock clock(2);
    dialog.SetClock(clock.Clock());
    bool stayed = false;
    TStepTimer driver([&] {
        if (!clock.Held()) return false;
        dialog.btnStopGeneration->click();
        dialog.btnStopGeneration->click();
        dialog.close();
        ProcessPendingEvents();
        stayed = dialog.isVisible() && dialog.GetRunning() && dialog.GetStopRequested();
        clock.Release();
        return true;
    });
    dialog.MakeReport(report);

    EXPECT_TRUE(stayed);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    // The second row's report answered go on (it was asked before the stop); the third's stopped.
    EXPECT_EQ(RowCount(report), 3);
}

// A failure on the worker (a report without columns fails at its first row) is told in an error box
// naming the trace file, and leaves no rows. A report without rows is told so.
TEST_F(ReportGenerationProgressTest, AFailureOrNoRowsIsToldAfterTheRun) {
    AddEvents();
    TEventListReport* failing = ListReport(false);
    TfrmReportGenerationProgress dialog;
    {
        TModalDriver boxes;
        // The progress dialog itself is left alone.
        boxes.Then([](QDialog&) {});
        dialog.MakeReport(failing);
        ASSERT_EQ(boxes.Boxes.size(), 1u);
        EXPECT_EQ(boxes.Boxes[0].Caption, "Report generation");
        EXPECT_EQ(boxes.Boxes[0].Text, "Report generation error has occured\n" + TraceFileName() +
                                           " file contains error description\r\nPlease contact support team");
    }
    EXPECT_EQ(RowCount(failing), 0);

    TEventListReport* empty = ListReport(true, Day + 1, "Tessornet_01 next day");
    {
        TModalDriver boxes;
        // The progress dialog itself is left alone.
        boxes.Then([](QDialog&) {});
        dialog.MakeReport(empty);
        ASSERT_EQ(boxes.Boxes.size(), 1u);
        EXPECT_EQ(boxes.Boxes[0].Text, "Report has no data");
    }
}

// A table descriptor's columns replace the report's on the worker, and the rows follow them.
TEST_F(ReportGenerationProgressTest, ATableDescriptorsColumnsReplaceTheReportsAndItsRowsFollow) {
    AddEvents();
    TEventListReport* report = ListReport(true);
    TfrmReportGenerationProgress dialog;
    dialog.MakeReport(report);
    TTableDescriptor* table = nullptr;
    Save([&] {
        TModelSet* tables = TModelSet::Create(nullptr, _TableDescriptor, false);
        tables->SetStorage(&DatabaseClient().GetStorage());
        table = TModelObject::Create<TTableDescriptor>(tables, "Tessornet_01 columns");
        table->SetRowDescriptor(report->GetRowDescriptor());
        for (int32_t item : {heiCardCode, heiMessage})
            table->GetVisibleColumns()->Add(report->Column(item));
        table->GetOrderedColumns()->Add(report->Column(heiCardCode));
    });
    dialog.ApplyTableDescriptor(report, table);

    TModelReadLock model;
    ASSERT_EQ(report->GetColumnCount(), 2);
    EXPECT_EQ(report->GetRowCount(), 4);
    EXPECT_EQ(report->GetCellValue(0, 0), "Card code");
    EXPECT_EQ(report->GetCellValue(0, 4), "0000012343");
    EXPECT_EQ(report->GetCellValue(1, 1), "Entry granted");
    EXPECT_EQ(report->GetOrderedColumns()->GetCount(), 1);
}

// The countdown's first text names thirty seconds; it answers true when it runs out and false when
// stopped.
TEST_F(ReportGenerationProgressTest, TheCountdownRunsOutOrIsStopped) {
    for (bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stopped" : "run out");
        TfrmReportGenerationProgress dialog;
        dialog.SetCountdownStep(1ms);
        TGatedClock clock(2);
        dialog.SetClock(clock.Clock());
        std::string first;
        TStepTimer driver([&] {
            if (!clock.Held() || dialog.lblProgressInfo->text().isEmpty()) return false;
            first = dialog.lblProgressInfo->text().toStdString();
            if (stop) dialog.btnStopGeneration->click();
            clock.Release();
            return true;
        });
        EXPECT_EQ(dialog.WaitAutoSynchronization(), !stop);
        EXPECT_EQ(dialog.windowTitle().toStdString(), "Automatic device synchronization");
        EXPECT_EQ(first, "30 seconds to automatic synchronization...");
    }
}

// Reports within 0.1 s of the last one handed on are dropped, forced ones always pass.
TEST_F(ReportGenerationProgressTest, ProgressIsHandedOnAtMostTenTimesASecondButForcedAlways) {
    struct TIdleThread : TProgressIndicationThread {
        using TProgressIndicationThread::TProgressIndicationThread;
        void Execute() override {}
    };
    auto now = std::chrono::steady_clock::time_point{} + 1h;
    TIdleThread thread([&] { return now; });
    TMainThreadMailbox mailbox;
    std::vector<int32_t> delivered;
    thread.SetOnProgress([&](const TProgressInfo& info) { delivered.push_back(info.Position); });
    thread.Start(mailbox.Sender());
    thread.Join();
    bool go = false;
    for (int32_t i = 1; i <= 5; ++i) {
        thread.ReportProgress(ProgressInfo("", i, 10, false), go);
        now += 10ms;
    }
    thread.ReportProgress(ProgressInfo("", 6, 10, true), go);
    now += 60ms;
    thread.ReportProgress(ProgressInfo("", 7, 10, false), go);
    EXPECT_TRUE(go);
    thread.RequestStop();
    thread.ReportProgress(ProgressInfo("", 8, 10, false), go);
    EXPECT_FALSE(go);
    ProcessPendingEvents();
    EXPECT_EQ(delivered, (std::vector<int32_t>{1, 6, 7}));
}

// A kind's wait between Prepare and Make holds no transaction: an event another client stores meanwhile
// reaches a receiver on the main thread while the worker still runs, and the make that follows the
// release finds it. "Stop" ends the wait at its next report instead, and the dialog closes only then.
TEST_F(ReportGenerationProgressTest, AKindsWaitLetsOtherClientsEventsThroughAndEndsOnReleaseOrStop) {
    AddEvents();
    TClient second(ConnectionString());
    // Followed as an event window follows the log.
    THardwareEvent::LockHardwareEventClassForRead();
    for (bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stopped" : "released");
        auto* report =
            ListReport<TStepReport>(true, Day, stop ? "Tessornet_01 stopped" : "Tessornet_01 waits");
        report->Waits = true;
        TfrmReportGenerationProgress dialog;
        TNotificationRecorder arrivals([&] { return dialog.GetRunning(); });
        WindowNotifier().RegisterEvent(NotificationMask(nmCreated), _HardwareEvent, true, &arrivals, true);
        // This client's copy of the other client's event (the other client's own copy announces too).
        auto ownArrivals = [&] {
            std::vector<TNotificationRecorder::TReceived> own;
            for (const auto& received : arrivals.Received)
                if (static_cast<TOBPersistent*>(received.Object)->GetStorage() ==
                    &DatabaseClient().GetStorage())
                    own.push_back(received);
            return own;
        };
        std::string waitText;
        bool stored = false;
        bool stayed = false;
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        TStepTimer driver([&] {
            if (!stored) {
                if (!report->Waiting() || dialog.lblProgressInfo->text().isEmpty()) return false;
                waitText = dialog.lblProgressInfo->text().toStdString();
                second.InTransaction([&] { AddEvent(second.Storage, stop ? 18 : 17, "0000012349"); });
                stored = true;
                return false;
            }
            // A delivery that never comes fails the test rather than hang it.
            if (ownArrivals().empty() && std::chrono::steady_clock::now() < deadline) return false;
            if (stop) {
                dialog.btnStopGeneration->click();
                ProcessPendingEvents();
                stayed = dialog.isVisible() && dialog.GetRunning();
            } else {
                report->Release();
            }
            return true;
        });
        TModalDriver boxes;
        boxes.Then([](QDialog&) {});
        dialog.MakeReport(report);

        EXPECT_EQ(waitText, SWaitingForController);
        ASSERT_EQ(ownArrivals().size(), 1u);
        EXPECT_TRUE(ownArrivals()[0].WhileRunning);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(report->GaveUp(), stop);
        EXPECT_EQ(dialog.result(), stop ? QDialog::Rejected : QDialog::Accepted);
        if (stop) {
            EXPECT_TRUE(stayed);
        } else {
            EXPECT_TRUE(boxes.Boxes.empty());
            EXPECT_EQ(RowCount(report), 5);
        }
        WindowNotifier().UnregisterEvent(&arrivals);
        ProcessPendingEvents();
    }
    THardwareEvent::UnlockHardwareEventClassForRead();
}

// A kind that fails inside Make once it has made its rows: the error box, and the make's transaction
// rolled back, so that another client still finds the rows of the last make that succeeded.
TEST_F(ReportGenerationProgressTest, AFailureInsideMakeLeavesOtherClientsTheLastMadeRows) {
    AddEvents();
    auto* report = ListReport<TStepReport>(true);
    TfrmReportGenerationProgress dialog;
    dialog.MakeReport(report);
    ASSERT_EQ(RowCount(report), 4);
    Save([] { AddEvent(&DatabaseClient().GetStorage(), 17, "0000012349"); });
    report->FailsInMake = true;
    {
        TModalDriver boxes;
        boxes.Then([](QDialog&) {});
        dialog.MakeReport(report);
        ASSERT_EQ(boxes.Boxes.size(), 1u);
        EXPECT_EQ(boxes.Boxes[0].Text.rfind("Report generation error has occured\n", 0), 0u);
    }
    TClient second(ConnectionString());
    TStepReport* theirs = second.LoadIn(report);
    ASSERT_NE(theirs, nullptr);
    std::lock_guard lock(*second.Storage);
    ASSERT_EQ(theirs->GetRowCount(), 4);
    EXPECT_EQ(theirs->GetCellValue(2, 4), "0000012343");
}

// An event window refilled behind the dialog: its caption named, every entry filled when it runs out;
// "Stop" ends the fill at its next report; a failure is dropped and the window keeps what was filled.
TEST_F(ReportGenerationProgressTest, AnEventWindowIsRefilledUntilItEndsIsStoppedOrFails) {
    struct TCase {
        const char* Name;
        bool Stop;
        int32_t FailAt;
        std::vector<int32_t> Filled;
    };
    for (const TCase& c : std::vector<TCase>{{"run out", false, -1, {0, 1, 2, 3, 4}},
                                             // The held report answered go on; the next one stops.
                                             {"stopped", true, -1, {0, 1}},
                                             {"failed", false, 3, {0, 1, 2}}}) {
        SCOPED_TRACE(c.Name);
        TTestEventWindow window;
        window.FailAt = c.FailAt;
        TfrmReportGenerationProgress dialog;
        TGatedClock clock(2);
        dialog.SetClock(clock.Clock());
        std::string title;
        TStepTimer driver([&] {
            if (!clock.Held()) return false;
            title = dialog.windowTitle().toStdString();
            if (c.Stop) dialog.btnStopGeneration->click();
            clock.Release();
            return true;
        });
        dialog.RedrawEventList(window);
        EXPECT_EQ(title, "Event window redrawing: Tessornet_01 events");
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), c.Stop ? QDialog::Rejected : QDialog::Accepted);
        EXPECT_EQ(window.Filled, c.Filled);
    }
}

// The main window makes the one dialog, which its remake command and the remake question use: the
// layouts are not stored and the object view shows nothing while the report is made, and the view
// shows the made report afterwards; "No" makes nothing.
TEST_F(ReportGenerationProgressTest, TheMainWindowsDialogRemakesTheCurrentReportAndAfterTheQuestion) {
    AddEvents();
    OperatorRights().PermitEverything();
    TEventListReport* report = ListReport(true);
    DesktopStorage().SetEnabled(true);
    {
        TfrmMain window;
        ASSERT_NE(frmReportGenerationProgress, nullptr);
        EXPECT_EQ(frmReportGenerationProgress->parentWidget(), &window);
        window.SetCurrentObject(report);
        window.UpdateActions();
        QAction* remake = window.GetAction("acRemakeReport");
        ASSERT_TRUE(remake->isEnabled());
        TGatedClock clock(2);
        frmReportGenerationProgress->SetClock(clock.Clock());
        bool layoutsStoredMeanwhile = true;
        TOBPersistent* viewedMeanwhile = report;
        TStepTimer driver([&] {
            if (!clock.Held()) return false;
            layoutsStoredMeanwhile = DesktopStorage().GetEnabled();
            viewedMeanwhile = window.GetObjectViewWindow()->GetShownObject();
            clock.Release();
            return true;
        });
        remake->trigger();
        EXPECT_EQ(RowCount(report), 4);
        EXPECT_FALSE(layoutsStoredMeanwhile);
        EXPECT_EQ(viewedMeanwhile, nullptr);
        EXPECT_TRUE(DesktopStorage().GetEnabled());
        EXPECT_EQ(window.GetObjectViewWindow()->GetShownObject(), report);

        frmReportGenerationProgress->SetClock(std::chrono::steady_clock::now);
        Save([] { AddEvent(&DatabaseClient().GetStorage(), 17, "0000012349"); });
        std::vector<std::string> asked;
        for (bool yes : {false, true}) {
            window.SetQuestion([&](const std::string& caption, const std::string& text) {
                asked.push_back(caption + "|" + text);
                return yes;
            });
            window.ConfirmRemakeReport(report);
            EXPECT_EQ(RowCount(report), yes ? 5 : 4);
        }
        EXPECT_EQ(asked, std::vector<std::string>(
                             2, "Remake confirmation|Report properties have been changed.\nWould you like to "
                                "remake report?"));
    }
    EXPECT_EQ(frmReportGenerationProgress, nullptr);
    DesktopStorage().SetEnabled(false);
    DesktopStorage().Reset();
}

// The main window's idle pass while a report is made inside its transaction: it leaves the model alone,
// so the event loop goes on and the operator's Stop reaches the worker.
TEST_F(ReportGenerationProgressTest, TheMainWindowStaysResponsiveWhileAReportIsMade) {
    OperatorRights().PermitEverything();
    TStepReport* report = ListReport<TStepReport>(true);
    report->MakesUntilStopped = true;
    {
        TfrmMain window;
        window.SetCurrentObject(report);
        window.UpdateActions();
        bool stopClicked = false;
        TStepTimer driver([&] {
            if (!report->InMake()) return false;
            window.IdlePass();
            frmReportGenerationProgress->btnStopGeneration->click();
            stopClicked = true;
            return true;
        });
        TModalDriver boxes;
        boxes.Then([](QDialog&) {});
        window.GetAction("acRemakeReport")->trigger();
        // Stopped before a row was made.
        ASSERT_EQ(boxes.Boxes.size(), 1u);
        EXPECT_EQ(boxes.Boxes[0].Text, "Report has no data");
        EXPECT_TRUE(stopClicked);
        EXPECT_TRUE(report->StoppedInMake());
        EXPECT_FALSE(frmReportGenerationProgress->GetRunning());
    }
    DesktopStorage().Reset();
}
