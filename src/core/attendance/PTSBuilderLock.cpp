#include "core/attendance/PTSBuilderLock.h"

#include "core/database/sql/SqlConnection.h"
#include "core/database/sql/SqliteConnection.h"
#include "core/database/storage/OBADOStorage.h"
#include "rtl/Exception.h"
#include "rtl/Trace.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace kord {

namespace {

// The advisory lock's first key, the same in every program; the second is the schema's.
const char* const SPTSBuilderLockKey = "1183946252";

} // namespace

TPTSBuilderLock::TPTSBuilderLock(std::unique_ptr<TSqlConnection> connection, int file)
    : FConnection(std::move(connection)), FFile(file) {}

std::string TPTSBuilderLock::LockFileName(const std::string& mainFile) {
    return mainFile + ".time-sheet-lock";
}

std::unique_ptr<TPTSBuilderLock> TPTSBuilderLock::TryAcquire(TOBADOStorage& storage) {
    auto* sqlite = dynamic_cast<TSqliteConnection*>(&storage.GetConnection());
    if (!sqlite) {
        std::unique_ptr<TSqlConnection> connection = storage.DuplicateConnection();
        const std::string tryLock = std::string("SELECT pg_try_advisory_lock(") + SPTSBuilderLockKey +
                                    ", hashtext(current_schema()))::int";
        if (connection->QueryValue(tryLock).AsInt64() != 1) return nullptr;
        return std::unique_ptr<TPTSBuilderLock>(new TPTSBuilderLock(std::move(connection), -1));
    }
    if (sqlite->GetMainFileName().empty())
        return std::unique_ptr<TPTSBuilderLock>(new TPTSBuilderLock(nullptr, -1));
    // Never the database's own file: closing any descriptor of it would drop SQLite's locks on it.
    const std::string path = LockFileName(sqlite->GetMainFileName());
    const int file = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    if (file < 0) throw Exception("Cannot open " + path + ": " + std::strerror(errno));
    while (::flock(file, LOCK_EX | LOCK_NB) < 0) {
        const int error = errno;
        if (error == EINTR) continue;
        ::close(file);
        if (error == EWOULDBLOCK) return nullptr;
        throw Exception("Cannot lock " + path + ": " + std::strerror(error));
    }
    return std::unique_ptr<TPTSBuilderLock>(new TPTSBuilderLock(nullptr, file));
}

TPTSBuilderLock::~TPTSBuilderLock() {
    if (FFile >= 0) ::close(FFile); // releases the flock
    // A PostgreSQL lock goes with its session, when the connection closes.
}

} // namespace kord
