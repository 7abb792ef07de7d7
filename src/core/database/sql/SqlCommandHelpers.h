#pragma once
// The path every SQL statement takes: timed against SlowSQLTimeout, and traced with its parameters
// when it fails.
#include "core/database/sql/ConnectionActivity.h"
#include "core/database/sql/SqlValue.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace kord {

// Each command's time-out: a statement running longer is cancelled by the engine.
inline constexpr std::chrono::milliseconds SqlCommandTimeout = std::chrono::seconds(600);

// A statement that takes longer than this gets a trace line. A date-time span (days): 0.4 seconds.
inline constexpr double SlowSQLTimeout = 0.4 / (24.0 * 60 * 60);

// Holds a view of the statement's text, not a copy: the text must outlive the end hook. Most statements
// are quick, so the text is only copied into a trace line when one is slow. Timed by the coarse
// monotonic clock (a few milliseconds fine), which costs a fraction of a precise reading on every
// statement and is ample for a threshold of tenths of a second.
struct TSlowCodeDetectionRecord {
    std::string_view Text;
    int64_t StartNanoseconds = 0;
};

void SlowCodeDetectionBegin(TSlowCodeDetectionRecord& record, std::string_view text);
// Traces the record's text (level 2) when at least `threshold` days have passed since the begin hook.
void SlowCodeDetectionEnd(const TSlowCodeDetectionRecord& record, double threshold) noexcept;

// CR LF, the text, CR LF, then "$n = value" CR LF for every parameter; secret values show as "********".
std::string CommandToString(std::string_view text, const TSqlParams& params);

// Writes CommandToString at level 2, then the exception being handled with "Error executing command".
// Call it inside a catch block.
void TraceFailedCommand(std::string_view text, const TSqlParams& params) noexcept;

// Runs one statement through `run`, bracketed by the slow-statement hooks. When `run` raises, the
// statement is traced and the same exception raised again.
template <class TRun>
auto ExecuteCommand(std::string_view text, const TSqlParams& params, TRun&& run) -> decltype(run()) {
    NoteSqlStatement();
    TSlowCodeDetectionRecord record;
    SlowCodeDetectionBegin(record, text);
    try {
        if constexpr (std::is_void_v<decltype(run())>) {
            run();
            SlowCodeDetectionEnd(record, SlowSQLTimeout);
        } else {
            auto result = run();
            SlowCodeDetectionEnd(record, SlowSQLTimeout);
            return result;
        }
    } catch (...) {
        TraceFailedCommand(text, params);
        throw;
    }
}

} // namespace kord
