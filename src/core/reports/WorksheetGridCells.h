#pragma once
// A sheet as the worksheet control's grid, its printout and its CSV file lay it out: with row numbers
// shown, grid column 0 is the row-number column ("#" above 1, 2, ...) and grid column c is sheet column
// c - 1; without them the grid columns are the sheet's. Grid rows are sheet rows, row 0 the header.
#include "core/reports/StoredWorksheet.h"

#include <cstdint>

namespace kord {

extern const char* const SRowNumberCaption; // "#"

// The row-number cell's format: boxed, font 0, right-aligned, centred vertically.
inline constexpr uint32_t RowNumberCellFormat =
    MakeWCFormat(ltSingle, ltSingle, ltSingle, ltSingle, 0, haRight, vaCenter);

class TWorksheetGridCells {
public:
    TWorksheetGridCells(const TStoredWorksheet& sheet, bool rowNumbers)
        : FSheet(sheet), FRowNumbers(rowNumbers) {}

    bool HasRowNumbers() const { return FRowNumbers; }
    int32_t GetColCount() const { return FSheet.GetColCount() + (FRowNumbers ? 1 : 0); }
    int32_t GetRowCount() const { return FSheet.GetRowCount(); }
    bool IsRowNumberColumn(int32_t col) const { return FRowNumbers && col == 0; }
    // The sheet column of a grid column; -1 for the row-number column.
    int32_t SheetColumn(int32_t col) const { return FRowNumbers ? col - 1 : col; }
    // The cell with its spans; a row-number cell is never merged.
    void GetCell(int32_t col, int32_t row, TDrawableWorksheetCell& cell) const;

private:
    const TStoredWorksheet& FSheet;
    bool FRowNumbers;
};

} // namespace kord
