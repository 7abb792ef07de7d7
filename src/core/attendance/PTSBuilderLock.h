#pragma once
// One time-sheet builder per database: two hosts building the same ledger would count every passage
// twice. The builder holds this lock while it runs; another one finds it taken and waits. SQLite locks
// a file beside the main file (flock, released with the process); PostgreSQL holds a session advisory
// lock keyed by the schema on a connection of the lock's own (released with that connection).
#include <memory>
#include <string>

namespace kord {

class TOBADOStorage;
class TSqlConnection;

class TPTSBuilderLock {
public:
    // The lock when it is free now; none when another builder holds it. A database in memory has no
    // other builder: the lock is always given.
    static std::unique_ptr<TPTSBuilderLock> TryAcquire(TOBADOStorage& storage);
    ~TPTSBuilderLock();
    TPTSBuilderLock(const TPTSBuilderLock&) = delete;
    TPTSBuilderLock& operator=(const TPTSBuilderLock&) = delete;

    // SQLite: the lock's file for the main file.
    static std::string LockFileName(const std::string& mainFile);

private:
    TPTSBuilderLock(std::unique_ptr<TSqlConnection> connection, int file);

    std::unique_ptr<TSqlConnection> FConnection; // PostgreSQL: the session that holds the lock
    int FFile;                                   // SQLite: the locked file; -1 otherwise
};

} // namespace kord
