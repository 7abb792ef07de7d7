/*
 * Checks that schedules, time lines, work days and holidays written by one client are read back
 * unchanged by another one on the same database. A test changes objects through a first TClient,
 * then starts further clients and compares what they load with the objects the first still holds
 * in memory. Start makes the shared collection pointers refer to the client started last, so
 * objects of an earlier client are reached through local pointers kept from before.
 */
#include "support/RootStorageFixture.h"
#include "support/TimeFixture.h"

#include "core/model/Root.h"
#include "core/time/DayList.h"
#include "core/time/HolidaysList.h"
#include "core/time/Schedule.h"
#include "core/time/WorkSchedule.h"

using namespace kord;
using namespace kord::test;

namespace {

class TimeStorageTest : public RootStorageTest {
protected:
    // What a program does after connecting; the collections are looked up (or made) again, as on a
    // later start of the program.
    static void Start(TClient& client) { StartRoot(client); }
};

// Values that a decimal round trip would not keep.
const std::vector<TInterval> Awkward = {
    {0.1, 1.0 / 3},
    {0.5 + OneMillisecond / 2, 0.5 + OneMillisecond},
    {0.7, 0.9999999999999999},
};

} // namespace

TEST_F(TimeStorageTest, TimeLinesAndSchedulesSurviveSaveAndReloadBitForBit) {
    TClient a(ConnectionString());
    Start(a);
    TSchedule* schedule = nullptr;
    TTimeLine* year = nullptr;
    TWorkSchedule* shifts = nullptr;
    a.InTransaction([&] {
        schedule = TModelObject::Create<TSchedule>(Schedules, "Tessornet_01 week");
        schedule->SetIsWeek(true);
        schedule->SetCLMSchedule(clmstAlways);
        for (const TInterval& interval : Awkward)
            schedule->GetDayIntervals()->GetTimeLine(0)->AddInterval(interval);
        schedule->GetDayIntervals()->GetTimeLine(6)->AddInterval(Hours(8, 17));
        // A long line over the whole axis, alone in a day set of its own.
        year = TModelObject::Create<TTimeLine>(TTimelineSet::Create(schedule), "Tessornet_01 year");
        // AddInterval clips to the current universum, so it has to be widened first. In a
        // universum of one day, {0, 1}, intervals near day 45000 would be dropped without a trace.
        year->SetUniversum(TimeUniversum);
        for (int day = 0; day < 1000; ++day)
            year->AddInterval({45000 + day + H(8), 45000 + day + H(17)});
        // With the 1000 daily intervals this makes 1001, so the open-ended one has index 1000,
        // which the search for FutureInfinity must return.
        year->AddInterval({50000, FutureInfinity});

        shifts = TModelObject::Create<TWorkSchedule>(WorkSchedules, "Tessornet_01 shifts");
        shifts->SetStartDate(EncodeDate(2024, 3, 13));
        // Moves the start date from Wednesday 13 March back to Sunday the 10th and provides seven
        // slots, so that SetDay(1, ...) below has a slot to fill: Monday.
        shifts->SetIsWeek(true);
        TWorkDay* night = TWorkDay::Create(a.Storage);
        night->SetWork(Hours(22, 6));
        night->SetBreak(Hours(2, 2.5));
        shifts->SetDay(1, night);
    });

    TClient b(ConnectionString());
    Start(b);
    ASSERT_NE(Schedules, nullptr);
    auto* loaded = dynamic_cast<TSchedule*>(Schedules->GetItemByName("Tessornet_01 week"));
    ASSERT_NE(loaded, nullptr);
    EXPECT_NE(loaded, schedule);
    EXPECT_TRUE(loaded->GetIsWeek());
    EXPECT_EQ(loaded->GetCLMSchedule(), clmstAlways);
    ASSERT_EQ(loaded->GetPeriod(), 7);
    ASSERT_EQ(loaded->GetDayIntervals()->GetCount(), 7);
    EXPECT_EQ(loaded->GetDayIntervals()->GetTimeLine(0)->GetIntervalArray(), Awkward);
    EXPECT_EQ(loaded->GetDayIntervals()->GetTimeLine(0)->GetUniversum(), (TInterval{0, 1}));
    EXPECT_EQ(loaded->GetDayIntervals()->GetTimeLine(3)->GetCount(), 0);
    EXPECT_EQ(loaded->GetDayIntervals()->GetTimeLine(6)->GetIntervalArray(),
              schedule->GetDayIntervals()->GetTimeLine(6)->GetIntervalArray());
    auto* loadedYear = dynamic_cast<TTimeLine*>(b.Storage->GetObject(year->GetObjectId()));
    ASSERT_NE(loadedYear, nullptr);
    EXPECT_EQ(loadedYear->GetUniversum(), TimeUniversum);
    EXPECT_EQ(loadedYear->GetIntervalArray(), year->GetIntervalArray());
    EXPECT_EQ(loadedYear->GetIntervalInclude(FutureInfinity), 1000);

    auto* loadedShifts = dynamic_cast<TWorkSchedule*>(WorkSchedules->GetItemByName("Tessornet_01 shifts"));
    ASSERT_NE(loadedShifts, nullptr);
    EXPECT_EQ(loadedShifts->GetStartDate(), EncodeDate(2024, 3, 10));
    ASSERT_EQ(loadedShifts->GetPeriod(), 7);
    EXPECT_EQ(loadedShifts->GetDay(0), nullptr);
    ASSERT_NE(loadedShifts->GetDay(1), nullptr);
    EXPECT_EQ(loadedShifts->GetDay(1)->GetWork(), Hours(22, 6));
    EXPECT_EQ(loadedShifts->GetDay(1)->GetBreak(), Hours(2, 2.5));
    // Tuesday 12 March at 5:00 falls on the empty slot 2 by date, but Monday's shift from 22:00
    // runs until 6:00, so the loaded schedule must still answer with slot 1.
    EXPECT_EQ(loadedShifts->GetDayByDateTime(EncodeDate(2024, 3, 12) + H(5)), loadedShifts->GetDay(1));

    // Changes made in place travel as well.
    a.InTransaction([&] {
        // The first interval, 0.1 to 1/3, is split into 0.1 to 0.2 and 0.3 to 1/3, so the stored
        // list has to grow without the line being replaced.
        schedule->GetDayIntervals()->GetTimeLine(0)->RemoveInterval({0.2, 0.3});
        year->Supplement();
    });
    TClient c(ConnectionString());
    Start(c);
    auto* again = dynamic_cast<TSchedule*>(Schedules->GetItemByName("Tessornet_01 week"));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetDayIntervals()->GetTimeLine(0)->GetIntervalArray(),
              schedule->GetDayIntervals()->GetTimeLine(0)->GetIntervalArray());
    auto* yearAgain = dynamic_cast<TTimeLine*>(c.Storage->GetObject(year->GetObjectId()));
    ASSERT_NE(yearAgain, nullptr);
    EXPECT_EQ(yearAgain->GetIntervalArray(), year->GetIntervalArray());
    // The complement has one gap before the first day, 999 between the days and one before day
    // 50000. Nothing follows the last interval, since it runs to the end of the axis.
    EXPECT_EQ(yearAgain->GetCount(), 1001);
}

TEST_F(TimeStorageTest, ANewDatabaseHasExactlyOneHolidayListAndKeepsItsHolidays) {
    TClient a(ConnectionString());
    Start(a);
    ASSERT_NE(DayLists, nullptr);
    ASSERT_EQ(DayLists->GetCount(), 1);
    THolidaysList* holidays = DayLists->GetHolidaysList();
    ASSERT_NE(holidays, nullptr);
    EXPECT_EQ(holidays->GetName(), "Holidays");
    a.InTransaction([&] {
        // The arguments are day, then month. No year is stored, which is why the search with a
        // date in 2023 finds the spring holiday as well.
        holidays->GetHolidays()->Add(25, 12, "Christmas");
        holidays->GetHolidays()->Add(1, 3, "Spring");
    });

    TClient b(ConnectionString());
    Start(b);
    // Started twice on purpose: whether the list was loaded from the database or is already in
    // memory, it must be found and not made again.
    Start(b);
    ASSERT_EQ(DayLists->GetCount(), 1) << "a later start adds no other list";
    THolidaysList* loaded = DayLists->GetHolidaysList();
    ASSERT_NE(loaded, nullptr);
    EXPECT_NE(loaded, holidays);
    EXPECT_EQ(loaded->GetObjectId(), holidays->GetObjectId());
    ASSERT_EQ(loaded->GetHolidays()->GetCount(), 2);
    ASSERT_NE(loaded->GetHolidays()->FindDate(EncodeDate(2024, 12, 25)), nullptr);
    EXPECT_EQ(loaded->GetHolidays()->FindDate(EncodeDate(2023, 3, 1))->GetName(), "Spring");
}

TEST_F(TimeStorageTest, AReplacedWorkDayIsDeletedWithItsReplacementsCommit) {
    TClient a(ConnectionString());
    Start(a);
    TWorkSchedule* shifts = nullptr;
    TWorkDay *night = nullptr, *early = nullptr;
    a.InTransaction([&] {
        shifts = TModelObject::Create<TWorkSchedule>(WorkSchedules, "Tessornet_01 shifts");
        shifts->SetPeriod(2);
        night = TWorkDay::Create(a.Storage);
        night->SetWork(Hours(22, 6));
        shifts->SetDay(0, night);
        shifts->SetDay(1, TWorkDay::Create(a.Storage));
    });
    const TObjectId nightId = night->GetObjectId();
    const TObjectId secondId = shifts->GetDay(1)->GetObjectId();
    // Reads the mark in the table instead of asking an object in memory, so it shows what the last
    // commit wrote. A deleted object keeps its row, with a nonzero Deleted.
    auto deleted = [&](TObjectId id) {
        return Open()
                   ->QueryValue("SELECT \"Deleted\" FROM \"OBPersistent\" WHERE \"ObjectId\" = $1",
                                {id.Value})
                   .AsInt64() != 0;
    };
    ASSERT_FALSE(deleted(nightId));

    // A day moved to another slot stays; the one no slot holds any more goes.
    a.InTransaction([&] {
        early = TWorkDay::Create(a.Storage);
        early->SetWork(Hours(6, 14));
        // Between these two calls night sits in both slots. Replacing it in slot 0 must not delete
        // it, because slot 1 still holds it; the day that slot 1 held before has no slot left and
        // goes.
        shifts->SetDay(1, night);
        shifts->SetDay(0, early);
    });
    EXPECT_FALSE(deleted(nightId));
    EXPECT_TRUE(deleted(secondId));
    a.InTransaction([&] { shifts->SetDay(1, nullptr); });
    EXPECT_TRUE(deleted(nightId));

    TClient b(ConnectionString());
    Start(b);
    auto* loaded = dynamic_cast<TWorkSchedule*>(WorkSchedules->GetItemByName("Tessornet_01 shifts"));
    ASSERT_NE(loaded, nullptr);
    ASSERT_NE(loaded->GetDay(0), nullptr);
    EXPECT_EQ(loaded->GetDay(0)->GetWork(), Hours(6, 14));
    EXPECT_EQ(loaded->GetDay(1), nullptr);
}
