/*
 * Checks a set of unrelated helpers, mostly through tables of inputs and expected results:
 * rounding a date down to a period start, making file names harmless, recognising the host's own
 * addresses, comparing memory, growing buffers and timing intervals. One test writes a real file
 * under a temporary folder, which an environment variable names as the data folder.
 */
#include "rtl/MiscServs.h"
#include "rtl/Binary.h"
#include "rtl/Trace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

using namespace kord;

TEST(MiscServs, NormalizeDateAnswersTheLatestPeriodStartNotAfterReference) {
    struct TCase {
        double Reference, Start, Period, Expected;
    };
    // Whole periods are counted downwards, also before the start date: from 30 back to 10 is -20 /
    // 7, about -2.86, which becomes -3 periods and gives 30 - 21 = 9. Cutting towards zero would
    // give 16, later than the reference. A period of zero or less, or a reference that is not a
    // number, yields the start date itself.
    const TCase cases[] = {
        {10, 0, 7, 7},
        {14, 0, 7, 14}, // on a period start
        {13.99, 0, 7, 7},
        {-1, 0, 7, -7}, // before the start date
        {10, 30, 7, 9}, // start date after reference
        {45000.75, 44000.5, 1, 45000.5},
        {45000.25, 44000.5, 1, 44999.5},
        {10, 3, 0, 3}, // no period
        {10, 3, -7, 3},
        {NAN, 3, 7, 3},
    };
    for (auto& c : cases)
        EXPECT_DOUBLE_EQ(NormalizeDate(c.Reference, c.Start, c.Period), c.Expected)
            << c.Reference << " " << c.Start << " " << c.Period;
    // Whatever the rounding, the answer lies within one period on or before reference.
    for (double reference = 40000.1; reference < 40001; reference += 0.1) {
        // Neither 1.0 / 3 nor 0.1 is exact in binary, so the count of periods carries a rounding
        // error that must not push the answer past the reference.
        double r = NormalizeDate(reference, 1.0 / 3, 0.1);
        EXPECT_LE(r, reference);
        EXPECT_GT(r + 0.1, reference);
    }
}

TEST(MiscServs, MakeValidFileNameNeverLeavesTheFolder) {
    // "." and ".." are replaced whole because they name folders. "..." and ".._x" are ordinary
    // names and keep their dots. Bytes of multi-byte characters pass unchanged, and an embedded
    // zero byte is replaced instead of ending the name.
    const std::pair<std::string, std::string> cases[] = {
        {"report 2024.txt", "report 2024.txt"},
        {"a/b", "a_b"},
        {"../x", ".._x"},
        {"..", "__"},
        {".", "_"},
        {"", "_"},
        {"...", "..."},
        {"a\\b:c*d?e\"f<g>h|i", "a_b_c_d_e_f_g_h_i"},
        {"tab\there\n", "tab_here_"},
        {std::string("nul\0x", 5), "nul_x"},
        {"Grüße", "Grüße"},
    };
    for (auto& [text, expected] : cases)
        EXPECT_EQ(MakeValidFileName(text), expected) << text;
}

TEST(MiscServs, SaveDebugInfoWritesIntoTheDebugFolderOnly) {
    // The process id keeps test runs that overlap from sharing a folder.
    auto dir = std::filesystem::temp_directory_path() / ("korddebug." + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    setenv("KORD_DATA_DIR", dir.c_str(), 1);
    // The zero byte in the middle shows that the length given, not a terminator, decides how much
    // is written.
    const char bytes[] = {'a', '\0', 'b'};
    SaveDebugInfo("../escape", bytes, sizeof(bytes));
    unsetenv("KORD_DATA_DIR");

    // The slash in the name has become an underscore. Taken literally, the path would have climbed
    // out of the debug folder to the "escape" checked below.
    std::ifstream in(dir / "debug" / ".._escape", std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, std::string(bytes, sizeof(bytes)));
    EXPECT_FALSE(std::filesystem::exists(dir / "escape"));
    std::filesystem::remove_all(dir);
}

TEST(MiscServs, IsHostIPKnowsTheLoopbackAndNotForeignAddresses) {
    EXPECT_TRUE(IsHostIP("127.0.0.1"));
    // The IPv6 form that wraps an IPv4 address must count as the same loopback.
    EXPECT_TRUE(IsHostIP("::ffff:127.0.0.1"));
    // This address and the next come from ranges reserved for documentation, so no host running
    // the test should own them.
    EXPECT_FALSE(IsHostIP("198.51.100.7"));
    EXPECT_FALSE(IsHostIP("2001:db8::1"));
    // A host name is not an address in text form, so it gets no for an answer, as does empty text.
    EXPECT_FALSE(IsHostIP("localhost"));
    EXPECT_FALSE(IsHostIP(""));
}

TEST(MiscServs, SmallServices) {
    EXPECT_EQ(CompareMemory("\x01\x02\x03", "\x01\x02\x04", 3), -1);
    EXPECT_EQ(CompareMemory("\x80", "\x01", 1), 1); // bytes compare unsigned
    EXPECT_EQ(CompareMemory("abc", "abd", 2), 0);
    EXPECT_EQ(CompareMemory(nullptr, nullptr, 0), 0);

    // A size that already suffices is kept. Otherwise it grows in whole steps until the need fits:
    // 10 + 2 * 8 = 26 is short of 27, so the answer is 34. With a step of zero the result is
    // exactly what is needed.
    EXPECT_EQ(GetReallocMemorySize(10, 5, 8), 10u);
    EXPECT_EQ(GetReallocMemorySize(10, 11, 8), 18u);
    EXPECT_EQ(GetReallocMemorySize(10, 27, 8), 34u);
    EXPECT_EQ(GetReallocMemorySize(0, 5, 0), 5u);

    int a = 0, b = 0;
    // A null first pointer counts as a match for whatever the second one is.
    EXPECT_TRUE(EqualOrUnassinged(static_cast<int*>(nullptr), &a));
    EXPECT_TRUE(EqualOrUnassinged(&a, &a));
    EXPECT_FALSE(EqualOrUnassinged(&a, &b));

    EXPECT_EQ(BSwap(0x0102030405060708ull), 0x0807060504030201ull);
}

TEST(MiscServs, WaitIntervalMovesTheTimeOnOnceItHasPassed) {
    int64_t time = MonotonicMilliseconds();
    const int64_t start = time;
    EXPECT_FALSE(WaitInterval(time, 3600 * 1000));
    EXPECT_EQ(time, start);
    // Five seconds ago with an interval of one second is overdue. The stored time must then jump
    // to the present, not just one interval on to start - 4000, or the calls after a long pause
    // would all report true.
    time = start - 5000;
    EXPECT_TRUE(WaitInterval(time, 1000));
    EXPECT_GE(time, start);
    EXPECT_FALSE(WaitInterval(time, 3600 * 1000));
}
