#pragma once
// What this process does with the database, as the connection table shows it to the other programs:
// how many SQL connections it holds open and how long ago its last statement ran. Statements run under
// a TQuietStatements scope (the table's own heartbeat) are no activity of the program.
#include <chrono>
#include <cstdint>
#include <optional>

namespace kord {

int32_t GetOpenSqlConnectionCount() noexcept;
// The time since the last statement of this process; none before the first.
std::optional<std::chrono::steady_clock::duration> GetTimeSinceLastStatement() noexcept;

// Counted by the engines' connections once they are open, until they are freed.
void NoteSqlConnectionOpened() noexcept;
void NoteSqlConnectionClosed() noexcept;
// Every statement, on its way to the engine.
void NoteSqlStatement() noexcept;

// While it lives, the statements of this thread leave the last statement's time as it was.
class TQuietStatements {
public:
    TQuietStatements() noexcept;
    ~TQuietStatements();
    TQuietStatements(const TQuietStatements&) = delete;
    TQuietStatements& operator=(const TQuietStatements&) = delete;

private:
    bool FPrevious;
};

} // namespace kord
