/*
 * Keeps a process-wide connection count and last-statement time in atomics, so any thread may note
 * or read them, while a per-thread flag holds back the time update.
 */
#include "core/database/sql/ConnectionActivity.h"

#include <atomic>

namespace kord {

namespace {

std::atomic<int32_t> OpenConnections{0};
// steady_clock ticks of the last statement; 0 before the first.
std::atomic<std::chrono::steady_clock::rep> LastStatement{0};
thread_local bool Quiet = false;

} // namespace

int32_t GetOpenSqlConnectionCount() noexcept {
    return OpenConnections.load();
}

std::optional<std::chrono::steady_clock::duration> GetTimeSinceLastStatement() noexcept {
    const auto last = LastStatement.load();
    if (last == 0) return std::nullopt;
    return std::chrono::steady_clock::now().time_since_epoch() - std::chrono::steady_clock::duration(last);
}

void NoteSqlConnectionOpened() noexcept {
    ++OpenConnections;
}

void NoteSqlConnectionClosed() noexcept {
    --OpenConnections;
}

void NoteSqlStatement() noexcept {
    if (Quiet) return;
    // At least 1, because a stored 0 reads as "no statement yet".
    LastStatement.store(std::max<std::chrono::steady_clock::rep>(
        1, std::chrono::steady_clock::now().time_since_epoch().count()));
}

TQuietStatements::TQuietStatements() noexcept : FPrevious(Quiet) {
    Quiet = true;
}

TQuietStatements::~TQuietStatements() {
    // Restores the earlier value instead of false, so that an inner scope's end leaves an
    // enclosing one on this thread quiet.
    Quiet = FPrevious;
}

} // namespace kord
