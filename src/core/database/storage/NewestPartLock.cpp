/*
 * Takes a lock between programs by polling: each try returns at once, and a failed one is repeated
 * after a short sleep until the deadline. The connection's type picks the branch, SQLite through a
 * file descriptor and any other through SQL. The returned object owns the lock and its destructor
 * gives it back, through the same connection for SQL, so the connection must outlive it.
 */
#include "core/database/storage/NewestPartLock.h"

#include "core/database/sql/SqliteConnection.h"
#include "rtl/Trace.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace kord {

namespace {

// The advisory lock's first key, the same in every program; the second is the schema's.
const char* const SNewestPartLockKey = "1183946251";
const char* const SNewestPartLockTimeout =
    "Another program has held the lock on the database's newest part for too long; this one goes on "
    "without it";
// With the default patience of 30000 ms, this allows about 1500 tries at most.
constexpr std::chrono::milliseconds RetryDelay{20};

} // namespace

std::string TNewestPartLock::LockFileName(const std::string& mainFile) {
    return mainFile + ".part-lock";
}

std::unique_ptr<TNewestPartLock> TNewestPartLock::Acquire(TSqlConnection& connection,
                                                          std::chrono::milliseconds patience) {
    // The deadline is looked at only after a failed try, so a patience of zero still tries once.
    const auto deadline = std::chrono::steady_clock::now() + patience;
    auto* sqlite = dynamic_cast<TSqliteConnection*>(&connection);
    if (!sqlite) {
        const std::string tryLock = std::string("SELECT pg_try_advisory_lock(") + SNewestPartLockKey +
                                    ", hashtext(current_schema()))::int";
        while (connection.QueryValue(tryLock).AsInt64() != 1) {
            if (std::chrono::steady_clock::now() >= deadline) {
                Trace(SNewestPartLockTimeout, tlError);
                return nullptr;
            }
            std::this_thread::sleep_for(RetryDelay);
        }
        return std::unique_ptr<TNewestPartLock>(new TNewestPartLock(connection, -1));
    }
    if (sqlite->GetMainFileName().empty()) return nullptr;
    // Never the database's own file: closing any descriptor of it would drop SQLite's locks on it.
    const std::string path = LockFileName(sqlite->GetMainFileName());
    // Without O_CLOEXEC, a program started by exec would inherit the descriptor and could keep the
    // lock held after this one closes it.
    const int file = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    if (file < 0) {
        Trace("Cannot open " + path + ": " + std::strerror(errno) +
                  "; the newest part is made without its lock",
              tlError);
        return nullptr;
    }
    while (::flock(file, LOCK_EX | LOCK_NB) < 0) {
        // Saved at once, since the calls below may change errno.
        const int error = errno;
        if (error == EINTR) continue;
        const bool held = error == EWOULDBLOCK;
        if (!held || std::chrono::steady_clock::now() >= deadline) {
            Trace(held ? std::string(SNewestPartLockTimeout)
                       : "Cannot lock " + path + ": " + std::strerror(error),
                  tlError);
            ::close(file);
            return nullptr;
        }
        std::this_thread::sleep_for(RetryDelay);
    }
    return std::unique_ptr<TNewestPartLock>(new TNewestPartLock(connection, file));
}

TNewestPartLock::~TNewestPartLock() {
    if (FFile >= 0) {
        ::close(FFile); // releases the flock
        return;
    }
    try {
        // The schema is hashed anew, so current_schema() must still give what it gave in Acquire
        // for the keys to match.
        FConnection.QueryValue(std::string("SELECT pg_advisory_unlock(") + SNewestPartLockKey +
                               ", hashtext(current_schema()))");
    } catch (...) {
        // A lost connection has released it already.
        TraceException("Cannot release the lock on the database's newest part");
    }
}

} // namespace kord
