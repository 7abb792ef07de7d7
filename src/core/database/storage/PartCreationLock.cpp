/*
 * Takes a lock that works between processes and gives it back when the returned object is
 * destroyed. OpenFolder picks the mechanism: a descriptor leads to flock on the folder, -1 to the
 * PostgreSQL advisory lock functions. The destructor follows the same split, so the object must be
 * destroyed while its connection still exists.
 */
#include "core/database/storage/PartCreationLock.h"

#include "core/database/base/OBException.h"
#include "core/database/sql/SqliteConnection.h"
#include "rtl/Trace.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <unistd.h>

namespace kord {

namespace {

// The advisory lock's key, the same in every program of an installation.
const char* const SPartCreationLockKey = "4923857120398440011";

} // namespace

// The result -1 means only that the connection is not SQLite; a folder that cannot be opened
// throws instead.
int TPartCreationLock::OpenFolder(TSqlConnection& connection) {
    auto* sqlite = dynamic_cast<TSqliteConnection*>(&connection);
    if (!sqlite) return -1;
    const std::filesystem::path parent = std::filesystem::path(sqlite->GetMainFileName()).parent_path();
    // A bare file name such as main.db has an empty parent path, which open would reject.
    const std::string folder = parent.empty() ? std::string(".") : parent.string();
    // O_CLOEXEC keeps the descriptor out of programs started from this one; an inherited copy
    // would hold the flock even after it is closed here.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw Exception("Cannot open the database folder " + folder + ": " + std::strerror(errno));
    return fd;
}

std::unique_ptr<TPartCreationLock> TPartCreationLock::AcquireShared(TSqlConnection& connection) {
    const int folder = OpenFolder(connection);
    if (folder < 0) {
        connection.QueryValue(std::string("SELECT pg_advisory_lock_shared(") + SPartCreationLockKey + ")");
        return std::unique_ptr<TPartCreationLock>(new TPartCreationLock(connection, -1, true));
    }
    int result;
    // A signal can interrupt the wait, which is then simply resumed; other errors end the loop.
    while ((result = ::flock(folder, LOCK_SH)) < 0 && errno == EINTR) {}
    if (result < 0) {
        // Saved first, because close may change errno.
        const int error = errno;
        ::close(folder);
        throw Exception(std::string("Cannot lock the database folder: ") + std::strerror(error));
    }
    return std::unique_ptr<TPartCreationLock>(new TPartCreationLock(connection, folder, true));
}

std::unique_ptr<TPartCreationLock> TPartCreationLock::TryAcquireExclusive(TSqlConnection& connection) {
    const int folder = OpenFolder(connection);
    if (folder < 0) {
        // The function answers with a boolean, cast so that success reads as 1.
        if (connection
                .QueryValue(std::string("SELECT pg_try_advisory_lock(") + SPartCreationLockKey + ")::int")
                .AsInt64() != 1)
            return nullptr;
        return std::unique_ptr<TPartCreationLock>(new TPartCreationLock(connection, -1, false));
    }
    // LOCK_NB makes this return at once instead of waiting for the shared holders.
    if (::flock(folder, LOCK_EX | LOCK_NB) < 0) {
        ::close(folder);
        return nullptr;
    }
    return std::unique_ptr<TPartCreationLock>(new TPartCreationLock(connection, folder, false));
}

TPartCreationLock::~TPartCreationLock() {
    if (FFolder >= 0) {
        ::close(FFolder); // releases the flock
        return;
    }
    // An exception leaving a destructor would end the program, so a failed unlock is only traced.
    try {
        // The unlock function must match the mode the lock was taken in, since PostgreSQL counts
        // shared and exclusive holds separately.
        FConnection.QueryValue(std::string("SELECT ") +
                               (FShared ? "pg_advisory_unlock_shared(" : "pg_advisory_unlock(") +
                               SPartCreationLockKey + ")");
    } catch (...) {
        // A lost connection has released it already.
        TraceException("Cannot release the database part creation lock");
    }
}

} // namespace kord
