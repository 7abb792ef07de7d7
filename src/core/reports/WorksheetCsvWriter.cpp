#include "core/reports/WorksheetCsvWriter.h"

#include "core/reports/WorksheetGridCells.h"
#include "rtl/AtomicFile.h"
#include "rtl/StringUtils.h"

#include <array>
#include <cctype>

namespace kord {

namespace {

// A signed number or duration ("-5", "+1.5", "-0:15"): digits with separators, nothing else.
bool IsSignedNumber(const std::string& text) {
    bool digit = false;
    for (size_t i = 1; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (std::isdigit(c))
            digit = true;
        else if (c != '.' && c != ',' && c != ':' && c != ' ')
            return false;
    }
    return digit;
}

bool LooksLikeFormula(const std::string& text) {
    if (text.empty()) return false;
    switch (text[0]) {
    case '=':
    case '@':
        return true;
    case '+':
    case '-':
        return !IsSignedNumber(text);
    default:
        return false;
    }
}

// The characters a field is looked at more closely for: line breaks and the delimiter's first.
using TSpecialChars = std::array<bool, 256>;

TSpecialChars SpecialChars(const std::string& delimiter) {
    TSpecialChars special{};
    special[static_cast<unsigned char>('\r')] = special[static_cast<unsigned char>('\n')] = true;
    if (!delimiter.empty()) special[static_cast<unsigned char>(delimiter[0])] = true;
    return special;
}

// Most texts hold neither the delimiter nor a line break: they are written as they are, without the
// copies the replacements make. One pass over the text: a search per character sought would scan it
// again for each.
bool IsPlainField(const std::string& text, const std::string& delimiter, const TSpecialChars& special) {
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (!special[static_cast<unsigned char>(c)]) continue;
        if (c == '\r' || c == '\n') return false;
        if (text.compare(i, delimiter.size(), delimiter) == 0) return false;
    }
    return true;
}

// The rows the length of the rest is guessed from.
constexpr int32_t SampleRows = 64;

} // namespace

std::string TWorksheetCsvWriter::FieldText(const std::string& text) const {
    std::string field = FDelimiter.empty() ? text : StrReplace(text, FDelimiter, "");
    // Each line break is one " / "; a lone LF or CR would end the file's line as well.
    field = StrReplace(field, "\r\n", " / ");
    field = StrReplace(field, "\n", " / ");
    field = StrReplace(field, "\r", " / ");
    if (LooksLikeFormula(field)) field.insert(0, "'");
    return field;
}

std::string TWorksheetCsvWriter::ToText() const {
    const TWorksheetGridCells cells(FSheet, FRowNumbers);
    std::string text;
    TDrawableWorksheetCell cell;
    const TSpecialChars special = SpecialChars(FDelimiter);
    const int32_t rows = cells.GetRowCount();
    size_t headSize = 0;
    for (int32_t row = 0; row < rows; ++row) {
        // Room for the whole text, guessed from the rows so far once there are enough of them: grown
        // by doubling, a long sheet's text would be copied over and over.
        if (row == 1) headSize = text.size();
        if (row == SampleRows + 1 && rows > 2 * SampleRows)
            text.reserve(text.size() +
                         (text.size() - headSize) / SampleRows * static_cast<size_t>(rows - row) * 9 / 8);
        for (int32_t col = 0; col < cells.GetColCount(); ++col) {
            if (col > 0) text += FDelimiter;
            cells.GetCell(col, row, cell);
            // A merged area's text stands in its top-left field; the fields it covers stay empty.
            if (cell.SpanLeft != 0 || cell.SpanUp != 0) continue;
            if (!IsPlainField(cell.Text, FDelimiter, special)) {
                text += FieldText(cell.Text);
            } else {
                if (LooksLikeFormula(cell.Text)) text += '\'';
                text += cell.Text;
            }
        }
        text += "\r\n";
    }
    return text;
}

void TWorksheetCsvWriter::Write(const std::filesystem::path& file) const {
    WriteFileAtomically(file, ToText(), 0644);
}

} // namespace kord
