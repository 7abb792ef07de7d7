#pragma once
// Makes a report on a worker thread (or gives it a table descriptor's columns, which rebuilds its
// rows): Prepare in one transaction, then the report's wait for what Prepare asked of others (outside
// any transaction), then Make in a second transaction, each under
// the system's locks for that transaction only, so the main thread keeps painting and other windows
// keep hearing of events meanwhile. Errors stay on the worker: they are traced, the failed
// transaction is rolled back and the error flag tells the dialog.
#include "desk/reports/ProgressIndicationThread.h"

#include <string>

class QWidget;

namespace kord {

class TTableDescriptor;

extern const char* const SReportGenerationError; // "Report generation error has occured"

class TReportMakingThread : public TProgressIndicationThread {
public:
    // Without a table descriptor the report is made; with one it takes the descriptor's ordered and
    // visible columns.
    TReportMakingThread(TReport* report, TTableDescriptor* tableDescriptor,
                        TClock clock = std::chrono::steady_clock::now);

    TReport* GetReport() const { return FReport; }
    // Read after the thread ended.
    bool GetError() const { return FError; }

    // On the main thread once the thread ended: sizes the sheet's cells to their contents unless the
    // report keeps its sizes. A failure leaves the report made: it is traced and dropped.
    void ResizeCells(QWidget* owner);

protected:
    void Execute() override;

private:
    void ApplyColumns();

    TReport* FReport;
    TTableDescriptor* FTableDescriptor;
    bool FError = false;
};

} // namespace kord
