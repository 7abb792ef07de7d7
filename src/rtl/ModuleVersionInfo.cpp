/*
 * Compares four-part version numbers from the first part to the last, writes them as dotted text
 * and reads such text back.
 */
#include "rtl/ModuleVersionInfo.h"

#include "rtl/Exception.h"

#include <charconv>

namespace kord {

int TModuleVersionInfo::CompareVersions(const TVersion& a, const TVersion& b) {
    // The first unequal part decides, as a number and not as text: 3.10 comes after 3.9.
    for (std::size_t i = 0; i < a.Parts.size(); ++i)
        if (a.Parts[i] != b.Parts[i]) return a.Parts[i] < b.Parts[i] ? -1 : 1;
    return 0;
}

std::string TModuleVersionInfo::VersionToString(const TVersion& version, int parts) {
    std::string text;
    for (int i = 0; i < parts && i < 4; ++i) {
        if (i) text += '.';
        text += std::to_string(version.Parts[i]);
    }
    return text;
}

TVersion TModuleVersionInfo::StringToVersion(const std::string& text) {
    TVersion v;
    const char* p = text.data();
    const char* end = p + text.size();
    for (int i = 0; i < 4 && p < end; ++i) {
        uint16_t part = 0;
        auto [next, ec] = std::from_chars(p, end, part);
        // from_chars refuses an empty part, a sign and a value above 65535, so "1..2", "-1" and
        // "70000" raise.
        if (ec != std::errc() || (next < end && *next != '.'))
            throw Exception("Invalid version \"" + text + "\"");
        v.Parts[i] = part;
        p = next < end ? next + 1 : next;
    }
    // Text left over after four parts, as in "1.2.3.4.5".
    if (p < end) throw Exception("Invalid version \"" + text + "\"");
    return v;
}

} // namespace kord
