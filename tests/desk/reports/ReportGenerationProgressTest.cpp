// The progress dialog making reports on its worker thread, on the offscreen platform: progress shown
// while the worker runs and the made rows in the worksheet afterwards; "Stop" and the close box ask the
// worker to stop without closing the dialog early, and the report keeps the rows made so far; a
// failure on the worker and a report without rows told in a box; the throttle of progress updates.
#include "../../core/reports/ReportTestKinds.h"
#include "support/DeskClient.h"

#include "core/descriptors/TableDescriptor.h"
#include "core/events/HardwareEvent.h"
#include "core/time/DateTime.h"
#include "desk/common/ModelReadLock.h"
#include "desk/reports/ReportMakingThread.h"
#include "desk/reports/WorksheetControl.h"
#include "desk/reports/WorksheetGrid.h"
#include "desk/reports/frmReportGenerationProgress.h"
#include "rtl/ObjectHistory.h"
#include "rtl/Trace.h"
#include "rtl/WindowNotifier.h"

#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>

#include <condition_variable>
#include <mutex>

using namespace kord;
using namespace kord::test;
using namespace std::chrono_literals;

namespace {

const double Day = EncodeDate(2026, 3, 2);
const double Hour = 1.0 / 24;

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
    static TEventListReport* ListReport(bool withColumns, double day = Day,
                                        const std::string& name = "Tessornet_01 events") {
        TEventListReport* report = nullptr;
        Save([&] {
            report = TModelObject::Create<TEventListReport>(Reports, name);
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

    std::unique_ptr<TMainThreadDispatcher> FDispatcher;
};

} // namespace

// The worker's progress reaches the dialog while the report is made; afterwards the dialog is gone and
// the worksheet shows the made rows.
TEST_F(ReportGenerationProgressTest, AReportMadeOnTheWorkerShowsProgressAndEndsInTheWorksheet) {
    AddEvents();
    TEventListReport* report = ListReport(true);
    TfrmReportGenerationProgress dialog;
    // The third report is the second row's: the first row's has been handed on by then.
    TGatedClock clock(2);
    dialog.SetClock(clock.Clock());
    bool shown = false;
    std::string title;
    TStepTimer driver([&] {
        if (!clock.Held() || dialog.pbGeneration->value() != 1) return false;
        shown = dialog.isVisible() && dialog.GetRunning();
        title = dialog.windowTitle().toStdString();
        clock.Release();
        return true;
    });
    dialog.MakeReport(report);

    EXPECT_TRUE(shown);
    EXPECT_EQ(title, "Report generation: Tessornet_01 events");
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_FALSE(dialog.GetRunning());
    EXPECT_EQ(RowCount(report), 4);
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
