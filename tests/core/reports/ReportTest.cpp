// Reports over stored events: making with progress and column filters, stable sorting, repeated
// values, typed rows with merged areas, column changes that rebuild the rows, periods, and rows that
// another process reads, sorts and re-columns.
#include "EventModelFixture.h"
#include "ReportTestKinds.h"
#include "support/ModelFixture.h"

#include "core/descriptors/CardHolderDescriptor.h"
#include "core/events/HardwareEvent.h"
#include "core/personnel/Person.h"
#include "core/reports/SwappableDataArray.h"
#include "core/time/DateTime.h"
#include "rtl/StringUtils.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

using namespace kord;
using namespace kord::test;
namespace fs = std::filesystem;

namespace {

// Times here are doubles that count days, so an hour is 1/24 and Day + 12 * Hour is noon. The date
// is fixed because tests compare formatted texts such as "02.03.26 12:00:00".
const double Day = EncodeDate(2026, 3, 2);
const double Hour = 1.0 / 24;
// AnnasCard's code is below BertsCard's, and tests use this: the filter range ending at AnnasCard
// shuts out the other card, and a descending sort by card code puts BertsCard's only row first.
const std::string AnnasCard = "0000012345", BertsCard = "0000054321";

// Gives each test four stored events from one controller, plus helpers that make a report over
// them and read it back. Tests change the model inside Client->InTransaction and read it while
// holding the lock on Client->Storage. They release that lock before they start the next
// transaction, which is why many checks sit in blocks of their own.
class ReportTest : public EventModelTest {
protected:
    // A skip or fatal failure in the base SetUp only returns from that function, so this one has
    // to test for it before it uses Client.
    void SetUp() override {
        EventModelTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // Entry granted (8) and exit granted (9) at the door's readers, every hour from 12:00; the last
        // card differs.
        Client->InTransaction([&] {
            AddTwoSidedDoor("Main door");
            // The second card's holder sorts first by name.
            TCard::Create(Cards, "Tessornet_01 card 1", AnnasCard)
                ->SetCardHolder(TCardHolder::Create<TPerson>(Personnel, "Anna Berg", nullptr));
            TCard::Create(Cards, "Tessornet_01 card 2", BertsCard)
                ->SetCardHolder(TCardHolder::Create<TPerson>(Personnel, "Aaron Zell", nullptr));
        });
        Client->InTransaction([&] {
            // Message and card change at different rows: codes run 8, 8, 9, 9, while the card
            // changes only at the last event. With i = 2 the event is at 14:00, code 9, AnnasCard.
            // The sorting and repeated-value tests need this offset to tell the two columns apart.
            const int32_t codes[] = {8, 8, 9, 9};
            const std::string cards[] = {AnnasCard, AnnasCard, AnnasCard, BertsCard};
            for (int i = 0; i < 4; ++i)
                THardwareEvent::Create(Client->Storage, Day + (12 + i) * Hour, Controller, codes[i], cards[i],
                                       0);
        });
    }

    // A made report of the day's events showing message, time and card code.
    TEventListReport* MadeReport(const std::string& name = "Tessornet_01 events") {
        // Declared outside the lambda so that the pointer outlives the transaction that creates
        // the report. The order in which columns are added fixes the indexes the tests read: 0 is
        // the message, 1 the time and 2 the card code. Showing a column also stores it, so these
        // three are the stored columns as well.
        TEventListReport* report = nullptr;
        Client->InTransaction([&] {
            report = TModelObject::Create<TEventListReport>(Reports, name);
            report->SetPeriod({Day, Day + 1});
            for (int32_t item : {heiMessage, heiDateTime, heiCardCode})
                report->GetVisibleColumns()->Add(report->Column(item));
            report->Make();
        });
        return report;
    }

    // Row 0 is the heading, so data rows run from 1 up to and including GetRowCount(), and text i
    // of the result belongs to row i + 1. The caller must hold the storage lock.
    static std::vector<std::string> Column(TReport& report, int32_t col) {
        std::vector<std::string> texts;
        for (int32_t row = 1; row <= report.GetRowCount(); ++row)
            texts.push_back(report.GetCellValue(col, row));
        return texts;
    }

    // Keeps the set's own order, so comparing two results checks the sequence of the columns as
    // well as which ones are there.
    static std::vector<std::string> Captions(TDataDescriptorSet& set) {
        std::vector<std::string> names;
        for (int32_t i = 0; i < set.GetCount(); ++i)
            names.push_back(set.GetDataDescriptor(i)->GetName());
        return names;
    }

    // Runs the second workstation; answers what it wrote.
    std::string RunClient(const std::string& report, const std::vector<std::string>& steps,
                          const std::vector<std::pair<std::string, std::string>>& environment = {}) {
        // The process id in the name keeps test programs that run at the same time from writing to
        // each other's file.
        const auto file = fs::temp_directory_path() / ("kord-report-" + std::to_string(getpid()) + ".txt");
        // The order must match what kord_report_client expects: connection, user, password, report
        // name, output file, then at least one step. With fewer arguments it prints its usage and
        // exits with 2.
        std::vector<std::string> arguments = {OwnDatabase(), "tester", "secret", report, file.string()};
        arguments.insert(arguments.end(), steps.begin(), steps.end());
        // An ASSERT would not compile here, since it returns without a value. A failed client is
        // therefore recorded, and the function still returns what was written up to then.
        EXPECT_TRUE(ClientProcessSucceeded(StartTestProgram("kord_report_client", arguments, environment)));
        std::stringstream text;
        // The temporary stream closes at the end of this statement, before the file is removed. If
        // nothing was written, as after a lone delete step, the insertion only sets the fail bit
        // of text and the result is an empty string.
        text << std::ifstream(file).rdbuf();
        fs::remove(file);
        return text.str();
    }
};

} // namespace

// Makes the report a second time with a progress handler attached, then checks the cells, the
// sheet, the progress calls and the sheet's fields. The handler is set after MadeReport, so the
// six calls all belong to this second Make.
TEST_F(ReportTest, MakingFillsTheRowsAndTheSheetWithProgress) {
    TEventListReport* report = MadeReport();
    std::vector<TProgressInfo> progress;
    report->SetOnProgress([&](TReport&, const TProgressInfo& info, bool&) { progress.push_back(info); });
    Client->InTransaction([&] { report->Make(); });

    std::lock_guard lock(*Client->Storage);
    ASSERT_EQ(report->GetRowCount(), 4);
    EXPECT_TRUE(report->GetHasData());
    EXPECT_EQ(report->GetCellValue(0, 0), "Message");
    EXPECT_EQ(report->GetCellValue(1, 0), "Date && time");
    TDrawableWorksheetCell heading;
    report->GetDrawableCell(2, 0, heading);
    EXPECT_EQ(heading.Format, HeadCellFormat);
    EXPECT_EQ(Column(*report, 0),
              (std::vector<std::string>{"Entry granted", "Entry granted", "Exit granted", "Exit granted"}));
    EXPECT_EQ(Column(*report, 1), (std::vector<std::string>{"02.03.26 12:00:00", "02.03.26 13:00:00",
                                                            "02.03.26 14:00:00", "02.03.26 15:00:00"}));
    EXPECT_EQ(Column(*report, 2), (std::vector<std::string>{AnnasCard, AnnasCard, AnnasCard, BertsCard}));
    // Column 3 and row 5 lie just past the table, whose columns are 0 to 2 and rows 0 to 4.
    // Reading there must not throw.
    EXPECT_EQ(report->GetCellValue(3, 1), "");
    EXPECT_EQ(report->GetCellValue(0, 5), "");
    // The sheet counts the heading as a row, so four data rows give five sheet rows, while
    // GetRowCount of the report leaves the heading out.
    EXPECT_EQ(report->GetStoredWorksheet()->GetRowCount(), 5);
    EXPECT_EQ(report->GetStoredWorksheet()->GetColCount(), 3);

    // Forced at the start and at the end, the kind's own steps between.
    ASSERT_EQ(progress.size(), 6u);
    // The size is asserted first because front, back and index 2 would be undefined on a shorter
    // vector. Position runs from 0 in the first call to 100 in the last.
    EXPECT_TRUE(progress.front().Forced);
    EXPECT_EQ(progress.front().Position, 0);
    EXPECT_TRUE(progress.back().Forced);
    EXPECT_EQ(progress.back().Position, 100);
    EXPECT_FALSE(progress[2].Forced);

    TStoredWorksheet* sheet = report->GetStoredWorksheet();
    // Brings the field values up to date from the report before they are read. The period ends at
    // Day + 1, so the finish date is the next day, 03.03.26, at 00:00.
    sheet->UpdateFields();
    TFieldValues expected = {{"Report", "Tessornet_01 events"},
                             {"Period Start Date", "02.03.26"},
                             {"Period Finish Date", "03.03.26"},
                             {"Period Start Time", "00:00"},
                             {"Period Finish Time", "00:00"}};
    for (const auto& [name, value] : expected) {
        // Looks each field up by name, so neither the order of the fields nor additional ones
        // matter. The assertion after it keeps the test from dereferencing the end iterator.
        const auto found = std::find_if(sheet->GetFieldValues().begin(), sheet->GetFieldValues().end(),
                                        [&](const auto& entry) { return entry.first == name; });
        ASSERT_NE(found, sheet->GetFieldValues().end()) << name;
        EXPECT_EQ(found->second, value) << name;
    }
    // The header's centre title is not plain text: it resolves against the field values, here to
    // the report's name.
    EXPECT_EQ(GetPageTitleItemText(sheet->GetPageTitles().rHeader.rCenter, sheet->GetFieldValues()),
              "Tessornet_01 events");
}

// Covers the ways a report ends up with fewer rows or none: a filter that nothing passes, a range,
// a stop from the progress handler, and a report without columns, which raises an error instead.
TEST_F(ReportTest, FiltersStopsAndMissingColumnsLeaveNoRows) {
    TEventListReport* report = MadeReport();
    // Every row fails the message column's filter.
    Client->InTransaction([&] {
        report->Column(heiMessage)->SetFilterValue("Alarm");
        report->Make();
    });
    {
        std::lock_guard lock(*Client->Storage);
        // With no row left the report has no data, yet the sheet still has its heading row.
        EXPECT_EQ(report->GetRowCount(), 0);
        EXPECT_FALSE(report->GetHasData());
        EXPECT_EQ(report->GetStoredWorksheet()->GetRowCount(), 1);
    }
    // A range over the card codes lets the first three through.
    Client->InTransaction([&] {
        report->Column(heiMessage)->SetFilterValue("");
        // The range has no lower end and includes its upper one: "..0000012345" passes the three
        // rows with exactly that code and drops the one with 0000054321.
        report->Column(heiCardCode)->SetFilterValue(".." + AnnasCard);
        report->Make();
    });
    {
        std::lock_guard lock(*Client->Storage);
        EXPECT_EQ(report->GetRowCount(), 3);
    }
    // The kind stops when the progress handler says so.
    report->SetOnProgress([](TReport& r, const TProgressInfo&, bool& go) { go = r.GetRowCount() < 2; });
    // The handler sets go to false once the report has two rows. Stopping is not an error: Make
    // returns normally, the transaction commits and the two rows remain. The card filter is
    // cleared in the same step so that only the stop limits the count.
    Client->InTransaction([&] {
        report->Column(heiCardCode)->SetFilterValue("");
        report->Make();
    });
    {
        std::lock_guard lock(*Client->Storage);
        EXPECT_EQ(report->GetRowCount(), 2);
    }

    TEventListReport* bare = nullptr;
    Client->InTransaction([&] {
        bare = TModelObject::Create<TEventListReport>(Reports, "No columns");
        bare->SetPeriod({Day, Day + 1});
    });
    // MessageOf stands outside InTransaction, so the error passes through the transaction and
    // rolls it back before it is caught. The second attempt must fail in the same way, which shows
    // that the first left no half-made state behind.
    EXPECT_EQ(MessageOf([&] { Client->InTransaction([&] { bare->Make(); }); }), "Report has no data.");
    EXPECT_EQ(MessageOf([&] { Client->InTransaction([&] { bare->Make(); }); }), "Report has no data.");
    std::lock_guard lock(*Client->Storage);
    EXPECT_FALSE(bare->GetHasData());
}

// Sorting is stable in both directions. By message descending, the two exits come first but stay
// 14:00, 15:00, followed by 12:00, 13:00; simply reversing the ascending result would give 15:00,
// 14:00, 13:00, 12:00.
TEST_F(ReportTest, EqualKeysKeepTheirOrderAscendingAndDescending) {
    TEventListReport* report = MadeReport();
    for (TOrderMode mode : {smAsc, smDesc}) {
        // There is no Make here: changing the ordered columns is enough to sort the existing rows
        // again. The mode is set before the column is added, so the sort finds the direction it
        // needs.
        Client->InTransaction([&] {
            report->Column(heiMessage)->SetOrderMode(mode);
            report->GetOrderedColumns()->Clear();
            report->GetOrderedColumns()->Add(report->Column(heiMessage));
        });
        std::lock_guard lock(*Client->Storage);
        // Each event has its own time, so the time column identifies the rows and shows the order
        // of those with equal messages.
        const std::vector<std::string> times = Column(*report, 1);
        const std::vector<std::string> ascending = {"02.03.26 12:00:00", "02.03.26 13:00:00",
                                                    "02.03.26 14:00:00", "02.03.26 15:00:00"};
        const std::vector<std::string> descending = {"02.03.26 14:00:00", "02.03.26 15:00:00",
                                                     "02.03.26 12:00:00", "02.03.26 13:00:00"};
        EXPECT_EQ(times, mode == smAsc ? ascending : descending) << int(mode);
    }
    // Made again, the rows come sorted; a second key sorts within the first.
    Client->InTransaction([&] {
        // The pair groups the mode change and the new key into one update. Each Begin needs its
        // End, because cells read empty between the two. The keys now are message, then time, both
        // descending, which gives 15:00, 14:00, 13:00, 12:00.
        report->BeginUpdateColumns();
        report->Column(heiDateTime)->SetOrderMode(smDesc);
        report->GetOrderedColumns()->Add(report->Column(heiDateTime));
        report->EndUpdateColumns();
        report->Make();
    });
    {
        std::lock_guard lock(*Client->Storage);
        EXPECT_EQ(Column(*report, 1), (std::vector<std::string>{"02.03.26 15:00:00", "02.03.26 14:00:00",
                                                                "02.03.26 13:00:00", "02.03.26 12:00:00"}));
    }
    // A cardholder column sorts by the holders' names (Aaron's card first); its rows keep the holder's id.
    Client->InTransaction([&] {
        // The time column still has its descending mode, but outside the ordered set that has no
        // effect. The three rows of the equal holder therefore come out as 12:00, 13:00, 14:00,
        // the order in which Make adds them. The holder column is not visible, so the card codes
        // show the result.
        report->GetOrderedColumns()->Clear();
        report->Column(heiCardHolder)->SetOrderMode(smAsc);
        report->GetOrderedColumns()->Add(report->Column(heiCardHolder));
        report->Make();
    });
    std::lock_guard lock(*Client->Storage);
    EXPECT_EQ(Column(*report, 2), (std::vector<std::string>{BertsCard, AnnasCard, AnnasCard, AnnasCard}));
    EXPECT_EQ(Column(*report, 1), (std::vector<std::string>{"02.03.26 15:00:00", "02.03.26 12:00:00",
                                                            "02.03.26 13:00:00", "02.03.26 14:00:00"}));
}

// The cells follow the visible columns through every change, a rolled-back one included, after they
// were read before it.
TEST_F(ReportTest, CellsFollowTheVisibleColumnsAfterTheyWereRead) {
    TEventListReport* report = MadeReport();
    // Asks for the column count on each call, so the result grows and shrinks with the visible
    // columns. It takes the lock itself, and callers need not hold it.
    auto firstRow = [&] {
        std::lock_guard lock(*Client->Storage);
        std::vector<std::string> texts;
        for (int32_t col = 0; col < report->GetColumnCount(); ++col)
            texts.push_back(report->GetCellValue(col, 1));
        return texts;
    };
    const std::vector<std::string> made = {"Entry granted", "02.03.26 12:00:00", AnnasCard};
    EXPECT_EQ(firstRow(), made);
    // The read inside the transaction matters: it makes the report answer from the reduced
    // columns, so after the exception rolls the change back, anything kept from that read has to
    // be dropped too. Without it the test would only show that the column set itself is restored.
    EXPECT_THROW(Client->InTransaction([&] {
        report->GetVisibleColumns()->Delete(report->Column(heiMessage));
        EXPECT_EQ(firstRow(), (std::vector<std::string>{"02.03.26 12:00:00", AnnasCard}));
        throw std::runtime_error("Tessornet_01 went away");
    }),
                 std::runtime_error);
    EXPECT_EQ(firstRow(), made);
    // The move goes through the sheet, not the report's column set, and must still reach the
    // visible columns. Taking column 2 to place 0 shifts the other two right by one.
    Client->InTransaction([&] { report->GetStoredWorksheet()->MoveColumn(2, 0); });
    EXPECT_EQ(firstRow(), (std::vector<std::string>{AnnasCard, "Entry granted", "02.03.26 12:00:00"}));
}

// Message (A) left of card code (B), both hiding repeated values: B shows where A changes.
TEST_F(ReportTest, RepeatedValuesHideOnlyWhileEveryColumnToTheLeftRepeats) {
    TEventListReport* report = MadeReport();
    Client->InTransaction([&] {
        // The time differs in each row. Left of the card code, it would keep the codes from ever
        // hiding, so it is taken out first.
        report->GetVisibleColumns()->Delete(report->Column(heiDateTime));
        report->Column(heiMessage)->SetSuppressRepeatedValues(true);
        report->Column(heiCardCode)->SetSuppressRepeatedValues(true);
    });
    // Top and Bottom say whether a single line is drawn at that edge. A value and the hidden
    // repeats below it have no line between them and look like one tall cell.
    struct TCell {
        std::string Text;
        bool Top, Bottom;
    };
    // Row 3 is the telling case: its card equals the one in row 2, but the message to its left
    // changes, so the card is shown again. In row 4 the message repeats and hides, while the new
    // card shows with lines above and below.
    const TCell expected[4][2] = {
        {{"Entry granted", true, false}, {AnnasCard, true, false}},
        {{"", false, true}, {"", false, true}},
        {{"Exit granted", true, false}, {AnnasCard, true, true}},
        {{"", false, true}, {BertsCard, true, true}},
    };
    std::lock_guard lock(*Client->Storage);
    for (int32_t row = 1; row <= 4; ++row)
        for (int32_t col = 0; col < 2; ++col) {
            SCOPED_TRACE("row " + std::to_string(row) + " column " + std::to_string(col));
            TDrawableWorksheetCell cell;
            report->GetDrawableCell(col, row, cell);
            const TCell& want = expected[row - 1][col];
            EXPECT_EQ(cell.Text, want.Text);
            EXPECT_EQ(GetWCBorder(cell.Format, btTop) == ltSingle, want.Top);
            EXPECT_EQ(GetWCBorder(cell.Format, btBottom) == ltSingle, want.Bottom);
            EXPECT_EQ(GetWCBorder(cell.Format, btLeft), ltSingle);
        }
}

TEST_F(ReportTest, TypedRowsJoinBordersAndReadMergedAreasFromTheirTopLeftCell) {
    TEventSheetReport* report = nullptr;
    // Events of no device start a second heading.
    Client->InTransaction(
        [&] { THardwareEvent::Create(Client->Storage, Day + 20 * Hour, nullptr, 8, "", 0); });
    // The report gets seven rows: a heading for the controller with its four events, then a
    // heading for events without a device with the one at 20:00.
    Client->InTransaction([&] {
        report = TModelObject::Create<TEventSheetReport>(Reports, "Tessornet_01 sheet");
        report->SetPeriod({Day, Day + 1});
        report->Make();
    });
    std::lock_guard lock(*Client->Storage);
    ASSERT_EQ(report->GetRowCount(), 7);
    EXPECT_EQ(report->GetStoredWorksheet()->GetColCount(), 2);
    struct TRow {
        std::string Left, Right;
        TWorksheetLineType Top, Bottom;
    };
    // Headings span both columns, so the right cell answers with the text of the left one. A row's
    // top line joins the bottom line of the row above, so only row 1, with nothing above it, has
    // no top line.
    const TRow expected[] = {
        {"Tessornet_01", "Tessornet_01", ltNone, ltSingle}, // no row above to join
        {"12:00", "Entry granted", ltSingle, ltSingle},
        {"13:00", "Entry granted", ltSingle, ltSingle},
        {"14:00", "Exit granted", ltSingle, ltSingle},
        {"15:00", "Exit granted", ltSingle, ltSingle},
        {"", "", ltSingle, ltSingle},
        {"20:00", "Entry granted", ltSingle, ltSingle},
    };
    TDrawableWorksheetCell header;
    report->GetDrawableCell(0, 0, header);
    EXPECT_EQ(header.Text, "   ");
    for (int32_t row = 1; row <= 7; ++row) {
        SCOPED_TRACE("row " + std::to_string(row));
        const TRow& want = expected[row - 1];
        TDrawableWorksheetCell left, right;
        report->GetDrawableCell(0, row, left);
        report->GetDrawableCell(1, row, right);
        EXPECT_EQ(left.Text, want.Left);
        EXPECT_EQ(right.Text, want.Right);
        EXPECT_EQ(GetWCBorder(left.Format, btTop), want.Top);
        EXPECT_EQ(GetWCBorder(left.Format, btBottom), want.Bottom);
        // Holds for headings because both cells are read from the area's top left cell, and for
        // event rows because their two cells share a format.
        EXPECT_EQ(right.Format, left.Format);
    }
    // A heading keeps its own font and alignment.
    TDrawableWorksheetCell heading;
    // Column 1 of the heading lies inside the merged area, and SpanLeft 1 says the area begins one
    // column to the left.
    report->GetDrawableCell(1, 1, heading);
    EXPECT_EQ(GetWCFontIndex(heading.Format), 1);
    EXPECT_EQ(heading.SpanLeft, 1);
}

// Runs one change per case on a fresh report sorted by card code descending, then checks that the
// stored, visible and ordered sets, the rows and the sheet agree. Before each change the times
// stand as 15:00, 12:00, 13:00, 14:00.
TEST_F(ReportTest, ColumnChangesKeepTheSetsConsistentAndRebuildTheRows) {
    const std::vector<std::string> messages = {"Entry granted", "Entry granted", "Exit granted",
                                               "Exit granted"};
    // Stored, Visible and Ordered are the column names expected after Change, and LastColumn the
    // texts of the last visible column. A case with an Error leaves LastColumn unused, because the
    // loop moves on before comparing it.
    struct TCase {
        const char* What;
        std::function<void(TEventListReport&)> Change;
        std::vector<std::string> Stored, Visible, Ordered;
        int32_t Rows;
        std::vector<std::string> LastColumn;
        std::string Error;
    };
    const std::vector<TCase> cases = {
        {"a stored column that is visible and ordered is removed",
         [](TEventListReport& r) { r.GetStoredColumns()->Delete(r.Column(heiCardCode)); },
         {"Message", "Date && time"},
         {"Message", "Date && time"},
         {},
         4,
         // The order the card codes gave stays.
         {"02.03.26 15:00:00", "02.03.26 12:00:00", "02.03.26 13:00:00", "02.03.26 14:00:00"},
         ""},
        {"a column that was not stored is shown",
         [](TEventListReport& r) { r.GetVisibleColumns()->Add(r.Column(heiComment)); },
         {"Message", "Date && time", "Card code", "Comment"},
         {"Message", "Date && time", "Card code", "Comment"},
         {"Card code"},
         4,
         {"", "", "", ""},
         ""},
        {"a column is shown while a column the rows never stored has a filter",
         [](TEventListReport& r) {
             // The rows hold no device value to test, so the rebuild must not apply this filter to
             // them; doing so could drop rows that were rightly made. All four remain.
             r.Column(heiDevice)->SetFilterValue("Tessornet");
             r.GetVisibleColumns()->Add(r.Column(heiComment));
         },
         {"Message", "Date && time", "Card code", "Comment"},
         {"Message", "Date && time", "Card code", "Comment"},
         {"Card code"},
         4,
         {"", "", "", ""},
         ""},
        {"the rebuild is stopped after two rows",
         [](TEventListReport& r) {
             // Stops the rebuild at its second row by the progress text. The two rows built so far
             // stay, and the new column stays shown, so a stop counts as a result and not as a
             // failure.
             r.SetOnProgress(
                 [](TReport&, const TProgressInfo& info, bool& go) { go = info.Text != "Row 2 of 4"; });
             r.GetVisibleColumns()->Add(r.Column(heiDevice));
         },
         {"Message", "Date && time", "Card code", "Device"},
         {"Message", "Date && time", "Card code", "Device"},
         {"Card code"},
         2,
         {"", ""},
         ""},
        {"the rebuild meets a broken row",
         [](TEventListReport& r) {
             // Overwrites the first byte of one row's data, so that row can no longer be read. The
             // rebuild must then raise its error, put the column sets back as they were and keep
             // all four old rows.
             r.GetRows()->GetItemData(2)[0] = 'X';
             r.GetVisibleColumns()->Add(r.Column(heiDevice));
         },
         {"Message", "Date && time", "Card code"},
         {"Message", "Date && time", "Card code"},
         {"Card code"},
         4,
         {},
         "Invalid report data. Remake report."},
    };
    int n = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        // The number gives each case a report of its own, so a row broken or cut short in one case
        // cannot affect the next.
        TEventListReport* report = MadeReport("Tessornet_01 events " + std::to_string(++n));
        Client->InTransaction([&] {
            report->Column(heiCardCode)->SetOrderMode(smDesc);
            report->GetOrderedColumns()->Add(report->Column(heiCardCode));
        });
        // Compared only in the error case, where the report must still hold the very same array
        // and not a partly filled replacement.
        TSwappableDataArray* rowsBefore = report->GetRows();
        std::string error;
        Client->InTransaction([&] {
            // MessageOf is inside the transaction here, so the error never reaches InTransaction
            // and nothing is rolled back. The consistent state checked below therefore has to come
            // from the report undoing its own change.
            error = MessageOf([&] { c.Change(*report); });
            // What the change leaves is what the transaction commits.
        });
        report->SetOnProgress(nullptr);
        if (c.Error.empty())
            EXPECT_EQ(error, "(nothing raised)");
        else
            EXPECT_EQ(error, c.Error);
        std::lock_guard lock(*Client->Storage);
        EXPECT_EQ(Captions(*report->GetStoredColumns()), c.Stored);
        EXPECT_EQ(Captions(*report->GetVisibleColumns()), c.Visible);
        EXPECT_EQ(Captions(*report->GetOrderedColumns()), c.Ordered);
        // Also proves that an update begun by the change was ended on the path where the rebuild
        // throws. A depth left above zero would keep the cells reading empty.
        EXPECT_EQ(report->GetUpdateColumnsDepth(), 0);
        ASSERT_EQ(report->GetRowCount(), c.Rows);
        EXPECT_EQ(report->GetStoredWorksheet()->GetColCount(), static_cast<int32_t>(c.Visible.size()));
        if (!c.Error.empty()) {
            EXPECT_EQ(report->GetRows(), rowsBefore);
            // Row 1 is not the broken one, so it must still be readable after the failed rebuild.
            EXPECT_EQ(report->GetCellValue(0, 1), "Exit granted");
            continue;
        }
        // Sorted by card code, descending: Bert's exit first.
        std::vector<std::string> shown = Column(*report, 0);
        EXPECT_EQ(shown.front(), "Exit granted");
        EXPECT_EQ(Column(*report, report->GetColumnCount() - 1), c.LastColumn);
    }
}

TEST_F(ReportTest, PredefinedPeriodsReplaceTheStoredOneOnEveryRead) {
    TEventListReport* report = MadeReport();
    Client->InTransaction([&] { report->SetPeriod({Day + 10 * Hour, Day + 18 * Hour}); });
    // A unique_lock, not a lock_guard, because the test releases it before each transaction and
    // takes it again for the reads.
    std::unique_lock lock(*Client->Storage);
    // The date interval drops the times of day: 10:00 to 18:00 becomes the start of the day to its
    // last millisecond, hence 23:59:59. The near comparisons allow a tenth of a millisecond
    // because fractions of a day are rarely exact in a double.
    const TInterval dates = report->GetDateInterval();
    EXPECT_EQ(dates.Start, Day);
    EXPECT_EQ(FormatDateTime("dd.mm.yy hh:nn:ss", dates.Finish), "02.03.26 23:59:59");
    EXPECT_NEAR(dates.Finish, Day + 1 - OneMillisecond, OneMillisecond / 10);
    // Times of day come back as fractions of a day without the date, so 10:00 is 10 * Hour.
    const TInterval times = report->GetTimeInterval();
    EXPECT_NEAR(times.Start, 10 * Hour, OneMillisecond / 10);
    EXPECT_NEAR(times.Finish, 18 * Hour, OneMillisecond / 10);
    lock.unlock();

    Client->InTransaction([&] { report->SetPredefinedPeriod(pdpCurrentDay); });
    lock.lock();
    // With a predefined period the dates are worked out at each read, here from today, while the
    // times of day still come from the stored period.
    EXPECT_NEAR(report->GetPeriod().Start, Today() + 10 * Hour, OneMillisecond);
    EXPECT_NEAR(report->GetPeriod().Finish, Today() + 18 * Hour, OneMillisecond);
    lock.unlock();
    // A period set meanwhile gives only its times of day.
    Client->InTransaction([&] { report->SetPeriod({Day + 9 * Hour, Day + 5 + 17 * Hour}); });
    lock.lock();
    // The stored dates, five days apart, have no effect while the predefined period is on; only
    // 09:00 and 17:00 show through.
    EXPECT_NEAR(report->GetPeriod().Start, Today() + 9 * Hour, OneMillisecond);
    EXPECT_NEAR(report->GetPeriod().Finish, Today() + 17 * Hour, OneMillisecond);
    lock.unlock();

    Client->InTransaction([&] {
        // Setting the dates alone keeps the stored times. Once the predefined period is off, the
        // stored one shows again: Day + 1 at 09:00 to Day + 2 at 17:00.
        report->SetDateInterval({Day + 1, Day + 2});
        report->SetPredefinedPeriod(pdpNone);
    });
    lock.lock();
    EXPECT_NEAR(report->GetPeriod().Start, Day + 1 + 9 * Hour, OneMillisecond);
    EXPECT_NEAR(report->GetPeriod().Finish, Day + 2 + 17 * Hour, OneMillisecond);
}

// What one process made, a fresh process reads, sorts and shows with another column; a block of
// another format is refused.
TEST_F(ReportTest, AnotherProcessReadsSortsAndRecolumnsTheRows) {
    // The returned pointer is not needed: what counts is what the transaction left for the other
    // process to find.
    MadeReport();
    const std::string table = "rows 4\n"
                              "Message|Date && time|Card code\n"
                              "Entry granted|02.03.26 12:00:00|" +
                              AnnasCard +
                              "\n"
                              "Entry granted|02.03.26 13:00:00|" +
                              AnnasCard +
                              "\n"
                              "Exit granted|02.03.26 14:00:00|" +
                              AnnasCard +
                              "\n"
                              "Exit granted|02.03.26 15:00:00|" +
                              BertsCard + "\n";
    // The device column ends each line with a bare "|" because showing a column rebuilds the rows
    // from what they already hold, and they were made without a device. Only a new Make fetches it
    // from the events.
    const std::string sorted = "rows 4\n"
                               "Message|Date && time|Card code|Device\n"
                               "Exit granted|02.03.26 15:00:00|" +
                               BertsCard +
                               "|\n"
                               "Exit granted|02.03.26 14:00:00|" +
                               AnnasCard +
                               "|\n"
                               "Entry granted|02.03.26 13:00:00|" +
                               AnnasCard +
                               "|\n"
                               "Entry granted|02.03.26 12:00:00|" +
                               AnnasCard + "|\n";
    // One process runs all four steps, each in its own transaction, and appends both reads to the
    // same file, so the expected text is the two tables joined.
    EXPECT_EQ(RunClient("Tessornet_01 events", {"read", "sort=1", "show=2", "read"}), table + sorted);
    // The next process finds the sorted, re-columned rows as the last one committed them.
    EXPECT_EQ(RunClient("Tessornet_01 events", {"read"}), sorted);

    // A workstation with a data folder of its own has no rows until it makes them there.
    const fs::path elsewhere = fs::temp_directory_path() / ("kord-report-data-" + std::to_string(getpid()));
    // The columns and their order come from the database, so the first read already has four
    // headings, but the rows lie in the data folder and are missing there. Make then fills in the
    // device. Replacing "|\n" alters only data lines, since the heading line ends in "Device".
    EXPECT_EQ(
        RunClient("Tessornet_01 events", {"read", "make", "read"}, {{"KORD_DATA_DIR", elsewhere.string()}}),
        "rows 0\nMessage|Date && time|Card code|Device\n" + StrReplace(sorted, "|\n", "|Tessornet_01\n"));
    fs::remove_all(elsewhere);
}

TEST_F(ReportTest, ABlockOfAnotherFormatAsksForARemake) {
    TEventListReport* report = MadeReport();
    Client->InTransaction([&] {
        // Raises the version byte of the fourth row's block. The update pair brackets the change
        // made through the raw pointer, and the changed block must reach the file, because the
        // other process reads it from there.
        report->GetRows()->BeginUpdate();
        report->GetRows()->GetItemData(3)[2] = static_cast<uint8_t>(TReportRowBlock::FormatVersion + 1);
        report->GetRows()->EndUpdate();
    });
    // The client builds the whole table before writing any of it, so one unreadable row yields
    // just the error line and no partial table.
    EXPECT_EQ(RunClient("Tessornet_01 events", {"read"}), "error: Invalid report data. Remake report.\n");
    std::lock_guard lock(*Client->Storage);
    // Blocks are checked row by row as they are read: row 1 still answers, and only row 4, which
    // is item 3, raises the error.
    EXPECT_EQ(report->GetCellValue(0, 1), "Entry granted");
    EXPECT_EQ(MessageOf([&] { report->GetCellValue(0, 4); }), "Invalid report data. Remake report.");
}

// Sets an order, a caption, a filter object and the resize flag on the source, copies them to a
// new report and makes that one, so the checks also show that the copied settings work there.
TEST_F(ReportTest, CopyingTakesTheParametersAndTheColumnsByTheirPlaceInTheTree) {
    TEventListReport* source = MadeReport();
    TEventListReport* copy = nullptr;
    Client->InTransaction([&] {
        source->Column(heiDateTime)->SetOrderMode(smDesc);
        source->GetOrderedColumns()->Add(source->Column(heiDateTime));
        source->Column(heiMessage)->SetCaption("What");
        source->GetFilter()->GetHardware()->Add(Controller);
        source->SetSkipAutoResizeEnabled(true);
        copy = TModelObject::Create<TEventListReport>(Reports, "Copy");
        copy->CopyParameters(source);
        copy->Make();
    });
    std::lock_guard lock(*Client->Storage);
    EXPECT_EQ(copy->GetPeriod(), source->GetPeriod());
    EXPECT_TRUE(copy->GetSkipAutoResizeEnabled());
    EXPECT_EQ(copy->GetFilter()->GetHardware()->GetCount(), 1);
    EXPECT_EQ(Captions(*copy->GetVisibleColumns()), Captions(*source->GetVisibleColumns()));
    // The copy must refer to its own column object, not the source's. Comparing names alone would
    // not notice a shared one.
    EXPECT_EQ(copy->GetVisibleColumns()->GetDataDescriptor(0), copy->Column(heiMessage));
    EXPECT_EQ(copy->GetCellValue(0, 0), "What");
    // The latest event in row 1 shows that the descending time order came across. It also passes
    // the copied hardware filter, as the controller in that filter is the one that raised the
    // events.
    EXPECT_EQ(copy->GetCellValue(1, 1), "02.03.26 15:00:00");
    EXPECT_EQ(ModelObjectsToString(copy->GetFilter()->GetHardware()), "Tessornet_01");
    EXPECT_EQ(ModelObjectsToString(copy->GetFilter()->GetDoors()), "None");
}

TEST_F(ReportTest, DeletingAReportDeletesItsRows) {
    TEventListReport* report = MadeReport();
    // The path is taken before Destroy, as the report cannot be asked afterwards. Asserting that
    // the file exists first gives the later check its meaning.
    const fs::path file = report->GetRows()->GetExternalDataFileName();
    ASSERT_TRUE(fs::exists(file));
    Client->InTransaction([&] { report->Destroy(); });
    EXPECT_FALSE(fs::exists(file));
    std::lock_guard lock(*Client->Storage);
    EXPECT_EQ(Reports->GetItemByName("Tessornet_01 events"), nullptr);
}

// A report another workstation deletes lets go of its sheet, which a window here still holds: the sheet
// no longer calls back into the report that left memory.
TEST_F(ReportTest, AReportDeletedElsewhereLeavesItsHeldSheetWithoutCallbacks) {
    TEventListReport* report = MadeReport();
    TStoredWorksheet* sheet = report->GetStoredWorksheet();
    {
        std::lock_guard lock(*Client->Storage);
        // This reference keeps the sheet in memory after the report is gone, so the calls below
        // are valid. The _Release at the end gives it back.
        sheet->_AddRef(); // as a window's registration holds it
    }
    // Must exist before the client runs, or the announcements of the deletion could be missed.
    TAnnouncements announcements;
    RunClient("Tessornet_01 events", {"delete"});
    // News of the other process's commit arrives at its own pace, so the test waits for exactly
    // one destroyed notice for each object. From here on the report pointer serves only as an
    // address to compare and is not dereferenced.
    ASSERT_TRUE(WaitFor([&] {
        return announcements.Of(static_cast<TObject*>(report)) == TKinds{nmDestroyed} &&
               announcements.Of(static_cast<TObject*>(sheet)) == TKinds{nmDestroyed};
    }));
    std::lock_guard lock(*Client->Storage); // the writer's transaction is over once we hold the lock
    EXPECT_EQ(Reports->GetItemByName("Tessornet_01 events"), nullptr);
    EXPECT_EQ(sheet->GetState(), osDestruction);
    TDrawableWorksheetCell cell;
    // Drawing a cell and updating fields are the calls a sheet would pass on to its report. With
    // the report gone, they must return without reaching for it.
    sheet->GetDrawableCell(0, 1, cell);
    EXPECT_EQ(cell.Text, "");
    sheet->UpdateFields();
    sheet->_Release();
}

// Sizes set on the sheet survive a remake only when the report keeps them; a column moved on the
// sheet moves among the visible columns with its width; cells read empty while columns change.
TEST_F(ReportTest, TheSheetKeepsItsSizesAndMovesColumnsWithTheirWidths) {
    TEventListReport* report = MadeReport();
    TStoredWorksheet* sheet = report->GetStoredWorksheet();
    const int32_t defaultWidth = sheet->GetDefaultCol().Width;
    // Reads the live column count, so the result follows the sheet through remakes and moves. The
    // caller must hold the lock.
    auto widths = [&] {
        std::vector<int32_t> result;
        for (int32_t i = 0; i < sheet->GetColCount(); ++i)
            result.push_back(sheet->GetCol(i).Width);
        return result;
    };
    // Gives the columns widths of 10, 20 and 30 and row 2 a height of 44, each different from the
    // others so that a later check can tell which size went where. It runs its own transaction, so
    // the lock must not be held.
    auto size = [&] {
        Client->InTransaction([&] {
            for (int32_t i = 0; i < 3; ++i)
                sheet->SetCol(i, {10 * (i + 1), 10, atToFit});
            sheet->SetRow(2, 44);
        });
    };
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "sizes kept" : "sizes not kept");
        // Sizes are set anew in each pass, because the remake in the first pass puts them back to
        // the defaults.
        size();
        Client->InTransaction([&] {
            report->SetSkipAutoResizeEnabled(keep);
            report->Make();
        });
        std::lock_guard lock(*Client->Storage);
        const std::vector<int32_t> kept = {10, 20, 30}, defaults(3, defaultWidth);
        EXPECT_EQ(widths(), keep ? kept : defaults);
        EXPECT_EQ(sheet->GetRow(2), keep ? 44 : sheet->GetDefaultRow());
        EXPECT_EQ(sheet->GetRowCount(), 5);
    }

    size();
    Client->InTransaction([&] { sheet->MoveColumn(0, 2); });
    {
        std::lock_guard lock(*Client->Storage);
        EXPECT_EQ(Captions(*report->GetVisibleColumns()),
                  (std::vector<std::string>{"Date && time", "Card code", "Message"}));
        // The message column moves from place 0 to 2 and takes its width of 10 along; the others
        // shift left with their 20 and 30.
        EXPECT_EQ(widths(), (std::vector<int32_t>{20, 30, 10}));
        EXPECT_EQ(report->GetCellValue(2, 1), "Entry granted");
    }

    // A report never made keeps the sheet's defaults.
    TEventListReport* fresh = nullptr;
    Client->InTransaction([&] {
        fresh = TModelObject::Create<TEventListReport>(Reports, "Never made");
        fresh->SetPeriod({Day, Day + 1});
        // Keeping sizes is switched on before the first Make, when there are no earlier sizes to
        // keep, so the column must get the default width.
        fresh->SetSkipAutoResizeEnabled(true);
        fresh->GetVisibleColumns()->Add(fresh->Column(heiMessage));
        fresh->Make();
    });
    std::lock_guard lock(*Client->Storage);
    EXPECT_EQ(fresh->GetStoredWorksheet()->GetCol(0).Width, defaultWidth);
    EXPECT_EQ(fresh->GetRowCount(), 4);
    // Nothing is changed between the two calls: the open update alone makes headings and data read
    // empty, and ending it brings them back. The heading is now the time column's, because the
    // message was moved away from place 0.
    report->BeginUpdateColumns();
    EXPECT_EQ(report->GetCellValue(0, 1), "");
    EXPECT_EQ(report->GetCellValue(0, 0), "");
    report->EndUpdateColumns();
    EXPECT_EQ(report->GetCellValue(0, 0), "Date && time");
}

// Enough rows that the times are too many to rank and are compared one pair at a time, under holders
// that are ranked by name: the holder sorts first, the time within it, both directions kept.
TEST_F(ReportTest, ManyRowsSortByRankedHoldersThenComparedTimes) {
    // The events are a minute apart from 16:00 to 18:29, so no two times are equal. Odd i takes
    // AnnasCard and even i BertsCard, 75 each, which mixes the two holders throughout the rows to
    // be sorted.
    constexpr int Extra = 150;
    Client->InTransaction([&] {
        for (int i = 0; i < Extra; ++i)
            THardwareEvent::Create(Client->Storage, Day + (16 + i / 60.0) * Hour, Controller, 8,
                                   i % 2 ? AnnasCard : BertsCard, 0);
    });
    TEventListReport* report = MadeReport();
    Client->InTransaction([&] {
        report->BeginUpdateColumns();
        // The holder's name is a child column and becomes the fourth visible one, index 3. The
        // sort key is the holder column itself, which need not be visible.
        report->GetVisibleColumns()->Add(report->Column(heiCardHolder)->GetChild(chdName));
        report->Column(heiCardHolder)->SetOrderMode(smDesc);
        report->Column(heiDateTime)->SetOrderMode(smAsc);
        // The order of the two Add calls sets the precedence: the holder first, then the time
        // within each holder.
        report->GetOrderedColumns()->Add(report->Column(heiCardHolder));
        report->GetOrderedColumns()->Add(report->Column(heiDateTime));
        report->EndUpdateColumns();
        report->Make();
    });
    std::lock_guard lock(*Client->Storage);
    ASSERT_EQ(report->GetRowCount(), Extra + 4);
    const std::vector<std::string> holders = Column(*report, 3), times = Column(*report, 1);
    // Anna Berg's 3 + 75 rows before Aaron Zell's 1 + 75 (descending by name), each by time.
    for (int32_t row = 0; row < report->GetRowCount(); ++row)
        EXPECT_EQ(holders[static_cast<size_t>(row)], row < 78 ? "Anna Berg" : "Aaron Zell") << row;
    // One day's times: their texts order as the times do.
    for (size_t row = 1; row < times.size(); ++row)
        if (row != 78) {
            // Index 78 is left out because the second holder starts there and the time jumps back
            // from 18:29 to 15:00. Comparing texts works since they share one date and have a
            // fixed width.
            EXPECT_LT(times[row - 1], times[row]) << row;
        }
}
