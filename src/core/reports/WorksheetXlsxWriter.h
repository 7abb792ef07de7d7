#pragma once
// A sheet as a spreadsheet file (.xlsx): one worksheet with the sheet's cells from A1 (no row numbers),
// each merged area one merged range holding its top-left cell's text, the cells it covers unwritten;
// font 1 bold, single borders thin, the alignments, and the sheet's column widths. Every text is
// written as a text, so a cell beginning with "=" never becomes a formula.
#include "core/reports/StoredWorksheet.h"

#include <filesystem>

namespace kord {

class TWorksheetXlsxWriter {
public:
    explicit TWorksheetXlsxWriter(const TStoredWorksheet& sheet) : FSheet(sheet) {}

    // Writes the file whole or not at all (an old file stays then); raises with the reason.
    void Write(const std::filesystem::path& file) const;

private:
    const TStoredWorksheet& FSheet;
};

} // namespace kord
