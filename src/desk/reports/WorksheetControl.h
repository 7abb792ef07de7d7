#pragma once
// Shows a stored worksheet (a report's sheet) on screen and turns it into paper and files: a header
// strip, the grid and a footer strip. It follows the sheet and the system settings through the window
// notifier: a change of either shows at once (the row-number column too), a sheet deleted elsewhere
// leaves the control empty. Printing lays the sheet out page by page, across first, with the margins
// and page titles; the files are written by the core's writers.
#include "core/reports/StoredWorksheet.h"

#include <QtWidgets/QWidget>

#include <filesystem>
#include <functional>
#include <memory>

class QPrinter;

namespace kord {

class TPageTitleControl;
class TWorksheetGrid;
class TWorksheetGridCells;

class TWorksheetControl : public QWidget {
public:
    explicit TWorksheetControl(QWidget* parent = nullptr);
    ~TWorksheetControl() override;

    // The shown sheet; none once another workstation's deletion has reached it, even before the
    // notifier's message does: a deleted sheet is neither drawn nor given the operator's widths.
    TStoredWorksheet* GetWorksheet() const;
    // Registers with the notifier for the new sheet, then shows it (none: empty).
    void SetWorksheet(TStoredWorksheet* worksheet);
    void UpdateContents();
    void SetColumnMovingEnabled(bool enabled);
    // Sizes the sheet's rows and columns to their contents (width: -1); the caller's transaction.
    void AutoSizeCells(int32_t width);
    // Sizes a sheet made elsewhere (a report made on a worker) through a hidden control.
    static void AutoSizeWorksheet(QWidget* owner, TStoredWorksheet* worksheet);

    // Nothing without a sheet or while updating. Raise with the reason when they fail.
    void Print(QPrinter& printer);
    void ExportToCsv(const std::filesystem::path& file);
    void ExportToXlsx(const std::filesystem::path& file);

    void BeginUpdate() { FUpdating = true; }
    void EndUpdate() { FUpdating = false; }
    bool IsUpdating() const { return FUpdating; }

    TWorksheetGrid* GetGrid() const { return FGrid; }
    TPageTitleControl* GetHeader() const { return FHeader; }
    TPageTitleControl* GetFooter() const { return FFooter; }
    // The field values as last shown (and printed: "Page" and "Page count" per page).
    const TFieldValues& GetFieldValues() const { return FFieldValues; }

    // The page setup the on-screen page count follows: the main window's printer unless set here (none:
    // that again, or a printer of the control's own without a main window). Not owned.
    void SetPageSetup(QPrinter* printer) { FPageSetup = printer; }

    // A double click on a data row (sheet row index).
    std::function<void(int32_t row)> OnCellDblClick;

protected:
    bool event(QEvent* event) override;

private:
    struct TPaperSheet;
    TPaperSheet LayOutOnPaper(QPrinter& printer, const TStoredWorksheet& sheet,
                              const TWorksheetGridCells& cells) const;
    QPrinter& PageSetup();
    void SetFieldValue(const std::string& name, const std::string& value);

    TStoredWorksheet* FWorksheet = nullptr;
    bool FUpdating = false;
    TWorksheetGrid* FGrid;
    TPageTitleControl* FHeader;
    TPageTitleControl* FFooter;
    TFieldValues FFieldValues;
    QPrinter* FPageSetup = nullptr;
    std::unique_ptr<QPrinter> FOwnPageSetup;
};

} // namespace kord
