#pragma once
// Four-part version numbers (major.minor.release.build) and their order.
#include <array>
#include <cstdint>
#include <string>

namespace kord {

struct TVersion {
    std::array<uint16_t, 4> Parts{0, 0, 0, 0};

    constexpr TVersion() = default;
    constexpr TVersion(uint16_t major, uint16_t minor, uint16_t release, uint16_t build)
        : Parts{major, minor, release, build} {}
    friend constexpr bool operator==(const TVersion&, const TVersion&) = default;
};

class TModuleVersionInfo {
public:
    // Negative, 0 or positive over the four parts in order.
    static int CompareVersions(const TVersion& a, const TVersion& b);
    // Dotted text of the first `parts` parts ("3.24.0.0" for 4).
    static std::string VersionToString(const TVersion& version, int parts = 4);
    // Parses "a.b.c.d" (missing trailing parts are zero); throws kord::Exception on bad text.
    static TVersion StringToVersion(const std::string& text);
};

} // namespace kord
