#pragma once
// The time zones a controller may be given: every location of the hardware library's time-zone database
// with its UTC offset now, ordered by offset and then by name. Reading the database's hundreds of
// locations with their intervals is slow, so the list is built once per process and language.
#include <QtCore/QString>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kord {

struct TTimeZoneEntry {
    std::string Id;   // the location's identifier, as stored ("Asia/Kathmandu")
    std::string Name; // its localized name; the identifier when the library has none
    int32_t Offset;   // seconds east of UTC, now
};

class TTimeZoneList {
public:
    // The library's language for the model's localization marker: 1 "RUS", 2 "UKR", else 0.
    static int32_t LanguageOf(std::string_view localization);
    // The list in the language; raises with the library's error when the database cannot be opened.
    static const std::vector<TTimeZoneEntry>& Get(int32_t language);
    // "(UTC+05:45) name": the sign, then the whole hours and the minutes of the offset's magnitude.
    static QString Caption(int32_t offset, const QString& name);
};

} // namespace kord
