#pragma once
// A sheet as delimited text, one line per grid row (the header row first, the row-number column where
// shown): each text loses every occurrence of the delimiter and has its line breaks written as " / ";
// a merged area's text stands in its top-left field only; fields are not quoted; lines end in CR LF; UTF-8
// without a byte-order mark. A text that a spreadsheet program would take for a formula ("=", "+", "-" or "@"
// first, and no number or duration) is written after an apostrophe, so that a name can never run as one
// there.
#include "core/reports/StoredWorksheet.h"

#include <filesystem>
#include <string>

namespace kord {

class TWorksheetCsvWriter {
public:
    TWorksheetCsvWriter(const TStoredWorksheet& sheet, bool rowNumbers, std::string delimiter)
        : FSheet(sheet), FRowNumbers(rowNumbers), FDelimiter(std::move(delimiter)) {}

    // The whole file's text.
    std::string ToText() const;
    // Writes the file whole or not at all (an old file stays then); raises with the reason.
    void Write(const std::filesystem::path& file) const;

    // One cell's text as a field.
    std::string FieldText(const std::string& text) const;

private:
    const TStoredWorksheet& FSheet;
    bool FRowNumbers;
    std::string FDelimiter;
};

} // namespace kord
