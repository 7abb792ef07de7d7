/*
 * Times SQL statements and traces those that were slow or failed. The begin and end hooks share a
 * record owned by the caller, while the failure trace relies on the exception being handled at
 * that moment. Errors raised while a trace text is built are swallowed, so they do not replace the
 * statement's own outcome.
 */
#include "core/database/sql/SqlCommandHelpers.h"

#include "rtl/Trace.h"

#include <cstdio>
#include <ctime>

namespace kord {

namespace {

int64_t CoarseNanoseconds() noexcept {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

} // namespace

void SlowCodeDetectionBegin(TSlowCodeDetectionRecord& record, std::string_view text) {
    record.Text = text;
    record.StartNanoseconds = CoarseNanoseconds();
}

void SlowCodeDetectionEnd(const TSlowCodeDetectionRecord& record, double threshold) noexcept {
    const double seconds = static_cast<double>(CoarseNanoseconds() - record.StartNanoseconds) / 1e9;
    // The threshold is in days: 0.4 / 86400 becomes 0.4 seconds again here.
    if (seconds < threshold * 24 * 60 * 60) return;
    try {
        char took[48];
        std::snprintf(took, sizeof took, "Slow SQL statement (%.3f s):", seconds);
        Trace(std::string(took) + "\r\n" + std::string(record.Text), tlInformation);
    } catch (...) {}
}

std::string CommandToString(std::string_view text, const TSqlParams& params) {
    std::string result = "\r\n";
    result += text;
    result += "\r\n";
    for (std::size_t i = 0; i < params.size(); ++i) {
        result += '$';
        result += std::to_string(i + 1);
        result += " = ";
        result += params[i].ToString();
        result += "\r\n";
    }
    return result;
}

void TraceFailedCommand(std::string_view text, const TSqlParams& params) noexcept {
    // Guarded on its own, so that the exception is still traced when the statement's text cannot
    // be.
    try {
        Trace(CommandToString(text, params), tlInformation);
    } catch (...) {}
    TraceException("Error executing command");
}

} // namespace kord
