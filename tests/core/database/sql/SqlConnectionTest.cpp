// The SQL interface on a real engine: the same tests run on SQLite and on PostgreSQL.
#include "core/database/sql/PgConnection.h"
#include "core/database/sql/PgCursorReader.h"
#include "core/database/sql/SqlCommandHelpers.h"
#include "core/database/sql/SqlTransaction.h"
#include "core/database/sql/SqliteConnection.h"
#include "rtl/StringUtils.h"
#include "support/SqlFixture.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>

using namespace kord;
using namespace kord::test;

namespace {

std::string Q(std::string_view name) {
    return QuoteIdentifier(name);
}

int64_t Count(TSqlConnection& db, std::string_view table) {
    return db.QueryValue("SELECT count(*) FROM " + Q(table)).AsInt64();
}

std::string ErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const ESqlError& e) {
        return e.what();
    }
    return "(no error)";
}

// 2024-02-29 13:45:12.345 as days since 1899-12-30.
double SampleDateTime() {
    using namespace std::chrono;
    const auto days = (sys_days(year(2024) / 2 / 29) - sys_days(year(1899) / 12 / 30)).count();
    return days + (13 * 3600 + 45 * 60 + 12.345) / 86400.0;
}

TSqlBlob AllBytes() {
    TSqlBlob bytes(256);
    for (int i = 0; i < 256; ++i)
        bytes[i] = static_cast<uint8_t>(i);
    return bytes;
}

std::string Repeat(std::string_view text, int times) {
    std::string result;
    for (int i = 0; i < times; ++i)
        result += text;
    return result;
}

struct TValueCase {
    TSqlColumnKind Kind;
    TSqlValue Value;
};

const std::vector<TValueCase>& ValueCases() {
    static const std::vector<TValueCase> cases = {
        {ckInt8, -128},
        {ckInt8, 127},
        {ckInt8, 0},
        {ckUInt8, 255},
        {ckInt16, -32768},
        {ckInt16, 32767},
        {ckUInt16, 65535},
        {ckInt32, std::numeric_limits<int32_t>::min()},
        {ckInt32, std::numeric_limits<int32_t>::max()},
        {ckUInt32, std::numeric_limits<uint32_t>::max()},
        {ckInt64, std::numeric_limits<int64_t>::min()},
        {ckInt64, std::numeric_limits<int64_t>::max()},
        {ckDouble, -0.0},
        {ckDouble, 0.0},
        {ckDouble, 1e-300},
        {ckDouble, std::numeric_limits<double>::denorm_min()},
        {ckDouble, std::numeric_limits<double>::max()},
        {ckDouble, -1.0 / 3},
        {ckDouble, 0.1},
        {ckDouble, 9007199254740993.0},
        {ckDateTime, SampleDateTime()},
        {ckString, ""},
        {ckString, "Grüße aus Köln – 東京 ✓"},
        {ckString, Repeat("é", 255)},
        {ckText, "'; DROP TABLE \"Sample\"; --"},
        {ckText, Repeat("Zutrittskontrolle – ∑ ", 5000)},
        {ckBlob, TSqlBlob{}},
        {ckBlob, TSqlBlob{0}},
        {ckBlob, TSqlBlob{0, 1, 0, 255, 0}},
        {ckBlob, AllBytes()},
    };
    return cases;
}

constexpr TSqlColumnKind AllKinds[] = {ckInt8,  ckUInt8,  ckInt16,    ckUInt16, ckInt32, ckUInt32,
                                       ckInt64, ckDouble, ckDateTime, ckString, ckText,  ckBlob};

std::string KindColumn(TSqlColumnKind kind) {
    return "K" + std::to_string(kind);
}

// The typed getter that fits the value reads it back exactly as well.
void ExpectTypedRead(const TSqlReader& reader, int index, const TSqlValue& expected) {
    switch (expected.Kind()) {
    case vkNull:
        EXPECT_TRUE(reader.IsNull(index));
        EXPECT_EQ(reader.GetInt64(index), 0);
        EXPECT_EQ(reader.GetText(index), "");
        EXPECT_TRUE(reader.GetBlob(index).empty());
        break;
    case vkInteger:
        EXPECT_EQ(reader.GetInt64(index), expected.AsInt64());
        break;
    case vkDouble:
        EXPECT_EQ(std::bit_cast<uint64_t>(reader.GetDouble(index)),
                  std::bit_cast<uint64_t>(expected.AsDouble()));
        break;
    case vkText:
        EXPECT_EQ(reader.GetText(index), expected.AsText());
        break;
    case vkBlob:
        EXPECT_EQ(reader.GetBlob(index), expected.AsBlob());
        break;
    }
    if (!expected.IsNull()) {
        EXPECT_FALSE(reader.IsNull(index));
    }
}

} // namespace

TEST_F(SqlTest, EveryKindOfValueComesBackExactlyFromColumnsAndParameters) {
    const TSqlDialect& dialect = Connection->Dialect();
    std::string create = "CREATE TABLE \"Sample\" (\"Id\" " + dialect.ColumnType(ckInt64) + " PRIMARY KEY";
    std::string insert = "INSERT INTO \"Sample\" VALUES ($1";
    for (TSqlColumnKind kind : AllKinds) {
        create += ", " + Q(KindColumn(kind)) + " " + dialect.ColumnType(kind);
        insert += ", $" + std::to_string(kind + 2);
    }
    Connection->Execute(create + ")");

    // One row per case: its value in the column of its kind, NULL in every other column.
    const auto& cases = ValueCases();
    auto command = Connection->Prepare(insert + ")");
    for (std::size_t row = 0; row < cases.size(); ++row) {
        command->Bind(1, row);
        for (TSqlColumnKind kind : AllKinds)
            command->Bind(kind + 2, kind == cases[row].Kind ? cases[row].Value : TSqlValue());
        EXPECT_EQ(command->Execute(), 1);
    }

    // A server gives a text's rows as text until it has seen their columns, then in binary form: the
    // third read of the same text is in binary form, and every read reads the same.
    for (int read = 1; read <= 3; ++read) {
        SCOPED_TRACE("read " + std::to_string(read));
        auto reader = Connection->Query("SELECT * FROM \"Sample\" ORDER BY \"Id\"");
        ASSERT_EQ(reader->GetFieldCount(), 13);
        EXPECT_EQ(reader->GetColumnName(1), KindColumn(AllKinds[0]));
        for (const TValueCase& expected : cases) {
            SCOPED_TRACE(expected.Value.ToString().substr(0, 60));
            ASSERT_TRUE(reader->Next());
            for (TSqlColumnKind kind : AllKinds) {
                const TSqlValue wanted = kind == expected.Kind ? expected.Value : TSqlValue();
                EXPECT_EQ(reader->GetValue(kind + 1), wanted) << KindColumn(kind);
                ExpectTypedRead(*reader, kind + 1, wanted);
            }
            // Every column at once, last first, into room that held other values, reads as each alone.
            std::vector<int> columns;
            for (int column = reader->GetFieldCount() - 1; column >= 0; --column)
                columns.push_back(column);
            std::vector<TSqlValue> values(columns.size(), TSqlValue("stale"));
            values.front() = 2.5;
            values.back() = int64_t{7};
            reader->GetValues(columns, values);
            for (std::size_t i = 0; i < columns.size(); ++i)
                EXPECT_EQ(values[i], reader->GetValue(columns[i])) << reader->GetColumnName(columns[i]);
            EXPECT_THROW(reader->GetValues(columns, std::span(values).first(2)), ESqlError);
            const int outside[] = {0, reader->GetFieldCount()};
            EXPECT_THROW(reader->GetValues(outside, std::span(values).first(2)), ESqlError);
        }
        EXPECT_FALSE(reader->Next());
        std::vector<TSqlValue> none(1);
        const int first[] = {0};
        EXPECT_THROW(reader->GetValues(first, none), ESqlError);
    }

    // The same values straight through a parameter, and NULL.
    for (const TValueCase& expected : cases)
        EXPECT_EQ(Connection->QueryValue("SELECT $1", {expected.Value}), expected.Value);
    EXPECT_TRUE(Connection->QueryValue("SELECT $1", {nullptr}).IsNull());

    // The date-time keeps its milliseconds.
    const double stored = Connection
                              ->QueryValue("SELECT " + Q(KindColumn(ckDateTime)) + " FROM \"Sample\" WHERE " +
                                           Q(KindColumn(ckDateTime)) + " IS NOT NULL")
                              .AsDouble();
    const auto milliseconds = std::llround((stored - std::floor(stored)) * 86400000.0);
    EXPECT_EQ(milliseconds % 1000, 345);
    EXPECT_EQ(milliseconds / 1000, 13 * 3600 + 45 * 60 + 12);
}

TEST_F(SqlTest, ParametersAreBoundByNumberInAnyOrderAndMayRepeat) {
    EXPECT_EQ(Connection->QueryValue("SELECT $2 || $1 || $2", {"a", "b"}), TSqlValue("bab"));
    auto reader = Connection->Query("SELECT $2, $1, $1 + $2", {40, 2});
    ASSERT_TRUE(reader->Next());
    EXPECT_EQ(reader->GetInt64(0), 2);
    EXPECT_EQ(reader->GetInt64(1), 40);
    EXPECT_EQ(reader->GetInt64(2), 42);

    Connection->Execute("CREATE TABLE \"Pair\" (\"A\" " + Connection->Dialect().ColumnType(ckText) +
                        ", \"B\" " + Connection->Dialect().ColumnType(ckText) + ")");
    const std::string hostile = "x'); DELETE FROM \"Pair\"; --";
    Connection->Execute("INSERT INTO \"Pair\" (\"B\", \"A\") VALUES ($1, $1)", {hostile});
    EXPECT_EQ(
        Connection->QueryValue("SELECT count(*) FROM \"Pair\" WHERE \"A\" = $1 AND \"B\" = $1", {hostile}),
        TSqlValue(1));

    // A missing value raises instead of reading as NULL; so does any other placeholder syntax.
    EXPECT_THROW(Connection->QueryValue("SELECT $1, $2", {1}), ESqlError);
    EXPECT_THROW(Connection->QueryValue("SELECT ?", {1}), ESqlError);
    EXPECT_THROW(Connection->QueryValue("SELECT $1, :name", {1}), ESqlError);

    // A $n inside a quoted text, a quoted name or a comment is no parameter.
    auto quoted = Connection->Query("SELECT '$1 $2', $1 AS \"$2\" /* $3 */ -- $4\n", {7});
    ASSERT_TRUE(quoted->Next());
    EXPECT_EQ(quoted->GetText(0), "$1 $2");
    EXPECT_EQ(quoted->GetInt64(1), 7);
    EXPECT_EQ(quoted->GetColumnName(1), "$2");
}

TEST_F(SqlTest, ColumnNamesOutliveTheRowsAndFollowTheTableAsItChanges) {
    const std::string text = Connection->Dialect().ColumnType(ckText);
    Connection->Execute("CREATE TABLE \"Named\" (\"A\" " + text + ", \"B\" " + text + ")");
    Connection->Execute("INSERT INTO \"Named\" (\"A\", \"B\") VALUES ('1', '2')");
    const std::string select = "SELECT * FROM \"Named\"";
    auto names = [&] {
        auto reader = Connection->Query(select);
        while (reader->Next()) {}
        // Asked for at the end, as a merge of several parts asks the part that ends.
        return *reader->GetColumnNames();
    };
    EXPECT_EQ(names(), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(names(), (std::vector<std::string>{"A", "B"})) << "the same statement run again";
    // The statement kept from the runs before is compiled again for the renamed column.
    Connection->Execute("ALTER TABLE \"Named\" RENAME COLUMN \"B\" TO \"C\"");
    EXPECT_EQ(names(), (std::vector<std::string>{"A", "C"}));
}

TEST_F(SqlTest, BatchRaisesWithTheServersTextOfItsFirstFailingStatement) {
    Connection->ExecuteBatch(
        "CREATE TABLE \"A\" (\"X\" INTEGER); INSERT INTO \"A\" VALUES (1); INSERT INTO \"A\" VALUES (2)");
    EXPECT_EQ(Count(*Connection, "A"), 2);

    const std::string error = ErrorOf([&] {
        Connection->ExecuteBatch("INSERT INTO \"A\" VALUES (3); INSERT INTO \"Missing\" VALUES (4); "
                                 "INSERT INTO \"A\" VALUES (5)");
    });
    EXPECT_NE(error.find("Missing"), std::string::npos) << error;
    EXPECT_NE(error.find(IsPostgres() ? "does not exist" : "no such table"), std::string::npos) << error;
    // SQLite keeps the statement before the failure; PostgreSQL ran the batch as one transaction.
    EXPECT_EQ(Count(*Connection, "A"), IsPostgres() ? 2 : 3);
    EXPECT_FALSE(Connection->InTransaction());
    // A batch has no values to bind.
    EXPECT_THROW(Connection->ExecuteBatch("INSERT INTO \"A\" VALUES ($1)"), ESqlError);
}

TEST_F(SqlTest, ReadersNestAndInterleaveOnOneConnection) {
    Connection->ExecuteBatch(
        "CREATE TABLE \"Parent\" (\"Id\" INTEGER); CREATE TABLE \"Child\" (\"ParentId\" INTEGER, "
        "\"Name\" TEXT); CREATE TABLE \"Visit\" (\"ParentId\" INTEGER)");
    for (int parent = 1; parent <= 3; ++parent) {
        Connection->Execute("INSERT INTO \"Parent\" VALUES ($1)", {parent});
        for (const char* name : {"a", "b"})
            Connection->Execute("INSERT INTO \"Child\" VALUES ($1, $2)",
                                {parent, std::to_string(parent) + name});
    }

    std::string seen;
    auto parents = Connection->Query("SELECT \"Id\" FROM \"Parent\" ORDER BY \"Id\"");
    while (parents->Next()) {
        const int64_t id = parents->GetInt64(0);
        auto children = Connection->Query(
            "SELECT \"Name\" FROM \"Child\" WHERE \"ParentId\" = $1 ORDER BY \"Name\"", {id});
        while (children->Next())
            seen += children->GetText(0) + " ";
        Connection->Execute("INSERT INTO \"Visit\" VALUES ($1)", {id});
    }
    EXPECT_EQ(seen, "1a 1b 2a 2b 3a 3b ");
    EXPECT_EQ(Count(*Connection, "Visit"), 3);

    // Two open readers read alternately.
    const std::string numbers =
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
        "SELECT i FROM n";
    auto first = Connection->Query(numbers);
    ASSERT_TRUE(first->Next());
    auto second = Connection->Query(numbers);
    int64_t sumFirst = first->GetInt64(0), sumSecond = 0;
    bool moreFirst = true, moreSecond = true;
    while (moreFirst || moreSecond) {
        if (moreSecond && (moreSecond = second->Next())) sumSecond += second->GetInt64(0);
        if (moreFirst && (moreFirst = first->Next())) sumFirst += first->GetInt64(0);
    }
    EXPECT_EQ(sumFirst, 500500);
    EXPECT_EQ(sumSecond, 500500);

    // A reader left half-read does not block the connection.
    {
        auto abandoned = Connection->Query(numbers);
        ASSERT_TRUE(abandoned->Next());
    }
    EXPECT_EQ(Connection->QueryValue("SELECT 7"), TSqlValue(7));
    EXPECT_THROW(first->GetInt64(0), ESqlError);
}

// A query read whole tells its rows and any row's values before its first step, leaves the connection
// free at once, and then steps through the same rows; a failure is raised as it runs.
TEST_F(SqlTest, AQueryReadWholeShowsItsLastRowFirst) {
    auto* server = dynamic_cast<TPgConnection*>(Connection.get());
    if (!server) GTEST_SKIP() << "PostgreSQL only";
    const std::string sql = "SELECT i, 'row ' || i, i / 2.0, NULL FROM generate_series(1, $1) AS s(i) "
                            "ORDER BY i DESC";
    for (int run = 0; run < 2; ++run) { // the second runs the statement prepared
        auto rows = server->QueryWhole(sql, {int64_t{3}});
        ASSERT_EQ(rows->GetRowCount(), 3);
        EXPECT_EQ(rows->GetValueAt(2, 0), TSqlValue(1));
        EXPECT_EQ(rows->GetValueAt(0, 1), TSqlValue("row 3"));
        EXPECT_EQ(rows->GetValueAt(1, 2), TSqlValue(1.0));
        EXPECT_TRUE(rows->GetValueAt(0, 3).IsNull());
        EXPECT_THROW(rows->GetValueAt(3, 0), ESqlError);
        EXPECT_EQ(Connection->QueryValue("SELECT 7"), TSqlValue(7));
        std::vector<int64_t> seen;
        while (rows->Next())
            seen.push_back(rows->GetInt64(0));
        EXPECT_EQ(seen, (std::vector<int64_t>{3, 2, 1}));
    }
    EXPECT_EQ(server->QueryWhole(sql, {int64_t{0}})->GetRowCount(), 0);
    EXPECT_THROW(server->QueryWhole("SELECT 1 / 0", {}), ESqlError);
    EXPECT_EQ(Connection->QueryValue("SELECT 8"), TSqlValue(8));
}

namespace {

std::string Attempt(const std::function<std::string()>& read) {
    try {
        return read();
    } catch (const ESqlError& e) {
        return std::string("error: ") + e.what();
    }
}

std::string Hex(const TSqlBlob& bytes) {
    static constexpr char Digits[] = "0123456789abcdef";
    std::string text;
    for (const uint8_t byte : bytes) {
        text += Digits[byte >> 4];
        text += Digits[byte & 15];
    }
    return text;
}

std::string Shown(const TSqlValue& value) {
    switch (value.Kind()) {
    case vkNull:
        return "null";
    case vkInteger:
        return "integer " + std::to_string(value.AsInt64());
    case vkDouble:
        return "double " + std::to_string(std::bit_cast<uint64_t>(value.AsDouble()));
    case vkText:
        return "text " + value.AsText();
    case vkBlob:
        return "blob " + Hex(value.AsBlob());
    }
    return {};
}

// Everything the reader tells of a value, failures with their messages, to compare two reads of it.
std::string ReadsOf(const TSqlReader& reader, int index) {
    return Attempt([&] { return reader.IsNull(index) ? std::string("NULL") : std::string("set"); }) + " | " +
           Attempt([&] { return std::to_string(reader.GetInt64(index)); }) + " | " +
           Attempt([&] { return std::to_string(std::bit_cast<uint64_t>(reader.GetDouble(index))); }) + " | " +
           Attempt([&] { return reader.GetText(index); }) + " | " +
           Attempt([&] { return Hex(reader.GetBlob(index)); }) + " | " +
           Attempt([&] { return Shown(reader.GetValue(index)); });
}

std::vector<std::string> ReadAll(TSqlReader& reader) {
    std::vector<std::string> reads;
    while (reader.Next())
        for (int index = 0; index < reader.GetFieldCount(); ++index)
            reads.push_back(reader.GetColumnName(index) + ": " + ReadsOf(reader, index));
    return reads;
}

std::vector<std::string> ReadAt(const TPgRowsReader& rows) {
    std::vector<std::string> reads;
    for (int64_t row = 0; row < rows.GetRowCount(); ++row)
        for (int index = 0; index < rows.GetFieldCount(); ++index)
            reads.push_back(Attempt([&] { return Shown(rows.GetValueAt(row, index)); }));
    return reads;
}

struct TTypedValues {
    std::string Type;
    std::vector<std::string> Literals;
};

} // namespace

// The rows of a statement run again come in binary form where every column's type allows: every read of
// every value, and every failure, is the same as from the text form of its first run.
TEST_F(SqlTest, RowsInBinaryFormReadAsInTextForm) {
    auto* server = dynamic_cast<TPgConnection*>(Connection.get());
    if (!server) GTEST_SKIP() << "PostgreSQL only";
    const std::vector<TTypedValues> cases = {
        {"smallint", {"-32768", "32767", "0"}},
        {"integer", {"-2147483648", "2147483647"}},
        {"bigint", {"-9223372036854775808", "9223372036854775807", "42"}},
        {"oid", {"4294967295"}},
        {"boolean", {"true", "false"}},
        {"real", {"0.1", "123456", "1234567", "-0", "1e-05", "3.4028235e38", "1e-45", "NaN", "-Infinity"}},
        {"double precision",
         {"0.1", "-0", "2", "0.0001", "1e-05", "1e14", "1e15", "123456789012345680000",
          "-1.7976931348623157e308", "5e-324", "9007199254740993", "NaN", "Infinity"}},
        {"numeric",
         {"0", "42", "-42", "5.00", "0.001", "-0.5", "12345.6789", "10000", "100000000",
          "0.00000000000000000001", "9223372036854775807", "-9223372036854775808", "9223372036854775808",
          "-123456789012345678901234567890.123", "NaN", "Infinity", "-Infinity"}},
        {"bytea", {"", "\\x00", "\\x0001ff00"}},
        {"text", {"", "Grüße aus Köln – 東京 ✓", "42", "1.5"}},
        {"character varying(20)", {"Zutritt ∑"}},
        {"character(4)", {"ab"}},
        {"name", {"Tessornet_01"}},
        // Not decoded from binary form: the statement's rows stay in text form.
        {"timestamp", {"2024-02-29 13:45:12.345"}},
    };
    for (const TTypedValues& values : cases) {
        SCOPED_TRACE(values.Type);
        std::string sql = "SELECT n, v FROM (VALUES ";
        for (std::size_t i = 0; i < values.Literals.size(); ++i)
            sql +=
                StrFormat("(%s, CAST('%s' AS %s)), ", {std::to_string(i), values.Literals[i], values.Type});
        sql += StrFormat("(-1, CAST(NULL AS %s))) AS t(n, v) ORDER BY n", {values.Type});
        auto command = Connection->Prepare(sql);
        std::vector<std::string> first;
        std::vector<std::string> firstAt;
        // Prepared on the server at its second run, the statement's rows come in binary form from the
        // run after; a command takes the prepared statement over, and the query in a transaction goes out
        // in one pipeline with its BEGIN.
        for (int run = 0; run < 4; ++run) {
            SCOPED_TRACE(run);
            const std::vector<std::string> streamed = ReadAll(*Connection->Query(sql));
            if (run == 0) first = streamed;
            EXPECT_EQ(streamed, first);
            auto whole = server->QueryWhole(sql, {});
            const std::vector<std::string> at = ReadAt(*whole);
            if (run == 0) firstAt = at;
            EXPECT_EQ(at, firstAt);
            EXPECT_EQ(ReadAll(*whole), first);
            EXPECT_EQ(ReadAll(*command->ExecuteQuery()), first);
            Connection->BeginRead();
            EXPECT_EQ(ReadAll(*Connection->Query(sql)), first);
            Connection->Commit();
        }
        ASSERT_EQ(first.size(), 2 * (values.Literals.size() + 1));
        // Through a cursor, whose pages after the first come in binary form.
        const std::string many = "SELECT t.n, t.v FROM (" + sql +
                                 ") AS t CROSS JOIN generate_series(1, 70) AS c(i) ORDER BY c.i, t.n";
        const std::vector<std::string> expected = ReadAll(*Connection->Query(many));
        ASSERT_GT(expected.size(), 2 * TPgCursorReader::FirstPage);
        Connection->BeginRead();
        TPgCursorReader cursor(*server, many, {});
        EXPECT_EQ(ReadAll(cursor), expected);
        Connection->Commit();
    }
    // A cursor whose first page is read alone, by the statement with a limit, and declared after it
    // past that page's rows: the same rows once each, whether the first page came short, just full or
    // the rows go on for pages; run again, by the statements kept prepared.
    for (const int rows : {10, static_cast<int>(TPgCursorReader::FirstPage), 500}) {
        SCOPED_TRACE(rows);
        const std::string sql = "SELECT i, i * 7 AS v FROM generate_series(1, " + std::to_string(rows) +
                                ") AS s(i) ORDER BY i DESC";
        const std::vector<std::string> expected = ReadAll(*Connection->Query(sql));
        for (int run = 0; run < 3; ++run) {
            Connection->Begin(tmSnapshot);
            TPgCursorReader cursor(*server, sql, {}, true);
            EXPECT_EQ(ReadAll(cursor), expected);
            Connection->Commit();
        }
    }

    // What the forms are read as.
    auto value = [&](const std::string& literal, const std::string& type) {
        const std::string sql = "SELECT CAST('" + literal + "' AS " + type + ")";
        for (int run = 0; run < 2; ++run)
            Connection->QueryValue(sql);
        return Connection->QueryValue(sql);
    };
    EXPECT_EQ(value("true", "boolean"), TSqlValue(1));
    EXPECT_EQ(value("42", "numeric"), TSqlValue(42));
    EXPECT_EQ(value("-9223372036854775808", "numeric"), TSqlValue(std::numeric_limits<int64_t>::min()));
    EXPECT_EQ(value("5.00", "numeric"), TSqlValue(5.0));
    EXPECT_EQ(value("9223372036854775808", "numeric"), TSqlValue(9223372036854775808.0));
    EXPECT_EQ(value("0.1", "real"), TSqlValue(0.1));
    EXPECT_EQ(value("\\x0001ff00", "bytea"), TSqlValue(TSqlBlob{0, 1, 255, 0}));
    const std::string floats = "SELECT CAST(1e15 AS double precision), CAST(1234567 AS real), "
                               "CAST(-0.00001 AS double precision), CAST('ab' AS character(4)), "
                               "CAST(-12.50 AS numeric), CAST('\\x00ff' AS bytea), CAST('t' AS text)";
    for (int run = 0; run < 3; ++run) {
        auto reader = Connection->Query(floats);
        ASSERT_TRUE(reader->Next());
        EXPECT_EQ(reader->GetText(0), "1e+15");
        EXPECT_EQ(reader->GetText(1), "1.234567e+06");
        EXPECT_EQ(reader->GetText(2), "-1e-05");
        EXPECT_EQ(reader->GetText(3), "ab  ");
        EXPECT_EQ(reader->GetText(4), "-12.50");
        EXPECT_EQ(reader->GetText(5), "\\x00ff");
        EXPECT_EQ(ErrorOf([&] { reader->GetInt64(4); }), "Column \"numeric\" holds no integer");
        EXPECT_EQ(ErrorOf([&] { reader->GetDouble(6); }), "Column \"text\" holds no number");
    }
}

// A read sent ahead is answered at its first step, or taken into memory when another statement needs
// the connection. In a transaction a failed one leaves the transaction as it was (a missing table tells
// itself as damaged), and reads through cursors go on around it.
TEST_F(SqlTest, AReadSentAheadFailsAloneInItsTransaction) {
    auto* server = dynamic_cast<TPgConnection*>(Connection.get());
    if (!server) GTEST_SKIP() << "PostgreSQL only";
    Connection->Execute("CREATE TABLE \"Item\" (\"Id\" bigint)");
    Connection->Execute("INSERT INTO \"Item\" SELECT i FROM generate_series(1, 300) AS s(i)");
    const std::string items = "SELECT \"Id\" FROM \"Item\" ORDER BY \"Id\"";
    for (int run = 0; run < 2; ++run) { // the second runs the statements prepared
        SCOPED_TRACE(run);
        Connection->BeginRead();
        TPgCursorReader before(*server, items, {});
        ASSERT_TRUE(before.Next());
        auto pending =
            server->SendRead({}, "SELECT \"Id\" + $1 FROM \"Item\" WHERE \"Id\" = 1", {int64_t{4}});
        TPgCursorReader missing(*server, "SELECT * FROM \"Gone\"", {});
        try {
            missing.Next();
            ADD_FAILURE() << "a missing table is read";
        } catch (const ESqlError& error) {
            EXPECT_TRUE(error.IsDamaged()) << error.what();
        }
        ASSERT_TRUE(pending->Next());
        EXPECT_EQ(pending->GetInt64(0), 5);
        EXPECT_FALSE(pending->Next());
        EXPECT_EQ(ErrorOf([&] { server->SendRead({}, "SELECT 1 / 0", {})->Wait(); }), "division by zero");
        EXPECT_EQ(Connection->QueryValue("SELECT 7"), TSqlValue(7));
        std::vector<int64_t> ids{before.GetInt64(0)};
        while (before.Next())
            ids.push_back(before.GetInt64(0));
        ASSERT_EQ(ids.size(), 300u);
        EXPECT_EQ(ids.front(), 1);
        EXPECT_EQ(ids.back(), 300);
        EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
        Connection->Commit();
    }
    // Outside a transaction there is nothing to go back to.
    EXPECT_EQ(ErrorOf([&] { server->SendRead({}, "SELECT 1 / 0", {})->Wait(); }), "division by zero");
    EXPECT_EQ(Connection->QueryValue("SELECT 8"), TSqlValue(8));
}

TEST_F(SqlTest, PreparedCommandRunsManyTimes) {
    const TSqlDialect& dialect = Connection->Dialect();
    Connection->Execute("CREATE TABLE \"Item\" (\"Id\" " + dialect.ColumnType(ckInt64) +
                        " PRIMARY KEY, \"Name\" " + dialect.ColumnType(ckString) + ", \"Weight\" " +
                        dialect.ColumnType(ckDouble) + ")");
    auto insert = Connection->Prepare("INSERT INTO \"Item\" VALUES ($1, $2, $3)");
    Connection->BeginWrite();
    for (int i = 0; i < 2000; ++i) {
        insert->Bind(1, i);
        insert->Bind(2, i % 7 == 0 ? TSqlValue() : TSqlValue("item " + std::to_string(i)));
        insert->Bind(3, i % 5 == 0 ? TSqlValue() : TSqlValue(i * 0.25));
        ASSERT_EQ(insert->Execute(), 1);
    }
    Connection->Commit();
    EXPECT_EQ(Count(*Connection, "Item"), 2000);
    EXPECT_EQ(Connection->QueryValue("SELECT sum(\"Id\") FROM \"Item\""), TSqlValue(1999000));
    EXPECT_EQ(Connection->Execute("UPDATE \"Item\" SET \"Weight\" = 0 WHERE \"Id\" < $1", {10}), 10);

    auto select = Connection->Prepare("SELECT \"Name\", \"Weight\" FROM \"Item\" WHERE \"Id\" = $1");
    for (int id : {7, 8, 1999}) {
        select->Bind(1, id);
        auto reader = select->ExecuteQuery();
        ASSERT_TRUE(reader->Next());
        EXPECT_EQ(reader->IsNull(0), id % 7 == 0);
        if (id % 7 != 0) {
            EXPECT_EQ(reader->GetText(0), "item " + std::to_string(id));
        }
        EXPECT_FALSE(reader->Next());
    }

    // The command runs again while its first reader is still open.
    select->Bind(1, 1998);
    auto earlier = select->ExecuteQuery();
    select->Bind(1, 1997);
    auto later = select->ExecuteQuery();
    ASSERT_TRUE(later->Next());
    ASSERT_TRUE(earlier->Next());
    EXPECT_EQ(earlier->GetText(0), "item 1998");
    EXPECT_EQ(later->GetText(0), "item 1997");

    // Readers of one command, run with the same text twice and then with another, each keep stepping
    // with the text they were run with.
    auto prefixed = Connection->Prepare("SELECT \"Id\" FROM \"Item\" WHERE \"Name\" LIKE $1 ORDER BY \"Id\"");
    const auto expected = [](const std::string& prefix) {
        std::vector<int64_t> ids;
        for (int i = 0; i < 2000; ++i)
            if (i % 7 != 0 && ("item " + std::to_string(i)).starts_with(prefix)) ids.push_back(i);
        return ids;
    };
    prefixed->Bind(1, std::string("item 199%"));
    std::vector<std::unique_ptr<TSqlReader>> readers;
    readers.push_back(prefixed->ExecuteQuery());
    readers.push_back(prefixed->ExecuteQuery());
    prefixed->Bind(1, std::string("item 18%"));
    readers.push_back(prefixed->ExecuteQuery());
    std::vector<std::vector<int64_t>> found(readers.size());
    for (bool more = true; more;) {
        more = false;
        for (size_t i = 0; i < readers.size(); ++i)
            if (readers[i]->Next()) {
                found[i].push_back(readers[i]->GetInt64(0));
                more = true;
            }
    }
    EXPECT_EQ(found[0], expected("item 199"));
    EXPECT_EQ(found[1], expected("item 199"));
    EXPECT_EQ(found[2], expected("item 18"));
    readers.clear();
    prefixed.reset();

    select->Reset();
    EXPECT_THROW(select->ExecuteQuery(), ESqlError);
    select->Bind(2, 1);
    EXPECT_THROW(select->ExecuteQuery(), ESqlError);
    EXPECT_THROW(Connection->Prepare("SELECT 1; SELECT 2")->Execute(), ESqlError);

    // PostgreSQL keeps the server-side statement of a destroyed command for the next command of the same
    // text, and lets it go when the connection's cache of texts lets the text go.
    insert.reset();
    select.reset();
    if (IsPostgres()) {
        const std::string text = "SELECT \"Weight\" FROM \"Item\" WHERE \"Id\" = $1";
        const auto preparedAs = [&] {
            return Connection->QueryValue("SELECT count(*) FROM pg_prepared_statements WHERE statement = $1",
                                          {text});
        };
        for (int run = 0; run < 2; ++run) {
            auto weight = Connection->Prepare(text);
            weight->Bind(1, 12);
            EXPECT_EQ(weight->ExecuteQuery()->Next(), true);
            weight.reset();
            EXPECT_EQ(preparedAs(), TSqlValue(1)) << "run " << run;
        }
        for (int i = 0; i < 200; ++i)
            for (int run = 0; run < 2; ++run)
                Connection->QueryValue("SELECT " + std::to_string(i));
        EXPECT_EQ(preparedAs(), TSqlValue(0));
        EXPECT_LE(Connection->QueryValue("SELECT count(*) FROM pg_prepared_statements").AsInt64(), 130);
    }
}

TEST_F(SqlTest, TransactionsCommitAndRollBack) {
    Connection->Execute("CREATE TABLE \"T\" (\"X\" INTEGER NOT NULL)");
    EXPECT_FALSE(Connection->InTransaction());
    Connection->BeginWrite();
    EXPECT_TRUE(Connection->InTransaction());
    EXPECT_THROW(Connection->BeginRead(), ESqlError);
    Connection->Execute("INSERT INTO \"T\" VALUES (1)");
    Connection->Rollback();
    EXPECT_FALSE(Connection->InTransaction());
    EXPECT_EQ(Count(*Connection, "T"), 0);
    EXPECT_NO_THROW(Connection->Rollback());
    EXPECT_THROW(Connection->Commit(), ESqlError);

    Connection->BeginRead();
    auto reader = Connection->Query("SELECT \"X\" FROM \"T\"");
    EXPECT_TRUE(Connection->InTransaction());
    Connection->Commit();
    EXPECT_FALSE(reader->Next());

    // A statement fails inside the transaction: PostgreSQL has then aborted the transaction and its
    // COMMIT raises; SQLite undid the failed statement alone and commits the rest.
    Connection->BeginWrite();
    Connection->Execute("INSERT INTO \"T\" VALUES (2)");
    EXPECT_THROW(Connection->Execute("INSERT INTO \"T\" VALUES (NULL)"), ESqlError);
    if (IsPostgres()) {
        EXPECT_THROW(Connection->Commit(), ESqlError);
        EXPECT_EQ(Count(*Connection, "T"), 0);
    } else {
        Connection->Commit();
        EXPECT_EQ(Count(*Connection, "T"), 1);
    }
    EXPECT_FALSE(Connection->InTransaction());
}

// A read's commit sent without waiting ends the transaction on the server at once: a writer that the
// read's row lock held back goes on before the reader sends anything more, and the reader's next
// statements and transactions run as after any commit.
TEST_F(SqlTest, ACommitSentWithoutWaitingEndsTheTransactionAtOnce) {
    Connection->Execute("CREATE TABLE \"T\" (\"X\" INTEGER NOT NULL)");
    Connection->Execute("INSERT INTO \"T\" VALUES (1)");
    Connection->BeginRead();
    // PostgreSQL keeps a row lock to the end of the transaction; SQLite's readers lock no writer out.
    EXPECT_EQ(
        Connection->QueryValue(std::string("SELECT \"X\" FROM \"T\"") + (IsPostgres() ? " FOR SHARE" : ""))
            .AsInt64(),
        1);
    Connection->CommitWithoutWaiting();
    EXPECT_FALSE(Connection->InTransaction());
    EXPECT_THROW(Connection->CommitWithoutWaiting(), ESqlError);
    auto other = Open();
    // A writer still waiting for the lock is cancelled.
    other->SetCommandTimeout(std::chrono::seconds(3));
    EXPECT_EQ(other->Execute("UPDATE \"T\" SET \"X\" = 2"), 1);
    Connection->BeginWrite();
    Connection->Execute("INSERT INTO \"T\" VALUES (3)");
    Connection->Commit();
    EXPECT_EQ(other->QueryValue("SELECT sum(\"X\") FROM \"T\"").AsInt64(), 5);
    EXPECT_FALSE(Connection->InTransaction());
}

// The guard's undo steps restore the caller's own state exactly when the work is abandoned: on the
// way out by an exception, latest first, also for a guard inside another's transaction, and never
// after a commit.
TEST_F(SqlTest, TransactionGuardUndoesTheCallersStateOnlyWhenAbandoned) {
    Connection->Execute("CREATE TABLE \"T\" (\"X\" INTEGER NOT NULL)");
    std::vector<std::string> undone;
    try {
        TSqlTransaction transaction(*Connection, tmWrite);
        transaction.OnRollback([&] { undone.push_back("first"); });
        transaction.OnRollback([&] {
            undone.push_back("failing");
            throw std::runtime_error("undo failed");
        });
        transaction.OnRollback([&] { undone.push_back("last"); });
        Connection->Execute("INSERT INTO \"T\" VALUES (1)");
        throw std::runtime_error("save failed");
    } catch (const std::runtime_error&) {}
    EXPECT_EQ(undone, (std::vector<std::string>{"last", "failing", "first"}));
    EXPECT_FALSE(Connection->InTransaction());
    EXPECT_EQ(Count(*Connection, "T"), 0);

    undone.clear();
    {
        TSqlTransaction transaction(*Connection, tmWrite);
        transaction.OnRollback([&] { undone.push_back("committed"); });
        Connection->Execute("INSERT INTO \"T\" VALUES (2)");
        transaction.Commit();
    }
    EXPECT_TRUE(undone.empty());
    EXPECT_EQ(Count(*Connection, "T"), 1);

    // Inside the caller's transaction the inner guard undoes its own state, the caller decides the rest.
    Connection->BeginWrite();
    {
        auto inner = TSqlTransaction::UnlessOpen(*Connection, tmWrite);
        EXPECT_FALSE(inner.Owns());
        inner.OnRollback([&] { undone.push_back("inner"); });
    }
    EXPECT_EQ(undone, std::vector<std::string>{"inner"});
    EXPECT_TRUE(Connection->InTransaction());
    Connection->Rollback();

    // A transaction begun elsewhere and taken over is ended by the guard.
    undone.clear();
    Connection->BeginWrite();
    Connection->Execute("INSERT INTO \"T\" VALUES (3)");
    {
        auto adopted = TSqlTransaction::Adopt(*Connection);
        adopted.OnRollback([&] { undone.push_back("adopted"); });
    }
    EXPECT_EQ(undone, std::vector<std::string>{"adopted"});
    EXPECT_FALSE(Connection->InTransaction());
    EXPECT_EQ(Count(*Connection, "T"), 1);
}

TEST_F(SqlTest, SqliteWriteTransactionLocksOutOtherWriters) {
    if (IsPostgres()) GTEST_SKIP() << "PostgreSQL writers lock rows, not the database";
    Connection->Execute("CREATE TABLE \"T\" (\"X\" INTEGER)");
    auto other = Open();
    dynamic_cast<TSqliteConnection&>(*other).SetBusyTimeout(std::chrono::milliseconds(50));

    Connection->BeginWrite();
    Connection->Execute("INSERT INTO \"T\" VALUES (1)");
    const std::string error = ErrorOf([&] { other->BeginWrite(); });
    EXPECT_NE(error.find("locked"), std::string::npos) << error;
    EXPECT_FALSE(other->InTransaction());
    EXPECT_THROW(other->Execute("INSERT INTO \"T\" VALUES (2)"), ESqlError);
    // Readers go on reading the last committed state meanwhile.
    EXPECT_EQ(Count(*other, "T"), 0);
    Connection->Commit();

    other->BeginWrite();
    other->Execute("INSERT INTO \"T\" VALUES (2)");
    other->Commit();
    EXPECT_EQ(Count(*Connection, "T"), 2);
}

TEST_F(SqlTest, StatementLogSeesEveryStatement) {
    std::vector<std::string> log;
    Connection->SetStatementLog([&](const std::string& text) { log.push_back(text); });
    Connection->Execute("CREATE TABLE \"T\" (\"X\" INTEGER)");
    auto insert = Connection->Prepare("INSERT INTO \"T\" VALUES ($1)");
    for (int i = 0; i < 2; ++i) {
        insert->Bind(1, i);
        insert->Execute();
    }
    Connection->BeginWrite();
    Connection->QueryValue("SELECT count(*) FROM \"T\"");
    Connection->Commit();
    Connection->ExecuteBatch("DELETE FROM \"T\"; DELETE FROM \"T\"");
    EXPECT_THROW(Connection->Execute("DELETE FROM \"Missing\""), ESqlError);
    Connection->SetStatementLog({});
    Connection->Execute("DELETE FROM \"T\"");

    ASSERT_EQ(log.size(), 8u);
    EXPECT_EQ(log[0], "CREATE TABLE \"T\" (\"X\" INTEGER)");
    EXPECT_EQ(log[1], "INSERT INTO \"T\" VALUES ($1)");
    EXPECT_EQ(log[2], "INSERT INTO \"T\" VALUES ($1)");
    EXPECT_TRUE(log[3].starts_with("BEGIN")) << log[3];
    EXPECT_EQ(log[4], "SELECT count(*) FROM \"T\"");
    EXPECT_EQ(log[5], "COMMIT");
    EXPECT_EQ(log[6], "DELETE FROM \"T\"; DELETE FROM \"T\"");
    EXPECT_EQ(log[7], "DELETE FROM \"Missing\"");
}

TEST_F(SqlTest, FailedStatementIsTracedWithItsParametersAndSecretsHidden) {
    TTraceCapture trace;
    const std::string sql = "INSERT INTO \"Missing\" (\"Pin\", \"Door\") VALUES ($1, $2)";
    const std::string error = ErrorOf([&] {
        Connection->Execute(sql, {TSqlValue::Secret("pin-4711-x"), 42});
    });
    const std::string text = trace.Text();
    EXPECT_NE(text.find("\r\n" + sql + "\r\n$1 = ********\r\n$2 = 42\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Error executing command: " + error), std::string::npos) << text;
    EXPECT_EQ(text.find("pin-4711"), std::string::npos) << text;
}

// Writes whose answers nobody reads: PostgreSQL pipelines them, SQLite runs them at once. Either way the
// next statement sees them, a failure is raised (by Flush at the latest) with the server's text and the
// failed statement traced, and a rollback forgets them.
TEST_F(SqlTest, DeferredStatementsAreSeenByTheNextAndTheirFailureIsRaised) {
    Connection->Execute("CREATE TABLE \"T\" (\"X\" INTEGER NOT NULL)");
    auto insert = Connection->Prepare("INSERT INTO \"T\" VALUES ($1)");
    Connection->BeginWrite();
    for (int i = 0; i < 600; ++i) {
        insert->BindAll({i});
        insert->ExecuteDeferred();
    }
    EXPECT_TRUE(Connection->InTransaction());
    EXPECT_EQ(Count(*Connection, "T"), 600) << "more than one pipeline's worth";
    Connection->Commit();

    TTraceCapture trace;
    Connection->BeginWrite();
    insert->BindAll({1000});
    insert->ExecuteDeferred();
    insert->BindAll({TSqlValue()});
    const std::string error = ErrorOf([&] {
        insert->ExecuteDeferred();
        insert->BindAll({1001});
        insert->ExecuteDeferred();
        Connection->Flush();
    });
    std::string lower = error;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    EXPECT_NE(lower.find("null"), std::string::npos) << error;
    EXPECT_NE(trace.Text().find("INSERT INTO \"T\" VALUES ($1)\r\n$1 = NULL"), std::string::npos)
        << trace.Text();
    Connection->Rollback();
    EXPECT_EQ(Count(*Connection, "T"), 600);

    Connection->BeginWrite();
    insert->BindAll({TSqlValue()});
    try {
        insert->ExecuteDeferred();
    } catch (const ESqlError&) {} // SQLite raises at once
    EXPECT_NO_THROW(Connection->Rollback());
    EXPECT_FALSE(Connection->InTransaction());
    EXPECT_EQ(Count(*Connection, "T"), 600);
}

// PostgreSQL sends a statement that follows deferred ones (and a transaction's BEGIN) in their
// pipeline; what it answers must be what it would answer on its own.
TEST_F(SqlTest, AStatementAfterDeferredOnesSeesTheirWorkOrTheirFailure) {
    Connection->Execute("CREATE TABLE \"T\" (\"X\" INTEGER NOT NULL)");
    auto insert = Connection->Prepare("INSERT INTO \"T\" VALUES ($1)");
    const std::string numbers = "SELECT \"X\" FROM \"T\" WHERE \"X\" >= $1 ORDER BY \"X\"";
    auto deferInserts = [&](int from, int to) {
        for (int i = from; i < to; ++i) {
            insert->BindAll({i});
            insert->ExecuteDeferred();
        }
    };
    // A query streams its rows; another statement in the middle of them finds the connection free.
    for (int round = 0; round < 3; ++round) {
        Connection->BeginWrite();
        deferInserts(round * 1000, round * 1000 + 700);
        auto reader = Connection->Query(numbers, {round * 1000});
        int64_t sum = 0, rows = 0;
        while (reader->Next()) {
            sum += reader->GetInt64(0) - round * 1000;
            if (++rows == 10) {
                EXPECT_TRUE(Connection->InTransaction());
                EXPECT_EQ(Count(*Connection, "T"), round * 720 + 700);
            }
        }
        EXPECT_EQ(rows, 700);
        EXPECT_EQ(sum, 699 * 700 / 2);
        deferInserts(round * 1000 + 700, round * 1000 + 710);
        EXPECT_EQ(
            Connection->Execute("UPDATE \"T\" SET \"X\" = \"X\" WHERE \"X\" >= $1", {round * 1000 + 700}),
            10);
        deferInserts(round * 1000 + 710, round * 1000 + 720);
        Connection->Commit();
        EXPECT_FALSE(Connection->InTransaction());
        EXPECT_EQ(Count(*Open(), "T"), (round + 1) * 720) << "committed for another connection";
    }

    // A failing deferred statement stops the one that follows, whichever it is, and is traced.
    const std::vector<std::function<void()>> followers = {
        [&] { Connection->Query(numbers, {0})->Next(); },
        [&] { Connection->Execute("UPDATE \"T\" SET \"X\" = \"X\""); },
        [&] { Connection->Commit(); },
    };
    for (int round = 0; round < 2; ++round)
        for (const auto& follow : followers) {
            TTraceCapture trace;
            Connection->BeginWrite();
            deferInserts(5000, 5003);
            insert->BindAll({TSqlValue()});
            std::string error;
            try {
                insert->ExecuteDeferred();
                error = ErrorOf(follow);
            } catch (const ESqlError& e) { // SQLite raises at once
                error = e.what();
            }
            std::transform(error.begin(), error.end(), error.begin(),
                           [](unsigned char c) { return std::tolower(c); });
            EXPECT_NE(error.find("null"), std::string::npos) << error;
            EXPECT_NE(trace.Text().find("$1 = NULL"), std::string::npos) << trace.Text();
            Connection->Rollback();
            EXPECT_FALSE(Connection->InTransaction());
            // The query text, run (and prepared) again after its skipped run, still answers.
            EXPECT_EQ(Count(*Connection, "T"), 3 * 720);
            auto reader = Connection->Query(numbers, {2700});
            ASSERT_TRUE(reader->Next());
            EXPECT_EQ(reader->GetInt64(0), 2700);
        }
    // The update's second run was to prepare it, in the pipeline that failed: it runs all the same.
    Connection->BeginWrite();
    deferInserts(6000, 6001);
    EXPECT_EQ(Connection->Execute("UPDATE \"T\" SET \"X\" = \"X\""), 3 * 720 + 1);
    Connection->Rollback();

    // What a deferred statement changed is known once the next statement, or a Flush, has returned.
    auto touch = Connection->Prepare("UPDATE \"T\" SET \"X\" = \"X\" WHERE \"X\" < $1");
    int64_t touched = -1, none = -1;
    Connection->BeginWrite();
    touch->BindAll({100});
    touch->ExecuteDeferred(&touched);
    touch->BindAll({-1});
    touch->ExecuteDeferred(&none);
    EXPECT_EQ(Count(*Connection, "T"), 3 * 720);
    EXPECT_EQ(touched, 100);
    EXPECT_EQ(none, 0);
    touch->BindAll({10});
    touch->ExecuteDeferred(&touched);
    Connection->Flush();
    EXPECT_EQ(touched, 10);
    Connection->Rollback();

    // So is the integer a deferred statement answers, also when the commit is the next statement; an
    // answer without a row leaves none.
    auto largest = Connection->Prepare("SELECT max(\"X\") + $1 FROM \"T\" WHERE \"X\" < $2");
    std::optional<int64_t> found = 0, missing = 0;
    Connection->BeginWrite();
    deferInserts(7000, 7001);
    largest->BindAll({1, 8000});
    largest->QueryIntegerDeferred(&found);
    auto noRow = Connection->Prepare("SELECT \"X\" FROM \"T\" WHERE \"X\" < $1");
    noRow->BindAll({-1});
    noRow->QueryIntegerDeferred(&missing);
    Connection->Commit();
    EXPECT_EQ(found, 7001);
    EXPECT_EQ(missing, std::nullopt);

    // And the integers of every row, in their order; none without a row.
    auto some = Connection->Prepare("SELECT \"X\" FROM \"T\" WHERE \"X\" >= $1 ORDER BY \"X\" DESC");
    std::vector<int64_t> rows, noRows;
    Connection->BeginWrite();
    deferInserts(7100, 7103);
    some->BindAll({7100});
    some->QueryIntegersDeferred(&rows);
    some->BindAll({9000});
    some->QueryIntegersDeferred(&noRows);
    Connection->Commit();
    EXPECT_EQ(rows, (std::vector<int64_t>{7102, 7101, 7100}));
    EXPECT_TRUE(noRows.empty());
}

TEST_F(SqlTest, CatalogueDescribesTablesColumnsIndexesAndForeignKeys) {
    const TSqlDialect& dialect = Connection->Dialect();
    std::string things = "CREATE TABLE \"Thing\" (\"Id\" " + dialect.IdentityPrimaryKey() + ", \"Owner\" " +
                         dialect.ColumnType(ckInt64) + " REFERENCES \"Owner\" (\"Id\") ON DELETE CASCADE";
    for (TSqlColumnKind kind : AllKinds)
        things +=
            ", " + Q(KindColumn(kind)) + " " + dialect.ColumnType(kind) + (kind == ckInt8 ? " NOT NULL" : "");
    Connection->ExecuteBatch("CREATE TABLE \"Owner\" (\"Id\" " + dialect.IdentityPrimaryKey() +
                             ", \"Name\" " + dialect.ColumnType(ckString) + " NOT NULL UNIQUE);" + things +
                             ");"
                             "CREATE INDEX \"IX_Thing_Owner\" ON \"Thing\" (\"Owner\", \"K2\");"
                             "CREATE UNIQUE INDEX \"UX_Thing_String\" ON \"Thing\" (\"K9\")");

    EXPECT_TRUE(Connection->TableExists("", "Thing"));
    EXPECT_FALSE(Connection->TableExists("", "Nothing"));

    const auto columns = Connection->GetColumns("", "Thing");
    ASSERT_EQ(columns.size(), 14u);
    EXPECT_EQ(columns[0].Name, "Id");
    EXPECT_EQ(columns[0].Type, dialect.ColumnType(ckInt64) == "bigint" ? "bigint" : "INTEGER");
    EXPECT_FALSE(columns[0].Nullable);
    EXPECT_EQ(columns[1].Name, "Owner");
    for (TSqlColumnKind kind : AllKinds) {
        const auto& column = columns[kind + 2];
        EXPECT_EQ(column.Name, KindColumn(kind));
        EXPECT_EQ(column.Type, dialect.ColumnType(kind)) << column.Name;
        EXPECT_EQ(column.Nullable, kind != ckInt8) << column.Name;
    }

    const auto indexes = Connection->GetIndexes("", "Thing");
    ASSERT_EQ(indexes.size(), 2u);
    EXPECT_EQ(indexes[0].Name, "IX_Thing_Owner");
    EXPECT_EQ(indexes[0].Columns, (std::vector<std::string>{"Owner", "K2"}));
    EXPECT_FALSE(indexes[0].Unique);
    EXPECT_EQ(indexes[1].Name, "UX_Thing_String");
    EXPECT_EQ(indexes[1].Columns, std::vector<std::string>{"K9"});
    EXPECT_TRUE(indexes[1].Unique);
    EXPECT_TRUE(Connection->GetIndexes("", "Owner").empty());

    const auto keys = Connection->GetForeignKeys("", "Thing");
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].Columns, std::vector<std::string>{"Owner"});
    EXPECT_EQ(keys[0].ReferencedTable, "Owner");
    EXPECT_EQ(keys[0].ReferencedColumns, std::vector<std::string>{"Id"});
    EXPECT_EQ(keys[0].OnDelete, "CASCADE");
    EXPECT_TRUE(Connection->GetForeignKeys("", "Owner").empty());

    // The foreign key is enforced, and its action runs.
    EXPECT_THROW(Connection->Execute("INSERT INTO \"Thing\" (\"Owner\", \"K0\") VALUES (99, 0)"), ESqlError);
    const int64_t owner =
        Connection->QueryValue("INSERT INTO \"Owner\" (\"Name\") VALUES ('o')" + dialect.Returning("Id"))
            .AsInt64();
    Connection->Execute("INSERT INTO \"Thing\" (\"Owner\", \"K0\") VALUES ($1, 0)", {owner});
    Connection->Execute("DELETE FROM \"Owner\"");
    EXPECT_EQ(Count(*Connection, "Thing"), 0);

    // A table of a database part is found there only.
    const std::string part = MakePart();
    Connection->Execute("CREATE TABLE " + dialect.QualifiedName(part, "Far") + " (\"X\" " +
                        dialect.ColumnType(ckInt32) + ")");
    Connection->Execute("INSERT INTO " + dialect.QualifiedName(part, "Far") + " VALUES (5)");
    EXPECT_TRUE(Connection->TableExists(part, "Far"));
    EXPECT_FALSE(Connection->TableExists("", "Far"));
    EXPECT_FALSE(Connection->TableExists(part, "Thing"));
    const auto farColumns = Connection->GetColumns(part, "Far");
    ASSERT_EQ(farColumns.size(), 1u);
    EXPECT_EQ(farColumns[0].Type, dialect.ColumnType(ckInt32));
    EXPECT_EQ(Connection->QueryValue("SELECT \"X\" FROM " + dialect.QualifiedName(part, "Far")),
              TSqlValue(5));
}

TEST_F(SqlTest, IdentityColumnGivesBackNewIdsAndNeverReusesOne) {
    const TSqlDialect& dialect = Connection->Dialect();
    Connection->Execute("CREATE TABLE \"Seq\" (\"Id\" " + dialect.IdentityPrimaryKey() + ", \"Name\" " +
                        dialect.ColumnType(ckString) + ")");
    auto insert = Connection->Prepare("INSERT INTO \"Seq\" (\"Name\") VALUES ($1)" + dialect.Returning("Id"));
    auto newId = [&](const char* name) {
        insert->Bind(1, name);
        auto reader = insert->ExecuteQuery();
        EXPECT_TRUE(reader->Next());
        return reader->GetInt64(0);
    };
    const int64_t first = newId("a");
    const int64_t second = newId("b");
    EXPECT_GT(second, first);
    EXPECT_EQ(Connection->Execute("DELETE FROM \"Seq\" WHERE \"Id\" = $1", {second}), 1);
    EXPECT_GT(newId("c"), second);
    EXPECT_EQ(Count(*Connection, "Seq"), 2);
}

// Execute and Query keep the statements they run compiled (PostgreSQL: prepared on the server) for the
// next run of the same text; a kept statement must answer as a fresh one would.
TEST_F(SqlTest, StatementsRunAgainAnswerAsFreshOnes) {
    const TSqlDialect& dialect = Connection->Dialect();
    const std::string part = MakePart();
    const std::string reader = Q(part) + "." + Q("Reader");
    Connection->Execute("CREATE TABLE " + reader + " (\"Id\" " + dialect.ColumnType(ckInt64) + ", \"Name\" " +
                        dialect.ColumnType(ckString) + ")");
    const std::string insert = "INSERT INTO " + reader + " (\"Id\", \"Name\") VALUES ($1, $2)";
    const std::string select = "SELECT \"Name\" FROM " + reader + " WHERE \"Id\" = $1";
    auto name = [&](const TSqlValue& id) { return Connection->QueryValue(select, {id}); };
    // Values of other kinds, NULL among them, in the same text.
    const std::vector<std::pair<TSqlValue, TSqlValue>> rows = {
        {1, "Tessornet_01"}, {2, TSqlValue()}, {TSqlValue(), "Dravo62"}, {3, "x"}};
    for (const auto& [id, text] : rows)
        EXPECT_EQ(Connection->Execute(insert, {id, text}), 1);
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(name(1), TSqlValue("Tessornet_01"));
        EXPECT_TRUE(name(2).IsNull());
        EXPECT_TRUE(name(TSqlValue()).IsNull());
        EXPECT_EQ(name(int64_t{3}), TSqlValue("x"));
    }

    // A column added, then the table made again with other types: the kept statements follow.
    Connection->Execute("ALTER TABLE " + reader + " ADD \"Extra\" " + dialect.ColumnType(ckInt32));
    EXPECT_EQ(name(1), TSqlValue("Tessornet_01"));
    Connection->Execute("DROP TABLE " + reader);
    Connection->Execute("CREATE TABLE " + reader + " (\"Name\" " + dialect.ColumnType(ckText) + ", \"Id\" " +
                        dialect.ColumnType(ckInt32) + ")");
    EXPECT_EQ(Connection->Execute(insert, {7, "Arvelt"}), 1);
    EXPECT_EQ(name(7), TSqlValue("Arvelt"));
    EXPECT_TRUE(name(1).IsNull());

    // Gone with its part, the table is missing as it would be for a statement never run before.
    if (IsPostgres()) {
        Connection->Execute("DROP SCHEMA " + Q(part) + " CASCADE");
    } else {
        Connection->Execute("DETACH DATABASE " + Q(part));
    }
    EXPECT_THROW(name(7), ESqlError);
    EXPECT_THROW(Connection->Execute(insert, {8, "Arvelt"}), ESqlError);

    // Far more texts than are kept, each run twice: every answer right, and the server keeps a bounded
    // number of statements once the transactions are over.
    for (int i = 0; i < 300; ++i)
        for (int round = 0; round < 2; ++round)
            ASSERT_EQ(Connection->QueryValue("SELECT " + std::to_string(i) + " + $1", {round}),
                      TSqlValue(i + round));
    if (IsPostgres()) {
        const int64_t kept = Connection->QueryValue("SELECT count(*) FROM pg_prepared_statements").AsInt64();
        EXPECT_GT(kept, 0);
        EXPECT_LE(kept, 130);
    }
}

TEST_F(SqlTest, CommandTimeOutCancelsALongStatement) {
    Connection->SetCommandTimeout(std::chrono::milliseconds(100));
    const std::string error = ErrorOf([&] {
        Connection->QueryValue(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT count(*) FROM n");
    });
    EXPECT_NE(error.find(IsPostgres() ? "statement timeout" : "interrupted"), std::string::npos) << error;
    Connection->SetCommandTimeout(SqlCommandTimeout);
    EXPECT_EQ(Connection->QueryValue("SELECT 1"), TSqlValue(1));
}

TEST_F(SqlTest, ConnectionIsSetUpForTheEngine) {
    if (IsPostgres()) {
        EXPECT_EQ(Connection->Engine(), sePostgres);
        EXPECT_EQ(Connection->QueryValue("SELECT current_setting('statement_timeout')"), TSqlValue("10min"));
        if (const char* keywords = std::getenv("KORD_TEST_PG_SOCKET")) {
            auto other = OpenSqlConnection(keywords);
            EXPECT_EQ(other->Engine(), sePostgres);
            EXPECT_EQ(other->QueryValue("SELECT 5"), TSqlValue(5));
        }
    } else {
        EXPECT_EQ(Connection->Engine(), seSqlite);
        EXPECT_TRUE(std::filesystem::exists(Folder() / "Tessornet.db"));
        EXPECT_EQ(Connection->QueryValue("PRAGMA journal_mode"), TSqlValue("wal"));
        EXPECT_EQ(Connection->QueryValue("PRAGMA foreign_keys"), TSqlValue(1));
        EXPECT_EQ(OpenSqlConnection("sqlite::memory:")->QueryValue("SELECT 3"), TSqlValue(3));
    }
}
