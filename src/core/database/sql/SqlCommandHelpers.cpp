#include "core/database/sql/SqlCommandHelpers.h"

#include "rtl/Trace.h"

#include <cstdio>

namespace kord {

void SlowCodeDetectionBegin(TSlowCodeDetectionRecord& record, std::string_view text) {
    record.Text = text;
    record.Start = std::chrono::steady_clock::now();
}

void SlowCodeDetectionEnd(const TSlowCodeDetectionRecord& record, double threshold) noexcept {
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - record.Start;
    const double seconds = elapsed.count();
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
    try {
        Trace(CommandToString(text, params), tlInformation);
    } catch (...) {}
    TraceException("Error executing command");
}

} // namespace kord
