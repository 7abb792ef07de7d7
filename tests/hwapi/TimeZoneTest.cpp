// The time-zone database over the system's tzdata.
#include "hwapi/QhxApi.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// JulySave is the share of JulyOffset that daylight time adds: Berlin's 7200 is 3600 of standard
// time plus 3600 of save. Sydney has 0 because July is winter there, and its larger offset is the
// January one.
struct TZone {
    const char* Location;
    int JanuaryOffset; // seconds, mid-January 2024
    int JulyOffset;
    int JulySave;
};

class TimeZoneTest : public ::testing::TestWithParam<TZone> {};

// Scans the locations for an exact match on the id and ignores the localized name. An entry that
// cannot be fetched is skipped, and -1 means no entry matched, so the caller has to check before
// using the result as an index.
int LocationIndex(QhxHandle db, const std::string& name) {
    char id[128], localized[128];
    for (int i = 0, n = QcxApiTimeZoneDatabaseIana_GetLocationCount(db); i < n; ++i)
        if (QcxApiTimeZoneDatabaseIana_GetLocation(db, i, 0, id, sizeof id, localized, sizeof localized) &&
            name == id)
            return i;
    return -1;
}

TEST_P(TimeZoneTest, IntervalsGiveTheKnownOffsets) {
    const TZone& z = GetParam();
    QhxHandle db = QcxApiTimeZoneDatabaseIana_Create(); // no library start needed
    ASSERT_NE(db, 0u);
    ASSERT_GT(QcxApiTimeZoneDatabaseIana_GetLocationCount(db), 300);
    int index = LocationIndex(db, z.Location);
    ASSERT_GE(index, 0) << z.Location;
    QhxHandle intervals = QcxApiTimeZoneDatabaseIana_GetIntervals(db, index);
    ASSERT_GT(QcxApiTimeZoneDatabaseIana_GetIntervalCount(intervals), 0);
    auto january = QcxApiDateTime_FromParts(2024, 1, 15, 12, 0, 0, 0);
    auto july = QcxApiDateTime_FromParts(2024, 7, 15, 12, 0, 0, 0);
    // Values count milliseconds while the table holds seconds, hence the factor: New York in
    // January must differ by -18000 * 1000 = -18000000.
    EXPECT_EQ(QcxApiTimeZoneDatabaseIana_UtcToLocal(intervals, january).Value - january.Value,
              z.JanuaryOffset * 1000LL);
    EXPECT_EQ(QcxApiTimeZoneDatabaseIana_UtcToLocal(intervals, july).Value - july.Value,
              z.JulyOffset * 1000LL);
    // the interval in force in July tells its daylight part
    TQcxApiTimeZoneInterval in{}, found{};
    // The loop ends when GetInterval refuses the index past the last one. The last interval that
    // starts by mid-July stays in found, which is the one in force only if the intervals come in
    // ascending order of start.
    for (int i = 0; QcxApiTimeZoneDatabaseIana_GetInterval(intervals, i, &in); ++i)
        if (in.Start.Value <= july.Value) found = in;
    EXPECT_EQ(found.UtcOffset, z.JulyOffset);
    EXPECT_EQ(found.Save, z.JulySave);
    QcxApiTimeZoneDatabase_Close(intervals);
    QcxApiTimeZoneDatabase_Close(db);
}

INSTANTIATE_TEST_SUITE_P(Locations, TimeZoneTest,
                         ::testing::Values(TZone{"Europe/Berlin", 3600, 7200, 3600},
                                           TZone{"America/New_York", -18000, -14400, 3600},
                                           TZone{"Asia/Kolkata", 19800, 19800, 0},
                                           TZone{"Australia/Sydney", 39600, 36000, 0},
                                           TZone{"Europe/Kyiv", 7200, 10800, 3600}));

TEST(TimeZone, SwitchHappensAtTheInstantOfTheRule) {
    QhxHandle db = QcxApiTimeZoneDatabaseIana_Create();
    QhxHandle intervals = QcxApiTimeZoneDatabaseIana_GetIntervals(db, LocationIndex(db, "Europe/Berlin"));
    // 2024-03-31 01:00 UTC: 02:00 CET becomes 03:00 CEST
    auto before = QcxApiDateTime_FromParts(2024, 3, 31, 0, 59, 59, 999);
    auto at = QcxApiDateTime_FromParts(2024, 3, 31, 1, 0, 0, 0);
    // One millisecond before the switch still gets the old offset of one hour, and the switching
    // instant itself already gets two, so an interval includes its start.
    EXPECT_EQ(QcxApiTimeZoneDatabaseIana_UtcToLocal(intervals, before).Value - before.Value, 3600000);
    EXPECT_EQ(QcxApiTimeZoneDatabaseIana_UtcToLocal(intervals, at).Value - at.Value, 7200000);
}

TEST(TimeZone, DateTimePartsRoundTrip) {
    auto t = QcxApiDateTime_FromParts(2024, 2, 29, 23, 59, 58, 123);
    int y, mo, d, h, mi, s, ms;
    QcxApiDateTime_ToParts(t, &y, &mo, &d, &h, &mi, &s, &ms);
    EXPECT_EQ((std::vector<int>{y, mo, d, h, mi, s, ms}), (std::vector<int>{2024, 2, 29, 23, 59, 58, 123}));
    EXPECT_EQ(QcxApiDateTime_FromParts(1970, 1, 1, 0, 0, 0, 0).Value, 0);
    // One millisecond before the epoch has to be split by rounding down. Rounding toward zero
    // would leave the date at 1970-01-01 with a negative remainder.
    QcxApiDateTime_ToParts({-1}, &y, &mo, &d, &h, &mi, &s, &ms);
    EXPECT_EQ((std::vector<int>{y, mo, d, h, mi, s, ms}), (std::vector<int>{1969, 12, 31, 23, 59, 59, 999}));
}

} // namespace
