#pragma once
// The worktime engine of the worktime detail report: for one person and one calculation interval, the
// hours worked, lateness, absence, truancy and early leaving, overtime (coming early, leaving later,
// reasoned, linked to exceptions) and the attendance per room, from the person's scheme and
// assignments, the worktime exceptions, the passages and the location adjustments. A gap in the
// requirements or a surplus of attendance is classified by what lies one second before and after it.
//
// A calculator is reused from person to person: the requirements of a scheme are computed again only
// when the scheme, the assignments or the calculation interval differ from the previous person's.
// Intervals are half-open throughout: a passage at 09:00 into a requirement from 09:00 is on time, and
// a rule boundary belongs to the interval that starts there. It reads the model only.
#include "core/attendance/RoomsTimeline.h"
#include "core/attendance/WorktimeArray.h"

#include <set>
#include <vector>

namespace kord {

class TAssignment;
class TCardHolder;
class TRoom;
class TTimeRegistrationRule;
class TWTScheme;

class TWorktimeCalculator {
public:
    TWorktimeCalculator();
    TWorktimeCalculator(const TWorktimeCalculator&) = delete;
    TWorktimeCalculator& operator=(const TWorktimeCalculator&) = delete;

    TCardHolder* GetPerson() const { return FPerson; }
    void SetPerson(TCardHolder* person) { FPerson = person; }
    const TInterval& GetUniversum() const { return FInterval; }
    // The calculation interval; "Start of interval must be less than end" for an empty one.
    void SetUniversum(const TInterval& interval);

    // Every step in order; EAssertionFailed without a person.
    void Calculate();
    const TWorktimeArray& GetArray() const { return FArray; }
    // The rooms whose presence counts as attendance: those the required-stay rules of the person's
    // scheme and assignments name.
    const std::set<TRoom*>& GetWorktimeRooms() const { return FWorktimeRooms; }

    // The steps, public for the report's own order of use; each assumes the ones before it ran.
    void CalculateWorktime();
    void CalculateExceptions();
    void CalculateStayingIn();
    void CalculateAttendance();
    void CalculateHoursWorked();
    void CalculateHoursWorkedWithException();
    void CalculateAbsence();
    void CalculateOvertime();
    void CalculateDeviations();

private:
    // The rule's intervals within the calculation interval and the given one, into (or out of) the
    // line of each room the rule stands for: every room for a break, else the rule room's rooms.
    void AddRuleIntervals(TRoomsTimeline& map, TTimeRegistrationRule* rule, bool subtract,
                          const TInterval& interval);
    void AddRuleIntervalsToTimeline(TTimeLine& line, TTimeRegistrationRule* rule, const TInterval& interval);
    void ProcessScheme(TWTScheme* scheme, const TInterval& interval);
    TTimeLine& Line(TWorktimeArrayTimeline index) { return FArray.GetTimeline(index); }
    TRoomsTimeline& RoomLines(TWorktimeArrayRoomsTimeline index) { return FArray.GetRoomsTimeline(index); }

    TCardHolder* FPerson = nullptr;
    TInterval FInterval{0, 1};
    TRoomsTimeline FStays, FRequirements, FReasonsOut, FReasonsStay, FExceptionAttendance;
    TTimeLinePtr FBreaks;
    std::set<TRoom*> FWorktimeRooms;
    TWorktimeArray FArray;

    // What the cached requirements were computed from.
    bool FWorktimeValid = false;
    TWTScheme* FLastScheme = nullptr;
    std::vector<TAssignment*> FLastAssignments;
    TInterval FLastInterval{0, 0};
};

} // namespace kord
