#pragma once
// The modal dialog behind which long report work runs on a worker thread: a progress text, a bar and
// "Stop". "Stop" and the close box only ask the worker to stop; the dialog closes by itself when the
// worker ends, never before, so nothing the worker still uses goes away under it.
#include "desk/common/MainThreadMailbox.h"
#include "desk/reports/ProgressIndicationThread.h"

#include <QtWidgets/QDialog>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace kord {

class IEventListFill;
class TOBPersistent;
class TReport;
class TTableDescriptor;

extern const char* const SReportGenerationCaption;    // "Report generation"
extern const char* const SReportGenerationCaptionFmt; // "Report generation: %s"
extern const char* const SReportErrorFileDescription; // "%s file contains error description..."
extern const char* const SAutoSynchronizationCaption; // "Automatic device synchronization"
extern const char* const SEventListRedrawCaptionFmt;  // "Event window redrawing: %s"

// What the dialog needs of the program around it, given by the main window that makes the dialog.
struct TReportProgressSite {
    // Switches the saving and restoring of window layouts on or off; answers whether it was on.
    std::function<bool(bool enabled)> SetDesktopStorageEnabled;
    // Shows the object in the object view; none shows nothing.
    std::function<void(TOBPersistent* object)> ShowObject;
};

class TfrmReportGenerationProgress : public QDialog {
public:
    explicit TfrmReportGenerationProgress(QWidget* parent = nullptr);
    ~TfrmReportGenerationProgress() override;

    // Makes the report on a worker; returns when the dialog has closed, after telling the operator of
    // an error or of a report without rows.
    void MakeReport(TReport* report);
    // Gives the report the descriptor's ordered and visible columns on a worker, which rebuilds its
    // rows; an error is traced only.
    void ApplyTableDescriptor(TReport* report, TTableDescriptor* tableDescriptor);
    // Refills the event window from the event log on a worker.
    void RedrawEventList(IEventListFill& window);
    // The countdown before an automatic synchronisation: true when it ran out, false when the operator
    // stopped it.
    bool WaitAutoSynchronization();

    // Window layouts are neither saved nor restored while a worker runs, and a report being made or
    // given new columns is shown by no view meanwhile; without a site neither happens.
    void SetSite(TReportProgressSite site) { FSite = std::move(site); }

    // The clock of the progress throttle, for tests.
    void SetClock(TProgressIndicationThread::TClock clock) { FClock = std::move(clock); }
    // The countdown's step, a second but for tests.
    void SetCountdownStep(std::chrono::milliseconds step) { FCountdownStep = step; }

    bool GetRunning() const { return FThread != nullptr; }
    bool GetStopRequested() const { return FStopRequested; }

    QLabel* lblProgressInfo = nullptr;
    QProgressBar* pbGeneration = nullptr;
    QPushButton* btnStopGeneration = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    // Escape asks to stop, as the close box does.
    void reject() override;

private:
    void BeginOperation(const QString& caption);
    // Starts the thread and shows the dialog modally until the thread ended.
    void RunThread(TProgressIndicationThread& thread);
    // The report's run: the thread, the cells sized, the report shown.
    void RunReportThread(TReport* report, TTableDescriptor* tableDescriptor, bool& error);
    void RequestStop();
    void ShowObject(TOBPersistent* object);
    void ThreadProgress(const TProgressInfo& info);
    void ThreadTerminated();

    TProgressIndicationThread* FThread = nullptr;
    bool FStopRequested = false;
    TReportProgressSite FSite;
    // The desktop storage's state before the run, given back when the worker ended.
    bool FDesktopStorageEnabled = false;
    TProgressIndicationThread::TClock FClock = std::chrono::steady_clock::now;
    std::chrono::milliseconds FCountdownStep = std::chrono::seconds(1);
    // Progress and the thread's end reach the dialog through this, and not at all once it is gone.
    TMainThreadMailbox FMailbox;
};

// The one dialog, made with the main window; none before and after it.
extern TfrmReportGenerationProgress* frmReportGenerationProgress;

} // namespace kord
