/*
 * Checks how a time zone is named from its offset and when a notification text is cut: to 350
 * characters if a character outside 7-bit is among the first 700, otherwise not at all.
 */
#include "core/notifications/NotificationText.h"

#include <gtest/gtest.h>

#include <string>

using namespace kord;

namespace {

TEST(NotificationTextTest, TimeZoneNamesCarryTheOffsetsSign) {
    EXPECT_EQ(GetTimeZoneName(0), "UTC");
    EXPECT_EQ(GetTimeZoneName(3), "UTC+3");
    EXPECT_EQ(GetTimeZoneName(-5), "UTC-5");
    EXPECT_EQ(GetTimeZoneName(12), "UTC+12");
}

// Counts UTF-8 characters.
size_t Characters(const std::string& text) {
    size_t n = 0;
    // Bytes of the form 10xxxxxx continue a character and are not counted, so the two bytes C3 A4
    // count as one.
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

TEST(NotificationTextTest, LongTextsWithWideCharactersAreCutTo350Characters) {
    const std::string a350(350, 'a'), ae = "\xC3\xA4"; // "ä"
    struct TCase {
        const char* What;
        std::string Text;
        std::string Expected;
    } cases[] = {
        {"350 wide characters",
         [&] {
             std::string s;
             for (int i = 0; i < 350; ++i)
                 s += ae;
             return s;
         }(),
         {}},
        {"351 with one wide at the end", a350 + ae, a350},
        {"351 with one wide at the start", ae + a350, ae + std::string(349, 'a')},
        {"700 of 7-bit", std::string(700, 'a'), std::string(700, 'a')},
        {"wide as the 700th", std::string(699, 'a') + ae, std::string(350, 'a')},
        // Beyond the 700 examined characters the text stays whole.
        {"wide as the 701st", std::string(700, 'a') + ae, std::string(700, 'a') + ae},
    };
    // The first case must come back unchanged: its 350 characters take 700 bytes, so a limit
    // counted in bytes would cut it.
    cases[0].Expected = cases[0].Text;
    for (const TCase& c : cases) {
        const std::string cut = TruncateNotificationText(c.Text);
        EXPECT_EQ(cut, c.Expected) << c.What;
        EXPECT_LE(Characters(cut), std::max<size_t>(350, Characters(c.Text) <= 700 ? 700 : 701)) << c.What;
    }
    EXPECT_EQ(TruncateNotificationText(a350), a350);
}

} // namespace
