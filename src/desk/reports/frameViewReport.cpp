/*
 * Shows the stored sheet of the report held by the object view and passes print jobs to the
 * worksheet control. Refresh and Print each look the report up anew under a model read lock.
 */
#include "desk/reports/frameViewReport.h"

#include "core/reports/Report.h"
#include "desk/common/ModelReadLock.h"
#include "desk/reports/WorksheetControl.h"

#include <QtPrintSupport/QPrinter>
#include <QtWidgets/QVBoxLayout>

namespace kord {

TframeViewReport::TframeViewReport(QWidget* parent)
    : TframeViewObject(parent), FWorksheet(new TWorksheetControl(this)) {
    setObjectName("frameViewReport");
    FWorksheet->setObjectName("WorksheetControl");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FWorksheet);
}

TReport* TframeViewReport::GetReport() const {
    // Gives null when the frame holds no object or one that is not a report; the callers test for
    // it.
    return dynamic_cast<TReport*>(GetObject());
}

void TframeViewReport::Refresh() {
    TModelReadLock model;
    TReport* report = GetReport();
    FWorksheet->setVisible(false);
    FWorksheet->setVisible(true);
    FWorksheet->SetWorksheet(report ? report->GetStoredWorksheet() : nullptr);
    FWorksheet->SetColumnMovingEnabled(true);
}

bool TframeViewReport::CanPrint() const {
    return GetReport() && FWorksheet->GetWorksheet();
}

void TframeViewReport::Print(QPrinter& printer) {
    // Held to the end of the method, so it covers the whole print job.
    TModelReadLock model;
    TReport* report = GetReport();
    if (!report) return;
    printer.setDocName(QString::fromStdString(report->GetName()));
    FWorksheet->Print(printer);
}

} // namespace kord
