// The personnel time sheet on real databases: records of hand-worked days built by the real builder
// driven by a clock of the test's, the builder's restarts and catch-up, one builder per database, the
// requisition queries, and what a second client process reads.
#include "AttendanceFixture.h"
#include "TimeSheetText.h"

#include "core/access/Room.h"
#include "core/attendance/PTSBuilderLock.h"
#include "core/attendance/PersonalRequisition.h"
#include "core/attendance/PersonnelTimeSheet.h"
#include "core/personnel/WorkingTerritory.h"
#include "core/time/DayList.h"
#include "core/time/HolidaysList.h"
#include "core/time/Schedule.h"
#include "core/time/WorkSchedule.h"
#include "core/time/YearDay.h"
#include "support/LocalTime.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>

namespace kord::test {
namespace {

// Checks the ledger by storing passages for one person, moving a settable clock, letting the
// builder catch up to it and comparing the records, printed as one line of text, with values
// worked out by hand. The schedules, the clock and the current builder are shared through the
// fixture. Time stands still for a builder until a test changes Clock. The order matters: the
// first step of a fresh ledger fixes where it starts, so a test that wants Monday counted steps
// early on Monday or at the midnight that ends it.
class TimeSheetTest : public AttendanceTest {
protected:
    void SetUp() override {
        AttendanceTest::SetUp();
        // A skip or fatal failure in the base SetUp returns from that function alone, so it has to
        // be asked for here before Client is used.
        if (IsSkipped() || HasFatalFailure()) return;
        Client->InTransaction([&] {
            // Monday to Friday 09:00-18:00 with lunch 13:00-14:00 (Day is a Monday).
            OfficeDays = TModelObject::Create<TWorkSchedule>(WorkSchedules, "Office days");
            // Four whole weeks back from a Monday is a Monday again, and the schedule is already
            // in force on the days under test.
            OfficeDays->SetStartDate(Day - 28);
            OfficeDays->SetIsWeek(true);
            for (int32_t weekday = 1; weekday <= 5; ++weekday)
                OfficeDays->SetDay(weekday, NewWorkDay({9 * Hour, 18 * Hour}, {13 * Hour, 14 * Hour}));
            Nights = TModelObject::Create<TWorkSchedule>(WorkSchedules, "Night shifts");
            Nights->SetStartDate(Day - 28);
            // The finish is smaller than the start, so the shift ends on the next date: 22:00 to
            // 06:00 is 8 hours. Day 0 is the one day filled in, and the tests find a shift on
            // whichever date they look at.
            Nights->SetDay(0, NewWorkDay({22 * Hour, 6 * Hour}, {}));
        });
    }

    void TearDown() override {
        // The builder works on the client's storage, so it goes before the base class takes its
        // own things down.
        Builder.reset();
        AttendanceTest::TearDown();
    }

    // Creates a stored object, so it is called inside a transaction, as SetUp does. An empty lunch
    // interval stands for a day without a break.
    TWorkDay* NewWorkDay(TInterval work, TInterval lunch) const {
        TWorkDay* day = TWorkDay::Create(Client->Storage);
        day->SetWork(work);
        day->SetBreak(lunch);
        return day;
    }

    // A person whose scheme works on the schedule in the office. Inside a transaction.
    TCardHolder* NewEmployee(const std::string& name, const std::string& cardCode, TWorkSchedule* schedule) {
        TCardHolder* person = NewPerson(name, cardCode);
        TWTScheme* scheme = person->GetWorktimeScheme();
        scheme->SetWorkSchedule(schedule);
        // Has to come before the next line, which uses the territory without a null check.
        scheme->ProvideTerritory();
        scheme->GetTerritory()->GetWorkingRooms()->Add(Office);
        return person;
    }

    // No records and no progress: the next builder starts afresh.
    void ResetLedger() {
        // The builder goes first, so that none is left running on progress and records that are
        // about to be destroyed.
        Builder.reset();
        Client->InTransaction([&] {
            if (TPTSProgress* progress = TPTSProgress::Find(*Client->Storage)) {
                progress->Destroy();
                progress->Unget();
            }
            // No person and the whole of time: the records of everybody go, including those of
            // employees from earlier cases.
            auto records = TPersonnelTimeSheet::Select(*Client->Storage, nullptr, TimeUniversum);
            while (records->MoveNext())
                records->GetCurrentRecord()->Destroy();
        });
    }

    TPersonnelTimeSheet& NewBuilder() {
        // The new builder is constructed while the old one still exists, because the assignment
        // destroys the old one afterwards. Where the old one must be gone first, as in a restart,
        // call Builder.reset() before this. The lambda reads Clock at each call, so a later change
        // of Clock reaches a builder made earlier.
        Builder = std::make_unique<TPersonnelTimeSheet>(Client->Storage, [this] { return Clock; });
        return *Builder;
    }

    // The builder's steps up to the moment (days after Day's midnight).
    void RunUntil(double days) {
        // An existing builder is kept, so successive calls continue one run. The argument is in
        // days: 1 * Hour is 01:00 on Monday, 1 is the midnight that ends Monday, 1.5 is Tuesday
        // noon.
        if (!Builder) NewBuilder();
        Clock = Day + days;
        Builder->CatchUp();
    }

    // Each entry reads type symbol, start, minutes. Dates are counted from Day, so "el 16:30(+1)
    // 90" is Tuesday's 90 minutes from 16:30, and a trailing plus marks a record that is still
    // open.
    std::string Sheet(const TCardHolder* person) {
        std::string text;
        Client->InTransaction([&] { text = DescribeTimeSheet(*Client->Storage, person, Day); });
        return text;
    }

    // Opens a transaction of its own, unlike NewEmployee, which expects to be inside one. Hours
    // may pass 24: 24 + 9 is 09:00 on Tuesday.
    TPersonalRequisition* Requisition(TCardHolder* person, double fromHours, double toHours,
                                      TPersonalRequsitionState state = prsAccepted) {
        TPersonalRequisition* requisition = nullptr;
        Client->InTransaction([&] {
            requisition =
                TPersonalRequisition::Create(person, {Day + fromHours * Hour, Day + toHours * Hour});
            requisition->SetReason("Doctor");
            requisition->SetState(state);
        });
        return requisition;
    }

    TWorkSchedule* OfficeDays = nullptr;
    TWorkSchedule* Nights = nullptr;
    // In days, like Day itself. The builders made by this fixture and its tests take it as the
    // present moment.
    double Clock = 0;
    std::unique_ptr<TPersonnelTimeSheet> Builder;
};

// One employee's passages and requisitions with the ledger they must give. Until has to be late
// enough for the expected records to have closed: 1 for a Monday, 6 for the Saturday.
struct TDayCase {
    const char* Name;
    std::vector<std::pair<double, bool>> Passages; // hours after Day's midnight, in or out
    std::vector<std::tuple<double, double, TPersonalRequsitionState>> Requisitions;
    double Until;         // days after Day's midnight the builder runs to
    const char* Expected; // DescribeTimeSheet
};

// Work time is 540 minutes, break included, and the records inside it add up to that. Back from
// lunch at 14:10 after leaving at 13:05: 245 minutes before and 230 after make tw 475, the 55 up
// to 14:00 fall in the break and are reasoned, the last 10 are not; 475 + 55 + 10 = 540. Overtime
// comes on top: with the exit forgotten it runs from 18:00 to 09:00, 900 minutes.
TEST_F(TimeSheetTest, HandWorkedDaysGiveTheRecordsOfTheRules) {
    const std::vector<TDayCase> cases = {
        {"no passages: truancy all day", {}, {}, 1, "t 09:00 540, tw 09:00 0"},
        {"in late at 09:20", {{9 + 20 / 60.0, true}, {18, false}}, {}, 1, "l 09:00 20, tw 09:00 520"},
        {"in exactly at the work start, lunch inside the break",
         {{9, true}, {13 + 5 / 60.0, false}, {13 + 55 / 60.0, true}, {18, false}},
         {},
         1,
         "tw 09:00 490, ar 13:05 50"},
        {"back from lunch after the break",
         {{9, true}, {13 + 5 / 60.0, false}, {14 + 10 / 60.0, true}, {18, false}},
         {},
         1,
         "tw 09:00 475, ar 13:05 55, au 14:00 10"},
        {"leaving at 16:30", {{9, true}, {16.5, false}}, {}, 1, "tw 09:00 450, el 16:30 90"},
        {"in early, staying to 18:10",
         {{8.5, true}, {18 + 10 / 60.0, false}},
         {},
         1,
         "ow 08:30 30, tw 09:00 540, ow 18:00 10"},
        {"a day off (Saturday)", {{5 * 24 + 10, true}, {5 * 24 + 12, false}}, {}, 6, "ow 10:00(+5) 120"},
        {"a requisition over the work start, ending before the arrival",
         {{10.5, true}, {18, false}},
         {{8, 10, prsAccepted}},
         1,
         "d 09:00 60, tw 09:00 450, l 10:00 30"},
        {"two requisitions back to back",
         {{11, true}, {18, false}},
         {{8, 10, prsAccepted}, {10, 12, prsWaiting}},
         1,
         "l 09:00 120, tw 09:00 420"},
        {"a rejected requisition is no reason",
         {{9.5, true}, {18, false}},
         {{8, 10, prsRejected}},
         1,
         "l 09:00 30, tw 09:00 510"},
        {"a requisition through the lunch break keeps the absence reasoned",
         {{9, true}, {12, false}, {15, true}, {18, false}},
         {{12, 15, prsAccepted}},
         1,
         "tw 09:00 360, ar 12:00 180"},
        {"a forgotten exit: overtime runs to the next work start",
         {{9, true}},
         {},
         1.5,
         "tw 09:00 540, ow 18:00 900, tw 09:00(+1) 0+"},
    };
    int32_t n = 0;
    for (const TDayCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Built before the n++ inside the lambda, so the card and the name carry the same number.
        const std::string card = "00000" + std::to_string(70000 + n);
        TCardHolder* person = nullptr;
        Client->InTransaction(
            [&] { person = NewEmployee("Employee " + std::to_string(n++), card, OfficeDays); });
        for (const auto& [from, to, state] : c.Requisitions)
            Requisition(person, from, to, state);
        Pass(card, c.Passages);
        // Each case a ledger of its own: the same days again from the start.
        ResetLedger();
        NewBuilder();
        // This is the first step of a fresh ledger, and it does not go back over earlier days. The
        // Saturday case runs to 6 at once and so expects no truancy for the Monday to Friday its
        // employee never came.
        RunUntil(c.Until);
        EXPECT_EQ(Sheet(person), c.Expected);
    }
}

// The passages are at 22:00 and 06:00 by the wall clock in each case, so plain subtraction of the
// two times would give 480 minutes throughout. The expected 420 and 540 come out only if the
// builder takes the clock change of that night into account.
TEST_F(TimeSheetTest, ANightShiftIsCreditedTheHoursReallyWorkedAcrossEachDaylightSavingChange) {
    // A POSIX zone rule: one hour ahead of UTC, two in summer, changing on the last Sundays of
    // March and October. In 2026 these are 29 March and 25 October, the mornings on which the
    // second and third shifts end.
    TScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    const struct {
        const char* Name;
        double Night; // the date the shift starts on
        const char* Expected;
    } cases[] = {
        {"an ordinary night", EncodeDate(2026, 3, 10), "tw 22:00 480"},
        {"spring: the clocks skip 02:00-03:00", EncodeDate(2026, 3, 28), "tw 22:00 420"},
        {"autumn: the clocks repeat 02:00-03:00", EncodeDate(2026, 10, 24), "tw 22:00 540"},
    };
    int32_t n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string card = "00000" + std::to_string(71000 + n);
        TCardHolder* person = nullptr;
        Client->InTransaction(
            [&] { person = NewEmployee("Night worker " + std::to_string(n++), card, Nights); });
        Client->InTransaction([&] {
            // Stored directly, since Pass counts its hours from Day and these shifts start on
            // other dates.
            THardwareEvent::Create(Client->Storage, c.Night + 22 * Hour, Controller, PassInCode, card, 0);
            THardwareEvent::Create(Client->Storage, c.Night + 1 + 6 * Hour, Controller, PassOutCode, card, 0);
        });
        ResetLedger();
        // From the midnight the shift starts after.
        Clock = c.Night + 1;
        NewBuilder().CatchUp();
        // Noon is past the 06:00 finish, so the record must be closed by now. The step before
        // stopped at midnight, in the middle of the shift, so its minutes have to be carried from
        // one step into the next.
        Clock = c.Night + 1.5;
        Builder->CatchUp();
        std::string sheet;
        // Described from the night's own date instead of Day, which keeps a day offset out of the
        // expected text.
        Client->InTransaction([&] { sheet = DescribeTimeSheet(*Client->Storage, person, c.Night); });
        EXPECT_EQ(sheet, c.Expected);
    }
}

// The holiday falls on Day, a Monday on which the office schedule would otherwise apply. Without
// passages there is then no record, where an ordinary Monday gives "t 09:00 540, tw 09:00 0", and
// an hour of presence within office hours counts as overtime.
TEST_F(TimeSheetTest, APublicHolidayIsNoWorkDay) {
    TCardHolder* resting = nullptr;
    TCardHolder* working = nullptr;
    Client->InTransaction([&] {
        DayLists->GetHolidaysList()->GetHolidays()->Add(2, 3, "Founders' day");
        resting = NewEmployee("Anna", "0000012345", OfficeDays);
        working = NewEmployee("Tom", "0000054321", OfficeDays);
    });
    Pass("0000054321", {{10, true}, {11, false}});
    RunUntil(1);
    EXPECT_EQ(Sheet(resting), "");
    EXPECT_EQ(Sheet(working), "ow 10:00 60");
}

// Anna's Monday to Wednesday: late on Monday and back late from lunch, leaving early on Tuesday,
// in early on Wednesday and never out.
const std::vector<std::pair<double, bool>> AnnasWeek = {
    {9 + 20 / 60.0, true}, {13 + 5 / 60.0, false}, {14 + 10 / 60.0, true}, {18 + 10 / 60.0, false},
    {24 + 9, true},        {24 + 16.5, false},     {48 + 8.5, true}};
// Monday: 20 late, 225 + 230 worked, 55 in the break, 10 after it, together 540, then 10 of
// overtime. Tuesday: 450 + 90. Wednesday's last overtime is still open because the tests stop at
// the midnight after it, before Thursday's work start would close it.
const char* const AnnasLedger = "l 09:00 20, tw 09:00 455, ar 13:05 55, au 14:00 10, ow 18:00 10, "
                                "tw 09:00(+1) 450, el 16:30(+1) 90, ow 08:30(+2) 30, tw 09:00(+2) 540, "
                                "ow 18:00(+2) 0+";

// Adds Anna but not her passages, because the tests differ in when these reach the database: as
// they happen, after the builder has stopped, or late.
class TimeSheetWeekTest : public TimeSheetTest {
protected:
    void SetUp() override {
        TimeSheetTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        Client->InTransaction([&] { Anna = NewEmployee("Anna", "0000012345", OfficeDays); });
    }

    // The builder runs throughout, a step every hour, and each passage is stored when it happens. With
    // a crash point, the step at 14:00 on Monday fails there once and the builder is started again.
    void RunThroughout(std::optional<TPersonnelTimeSheet::TStepPoint> crashAt = std::nullopt) {
        // Index of the next passage to store. It only moves forward, which relies on AnnasWeek
        // being in order of time.
        size_t stored = 0;
        bool crashed = false, restarted = false;
        for (int32_t hour = 1; hour <= 72; ++hour) {
            Clock = Day + hour * Hour;
            std::vector<std::pair<double, bool>> due;
            // A passage is stored at the first full hour not before it: the one at 13:05 comes in
            // with the 14:00 step, the one at 14:10 with the 15:00 step.
            while (stored < AnnasWeek.size() && AnnasWeek[stored].first <= hour)
                due.push_back(AnnasWeek[stored++]);
            Pass("0000012345", due);
            if (!Builder) NewBuilder();
            // Set just before the 14:00 step, when the exit at 13:05 is new and Anna's absence has
            // begun. The hook copies the point but refers to crashed, which is declared outside
            // the loop and so outlives the iteration. The builder made after the crash has no
            // hook.
            if (crashAt && !crashed && hour == 14)
                Builder->SetStepHook([&, point = *crashAt](TPersonnelTimeSheet::TStepPoint at) {
                    if (at != point) return;
                    crashed = true;
                    throw Exception("The host stops here");
                });
            // The test counts on the hook's exception not coming out of CatchUp, since nothing
            // here catches it and the lock is asked for right afterwards.
            Builder->CatchUp();
            // Once, right after the crash: each new builder is a new session of the server's.
            if (crashed && !restarted && Builder->HoldsBuilderLock()) {
                restarted = true;
                Builder.reset(); // the host starts again
                NewBuilder().CatchUp();
            }
        }
        // Without these two checks a point that is never reached would let the restart test pass
        // with no crash at all.
        EXPECT_EQ(crashed, crashAt.has_value());
        EXPECT_EQ(restarted, crashAt.has_value());
    }

    TCardHolder* Anna = nullptr;
};

// The 72 hourly steps cut through work time, lunch and overtime, so a record has to be continued
// from step to step. Counting a passage twice or starting a record anew at each hour would change
// the text.
TEST_F(TimeSheetWeekTest, ABuilderRunningThroughoutCountsEachPassageOnce) {
    RunThroughout();
    EXPECT_EQ(Sheet(Anna), AnnasLedger);
}

TEST_F(TimeSheetWeekTest, CatchingUpAfterTwoDaysStoppedGivesTheSameLedgerInOneDaySteps) {
    // A first step on Monday morning; then the host stops while the passages are stored.
    RunUntil(1 * Hour);
    // What remains of the first step is what it stored. The next builder has to find its starting
    // point there, not in memory.
    Builder.reset();
    Pass("0000012345", AnnasWeek);
    Clock = Day + 3;
    // CatchUp returns the number of steps. From 01:00 on Monday to the midnight after Wednesday is
    // 71 hours, which takes three steps of at most a day.
    EXPECT_EQ(NewBuilder().CatchUp(), 3);
    EXPECT_EQ(Sheet(Anna), AnnasLedger);
}

TEST_F(TimeSheetWeekTest, ARestartAtAnyPointOfAStepGivesTheSameLedger) {
    // The ledger must be the same for each point: the new builder may neither lose nor repeat the
    // work of the step that broke off.
    for (auto point : {TPersonnelTimeSheet::spEventsProcessed, TPersonnelTimeSheet::spProgressStored,
                       TPersonnelTimeSheet::spCommitted}) {
        SCOPED_TRACE(point);
        ResetLedger();
        // The passages of the run before stay in the log: a fresh ledger starts after them.
        THardwareEvent::DeleteObjectEvents(std::vector<TOBPersistent*>{Anna});
        RunThroughout(point);
        EXPECT_EQ(Sheet(Anna), AnnasLedger);
    }
}

TEST_F(TimeSheetWeekTest, APassageUploadedLateWithItsOwnTimeCountsOnce) {
    RunUntil(9 * Hour + 40 * Minute);
    // At 09:40 nobody has come yet, so the failure to appear is open and the time worked is zero.
    EXPECT_EQ(Sheet(Anna), "fa 09:00 0+, tw 09:00 0");
    // The controller was offline: its 09:20 passage arrives at 09:40.
    Pass("0000012345", {{9 + 20 / 60.0, true}});
    // The builder has already been past 09:20 when this passage is stored. It must still be taken
    // at its own time: lateness is 20 minutes, not the 40 up to its arrival, and the failure to
    // appear gives way to it. 09:20 to 18:00 is then 520 minutes.
    RunUntil(12 * Hour);
    Pass("0000012345", {{18, false}});
    RunUntil(1);
    EXPECT_EQ(Sheet(Anna), "l 09:00 20, tw 09:00 520");
}

TEST_F(TimeSheetWeekTest, ASecondHostsBuilderWaitsWhileTheFirstRunsAndThenTakesOver) {
    Pass("0000012345", AnnasWeek);
    Clock = Day + 1;
    // Both are local objects, not the fixture's Builder, because the two have to exist at the same
    // time.
    TPersonnelTimeSheet first(Client->Storage, [this] { return Clock; });
    TPersonnelTimeSheet second(Client->Storage, [this] { return Clock; });
    EXPECT_GE(first.CatchUp(), 1);
    EXPECT_TRUE(first.HoldsBuilderLock());
    // Two more days are due now, so the refusal of the second builder comes from the lock and not
    // from a lack of work.
    Clock = Day + 3;
    EXPECT_FALSE(second.Step());
    EXPECT_FALSE(second.HoldsBuilderLock());
    EXPECT_EQ(Sheet(Anna), "l 09:00 20, tw 09:00 455, ar 13:05 55, au 14:00 10, ow 18:00 10");
    first.ReleaseBuilderLock();
    // The second builder goes on from the stored progress: Tuesday and Wednesday remain, one step
    // each.
    EXPECT_EQ(second.CatchUp(), 2);
    EXPECT_EQ(Sheet(Anna), AnnasLedger);
}

TEST_F(TimeSheetWeekTest, TheHostsThreadKeepsTheLedgerAndASecondClientProcessReadsIt) {
    Pass("0000012345", AnnasWeek);
    Clock = Day + 1;
    RunUntil(1); // the first step decides where the ledger starts
    Builder.reset();
    // Clock is a plain double that the builder may read from its thread, so it is set before
    // Activate and left alone until after Deactivate.
    Clock = Day + 3;
    NewBuilder().Activate();
    // The steps run in the background, so the sheet is polled. The result is asserted after
    // Deactivate, when the ledger no longer changes and a mismatch is printed in full.
    WaitFor([&] { return Sheet(Anna) == AnnasLedger; });
    Builder->Deactivate();
    ASSERT_EQ(Sheet(Anna), AnnasLedger);
    EXPECT_FALSE(Builder->IsActive());
    // The process id in the name keeps test runs at the same time from writing to one file.
    const auto output =
        std::filesystem::temp_directory_path() / ("kord-timesheet-" + std::to_string(getpid()));
    // The arguments are positional. Day travels as text with six decimals, which loses nothing for
    // a midnight.
    const pid_t pid = StartTestProgram("kord_test_timesheet", {OwnDatabase(), "tester", "secret", "Anna",
                                                               std::to_string(Day), output.string()});
    ASSERT_TRUE(ClientProcessSucceeded(pid));
    std::stringstream printed;
    // If the program wrote nothing, the stream stays empty and the comparison below fails.
    printed << std::ifstream(output).rdbuf();
    std::filesystem::remove(output);
    EXPECT_EQ(printed.str(), std::string(AnnasLedger) + "\n");
}

// Anna has a rejected requisition from 9 to 18 and an accepted one from 33 to 36, in hours after
// Day's midnight; the queries find both whatever their state. Without bounds an overlap is enough;
// with bounds the start or the finish must lie in the interval. So 10 to 11, wholly inside the
// first, finds nothing with bounds, while 17 to 19 finds it by its finish at 18. A reversed
// interval lists the newest first.
TEST_F(TimeSheetTest, RequisitionQueriesFindOverlapsAndBoundsWithBoundValues) {
    TCardHolder* anna = nullptr;
    Client->InTransaction([&] { anna = NewEmployee("Anna", "0000012345", OfficeDays); });
    Requisition(anna, 9, 18, prsRejected);
    Requisition(anna, 24 + 9, 24 + 12);
    auto found = [&](const TInterval& interval, bool bounds, TCardHolder* employee) {
        std::string text;
        Client->InTransaction([&] {
            auto requisitions = TPersonalRequisition::Select(*Client->Storage, employee, interval, bounds);
            while (requisitions->MoveNext()) {
                const double start = requisitions->GetCurrentRequisition()->GetInterval().Start;
                // Hours are fractions of a day and not exact in a double, so the difference is
                // rounded to the nearest hour.
                text += (text.empty() ? "" : " ") + std::to_string(std::lround((start - Day) / Hour));
            }
        });
        return text;
    };
    const struct {
        const char* Name;
        TInterval Interval; // hours after Day's midnight
        bool Bounds;
        const char* Expected; // the starts found, hours after Day's midnight
    } cases[] = {
        {"overlap at noon", {12, 12}, false, "9"},          {"bounds over the finish", {17, 19}, true, "9"},
        {"bounds inside only", {10, 11}, true, ""},         {"overlap, open start", {-1e9, 10}, false, "9"},
        {"overlap, open finish", {10, 1e9}, false, "9 33"}, {"bounds, open finish", {10, 1e9}, true, "9 33"},
        {"bounds, neither end", {-1e9, 1e9}, true, "9 33"}, {"overlap, reversed", {48, 0}, false, "33 9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        auto moment = [&](double hours) {
            // The table writes an open end as a billion hours either way, and this turns it into
            // the real infinities.
            return hours <= -1e9 ? PastInfinity : hours >= 1e9 ? FutureInfinity : Day + hours * Hour;
        };
        EXPECT_EQ(found({moment(c.Interval.Start), moment(c.Interval.Finish)}, c.Bounds, anna), c.Expected);
    }
    EXPECT_EQ(found(TimeUniversum, false, nullptr), "9 33");
    // A text that looks like SQL is only a value.
    Client->InTransaction([&] {
        auto requisitions = TPersonalRequisition::Select(*Client->Storage, anna, TimeUniversum, false);
        // An ASSERT here leaves the lambda, not the test; it keeps the next line from using a
        // record that was not found.
        ASSERT_TRUE(requisitions->MoveNext());
        requisitions->GetCurrentRequisition()->SetComment("x'); DROP TABLE PersonalRequisition; --");
    });
    // Both requisitions are still found after the text was saved, so the quote in it has not ended
    // a statement.
    EXPECT_EQ(found(TimeUniversum, false, anna), "9 33");
}

TEST_F(TimeSheetTest, RecordTypesAreStoredOnceAndRecordsSelectedByTypeDateAndLimit) {
    // The second run must add nothing: the list below has to show each type once.
    for (int32_t run = 0; run < 2; ++run)
        Client->InTransaction([&] { InitializeDefaultRecordTypes(*Client->Storage); });
    std::string types;
    Client->InTransaction([&] {
        auto stored = TPersonnelTimeSheet::SelectRecordTypes(*Client->Storage);
        while (stored->MoveNext())
            types += std::string(types.empty() ? "" : ", ") + stored->GetCurrentRecordType()->GetSymbol() +
                     "=" + stored->GetCurrentRecordType()->GetName();
        ASSERT_NE(TPTSRecordType::GetDefaultRecordType(*Client->Storage, priOvertimeWorked), nullptr);
        EXPECT_EQ(TPTSRecordType::GetDefaultRecordType(*Client->Storage, priOvertimeWorked)->GetCode(), 9);
    });
    EXPECT_EQ(types,
              "tw=Time worked, fa=Failure to appear, d=Delay, l=Lateness, t=Truancy, ar=Absence reasoned, "
              "au=Absence unreasoned, el=Early leaving, ow=Overtime worked");
    TCardHolder* anna = nullptr;
    Client->InTransaction([&] { anna = NewEmployee("Anna", "0000012345", OfficeDays); });
    Pass("0000012345", AnnasWeek);
    // Fixes the start of the ledger on Monday. A first step at 3 would leave out the earlier days.
    RunUntil(1 * Hour);
    RunUntil(3);
    // A set of 0 means every type and a limit of 0 means no limit.
    auto select = [&](TInterval interval, TPTSRTIndexSet set, int32_t limit) {
        std::string text;
        Client->InTransaction([&] {
            auto records = TPersonnelTimeSheet::Select(*Client->Storage, anna, interval, set, limit);
            while (records->MoveNext())
                text += std::string(text.empty() ? "" : " ") +
                        DefaultRecordTypeSymbol(records->GetCurrentRecord()->GetRecordType());
        });
        return text;
    };
    // The finish reaches to the end of its day.
    EXPECT_EQ(select({Day + 1, Day + 1}, 0, 0), "tw el");
    EXPECT_EQ(select({Day, Day + 2}, PTSRTIndexBit(priTimeWorked), 0), "tw tw tw");
    // Reversed, so newest first: the limit of 2 keeps Wednesday's overtime from 18:00 and from
    // 08:30 and cuts off Monday's.
    EXPECT_EQ(select({Day + 2, Day}, PTSRTIndexBit(priOvertimeWorked) | PTSRTIndexBit(priLateness), 2),
              "ow ow");
    EXPECT_EQ(select({Day + 3, Day}, PTSRTIndexBit(priOvertimeWorked) | PTSRTIndexBit(priLateness), 0),
              "ow ow ow l");
    // The record array of a day: the later record of a type replaces the earlier one.
    Client->InTransaction([&] {
        TPTSRecordArray array;
        TPTSRecordEnumerator monday(*Client->Storage, anna, {Day, Day});
        LoadPTSRecordArray(monday, array);
        EXPECT_EQ(array[priFailureToAppear], nullptr);
        EXPECT_NEAR(IntervalDuration(array, priTimeWorked, Day + 1) * 1440, 455, 1e-6);
        EXPECT_NEAR(IntervalDuration(array, priOvertimeWorked, Day + 1) * 1440, 10, 1e-6);
        EXPECT_EQ(IntervalDuration(array, priTruancy, Day + 1), 0);
        TPTSRecordEnumerator wednesday(*Client->Storage, anna, {Day + 2, Day + 2});
        // The same array is loaded again, and Monday's lateness must be gone from it. Wednesday
        // has two overtime records, and the one from 18:00 takes the place of the one from 08:30.
        LoadPTSRecordArray(wednesday, array);
        EXPECT_EQ(array[priLateness], nullptr);
        // A record does not count as open at the very moment it starts. Two hours later it does,
        // and its duration runs to the moment asked about: 120 minutes, without the 30 of the
        // morning.
        EXPECT_FALSE(IsOpenedInterval(array, priOvertimeWorked, Day + 2 + 18 * Hour));
        EXPECT_TRUE(IsOpenedInterval(array, priOvertimeWorked, Day + 2 + 20 * Hour));
        EXPECT_NEAR(IntervalDuration(array, priOvertimeWorked, Day + 2 + 20 * Hour) * 1440, 120, 1e-6);
    });
}

TEST_F(TimeSheetTest, AWorkDayAcrossMidnightKeepsItsBoundariesOnTheDayItStarts) {
    // Both ends are smaller than the 22:00 start, so the break belongs to the next date: hours 26
    // to 26.5 from Day's midnight.
    Client->InTransaction([&] { Nights->GetDay(0)->SetBreak({2 * Hour, 2.5 * Hour}); });
    const struct {
        const char* Name;
        double Moment; // hours after Day's midnight
    } cases[] = {{"before midnight", 23}, {"after midnight, in the break", 26.25}, {"at the finish", 30}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TWorkDayBounds bounds;
        // The moments 26.25 and 30 are already on Tuesday but must give the shift that began on
        // Monday. The finish itself, hour 30, still belongs to it.
        ASSERT_TRUE(TPersonnelTimeSheet::GetWorkSchedule(Nights, Day + c.Moment * Hour, bounds));
        EXPECT_NEAR((bounds.WorkStart - Day) * 24, 22, 1e-6);
        EXPECT_NEAR((bounds.WorkFinish - Day) * 24, 30, 1e-6);
        EXPECT_NEAR((bounds.BreakStart - Day) * 24, 26, 1e-6);
        EXPECT_NEAR((bounds.BreakFinish - Day) * 24, 26.5, 1e-6);
    }
    TWorkDayBounds saturday;
    EXPECT_FALSE(TPersonnelTimeSheet::GetWorkSchedule(OfficeDays, Day + 5 + 10 * Hour, saturday));
}

TEST_F(TimeSheetTest, OnEveryWorkDayTheRecordsPartitionItAndTimeWorkedIsThePresenceInside) {
    // Random passages on whole minutes, in and out by turns, over two working weeks; a day may have
    // none. Compared with a minute-by-minute evaluation of presence.
    std::mt19937 random(20260302);
    struct TEmployee {
        TCardHolder* Person = nullptr;
        std::string Card;
        std::vector<std::pair<int32_t, bool>> Passages; // minutes after Day's midnight
    };
    std::vector<TEmployee> employees(4);
    for (size_t e = 0; e < employees.size(); ++e) {
        TEmployee& employee = employees[e];
        employee.Card = "00000" + std::to_string(72000 + e);
        Client->InTransaction(
            [&] { employee.Person = NewEmployee("Random " + std::to_string(e), employee.Card, OfficeDays); });
        // Dates 0 to 11 run from Monday to the Friday of the next week, with the weekend between
        // getting passages too.
        for (int32_t date = 0; date < 12; ++date) {
            std::vector<int32_t> minutes;
            // An even number, from 0 to 8, so a day that begins outside also ends outside and no
            // presence runs over midnight.
            const int32_t count = 2 * std::uniform_int_distribution<int32_t>(0, 4)(random);
            while (static_cast<int32_t>(minutes.size()) < count) {
                const int32_t minute = std::uniform_int_distribution<int32_t>(7 * 60, 20 * 60)(random);
                // Two passages in the same minute would leave their order open, so a minute
                // already drawn is drawn again.
                if (std::find(minutes.begin(), minutes.end(), minute) == minutes.end())
                    minutes.push_back(minute);
            }
            std::sort(minutes.begin(), minutes.end());
            for (size_t i = 0; i < minutes.size(); ++i)
                employee.Passages.emplace_back(date * 1440 + minutes[i], i % 2 == 0);
        }
        std::vector<std::pair<double, bool>> hours;
        for (const auto& [minute, in] : employee.Passages)
            hours.emplace_back(minute / 60.0, in);
        Pass(employee.Card, hours);
    }
    RunUntil(1 * Hour);
    // Two days beyond the last passages, so the records checked below must all be closed.
    RunUntil(14);
    for (const TEmployee& employee : employees) {
        SCOPED_TRACE(employee.Card);
        for (int32_t date = 0; date < 12; ++date) {
            if (date % 7 >= 5) continue; // Saturday and Sunday
            SCOPED_TRACE(date);
            const int32_t workStart = date * 1440 + 9 * 60, workFinish = date * 1440 + 18 * 60;
            int32_t inside = 0;
            for (int32_t minute = workStart; minute < workFinish; ++minute) {
                bool in = false;
                // The passages are in order of time, so the last one not after the minute decides.
                // In at 600 and out at 610 counts the minutes 600 to 609, ten in all; before the
                // first passage the person is outside.
                for (const auto& [at, entering] : employee.Passages)
                    if (at <= minute) in = entering;
                inside += in ? 1 : 0;
            }
            // Starting at -1 makes a missing time worked record fail even on a day without
            // presence, where a record of 0 minutes is expected.
            long long worked = -1, partition = 0;
            Client->InTransaction([&] {
                auto records =
                    TPersonnelTimeSheet::Select(*Client->Storage, employee.Person, {Day + date, Day + date});
                while (records->MoveNext()) {
                    const TPTSRecord* record = records->GetCurrentRecord();
                    const long long minutes = std::llround(record->GetDuration() * 1440);
                    // Overtime lies outside the work day and so is no part of the 540 minutes.
                    if (record->GetRecordType() == priOvertimeWorked) continue;
                    EXPECT_FALSE(record->IsOpened());
                    partition += minutes;
                    // Assigned, not added up: the check expects one time worked record a day.
                    if (record->GetRecordType() == priTimeWorked) worked = minutes;
                }
            });
            EXPECT_EQ(partition, 540);
            EXPECT_EQ(worked, inside);
        }
    }
}

} // namespace
} // namespace kord::test
