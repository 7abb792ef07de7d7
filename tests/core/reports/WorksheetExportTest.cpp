// The sheet's CSV and spreadsheet files, written from the cells the sheet's callback answers and read
// back: delimiters and line breaks, texts that would run as formulas, merged areas, fonts, borders and
// widths; a file that cannot be written is reported and leaves nothing behind.
#include "support/SystemTool.h"
#include "support/TestClient.h"

#include "core/reports/WorksheetCsvWriter.h"
#include "core/reports/WorksheetXlsxWriter.h"
#include "rtl/AtomicFile.h"

#include <pugixml.hpp>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <unistd.h>

using namespace kord;
using namespace kord::test;
namespace fs = std::filesystem;

namespace {

const uint32_t HeadFormat = MakeWCFormat(ltSingle, ltSingle, ltSingle, ltSingle, 1, haCenter, vaCenter);

class WorksheetExportTest : public StorageTest {
protected:
    void SetUp() override {
        StorageTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        Client = std::make_unique<TClient>(ConnectionString());
        Client->InTransaction([&] {
            Sheet = TModelObject::CreateInStorage<TStoredWorksheet>(Client->Storage, "Tessornet_01");
        });
        Folder = fs::temp_directory_path() / ("kord-worksheet-" + std::to_string(getpid()));
        fs::remove_all(Folder);
        fs::create_directories(Folder);
    }
    void TearDown() override {
        if (!Folder.empty()) {
            fs::permissions(Folder, fs::perms::owner_all, fs::perm_options::add);
            fs::remove_all(Folder);
        }
        Client.reset();
        StorageTest::TearDown();
    }

    // The sheet answers these cells; any other is empty.
    void Fill(int32_t cols, int32_t rows,
              const std::map<std::pair<int32_t, int32_t>, TDrawableWorksheetCell>& cells) {
        Client->InTransaction([&] {
            Sheet->SetColCount(cols);
            Sheet->SetRowCount(rows);
            for (int32_t col = 0; col < cols; ++col)
                Sheet->SetCol(col, {70 + 10 * col, 10, atToFit});
        });
        Cells = cells;
        Sheet->SetOnGetDrawableCell([this](int32_t col, int32_t row, TDrawableWorksheetCell& cell) {
            const auto found = Cells.find({col, row});
            if (found != Cells.end()) cell = found->second;
        });
    }

    static std::string Read(const fs::path& file) {
        std::stringstream text;
        text << std::ifstream(file, std::ios::binary).rdbuf();
        return text.str();
    }

    std::unique_ptr<TClient> Client;
    TStoredWorksheet* Sheet = nullptr;
    std::map<std::pair<int32_t, int32_t>, TDrawableWorksheetCell> Cells;
    fs::path Folder;
};

TDrawableWorksheetCell Text(const std::string& text, uint32_t format = RectSingle) {
    TDrawableWorksheetCell cell;
    cell.Text = text;
    cell.Format = format;
    return cell;
}

} // namespace

// Each case a cell's text and its field: the delimiter dropped, line breaks as " / ", texts a
// spreadsheet program would run neutralised, signed numbers and durations and other scripts kept.
TEST_F(WorksheetExportTest, CsvWritesOneLinePerRowWithTheTextsMadeSafe) {
    const std::pair<std::string, std::string> cases[] = {
        {"Berg, Anna", "Berg Anna"},
        {"Main door\r\nTessornet_01", "Main door / Tessornet_01"},
        {"first\nsecond", "first / second"},
        {"=cmd|x", "'=cmd|x"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"+1+cmd", "'+1+cmd"},
        {"-cmd", "'-cmd"},
        {"-5", "-5"},
        {"-0:15", "-0:15"},
        {"+1.5", "+1.5"},
        {"Ærøskøbing Łódź", "Ærøskøbing Łódź"},
        {"", ""},
    };
    std::map<std::pair<int32_t, int32_t>, TDrawableWorksheetCell> cells;
    cells[{0, 0}] = Text("Name", HeadFormat);
    cells[{1, 0}] = Text("Card", HeadFormat);
    int32_t row = 1;
    for (const auto& [text, field] : cases)
        cells[{0, row++}] = Text(text);
    // A merged area's text is written once, in its first field.
    TDrawableWorksheetCell merged = Text("Tessornet_01");
    merged.SpanRight = 1;
    cells[{0, row}] = merged;
    merged.SpanRight = 0;
    merged.SpanLeft = 1;
    cells[{1, row}] = merged;
    Fill(2, row + 1, cells);

    std::string expected = "#,Name,Card\r\n";
    row = 1;
    for (const auto& [text, field] : cases)
        expected += std::to_string(row++) + "," + field + ",\r\n";
    expected += std::to_string(row) + ",Tessornet_01,\r\n";
    const fs::path file = Folder / "events.csv";
    {
        std::lock_guard lock(*Client->Storage);
        TWorksheetCsvWriter(*Sheet, true, ",").Write(file);
    }
    EXPECT_EQ(Read(file), expected);
    // Without row numbers, with another delimiter, which is dropped in turn.
    std::lock_guard lock(*Client->Storage);
    const TWorksheetCsvWriter semicolon(*Sheet, false, ";");
    EXPECT_EQ(semicolon.ToText().substr(0, 11), "Name;Card\r\n");
    EXPECT_EQ(semicolon.FieldText("a;b,c"), "ab,c");
}

// A delimiter of more than one character is dropped only whole: a text holding part of it, or its
// first character alone, is written as it is; a lone CR is a line break as well.
TEST_F(WorksheetExportTest, CsvDropsOnlyTheWholeDelimiter) {
    const std::pair<std::string, std::string> cases[] = {
        {"a|b", "a|b"},
        {"a||b", "ab"},
        {"x|", "x|"},
        {"||lead", "lead"},
        {"tail||", "tail"},
        {"a|||b", "a|b"},
        {"lone\rCR", "lone / CR"},
        {"|", "|"},
    };
    std::map<std::pair<int32_t, int32_t>, TDrawableWorksheetCell> cells;
    int32_t row = 0;
    for (const auto& [text, field] : cases)
        cells[{0, row++}] = Text(text);
    Fill(1, row, cells);
    std::string expected;
    for (const auto& [text, field] : cases)
        expected += field + "\r\n";
    std::lock_guard lock(*Client->Storage);
    EXPECT_EQ(TWorksheetCsvWriter(*Sheet, false, "||").ToText(), expected);
}

// The spreadsheet file, unzipped and read: a cell spanning two more columns is one merged range of
// three whose covered cells hold nothing; bold and thin borders where the format says; "=1+1" a text.
TEST_F(WorksheetExportTest, XlsxHoldsMergedRangesFormatsAndTextsNeverFormulas) {
    ASSERT_TRUE(RunSystemTool({"unzip", "-v"}))
        << "unzip reads the written file: scripts/install-deps installs it";
    std::map<std::pair<int32_t, int32_t>, TDrawableWorksheetCell> cells;
    TDrawableWorksheetCell title = Text("Tessornet_01 events", HeadFormat);
    title.SpanRight = 2;
    cells[{0, 0}] = title;
    for (uint8_t covered = 1; covered <= 2; ++covered) {
        TDrawableWorksheetCell cell = Text("Tessornet_01 events", HeadFormat);
        cell.SpanLeft = covered;
        cell.SpanRight = static_cast<uint8_t>(2 - covered);
        cells[{covered, 0}] = cell;
    }
    cells[{0, 1}] = Text("=1+1", MakeWCFormat(ltNone, ltNone, ltNone, ltNone, 0, haRight, vaTop));
    cells[{1, 1}] = Text("Entry granted");
    cells[{2, 1}] = Text("Łódź");
    Fill(3, 2, cells);
    const fs::path file = Folder / "events.xlsx";
    {
        std::lock_guard lock(*Client->Storage);
        TWorksheetXlsxWriter(*Sheet).Write(file);
    }
    ASSERT_TRUE(RunSystemTool({"unzip", "-q", "-o", file.string(), "-d", (Folder / "x").string()}));

    pugi::xml_document sheet, strings, styles;
    ASSERT_TRUE(sheet.load_file((Folder / "x/xl/worksheets/sheet1.xml").c_str()));
    ASSERT_TRUE(strings.load_file((Folder / "x/xl/sharedStrings.xml").c_str()));
    ASSERT_TRUE(styles.load_file((Folder / "x/xl/styles.xml").c_str()));
    std::vector<std::string> shared;
    for (pugi::xml_node si : strings.child("sst").children("si"))
        shared.push_back(si.child("t").text().get());
    auto cellNode = [&](const char* ref) {
        return sheet.select_node((std::string("//c[@r='") + ref + "']").c_str()).node();
    };
    auto textOf = [&](const char* ref) -> std::string {
        pugi::xml_node c = cellNode(ref);
        if (!c || std::string(c.attribute("t").value()) != "s") return {};
        return shared.at(c.child("v").text().as_uint());
    };

    const pugi::xpath_node_set merges = sheet.select_nodes("//mergeCells/mergeCell");
    ASSERT_EQ(merges.size(), 1u);
    EXPECT_STREQ(merges.first().node().attribute("ref").value(), "A1:C1");
    EXPECT_EQ(textOf("A1"), "Tessornet_01 events");
    for (const char* covered : {"B1", "C1"})
        EXPECT_FALSE(cellNode(covered).child("v")) << covered;
    EXPECT_EQ(textOf("A2"), "=1+1");
    EXPECT_FALSE(sheet.select_node("//f"));
    EXPECT_EQ(textOf("B2"), "Entry granted");
    EXPECT_EQ(textOf("C2"), "Łódź");

    // The style of a cell: its font bold or not, its border thin on all four sides or on none.
    auto style = [&](const char* ref) {
        return styles.select_nodes("//cellXfs/xf")[cellNode(ref).attribute("s").as_uint()].node();
    };
    auto bold = [&](const char* ref) {
        return bool(
            styles.select_nodes("//fonts/font")[style(ref).attribute("fontId").as_uint()].node().child("b"));
    };
    auto boxed = [&](const char* ref) {
        pugi::xml_node border =
            styles.select_nodes("//borders/border")[style(ref).attribute("borderId").as_uint()].node();
        int thin = 0;
        for (const char* side : {"left", "right", "top", "bottom"})
            thin += std::string(border.child(side).attribute("style").value()) == "thin";
        return thin;
    };
    EXPECT_TRUE(bold("A1"));
    EXPECT_EQ(boxed("A1"), 4);
    EXPECT_FALSE(bold("B2"));
    EXPECT_EQ(boxed("B2"), 4);
    EXPECT_EQ(boxed("A2"), 0);
    EXPECT_STREQ(style("A2").child("alignment").attribute("horizontal").value(), "right");
    // Widths follow the sheet's columns (pixels, in the file's character units).
    const pugi::xpath_node_set widths = sheet.select_nodes("//cols/col");
    ASSERT_EQ(widths.size(), 3u);
    EXPECT_LT(widths[0].node().attribute("width").as_double(),
              widths[2].node().attribute("width").as_double());
}

// A folder that is missing, or that may not be written, refuses both files with the path and the
// reason, and leaves no file (nor a temporary one) there.
TEST_F(WorksheetExportTest, AFileThatCannotBeWrittenIsReportedAndLeavesNothing) {
    Fill(1, 1, {{{0, 0}, Text("Tessornet_01")}});
    std::vector<fs::path> targets = {Folder / "missing" / "events"};
    const fs::path locked = Folder / "locked";
    fs::create_directories(locked);
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
    // Root writes into any folder: the read-only case tells something only to others.
    if (geteuid() != 0) targets.push_back(locked / "events");
    std::lock_guard lock(*Client->Storage);
    for (const fs::path& target : targets)
        for (const std::string extension : {".csv", ".xlsx"}) {
            const fs::path file = target.string() + extension;
            SCOPED_TRACE(file.string());
            try {
                if (extension == ".csv")
                    TWorksheetCsvWriter(*Sheet, true, ",").Write(file);
                else
                    TWorksheetXlsxWriter(*Sheet).Write(file);
                ADD_FAILURE() << "written";
            } catch (const EFileWriteError& e) {
                EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos) << e.what();
                EXPECT_NE(std::string(e.what()).find(std::strerror(e.Error)), std::string::npos) << e.what();
            }
            EXPECT_TRUE(!fs::exists(file.parent_path()) || fs::is_empty(file.parent_path()));
        }
}
