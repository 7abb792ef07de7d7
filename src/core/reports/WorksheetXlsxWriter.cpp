/*
 * Builds the sheet as a workbook with libxlsxwriter in a private temporary folder, then reads the
 * finished file back and passes its bytes to WriteFileAtomically. The destination is therefore
 * touched only after the workbook has been completed and closed. Cells share library formats
 * through a map keyed by the sheet's format word. An error code from the library becomes an
 * exception that names the destination, not the temporary file.
 */
#include "core/reports/WorksheetXlsxWriter.h"

#include "rtl/AtomicFile.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace kord {

namespace {

// A folder of this process's own for the library's files, gone with the writer.
class TPrivateFolder {
public:
    TPrivateFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kord-xlsx-XXXXXX").string();
        // mkdtemp replaces the X's in place, so it needs a writable buffer, and the pattern holds
        // the real folder name only after the call.
        if (!mkdtemp(pattern.data())) throw EFileWriteError(pattern, errno);
        FPath = pattern;
    }
    ~TPrivateFolder() {
        // With an error code a failed removal is not thrown, which matters because an exception
        // leaving a destructor ends the program.
        std::error_code ignored;
        std::filesystem::remove_all(FPath, ignored);
    }
    TPrivateFolder(const TPrivateFolder&) = delete;
    TPrivateFolder& operator=(const TPrivateFolder&) = delete;
    const std::filesystem::path& Path() const { return FPath; }

private:
    std::filesystem::path FPath;
};

// The library's error as the operator reads it.
[[noreturn]] void RaiseXlsxError(const std::filesystem::path& file, lxw_error error) {
    throw Exception("Cannot write " + file.string() + ": " + lxw_strerror(error));
}

uint8_t HorizontalAlignment(TWorksheetHorzAlign align) {
    switch (align) {
    case haRight:
        return LXW_ALIGN_RIGHT;
    case haCenter:
        return LXW_ALIGN_CENTER;
    default:
        return LXW_ALIGN_LEFT;
    }
}

uint8_t VerticalAlignment(TWorksheetVertAlign align) {
    switch (align) {
    case vaBottom:
        return LXW_ALIGN_VERTICAL_BOTTOM;
    case vaCenter:
        return LXW_ALIGN_VERTICAL_CENTER;
    default:
        return LXW_ALIGN_VERTICAL_TOP;
    }
}

// The workbook, closed (and freed) exactly once.
class TWorkbook {
public:
    TWorkbook(const std::filesystem::path& file, const std::filesystem::path& folder) {
        // Kept in a member rather than a local, so the name lives as long as the workbook that was
        // given a pointer to it.
        FTemporaryFolder = folder.string();
        lxw_workbook_options options{};
        options.tmpdir = FTemporaryFolder.data();
        FWorkbook = workbook_new_opt(file.c_str(), &options);
        if (!FWorkbook) throw Exception("Cannot write " + file.string() + ": " + std::strerror(ENOMEM));
    }
    ~TWorkbook() {
        // Reached with a workbook only when Close was not called, for example after an exception;
        // the result is dropped because a destructor cannot report it.
        if (FWorkbook) workbook_close(FWorkbook);
    }
    TWorkbook(const TWorkbook&) = delete;
    TWorkbook& operator=(const TWorkbook&) = delete;
    lxw_workbook* Get() const { return FWorkbook; }
    lxw_error Close() {
        lxw_workbook* workbook = FWorkbook;
        // Cleared before the call because workbook_close frees the workbook even when it fails,
        // and the destructor would otherwise close it again.
        FWorkbook = nullptr;
        return workbook_close(workbook);
    }

private:
    std::string FTemporaryFolder;
    lxw_workbook* FWorkbook = nullptr;
};

} // namespace

void TWorksheetXlsxWriter::Write(const std::filesystem::path& file) const {
    // Declared before the workbook and so destroyed after it: closing an abandoned workbook still
    // needs the folder.
    const TPrivateFolder folder;
    const std::filesystem::path built = folder.Path() / "sheet.xlsx";
    TWorkbook workbook(built, folder.Path());
    lxw_worksheet* worksheet = workbook_add_worksheet(workbook.Get(), nullptr);
    if (!worksheet) RaiseXlsxError(file, LXW_ERROR_MEMORY_MALLOC_FAILED);

    // One format per distinct format word.
    std::map<uint32_t, lxw_format*> formats;
    auto formatOf = [&](uint32_t word) {
        // One lookup both finds and inserts; added is true only for the first cell with this word,
        // so later cells reuse the pointer.
        auto [found, added] = formats.try_emplace(word, nullptr);
        if (added) {
            lxw_format* format = workbook_add_format(workbook.Get());
            if (GetWCFontIndex(word) == 1) format_set_bold(format);
            if (GetWCBorder(word, btTop) == ltSingle) format_set_top(format, LXW_BORDER_THIN);
            if (GetWCBorder(word, btBottom) == ltSingle) format_set_bottom(format, LXW_BORDER_THIN);
            if (GetWCBorder(word, btLeft) == ltSingle) format_set_left(format, LXW_BORDER_THIN);
            if (GetWCBorder(word, btRight) == ltSingle) format_set_right(format, LXW_BORDER_THIN);
            format_set_align(format, HorizontalAlignment(GetWCHorzAlign(word)));
            // The library tells horizontal from vertical alignment by the value, so this second
            // call does not undo the first.
            format_set_align(format, VerticalAlignment(GetWCVertAlign(word)));
            found->second = format;
        }
        return found->second;
    };

    auto check = [&](lxw_error error) {
        if (error != LXW_NO_ERROR) RaiseXlsxError(file, error);
    };
    // A negative width is raised to 0 before the unsigned conversion, where -1 would become
    // 4294967295 pixels.
    for (int32_t col = 0; col < FSheet.GetColCount(); ++col)
        check(worksheet_set_column_pixels(worksheet, static_cast<lxw_col_t>(col), static_cast<lxw_col_t>(col),
                                          static_cast<uint32_t>(std::max(FSheet.GetCol(col).Width, 0)),
                                          nullptr));
    TDrawableWorksheetCell cell;
    for (int32_t row = 0; row < FSheet.GetRowCount(); ++row)
        for (int32_t col = 0; col < FSheet.GetColCount(); ++col) {
            // Reset so that nothing of the previous cell can carry over.
            cell = TDrawableWorksheetCell();
            FSheet.GetDrawableCell(col, row, cell);
            // A covered cell lies right of or below its area's top-left cell, which has already
            // written the whole area.
            if (cell.SpanLeft != 0 || cell.SpanUp != 0) continue;
            lxw_format* format = formatOf(cell.Format);
            const auto r = static_cast<lxw_row_t>(row);
            const auto c = static_cast<lxw_col_t>(col);
            // An area reaching past the sheet ends at its edge.
            const int32_t lastRow = std::min(row + cell.SpanDown, FSheet.GetRowCount() - 1);
            // With 10 columns, a cell in column 8 with SpanRight 5 gives min(13, 9) = 9.
            const int32_t lastCol = std::min(col + cell.SpanRight, FSheet.GetColCount() - 1);
            // The library refuses to merge a single cell, so an area clipped to one cell takes the
            // plain branches below.
            if (lastRow > row || lastCol > col) {
                check(worksheet_merge_range(worksheet, r, c, static_cast<lxw_row_t>(lastRow),
                                            static_cast<lxw_col_t>(lastCol), cell.Text.c_str(), format));
            } else if (cell.Text.empty()) {
                check(worksheet_write_blank(worksheet, r, c, format));
            } else {
                check(worksheet_write_string(worksheet, r, c, cell.Text.c_str(), format));
            }
        }
    // The library assembles the file on closing, so this must come before the read below.
    check(workbook.Close());

    std::ifstream builtFile(built, std::ios::binary);
    std::stringstream bytes;
    bytes << builtFile.rdbuf();
    if (!builtFile) throw EFileWriteError(file, EIO);
    WriteFileAtomically(file, bytes.str(), 0644);
}

} // namespace kord
