/*
 * Checks how a repeating cycle of days is laid over the calendar, first with time lines as days
 * (TSchedule), then with work days (TWorkSchedule). The builders make schedules whose days can be
 * told apart, and two small finders turn the day that a lookup returns back into its place in the
 * cycle, so expectations are plain indexes. Changes run inside InTransaction; deletion is checked
 * afterwards through an object id noted while the object could still be reached.
 */
#include "support/TimeFixture.h"

#include "core/database/objects/OBStorage.h"
#include "core/time/Schedule.h"
#include "core/time/WorkSchedule.h"

using namespace kord;
using namespace kord::test;

namespace {

class ScheduleTest : public TimeModelTest {
protected:
    // SetPeriod has to come before the loop, because the set holds one time line for each day of
    // the period and the loop asks for them by index. The collection is made on the first call and
    // reused by later ones in the same test.
    TSchedule* NewSchedule(const std::string& name, int32_t period) {
        TSchedule* schedule = nullptr;
        InTransaction([&] {
            if (!Collection) Collection = NewCollection<TScheduleSet>(true, _Schedule);
            schedule = TModelObject::Create<TSchedule>(Collection, name);
            schedule->SetPeriod(period);
            // Day i is open from i:00 to i+1:00, so each day line tells which day it is.
            for (int32_t i = 0; i < period; ++i)
                schedule->GetDayIntervals()->GetTimeLine(i)->AddInterval(Hours(i, i + 1));
        });
        return schedule;
    }

    // Inverts the pattern of NewSchedule: a line open from 2:00 starts at 2/24 of a day, times 24
    // gives 2, and the added 0.5 keeps a slightly low product from being truncated to 1. A null
    // line, or one without exactly one interval, gives -1.
    static int32_t DayIndexOf(const TTimeLine* day) {
        return day && day->GetCount() == 1 ? static_cast<int32_t>(day->GetIntervals(0).Start * 24 + 0.5) : -1;
    }

    TWorkSchedule* NewWorkSchedule(double startDate, const std::vector<TInterval>& work,
                                   const std::string& name = "Tessornet_01 shifts") {
        TWorkSchedule* schedule = nullptr;
        InTransaction([&] {
            if (!WorkCollection) WorkCollection = NewCollection(false, _WorkSchedule);
            schedule = TModelObject::Create<TWorkSchedule>(WorkCollection, name);
            schedule->SetStartDate(startDate);
            schedule->SetPeriod(static_cast<int32_t>(work.size()));
            for (size_t i = 0; i < work.size(); ++i) {
                if (work[i].Start < 0) continue; // an empty slot
                TWorkDay* day = TWorkDay::Create(Storage.get());
                day->SetWork(work[i]);
                schedule->SetDay(static_cast<int32_t>(i), day);
            }
        });
        return schedule;
    }

    // Compares addresses, not working hours. A null day matches the first empty slot, so a caller
    // that expects an empty slot has to test for null itself.
    static int32_t SlotOf(const TWorkSchedule& schedule, const TWorkDay* day) {
        for (int32_t i = 0; i < schedule.GetPeriod(); ++i)
            if (schedule.GetDay(i) == day) return i;
        return -1;
    }

    TScheduleSet* Collection = nullptr;
    TModelSet* WorkCollection = nullptr;
};

// A slot left empty.
const TInterval NoDay{-1, -1};

} // namespace

TEST_F(ScheduleTest, TheCycleRunsFromItsStartDateForwardsAndBackwards) {
    TSchedule* schedule = NewSchedule("Tessornet_01 three days", 3);
    const double start = EncodeDate(2024, 3, 10) + H(15); // the time of day of either date does not count
    struct Case {
        int year, month, day;
        int32_t index;
    } cases[] = {{2024, 3, 10, 0}, {2024, 3, 11, 1},  {2024, 3, 12, 2}, {2024, 3, 13, 0},
                 {2024, 3, 9, 2},  {2024, 3, 8, 1},   {2024, 3, 7, 0},  {2024, 2, 29, 2},
                 {2024, 1, 1, 0},  {2023, 12, 31, 2}, {2025, 3, 10, 2}};
    for (const Case& c : cases) {
        // With the start at 15:00, 9 March 23:30 is only 15.5 hours earlier. Truncating that
        // difference to whole days would give index 0; counting by date gives -1 day and index 2.
        const double date = EncodeDate(c.year, c.month, c.day) + H(23.5);
        EXPECT_EQ(DayIndexOf(schedule->GetIntervalsForDay(start, date)), c.index)
            << c.year << "-" << c.month << "-" << c.day;
    }
    // C++ remainders take the sign of the dividend, so a date before the start can give -1 or -2;
    // adding 3 and taking the remainder again maps these to 2 and 1.
    EXPECT_EQ(DayIndexOf(schedule->GetIntervalsForDay(start, EncodeDate(1990, 1, 1))),
              ((static_cast<int64_t>(EncodeDate(1990, 1, 1) - EncodeDate(2024, 3, 10)) % 3) + 3) % 3);
}

TEST_F(ScheduleTest, PeriodWeeklyFlagDescriptionAndAssign) {
    TSchedule* schedule = NewSchedule("Tessornet_01 cycle", 3);
    EXPECT_EQ(schedule->GetDescription(EncodeDate(2024, 3, 9)), "Tessornet_01 cycle/09.03.24");
    InTransaction([&] {
        EXPECT_EQ(MessageOf([&] { schedule->SetPeriod(0); }), "Period must be greater than 0");
        // the controllers count the cycle in one byte
        for (const int32_t period : {256, 365})
            EXPECT_EQ(MessageOf([&] { schedule->SetPeriod(period); }), "Period must not be greater than 255");
        EXPECT_EQ(schedule->GetPeriod(), 3);
        EXPECT_EQ(schedule->GetDayIntervals()->GetCount(), 3);
        // The flag forces a seven-day period: the three existing lines stay and four empty ones
        // are appended.
        schedule->SetIsWeek(true);
    });
    EXPECT_EQ(schedule->GetPeriod(), 7);
    ASSERT_EQ(schedule->GetDayIntervals()->GetCount(), 7);
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(DayIndexOf(schedule->GetDayIntervals()->GetTimeLine(i)), i);
    for (int32_t i = 3; i < 7; ++i) {
        EXPECT_EQ(schedule->GetDayIntervals()->GetTimeLine(i)->GetCount(), 0);
        EXPECT_EQ(schedule->GetDayIntervals()->GetTimeLine(i)->GetUniversum(), (TInterval{0, 1}));
    }
    // The date is left out for a weekly cycle and for a cycle of one day.
    EXPECT_EQ(schedule->GetDescription(EncodeDate(2024, 3, 9)), "Tessornet_01 cycle");
    EXPECT_EQ(NewSchedule("Tessornet_01 daily", 1)->GetDescription(EncodeDate(2024, 3, 9)),
              "Tessornet_01 daily");

    TSchedule* copy = NewSchedule("Tessornet_01 copy", 1);
    TObjectId removed;
    InTransaction([&] {
        // Set to something other than clmstNever, so the check on the copy shows that Assign
        // leaves this setting out.
        schedule->SetCLMSchedule(clmstDay);
        copy->Assign(schedule);
        removed = copy->GetDayIntervals()->GetTimeLine(2)->GetObjectId();
        copy->SetPeriod(2);
    });
    EXPECT_EQ(copy->GetName(), "Tessornet_01 cycle");
    EXPECT_FALSE(copy->GetIsWeek()) << "the weekly flag is not copied";
    EXPECT_EQ(copy->GetCLMSchedule(), clmstNever);
    EXPECT_EQ(DayIndexOf(copy->GetDayIntervals()->GetTimeLine(1)), 1);
    EXPECT_NE(copy->GetDayIntervals()->GetTimeLine(1), schedule->GetDayIntervals()->GetTimeLine(1));
    EXPECT_EQ(Storage->FindObject(removed), nullptr) << "a dropped day line is deleted";
}

TEST_F(ScheduleTest, EmptinessAndDeletionTakeTheDayLines) {
    TSchedule* schedule = NewSchedule("Tessornet_01 closed", 2);
    EXPECT_FALSE(schedule->GetIsEmpty());
    InTransaction([&] {
        schedule->GetDayIntervals()->GetTimeLine(0)->Clear();
        schedule->GetDayIntervals()->GetTimeLine(1)->Clear();
    });
    EXPECT_TRUE(schedule->GetIsEmpty());
    const TObjectId set = schedule->GetDayIntervals()->GetObjectId();
    const TObjectId day = schedule->GetDayIntervals()->GetTimeLine(1)->GetObjectId();
    InTransaction([&] { schedule->Destroy(); });
    EXPECT_EQ(Storage->FindObject(set), nullptr);
    EXPECT_EQ(Storage->FindObject(day), nullptr);
}

TEST_F(ScheduleTest, AWorkCrossingMidnightBelongsToTheDayItStarted) {
    const double start = EncodeDate(2024, 3, 4); // a Monday
    // Hours(22, 6) finishes before it starts and so runs on until 6:00 of the next day. Equal ends
    // count as crossing too. At 5:30 on the day after the start the date points to slot 1, but the
    // work begun in slot 0 is still running, so slot 0 is expected.
    TWorkSchedule* schedule = NewWorkSchedule(start, {Hours(22, 6), Hours(8, 17), Hours(0, 0), NoDay});
    const double ms = OneMillisecond;
    struct Case {
        double moment;
        int32_t slot;
    } cases[] = {
        {start + H(23), 0},
        {start + 1 + H(5.5), 0},
        {start + 1 + H(6) + ms / 2, 0}, // within a millisecond of the end
        {start + 1 + H(6) + 2 * ms, 1},
        {start + 1 + H(6.5), 1},
        {start + 2 + H(0), 2},  // the day before ends at 17:00: no crossing
        {start + 2 + H(12), 2}, // 00:00 to 00:00 crosses midnight ...
        {start + 3, 2},         // ... so the next day's 00:00 still belongs to it
        {start + 3 + H(1), 3},  // an empty slot
        {start + 4 + H(1), 0},
        {start - 1 + H(12), 3}, // before the start date the cycle runs backwards
        {start - 4 + H(23), 0},
        {start - 3 + H(5), 0},
    };
    for (const Case& c : cases) {
        const TWorkDay* day = schedule->GetDayByDateTime(c.moment);
        if (c.slot == 3)
            EXPECT_EQ(day, nullptr) << (c.moment - start);
        else
            EXPECT_EQ(SlotOf(*schedule, day), c.slot) << (c.moment - start);
    }
}

TEST_F(ScheduleTest, AWeeklyWorkScheduleCountsFromTheSundayBefore) {
    const double wednesday = EncodeDate(2024, 3, 13);
    TWorkSchedule* schedule = NewWorkSchedule(wednesday, {Hours(1, 2), Hours(2, 3), Hours(3, 4), Hours(4, 5),
                                                          Hours(5, 6), Hours(6, 7), Hours(7, 8)});
    // Setting the flag moves the start date back from Wednesday the 13th to Sunday the 10th, so
    // slot 0 is Sunday, slot 3 Wednesday and slot 6 Saturday. Noon lies outside the hours of these
    // days: the lookup goes by date, not by whether work is under way.
    InTransaction([&] { schedule->SetIsWeek(true); });
    EXPECT_EQ(schedule->GetStartDate(), EncodeDate(2024, 3, 10));
    EXPECT_EQ(SlotOf(*schedule, schedule->GetDayByDateTime(EncodeDate(2024, 3, 10) + H(12))), 0);
    EXPECT_EQ(SlotOf(*schedule, schedule->GetDayByDateTime(wednesday + H(12))), 3);
    EXPECT_EQ(SlotOf(*schedule, schedule->GetDayByDateTime(EncodeDate(2024, 3, 9) + H(12))), 6);
}

TEST_F(ScheduleTest, WorkDaysGoWithTheirSlotsAndCopiesAreTheirOwn) {
    TWorkSchedule* schedule =
        NewWorkSchedule(EncodeDate(2024, 3, 4), {Hours(8, 17), Hours(9, 18), Hours(22, 6)});
    TWorkSchedule* copy =
        NewWorkSchedule(EncodeDate(2020, 1, 1), {Hours(1, 2), Hours(1, 2), Hours(1, 2), Hours(1, 2)}, "Copy");
    const TObjectId last = schedule->GetDay(2)->GetObjectId();
    const TObjectId copyLast = copy->GetDay(3)->GetObjectId();
    InTransaction([&] {
        TWorkDay* day = schedule->GetDay(0);
        // Half a millisecond counts as no change, so the copy made below still gets 8:00 to 17:00.
        day->SetWork({H(8) + OneMillisecond / 2, H(17)});
        EXPECT_EQ(day->GetCurrentModification(), nullptr) << "equal within a millisecond";
        schedule->SetDay(1, nullptr);
        schedule->SetDay(9, day); // past the end: ignored
        // Copying before the period is cut gives the copy three slots while the source ends with
        // two. The copy had four, so its last day goes as well.
        copy->Assign(schedule);
        schedule->SetPeriod(2);
    });
    EXPECT_EQ(schedule->GetPeriod(), 2);
    EXPECT_EQ(Storage->FindObject(last), nullptr) << "the day past the new end is deleted";
    EXPECT_EQ(Storage->FindObject(copyLast), nullptr);
    EXPECT_EQ(copy->GetName(), "Tessornet_01 shifts");
    EXPECT_EQ(copy->GetStartDate(), EncodeDate(2024, 3, 4));
    ASSERT_EQ(copy->GetPeriod(), 3);
    ASSERT_NE(copy->GetDay(0), nullptr);
    EXPECT_NE(copy->GetDay(0), schedule->GetDay(0));
    EXPECT_EQ(copy->GetDay(0)->GetWork(), Hours(8, 17));
    EXPECT_EQ(copy->GetDay(1), nullptr) << "an empty slot is copied as empty";
    EXPECT_EQ(copy->GetDay(2)->GetWork(), Hours(22, 6));

    const TObjectId copied = copy->GetDay(0)->GetObjectId();
    InTransaction([&] { copy->Destroy(); });
    EXPECT_EQ(Storage->FindObject(copied), nullptr);
}
