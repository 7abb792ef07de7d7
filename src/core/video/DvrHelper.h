#pragma once
// The DVR editor's search for recorders: a discovery probe to a configured address, whose answers
// become "IP:…|SERIAL:…|CH:…|PORT:…" lines.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kord {

// What the probe datagram says.
extern const char* const DvrProbeText;

class TDvrHelper {
public:
    // Sends the probe to address:port over UDP and gathers the answers that come within the wait, one
    // line per recorder in the order they came; a malformed answer or a repeated one is skipped.
    static std::vector<std::string> ScanDvr(const std::string& address, uint16_t port,
                                            std::chrono::milliseconds wait = std::chrono::milliseconds(1500));
    // The answer in its canonical form; none when it is not "IP:a.b.c.d|SERIAL:s|CH:1..64|PORT:1..65535".
    static std::optional<std::string> ParseScanAnswer(const std::string& answer);
};

} // namespace kord
