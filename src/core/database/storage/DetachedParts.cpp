/*
 * Writes into database part files through separate in-memory SQLite connections and makes the
 * outcome follow the main database's. A write passes through Provide, which attaches the part to a
 * connection, then Begin, which opens the transaction and settles leftovers, and then uses the
 * part's writer, constructor or destructor. Commit has to run while the main transaction is still
 * open; Conclude or Rollback follows once that transaction has ended. FParts and FGroups are
 * emptied at each commit or rollback and refilled on demand, while FOpenOutcome and FRetired carry
 * over.
 */
#include "core/database/storage/DetachedParts.h"

#include "core/database/schema/Metadata.h"
#include "core/database/sql/SqliteConnection.h"
#include "core/database/storage/ADOObjectConstructor.h"
#include "core/database/storage/ADOObjectDestructor.h"
#include "core/database/storage/ADOObjectWriter.h"
#include "rtl/Trace.h"

#include <filesystem>
#include <random>

namespace kord {

namespace {

// In a part: the objects whose rows a transaction inserted, under its token.
constexpr const char* NotesTable = "OBInsertedRows";
// In the main database: the tokens of the transactions it committed.
constexpr const char* TokensTable = "OBDetachedCommit";

// The shift clears the sign bit and the final or sets the lowest bit, so tokens are odd: a value
// of 8 becomes 4 and then 5, a value of 0 becomes 1.
int64_t DrawToken() {
    std::random_device device;
    const uint64_t value = (uint64_t{device()} << 32) | device();
    // Positive, never 0 (no token).
    return static_cast<int64_t>(value >> 1) | 1;
}

bool HasTable(TSqlConnection& connection, const std::string& schema, const char* table) {
    // An empty schema asks the connection's own main database; a part's name asks the catalog of
    // the file attached under it.
    const std::string master = schema.empty() ? "sqlite_master" : QuoteIdentifier(schema) + ".sqlite_master";
    return !connection
                .QueryValue("SELECT 1 FROM " + master + " WHERE type = 'table' AND name = $1",
                            {std::string(table)})
                .IsNull();
}

} // namespace

std::string SqlitePartFileName(const std::string& mainFile, const std::string& partName) {
    // For "/data/main.db" and part "p1" the result is "/data/p1.db"; a main file without a
    // directory gives the relative name "p1.db".
    return (std::filesystem::path(mainFile).parent_path() / (partName + ".db")).string();
}

// One connection and the number of parts attached to it. It must outlive the parts that point to
// it, so FParts is cleared before FGroups wherever both go.
struct TDetachedParts::TGroup {
    std::unique_ptr<TSqliteConnection> Connection;
    int Count = 0;
};

// An attached part with the objects working on it. Metadata is declared before the writer,
// constructor and destructor built on it, so it is destroyed after them.
struct TDetachedParts::TPart {
    std::string Name;
    // Not owned. FGroups holds its groups by pointer, so this stays valid when more groups are
    // added.
    TGroup* Group = nullptr;
    // Its notes looked at in this transaction; its notes table made.
    bool Settled = false;
    bool Noted = false;
    std::unique_ptr<TMetadata> Metadata;
    std::unique_ptr<TADOObjectWriter> Writer;
    std::unique_ptr<TADOObjectConstructor> Constructor;
    std::unique_ptr<TADOObjectDestructor> Destructor;
};

TDetachedParts::TDetachedParts(std::string mainFile, TMetadata& mainMetadata)
    : FMainFile(std::move(mainFile)), FMainMetadata(mainMetadata) {}

TDetachedParts::~TDetachedParts() {
    // The main database's outcome is not known here: notes left are settled by the next write.
    RollbackOpen();
}

std::unique_ptr<TSqlConnection>
TDetachedParts::OpenReadConnection(const std::string& mainFile, const std::vector<std::string>& partNames) {
    auto connection = std::make_unique<TSqliteConnection>(":memory:");
    for (const std::string& name : partNames)
        connection->Attach(SqlitePartFileName(mainFile, name), name);
    return connection;
}

void TDetachedParts::Open(const std::vector<std::string>& partNames) {
    for (const std::string& name : partNames)
        Provide(name);
}

// Finds the part or attaches it now. The reference holds until the next commit or rollback clears
// FParts, so callers must not keep it longer.
TDetachedParts::TPart& TDetachedParts::Provide(const std::string& partName) {
    if (auto found = FParts.find(partName); found != FParts.end()) return *found->second;
    // A connection attaches only outside its transaction: a part comes to the last connection while
    // it has room and no writes yet.
    TGroup* group = FGroups.empty() ? nullptr : FGroups.back().get();
    // Only the last connection is considered. With a limit of ten, the eleventh part starts a
    // second connection; so does a third part when the last connection has already begun its
    // transaction.
    if (!group || group->Connection->InTransaction() || group->Count >= group->Connection->GetAttachLimit()) {
        auto fresh = std::make_unique<TGroup>();
        fresh->Connection = std::make_unique<TSqliteConnection>(":memory:");
        FGroups.push_back(std::move(fresh));
        group = FGroups.back().get();
    }
    group->Connection->Attach(SqlitePartFileName(FMainFile, partName), partName);
    // Counted after the attach, so one that throws takes up no place.
    ++group->Count;
    auto part = std::make_unique<TPart>();
    part->Name = partName;
    part->Group = group;
    part->Metadata = std::make_unique<TMetadata>(*group->Connection, true, &FMainMetadata);
    part->Metadata->SetDatabaseName(partName);
    return *FParts.emplace(partName, std::move(part)).first->second;
}

// Runs before each access, yet does its work once per transaction: the first part on a connection
// begins the transaction, and the others attached there join it and are only settled.
TDetachedParts::TGroup& TDetachedParts::Begin(TPart& part) {
    // A deferred transaction locks only the files it writes: the part, never the main file.
    if (!part.Group->Connection->InTransaction()) part.Group->Connection->Begin(tmRead);
    // Inside the transaction, so the cleanup commits or rolls back together with the new writes.
    Settle(part);
    return *part.Group;
}

void TDetachedParts::Settle(TPart& part) {
    if (part.Settled) return;
    part.Settled = true;
    TSqlConnection& connection = *part.Group->Connection;
    if (!HasTable(connection, part.Name, NotesTable)) return;
    // The tokens are collected first, so the reader is gone before the loop below deletes from the
    // table it reads.
    std::vector<int64_t> tokens;
    for (auto reader =
             connection.Query("SELECT DISTINCT \"Token\" FROM " + MakeFullTableName(part.Name, NotesTable));
         reader->Next();)
        tokens.push_back(reader->GetInt64(0));
    if (tokens.empty()) return;
    // Every write into a detached part runs under the main database's write lock: no other
    // transaction is between its parts' commit and the main database's now.
    TSqlConnection& main = FMainMetadata.GetConnection();
    // Without the tokens table the main database has recorded no commit, so each token found in
    // the part counts as failed.
    const bool recorded = HasTable(main, "", TokensTable);
    for (int64_t token : tokens) {
        // Suppose the part has notes for tokens 5 and 9 and the main database holds only 5: the
        // notes of 5 go and its rows stay, while the rows of 9 are deleted along with its notes.
        const bool committed = recorded && !main.QueryValue("SELECT 1 FROM " + QuoteIdentifier(TokensTable) +
                                                                " WHERE \"Token\" = $1",
                                                            {token})
                                                .IsNull();
        if (committed)
            connection.Execute(
                "DELETE FROM " + MakeFullTableName(part.Name, NotesTable) + " WHERE \"Token\" = $1", {token});
        else
            RemoveRows(part, token);
    }
}

void TDetachedParts::RemoveRows(TPart& part, int64_t token) {
    TSqlConnection& connection = *part.Group->Connection;
    const std::string notes = MakeFullTableName(part.Name, NotesTable);
    std::vector<TObjectId> ids;
    for (auto reader =
             connection.Query("SELECT \"ObjectId\" FROM " + notes + " WHERE \"Token\" = $1", {token});
         reader->Next();)
        ids.emplace_back(reader->GetInt64(0));
    if (!ids.empty()) {
        // Shared with DeleteObjects: whichever needs the destructor first makes the scratch table
        // and then the destructor, once per part.
        if (!part.Destructor) {
            part.Metadata->CreateTableForDeletedObjects();
            part.Destructor = std::make_unique<TADOObjectDestructor>(*part.Metadata);
        }
        part.Destructor->Prepare();
        for (TObjectId id : ids)
            part.Destructor->ClearObject(id, _OBPersistent);
        part.Destructor->DeleteClearedObjects();
    }
    // In the same transaction as the row deletions, so the part never loses its notes while the
    // rows they point to remain.
    connection.Execute("DELETE FROM " + notes + " WHERE \"Token\" = $1", {token});
}

// Writes the note in the part's own transaction, the one that holds the inserted rows, so the file
// ends up with both or neither.
void TDetachedParts::NoteInserted(const std::string& partName, TObjectId id) {
    TPart& part = Provide(partName);
    TSqlConnection& connection = *Begin(part).Connection;
    const std::string notes = MakeFullTableName(part.Name, NotesTable);
    // One token serves all parts of the transaction; a later part finds it drawn already.
    if (!FToken) FToken = DrawToken();
    if (!part.Noted) {
        connection.Execute("CREATE TABLE IF NOT EXISTS " + notes +
                           " (\"Token\" INTEGER NOT NULL, \"ObjectId\" INTEGER NOT NULL)");
        // Keeps the table creation and the entry in FNotedParts to once per part, so Conclude
        // visits each part once.
        part.Noted = true;
        FNotedParts.push_back(partName);
    }
    connection.Execute("INSERT INTO " + notes + " (\"Token\", \"ObjectId\") VALUES ($1, $2)",
                       {FToken, id.Value});
}

TSqlConnection& TDetachedParts::GetConnection(const std::string& partName) {
    return *Begin(Provide(partName)).Connection;
}

// The writer is made on first use and then reused until the transaction ends, when it goes with
// its part.
TADOObjectWriter& TDetachedParts::GetWriter(const std::string& partName) {
    TPart& part = Provide(partName);
    Begin(part);
    if (!part.Writer) part.Writer = std::make_unique<TADOObjectWriter>(*part.Metadata);
    return *part.Writer;
}

TADOObjectConstructor& TDetachedParts::GetConstructor(const std::string& partName) {
    TPart& part = Provide(partName);
    Begin(part);
    if (!part.Constructor) part.Constructor = std::make_unique<TADOObjectConstructor>(*part.Metadata);
    return *part.Constructor;
}

void TDetachedParts::DeleteObjects(const std::vector<std::string>& partNames,
                                   const std::vector<TObjectId>& ids) {
    if (ids.empty()) return;
    // All parts are attached before the first Begin. Otherwise the first part's transaction would
    // close its connection to the others, and each would need a new one.
    Open(partNames);
    // The parts of one connection share its scratch table of deleted ids.
    std::map<TGroup*, std::vector<TPart*>> groups;
    for (const std::string& name : partNames) {
        TPart& part = Provide(name);
        groups[part.Group].push_back(&part);
    }
    for (auto& [group, parts] : groups) {
        // Each part must have begun before the ids are entered: Begin may settle a part, and
        // RemoveRows then uses the same scratch table for other ids.
        for (TPart* part : parts) {
            Begin(*part);
            if (!part->Destructor) {
                part->Metadata->CreateTableForDeletedObjects();
                part->Destructor = std::make_unique<TADOObjectDestructor>(*part->Metadata);
            }
        }
        // The ids are entered once per connection through the first part's destructor; each part's
        // own destructor then deletes from its own tables.
        TADOObjectDestructor& first = *parts.front()->Destructor;
        first.Prepare();
        for (TObjectId id : ids)
            first.ClearObject(id, _OBPersistent);
        for (TPart* part : parts)
            part->Destructor->DeleteClearedObjects();
    }
}

// An open transaction counts as writes, even if GetConnection began it and nothing has been
// written yet.
bool TDetachedParts::HasWrites() const {
    for (const auto& group : FGroups)
        if (group->Connection->InTransaction()) return true;
    return false;
}

void TDetachedParts::CommitOpen() {
    std::exception_ptr error;
    for (const auto& group : FGroups) {
        try {
            if (group->Connection->InTransaction()) group->Connection->Commit();
        } catch (...) {
            TraceException("Cannot commit the writes into a detached database part");
            // Ends the failed transaction and lets the loop go on to the other connections.
            group->Connection->Rollback();
            if (!error) error = std::current_exception();
        }
    }
    FParts.clear();
    FGroups.clear();
    // Raised only after both containers are empty, so the object can be used again and a following
    // Rollback finds no open connections, only the recorded outcome.
    if (error) std::rethrow_exception(error);
}

void TDetachedParts::Commit() {
    // Both members are reset before anything can fail, so the next transaction starts without this
    // one's token and parts.
    const int64_t token = std::exchange(FToken, 0);
    std::vector<std::string> noted = std::exchange(FNotedParts, {});
    if (token) {
        // In the main database's transaction: the token is there exactly when its changes are.
        TSqlConnection& main = FMainMetadata.GetConnection();
        const std::string tokens = QuoteIdentifier(TokensTable);
        main.Execute("CREATE TABLE IF NOT EXISTS " + tokens + " (\"Token\" INTEGER NOT NULL PRIMARY KEY)");
        // These deletions are undone if the main transaction rolls back, which is why the tokens
        // are kept in the outcome. With 5 retired and 9 new, a commit leaves 9 to retire next, and
        // a rollback puts 5 back into FRetired.
        for (int64_t retired : FRetired)
            main.Execute("DELETE FROM " + tokens + " WHERE \"Token\" = $1", {retired});
        main.Execute("INSERT INTO " + tokens + " (\"Token\") VALUES ($1)", {token});
        // Set before the parts commit: if one of them fails, Rollback can still find the parts
        // that did commit and delete their rows.
        FOpenOutcome = TOpenOutcome{token, std::move(noted), std::exchange(FRetired, {})};
    }
    CommitOpen();
}

// Leaves FOpenOutcome and FRetired alone, since Conclude still needs them after this.
void TDetachedParts::RollbackOpen() noexcept {
    for (const auto& group : FGroups) {
        try {
            group->Connection->Rollback();
        } catch (...) {
            TraceException("Cannot roll back the writes into a detached database part");
        }
    }
    FParts.clear();
    FGroups.clear();
    FToken = 0;
    FNotedParts.clear();
}

void TDetachedParts::Rollback() noexcept {
    // First, because an open write transaction would keep the part's file locked against the new
    // connection that Conclude opens.
    RollbackOpen();
    Conclude(false);
}

void TDetachedParts::Conclude(bool committed) noexcept {
    // Taken out at once, so a second call does nothing. There is no outcome either when the
    // transaction noted no inserted rows.
    std::optional<TOpenOutcome> outcome = std::exchange(FOpenOutcome, std::nullopt);
    if (!outcome) return;
    if (!committed) FRetired.insert(FRetired.end(), outcome->Retiring.begin(), outcome->Retiring.end());
    try {
        // The main database's outcome is known: only this transaction's notes are looked at, so no
        // main write lock is needed.
        for (const std::string& name : outcome->Parts) {
            TPart& part = Provide(name);
            // Set before Begin, whose Settle would otherwise judge every token in the part by
            // asking the main database.
            part.Settled = true;
            Begin(part);
            if (committed)
                part.Group->Connection->Execute("DELETE FROM " + MakeFullTableName(name, NotesTable) +
                                                    " WHERE \"Token\" = $1",
                                                {outcome->Token});
            else
                RemoveRows(part, outcome->Token);
        }
        CommitOpen();
        // Only after the parts have committed the removal of their notes. If the token were
        // retired earlier, the main database could drop it while a part still had notes, and
        // Settle would then delete committed rows as failed ones.
        if (committed) FRetired.push_back(outcome->Token);
    } catch (...) {
        // The next write into the part settles it.
        TraceException("Cannot settle the rows of a transaction in the detached database parts");
        RollbackOpen();
    }
}

} // namespace kord
