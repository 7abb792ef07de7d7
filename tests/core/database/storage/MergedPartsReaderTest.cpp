/*
 * Checks a reader that merges several already sorted SQLite result sets into one stream, giving a
 * row found in more than one of them once. Most checks build small in-memory tables, hand one
 * query per table to the reader and compare its rows with a known list or with SQLite's own UNION
 * over the same tables. The sort keys given to the reader have to match the ORDER BY of the
 * queries it is given, since it merges and does not sort. The last test feeds it parts that are
 * opened on demand and counts how many were opened.
 */
#include "core/database/storage/MergedPartsReader.h"
#include "core/database/sql/SqliteConnection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace kord;

namespace {

// Two groups of rows, each sorted by SQLite, merged by the reader, against SQLite's own sort of
// them all: mixed kinds, equal numbers of two kinds, texts beyond ASCII, and rows found in both groups.
class MergedPartsReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        Db = std::make_unique<TSqliteConnection>(":memory:");
        // The columns have no declared type, so SQLite keeps each value's own kind. The number n
        // tells rows apart, so a list of n shows the whole order: ascending it begins 1, 14 (both
        // NULL), 11 (-1.5), 8 (2), 5 (2.5). The values 3 and 3.0 compare equal, so n puts 2 before
        // 12. The row ('same', 7) is in both tables.
        Db->ExecuteBatch("CREATE TABLE g1 (v, n); CREATE TABLE g2 (v, n);"
                         "INSERT INTO g1 VALUES (NULL, 1), (3, 2), ('b', 3), (x'00ff', 4), (2.5, 5),"
                         " ('Ärger', 6), ('same', 7);"
                         "INSERT INTO g2 VALUES (2, 8), ('a', 9), (x'00', 10), (-1.5, 11), (3.0, 12),"
                         " ('zz', 13), ('same', 7), (NULL, 14);");
    }

    std::vector<int64_t> Merged(bool descending, int64_t limit) {
        // Sorting by n as well leaves no ties between different rows; without it two correct sorts
        // could differ and the comparison would mean nothing.
        const std::string order = descending ? " ORDER BY v DESC, n DESC" : " ORDER BY v, n";
        std::vector<std::unique_ptr<TSqlReader>> readers;
        readers.push_back(Db->Query("SELECT v, n FROM g1" + order));
        readers.push_back(Db->Query("SELECT v, n FROM g2" + order));
        TMergedPartsReader reader(std::move(readers), {{0, descending}, {1, descending}}, limit);
        std::vector<int64_t> numbers;
        while (reader.Next())
            numbers.push_back(reader.GetInt64(1));
        return numbers;
    }

    std::vector<int64_t> Expected(bool descending, int64_t limit) {
        // UNION, unlike UNION ALL, drops the repeated row, which gives 14 rows out of 15. A limit
        // of 0 adds no LIMIT, because the reader takes 0 as no limit.
        auto reader = Db->Query(std::string("SELECT n FROM (SELECT v, n FROM g1 UNION SELECT v, n FROM g2)") +
                                (descending ? " ORDER BY v DESC, n DESC" : " ORDER BY v, n") +
                                (limit > 0 ? " LIMIT " + std::to_string(limit) : std::string()));
        std::vector<int64_t> numbers;
        while (reader->Next())
            numbers.push_back(reader->GetInt64(0));
        return numbers;
    }

    std::unique_ptr<TSqliteConnection> Db;
};

} // namespace

TEST_F(MergedPartsReaderTest, MergesAsOneUnionOfTheGroupsWould) {
    for (bool descending : {false, true})
        for (int64_t limit : {0, 1, 5}) {
            const auto expected = Expected(descending, limit);
            // Two empty lists would compare equal, so an empty expectation must stop the test.
            ASSERT_FALSE(expected.empty());
            EXPECT_EQ(Merged(descending, limit), expected)
                << "descending " << descending << " limit " << limit;
        }
}

TEST_F(MergedPartsReaderTest, WithoutOrderGivesGroupAfterGroupEachRowOnce) {
    std::vector<std::unique_ptr<TSqlReader>> readers;
    readers.push_back(Db->Query("SELECT n, v FROM g2 ORDER BY rowid"));
    readers.push_back(Db->Query("SELECT n, v FROM g1 ORDER BY rowid"));
    // With no sort keys there is nothing to merge by, and the readers are drained in the order
    // given.
    TMergedPartsReader reader(std::move(readers), {}, 0);
    std::vector<int64_t> numbers;
    while (reader.Next()) {
        numbers.push_back(reader.GetInt64(0));
        EXPECT_EQ(reader.GetFieldCount(), 2);
        EXPECT_EQ(reader.GetColumnName(1), "v");
    }
    // All of g2 comes first, with 7 in its place there; when g1 follows, its own 7 is left out.
    EXPECT_EQ(numbers, (std::vector<int64_t>{8, 9, 10, 11, 12, 13, 7, 14, 1, 2, 3, 4, 5, 6}));
    EXPECT_THROW(reader.GetValue(0), ESqlError) << "no row after the end";
    // The groups' statements are gone: their names stay.
    EXPECT_EQ(reader.GetFieldCount(), 2);
    EXPECT_EQ(reader.GetColumnName(0), "n");
    EXPECT_EQ(*reader.GetColumnNames(), (std::vector<std::string>{"n", "v"}));
    EXPECT_THROW(reader.GetColumnName(2), ESqlError);
}

TEST_F(MergedPartsReaderTest, ARowRepeatedAmongOthersWithItsSortKeysComesOnce) {
    // Sorted by v alone: the rows of one v come in no set order, the repeated one anywhere among them.
    Db->ExecuteBatch("CREATE TABLE h1 (v, n); CREATE TABLE h2 (v, n); CREATE TABLE h3 (v, n);"
                     "INSERT INTO h1 VALUES (1, 10), (5, 11), (5, 12), (5, 13), (9, 14);"
                     "INSERT INTO h2 VALUES (5, 21), (5, 13), (5, 22), (9, 14), (9, 23);"
                     "INSERT INTO h3 VALUES (5, 12), (7, 31), (9, 23);");
    for (bool descending : {false, true}) {
        // The rowid keeps the insertion order within one v, so a repeated row stands at different
        // places: (5, 13) is the third five of h1 but the second of h2. Comparing just the current
        // rows of the readers would miss it.
        const std::string order = descending ? " ORDER BY v DESC, rowid" : " ORDER BY v, rowid";
        std::vector<std::unique_ptr<TSqlReader>> readers;
        for (const char* table : {"h1", "h2", "h3"})
            readers.push_back(Db->Query(std::string("SELECT v, n FROM ") + table + order));
        TMergedPartsReader reader(std::move(readers), {{0, descending}}, 0);
        // A multiset leaves the order within one v open but still shows a row that came twice. The
        // 13 stored rows hold four repeats, so 9 must remain.
        std::multiset<std::pair<int64_t, int64_t>> rows;
        std::vector<int64_t> keys;
        while (reader.Next()) {
            rows.emplace(reader.GetInt64(0), reader.GetInt64(1));
            keys.push_back(reader.GetInt64(0));
        }
        EXPECT_EQ(rows, (std::multiset<std::pair<int64_t, int64_t>>{
                            {1, 10}, {5, 11}, {5, 12}, {5, 13}, {5, 21}, {5, 22}, {7, 31}, {9, 14}, {9, 23}}))
            << "descending " << descending;
        EXPECT_TRUE(descending ? std::is_sorted(keys.rbegin(), keys.rend())
                               : std::is_sorted(keys.begin(), keys.end()));
    }
}

TEST_F(MergedPartsReaderTest, PartsOpenOnlyWhenTheirRowsMayComeWithinTheLimit) {
    // Three parts newest first by their highest v; the second overlaps the first.
    Db->ExecuteBatch("CREATE TABLE p1 (v, n); CREATE TABLE p2 (v, n); CREATE TABLE p3 (v, n);"
                     "INSERT INTO p1 VALUES (90, 1), (80, 2), (70, 3), (60, 4);"
                     "INSERT INTO p2 VALUES (75, 5), (65, 6), (50, 7);"
                     "INSERT INTO p3 VALUES (40, 8), (30, 9);");
    auto parts = std::make_shared<std::vector<TMergedPartsReader::TLazySource>>();
    // The later sources carry their part's highest v, 75 and 40, which the reader can weigh
    // against its next row while the part is still shut. The first has no such value.
    parts->push_back({TSqlValue(), true});
    parts->push_back({TSqlValue(int64_t(75)), false});
    parts->push_back({TSqlValue(int64_t(40)), false});
    struct TCase {
        int64_t Limit;
        bool FirstSaysEnough;
        std::vector<int64_t> Rows;
        size_t Opened;
    };
    const std::vector<TCase> cases = {
        {2, false, {1, 2}, 1},             // 80 goes before 75: the second part stays shut
        {3, false, {1, 2, 5}, 2},          // 70 does not: it opens, and its 75 comes first
        {6, false, {1, 2, 5, 3, 6, 4}, 2}, // 60 goes before 40: the third stays shut
        {0, false, {1, 2, 5, 3, 6, 4, 7, 8, 9}, 3},
        {3, true, {1, 2, 3}, 1}, // the first part's statement answered for every later part
    };
    for (const TCase& c : cases) {
        std::vector<size_t> opened;
        const bool firstSaysEnough = c.FirstSaysEnough;
        // The index counts from 0 while the tables count from p1. Setting enough in the first call
        // tells the reader to open nothing more, which is why the last case gives 70 (row 3)
        // although p2 holds a 75.
        TMergedPartsReader::TOpenPart open = [&](size_t index, int64_t, bool& enough) {
            opened.push_back(index);
            enough = index == 0 && firstSaysEnough;
            return Db->Query("SELECT v, n FROM p" + std::to_string(index + 1) + " ORDER BY v DESC");
        };
        TMergedPartsReader reader(parts, open, {{0, true}}, c.Limit);
        std::vector<int64_t> rows;
        while (reader.Next())
            rows.push_back(reader.GetInt64(1));
        EXPECT_EQ(rows, c.Rows) << "limit " << c.Limit;
        EXPECT_EQ(reader.GetOpenedCount(), c.Opened) << "limit " << c.Limit;
    }
}
