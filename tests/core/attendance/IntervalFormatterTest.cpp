// The interval formatter's rows and the labelled interval set.
#include "core/attendance/IntervalFormatter.h"
#include "core/attendance/LabeledIntervalSet.h"
#include "rtl/Exception.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace kord;

namespace {

const char Owners[] = "abcd";

struct TAdded {
    int32_t Column;
    int Owner; // index into Owners
    double Start, Finish;
};

// Per row: each cell as the time and its owner's letter ("-" when empty), "|" between rows; then the
// row intervals as "start-finish".
std::string Layout(const TIntervalFormatter& formatter) {
    std::string text;
    auto number = [](double value) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%g", value);
        return std::string(buffer);
    };
    for (int32_t row = 0; row < formatter.GetRowCount(); ++row) {
        if (row) text += " | ";
        for (int32_t column = 0; column < formatter.GetColCount(); ++column) {
            if (column) text += " ";
            const auto* owner = static_cast<const char*>(formatter.GetIntervalOwnerForValue(column, row));
            text += owner ? number(formatter.GetCell(column, row)) + *owner : "-";
        }
    }
    text += " /";
    for (int32_t row = 0; row < formatter.GetRowCount(); ++row) {
        const TInterval interval = formatter.GetRowInterval(row);
        text += " " + number(interval.Start) + "-" + number(interval.Finish);
    }
    return text;
}

TEST(IntervalFormatterTest, RowsFollowTheRecordOrderUntilAColumnRepeats) {
    const struct {
        const char* Name;
        std::vector<TAdded> Added;
        const char* Layout;
    } cases[] = {
        {"a column used again takes a new row",
         {{0, 0, 9, 13}, {0, 1, 14, 18}},
         "9a 13a | 14b 18b / 9-13 14-18"},
        {"different columns share a row though they do not overlap",
         {{0, 0, 9, 12}, {2, 1, 13, 15}},
         "9a 12a 13b 15b / 9-15"},
        // At 12 the finish comes before the start.
        {"an interval that starts where another column's ends",
         {{0, 0, 9, 12}, {2, 1, 12, 14}},
         "9a 12a 12b 14b / 9-14"},
        {"one column, the next interval where the first ends",
         {{0, 0, 9, 12}, {0, 1, 12, 14}},
         "9a 12a | 12b 14b / 9-12 12-14"},
        {"the third interval repeats the first column",
         {{0, 0, 9, 10}, {2, 1, 9.5, 11}, {0, 2, 12, 13}},
         "9a 10a 9.5b 11b | 12c 13c - - / 9-11 12-13"},
        // The long interval's finish lands in the row where the other column repeated.
        {"a long interval beside a repeating column",
         {{0, 0, 9, 15}, {2, 1, 10, 11}, {2, 2, 12, 13}},
         "9a - 10b 11b | - 15a 12c 13c / 9-11 12-15"},
        // Overlap in one column: the finish of the first may not share the row of the second's start.
        {"two overlapping intervals of one column",
         {{0, 0, 9, 11}, {0, 1, 10, 12}},
         "9a - | 10b - | - 11a | - 12b / 9-9 10-10 11-11 12-12"},
        {"a third column pair", {{4, 0, 8, 9}}, "- - - - 8a 9a / 8-9"},
        {"nothing added", {}, " /"},
    };
    for (const auto& c : cases) {
        TIntervalFormatter formatter;
        for (const TAdded& added : c.Added)
            formatter.AddInterval(added.Column, &Owners[added.Owner], {added.Start, added.Finish});
        formatter.Format();
        EXPECT_EQ(Layout(formatter), c.Layout) << c.Name;
    }
}

TEST(IntervalFormatterTest, PeriodNeighboursOwnersAndErrors) {
    TIntervalFormatter formatter;
    EXPECT_EQ(formatter.GetPeriod().Start, FutureInfinity);
    EXPECT_EQ(formatter.GetPeriod().Finish, PastInfinity);
    formatter.AddInterval(0, &Owners[0], {9, 11});
    formatter.AddInterval(0, &Owners[1], {10, 12});
    formatter.AddInterval(2, &Owners[2], {14, 15});
    formatter.Format();
    EXPECT_EQ(formatter.GetPeriod(), (TInterval{9, 15}));
    // Rows: 9a | 10b | 11a | 12b 14c 15c.
    ASSERT_EQ(formatter.GetRowCount(), 4);
    EXPECT_EQ(formatter.GetRowIntervalPred(0), (TInterval{9, 9}));
    EXPECT_EQ(formatter.GetRowIntervalPred(3), (TInterval{11, 14}));
    EXPECT_EQ(formatter.GetRowIntervalSucc(0), (TInterval{9, 10}));
    EXPECT_EQ(formatter.GetRowIntervalSucc(3), (TInterval{15, 15}));
    // Its starts begin it, whatever finishes it holds.
    EXPECT_EQ(formatter.GetRowInterval(3), (TInterval{14, 15}));
    // The pair's owner: of its start cell, else of its finish cell; an empty cell has none and reads 0.
    EXPECT_EQ(formatter.GetIntervalOwner(0, 2), &Owners[0]);
    EXPECT_EQ(formatter.GetIntervalOwner(1, 3), &Owners[1]);
    EXPECT_EQ(formatter.GetIntervalOwnerForValue(0, 2), nullptr);
    EXPECT_EQ(formatter.GetCell(0, 2), 0);

    EXPECT_THROW(formatter.AddInterval(1, &Owners[0], {1, 2}), EAssertionFailed);
    EXPECT_THROW(formatter.AddInterval(0, &Owners[0], {2, 1}), EAssertionFailed);
    EXPECT_THROW(formatter.GetCell(4, 0), EAssertionFailed);
    EXPECT_THROW(formatter.GetCell(0, 4), EAssertionFailed);
    EXPECT_THROW(formatter.GetRowInterval(-1), EAssertionFailed);
    EXPECT_THROW(formatter.SetColCount(2), EAssertionFailed);
    EXPECT_THROW(formatter.SetColCount(7), EAssertionFailed);
    formatter.SetColCount(12);
    formatter.Format();
    EXPECT_EQ(formatter.GetColCount(), 12);
    EXPECT_EQ(formatter.GetCell(11, 3), 0);

    formatter.Clear();
    formatter.Format();
    EXPECT_EQ(formatter.GetRowCount(), 0);
    EXPECT_EQ(formatter.GetPeriod().Start, FutureInfinity);
}

TEST(LabeledIntervalSetTest, IndexesOfTheMembersThatShareTime) {
    TLabeledIntervalSet set;
    set.Add({9, 13}, "Office");
    set.Add({13, 14}, "Break");
    set.Add({14, 18}, "Office");
    std::vector<int32_t> indexes;
    set.GetIntervalIndexes({12, 14}, indexes);
    EXPECT_EQ(indexes, (std::vector<int32_t>{0, 1}));
    // Half-open: touching is not sharing.
    set.GetIntervalIndexes({18, 20}, indexes);
    EXPECT_TRUE(indexes.empty());
    EXPECT_EQ(set.GetCaption(1), "Break");
    EXPECT_EQ(set.GetInterval(2), (TInterval{14, 18}));
    EXPECT_THROW(set.GetCaption(3), EAssertionFailed);
}

} // namespace
