/*
 * Runs the making of a report, or the copying of a table descriptor's column sets into it, away
 * from the main thread. Execute picks one of the two by the descriptor pointer and lets the
 * report's progress through to ReportProgress while it runs. A std::exception from a step skips
 * the steps after it and sets FError. ResizeCells, called later, looks at that flag first, so a
 * report that failed is not sized.
 */
#include "desk/reports/ReportMakingThread.h"

#include "core/database/OBClient.h"
#include "core/descriptors/TableDescriptor.h"
#include "desk/common/ModelReadLock.h"
#include "desk/reports/WorksheetControl.h"
#include "rtl/Trace.h"
#include "rtl/UndoOnFailure.h"

namespace kord {

const char* const SReportGenerationError = "Report generation error has occured";

namespace {

const char* const SReportStepError = "Report generation error";
const char* const SResizingCells = "Resizing rows and columns...";
const char* const SResizeCellsError = "Report report cells error";
const char* const SResizeCellsIgnored = "Resizing report cells error - ignored";

} // namespace

TReportMakingThread::TReportMakingThread(TReport* report, TTableDescriptor* tableDescriptor, TClock clock)
    : TProgressIndicationThread(std::move(clock)), FReport(report), FTableDescriptor(tableDescriptor) {}

void TReportMakingThread::Execute() {
    FReport->SetOnProgress([this](TReport&, const TProgressInfo& info, bool& continueWork) {
        ReportProgress(info, continueWork);
    });
    try {
        if (FTableDescriptor) {
            DoInTransaction([this] { ApplyColumns(); }, SReportStepError, true);
        } else {
            DoInTransaction([this] { FReport->Prepare(); }, SReportStepError, true);
            // Outside any transaction: other clients' changes, and the answer waited for, get through.
            FReport->WaitRequestCompleted();
            DoInTransaction([this] { FReport->Make(); }, SReportStepError, true);
        }
    } catch (const std::exception&) {
        TraceException(SReportGenerationError);
        FError = true;
    }
    // Reached after success and after a caught failure alike: the callback holds this, so it must
    // not stay in the report beyond the run.
    FReport->SetOnProgress(nullptr);
}

void TReportMakingThread::ApplyColumns() {
    FReport->BeginUpdateColumns();
    {
        // Closes the column update when a copy below throws; on success the call after the block
        // does it, so BeginUpdateColumns is matched on both paths.
        TUndoOnFailure endUpdate([this] { FReport->EndUpdateColumns(); });
        FReport->GetOrderedColumns()->Clear();
        FReport->GetOrderedColumns()->AddSet(*FTableDescriptor->GetOrderedColumns());
        FReport->GetVisibleColumns()->Clear();
        FReport->GetVisibleColumns()->AddSet(*FTableDescriptor->GetVisibleColumns());
    }
    FReport->EndUpdateColumns();
}

void TReportMakingThread::ResizeCells(QWidget* owner) {
    if (FError) return;
    {
        // Held for this check alone and released before the sizing transaction starts.
        TModelReadLock model;
        if (FReport->GetSkipAutoResizeEnabled()) return;
    }
    ForwardProgress(ProgressInfo(SResizingCells, 0, 0, true));
    try {
        DoInTransaction([&] { TWorksheetControl::AutoSizeWorksheet(owner, FReport->GetStoredWorksheet()); },
                        SResizeCellsError, true);
    } catch (const std::exception&) {
        TraceException(SResizeCellsIgnored);
    }
}

} // namespace kord
