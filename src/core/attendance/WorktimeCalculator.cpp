/*
 * Works out one person's worktime over an interval: required and excused time per room from
 * schemes, assignments and exceptions, stays per room from the passages, and from these the hours
 * worked, absences and overtime as lines of a TWorktimeArray. SetUniversum fixes the interval
 * first; Calculate then runs its steps in a fixed order, because later ones read the lines that
 * earlier ones filled. FRequirements, FReasonsOut, FReasonsStay and FStays carry the per-room data
 * between the steps. Absence and overtime are set operations on them, and each remaining piece is
 * classed by what borders it. The scheme's requirements are kept between runs; stays and results
 * are computed anew.
 */
#include "core/attendance/WorktimeCalculator.h"

#include "core/access/Room.h"
#include "core/access/RoomGroup.h"
#include "core/attendance/CardHolderMotionIterator.h"
#include "core/attendance/TimeRegistration.h"
#include "core/personnel/Assignment.h"
#include "core/personnel/CardHolder.h"
#include "core/personnel/PersonLocationAdjustment.h"
#include "core/personnel/TimeRegistrationRule.h"
#include "core/personnel/WTScheme.h"
#include "core/registry/KordRegistry.h"
#include "core/settings/Settings.h"
#include "core/time/DateTime.h"

#include <algorithm>

namespace kord {

namespace {

// Times are counted in days, so this is one second. The absence and overtime steps look this far
// outside a piece to see what borders it.
constexpr double OneSecond = 1.0 / 86400;

// Some interval of the line holds x (start included, end excluded).
bool Holds(const TTimeLine& line, double x) {
    return line.GetIntervalInclude(x) >= 0;
}

// The set operations change their line in place, so a step that still needs the operand works on a
// copy. The union with a fresh, empty line over the same universe gives one.
TTimeLinePtr Copy(const TTimeLine& line) {
    TTimeLinePtr copy = TTimeLine::CreateDetached(line.GetUniversum());
    copy->DisjunctionWith(line);
    return copy;
}

// The union over the rooms of a ∩ b, for the rooms both maps have.
TTimeLinePtr UnionOfIntersections(const TRoomsTimeline& a, const TRoomsTimeline& b) {
    TTimeLinePtr result = TTimeLine::CreateDetached(a.GetUniversum());
    for (int32_t i = 0; i < a.GetCount(); ++i) {
        const TTimeLine* other = b.FindTimeline(a.GetRoom(i));
        // A room that only one map knows adds nothing. With a stay in room A from 8 to 12, and
        // requirements for A from 8 to 10 and for B from 10 to 12, the result is 8 to 10, although
        // both maps cover 8 to 12.
        if (!other) continue;
        TTimeLinePtr part = Copy(a.GetTimeline(i));
        part->ConjunctionWith(*other);
        result->DisjunctionWith(*part);
    }
    return result;
}

// The rooms a rule stands for: every plain room for a break, else the rule room's plain rooms.
TRoomDynArray RuleRooms(TTimeRegistrationRule* rule) {
    // The rule's room is dereferenced without a test, so callers have to rule out a missing one
    // first.
    if (rule->GetSubject() != trsBreak) return rule->GetRoom()->SelectRooms();
    TRoomDynArray rooms;
    for (int32_t i = 0; kord::Rooms && i < kord::Rooms->GetCount(); ++i) {
        TRoom* room = kord::Rooms->GetRoom(i);
        // Groups are passed over because they stand for other rooms; the plain rooms are listed
        // themselves.
        if (room && !dynamic_cast<TRoomGroup*>(room)) rooms.push_back(room);
    }
    return rooms;
}

} // namespace

// FBreaks is built from FInterval, so FInterval must be declared before it in the class: members
// are initialised in the order of their declaration.
TWorktimeCalculator::TWorktimeCalculator() : FBreaks(TTimeLine::CreateDetached(FInterval)) {}

void TWorktimeCalculator::SetUniversum(const TInterval& interval) {
    CheckInterval(interval);
    FInterval = interval;
    // Every working map follows the interval: a line keeps only what lies inside its universe.
    for (TRoomsTimeline* map : {&FStays, &FRequirements, &FReasonsOut, &FReasonsStay, &FExceptionAttendance})
        map->SetUniversum(interval);
    FBreaks->SetUniversum(interval);
    FArray.SetUniversum(interval);
}

// Throws before any line is touched when no person is set. Exceptions come before the stays
// because they help to bound stays with an open end. Absence and overtime need both kinds of hours
// worked, and the deviations come last because they forgive parts of finished lines.
void TWorktimeCalculator::Calculate() {
    if (!FPerson) throw EAssertionFailed("The worktime calculator has no person to calculate");
    CalculateWorktime();
    CalculateExceptions();
    CalculateStayingIn();
    CalculateAttendance();
    CalculateHoursWorked();
    CalculateHoursWorkedWithException();
    CalculateAbsence();
    CalculateOvertime();
    CalculateDeviations();
}

// Adds the rule's intervals to the line of each of its rooms, or takes them away. The asked
// interval is first cut to the calculation interval, which also keeps an assigned scheme inside
// its assignment. A rule without a room changes nothing, even when it is a break.
void TWorktimeCalculator::AddRuleIntervals(TRoomsTimeline& map, TTimeRegistrationRule* rule, bool subtract,
                                           const TInterval& interval) {
    if (!rule || !rule->GetRoom()) return;
    const TInterval inside = IntersectIntervals(FInterval, interval);
    if (IsEmptyInterval(inside)) return;
    TTimeLinePtr intervals = rule->SelectIntervals(inside);
    if (!intervals) return;
    for (TRoom* room : RuleRooms(rule)) {
        if (subtract) {
            // Nothing to take from a room without a line: no line is made for it.
            if (map.GetHasTimelineForRoom(room)) map.GetTimelineByRoom(room).SubtractionWith(*intervals);
        } else {
            // A union lets overlapping rules count once: 8 to 12 and 10 to 14 give 8 to 14.
            map.GetTimelineByRoom(room).DisjunctionWith(*intervals);
        }
    }
}

// Cuts and tests as AddRuleIntervals does, but gathers into one line without rooms, because breaks
// are later taken from overtime whatever room it was spent in.
void TWorktimeCalculator::AddRuleIntervalsToTimeline(TTimeLine& line, TTimeRegistrationRule* rule,
                                                     const TInterval& interval) {
    if (!rule || !rule->GetRoom()) return;
    const TInterval inside = IntersectIntervals(FInterval, interval);
    if (IsEmptyInterval(inside)) return;
    if (TTimeLinePtr intervals = rule->SelectIntervals(inside)) line.DisjunctionWith(*intervals);
}

// Spreads the rules of a scheme over the working maps, in the order of the set. It only adds to
// what is there, so the caller has to clear or cut the maps first. A missing scheme or rule set
// adds nothing.
void TWorktimeCalculator::ProcessScheme(TWTScheme* scheme, const TInterval& interval) {
    TTRRuleSet* rules = scheme ? scheme->GetTRRules() : nullptr;
    for (int32_t i = 0; rules && i < rules->GetCount(); ++i) {
        TTimeRegistrationRule* rule = rules->GetRule(i);
        if (!rule) continue;
        switch (rule->GetSubject()) {
        case trsRequiredStayingIn:
            AddRuleIntervals(FRequirements, rule, false, interval);
            // The rule's rooms are worktime rooms even where the period requires nothing of them (a
            // holiday): presence there is attendance, counted as overtime.
            if (rule->GetRoom())
                for (TRoom* room : rule->GetRoom()->SelectRooms())
                    FWorktimeRooms.insert(room);
            break;
        case trsReasonedStayingIn:
            AddRuleIntervals(FReasonsStay, rule, false, interval);
            break;
        case trsReasonedStayingOut:
            AddRuleIntervals(FReasonsOut, rule, false, interval);
            break;
        case trsBreak:
            // A requirement from 8 to 17 with a break from 12 to 13 becomes 8 to 12 and 13 to 17.
            // The subtraction reaches only requirements already in the map, so the order of the
            // rules counts. The break is also a reason to stay and a reason to be away, in every
            // plain room: attendance during it becomes reasoned overtime.
            AddRuleIntervals(FRequirements, rule, true, interval);
            AddRuleIntervals(FReasonsStay, rule, false, interval);
            AddRuleIntervals(FReasonsOut, rule, false, interval);
            AddRuleIntervalsToTimeline(*FBreaks, rule, interval);
            break;
        }
    }
}

void TWorktimeCalculator::CalculateWorktime() {
    // Assignments that do not meet the interval are left out before the comparison below, so that
    // they cannot force a new calculation.
    std::vector<TAssignment*> assignments;
    if (Assignments && FPerson)
        for (TAssignment* assignment : Assignments->AssignmentsOf(FPerson))
            if (!IsEmptyInterval(IntersectIntervals(assignment->GetInterval(), FInterval)))
                assignments.push_back(assignment);
    TWTScheme* scheme = FPerson ? FPerson->GetWorktimeScheme() : nullptr;
    // The interval is part of the key: requirements of another interval are not these.
    if (FWorktimeValid && scheme == FLastScheme && assignments == FLastAssignments &&
        IsEqual(FInterval, FLastInterval))
        return;
    FLastScheme = scheme;
    FLastAssignments = assignments;
    FLastInterval = FInterval;
    FRequirements.Clear();
    FReasonsOut.Clear();
    FReasonsStay.Clear();
    FBreaks->Clear();
    FWorktimeRooms.clear();
    ProcessScheme(scheme, FInterval);
    // An assignment replaces the rules within its interval instead of adding to them. If the own
    // scheme requires 8 to 17 all week and an assigned one 10 to 18 on Wednesday, Wednesday is
    // emptied first and then gets 10 to 18. Where two assignments overlap, the later in the list
    // wins. FWorktimeRooms is not cut: it gathers the rooms of all schemes used.
    for (TAssignment* assignment : assignments) {
        const TInterval assigned = assignment->GetInterval();
        for (TRoomsTimeline* map : {&FRequirements, &FReasonsOut, &FReasonsStay})
            map->RemoveInterval(assigned);
        if (!IsEmptyInterval(assigned)) FBreaks->SubtractionWith(assigned);
        ProcessScheme(assignment->GetWorktimeScheme(), assigned);
    }
    RoomLines(warWorktimeForRooms).Assign(FRequirements);
    FWorktimeValid = true;
}

// Sorts the exceptions that include the person into required presence, excused absence and excused
// presence. They stay apart from the scheme's maps so that the later steps can tell a missed
// exception from a missed ordinary requirement.
void TWorktimeCalculator::CalculateExceptions() {
    TRoomsTimeline& required = RoomLines(warOvertimeExceptions);
    TRoomsTimeline& out = RoomLines(warAbsenceExceptions);
    TRoomsTimeline& in = RoomLines(warAttendanceExceptions);
    required.Clear();
    out.Clear();
    in.Clear();
    for (int32_t i = 0; TimeRegistrationExceptions && i < TimeRegistrationExceptions->GetCount(); ++i) {
        TTRRuleSingle* rule = TimeRegistrationExceptions->GetRule(i);
        if (!rule || !rule->GetRoom() || !rule->GetCardHolders() ||
            !rule->GetCardHolders()->IsContain(FPerson))
            continue;
        switch (rule->GetSubject()) {
        case trsRequiredStayingIn:
            AddRuleIntervals(required, rule, false, FInterval);
            break;
        case trsReasonedStayingIn:
            AddRuleIntervals(in, rule, false, FInterval);
            break;
        case trsReasonedStayingOut:
            AddRuleIntervals(out, rule, false, FInterval);
            break;
        // Breaks count only when they come from a scheme; an exception of this kind adds nothing.
        case trsBreak:
            break;
        }
    }
}

// Pairs the passages into stays per room. The mode decides about entries and leaves without a
// partner: 0 drops them, 1 stretches them to the neighbouring event, and 2 does the same within a
// day but cuts at the bounds when the events lie on different days.
void TWorktimeCalculator::CalculateStayingIn() {
    const auto registry = KordRegistry().Data();
    const int mode = std::clamp(static_cast<int>(registry->WTUndefinedIntervalProcessingMode), 0, 2);
    const bool lastIncluded = registry->LastIntervalIncluded;

    // The bounds of undefined stays: the required time, rules and exceptions.
    TTimeLinePtr bounds = FRequirements.DisjunctionForAllRooms();
    {
        TTimeLinePtr exceptions = RoomLines(warOvertimeExceptions).DisjunctionForAllRooms();
        bounds->DisjunctionWith(*exceptions);
    }
    // Into a later day, the smart mode ends a stay with the last bound of its day that ends after it
    // began, else with the day.
    auto closeEnd = [&](double last) {
        // With bounds 8 to 12 and 13 to 17, an entry at 9 without a leave on that day ends at 17.
        // An entry at 18 lies after the last finish, so its stay runs to the end of the day.
        double end = EndOfTheDay(last);
        const int32_t index = bounds->GetIntervalFinishLessOrEqual(end);
        if (index >= 0 && bounds->GetIntervals(index).Finish >= last)
            end = bounds->GetIntervals(index).Finish;
        return end;
    };
    auto addStay = [&](TRoom* room, double start, double finish) {
        if (room && start < finish) FStays.GetTimelineByRoom(room).AddInterval({start, finish});
    };

    FStays.Clear();
    // Three more days on each side are read so that a stay begun before the interval is known when
    // it starts. FStays has the interval as its universe, so the surplus is cut off again.
    const TInterval window{FInterval.Start - 3, FInterval.Finish + 3};
    TRoom* current = nullptr;
    double last = window.Start;
    TCardHolderMotionIterator motions(FPerson, window);
    while (motions.MoveNext()) {
        const TMotion& motion = motions.GetMotion();
        const double time = motion.DateTime;
        // The regular case: the person leaves the room last entered, and the stay runs from that
        // entry to this event in every mode.
        if (current && current == motion.RoomLeft) {
            addStay(current, last, time);
        } else if (mode != 0) {
            const bool laterDay = DateOf(time) > DateOf(last);
            // The entry has no matching leave. If A was entered at 9 and the next event is a leave
            // from B at 11 on the same day, modes 1 and 2 give A the time from 9 to 11, and the
            // step below gives B the same.
            if (current) addStay(current, last, laterDay && mode == 2 ? closeEnd(last) : time);
            if (motion.RoomLeft) {
                double start = last;
                if (laterDay && mode == 2) {
                    // A leave without an entry on its day is traced back to the first bound that
                    // starts on that day, if it is not later than the leave, else to midnight.
                    // With a bound from 8, a leave at 10 gives 8 to 10, and a leave at 7 gives 0
                    // to 7.
                    start = DateOf(time);
                    const int32_t index = bounds->GetIntervalStartGreatOrEqual(start);
                    if (index >= 0 && bounds->GetIntervals(index).Start <= time)
                        start = bounds->GetIntervals(index).Start;
                }
                addStay(motion.RoomLeft, start, time);
            }
        }
        // Also done when nothing was counted, so that a dropped passage still sets the starting
        // point for the next one. No room entered means that no stay is open.
        current = motion.RoomEntered;
        last = time;
    }
    // No leave event after the last entry: mode 0 counts the stay only with "LastIntervalIncluded",
    // mode 1 runs it to the window's end, and the smart mode bounds it as any stay into a later day.
    if (current && (lastIncluded || mode != 0))
        addStay(current, last,
                mode == 2 && DateOf(window.Finish) > DateOf(last) ? closeEnd(last) : window.Finish);

    // Adjustments come after the events because they correct them, and they work in list order.
    // One with a room adds presence there and leaves other rooms alone; one without a room removes
    // the person from all rooms for its interval.
    for (int32_t i = 0; PersonLocationAdjustments && i < PersonLocationAdjustments->GetCount(); ++i) {
        TPersonLocationAdjustment* adjustment = PersonLocationAdjustments->GetAdjustment(i);
        if (!adjustment || !adjustment->GetCardHolders() || !adjustment->GetCardHolders()->IsContain(FPerson))
            continue;
        const TInterval& interval = adjustment->GetSingleInterval();
        if (IsEmptyInterval(IntersectIntervals(interval, window))) continue;
        if (adjustment->GetRoom())
            FStays.GetTimelineByRoom(adjustment->GetRoom()).AddInterval(interval);
        else
            FStays.RemoveInterval(interval);
    }
}

// Decides which stays count at all. In a worktime room they count in full, in other rooms only
// when they meet a required exception for that room. FExceptionAttendance keeps the latter kind of
// stay for CalculateOvertime, also for worktime rooms.
void TWorktimeCalculator::CalculateAttendance() {
    TRoomsTimeline& attendance = RoomLines(warAttendance);
    const TRoomsTimeline& required = RoomLines(warOvertimeExceptions);
    attendance.Clear();
    FExceptionAttendance.Clear();
    for (int32_t i = 0; i < FStays.GetCount(); ++i) {
        TRoom* room = FStays.GetRoom(i);
        const TTimeLine& stays = FStays.GetTimeline(i);
        if (const TTimeLine* exceptions = required.FindTimeline(room)) {
            // Whole stays that meet a required exception of the room.
            for (const TInterval& stay : stays.GetIntervalArray())
                if (exceptions->GetIntervalIntersectedWith(stay) >= 0) {
                    attendance.GetTimelineByRoom(room).AddInterval(stay);
                    FExceptionAttendance.GetTimelineByRoom(room).AddInterval(stay);
                }
        }
        if (FWorktimeRooms.contains(room)) attendance.GetTimelineByRoom(room).DisjunctionWith(stays);
    }
    TTimeLinePtr total = attendance.DisjunctionForAllRooms();
    Line(watAttendanceTotal).Clear();
    Line(watAttendanceTotal).DisjunctionWith(*total);
}

// Presence counts only in a room that requires it at that time, so being in another room leaves
// the requirement unmet.
void TWorktimeCalculator::CalculateHoursWorked() {
    TTimeLinePtr worked = UnionOfIntersections(FStays, FRequirements);
    Line(watHoursWorked).Clear();
    Line(watHoursWorked).DisjunctionWith(*worked);
}

// While an exception requires presence, only its own rooms count; outside it the ordinary hours
// do. With 8 to 17 worked and an exception from 10 to 12 in another room that was not visited, the
// result is 8 to 10 and 12 to 17, while watHoursWorked keeps 8 to 17.
void TWorktimeCalculator::CalculateHoursWorkedWithException() {
    const TRoomsTimeline& required = RoomLines(warOvertimeExceptions);
    TTimeLinePtr result = UnionOfIntersections(FStays, required);
    TTimeLinePtr outside = Copy(Line(watHoursWorked));
    outside->SubtractionWith(*required.DisjunctionForAllRooms());
    result->DisjunctionWith(*outside);
    Line(watHoursWorkedWithException).Clear();
    Line(watHoursWorkedWithException).DisjunctionWith(*result);
}

void TWorktimeCalculator::CalculateAbsence() {
    const TTimeLine& worked = Line(watHoursWorked);
    const TTimeLinePtr required = FRequirements.DisjunctionForAllRooms();
    TTimeLinePtr missedExceptions = RoomLines(warOvertimeExceptions).DisjunctionForAllRooms();
    missedExceptions->SubtractionWith(Line(watHoursWorkedWithException));
    Line(watAbsenceForException).Clear();
    Line(watAbsenceForException).DisjunctionWith(*missedExceptions);

    // Missed exceptions have their own line, so they are taken out here and no time is classed a
    // second time below.
    TTimeLinePtr missed = Copy(*required);
    missed->SubtractionWith(worked);
    missed->SubtractionWith(*missedExceptions);
    TTimeLinePtr reasonsOut = RoomLines(warAbsenceExceptions).DisjunctionForAllRooms();
    reasonsOut->DisjunctionWith(*FReasonsOut.DisjunctionForAllRooms());
    TTimeLinePtr reasoned = Copy(*missed);
    reasoned->DisjunctionWith(*missedExceptions);
    reasoned->ConjunctionWith(*reasonsOut);
    Line(watAbsenceReasoned).Clear();
    Line(watAbsenceReasoned).DisjunctionWith(*reasoned);
    missed->SubtractionWith(*reasoned);

    for (TWorktimeArrayTimeline index : {watComingLater, watAbsence, watTruancy, watLeavingEarly})
        Line(index).Clear();
    // What borders a gap decides its kind. With 8 to 17 required, work from 8:10 makes 8:00 to
    // 8:10 late coming, work until 16:30 makes the rest early leaving, a gap between two pieces of
    // work is absence, and a day without work is truancy. A break ends the requirement too, so a
    // gap from 11:30 to a break at 12 is early leaving.
    for (const TInterval& gap : missed->GetIntervalArray()) {
        const bool workBefore = Holds(worked, gap.Start - OneSecond);
        const bool workAfter = Holds(worked, gap.Finish + OneSecond);
        TWorktimeArrayTimeline kind = watTruancy;
        if (!Holds(*required, gap.Start - OneSecond) && workAfter)
            kind = watComingLater;
        else if (workBefore && !Holds(*required, gap.Finish + OneSecond))
            kind = watLeavingEarly;
        else if (workBefore || workAfter)
            kind = watAbsence;
        Line(kind).AddInterval(gap);
    }

    TTimeLine& total = Line(watAbsenceUnreasonedTotal);
    total.Clear();
    for (TWorktimeArrayTimeline index :
         {watAbsenceForException, watAbsence, watTruancy, watComingLater, watLeavingEarly})
        total.DisjunctionWith(Line(index));
}

// Splits attendance beyond the hours worked into reasoned and unreasoned overtime. With 8 to 17
// required, an exception requiring 17 to 19 and a stay from 8 to 20 in the same room, 17 to 19 is
// reasoned and 19 to 20 is left over.
void TWorktimeCalculator::CalculateOvertime() {
    const TRoomsTimeline& attendance = RoomLines(warAttendance);
    const TRoomsTimeline& required = RoomLines(warOvertimeExceptions);
    const TRoomsTimeline& present = RoomLines(warAttendanceExceptions);
    const TTimeLine& worked = Line(watHoursWorked);

    TTimeLinePtr surplusAll = attendance.DisjunctionForAllRooms();
    surplusAll->SubtractionWith(worked);
    surplusAll->SubtractionWith(Line(watHoursWorkedWithException));

    // Per room, presence beyond the requirements that an exception or the scheme gives a reason for.
    TTimeLinePtr reasoned = TTimeLine::CreateDetached(FInterval);
    TTimeLinePtr excepted = TTimeLine::CreateDetached(FInterval);
    for (int32_t i = 0; i < attendance.GetCount(); ++i) {
        TRoom* room = attendance.GetRoom(i);
        TTimeLinePtr x = TTimeLine::CreateDetached(FInterval);
        if (const TTimeLine* line = required.FindTimeline(room)) x->DisjunctionWith(*line);
        if (const TTimeLine* line = present.FindTimeline(room)) x->DisjunctionWith(*line);
        // Limits the exceptions to the time the person was really in the room; an exception alone
        // makes no overtime.
        x->ConjunctionWith(attendance.GetTimeline(i));
        excepted->DisjunctionWith(*x);
        TTimeLinePtr surplus = Copy(attendance.GetTimeline(i));
        if (const TTimeLine* line = FRequirements.FindTimeline(room)) surplus->SubtractionWith(*line);
        TTimeLinePtr reasons = Copy(*x);
        if (const TTimeLine* line = FReasonsStay.FindTimeline(room)) reasons->DisjunctionWith(*line);
        surplus->ConjunctionWith(*reasons);
        reasoned->DisjunctionWith(*surplus);
    }
    surplusAll->SubtractionWith(*reasoned);
    if (Settings && Settings->GetHideOvertimeDuringBreak()) {
        // Presence that an exception covers stays visible even in a break, so it is taken out of
        // the breaks before they are hidden.
        TTimeLinePtr breaks = Copy(*FBreaks);
        breaks->SubtractionWith(*excepted);
        surplusAll->SubtractionWith(*breaks);
        reasoned->SubtractionWith(*breaks);
    }
    Line(watOvertimeReasoned).Clear();
    Line(watOvertimeReasoned).DisjunctionWith(*reasoned);

    const TTimeLinePtr requiredAll = FRequirements.DisjunctionForAllRooms();
    TTimeLine& early = Line(watComingEarly);
    TTimeLine& later = Line(watLeavingLater);
    early.Clear();
    later.Clear();
    for (const TInterval& surplus : surplusAll->GetIntervalArray()) {
        // With 8 to 17 required, presence from 7:40 to 8:00 is early coming: nothing is required
        // before it and work follows. All other surplus is late leaving, also a stay on a day
        // without requirements.
        if (!Holds(*requiredAll, surplus.Start - OneSecond) && Holds(worked, surplus.Finish + OneSecond))
            early.AddInterval(surplus);
        else
            later.AddInterval(surplus);
    }
    // Surplus from a stay that met a required exception is moved out of the early and late lines.
    // In the example of 17 to 19 with a stay until 20, the hour after 19 lands here, because the
    // whole stay was remembered.
    TTimeLinePtr forException = Copy(*surplusAll);
    forException->ConjunctionWith(*FExceptionAttendance.DisjunctionForAllRooms());
    early.SubtractionWith(*forException);
    later.SubtractionWith(*forException);
    Line(watOvertimeForException).Clear();
    Line(watOvertimeForException).DisjunctionWith(*forException);
    TTimeLine& total = Line(watOvertimeUnreasonedTotal);
    total.Clear();
    for (TWorktimeArrayTimeline index : {watOvertimeForException, watComingEarly, watLeavingLater})
        total.DisjunctionWith(Line(index));
}

void TWorktimeCalculator::CalculateDeviations() {
    const TWorktimeDeviationTypes masked(
        static_cast<unsigned long>(KordRegistry().Data()->WorktimeDetailReportMaskedDeviations) & 0x1F);
    // Without a masked deviation nothing is forgiven, and the lines stay as computed.
    if (masked.none()) return;
    // The lines stand in the places of the time registration's types, lent to its tolerance step.
    static constexpr std::pair<TTimeRegistrationType, TWorktimeArrayTimeline> places[] = {
        {rtSatisfiedRequirement, watHoursWorked},
        {rtUnsatisfiedRequirement, watAbsenceForException},
        {rtReasonedUnsatisfiedRequirement, watAbsenceReasoned},
        {rtUnreasonedUnsatisfiedRequirement, watAbsenceUnreasonedTotal},
        {rtComingLater, watComingLater},
        {rtAbsence, watAbsence},
        {rtLeavingEarly, watLeavingEarly},
        {rtExceeding, watOvertimeForException},
        {rtReasonedExceeding, watOvertimeReasoned},
        {rtUnreasonedExceeding, watOvertimeUnreasonedTotal},
        {rtComingEarly, watComingEarly},
        {rtLeavingLater, watLeavingLater},
    };
    {
        // The array's slots are empty while their lines are lent, so Line must not be used for
        // them inside this block. Types without a place stay none, which the tolerance step passes
        // over.
        TTimeRegistrationResult lines;
        for (const auto& [type, index] : places)
            lines[type] = std::move(FArray.TimelineSlot(index));
        // The lines go back to the array also when the step fails.
        struct TGiveBack {
            // Declared after the lines it refers to, so that it is destroyed before them and can
            // still move them back.
            TTimeRegistrationResult& Lines;
            TWorktimeArray& Array;
            ~TGiveBack() {
                for (const auto& [type, index] : places)
                    Array.TimelineSlot(index) = std::move(Lines[type]);
            }
        } giveBack{lines, FArray};
        TWTScheme* scheme = FPerson ? FPerson->GetWorktimeScheme() : nullptr;
        // No breaks line is passed because CalculateOvertime has already taken the hidden breaks
        // out. The tolerances come from the person's own scheme, also on days with an assigned
        // one.
        ApplyDeviationTolerances(lines, nullptr, scheme ? scheme->GetDeviations() : nullptr, masked);
    }
    // Forgiven lateness, early leaving and absence have become hours worked, so the line derived
    // from those hours is computed again. This has to wait until the lines are back in the array.
    CalculateHoursWorkedWithException();
}

} // namespace kord
