#pragma once
// SQLite attaches only a few files to one connection (ten in common builds), while the event log adds
// a part per period for years. The storage's connection therefore keeps only the newest parts
// attached; the others are reached through connections of their own: an in-memory main database with
// up to the engine's limit of parts attached under their names, so that the parts' table names read
// the same there.
//
// Writes into detached parts run in transactions that stay open until the storage's transaction ends:
// they are committed right before it, so that a failure still rolls the storage's transaction back (in
// WAL mode SQLite commits the files of one transaction one by one as well), or rolled back with it. A
// write takes the part's write lock only, never the main file's, which the storage's connection holds
// meanwhile.
//
// A part that committed before the main database's commit failed keeps what it wrote; a retry then
// writes the same objects again. Rows inserted into a part are therefore noted there under the
// transaction's token, which the main database records in the same transaction as its own changes:
// once the main database's outcome is known the part's rows of a failed transaction are deleted and
// the notes go, and a part left with notes (the program ended in between) is settled the same way by
// the next write into it, under the main database's write lock, by whether the main database holds
// the token.
#include "core/database/base/ObjectId.h"
#include "core/database/sql/SqlConnection.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kord {

class TADOObjectConstructor;
class TADOObjectDestructor;
class TADOObjectWriter;
class TMetadata;
class TSqliteConnection;

// The file of an additional part: beside the main file, named after the part.
std::string SqlitePartFileName(const std::string& mainFile, const std::string& partName);

class TDetachedParts {
public:
    // mainMetadata: the main part's, whose registrations the parts' metadata shares.
    TDetachedParts(std::string mainFile, TMetadata& mainMetadata);
    ~TDetachedParts();
    TDetachedParts(const TDetachedParts&) = delete;
    TDetachedParts& operator=(const TDetachedParts&) = delete;

    // A connection for reading the parts, all attached (no more than the engine's limit).
    static std::unique_ptr<TSqlConnection> OpenReadConnection(const std::string& mainFile,
                                                              const std::vector<std::string>& partNames);

    // Opens the parts for writing, as few connections as the limit allows (before their writes, so
    // that no connection has to attach within its transaction).
    void Open(const std::vector<std::string>& partNames);
    // The part's connection, its write transaction begun; the part is opened when it is not yet.
    TSqlConnection& GetConnection(const std::string& partName);
    // The part's writer and constructor on its connection, its write transaction begun.
    TADOObjectWriter& GetWriter(const std::string& partName);
    TADOObjectConstructor& GetConstructor(const std::string& partName);
    // Deletes the objects' rows from the tables of the classes kept in the parts.
    void DeleteObjects(const std::vector<std::string>& partNames, const std::vector<TObjectId>& ids);
    // Notes that this transaction inserted the object's rows into the part.
    void NoteInserted(const std::string& partName, TObjectId id);

    bool HasWrites() const;
    // Records the transaction's token in the main database (inside its transaction) when rows were
    // inserted, commits every write transaction, then closes the connections. Every connection is
    // tried; the first failure is raised after.
    void Commit();
    // After the main database's transaction committed: the notes of the parts' rows go.
    void Conclude() noexcept { Conclude(true); }
    // Rolls back and closes; after the main database's transaction rolled back too, the rows that parts
    // committed before it are deleted. Never raises.
    void Rollback() noexcept;

private:
    struct TGroup;
    struct TPart;
    TPart& Provide(const std::string& partName);
    TGroup& Begin(TPart& part);
    void RollbackOpen() noexcept;
    void CommitOpen();
    // Takes out what failed transactions left in the part (see above).
    void Settle(TPart& part);
    // Deletes the rows noted under the token, then the notes.
    void RemoveRows(TPart& part, int64_t token);
    void Conclude(bool committed) noexcept;

    std::string FMainFile;
    TMetadata& FMainMetadata;
    std::vector<std::unique_ptr<TGroup>> FGroups;
    std::map<std::string, std::unique_ptr<TPart>> FParts;
    // This transaction's token once it inserted rows into a part, and those parts.
    int64_t FToken = 0;
    std::vector<std::string> FNotedParts;
    // A transaction whose parts committed while the main database's outcome was still open.
    struct TOpenOutcome {
        int64_t Token;
        std::vector<std::string> Parts;
        std::vector<int64_t> Retiring;
    };
    std::optional<TOpenOutcome> FOpenOutcome;
    // Tokens whose parts hold no notes any more: the main database's next recording deletes them.
    std::vector<int64_t> FRetired;
};

} // namespace kord
