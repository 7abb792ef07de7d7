// The stored layout of a report sheet: counts that grow in steps and show defaults where they regrow,
// index checks that change nothing, page titles with their field codes, and what one workstation
// stores, another reads.
#include "support/TestClient.h"

#include "core/reports/StoredWorksheet.h"

using namespace kord;
using namespace kord::test;

namespace {

// Gives each test its own client A and a fresh sheet created in a committed transaction. Tests
// that need a second reader open another client on the same connection string.
class StoredWorksheetTest : public StorageTest {
protected:
    void SetUp() override {
        StorageTest::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so it has to
        // be checked here before a client is opened.
        if (IsSkipped() || HasFatalFailure()) return;
        A = std::make_unique<TClient>(ConnectionString());
        A->InTransaction(
            [&] { Sheet = TModelObject::CreateInStorage<TStoredWorksheet>(A->Storage, "Tessornet_01"); });
    }
    void TearDown() override {
        // The client goes before the base class tears down the storage it is connected to. Sheet
        // must not be used after this.
        A.reset();
        StorageTest::TearDown();
    }
    std::unique_ptr<TClient> A;
    TStoredWorksheet* Sheet = nullptr;
};

// Spelled out here rather than read from a sheet, so a changed default in the class makes the
// comparisons fail.
const TWorksheetCol DefaultCol{96, 10, atToFit};

} // namespace

TEST_F(StoredWorksheetTest, ANewSheetHasTheDefaults) {
    EXPECT_EQ(Sheet->GetGrowCount(), 10);
    EXPECT_EQ(Sheet->GetDefaultCol(), DefaultCol);
    EXPECT_EQ(Sheet->GetDefaultRow(), 20);
    EXPECT_EQ(Sheet->GetPageMargins(), (TPageMargins{20, 20, 20, 20, 10, 10}));
    EXPECT_EQ(Sheet->GetPageTitles().rFooter.rCenter, "[Page]");
    EXPECT_TRUE(IsEmptyPageTitle(Sheet->GetPageTitles().rHeader));
    ASSERT_EQ(Sheet->GetFonts()->GetCount(), 1);
    EXPECT_EQ(Sheet->GetDefaultCellFormat(), 0u);
}

// Capacities are whole steps of the grow count; a sheet that shrinks and grows again has default
// columns and rows in the regrown part.
TEST_F(StoredWorksheetTest, CountsGrowInStepsWithDefaultsInTheRegrownPart) {
    A->InTransaction([&] {
        for (const auto& [count, capacity] :
             std::vector<std::pair<int32_t, int32_t>>{{5, 10}, {12, 20}, {20, 20}}) {
            // With steps of 10, a count of 5 needs one step and 12 needs two. A count of 20 fills
            // two steps exactly and must not take a third.
            Sheet->SetColCount(count);
            EXPECT_EQ(Sheet->GetColCapacity(), capacity) << count;
        }
        // A negative count is taken as 0, and the capacity of 20 reached before is not given back.
        Sheet->SetColCount(-3);
        EXPECT_EQ(Sheet->GetColCount(), 0);
        EXPECT_EQ(Sheet->GetColCapacity(), 20);

        Sheet->SetColCount(8);
        Sheet->SetRowCount(8);
        for (int32_t i = 0; i < 8; ++i) {
            // Values differ by index, widths 200 to 207 and heights 40 to 47, so an entry that
            // survives in the wrong place can be recognised.
            Sheet->SetCol(i, {200 + i, 5, atEqual});
            Sheet->SetRow(i, 40 + i);
        }
        // The column capacity is already 20, so regrowing from 3 to 8 needs no new step. The old
        // values of columns 3 to 7 must still not come back.
        Sheet->SetColCount(3);
        Sheet->SetRowCount(3);
        Sheet->SetColCount(8);
        Sheet->SetRowCount(8);
    });
    for (int32_t i = 0; i < 8; ++i) {
        // Index 2 keeps width 202 and height 42; index 3 is the first regrown one and shows the
        // default column and height 20.
        EXPECT_EQ(Sheet->GetCol(i), (i < 3 ? TWorksheetCol{200 + i, 5, atEqual} : DefaultCol)) << i;
        EXPECT_EQ(Sheet->GetRow(i), i < 3 ? 40 + i : 20) << i;
    }
}

// Every index operation refuses an index outside the counts with "Invalid index" and changes nothing.
TEST_F(StoredWorksheetTest, IndexesOutsideTheSheetAreRefused) {
    A->InTransaction([&] {
        // Valid columns are now 0 to 2 and valid rows 0 to 1, so column 3 and row 2 below are the
        // first indexes past the end.
        Sheet->SetColCount(3);
        Sheet->SetRowCount(2);
        Sheet->SetCol(0, {1, 2, atProportional});
    });
    const std::vector<std::pair<const char*, std::function<void()>>> operations = {
        {"GetCol -1", [&] { Sheet->GetCol(-1); }},
        {"GetCol 3", [&] { Sheet->GetCol(3); }},
        {"SetCol 3", [&] { Sheet->SetCol(3, DefaultCol); }},
        {"GetRow 2", [&] { Sheet->GetRow(2); }},
        {"SetRow -1", [&] { Sheet->SetRow(-1, 5); }},
        {"MoveColumn 0 to 3", [&] { Sheet->MoveColumn(0, 3); }},
        {"MoveColumn -1 to 0", [&] { Sheet->MoveColumn(-1, 0); }},
    };
    int moved = 0;
    Sheet->SetOnColumnMoved([&](TStoredWorksheet&, int32_t, int32_t) { ++moved; });
    for (const auto& [name, operation] : operations) {
        SCOPED_TRACE(name);
        try {
            // Each operation gets its own transaction, so the exception from one does not affect
            // the next.
            A->InTransaction(operation);
            // Reached when nothing was thrown. The failure is not fatal, so the remaining
            // operations are still tried.
            ADD_FAILURE() << "accepted";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), "Invalid index");
        }
        EXPECT_EQ(Sheet->GetColCount(), 3);
        EXPECT_EQ(Sheet->GetCol(0), (TWorksheetCol{1, 2, atProportional}));
    }
    EXPECT_EQ(moved, 0);

    A->InTransaction([&] {
        Sheet->SetCol(1, {11, 0, atToFit});
        Sheet->SetCol(2, {22, 0, atToFit});
        // Widths 1, 11, 22 become 11, 22, 1: the column is taken out and put in at its new place
        // while the others close up. A swap would give 22, 11, 1. The handler set above must be
        // called once for it.
        Sheet->MoveColumn(0, 2);
    });
    EXPECT_EQ(moved, 1);
    EXPECT_EQ(Sheet->GetCol(0).Width, 11);
    EXPECT_EQ(Sheet->GetCol(1).Width, 22);
    EXPECT_EQ(Sheet->GetCol(2).Width, 1);
}

// Titles: the field codes of "Page" and "Page count" are filled, vaCenter changes nothing, and the
// sheet's own names come before the owner's.
TEST_F(StoredWorksheetTest, PageTitlesAndTheirFields) {
    const std::string text =
        "Page " + MakeFieldCode("Page") + " of " + MakeFieldCode("Page count") + " [Pages]";
    // "[Pages]" begins like the code of "Page" but names no field in the list, so it stays in the
    // text as written.
    EXPECT_EQ(GetPageTitleItemText(text, {{"Page", "2"}, {"Page count", "5"}}), "Page 2 of 5 [Pages]");

    A->InTransaction([&] {
        // vaTop selects the header and vaBottom the footer; the horizontal alignment selects the
        // part within it.
        Sheet->SetPageTitle(vaTop, haRight, text);
        Sheet->SetPageTitle(vaBottom, haLeft, "Tessornet_01");
        Sheet->SetPageTitle(vaCenter, haLeft, "lost");
    });
    EXPECT_EQ(Sheet->GetPageTitles().rHeader.rRight, text);
    EXPECT_EQ(Sheet->GetPageTitles().rFooter.rLeft, "Tessornet_01");
    EXPECT_EQ(Sheet->GetPageTitles().rHeader.rLeft, "");
    EXPECT_TRUE(IsEqualPageTitles(MakeTitle("a", "b", "c"), MakeTitle("a", "b", "c")));
    EXPECT_FALSE(IsEqualPageTitles(MakeTitle("a", "b", "c"), MakeTitle("a", "B", "c")));
    // A title of blanks and tabs counts as empty, not just one of empty strings.
    EXPECT_TRUE(IsEmptyPageTitle(MakeTitle(" ", "", "\t")));

    // The handler runs within UpdateFields and adds one value to the sheet's own four, which makes
    // the five expected below.
    Sheet->SetOnUpdateFields([](TStoredWorksheet& sheet) { sheet.SetFieldValue("Report", "Doors"); });
    Sheet->UpdateFields();
    const TFieldValues& values = Sheet->GetFieldValues();
    ASSERT_EQ(values.size(), 5u);
    EXPECT_EQ(values[0], (std::pair<std::string, std::string>{"Page", "1"}));
    EXPECT_EQ(values[1], (std::pair<std::string, std::string>{"Page count", "0"}));
    EXPECT_EQ(values[2].first, "Current Date");
    // Date and time depend on the clock, so their lengths are checked instead of their text.
    EXPECT_EQ(values[2].second.size(), 8u);
    EXPECT_EQ(values[3].first, "Current Time");
    EXPECT_EQ(values[3].second.size(), 5u);
    EXPECT_EQ(GetPageTitleItemText("[Report] [Page]", values), "Doors 1");
}

TEST_F(StoredWorksheetTest, CellsComeFromTheOwnerWithinTheSheet) {
    A->InTransaction([&] {
        Sheet->SetColCount(2);
        Sheet->SetRowCount(2);
    });
    Sheet->SetOnGetDrawableCell([](int32_t col, int32_t row, TDrawableWorksheetCell& cell) {
        cell.Text = std::to_string(col) + "," + std::to_string(row);
        cell.Format = RectSingle;
    });
    // The cell starts with old contents, so the checks show what a call overwrites.
    TDrawableWorksheetCell cell{"old", 7, 1, 0, 0, 0};
    Sheet->GetDrawableCell(1, 1, cell);
    EXPECT_EQ(cell.Text, "1,1");
    EXPECT_EQ(cell.Format, RectSingle);
    // Column 2 is the first outside a sheet of two. The handler would have written "2,0", but the
    // text and format must come back cleared, while SpanLeft, which the handler never sets, is 1.
    Sheet->GetDrawableCell(2, 0, cell);
    EXPECT_EQ(cell.Text, "");
    EXPECT_EQ(cell.Format, 0u);
    EXPECT_EQ(cell.SpanLeft, 1);
}

// Everything of the layout one workstation stores, another reads.
TEST_F(StoredWorksheetTest, AnotherWorkstationReadsTheLayout) {
    TPageTitles titles;
    titles.rHeader = MakeTitle("Tessornet_01", "[Current Date]", "x");
    titles.rFooter = MakeTitle("", "[Page] / [Page count]", "Kord");
    A->InTransaction([&] {
        Sheet->SetColCount(13);
        Sheet->SetRowCount(4);
        // Column 12 is the last of 13 and lies in the second capacity step, so the reader must
        // restore columns beyond the first ten.
        Sheet->SetCol(12, {150, 30, atProportional});
        Sheet->SetRow(3, 33);
        Sheet->SetDefaultCellFormat(MakeWCFormat(ltSingle, ltNone, ltSingle, ltNone, 1, haCenter, vaBottom));
        // The default changes after the columns exist. Column 0 must therefore still read as the
        // earlier default of width 96, not 80.
        Sheet->SetDefaultCol({80, 15, atEqual});
        Sheet->SetDefaultRow(25);
        // Six different numbers, so two margins swapped in storage would show up.
        Sheet->SetPageMargins({1, 2, 3, 4, 5, 6});
        Sheet->SetPageTitles(titles);
        auto* bold = TPersistentFont::Create(A->Storage);
        bold->SetStyle(IntegerToFontStyles(1));
        Sheet->GetFonts()->Add(bold);
    });

    TClient b(ConnectionString());
    auto* sheet = b.LoadIn(Sheet);
    // Held to the end of the test, while the loaded sheet and its fonts are read from b's storage.
    std::lock_guard lock(*b.Storage);
    EXPECT_EQ(sheet->GetName(), "Tessornet_01");
    EXPECT_EQ(sheet->GetColCount(), 13);
    EXPECT_EQ(sheet->GetColCapacity(), 20);
    EXPECT_EQ(sheet->GetRowCount(), 4);
    EXPECT_EQ(sheet->GetCol(12), (TWorksheetCol{150, 30, atProportional}));
    EXPECT_EQ(sheet->GetCol(0), DefaultCol);
    EXPECT_EQ(sheet->GetRow(3), 33);
    EXPECT_EQ(sheet->GetDefaultCellFormat(),
              MakeWCFormat(ltSingle, ltNone, ltSingle, ltNone, 1, haCenter, vaBottom));
    EXPECT_EQ(sheet->GetDefaultCol(), (TWorksheetCol{80, 15, atEqual}));
    EXPECT_EQ(sheet->GetDefaultRow(), 25);
    EXPECT_EQ(sheet->GetPageMargins(), (TPageMargins{1, 2, 3, 4, 5, 6}));
    EXPECT_TRUE(IsEqualPageTitlesPairs(sheet->GetPageTitles(), titles));
    // The first font is the one a new sheet already has, so the added one is at index 1.
    ASSERT_EQ(sheet->GetFonts()->GetCount(), 2);
    EXPECT_EQ(sheet->GetFonts()->GetFont(1)->GetFont().Style, IntegerToFontStyles(1));
}

TEST_F(StoredWorksheetTest, ADeletedSheetTakesItsFontsAlong) {
    // The ids are taken while the sheet still exists, since it cannot be asked for them after
    // Destroy.
    const TObjectId fonts = Sheet->GetFonts()->GetObjectId();
    const TObjectId font = Sheet->GetFonts()->GetFont(0)->GetObjectId();
    A->InTransaction([&] { Sheet->Destroy(); });
    // A new client holds no objects from before, so both lookups depend on what is stored. The
    // font list and the font in it are separate objects, and both must be gone.
    TClient b(ConnectionString());
    EXPECT_THROW(b.Storage->GetObject(fonts), Exception);
    EXPECT_THROW(b.Storage->GetObject(font), Exception);
}
