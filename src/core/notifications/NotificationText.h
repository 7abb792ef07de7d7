#pragma once
// Helpers of the notification texts and of the SMS settings.
#include <cstdint>
#include <string>

namespace kord {

// Texts of more than 350 characters (UTF-8 code points) holding a character outside 7-bit ASCII among
// their first 700 are cut to their first 350 characters; other texts stay whole.
std::string TruncateNotificationText(const std::string& text);

// "UTC", "UTC+3", "UTC-5" for the offsets 0, 3 and -5.
std::string GetTimeZoneName(int32_t offset);

} // namespace kord
