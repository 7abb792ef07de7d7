// The worktime calculator against a slow evaluation of its definitions on one bit per minute: random
// passages on whole minutes over random required hours, breaks and exceptions. Each gap in the
// requirements and each surplus of attendance is a maximal run of bits, classified by the minute
// before it and the minute after it.
#include "WorktimeFixture.h"

#include <random>

using namespace kord;
using namespace kord::test;

namespace {

constexpr int Minutes = 1440;
using TBits = std::vector<bool>;

TBits Bits() {
    return TBits(Minutes, false);
}

// The range is half-open, so an interval that ends at midnight is passed as to = 1440 and equal
// bounds set nothing. The bounds are not checked here; callers keep them within the day.
void Set(TBits& bits, int from, int to) {
    for (int m = from; m < to; ++m)
        bits[static_cast<size_t>(m)] = true;
}

// Minutes outside the day read as clear. Runs relies on this to stop at 1440, and SlowWorktime to
// look at the neighbours of a run that touches either end of the day.
bool At(const TBits& bits, int m) {
    return m >= 0 && m < Minutes && bits[static_cast<size_t>(m)];
}

TBits Op(const TBits& a, const TBits& b, bool (*op)(bool, bool)) {
    TBits result = Bits();
    for (size_t m = 0; m < result.size(); ++m)
        result[m] = op(a[m], b[m]);
    return result;
}
TBits Or(const TBits& a, const TBits& b) {
    return Op(a, b, [](bool x, bool y) { return x || y; });
}
TBits And(const TBits& a, const TBits& b) {
    return Op(a, b, [](bool x, bool y) { return x && y; });
}
TBits Minus(const TBits& a, const TBits& b) {
    return Op(a, b, [](bool x, bool y) { return x && !y; });
}

// The maximal runs [start, end) of set bits.
std::vector<std::pair<int, int>> Runs(const TBits& bits) {
    std::vector<std::pair<int, int>> runs;
    for (int m = 0; m < Minutes;) {
        if (!At(bits, m)) {
            ++m;
            continue;
        }
        int end = m;
        // The end is exclusive: with only bits 540 to 599 set, the loop stops at 600 and the run
        // is (540, 600).
        while (At(bits, end))
            ++end;
        runs.emplace_back(m, end);
        m = end;
    }
    return runs;
}

// The line read at the middle of every minute of the day.
TBits FromLine(const TTimeLine& line, double day) {
    // Sampling half a minute away from the whole-minute boundaries keeps rounding in the fractions
    // of a day from moving a bit to the neighbouring minute.
    TBits bits = Bits();
    for (int m = 0; m < Minutes; ++m)
        bits[static_cast<size_t>(m)] = line.GetIntervalInclude(day + (m + 0.5) * OneMinute) >= 0;
    return bits;
}

std::string Text(const TBits& bits) {
    std::string text;
    for (const auto& [from, to] : Runs(bits))
        text += std::to_string(from) + "-" + std::to_string(to) + " ";
    return text;
}

// The lines as the definitions give them, per minute of one room that the required rule names.
std::array<TBits, WorktimeArrayTimelineCount> SlowWorktime(const TBits& required, const TBits& breaks,
                                                           const TBits& stays, const TBits& requiredException,
                                                           const TBits& outException,
                                                           const TBits& inException, bool hideDuringBreak) {
    std::array<TBits, WorktimeArrayTimelineCount> r;
    // Lines that are not assigned below stay empty, and the test then expects them to be empty in
    // the calculator too.
    r.fill(Bits());
    const TBits requirement = Minus(required, breaks);
    // The room is a worktime room: every stay is attendance; a stay that meets a required exception is
    // also the exception's attendance.
    const TBits attendance = stays;
    // A stay that touches a required exception is linked as a whole, not just where they overlap:
    // a stay 540-600 with an exception 590-620 links all of 540-600.
    TBits linked = Bits();
    for (const auto& [from, to] : Runs(stays)) {
        bool meets = false;
        for (int m = from; m < to; ++m)
            meets = meets || At(requiredException, m);
        if (meets) Set(linked, from, to);
    }
    r[watAttendanceTotal] = attendance;
    const TBits& worked = r[watHoursWorked] = And(stays, requirement);
    // Attendance during a required exception counts here even outside the required hours; the
    // second part adds the minutes worked outside the exception.
    r[watHoursWorkedWithException] = Or(And(stays, requiredException), Minus(worked, requiredException));

    const TBits missedException = Minus(requiredException, r[watHoursWorkedWithException]);
    r[watAbsenceForException] = missedException;
    // What is left are required minutes with neither attendance nor a missed exception. A missed
    // exception has its own line and is not classified as lateness, absence or truancy below.
    TBits missed = Minus(Minus(requirement, worked), missedException);
    // The requirement already leaves out the breaks, so the breaks matter here only for missed
    // exceptions. Such a minute can stand in both the exception line and the reasoned line.
    r[watAbsenceReasoned] = And(Or(missed, missedException), Or(outException, breaks));
    missed = Minus(missed, r[watAbsenceReasoned]);
    // With 540-1080 required and 600-1080 worked, the gap 540-600 has no requirement before it and
    // work after it, so it is a late arrival. If 540-560 is reasoned, the rest, 560-600, follows a
    // required minute and becomes an absence instead. A gap with no work on either side stays
    // truancy.
    for (const auto& [from, to] : Runs(missed)) {
        const bool workBefore = At(worked, from - 1), workAfter = At(worked, to);
        TWorktimeArrayTimeline kind = watTruancy;
        if (!At(requirement, from - 1) && workAfter)
            kind = watComingLater;
        else if (workBefore && !At(requirement, to))
            kind = watLeavingEarly;
        else if (workBefore || workAfter)
            kind = watAbsence;
        Set(r[kind], from, to);
    }
    r[watAbsenceUnreasonedTotal] =
        Or(Or(Or(missedException, r[watAbsence]), Or(r[watTruancy], r[watComingLater])), r[watLeavingEarly]);

    TBits surplus = Minus(Minus(attendance, worked), r[watHoursWorkedWithException]);
    // Both kinds of staying-in exception justify attendance outside the requirement, and so does a
    // break. Those minutes leave the surplus before it is split into runs, which can shorten a run
    // or change its neighbours.
    const TBits excepted = And(Or(requiredException, inException), attendance);
    TBits reasoned = And(Minus(attendance, requirement), Or(excepted, breaks));
    surplus = Minus(surplus, reasoned);
    // Attended break minutes are all in the reasoned part by now, so that is the line the setting
    // changes. Break minutes that an exception also covers stay visible.
    if (hideDuringBreak) {
        const TBits hidden = Minus(breaks, excepted);
        surplus = Minus(surplus, hidden);
        reasoned = Minus(reasoned, hidden);
    }
    r[watOvertimeReasoned] = reasoned;
    // With 540-1080 required and a stay of 500-1100, the surplus 500-540 runs into work and is an
    // early arrival, while 1080-1100 is late leaving. A surplus with no work after it, such as a
    // lone stay of 500-540, also counts as late leaving.
    for (const auto& [from, to] : Runs(surplus))
        Set(r[!At(requirement, from - 1) && At(worked, to) ? watComingEarly : watLeavingLater], from, to);
    // Surplus from linked stays moves to the exception's overtime only after the runs are
    // classified, and is then taken out of both other lines so that no minute is in two of them.
    r[watOvertimeForException] = And(surplus, linked);
    r[watComingEarly] = Minus(r[watComingEarly], linked);
    r[watLeavingLater] = Minus(r[watLeavingLater], linked);
    r[watOvertimeUnreasonedTotal] = Or(Or(r[watOvertimeForException], r[watComingEarly]), r[watLeavingLater]);
    return r;
}

TEST_F(WorktimeTest, RandomDaysAgreeWithTheDefinitionsMinuteByMinute) {
    // The fixed seed repeats the same rounds on each run with the same standard library. Adding,
    // removing or reordering a draw changes everything drawn after it.
    std::mt19937 random(20260302);
    std::uniform_int_distribution<int> minute(0, Minutes - 1), coin(0, 1);
    // A random interval of whole minutes within the day, up to six hours long.
    std::uniform_int_distribution<int> length(1, 360);
    // The span is never empty, as the start is at most 1439 and the length at least 1. It is cut
    // at midnight: a start of 1400 with a length of 360 gives 1400-1440.
    auto span = [&] {
        const int a = minute(random);
        return std::pair{a, std::min(a + length(random), Minutes)};
    };
    for (int round = 0; round < 150; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        TBits required = Bits(), breaks = Bits(), stays = Bits();
        TBits requiredException = Bits(), outException = Bits(), inException = Bits();
        const bool hide = coin(random);
        const std::string card = CardCode(round);
        TCardHolder* person = nullptr;
        Client->InTransaction([&] {
            Settings->SetHideOvertimeDuringBreak(hide);
            person = NewPerson("Tessornet_" + std::to_string(round), card);
            const std::string name = std::to_string(round);
            TSchedule* hours = nullptr;
            // One to three spans, which may overlap. The bits hold their union, while the schedule
            // is given each span separately.
            for (int i = 0, n = 1 + coin(random) + coin(random); i < n; ++i) {
                const auto [from, to] = span();
                Set(required, from, to);
                const TInterval times{from * OneMinute, to * OneMinute};
                if (!hours)
                    hours = NewSchedule("Hours " + name, times);
                else
                    hours->GetDayIntervals()->GetTimeLine(0)->AddInterval(times);
            }
            SetHours(person, hours);
            // The break is drawn independently of the required hours and may lie partly or wholly
            // outside them. Its schedule goes to rule 1, whereas SetHours fills rule 0.
            const auto [from, to] = span();
            Set(breaks, from, to);
            static_cast<TTRRulePeriodic*>(person->GetWorktimeScheme()->GetTRRules()->GetRule(1))
                ->SetSchedule(NewSchedule("Break " + name, {from * OneMinute, to * OneMinute}));
            // The pairs hold pointers so that Set changes the bits passed to SlowWorktime. Each
            // exception is present in about half of the rounds and takes absolute times, unlike
            // the schedules, which take offsets within the day.
            for (auto [subject, bits] : {std::pair{trsRequiredStayingIn, &requiredException},
                                         std::pair{trsReasonedStayingOut, &outException},
                                         std::pair{trsReasonedStayingIn, &inException}}) {
                if (!coin(random)) continue;
                const auto [a, b] = span();
                Set(*bits, a, b);
                AddException(person, subject, {Day + a * OneMinute, Day + b * OneMinute});
            }
        });
        std::vector<int> passages(static_cast<size_t>(std::uniform_int_distribution<int>(0, 6)(random)) * 2);
        for (int& p : passages)
            p = minute(random);
        // Sorting must come first, as unique drops only adjacent equals. Equal minutes would give
        // a stay of no length, and dropping them can leave an entry without an exit: 600, 540,
        // 600, 700 becomes 540, 600, 700 and then 540, 600.
        std::sort(passages.begin(), passages.end());
        passages.erase(std::unique(passages.begin(), passages.end()), passages.end());
        if (passages.size() % 2) passages.pop_back();
        std::vector<std::pair<double, bool>> hours;
        for (size_t i = 0; i < passages.size(); ++i) {
            // Even positions are entries and odd ones exits, so each exit closes the stay begun by
            // the passage before it.
            hours.emplace_back(passages[i] / 60.0, i % 2 == 0);
            if (i % 2) Set(stays, passages[i - 1], passages[i]);
        }
        Pass(card, hours);

        // The reference points into the calculator that the fixture owns, and is valid until the
        // next call of Calculate without a calculator replaces it.
        const TWorktimeArray& array = Calculate(person, {Day, Day + 1});
        const auto slow =
            SlowWorktime(required, breaks, stays, requiredException, outException, inException, hide);
        std::array<TBits, WorktimeArrayTimelineCount> fast;
        for (size_t i = 0; i < WorktimeArrayTimelineCount; ++i) {
            fast[i] = FromLine(array.GetTimeline(static_cast<TWorktimeArrayTimeline>(i)), Day);
            // Comparing the runs as text makes a failure show the minute ranges that differ.
            EXPECT_EQ(Text(fast[i]), Text(slow[i])) << "line " << i;
        }
        // Lateness, absence, truancy and early leaving are disjoint; with the hours worked, the reasoned
        // absence and the missed exceptions they cover the requirements.
        const TWorktimeArrayTimeline gaps[] = {watComingLater, watAbsence, watTruancy, watLeavingEarly};
        TBits covered = Or(Or(fast[watHoursWorked], fast[watAbsenceReasoned]), fast[watAbsenceForException]);
        for (size_t i = 0; i < 4; ++i) {
            for (size_t j = i + 1; j < 4; ++j)
                EXPECT_EQ(Text(And(fast[gaps[i]], fast[gaps[j]])), "") << gaps[i] << " " << gaps[j];
            EXPECT_EQ(Text(And(fast[gaps[i]], fast[watHoursWorked])), "") << gaps[i];
            covered = Or(covered, fast[gaps[i]]);
        }
        // Only coverage is checked here; reasoned absence and missed exceptions may overlap each
        // other.
        EXPECT_EQ(Text(Minus(Minus(required, breaks), covered)), "");
    }
}

} // namespace
