/*
 * Turns day schedules into the byte tables a controller loads and checks them byte for byte:
 * sorted time zones of four bytes without duplicates, and week zones whose cells are time zone
 * numbers. Week zone tests make the time zone list first and give its address to the week zone
 * list; creating a week zone adds its intervals there. A new time zone can shift the numbers after
 * it, so tables are generated once the week zones exist. Other tests cover the limits of the time
 * zone list, the layout chosen under a size limit, and the database object that keeps the layout.
 */
#include "LinkAccessFixture.h"

#include "core/hardware/OMRemoteCall.h"
#include "link/tables/Timezone.h"
#include "link/tables/Weekzone.h"
#include "link/tables/WeekzoneLayout.h"

namespace kord::test {
namespace {

// The buffer is exactly four bytes a zone: start hour, start minute, end hour, end minute. The
// returned length must fill it.
TBytes Timezones(const TTimezoneList& list) {
    TBytes bytes(static_cast<std::size_t>(list.GetCount()) * 4);
    EXPECT_EQ(list.GenerateTimezones(bytes), bytes.size());
    return bytes;
}

// The size is that of one block times the blocks of the week zones together. The date tells from
// which moment the first day's intervals are still of interest.
TBytes Weekzones(const TWeekzoneList& list, double date = 0) {
    TBytes bytes(static_cast<std::size_t>(list.GetBlockSize() * list.GetElementaryBlocksCount()), 0);
    EXPECT_EQ(list.GenerateWeekzones(date, bytes), bytes.size());
    return bytes;
}

using WeekzoneTest = LinkAccessTest;

TEST_F(WeekzoneTest, TimeZonesAreOneSortedRecordPerSpanAndTheDayEndsAt24) {
    TTimezoneList timezones(nullptr);
    TWeekzoneList weekzones(&timezones);
    TSchedule* office = NewDaySchedule("Office", {{"08:00-17:00"}, {"08:00-17:00"}});
    TSchedule* store = NewDaySchedule("Store", {{"08:00-17:00", "18:00-24:00"}});
    TSchedule* late = NewDaySchedule("Late", {{"08:00-18:00"}, {"07:30-20:00"}});
    // The three schedules hold six intervals, 08:00-17:00 three times among them, so four time
    // zones remain.
    TWeekzone::Create(&weekzones, office, nullptr);
    TWeekzone::Create(&weekzones, store, nullptr);
    TWeekzone::Create(&weekzones, late, nullptr);
    // The order is by start, then by end: 08:00-17:00 comes before 08:00-18:00. An end of day is
    // stored as hour 24, not 0.
    EXPECT_EQ(Timezones(timezones), (TBytes{7, 30, 20, 0, 8, 0, 17, 0, 8, 0, 18, 0, 18, 0, 24, 0}));
    EXPECT_EQ(timezones.IndexOf(TTimezone::FromInterval({TimeOfDay("08:00"), TimeOfDay("17:00")})), 1);
    EXPECT_EQ(timezones.IndexOf(TTimezone::FromInterval({TimeOfDay("09:00"), TimeOfDay("17:00")})), -1);
    // Seconds do not make another time zone.
    EXPECT_EQ(timezones.Add(TInterval{TimeOfDay("08:00") + 20.0 / 86400, TimeOfDay("17:00")}), 1);
    EXPECT_EQ(timezones.GetCount(), 4);

    // With four zones the valid numbers are 0 to 3; the values just outside both ends are tried.
    for (int32_t index : {-1, 4})
        EXPECT_EQ(MessageOf([&] { timezones.GetTimezones(index); }), "Invalid index") << index;
    EXPECT_EQ(MessageOf([&] { timezones.Delete(-1); }), "Invalid index");
    // The zones after a deleted one move down, so 08:00-17:00 goes from number 1 to 0.
    timezones.Delete(0);
    EXPECT_EQ(timezones.GetTimezones(0).Bytes, (std::array<uint8_t, 4>{8, 0, 17, 0}));
}

TEST_F(WeekzoneTest, AFullTimeZoneListRefusesANewZoneWithTheControllersNameAndAcceptsAPresentOne) {
    // The list gets a controller here because the refusal quotes its name; a list made with
    // nullptr quotes an empty one.
    TTimezoneList timezones(NewTessornet());
    timezones.SetMaximumCount(2);
    timezones.Add(TInterval{TimeOfDay("08:00"), TimeOfDay("17:00")});
    timezones.Add(TInterval{TimeOfDay("09:00"), TimeOfDay("17:00")});
    // The search for an equal zone comes before the limit, so a full list still gives back the
    // number of a zone it holds.
    EXPECT_EQ(timezones.Add(TInterval{TimeOfDay("08:00"), TimeOfDay("17:00")}), 0);
    try {
        timezones.Add(TInterval{TimeOfDay("10:00"), TimeOfDay("17:00")});
        FAIL() << "a third zone was taken";
    } catch (const EOMRemoteCallFailure& e) {
        EXPECT_STREQ(e.what(), "Cannot synchronize control panel \"Tessornet_01\" - configuration exceeds "
                               "control panel timezones limits (2)\r\n");
    }
    EXPECT_EQ(timezones.GetCount(), 2);
    // A controller's table holds numbers 0..254, whatever its driver allows.
    TTimezoneList wide(nullptr);
    wide.SetMaximumCount(1000);
    // These 255 zones start at minutes 0 to 254 and end at 24:00, so they differ in their start
    // and take numbers 0 to 254.
    for (int32_t minute = 0; minute < 255; ++minute)
        wide.Add(TInterval{minute / 1440.0, 1.0});
    EXPECT_EQ(MessageOf([&] {
                  // Minute 300 is 05:00, later than the last start at 04:14, so this is a new zone
                  // and the 256th.
                  wide.Add(TInterval{300 / 1440.0, 1.0});
              }),
              "Cannot synchronize control panel \"\" - configuration exceeds control panel timezones limits "
              "(255)\r\n");
    // The two zones need eight bytes, so a buffer of three must be refused.
    TBytes small(3);
    EXPECT_THROW(timezones.GenerateTimezones(small), EAssertionFailed);
}

TEST_F(WeekzoneTest, AWeeklyScheduleTakesOneBlockWithTheHolidaysInTheEighthColumn) {
    TTimezoneList timezones(nullptr);
    TWeekzoneList weekzones(&timezones);
    ASSERT_EQ(weekzones.GetIntervalsPerDay(), 2);
    ASSERT_EQ(weekzones.GetDaysPerWeek(), 8);
    TSchedule* week = NewDaySchedule("Week", {{},
                                              {"08:00-17:00"},
                                              {"08:00-12:00", "13:00-17:00"},
                                              {"08:00-17:00"},
                                              {"08:00-17:00"},
                                              {"07:30-20:00"},
                                              {}});
    TSchedule* holidays = NewDaySchedule("Holidays", {{"10:00-14:00"}});
    TWeekzone* plain = TWeekzone::Create(&weekzones, week, nullptr);
    TWeekzone* withHolidays = TWeekzone::Create(&weekzones, week, holidays);
    // A week zone is found by the pair of schedule and holiday schedule: the same week with and
    // without holidays gives two entries.
    EXPECT_EQ(weekzones.Find(week, nullptr), plain);
    EXPECT_EQ(weekzones.Find(week, holidays), withHolidays);
    EXPECT_EQ(weekzones.Find(holidays, nullptr), nullptr);
    EXPECT_EQ(plain->GetBlocksCount(), 1);
    EXPECT_EQ(withHolidays->GetBlocksCount(), 1);
    // The holiday column counts as a day: seven days of the week and one more.
    EXPECT_EQ(withHolidays->GetRealDayCount(), 8);
    EXPECT_EQ(withHolidays->GetRealDayCountWithoutHoliday(), 7);
    // The index counts the blocks before this week zone, and the plain one takes a single block.
    EXPECT_EQ(withHolidays->GetWeekzoneIndex(), 1);
    EXPECT_EQ(plain->GetMaxIntervalsPerDay(), 2);
    // Zones: 0 07:30-20:00, 1 08:00-12:00, 2 08:00-17:00, 3 10:00-14:00, 4 13:00-17:00.
    EXPECT_EQ(Weekzones(weekzones), (TBytes{FF, 2,  1, 2,  2,  0,  FF, FF, //
                                            FF, FF, 4, FF, FF, FF, FF, FF, //
                                            FF, 2,  1, 2,  2,  0,  FF, 3,  //
                                            FF, FF, 4, FF, FF, FF, FF, FF}));
}

TEST_F(WeekzoneTest, ThreeIntervalsADayWithTwoRowsSkipThoseBegunOnTheDateAndTakeTheFirstTwoLater) {
    TTimezoneList timezones(nullptr);
    TWeekzoneList weekzones(&timezones);
    // Two days and two rows make a block of four bytes.
    weekzones.SetDaysPerWeek(2);
    TSchedule* shifts = NewDaySchedule("Shifts", {{"00:00-06:00", "08:00-12:00", "13:00-17:00"},
                                                  {"06:00-07:00", "08:00-12:00", "13:00-17:00"}});
    TSchedule* evening = NewDaySchedule("Evening", {{"05:00-06:00", "08:00-12:00", "13:00-17:00"}, {}});
    TWeekzone::Create(&weekzones, shifts, nullptr);
    TWeekzone::Create(&weekzones, evening, nullptr);
    // Zones: 0 00:00-06:00, 1 05:00-06:00, 2 06:00-07:00, 3 08:00-12:00, 4 13:00-17:00. Each block is
    // row 0 then row 1 of the two days. Day 0 is the date's day: the interval begun at 00:00 is over.
    EXPECT_EQ(Weekzones(weekzones), (TBytes{3, 2, 4, 3, 1, FF, 3, FF}));
    // Seen from 09:00 of day 0 only the afternoon is left, shown as the day's last two intervals.
    EXPECT_EQ(Weekzones(weekzones, TimeOfDay("09:00")), (TBytes{3, 2, 4, 3, 3, FF, 4, FF}));
}

TEST_F(WeekzoneTest, ReloadCostCountsTheDaysWithMoreIntervalsThanRows) {
    TTimezoneList timezones(nullptr);
    TWeekzoneList weekzones(&timezones);
    TSchedule* busy =
        NewDaySchedule("Busy", {{"01:00-02:00", "03:00-04:00", "05:00-06:00"}, {"01:00-02:00"}, {}, {}});
    TSchedule* busier = NewDaySchedule("Busier", {{"01:00-02:00", "03:00-04:00", "05:00-06:00"},
                                                  {"01:00-02:00", "03:00-04:00", "05:00-06:00"}});
    TWeekzone* one = TWeekzone::Create(&weekzones, busy, nullptr);
    TWeekzone* two = TWeekzone::Create(&weekzones, busier, nullptr);
    // One day over the rows costs one reload more; the sum is per cycle day.
    EXPECT_DOUBLE_EQ(one->GetReloadCount(2), 2.0 / 4);
    // Three rows hold the busiest day whole and the full cycle is loaded, so nothing needs loading
    // again.
    EXPECT_DOUBLE_EQ(one->GetReloadCount(3), 0);
    EXPECT_DOUBLE_EQ(two->GetReloadCount(2), 2.0 / 2);
    EXPECT_DOUBLE_EQ(two->GetReloadCount(1), 4.0 / 2);
    // A shortened cycle is loaded again every loaded days.
    one->SetRealDayCount(2);
    EXPECT_DOUBLE_EQ(one->GetReloadCount(3), 1.0 / 2);
}

TEST_F(WeekzoneTest, ATableTooSmallForWholeCyclesShortensTheLastWeekZonesInWholeBlocks) {
    TTimezoneList timezones(nullptr);
    TWeekzoneList weekzones(&timezones);
    TDayIntervals tenDays(10, std::vector<std::string>{"08:00-17:00"});
    TWeekzone* first = TWeekzone::Create(&weekzones, NewDaySchedule("First", tenDays), nullptr);
    TWeekzone* last = TWeekzone::Create(&weekzones, NewDaySchedule("Last", tenDays), nullptr);
    weekzones.SetMaximumCount(100);
    // The two cycles need 20 cells in one row, more than the 16 bytes allowed. With blocks of two
    // days the first takes five blocks, and the last gets the remaining three, which is six days.
    weekzones.SetMaximalSize(16);
    weekzones.Optimize();
    EXPECT_EQ(weekzones.GetIntervalsPerDay(), 1);
    EXPECT_EQ(weekzones.GetDaysPerWeek(), 2);
    EXPECT_EQ(first->GetRealDayCount(), 10);
    EXPECT_EQ(last->GetRealDayCount(), 6);
    EXPECT_EQ(last->GetWeekzoneIndex(), 5);
    EXPECT_EQ(weekzones.GetElementaryBlocksCount(), 8);
    // Whole cycles fit: the first layout that never reloads wins.
    weekzones.SetMaximalSize(20);
    weekzones.Optimize();
    EXPECT_EQ(weekzones.GetDaysPerWeek(), 1);
    EXPECT_EQ(last->GetRealDayCount(), 10);
    // Blocks of one day put the second cycle right after the ten blocks of the first.
    EXPECT_EQ(last->GetWeekzoneIndex(), 10);
    // Nothing fits: no week zone takes a block.
    weekzones.SetMaximumCount(0);
    weekzones.Optimize();
    EXPECT_EQ(weekzones.GetIntervalsPerDay(), 1);
    EXPECT_EQ(weekzones.GetDaysPerWeek(), 1);
    EXPECT_EQ(weekzones.GetElementaryBlocksCount(), 0);
    EXPECT_EQ(first->GetRealDayCountWithoutHoliday(), 0);
}

TEST_F(WeekzoneTest, TheLoadedLayoutIsKeptInTheControllersRecordWithoutChangeRecords) {
    TAccessSpecific* layout = nullptr;
    InTransaction([&] { layout = TAccessSpecific::Create(Storage.get()); });
    ASSERT_GE(_AccessSpecific, 0);
    EXPECT_EQ(GetClassDefPtr(_AccessSpecific)->ClassName, "TAccessSpecific");
    // The values are set after the object was created, in a transaction of their own, and read
    // back outside it.
    InTransaction([&] {
        layout->SetDaysPerWeekCount(8);
        layout->SetIntervalsPerDayCount(2);
    });
    EXPECT_EQ(layout->GetDaysPerWeekCount(), 8);
    EXPECT_EQ(layout->GetIntervalsPerDayCount(), 2);
}

} // namespace
} // namespace kord::test
