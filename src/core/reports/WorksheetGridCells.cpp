#include "core/reports/WorksheetGridCells.h"

#include <string>

namespace kord {

const char* const SRowNumberCaption = "#";

void TWorksheetGridCells::GetCell(int32_t col, int32_t row, TDrawableWorksheetCell& cell) const {
    // The sheet keeps the spans a caller leaves in the cell: each cell starts unmerged. The text keeps
    // its room for the next cell's.
    cell.Text.clear();
    cell.Format = 0;
    cell.SpanLeft = cell.SpanRight = cell.SpanUp = cell.SpanDown = 0;
    if (IsRowNumberColumn(col)) {
        cell.Text = row == 0 ? SRowNumberCaption : std::to_string(row);
        cell.Format = RowNumberCellFormat;
        return;
    }
    FSheet.GetDrawableCell(SheetColumn(col), row, cell);
}

} // namespace kord
