#include "core/notifications/NotificationText.h"

namespace kord {

namespace {

constexpr size_t ShortTextLength = 350;
constexpr size_t ExaminedLength = 700;

// Whether the byte starts a character (is no UTF-8 continuation byte).
bool IsLeadByte(unsigned char c) {
    return (c & 0xC0) != 0x80;
}

} // namespace

std::string TruncateNotificationText(const std::string& text) {
    // The byte offset where each character ends, up to the examined length.
    size_t characters = 0;
    size_t cutAt = text.size();
    bool wide = false;
    for (size_t i = 0; i < text.size() && characters <= ExaminedLength; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (!IsLeadByte(c)) continue;
        if (characters == ShortTextLength) cutAt = i;
        ++characters;
        if (characters <= ExaminedLength && c >= 0x80) wide = true;
    }
    if (characters <= ShortTextLength || !wide) return text;
    return text.substr(0, cutAt);
}

std::string GetTimeZoneName(int32_t offset) {
    std::string result = "UTC";
    if (offset > 0) result += "+";
    if (offset != 0) result += std::to_string(offset);
    return result;
}

} // namespace kord
