#pragma once
// The grid of the worksheet control: a table view over the sheet that asks for one visible cell at a
// time, so a sheet of any length scrolls without being read. Sheet row 0 (the header row) is the
// view's fixed header, which the operator drags to size and move columns; with row numbers shown the
// first column counts the rows. The operator's widths and column order are stored in the sheet.
#include "core/reports/StoredWorksheet.h"
#include "core/reports/WorksheetGridCells.h"
#include "desk/reports/WorksheetPainter.h"

#include <QtWidgets/QTableView>

#include <memory>
#include <optional>

namespace kord {

class TWorksheetControl;
class TWorksheetGridModel;

class TWorksheetGrid : public QTableView {
public:
    explicit TWorksheetGrid(TWorksheetControl* control);
    ~TWorksheetGrid() override;

    // Follows the row-number setting, then takes the sheet's counts, widths and heights (none: empty).
    void Reload();
    bool HasRowNumbers() const { return FRowNumbers; }
    // The row-number column's settings: they live in the grid, not in the sheet.
    const TWorksheetCol& GetRowNumberCol() const { return FRowNumberCol; }
    // The grid's columns and rows (the header row counted), and a cell of them.
    int32_t GridColCount() const;
    int32_t GridRowCount() const;
    void GetCell(int32_t col, int32_t row, TDrawableWorksheetCell& cell) const;
    // The width of a grid column and the height of a grid row, as the grid shows them.
    int32_t ColWidth(int32_t col) const;
    int32_t RowHeight(int32_t row) const;

    // Sizes rows and columns to their contents and stores them in the sheet (the caller's transaction).
    void AutoSizeCells();

    // The rows no longer match their columns: only the header stays until the next reload.
    void DropRows() const;
    // The cell a delegate paints, with its merged area.
    void PaintCell(QPainter& painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TStoredWorksheet* Sheet() const;
    bool Busy() const;
    void ColWidthsChanged();
    void ColumnMoved(int logical, int oldVisual, int newVisual);

    TWorksheetControl* FControl;
    TWorksheetGridModel* FModel;
    std::unique_ptr<TWorksheetPainter> FPainter;
    bool FRowNumbers = true;
    bool FReloading = false;
    bool FDragging = false;
    bool FResizedWhileDragging = false;
    TWorksheetCol FRowNumberCol{0, 40, atToFit};
};

} // namespace kord
