/*
 * Runs one worker at a time behind a modal dialog and blocks the caller until that worker has
 * ended. Each public operation calls BeginOperation, builds its thread as a local and passes it to
 * RunThread, which shows the dialog. FThread marks a run in progress: Stop, Escape and the close
 * box then only ask the worker to end, and ThreadTerminated clears the pointer and closes the
 * dialog. The dialog's result tells whether a stop was asked for.
 */
#include "desk/reports/frmReportGenerationProgress.h"

#include "core/reports/Report.h"
#include "desk/common/ModelReadLock.h"
#include "desk/reports/AutoSynchronizationDelayThread.h"
#include "desk/reports/EventListDrawThread.h"
#include "desk/reports/ReportMakingThread.h"
#include "rtl/Trace.h"
#include "rtl/WindowNotifier.h"

#include <QtGui/QCloseEvent>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace kord {

const char* const SReportGenerationCaption = "Report generation";
const char* const SReportGenerationCaptionFmt = "Report generation: %s";
const char* const SReportErrorFileDescription =
    "%s file contains error description\r\nPlease contact support team";
const char* const SAutoSynchronizationCaption = "Automatic device synchronization";
const char* const SEventListRedrawCaptionFmt = "Event window redrawing: %s";

TfrmReportGenerationProgress* frmReportGenerationProgress = nullptr;

namespace {

const char* const SStop = "Stop";
const char* const SNoData = "Report has no data";

QString Format(const char* format, const std::string& value) {
    return QString::fromUtf8(format).replace(QStringLiteral("%s"), QString::fromStdString(value));
}

bool HasData(TReport* report) {
    // The lock lasts only for this question and is released before a message box opens.
    TModelReadLock model;
    return report->GetHasData();
}

} // namespace

TfrmReportGenerationProgress::TfrmReportGenerationProgress(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmReportGenerationProgress"));
    setWindowTitle(QString::fromUtf8(SReportGenerationCaption));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    lblProgressInfo = new QLabel(this);
    lblProgressInfo->setObjectName(QStringLiteral("lblProgressInfo"));
    lblProgressInfo->setMinimumWidth(360);
    pbGeneration = new QProgressBar(this);
    pbGeneration->setObjectName(QStringLiteral("pbGeneration"));
    btnStopGeneration = new QPushButton(QString::fromUtf8(SStop), this);
    btnStopGeneration->setObjectName(QStringLiteral("btnStopGeneration"));
    layout->addWidget(lblProgressInfo);
    layout->addWidget(pbGeneration);
    layout->addWidget(btnStopGeneration, 0, Qt::AlignHCenter);
    connect(btnStopGeneration, &QPushButton::clicked, this, [this] { RequestStop(); });
}

TfrmReportGenerationProgress::~TfrmReportGenerationProgress() = default;

void TfrmReportGenerationProgress::BeginOperation(const QString& caption) {
    setWindowTitle(caption);
    // Remembers whether layout storage was on, for ThreadTerminated to put back. Without a site
    // the value is false and nothing is switched.
    FDesktopStorageEnabled = FSite.SetDesktopStorageEnabled && FSite.SetDesktopStorageEnabled(false);
    lblProgressInfo->clear();
    pbGeneration->setRange(0, 100);
    pbGeneration->setValue(0);
    // Cleared for each run, since the dialog is reused and an earlier Stop would otherwise make
    // this run end as rejected.
    FStopRequested = false;
}

void TfrmReportGenerationProgress::RunThread(TProgressIndicationThread& thread) {
    // The pointer and both callbacks are set before the thread starts, so that no progress or end
    // is missed and Stop has a worker to reach.
    FThread = &thread;
    thread.SetOnProgress([this](const TProgressInfo& info) { ThreadProgress(info); });
    thread.SetOnTerminate([this] { ThreadTerminated(); });
    thread.Start(FMailbox.Sender());
    // Blocks in the dialog's own event loop until ThreadTerminated calls done. The join then makes
    // sure the worker has left the thread object, which is a local of the caller.
    exec();
    thread.Join();
}

void TfrmReportGenerationProgress::RunReportThread(TReport* report, TTableDescriptor* tableDescriptor,
                                                   bool& error) {
    BeginOperation(Format(SReportGenerationCaptionFmt, report->GetName()));
    // Takes the report out of the object view before the worker starts to change it.
    ShowObject(nullptr);
    TReportMakingThread thread(report, tableDescriptor, FClock);
    RunThread(thread);
    // Runs after the join, on the caller's thread, and before the report is shown again, so the
    // view takes up the sheet with its final sizes.
    thread.ResizeCells(this);
    ShowObject(report);
    WindowNotifier().Notify(nmShowOrSelect, report, nullptr);
    error = thread.GetError();
}

void TfrmReportGenerationProgress::ApplyTableDescriptor(TReport* report, TTableDescriptor* tableDescriptor) {
    bool error = false;
    RunReportThread(report, tableDescriptor, error);
}

void TfrmReportGenerationProgress::RedrawEventList(IEventListFill& window) {
    BeginOperation(Format(SEventListRedrawCaptionFmt, window.GetFillCaption()));
    TEventListDrawThread thread(window, FClock);
    RunThread(thread);
}

bool TfrmReportGenerationProgress::WaitAutoSynchronization() {
    BeginOperation(QString::fromUtf8(SAutoSynchronizationCaption));
    TAutoSynchronizationDelayThread thread(FCountdownStep, FClock);
    RunThread(thread);
    // ThreadTerminated set the result: accepted when the countdown ended by itself, rejected after
    // a stop.
    return result() == QDialog::Accepted;
}

void TfrmReportGenerationProgress::MakeReport(TReport* report) {
    bool error = false;
    RunReportThread(report, nullptr, error);
    if (error) {
        const QString text = QString::fromUtf8(SReportGenerationError) + QLatin1Char('\n') +
                             Format(SReportErrorFileDescription, TraceFileName());
        // The box belongs to the dialog's parent, because the dialog itself has already closed.
        QMessageBox box(QMessageBox::Critical, QString::fromUtf8(SReportGenerationCaption), text,
                        QMessageBox::Ok, parentWidget());
        box.exec();
    } else if (!HasData(report)) {
        QMessageBox box(QMessageBox::Information, QString::fromUtf8(SReportGenerationCaption),
                        QString::fromUtf8(SNoData), QMessageBox::Ok, parentWidget());
        box.exec();
    }
}

void TfrmReportGenerationProgress::RequestStop() {
    // Only records the wish and passes it on; the dialog stays open until the worker ends. With no
    // worker there is nobody to tell.
    FStopRequested = true;
    if (FThread) FThread->RequestStop();
}

void TfrmReportGenerationProgress::ThreadProgress(const TProgressInfo& info) {
    lblProgressInfo->setText(QString::fromStdString(info.Text));
    // The range goes first because Qt ignores a value outside it. A maximum of 0 or less gives the
    // range 0 to 0, which Qt shows as a busy bar.
    pbGeneration->setRange(0, std::max(info.Max, 0));
    pbGeneration->setValue(info.Position);
}

void TfrmReportGenerationProgress::ShowObject(TOBPersistent* object) {
    if (FSite.ShowObject) FSite.ShowObject(object);
}

void TfrmReportGenerationProgress::ThreadTerminated() {
    // Cleared first, so that GetRunning is false and closing is no longer held back. The layout
    // storage is restored before done lets RunThread go on.
    FThread = nullptr;
    if (FSite.SetDesktopStorageEnabled) FSite.SetDesktopStorageEnabled(FDesktopStorageEnabled);
    // A stop asked for counts even if the worker got to its end regardless.
    done(FStopRequested ? QDialog::Rejected : QDialog::Accepted);
}

void TfrmReportGenerationProgress::closeEvent(QCloseEvent* event) {
    // Without a worker the dialog closes in the ordinary way; during a run the event is ignored
    // after the stop is asked for.
    if (!GetRunning()) return QDialog::closeEvent(event);
    RequestStop();
    event->ignore();
}

void TfrmReportGenerationProgress::reject() {
    if (GetRunning())
        RequestStop();
    else
        QDialog::reject();
}

} // namespace kord
