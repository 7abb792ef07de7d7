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
#include "core/database/base/ObjectId.h"
#include "core/database/sql/SqlConnection.h"

#include <map>
#include <memory>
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

    bool HasWrites() const;
    // Commits every write transaction, then closes the connections. Every connection is tried; the
    // first failure is raised after.
    void Commit();
    // Rolls back and closes; never raises.
    void Rollback() noexcept;

private:
    struct TGroup;
    struct TPart;
    TPart& Provide(const std::string& partName);
    TGroup& Begin(TPart& part);

    std::string FMainFile;
    TMetadata& FMainMetadata;
    std::vector<std::unique_ptr<TGroup>> FGroups;
    std::map<std::string, std::unique_ptr<TPart>> FParts;
};

} // namespace kord
