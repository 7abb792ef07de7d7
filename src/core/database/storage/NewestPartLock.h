#pragma once
// Makes programs that want a new newest part at the same time (clients starting together on an empty
// event log, or finding its current part full) agree on one: each holds this lock from deciding that a
// part is needed until that part's creation has committed or been undone, and looks for a part that
// another program made meanwhile before making its own. SQLite locks a file beside the main file
// (flock, released with the process); PostgreSQL takes a session advisory lock keyed by the schema
// (released with a lost connection).
#include <chrono>
#include <memory>
#include <string>

namespace kord {

class TSqlConnection;

class TNewestPartLock {
public:
    // Waits for the lock at most `patience`; none then (traced), or for a database in memory, which has
    // no parts: the caller goes on alone, as it would without the lock.
    static std::unique_ptr<TNewestPartLock> Acquire(TSqlConnection& connection,
                                                    std::chrono::milliseconds patience = DefaultPatience);
    ~TNewestPartLock();
    TNewestPartLock(const TNewestPartLock&) = delete;
    TNewestPartLock& operator=(const TNewestPartLock&) = delete;

    // A holder's creation and commit take moments; one that takes longer is taken for stuck.
    static constexpr std::chrono::milliseconds DefaultPatience{30000};
    // SQLite: the lock's file for the main file `mainFile`.
    static std::string LockFileName(const std::string& mainFile);

private:
    TNewestPartLock(TSqlConnection& connection, int file) : FConnection(connection), FFile(file) {}

    TSqlConnection& FConnection;
    // SQLite: the locked file's descriptor; -1 in PostgreSQL.
    int FFile;
};

} // namespace kord
