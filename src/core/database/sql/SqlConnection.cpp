/*
 * Carries the engine-independent half of the SQL layer: it opens a connection by the form of its
 * string, quotes names, stores bound values and masks passwords. Commands and connections log a
 * statement's text and then run the engine's own override inside ExecuteCommand. A command holds
 * its values in FParams and tracks in FBound which were set, so values must be bound before it
 * runs. Deferred statements may be answered later, which is why Rollback first collects what is
 * outstanding. Redaction finds the password positions with one parser per PostgreSQL string form.
 */
#include "core/database/sql/SqlConnection.h"

#include "core/database/sql/PgConnection.h"
#include "core/database/sql/SqlCommandHelpers.h"
#include "core/database/sql/SqliteConnection.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iterator>
#include <utility>

namespace kord {

namespace {

constexpr std::string_view PasswordMask = "********";

// std::isspace is undefined for negative arguments other than EOF, and a plain char may be
// negative, hence the cast.
bool IsSpace(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

bool IsPgUri(std::string_view text) {
    return text.starts_with("postgresql://") || text.starts_with("postgres://");
}

// libpq's key=value form: the text starts with a keyword (lower case, as libpq's are) and "=".
bool IsPgKeywordValue(std::string_view text) {
    // `host = db` passes, since space around the keyword is skipped; `sqlite:/a.db` fails at the
    // colon and `Host=db` at the capital letter.
    std::size_t i = 0;
    while (i < text.size() && IsSpace(text[i]))
        ++i;
    const std::size_t keyword = i;
    while (i < text.size() && ((text[i] >= 'a' && text[i] <= 'z') || text[i] == '_'))
        ++i;
    if (i == keyword) return false;
    while (i < text.size() && IsSpace(text[i]))
        ++i;
    return i < text.size() && text[i] == '=';
}

using TSpans = std::vector<std::pair<std::size_t, std::size_t>>;

// Where the password values of a URI stand: in "user:password@" and in "password=" query parameters.
// Like libpq, the user part ends at the first "@" before any "/".
TSpans UriPasswordSpans(std::string_view text) {
    TSpans spans;
    std::size_t position = text.find("://") + 3;
    const std::size_t stop = text.find_first_of("@/", position);
    if (stop != std::string_view::npos && text[stop] == '@') {
        const std::size_t colon = text.find(':', position);
        // Without a colon the search gives npos, which is larger than any stop, so a user name
        // alone adds no span.
        if (colon < stop) spans.emplace_back(colon + 1, stop);
        position = stop + 1;
    }
    std::size_t query = text.find('?', position);
    while (query != std::string_view::npos) {
        const std::size_t begin = query + 1;
        // The last parameter has no "&" after it; min turns npos into the end of the text.
        const std::size_t end = std::min(text.find('&', begin), text.size());
        const std::string_view item = text.substr(begin, end - begin);
        if (item.starts_with("password=")) spans.emplace_back(begin + 9, end);
        query = end < text.size() ? end : std::string_view::npos;
    }
    return spans;
}

// The same for libpq's key=value form: values are single-quoted or end at white space, and a
// backslash escapes the next character in both.
TSpans KeywordPasswordSpans(std::string_view text) {
    TSpans spans;
    std::size_t i = 0;
    auto skipSpace = [&] {
        while (i < text.size() && IsSpace(text[i]))
            ++i;
    };
    while (true) {
        skipSpace();
        if (i >= text.size()) break;
        const std::size_t keywordBegin = i;
        while (i < text.size() && !IsSpace(text[i]) && text[i] != '=')
            ++i;
        const std::string_view keyword = text.substr(keywordBegin, i - keywordBegin);
        skipSpace();
        if (i >= text.size() || text[i] != '=') break;
        ++i;
        skipSpace();
        std::size_t valueBegin = i;
        std::size_t valueEnd;
        if (i < text.size() && text[i] == '\'') {
            valueBegin = ++i;
            // Stepping two characters at a backslash keeps an escaped quote from ending the value:
            // in `password='a\'b'` the span is 10 to 14.
            while (i < text.size() && text[i] != '\'')
                i += text[i] == '\\' ? 2 : 1;
            // A trailing backslash can carry i past the end, so the end is clamped; an unclosed
            // quote takes the rest of the text.
            valueEnd = std::min(i, text.size());
            ++i;
        } else {
            while (i < text.size() && !IsSpace(text[i]))
                i += text[i] == '\\' ? 2 : 1;
            valueEnd = std::min(i, text.size());
        }
        if (keyword == "password") spans.emplace_back(valueBegin, valueEnd);
    }
    return spans;
}

TSpans PasswordSpans(std::string_view text) {
    if (IsPgUri(text)) return UriPasswordSpans(text);
    if (IsPgKeywordValue(text)) return KeywordPasswordSpans(text);
    return {};
}

} // namespace

std::string QuoteIdentifier(std::string_view name) {
    // Quoting a quoted name again would double its quotes, so a name may pass through here more
    // than once.
    if (name.empty() || name.front() == '"') return std::string(name);
    std::string result;
    result.reserve(name.size() + 2);
    result += '"';
    for (char c : name) {
        if (c == '"') result += '"';
        result += c;
    }
    result += '"';
    return result;
}

std::string TSqlDialect::QualifiedName(std::string_view part, std::string_view table) {
    if (part.empty()) return QuoteIdentifier(table);
    return QuoteIdentifier(part) + "." + QuoteIdentifier(table);
}

std::string TSqlDialect::Returning(std::string_view column) {
    return " RETURNING " + QuoteIdentifier(column);
}

const TSqlDialect& TSqlDialect::For(TSqlEngine engine) noexcept {
    // Made once on first use and shared by all callers, so the returned reference stays valid
    // after the call.
    static const TSqliteDialect sqlite;
    static const TPgDialect postgres;
    if (engine == sePostgres) return postgres;
    return sqlite;
}

void TSqlReader::GetValues(std::span<const int> columns, std::span<TSqlValue> values) const {
    if (values.size() != columns.size()) throw ESqlError("The values asked for do not fit their room");
    for (size_t i = 0; i < columns.size(); ++i)
        values[i] = GetValue(columns[i]);
}

std::shared_ptr<const std::vector<std::string>> TSqlReader::GetColumnNames() const {
    auto names = std::make_shared<std::vector<std::string>>();
    const int count = GetFieldCount();
    // A negative count would turn into a huge size_t, so it is clamped to 0.
    names->reserve(static_cast<size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i)
        names->push_back(GetColumnName(i));
    return names;
}

TSqlCommand::TSqlCommand(TSqlConnection& connection, std::string text)
    : FConnection(connection), FText(std::move(text)) {}

// Slots may be bound in any order: binding $3 on a fresh command makes three slots, and $1 and $2
// stay marked unbound. The separate flags are needed because NULL is itself a value that can be
// bound.
void TSqlCommand::Bind(int index, TSqlValue value) {
    if (index < 1) throw ESqlError("Parameters are numbered from $1");
    const auto slot = static_cast<std::size_t>(index - 1);
    if (slot >= FParams.size()) {
        FParams.resize(slot + 1);
        FBound.resize(slot + 1);
    }
    FParams[slot] = std::move(value);
    FBound[slot] = true;
}

void TSqlCommand::BindAll(TSqlParams params) {
    FParams = std::move(params);
    FBound.assign(FParams.size(), true);
}

// The source elements are left moved-from, and assign reuses FParams' room when it is large
// enough.
void TSqlCommand::BindAll(TSqlParams::iterator first, TSqlParams::iterator last) {
    FParams.assign(std::make_move_iterator(first), std::make_move_iterator(last));
    FBound.assign(FParams.size(), true);
}

void TSqlCommand::Reset() noexcept {
    FParams.clear();
    FBound.clear();
}

void TSqlCommand::CheckAllBound() const {
    for (std::size_t i = 0; i < FBound.size(); ++i)
        if (!FBound[i]) throw ESqlError("No value for parameter $" + std::to_string(i + 1));
}

// The check runs inside the lambda, so a missing value is raised through ExecuteCommand like a
// failure of the engine. The text is logged before that, even if the check then fails.
int64_t TSqlCommand::Execute() {
    FConnection.LogStatement(FText);
    return ExecuteCommand(FText, FParams, [&] {
        CheckAllBound();
        return DoExecute();
    });
}

// `rowsChanged` may be written after this returns, so it must stay valid until the next statement
// or Flush has returned, or a rollback has.
void TSqlCommand::ExecuteDeferred(int64_t* rowsChanged) {
    FConnection.LogStatement(FText);
    ExecuteCommand(FText, FParams, [&] {
        CheckAllBound();
        DoExecuteDeferred(rowsChanged);
    });
}

void TSqlCommand::QueryIntegerDeferred(std::optional<int64_t>* value) {
    FConnection.LogStatement(FText);
    ExecuteCommand(FText, FParams, [&] {
        CheckAllBound();
        DoQueryIntegerDeferred(value);
    });
}

// Answers are appended, so `values` keeps what it held; it must outlive the pending answer.
void TSqlCommand::QueryIntegersDeferred(std::vector<int64_t>* values) {
    FConnection.LogStatement(FText);
    ExecuteCommand(FText, FParams, [&] {
        CheckAllBound();
        DoQueryIntegersDeferred(values);
    });
}

void TSqlCommand::QueryIntegerRowsDeferred(std::vector<int64_t>* values) {
    FConnection.LogStatement(FText);
    ExecuteCommand(FText, FParams, [&] {
        CheckAllBound();
        DoQueryIntegerRowsDeferred(values);
    });
}

std::unique_ptr<TSqlReader> TSqlCommand::ExecuteQuery() {
    FConnection.LogStatement(FText);
    return ExecuteCommand(FText, FParams, [&] {
        CheckAllBound();
        return DoExecuteQuery();
    });
}

int64_t TSqlConnection::Execute(const std::string& sql, const TSqlParams& params) {
    LogStatement(sql);
    return ExecuteCommand(sql, params, [&] { return DoExecute(sql, params); });
}

std::unique_ptr<TSqlReader> TSqlConnection::Query(const std::string& sql, const TSqlParams& params) {
    LogStatement(sql);
    return ExecuteCommand(sql, params, [&] { return DoQuery(sql, params); });
}

TSqlValue TSqlConnection::QueryValue(const std::string& sql, const TSqlParams& params) {
    auto reader = Query(sql, params);
    if (!reader->Next() || reader->GetFieldCount() == 0) return {};
    return reader->GetValue(0);
}

std::unique_ptr<TSqlCommand> TSqlConnection::Prepare(const std::string& sql) {
    try {
        return DoPrepare(sql);
    } catch (...) {
        // Preparing is not logged, since the text is logged at each run; a failure to compile is
        // traced and the same exception goes on.
        TraceFailedCommand(sql, {});
        throw;
    }
}

void TSqlConnection::ExecuteBatch(const std::string& script) {
    LogStatement(script);
    ExecuteCommand(script, {}, [&] { DoExecuteBatch(script); });
}

void TSqlConnection::Begin(TSqlTransactionMode mode) {
    // Transactions do not nest; a refused Begin raises before anything is logged or sent.
    if (InTransaction()) throw ESqlError("A transaction is already active");
    const std::string statement = BeginStatement(mode);
    LogStatement(statement);
    ExecuteCommand(statement, {}, [&] { DoBegin(statement); });
}

void TSqlConnection::Commit() {
    if (!InTransaction()) throw ESqlError("No transaction is active");
    static const std::string commit = "COMMIT";
    LogStatement(commit);
    ExecuteCommand(commit, {}, [&] { DoCommit(); });
}

void TSqlConnection::CommitWithoutWaiting() {
    if (!InTransaction()) throw ESqlError("No transaction is active");
    static const std::string commit = "COMMIT";
    LogStatement(commit);
    ExecuteCommand(commit, {}, [&] { DoCommitWithoutWaiting(); });
}

void TSqlConnection::Rollback() {
    // Comes before the InTransaction test, so that the test is made after outstanding answers were
    // collected. Passing false keeps a deferred statement's failure from stopping the ROLLBACK.
    DoFlush(false);
    if (InTransaction()) Execute("ROLLBACK");
}

void TSqlConnection::SetCommandTimeout(std::chrono::milliseconds timeout) {
    if (timeout.count() < 0) timeout = std::chrono::milliseconds(0);
    // The engine goes first, so that if it raises, FCommandTimeout keeps the old limit.
    DoSetCommandTimeout(timeout);
    FCommandTimeout = timeout;
}

std::unique_ptr<TSqlConnection> OpenSqlConnection(const std::string& connectionString) {
    if (connectionString.starts_with("sqlite:")) {
        // Seven is the length of `sqlite:`, so `sqlite::memory:` leaves `:memory:` and
        // `sqlite:/data/a.db` leaves `/data/a.db`.
        const std::string path = connectionString.substr(7);
        if (path != ":memory:" && !std::filesystem::path(path).is_absolute())
            throw ESqlError(
                "An SQLite database is named by an absolute path (sqlite:/folder/file.db), not \"" + path +
                "\"");
        return std::make_unique<TSqliteConnection>(path);
    }
    if (IsPgUri(connectionString) || IsPgKeywordValue(connectionString))
        return std::make_unique<TPgConnection>(connectionString);
    throw ESqlError("Unknown kind of database connection string: expected sqlite:/folder/file.db, a "
                    "postgresql:// URI or PostgreSQL key=value pairs");
}

std::string RedactConnectionString(std::string_view connectionString) {
    std::string result(connectionString);
    const TSpans spans = PasswordSpans(connectionString);
    // Spans are in ascending order; replacing from the last keeps the offsets of the earlier ones
    // right although the mask changes the length.
    for (auto it = spans.rbegin(); it != spans.rend(); ++it)
        result.replace(it->first, it->second - it->first, PasswordMask);
    return result;
}

// Scrubs the passwords of a connection string out of a message about it; libpq quotes parts of a
// malformed connection string in its errors.
std::string RedactPasswordsIn(std::string message, std::string_view connectionString) {
    for (const auto& [begin, end] : PasswordSpans(connectionString)) {
        const std::string_view password = connectionString.substr(begin, end - begin);
        // An empty password would match everywhere, and the loop would insert masks without end.
        if (password.empty()) continue;
        // The search goes on behind the mask just written, so a password such as `*` is not found
        // in it again.
        for (std::size_t at = message.find(password); at != std::string::npos;
             at = message.find(password, at + PasswordMask.size()))
            message.replace(at, password.size(), PasswordMask);
    }
    return message;
}

} // namespace kord
