#pragma once
// Tells a part that another program is still making from one that a crash left behind. Every program
// that makes a part holds the lock shared from taking the part's name until its creation has
// committed or been undone; a program that clears leftovers holds it exclusively and only when nobody
// makes a part. SQLite locks the main file's folder (flock), which a crash releases with the process
// and which closing no other file touches; PostgreSQL takes a session advisory lock, which a lost
// connection releases.
#include <memory>
#include <string>

namespace kord {

class TSqlConnection;

class TPartCreationLock {
public:
    // Shared: waits while leftovers are cleared.
    static std::unique_ptr<TPartCreationLock> AcquireShared(TSqlConnection& connection);
    // Exclusive, without waiting: none while any program makes a part.
    static std::unique_ptr<TPartCreationLock> TryAcquireExclusive(TSqlConnection& connection);
    ~TPartCreationLock();
    TPartCreationLock(const TPartCreationLock&) = delete;
    TPartCreationLock& operator=(const TPartCreationLock&) = delete;

private:
    TPartCreationLock(TSqlConnection& connection, int folder, bool shared)
        : FConnection(connection), FFolder(folder), FShared(shared) {}
    static int OpenFolder(TSqlConnection& connection);

    TSqlConnection& FConnection;
    // SQLite: the locked folder's descriptor; -1 in PostgreSQL.
    int FFolder;
    bool FShared;
};

} // namespace kord
