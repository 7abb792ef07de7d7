/*
 * Tests the rules of working time in one client: type names as text, schemes with their parts,
 * registration rules, exceptions and location adjustments. The fixture adds global collections for
 * schedules, rooms and doors to those of its base, and objects are made and changed inside
 * InTransaction, while the checks mostly run after it. Intervals are in days and include their
 * start but not their finish, so ranges that merely touch do not meet. Many cases sit exactly on
 * such edges or on the turn of a schedule's cycle.
 */
#include "PersonnelFixture.h"

#include "core/access/Door.h"
#include "core/access/Room.h"
#include "core/personnel/WTDeviations.h"
#include "core/personnel/WorkingTerritory.h"
#include "core/personnel/WorktimeTypes.h"
#include "core/time/DateTime.h"
#include "core/time/Schedule.h"
#include "core/time/WorkSchedule.h"

using namespace kord;
using namespace kord::test;

namespace {

// Dates count in days, so an hour is a twenty-fourth of one. Sums with it are not exact, which is
// why intervals are compared through Near.
constexpr double Hour = 1.0 / 24;

// Objects created in the tests refer to the global collections, so these have to exist before a
// test body runs and be cleared after it.
class WorktimeTest : public PersonnelTest {
protected:
    // The base must be set up first, because InTransaction and NewCollection work with what it
    // prepares.
    void SetUp() override {
        PersonnelTest::SetUp();
        InTransaction([&] {
            Schedules = NewCollection<TScheduleSet>(true, _Schedule);
            Rooms = NewCollection<TRoomSet>(true, _Room);
            Doors = NewCollection<TDoorSet>(true, _Door);
        });
    }
    // Runs in the reverse order of SetUp: the globals are cleared before the base winds down, so
    // they do not outlive the collections they point to.
    void TearDown() override {
        Schedules = nullptr;
        Rooms = nullptr;
        Doors = nullptr;
        PersonnelTest::TearDown();
    }

    // A cyclic schedule whose days hold the given times of day.
    static TSchedule* NewSchedule(const std::string& name, const std::vector<std::vector<TInterval>>& days) {
        auto* schedule = TModelObject::Create<TSchedule>(Schedules, name);
        // The period is the number of inner lists, and an empty list is a day off. For example,
        // {{}, {}, {}} makes a cycle of three days without any working times.
        schedule->SetPeriod(static_cast<int32_t>(days.size()));
        for (size_t d = 0; d < days.size(); ++d)
            for (const TInterval& times : days[d])
                schedule->GetDayIntervals()->GetTimeLine(static_cast<int32_t>(d))->AddInterval(times);
        return schedule;
    }

    // Copies the intervals into a vector, so that they can be compared with a list written out in
    // the test.
    static std::vector<TInterval> Intervals(const TTimeLine& line) {
        return {line.GetIntervalArray().begin(), line.GetIntervalArray().end()};
    }
};

// Both ends are compared with SameDateTime, as values such as d0 + 13 * Hour may differ in their
// last bits depending on how they were computed.
bool Near(const TInterval& a, const TInterval& b) {
    return SameDateTime(a.Start, b.Start) && SameDateTime(a.Finish, b.Finish);
}

::testing::AssertionResult SameIntervals(const std::vector<TInterval>& actual,
                                         const std::vector<TInterval>& expected) {
    // When the sizes differ the loop is never entered, so expected[i] stays in range. Otherwise it
    // stops at the first pair that differs.
    bool same = actual.size() == expected.size();
    for (size_t i = 0; same && i < actual.size(); ++i)
        same = Near(actual[i], expected[i]);
    if (same) return ::testing::AssertionSuccess();
    // The message lists just the intervals actually found. If it is empty, nothing was selected.
    auto failure = ::testing::AssertionFailure();
    for (const TInterval& interval : actual)
        failure << "[" << interval.Start << ", " << interval.Finish << ") ";
    return failure;
}

} // namespace

// Parsing does not report errors: unknown text gives an empty set or a default value. The Validate
// functions are what tells a real name from a fallback.
TEST(WorktimeTypesTest, TypeSetsRoundTripThroughText) {
    TTimeRegistrationTypes all;
    all.set();
    TTimeRegistrationTypes some;
    // Absence is set first but comes second in the text below, so the order follows the types and
    // not the calls.
    some.set(rtAbsence).set(rtStayingIn).set(rtOvertime);
    for (const TTimeRegistrationTypes& types : {TTimeRegistrationTypes{}, some, all})
        EXPECT_EQ(StrToTimeRegistrationTypes(TimeRegistrationTypesToString(types)), types);
    EXPECT_EQ(TimeRegistrationTypesToString(some), "[Staying-in, Absence, Overtime work]");
    EXPECT_EQ(TimeRegistrationTypesToString({}), "[]");

    // Text without brackets gives an empty set, and so does a lone bracket. An unknown name is
    // skipped while the known ones beside it are kept, spaces around names do not matter, and
    // upper and lower case do.
    const struct {
        const char* Text;
        TTimeRegistrationTypes Types;
    } cases[] = {
        {"Absence", {}},
        {"[Absence, Holidays]", TTimeRegistrationTypes().set(rtAbsence)},
        {"[  Truancy ,Absence ]", TTimeRegistrationTypes().set(rtAbsence).set(rtTruancy)},
        {"[absence]", {}},
        {"[", {}},
        {"[]", {}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StrToTimeRegistrationTypes(c.Text), c.Types) << c.Text;

    // Names must match in full. "Leaving" is only the beginning of one and falls back to
    // rtStayingIn, the same value that a valid "Staying-in" would give.
    EXPECT_EQ(StrToTimeRegistrationType("Leaving late"), rtLeavingLater);
    EXPECT_EQ(StrToTimeRegistrationType("Leaving"), rtStayingIn);
    EXPECT_TRUE(ValidateTimeRegistrationTypeString("Overtime work"));
    EXPECT_FALSE(ValidateTimeRegistrationTypeString("Overtime"));
    EXPECT_EQ(TimeRegistrationTypeShortStrings[rtUnreasonedUnsatisfiedRequirement],
              std::string("Unrsn.Unsat.Req."));
    EXPECT_EQ(TimeRegistrationTypeHierarchy[rtComingEarly], rtUnreasonedExceeding);

    TWorktimeDeviationTypes deviations;
    deviations.set(wdLateComing).set(wdLateLeaving);
    EXPECT_EQ(WorktimeDeviationTypesToString(deviations), "[Late coming, Late leaving]");
    EXPECT_EQ(StrToWorktimeDeviationTypes(WorktimeDeviationTypesToString(deviations)), deviations);
    EXPECT_EQ(StrToWorktimeDeviationTypes("Late coming"), TWorktimeDeviationTypes{});
    EXPECT_EQ(StrToWorktimeDeviationType("Absence"), wdAbsence);
    // "Truancy" is a registration type but not a deviation type, so here it falls back to
    // wdEarlyComing and fails the validation.
    EXPECT_EQ(StrToWorktimeDeviationType("Truancy"), wdEarlyComing);
    EXPECT_FALSE(ValidateWorktimeDeviationTypeString("Truancy"));

    EXPECT_EQ(StrToTRSubject("Legal absence"), trsReasonedStayingOut);
    // "Lunch" is no known subject, so the default comes back.
    EXPECT_EQ(StrToTRSubject("Lunch"), trsRequiredStayingIn);
    // The text has two decimals: 1.5 is padded to 1.50 and 12.345 is rounded to 12.35.
    EXPECT_EQ(TimeRegistrationTaxToStr(1.5), "1.50");
    EXPECT_EQ(TimeRegistrationTaxToStr(12.345), "12.35");
}

TEST_F(WorktimeTest, ANewSchemeHasItsPartsAndDescribesThem) {
    TWTScheme* scheme = nullptr;
    TRoom* office = nullptr;
    InTransaction([&] {
        // Nothing but the scheme is created here. Its deviations, territory and rule set have to
        // come with it, in the same storage.
        scheme = TModelObject::Create<TWTScheme>(WorktimeSchemes, "Day shift");
        office = TModelObject::Create<TRoom>(Rooms, "Office");
    });
    ASSERT_NE(scheme->GetDeviations(), nullptr);
    ASSERT_NE(scheme->GetTerritory(), nullptr);
    ASSERT_NE(scheme->GetTRRules(), nullptr);
    EXPECT_EQ(scheme->GetDeviations()->GetStorage(), Storage.get());
    EXPECT_EQ(scheme->GetTerritory()->GetStorage(), Storage.get());
    EXPECT_EQ(scheme->GetDeviations()->GetDescription(), "20 5 15 3 10");
    // With no rooms and no rules, their lines are left out of the description and only the
    // deviations remain.
    EXPECT_EQ(scheme->GetDescription(), "Worktime deviations: 20 5 15 3 10");

    InTransaction([&] {
        scheme->GetTerritory()->GetWorkingRooms()->Add(office);
        auto* rule = TModelObject::Create<TTRRulePeriodic>(scheme->GetTRRules(), "");
        rule->SetRoom(office);
        rule->SetSubject(trsBreak);
        rule->SetTax(1.25);
        // Late coming is the second of the five numbers, so 5 becomes 7 in the text below and the
        // other four stay.
        scheme->GetDeviations()->SetLateComing(7);
    });
    // The rule has no schedule, so its line ends right after the last separator.
    EXPECT_EQ(scheme->GetDescription(), "Working Rooms: Office\r\n"
                                        "Office - Break - 1.25 - \r\n"
                                        "Worktime deviations: 20 7 15 3 10");
    // The room keeps its owner: the territory only shares it.
    EXPECT_EQ(office->GetOwner(), Rooms);

    // The room itself is not deleted. Only the rule that refers to it leaves the scheme.
    InTransaction([&] { scheme->DeleteRulesByReferencedRoom(office); });
    EXPECT_EQ(scheme->GetTRRules()->GetCount(), 0);

    // A scheme goes with its parts.
    TWTDeviations* deviations = scheme->GetDeviations();
    // Without this the deviations could be freed along with the scheme, and reading their state
    // afterwards would touch released memory.
    TKeepAlive keep(deviations);
    InTransaction([&] { scheme->Destroy(); });
    EXPECT_EQ(deviations->GetState(), osDestruction);
}

TEST_F(WorktimeTest, AnAssignedSchemeCopiesTheRulesAndSharesTheRooms) {
    TWTScheme *source = nullptr, *copy = nullptr;
    TRoom *office = nullptr, *hall = nullptr;
    TWorkSchedule* schedule = nullptr;
    InTransaction([&] {
        office = TModelObject::Create<TRoom>(Rooms, "Office");
        hall = TModelObject::Create<TRoom>(Rooms, "Hall");
        // This schedule belongs to no collection, so its storage is set by hand.
        schedule = TModelObject::Create<TWorkSchedule>(nullptr, "Five days");
        schedule->SetStorage(Storage.get());
        source = TModelObject::Create<TWTScheme>(WorktimeSchemes, "Day shift");
        source->SetWorkSchedule(schedule);
        source->GetTerritory()->GetWorkingRooms()->Add(office);
        source->GetTerritory()->GetAdjoiningTerritory()->Add(hall);
        source->GetDeviations()->SetAbsence(30);
        TModelObject::Create<TTRRulePeriodic>(source->GetTRRules(), "")->SetRoom(office);
        copy = TModelObject::Create<TWTScheme>(WorktimeSchemes, "Night shift");
        // The copy already has empty parts of its own. Assign fills those, which is why ownership
        // is checked below as well as content.
        copy->Assign(source);
    });
    EXPECT_EQ(copy->GetWorkSchedule(), schedule);
    EXPECT_EQ(copy->GetDeviations()->GetAbsence(), 30);
    EXPECT_EQ(Names(*copy->GetTerritory()->GetWorkingRooms()), TNames{"Office"});
    EXPECT_EQ(Names(*copy->GetTerritory()->GetAdjoiningTerritory()), TNames{"Hall"});
    ASSERT_EQ(copy->GetTRRules()->GetCount(), 1);
    // The rule must be a new object owned by the copy's own rule set, while the room it refers to
    // is the same one. Work schedule and rooms are likewise shared and not duplicated.
    EXPECT_NE(copy->GetTRRules()->GetRule(0), source->GetTRRules()->GetRule(0));
    EXPECT_EQ(copy->GetTRRules()->GetRule(0)->GetRoom(), office);
    EXPECT_EQ(copy->GetTRRules()->GetRule(0)->GetOwner(), copy->GetTRRules());

    EXPECT_EQ(copy->GetTerritory()->GetTerritoryType(office), wttWorkingRooms);
    EXPECT_EQ(copy->GetTerritory()->GetTerritoryType(hall), wttAdjoiningTerritory);
    // A null room stands for being outside, so it has a territory type and is not an error.
    EXPECT_EQ(copy->GetTerritory()->GetTerritoryType(nullptr), wttOutside);
    EXPECT_EQ(copy->GetTerritory()->GetDescription(), "Working Rooms: Office\r\nAdjoining Territory: Hall");
}

TEST_F(WorktimeTest, WorkAccessPointsAreTheWorkingRoomsEntrancesAndExits) {
    TWTScheme* scheme = nullptr;
    TDoor *main = nullptr, *back = nullptr;
    InTransaction([&] {
        main = TModelObject::Create<TDoor>(Doors, "Main");
        // Both doors are two-sided, so each has an entrance and an exit to ask about.
        main->SetDoorType(dtTwoSided);
        back = TModelObject::Create<TDoor>(Doors, "Back");
        back->SetDoorType(dtTwoSided);
        TRoom* office = TModelObject::Create<TRoom>(Rooms, "Office");
        // Office lists just an entrance and Store just an exit. The opposite side of each door is
        // in no list, yet it has to be recognised, as the exit of Main and the entrance of Back.
        office->GetEntrances()->Add(main->GetEntrance());
        TRoom* store = TModelObject::Create<TRoom>(Rooms, "Store");
        store->GetExits()->Add(back->GetExit());
        scheme = TModelObject::Create<TWTScheme>(WorktimeSchemes, "Day shift");
        scheme->GetTerritory()->GetWorkingRooms()->Add(office);
        scheme->GetTerritory()->GetWorkingRooms()->Add(store);
    });
    const struct {
        TAccessPoint* Point;
        bool Entrance, Exit;
    } cases[] = {{main->GetEntrance(), true, false},
                 {main->GetExit(), false, true},
                 {back->GetExit(), false, true},
                 {back->GetEntrance(), true, false}};
    for (const auto& c : cases) {
        // The flags start afresh for each case. Otherwise the true left by the first case would
        // spoil the second, which expects no entrance.
        bool isEntrance = false, isExit = false;
        scheme->GetTerritory()->CheckWorkAccessPoint(c.Point, isEntrance, isExit);
        EXPECT_EQ(isEntrance, c.Entrance) << c.Point->GetName();
        EXPECT_EQ(isExit, c.Exit) << c.Point->GetName();
    }
    // The flags are never cleared.
    bool isEntrance = true, isExit = false;
    scheme->GetTerritory()->CheckWorkAccessPoint(main->GetExit(), isEntrance, isExit);
    EXPECT_TRUE(isEntrance && isExit);
}

TEST_F(WorktimeTest, AWeeklyScheduleAnchorsARuleOnASunday) {
    TTRRulePeriodic* rule = nullptr;
    TSchedule* week = nullptr;
    InTransaction([&] {
        week = TModelObject::Create<TSchedule>(Schedules, "Week");
        week->SetIsWeek(true);
        auto* scheme = TModelObject::Create<TWTScheme>(WorktimeSchemes, "Day shift");
        rule = TModelObject::Create<TTRRulePeriodic>(scheme->GetTRRules(), "");
        rule->SetSchedule(week);
    });
    // DayOfWeek counts from Sunday as 1. Setting the schedule alone has moved the start date the
    // rule had by default.
    EXPECT_EQ(DayOfWeek(rule->GetStartDate()), 1);
    // Equality is allowed, since today may itself be a Sunday.
    EXPECT_LE(rule->GetStartDate(), Today());
    // Wednesday 4 March 2026: the Sunday before that week's Monday.
    InTransaction([&] { rule->SetStartDate(EncodeDate(2026, 3, 4) + 10 * Hour); });
    // The time of day is dropped as well: 10:00 on Wednesday 4 March becomes the start of Sunday 1
    // March.
    EXPECT_EQ(rule->GetStartDate(), EncodeDate(2026, 3, 1));
    // A weekly rule falls on every day the same way: never compatible with another on its room.
    EXPECT_FALSE(rule->IsCompatibleWith(nullptr, week, EncodeDate(2026, 3, 9)));
    // Same room and same date, but no schedule: now the answer is true, so it was the weekly
    // schedule that caused the clash.
    EXPECT_TRUE(rule->IsCompatibleWith(nullptr, nullptr, EncodeDate(2026, 3, 9)));
}

TEST_F(WorktimeTest, ARuleOnACycleIsCompatibleOnlyOffItsDays) {
    TTRRulePeriodic* rule = nullptr;
    TSchedule* cycle = nullptr;
    TRoom* office = nullptr;
    const double day0 = EncodeDate(2026, 3, 2);
    InTransaction([&] {
        // All three days are empty and the cases below still find clashes. What counts is the day
        // of the cycle, not the working times on it.
        cycle = NewSchedule("Three days", {{}, {}, {}});
        office = TModelObject::Create<TRoom>(Rooms, "Office");
        auto* scheme = TModelObject::Create<TWTScheme>(WorktimeSchemes, "Day shift");
        rule = TModelObject::Create<TTRRulePeriodic>(scheme->GetTRRules(), "");
        rule->SetRoom(office);
        rule->SetSchedule(cycle);
        rule->SetStartDate(day0);
    });
    // A schedule that is not weekly leaves the start date as it was set, without a move to Sunday.
    EXPECT_EQ(rule->GetStartDate(), day0);
    // Two rules clash when their start dates are a multiple of the three-day period apart. Day 6
    // clashes, even at 15:00, because the time is ignored; day 7 leaves a remainder of 1 and is
    // fine. Earlier dates work the same way: -3 clashes and -1 does not.
    const struct {
        double Date;
        bool Compatible;
    } cases[] = {
        {day0 + 6 + 15 * Hour, false}, {day0 + 7, true}, {day0, false}, {day0 - 3, false}, {day0 - 1, true}};
    for (const auto& c : cases)
        EXPECT_EQ(rule->IsCompatibleWith(office, cycle, c.Date), c.Compatible) << c.Date - day0;
    // The same cycle and date with another room do not clash, as the rule is bound to the office.
    EXPECT_TRUE(rule->IsCompatibleWith(nullptr, cycle, day0));
}

TEST_F(WorktimeTest, APeriodicRuleSelectsTheScheduleIntervalsThatMeetTheInterval) {
    const double d0 = EncodeDate(2026, 3, 2);
    TTRRulePeriodic* rule = nullptr;
    InTransaction([&] {
        // Day 0 has two intervals, day 1 is free and day 2 works from 22:00 to midnight, written
        // as 1, the end of the day.
        TSchedule* cycle = NewSchedule(
            "Three days", {{{8 * Hour, 12 * Hour}, {13 * Hour, 17 * Hour}}, {}, {{22 * Hour, 1}}});
        auto* scheme = TModelObject::Create<TWTScheme>(WorktimeSchemes, "Day shift");
        rule = TModelObject::Create<TTRRulePeriodic>(scheme->GetTRRules(), "");
        rule->SetSchedule(cycle);
        rule->SetStartDate(d0);
    });
    // Started inside the first interval: that interval counts whole; the walk crosses the empty day.
    TTimeLinePtr line = rule->SelectIntervals({d0 + 10 * Hour, d0 + 3 + 9 * Hour});
    // The line spans whole days, from the start of the first day asked for to the last millisecond
    // of the final one, d0 + 3.
    EXPECT_TRUE(Near(line->GetUniversum(), {d0, d0 + 4 - OneMillisecond}));
    // Day 3 is day 0 of the cycle again. The question ends there at 09:00, so its morning interval
    // is included, to its full length, and the one at 13:00 is not.
    EXPECT_TRUE(SameIntervals(Intervals(*line), {{d0 + 8 * Hour, d0 + 12 * Hour},
                                                 {d0 + 13 * Hour, d0 + 17 * Hour},
                                                 {d0 + 2 + 22 * Hour, d0 + 3},
                                                 {d0 + 3 + 8 * Hour, d0 + 3 + 12 * Hour}}));
    // Started between two intervals: the one before is over.
    line = rule->SelectIntervals({d0 + 12.5 * Hour, d0 + 1});
    EXPECT_TRUE(SameIntervals(Intervals(*line), {{d0 + 13 * Hour, d0 + 17 * Hour}}));
    // Before the start date the cycle runs backwards.
    line = rule->SelectIntervals({d0 - 1, d0});
    // The day before the start is the last of the cycle, day 2, so its evening interval is found.
    EXPECT_TRUE(SameIntervals(Intervals(*line), {{d0 - 1 + 22 * Hour, d0}}));
}

// A walk that looks for the next interval would never find one here. It still has to end, both for
// a cycle of empty days and for a rule without a schedule.
TEST_F(WorktimeTest, APeriodicRuleWithoutWorkingDaysSelectsNothing) {
    const double d0 = EncodeDate(2026, 3, 2);
    TTRRulePeriodic *idle = nullptr, *bare = nullptr;
    InTransaction([&] {
        auto* scheme = TModelObject::Create<TWTScheme>(WorktimeSchemes, "Day shift");
        idle = TModelObject::Create<TTRRulePeriodic>(scheme->GetTRRules(), "");
        idle->SetSchedule(NewSchedule("Idle", {{}, {}, {}, {}}));
        bare = TModelObject::Create<TTRRulePeriodic>(scheme->GetTRRules(), "");
    });
    for (TTRRulePeriodic* rule : {idle, bare}) {
        TTimeLinePtr line = rule->SelectIntervals({d0, d0 + 30});
        EXPECT_EQ(line->GetCount(), 0);
        // The finish d0 + 30 is the very start of a day, and that day still counts as a whole,
        // which gives 31 days less a millisecond.
        EXPECT_TRUE(Near(line->GetUniversum(), {d0, d0 + 31 - OneMillisecond}));
    }
}

TEST_F(WorktimeTest, ASingleRuleSelectsItsWholeIntervalWhenItMeetsTheInterval) {
    const double d0 = EncodeDate(2026, 3, 2);
    TTRRuleSingle* rule = nullptr;
    InTransaction([&] {
        rule = TModelObject::Create<TTRRuleSingle>(TimeRegistrationExceptions, "Training");
        // A new single rule starts out covering the whole of tomorrow.
        EXPECT_TRUE(Near(rule->GetInterval(), {Today() + 1, Today() + 2}));
        rule->SetInterval({d0 + 9 * Hour, d0 + 12 * Hour});
    });
    // The rule runs from 09:00 to 12:00. Questions that begin at 12:00 or end at 09:00 only touch
    // it and select nothing. The third shares one hour with it and still gets the full three
    // hours, not a clipped part.
    const struct {
        TInterval Asked;
        bool Selected;
    } cases[] = {{{d0 + 12 * Hour, d0 + 13 * Hour}, false},
                 {{d0, d0 + 9 * Hour}, false},
                 {{d0 + 11 * Hour, d0 + 20 * Hour}, true},
                 {{d0, d0 + 1}, true}};
    for (const auto& c : cases) {
        TTimeLinePtr line = rule->SelectIntervals(c.Asked);
        EXPECT_TRUE(SameIntervals(Intervals(*line), c.Selected ? std::vector<TInterval>{rule->GetInterval()}
                                                               : std::vector<TInterval>{}))
            << c.Asked.Start - d0;
    }
}

TEST_F(WorktimeTest, CardBlockingFollowsTheRequest) {
    TTRRuleSingle* rule = nullptr;
    InTransaction(
        [&] { rule = TModelObject::Create<TTRRuleSingle>(TimeRegistrationExceptions, "Suspension"); });
    InTransaction([&] { rule->SetBlockCardsRequired(true); });
    EXPECT_EQ(rule->GetBlockHandlingState(), bhsBlockCardsRequired);
    // Withdrawn before the service acted: nothing to do.
    InTransaction([&] { rule->SetBlockCardsRequired(false); });
    EXPECT_EQ(rule->GetBlockHandlingState(), bhsIgnore);
    // Withdrawn while the cards are blocked: the service must still unblock them.
    InTransaction([&] {
        // Setting the state by hand plays the part of the service that has begun to block the
        // cards. It must come between the two requests, as the withdrawal looks at the state it
        // finds.
        rule->SetBlockCardsRequired(true);
        rule->SetBlockHandlingState(bhsBlockingCards);
        rule->SetBlockCardsRequired(false);
    });
    EXPECT_EQ(rule->GetBlockHandlingState(), bhsBlockingCards);
}

TEST_F(WorktimeTest, ExceptionsAreSelectedByHolderIntervalAndType) {
    const double d0 = EncodeDate(2026, 3, 2);
    TPerson *anna = nullptr, *ben = nullptr;
    TWorktimeExceptionType *illness = nullptr, *training = nullptr;
    TTRRuleSingle *ill = nullptr, *course = nullptr;
    InTransaction([&] {
        anna = NewPerson("Anna");
        ben = NewPerson("Ben");
        illness = TModelObject::Create<TWorktimeExceptionType>(WorktimeExceptionTypes, "Illness");
        training = TModelObject::Create<TWorktimeExceptionType>(WorktimeExceptionTypes, "Training");
        ill = TModelObject::Create<TTRRuleSingle>(TimeRegistrationExceptions, "Ill");
        // "Ill" ends exactly where "Course" begins, at d0 + 3, so the selections below can
        // separate them by starting or ending on that edge.
        ill->SetInterval({d0, d0 + 3});
        ill->SetWorktimeExceptionType(illness);
        ill->GetCardHolders()->Add(anna);
        course = TModelObject::Create<TTRRuleSingle>(TimeRegistrationExceptions, "Course");
        course->SetInterval({d0 + 3, d0 + 4});
        course->GetCardHolders()->Add(anna);
        course->GetCardHolders()->Add(ben);
    });
    TModelSet* result = nullptr;
    InTransaction([&] { result = NewCollection<TModelSet>(false); });
    InTransaction([&] { TimeRegistrationExceptions->SelectExceptions(anna, {d0 + 2, d0 + 5}, *result); });
    EXPECT_EQ(Names(*result), (TNames{"Ill", "Course"}));
    // The same result set is used again. "Ill" is no longer in it, so a selection replaces what
    // the previous one left.
    InTransaction([&] { TimeRegistrationExceptions->SelectExceptions(anna, {d0 + 3, d0 + 5}, *result); });
    EXPECT_EQ(Names(*result), TNames{"Course"});
    // Ben is on "Course" alone, and the question ends at the moment the course starts.
    InTransaction([&] { TimeRegistrationExceptions->SelectExceptions(ben, {d0, d0 + 3}, *result); });
    EXPECT_EQ(Names(*result), TNames{});
    // No holder means no result, even over all time. This differs from the antipassback records,
    // where a null holder selects every holder.
    InTransaction([&] { TimeRegistrationExceptions->SelectExceptions(nullptr, TimeUniversum, *result); });
    EXPECT_EQ(Names(*result), TNames{});
    // Selecting shares: the rules stay where they are.
    EXPECT_EQ(ill->GetOwner(), TimeRegistrationExceptions);

    // The set now holds exception types instead of rules. Illness is the type of "Ill", so a rule
    // of a listed type is present, while Training is used by no rule.
    InTransaction([&] { result->Add(illness); });
    EXPECT_TRUE(TimeRegistrationExceptions->IsExceptionOfTypesPresent(*result));
    InTransaction([&] {
        result->Clear();
        result->Add(training);
    });
    EXPECT_FALSE(TimeRegistrationExceptions->IsExceptionOfTypesPresent(*result));

    // An exception type proposes its default period, whole days.
    InTransaction([&] {
        training->SetDefaultPeriod(pdpSeveralDaysFromTomorrow);
        training->SetDays(3);
    });
    // Three days counted from tomorrow run to the start of the fourth day after today, Today() +
    // 4.
    EXPECT_TRUE(Near(training->GetInterval(), {Today() + 1, Today() + 4}));
}

TEST_F(WorktimeTest, AdjustmentsAreSelectedByHolderAndIntervalAndLeaveWithTheirRoom) {
    const double d0 = EncodeDate(2026, 3, 2);
    TPerson* anna = nullptr;
    TRoom *office = nullptr, *hall = nullptr;
    InTransaction([&] {
        anna = NewPerson("Anna");
        office = TModelObject::Create<TRoom>(Rooms, "Office");
        hall = TModelObject::Create<TRoom>(Rooms, "Hall");
        const std::pair<const char*, TRoom*> adjustments[] = {
            {"Morning", office}, {"Noon", hall}, {"Evening", office}};
        // Each round moves the start on by four hours, which gives Morning 8 to 12, Noon 12 to 16
        // and Evening 16 to 20 without gaps.
        double start = d0 + 8 * Hour;
        for (const auto& [name, room] : adjustments) {
            auto* adjustment =
                TModelObject::Create<TPersonLocationAdjustment>(PersonLocationAdjustments, name);
            adjustment->SetRoom(room);
            adjustment->SetSingleInterval({start, start + 4 * Hour});
            adjustment->GetCardHolders()->Add(anna);
            start += 4 * Hour;
        }
    });
    TModelSet* result = nullptr;
    InTransaction([&] { result = NewCollection<TModelSet>(false); });
    InTransaction([&] {
        // The range from 12:00 to 17:00 touches the end of Morning without meeting it, covers Noon
        // and reaches one hour into Evening.
        PersonLocationAdjustments->SelectAdjustments(anna, {d0 + 12 * Hour, d0 + 17 * Hour}, *result);
    });
    EXPECT_EQ(Names(*result), (TNames{"Noon", "Evening"}));
    InTransaction([&] { PersonLocationAdjustments->SelectAdjustments(nullptr, TimeUniversum, *result); });
    EXPECT_EQ(Names(*result), TNames{});

    // Two adjustments name the office and both must go in one call, including the one behind
    // "Noon", which is for the hall and stays.
    InTransaction([&] { PersonLocationAdjustments->DeleteAdjustmentsByRoom(office); });
    EXPECT_EQ(Names(*PersonLocationAdjustments), TNames{"Noon"});
}
