#pragma once
// The object view's frame for a report: its made sheet in a worksheet control, printed by the main
// window's print command.
#include "desk/common/PrintableFrame.h"
#include "desk/views/frameViewObject.h"

namespace kord {

class TReport;
class TWorksheetControl;

class TframeViewReport : public TframeViewObject, public IPrintableFrame {
public:
    explicit TframeViewReport(QWidget* parent = nullptr);

    // Shows the report's stored sheet (none: an empty control).
    void Refresh() override;
    // A report whose sheet is there to print.
    bool CanPrint() const override;
    // The document is named after the report.
    void Print(QPrinter& printer) override;

    TReport* GetReport() const;
    TWorksheetControl* GetWorksheetControl() const { return FWorksheet; }

private:
    TWorksheetControl* FWorksheet;
};

} // namespace kord
