/*
 * Compares a cardholder's presence with what the work rules ask and gives the result as interval
 * lines such as lateness, absence and overtime. GetTimeRegistration collects the rules into a
 * TStayingInRules, has TTrStayCollector turn passages into stays, and combines both room by room.
 * The TStayingInData batch is shared state: a read for one member also stores stays and rules for
 * others not yet processed, so their later calls skip the event log. SetCardHolders has to fill
 * the batch first. GetTimeRegistrationComment uses the same path to put one event into words.
 */
#include "core/attendance/TimeRegistration.h"

#include "core/access/Room.h"
#include "core/access/RoomGroup.h"
#include "core/attendance/ElapsedTime.h"
#include "core/attendance/MotionReader.h"
#include "core/descriptors/Durations.h"
#include "core/events/ADOEventCollection.h"
#include "core/events/HardwareEvent.h"
#include "core/personnel/Assignment.h"
#include "core/personnel/CardHolder.h"
#include "core/personnel/PersonLocationAdjustment.h"
#include "core/personnel/TimeRegistrationRule.h"
#include "core/personnel/WTDeviations.h"
#include "core/personnel/WTScheme.h"
#include "core/registry/KordRegistry.h"
#include "core/settings/Settings.h"
#include "core/time/DateTime.h"

#include <algorithm>
#include <optional>
#include <set>
#include <unordered_map>

namespace kord {

const char* const STrCommentComingEarly = "Coming early for ";
const char* const STrCommentComingLate = "Coming late for ";
const char* const STrCommentReturnAfterAbsence = "Return after absence for ";
const char* const STrCommentComingInTime = "Coming in time";
const char* const STrCommentLeavingEarly = "Leaving early for ";
const char* const STrCommentLeavingLate = "Leaving late for ";
const char* const STrCommentLeaving = "Leaving for ";
const char* const STrCommentLeavingInTime = "Leaving in time";
const char* const STrCommentUnreasonableComing = "Unreasonable coming";
const char* const STrCommentLeavingAfterUnreasonableStay = "Leaving after unreasonable staying-in for ";

void TStayingInData::SetCardHolders(const std::vector<TCardHolder*>& cardHolders) {
    // A member that stays keeps its computed stays; one that leaves is computed again if it comes back
    // (otherwise it would count as computed with no stays at all).
    std::vector<TRoomTimeLines> stayingIn(cardHolders.size());
    // If a holder is listed twice, the first slot takes the computed stays, and the emplace below
    // keeps the first position too, so lookups reach the slot that has the data.
    for (size_t i = 0; i < cardHolders.size(); ++i) {
        auto at = std::find(FCardHolders.begin(), FCardHolders.end(), cardHolders[i]);
        if (at != FCardHolders.end())
            stayingIn[i] = std::move(FStayingIn[static_cast<size_t>(at - FCardHolders.begin())]);
    }
    for (TCardHolder* holder : FCardHolders)
        if (std::find(cardHolders.begin(), cardHolders.end(), holder) == cardHolders.end()) {
            FProcessed.erase(holder);
            FRules.erase(holder);
        }
    FCardHolders = cardHolders;
    FStayingIn = std::move(stayingIn);
    FPositions.clear();
    for (size_t i = 0; i < FCardHolders.size(); ++i)
        FPositions.emplace(FCardHolders[i], i);
    FUnprocessedFrom = 0;
}

TRoomTimeLines& TStayingInData::GetStayingIn(const TCardHolder* holder) {
    auto at = FPositions.find(holder);
    if (at == FPositions.end()) throw EAssertionFailed("The cardholder is not in the staying-in data");
    return FStayingIn[at->second];
}

// Gives up to count members whose stays have still to be read, leaving out null entries, repeats
// and first, which the caller puts in the query itself. The cursor passes the processed members at
// the front for good, until SetCardHolders resets it.
std::vector<TCardHolder*> TStayingInData::GetUnprocessed(const TCardHolder* first, size_t count) {
    while (FUnprocessedFrom < FCardHolders.size() && IsProcessed(FCardHolders[FUnprocessedFrom]))
        ++FUnprocessedFrom;
    std::vector<TCardHolder*> members;
    for (size_t i = FUnprocessedFrom; i < FCardHolders.size() && members.size() < count; ++i) {
        TCardHolder* member = FCardHolders[i];
        if (member && member != first && !IsProcessed(member) &&
            std::find(members.begin(), members.end(), member) == members.end())
            members.push_back(member);
    }
    return members;
}

namespace {

// The engine works on plain lines; only the lines it hands out are model objects.
TTimeLinePtr TrGiveOut(const TIntervalLine& line) {
    TTimeLinePtr result(TModelObject::Create<TTimeLine>(nullptr, std::string()));
    // Nobody knows the line before it is handed out: filled whole, with one announcement.
    result->SetIntervals(line.GetUniversum(), line.GetIntervalArray());
    return result;
}

TIntervalLine TrTake(const TTimeLine& line) {
    return TIntervalLine(line.GetUniversum(), line.GetIntervalArray());
}

// Every working line has the call's universe U: what lies outside it is cut by the results anyway,
// and one universe keeps complements of lines made by different rules comparable.
TIntervalLine& TrLine(TRoomTimeLines& lines, TRoom* room, const TInterval& universe) {
    // A room seen for the first time gets an empty line, so even a call that just wants to read
    // adds an entry to the map.
    return lines.try_emplace(room, universe).first->second;
}

void TrAddLine(TIntervalLine& target, const TIntervalLine& source) {
    target.AddIntervals(source.GetIntervalArray());
}

TIntervalLine TrMinus(const TIntervalLine& a, const TIntervalLine& b) {
    TIntervalLine result = a;
    result.SubtractionWith(b);
    return result;
}

TIntervalLine TrAnd(const TIntervalLine& a, const TIntervalLine& b) {
    TIntervalLine result = a;
    result.ConjunctionWith(b);
    return result;
}

TIntervalLine TrNot(const TIntervalLine& a) {
    TIntervalLine result = a;
    result.Supplement();
    return result;
}

} // namespace

// The requirements, reasons and breaks that the rules give one cardholder over U.
struct TStayingInRules {
    explicit TStayingInRules(const TInterval& universe)
        : Universe(universe), Breaks(universe), AllRequirements(universe) {}

    TInterval Universe;
    // ExceptionStays holds the time that single rules require or excuse in a room; it decides
    // later which breaks give way to presence. RuleRooms gathers the rooms of the rules other than
    // breaks.
    TRoomTimeLines Requirements, ReasonedStays, ReasonedAbsences, ExceptionStays;
    std::set<TRoom*> RuleRooms;
    TIntervalLine Breaks;
    TIntervalLine AllRequirements;

    // Adds one rule's intervals to the lines of its subject. A break works on the requirements
    // present at that moment, in whichever room they are, so it has to come after the rules it
    // interrupts.
    void Apply(TTimeRegistrationRule* rule, const TInterval& interval) {
        if (!rule || !rule->GetRoom()) return;
        TTimeLinePtr selected = rule->SelectIntervals(interval);
        if (!selected) return;
        const TIntervalLine intervals = TrTake(*selected);
        selected.reset();
        const bool single = dynamic_cast<TTRRuleSingle*>(rule) != nullptr;
        const TTimeRegistrationSubject subject = rule->GetSubject();
        if (subject == trsBreak) {
            TrAddLine(Breaks, intervals);
            // A break inside required time is not required, and being in or out during it has a reason.
            for (auto& [room, requirement] : Requirements) {
                // The overlap is taken before the subtraction, as it would be empty afterwards. A
                // requirement of 9:00 to 18:00 with a break of 13:00 to 14:00 becomes 9:00 to
                // 13:00 and 14:00 to 18:00, and 13:00 to 14:00 goes to both reasoned lines of that
                // room.
                const TIntervalLine part = TrAnd(intervals, requirement);
                requirement.SubtractionWith(intervals);
                TrAddLine(TrLine(ReasonedStays, room, Universe), part);
                TrAddLine(TrLine(ReasonedAbsences, room, Universe), part);
                if (single) TrLine(ExceptionStays, room, Universe).SubtractionWith(part);
            }
            return;
        }
        TRoomDynArray rooms;
        if (auto* group = dynamic_cast<TRoomGroup*>(rule->GetRoom()))
            rooms = group->GetDescendants(true);
        else
            rooms.push_back(rule->GetRoom());
        // Breaks have returned already, so a subject other than the two staying-in kinds lands in
        // the reasoned absences.
        TRoomTimeLines& lines = subject == trsRequiredStayingIn   ? Requirements
                                : subject == trsReasonedStayingIn ? ReasonedStays
                                                                  : ReasonedAbsences;
        for (TRoom* room : rooms) {
            RuleRooms.insert(room);
            TrAddLine(TrLine(lines, room, Universe), intervals);
            if (single && (subject == trsRequiredStayingIn || subject == trsReasonedStayingIn))
                TrAddLine(TrLine(ExceptionStays, room, Universe), intervals);
        }
    }

    // The flag picks one of two passes over the same rules: false takes the rules other than
    // breaks, true the breaks. Callers run false first, because Apply can cut a break only out of
    // requirements that exist. A missing scheme does nothing.
    void ApplyScheme(TWTScheme* scheme, const TInterval& interval, bool breaks) {
        TTRRuleSet* rules = scheme ? scheme->GetTRRules() : nullptr;
        for (int32_t i = 0; rules && i < rules->GetCount(); ++i) {
            TTimeRegistrationRule* rule = rules->GetRule(i);
            if (rule && (rule->GetSubject() == trsBreak) == breaks) Apply(rule, interval);
        }
    }

    // Makes an assignment's scheme replace the earlier rules in its time instead of adding to
    // them. RuleRooms stays as it is, so a room whose intervals are removed still takes part in
    // the room combinations.
    void RemoveFromAll(const TInterval& interval) {
        if (IsEmptyInterval(interval)) return;
        for (TRoomTimeLines* lines : {&Requirements, &ReasonedStays, &ReasonedAbsences})
            for (auto& entry : *lines)
                entry.second.SubtractionWith(interval);
        Breaks.SubtractionWith(interval);
    }

    // The scheme, then the assignments (a later one overrides an earlier one), then the exceptions;
    // each source's breaks after its other rules.
    void Collect(TCardHolder* holder) {
        TWTScheme* scheme = holder->GetWorktimeScheme();
        ApplyScheme(scheme, Universe, false);
        ApplyScheme(scheme, Universe, true);

        std::vector<TAssignment*> assignments;
        if (Assignments)
            for (TAssignment* assignment : Assignments->AssignmentsOf(holder))
                if (!IsEmptyInterval(IntersectIntervals(assignment->GetInterval(), Universe)))
                    assignments.push_back(assignment);
        // With a scheme asking for 9:00 to 18:00 daily and an assignment covering Wednesday,
        // Wednesday loses those intervals and gets the ones of the assignment's scheme. An
        // assignment without a scheme still clears its time.
        for (TAssignment* assignment : assignments) {
            RemoveFromAll(assignment->GetInterval());
            ApplyScheme(assignment->GetWorktimeScheme(), assignment->GetInterval(), false);
        }
        for (TAssignment* assignment : assignments)
            ApplyScheme(assignment->GetWorktimeScheme(), assignment->GetInterval(), true);

        std::vector<TTRRuleSingle*> exceptions;
        for (int32_t i = 0; TimeRegistrationExceptions && i < TimeRegistrationExceptions->GetCount(); ++i) {
            TTRRuleSingle* rule = TimeRegistrationExceptions->GetRule(i);
            if (rule && rule->GetCardHolders() && rule->GetCardHolders()->IsContain(holder))
                exceptions.push_back(rule);
        }
        // Nothing is cleared for exceptions, so they add to what the schemes gave, and their
        // breaks also cut requirements that came from a scheme.
        for (bool breaks : {false, true})
            for (TTRRuleSingle* rule : exceptions)
                if ((rule->GetSubject() == trsBreak) == breaks) Apply(rule, Universe);

        AllRequirements = TIntervalLine(Universe);
        for (auto& entry : Requirements)
            AllRequirements.DisjunctionWith(entry.second);
    }
};

// Defined here because FRules owns TStayingInRules objects, and destroying them needs the complete
// type above.
TStayingInData::TStayingInData() = default;
TStayingInData::~TStayingInData() = default;

void TStayingInData::KeepRules(const TCardHolder* holder, std::unique_ptr<TStayingInRules> rules) {
    FRules[holder] = std::move(rules);
}

// Hands the rules over and forgets them: GetTimeRegistration changes the object it gets, so a
// second call for the same holder must collect afresh.
std::unique_ptr<TStayingInRules> TStayingInData::TakeRules(const TCardHolder* holder) {
    auto found = FRules.find(holder);
    if (found == FRules.end()) return nullptr;
    std::unique_ptr<TStayingInRules> rules = std::move(found->second);
    FRules.erase(found);
    return rules;
}

namespace {

// Reads the stays of a query set of the batch from the event log. Each member's undefined stays are
// bounded by that member's own requirements.
class TTrStayCollector {
public:
    TTrStayCollector(const TInterval& universe, TStayingInData& batch) : FUniverse(universe), FBatch(batch) {
        const auto data = KordRegistry().Data();
        // The limit turns a 3 into a 2, so FRaw keeps the unlimited setting for the tests against
        // 3.
        FMode = std::clamp(static_cast<int>(data->WTUndefinedIntervalProcessingMode), 0, 2);
        FRaw = KordRegistry().GetInteger("WTUndefinedIntervalProcessingMode", 0);
        FLastIncluded = data->LastIntervalIncluded;
    }

    // Reads the holder together with other unprocessed members, as one query can serve up to
    // MaxQueryCardHolders people. Their rules are collected before the read because undefined
    // stays are bounded by them. Members are marked processed at the end, so after a read that
    // throws they are read again, and clearing the stays first keeps that second attempt from
    // adding to leftovers.
    void Collect(TCardHolder* holder, const TIntervalLine& holderRequirements) {
        std::vector<TCardHolder*> query{holder};
        for (TCardHolder* member : FBatch.GetUnprocessed(holder, MaxQueryCardHolders - 1))
            query.push_back(member);
        std::vector<std::pair<TCardHolder*, std::unique_ptr<TStayingInRules>>> memberRules;
        for (TCardHolder* member : query) {
            TState& state = FStates[member];
            state.Stays = &FBatch.GetStayingIn(member);
            state.Stays->clear();
            state.LastTime = FUniverse.Start;
            if (member == holder) {
                state.Requirements = &holderRequirements;
            } else {
                auto rules = std::make_unique<TStayingInRules>(FUniverse);
                rules->Collect(member);
                // Points into the object on the heap, so it stays valid when ownership moves into
                // the vector and then into the batch; the closing loop below still reads it after
                // that.
                state.Requirements = &rules->AllRequirements;
                memberRules.emplace_back(member, std::move(rules));
            }
        }
        ReadEvents(query);
        for (auto& [member, rules] : memberRules)
            FBatch.KeepRules(member, std::move(rules));
        for (TCardHolder* member : query) {
            TState& state = FStates[member];
            // The person is still in a room after the last passage read, so the open stay ends
            // with U. If that passage lies after U, the start is past the finish and AddStay drops
            // the stay.
            if (state.Room && (FLastIncluded || FMode != 0)) {
                if (FRaw == 3 && DateOf(FUniverse.Finish) != DateOf(state.LastTime))
                    CloseUndefinedStay(state, state.Room, state.LastTime, FUniverse.Finish);
                else
                    AddStay(state, state.Room, state.LastTime, FUniverse.Finish);
            }
            FBatch.SetProcessed(member);
        }
    }

private:
    static constexpr size_t MaxQueryCardHolders = TMotionReader::MaxCardHolders;

    struct TState {
        TRoomTimeLines* Stays = nullptr;
        const TIntervalLine* Requirements = nullptr;
        TRoom* Room = nullptr;
        double LastTime = 0;
    };

    void ReadEvents(const std::vector<TCardHolder*>& query) {
        // Three more days on both sides let stays that cross the edge of U find both passages:
        // when U begins on Monday at 0:00, an entry on Sunday at 22:00 still pairs with the exit
        // on Monday at 6:00.
        TMotionReader().Read(query, {FUniverse.Start - 3, FUniverse.Finish + 3},
                             [this](const TMotion& motion, int32_t code) { Move(motion, code); });
    }

    void Move(const TMotion& motion, int32_t code) {
        auto found = FStates.find(motion.CardHolder);
        if (found == FStates.end()) return;
        TState& state = found->second;
        // A confirmation of a passage already counted.
        if ((code == 98 || code == 99) && motion.RoomEntered == state.Room) return;
        const double time = motion.DateTime;
        // A stay is defined when the passage leaves the room that the person was last seen
        // entering. With the raw setting 3 it must also begin and end on the same day.
        const bool defined = state.Room && state.Room == motion.RoomLeft &&
                             !(FRaw == 3 && DateOf(time) != DateOf(state.LastTime));
        if (defined) {
            AddStay(state, state.Room, state.LastTime, time);
        } else if (FMode != 0) {
            // The passages disagree, so both rooms get a stay. Seen entering one room at 9:00 and
            // leaving another at 15:00 the same day, the person gets 9:00 to 15:00 in both. In
            // mode 0 the stretch is left out.
            CloseUndefinedStay(state, state.Room, state.LastTime, time);
            OpenUndefinedStay(state, motion.RoomLeft, state.LastTime, time);
        }
        state.Room = motion.RoomEntered;
        state.LastTime = time;
    }

    void AddStay(TState& state, TRoom* room, double start, double finish) {
        if (room && start < finish) TrLine(*state.Stays, room, FUniverse).AddInterval({start, finish});
    }

    // Ends at t2 on the same day; a stay into a later day ends with the day, or with the last
    // requirement that ends that day after t1.
    void CloseUndefinedStay(TState& state, TRoom* room, double t1, double t2) {
        if (!room) return;
        double end = t2;
        if (DateOf(t2) > DateOf(t1)) {
            end = EndOfTheDay(t1);
            // Entering on Monday at 17:00 and next seen on Tuesday, the person stays until 18:00
            // if Monday's last requirement ends then. After an entry at 19:00 that requirement
            // lies before t1, so the stay runs to the end of the day.
            const int32_t last = state.Requirements->GetIntervalFinishLessOrEqual(end);
            if (last >= 0 && state.Requirements->GetIntervals(last).Finish >= t1)
                end = state.Requirements->GetIntervals(last).Finish;
        }
        AddStay(state, room, t1, end);
    }

    // Starts at t1; in the smart mode a stay from an earlier day starts with t2's day, or with that
    // day's first requirement when it starts by t2.
    void OpenUndefinedStay(TState& state, TRoom* room, double t1, double t2) {
        if (!room) return;
        double start = t1;
        // With a requirement from 9:00, leaving at 10:00 gives a stay from 9:00, while leaving at
        // 8:00 gives one from midnight, as the requirement starts too late. In mode 1 the stay
        // reaches back to t1, even across days.
        if (DateOf(t2) > DateOf(t1) && FMode == 2) {
            start = DateOf(t2);
            const int32_t first = state.Requirements->GetIntervalStartGreatOrEqual(start);
            if (first >= 0 && state.Requirements->GetIntervals(first).Start <= t2)
                start = state.Requirements->GetIntervals(first).Start;
        }
        AddStay(state, room, start, t2);
    }

    TInterval FUniverse;
    TStayingInData& FBatch;
    int FMode = 0;
    int FRaw = 0;
    bool FLastIncluded = false;
    std::unordered_map<const TCardHolder*, TState> FStates;
};

// The union over the rooms of U ∩ m1(room) ∩ ... ∩ mk(room); a room missing from a map adds nothing.
template <class TRooms>
TIntervalLine TrCombine(const TInterval& universe, const TRooms& rooms,
                        std::initializer_list<const TRoomTimeLines*> maps) {
    // Intersecting per room before the union ties presence to the right room: with 9:00 to 18:00
    // required in one room, a stay there of 10:00 to 12:00 and the rest of the day in a room
    // without requirements, the result is 10:00 to 12:00.
    TIntervalLine result(universe);
    for (TRoom* room : rooms) {
        // Unset means that no map has been read yet, which differs from an intersection that came
        // out empty.
        std::optional<TIntervalDynArray> part;
        for (const TRoomTimeLines* map : maps) {
            auto found = map->find(room);
            if (found == map->end()) {
                part.reset();
                break;
            }
            const TIntervalDynArray& line = found->second.GetIntervalArray();
            part = part ? IntersectIntervalLists(*part, line) : ClipIntervalList(line, universe);
        }
        if (part) result.AddIntervals(*part);
    }
    return result;
}

// The time from the start of each X interval until the Y interval it starts in ends, when that Y
// interval ends inside it: lateness with (requirement, out), early leaving with (out, requirement).
TIntervalLine TrStartParts(const TIntervalLine& x, const TIntervalLine& y, const TInterval& universe) {
    // The single cursor relies on both lists being in time order without overlaps. For a
    // requirement of 9:00 to 18:00 and a person out until 9:30, the result is 9:00 to 9:30. Had
    // the person been out until 18:00 or longer, the end of Y would not lie inside X and nothing
    // would be added.
    TIntervalLine result(universe);
    const TIntervalDynArray& ys = y.GetIntervalArray();
    size_t j = 0;
    for (const TInterval& xi : x.GetIntervalArray()) {
        while (j < ys.size() && ys[j].Finish <= xi.Start)
            ++j;
        if (j == ys.size()) break;
        if (ys[j].Start < xi.Start && ys[j].Finish < xi.Finish) {
            result.AddInterval({xi.Start, ys[j].Finish});
            ++j;
        }
    }
    return result;
}

// Each X interval widened to the start (or end) of the Y interval that holds it; the others dropped.
TIntervalLine TrEnclose(const TIntervalLine& x, const TIntervalLine& y, bool startSide) {
    TIntervalLine result(x.GetUniversum());
    const TIntervalDynArray& ys = y.GetIntervalArray();
    size_t j = 0;
    for (const TInterval& xi : x.GetIntervalArray()) {
        while (j < ys.size() && ys[j].Finish <= xi.Start)
            ++j;
        if (j == ys.size()) break;
        // A Y interval is used up by the first X interval it holds; a second one inside it adds
        // nothing. With X 8:30 to 9:00 and Y 8:00 to 9:00 the start side gives 8:00 to 9:00, the
        // end side 8:30 to 9:00.
        if (ys[j].Start <= xi.Start && ys[j].Finish >= xi.Finish) {
            result.AddInterval(startSide ? TInterval{ys[j].Start, xi.Finish}
                                         : TInterval{xi.Start, ys[j].Finish});
            ++j;
        }
    }
    return result;
}

// The X intervals with Y both right before and right after them: a gap between met requirements.
TIntervalLine TrGaps(const TIntervalLine& x, const TIntervalLine& y) {
    TIntervalLine result(CombineIntervals(x.GetUniversum(), y.GetUniversum()));
    const TIntervalDynArray& ys = y.GetIntervalArray();
    if (ys.empty()) return result;
    size_t before = 0, after = 0;
    for (const TInterval& xi : x.GetIntervalArray()) {
        while (before < ys.size() && ys[before].Finish < xi.Start)
            ++before;
        // When Y has run out before X, the last interval stands in to avoid reading past the end.
        // The other cursor has then run out too, so the loop ends before b is compared.
        const TInterval& b = before < ys.size() ? ys[before] : ys.back();
        while (after < ys.size() && ys[after].Finish <= xi.Finish)
            ++after;
        if (after == ys.size()) break;
        // With Y 9:00 to 12:00 and 13:00 to 18:00, the X interval 12:00 to 13:00 touches both and
        // is kept. One from 18:00 to 19:00 has no Y interval after it, so the loop has ended by
        // now.
        if (b.Start <= xi.Start && ys[after].Start <= xi.Finish) result.AddInterval(xi);
    }
    return result;
}

void TrApplyDeviationTolerances(TTimeRegistrationResult& result, const TIntervalDynArray* breaks,
                                TWTDeviations* tolerances, TWorktimeDeviationTypes deviations) {
    struct TTrTolerance {
        TWorktimeDeviationType Deviation;
        TTimeRegistrationType Line;
        int32_t Minutes;
    };
    const TTrTolerance all[] = {
        {wdLateComing, rtComingLater, tolerances ? tolerances->GetLateComing() : 0},
        {wdEarlyLeaving, rtLeavingEarly, tolerances ? tolerances->GetEarlyLeaving() : 0},
        {wdAbsence, rtAbsence, tolerances ? tolerances->GetAbsence() : 0},
        {wdEarlyComing, rtComingEarly, tolerances ? tolerances->GetEarlyComing() : 0},
        {wdLateLeaving, rtLeavingLater, tolerances ? tolerances->GetLateLeaving() : 0},
    };
    // Chosen before anything changes.
    std::vector<std::pair<const TTrTolerance*, TTimeLinePtr>> forgiven;
    // An interval is forgiven whole or not at all: with a limit of 5 minutes, a lateness of 4
    // minutes goes, while one of 10 minutes stays in full and is not shortened by 5. Without
    // tolerances the limit is 0.
    for (const TTrTolerance& tolerance : all) {
        if (!deviations.test(tolerance.Deviation) || !result[tolerance.Line]) continue;
        const int32_t minutes = tolerance.Minutes;
        forgiven.emplace_back(&tolerance,
                              result[tolerance.Line]->SelectIntervals([minutes](const TInterval& i) {
                                  return AtMostElapsedMinutes(i, minutes);
                              }));
    }
    for (auto& [tolerance, part] : forgiven) {
        const bool requirementSide = tolerance->Line == rtComingLater || tolerance->Line == rtLeavingEarly ||
                                     tolerance->Line == rtAbsence;
        const int first = requirementSide ? rtUnsatisfiedRequirement : rtExceeding;
        const int last = requirementSide ? rtTruancy : rtOvertime;
        // Walks the line types by number, so it depends on the order of the enum: what lies
        // between first and last is treated as one side. Lines that were not requested are null
        // and skipped.
        for (int type = first; type <= last; ++type)
            if (result[type]) result[type]->SubtractionWith(*part);
        // Forgiven time on the requirement side counts as fulfilled and moves to the satisfied
        // line; on the exceeding side it is just taken away.
        if (requirementSide && result[rtSatisfiedRequirement])
            result[rtSatisfiedRequirement]->DisjunctionWith(*part);
    }
    if (breaks && Settings && Settings->GetHideOvertimeDuringBreak())
        for (int type = rtExceeding; type <= rtOvertime; ++type)
            if (result[type])
                for (const TInterval& interval : *breaks)
                    result[type]->SubtractionWith(interval);
}

} // namespace

void ApplyDeviationTolerances(TTimeRegistrationResult& result, const TTimeLine* breaks,
                              TWTDeviations* tolerances, TWorktimeDeviationTypes deviations) {
    TrApplyDeviationTolerances(result, breaks ? &breaks->GetIntervalArray() : nullptr, tolerances,
                               deviations);
}

TTimeRegistrationTypes PrepareTimeRegistrationRequest(TTimeRegistrationTypes types,
                                                      TWorktimeDeviationTypes deviations) {
    auto any = [&](std::initializer_list<TTimeRegistrationType> list) {
        return std::any_of(list.begin(), list.end(), [&](TTimeRegistrationType t) { return types.test(t); });
    };
    // The tolerance step skips a deviation whose line is null, so the line is requested along with
    // the lines that the tolerance would change. This comes before the closure so that the
    // additions get their own needs.
    if (any({rtSatisfiedRequirement, rtUnsatisfiedRequirement, rtReasonedUnsatisfiedRequirement,
             rtUnreasonedUnsatisfiedRequirement, rtTruancy})) {
        if (deviations.test(wdLateComing)) types.set(rtComingLater);
        if (deviations.test(wdEarlyLeaving)) types.set(rtLeavingEarly);
        if (deviations.test(wdAbsence)) types.set(rtAbsence);
    }
    if (any({rtExceeding, rtReasonedExceeding, rtUnreasonedExceeding, rtOvertime})) {
        if (deviations.test(wdEarlyComing)) types.set(rtComingEarly);
        if (deviations.test(wdLateLeaving)) types.set(rtLeavingLater);
    }
    // Each test sees what the tests before it added.
    struct TTrNeeds {
        TTimeRegistrationType Type;
        std::array<TTimeRegistrationType, 4> Needs;
        size_t Count;
    };
    // One pass is enough because a row stands before the rows of the types it adds; a new row has
    // to keep that order. Asking for rtTruancy adds rtUnreasonedUnsatisfiedRequirement, whose row
    // adds rtUnsatisfiedRequirement, whose row in turn adds rtRequirement.
    static constexpr TTrNeeds closure[] = {
        {rtTruancy, {rtUnreasonedUnsatisfiedRequirement, rtComingLater, rtAbsence, rtLeavingEarly}, 4},
        {rtComingLater, {rtUnreasonedUnsatisfiedRequirement}, 1},
        {rtLeavingEarly, {rtUnreasonedUnsatisfiedRequirement}, 1},
        {rtAbsence, {rtSatisfiedRequirement, rtUnreasonedUnsatisfiedRequirement}, 2},
        {rtUnreasonedUnsatisfiedRequirement, {rtUnsatisfiedRequirement, rtReasonedUnsatisfiedRequirement}, 2},
        {rtReasonedUnsatisfiedRequirement, {rtUnsatisfiedRequirement}, 1},
        {rtUnsatisfiedRequirement, {rtRequirement, rtSatisfiedRequirement}, 2},
        {rtOvertime, {rtUnreasonedExceeding, rtComingEarly, rtLeavingLater}, 3},
        {rtComingEarly, {rtUnreasonedExceeding}, 1},
        {rtLeavingLater, {rtUnreasonedExceeding}, 1},
        {rtUnreasonedExceeding, {rtExceeding, rtReasonedExceeding}, 2},
        {rtStayingOut, {rtStayingIn}, 1},
    };
    for (const TTrNeeds& entry : closure)
        if (types.test(entry.Type))
            for (size_t i = 0; i < entry.Count; ++i)
                types.set(entry.Needs[i]);
    return types;
}

// Works out the full set of lines on each call and hands out the requested ones; the others stay
// null. Without stayingInData no passages are read and the stays are empty. A batch does not read
// a processed member again, so one batch belongs to one interval.
void GetTimeRegistration(TCardHolder* holder, const TInterval& interval, TTimeRegistrationTypes types,
                         TWorktimeDeviationTypes deviations, TStayingInData* stayingInData,
                         TTimeRegistrationResult& result) {
    for (TTimeLinePtr& line : result)
        line.reset();
    if (!holder) throw EAssertionFailed("A time registration needs a cardholder");
    // The extra day on both sides gives the lateness and leaving tests the surroundings they need,
    // as they look for a state that began before an interval or lasts beyond it. The lines handed
    // out keep this wider universe.
    const TInterval universe{interval.Start - 1, interval.Finish + 1};

    // Worked out already when the stays were read with another member's, over the same universe.
    std::unique_ptr<TStayingInRules> kept = stayingInData ? stayingInData->TakeRules(holder) : nullptr;
    if (!kept || kept->Universe != universe) {
        kept = std::make_unique<TStayingInRules>(universe);
        kept->Collect(holder);
    }
    TStayingInRules& rules = *kept;

    TRoomTimeLines stays;
    if (stayingInData) {
        if (!stayingInData->IsProcessed(holder))
            TTrStayCollector(universe, *stayingInData).Collect(holder, rules.AllRequirements);
        // Copied, so that the adjustments below change this call's stays and leave the batch as it
        // was read.
        for (const auto& [room, line] : stayingInData->GetStayingIn(holder))
            TrAddLine(TrLine(stays, room, universe), line);
        std::vector<TPersonLocationAdjustment*> adjustments;
        for (int32_t i = 0; PersonLocationAdjustments && i < PersonLocationAdjustments->GetCount(); ++i) {
            TPersonLocationAdjustment* adjustment = PersonLocationAdjustments->GetAdjustment(i);
            if (!adjustment || !adjustment->GetCardHolders() ||
                !adjustment->GetCardHolders()->IsContain(holder) ||
                IsEmptyInterval(IntersectIntervals(adjustment->GetSingleInterval(), universe)))
                continue;
            // With a room, an adjustment adds presence there; without one it takes the person out
            // of all rooms for that time. They work in list order, so a removal cuts stays added
            // before it and not those added after.
            if (adjustment->GetRoom())
                TrLine(stays, adjustment->GetRoom(), universe).AddInterval(adjustment->GetSingleInterval());
            else if (!IsEmptyInterval(adjustment->GetSingleInterval()))
                for (auto& entry : stays)
                    entry.second.SubtractionWith(adjustment->GetSingleInterval());
        }
    }

    // Rooms B: the rule rooms and every room with a stay.
    std::set<TRoom*> stayRooms = rules.RuleRooms;
    for (const auto& entry : stays)
        stayRooms.insert(entry.first);
    // A room without a line gets an empty one here, and so a complement that covers the whole of
    // U. Without a batch both maps stay empty, and the combinations that use them give nothing.
    TRoomTimeLines notStays, notRequirements;
    if (stayingInData)
        for (TRoom* room : stayRooms) {
            notStays[room] = TrNot(TrLine(stays, room, universe));
            notRequirements[room] = TrNot(TrLine(rules.Requirements, room, universe));
        }
    // Breaks do not hide presence that an exception asked for.
    rules.Breaks.SubtractionWith(TrCombine(universe, stayRooms, {&stays, &rules.ExceptionStays}));

    // Requirements and exceeding are judged in the rule rooms alone. A stay in a room that no rule
    // names shows in rtStayingIn but is neither fulfilment nor overtime.
    const std::set<TRoom*>& ruleRooms = rules.RuleRooms;
    std::array<TIntervalLine, TimeRegistrationTypeCount> all;
    all[rtRequirement] = TrCombine(universe, ruleRooms, {&rules.Requirements});
    all[rtSatisfiedRequirement] = TrCombine(universe, ruleRooms, {&rules.Requirements, &stays});
    // A requirement of 9:00 to 18:00 with a stay of 9:30 to 17:00 leaves 9:00 to 9:30 and 17:00 to
    // 18:00. Without reasons, the first becomes rtComingLater and the second rtLeavingEarly below,
    // and rtTruancy ends up empty.
    all[rtUnsatisfiedRequirement] = TrMinus(all[rtRequirement], all[rtSatisfiedRequirement]);
    all[rtReasonedUnsatisfiedRequirement] =
        TrCombine(universe, ruleRooms, {&rules.Requirements, &notStays, &rules.ReasonedAbsences});
    // When two rooms are required at once, a person in one of them may have a reason for being out
    // of the other. That time is satisfied already, so it is cut away here.
    all[rtReasonedUnsatisfiedRequirement].ConjunctionWith(all[rtUnsatisfiedRequirement]);
    all[rtUnreasonedUnsatisfiedRequirement] =
        TrMinus(all[rtUnsatisfiedRequirement], all[rtReasonedUnsatisfiedRequirement]);
    all[rtExceeding] = TrCombine(universe, ruleRooms, {&notRequirements, &stays});
    all[rtReasonedExceeding] =
        TrCombine(universe, ruleRooms, {&notRequirements, &stays, &rules.ReasonedStays});
    all[rtUnreasonedExceeding] = TrMinus(all[rtExceeding], all[rtReasonedExceeding]);

    const TIntervalLine in = TrCombine(universe, ruleRooms, {&stays});
    const TIntervalLine out = TrNot(in);
    // The time when at least one rule room is not required, not the time when none is, since the
    // complements are united.
    const TIntervalLine free = TrCombine(universe, ruleRooms, {&notRequirements});

    {
        // A stay from 8:00 with a requirement from 9:00 gives 8:00 to 9:00, because the free time
        // ends inside the stay.
        TIntervalLine early = TrStartParts(in, free, universe);
        early.ConjunctionWith(all[rtUnreasonedExceeding]);
        all[rtComingEarly] = TrEnclose(early, all[rtUnreasonedExceeding], true);
    }
    all[rtComingLater] = TrStartParts(all[rtRequirement], out, universe);
    // Time with a reason is no lateness: coming at 10:00 for 9:00 with a reason until 9:30 leaves
    // 9:30 to 10:00.
    all[rtComingLater].ConjunctionWith(all[rtUnreasonedUnsatisfiedRequirement]);
    all[rtLeavingEarly] = TrStartParts(out, all[rtRequirement], universe);
    all[rtLeavingEarly].ConjunctionWith(all[rtUnreasonedUnsatisfiedRequirement]);
    {
        // The mirrored case: free time from 18:00 begins inside a stay that ends at 19:00, which
        // gives 18:00 to 19:00.
        TIntervalLine late = TrStartParts(free, in, universe);
        late.ConjunctionWith(all[rtUnreasonedExceeding]);
        all[rtLeavingLater] = TrEnclose(late, all[rtUnreasonedExceeding], false);
    }
    all[rtAbsence] = TrGaps(all[rtUnreasonedUnsatisfiedRequirement], all[rtSatisfiedRequirement]);
    // Takes what the exact classes leave over. A required day with no presence around it is
    // neither lateness, early leaving nor absence, so its unreasoned time stays here in full.
    all[rtTruancy] = TrMinus(all[rtUnreasonedUnsatisfiedRequirement], all[rtComingLater]);
    all[rtTruancy].SubtractionWith(all[rtLeavingEarly]);
    all[rtTruancy].SubtractionWith(all[rtAbsence]);
    // Likewise for exceeding: a stay of 10:00 to 14:00 on a day without requirements starts and
    // ends inside free time, so it is overtime as a whole.
    all[rtOvertime] = TrMinus(all[rtUnreasonedExceeding], all[rtComingEarly]);
    all[rtOvertime].SubtractionWith(all[rtLeavingLater]);
    all[rtStayingIn] = TrCombine(universe, stayRooms, {&stays});
    all[rtStayingOut] = TrNot(all[rtStayingIn]);

    for (size_t type = 0; type < TimeRegistrationTypeCount; ++type)
        if (types.test(type)) result[type] = TrGiveOut(all[type]);
    // The tolerances come from the holder's own scheme, also for time that an assignment puts
    // under another one.
    TWTScheme* scheme = holder->GetWorktimeScheme();
    TrApplyDeviationTolerances(result, &rules.Breaks.GetIntervalArray(),
                               scheme ? scheme->GetDeviations() : nullptr, deviations);
}

// Looks for a line with an interval that starts or ends at the event's time and returns the
// matching text. The text is empty when the event has no cardholder or when no row of the table
// matches.
std::string GetTimeRegistrationComment(THardwareEvent* event) {
    TCardHolder* holder = event ? event->GetCardHolder() : nullptr;
    if (!holder) return {};
    const double t = event->GetDateTime();
    TTimeRegistrationTypes asked;
    for (TTimeRegistrationType type :
         {rtSatisfiedRequirement, rtComingLater, rtAbsence, rtLeavingEarly, rtReasonedExceeding,
          rtUnreasonedExceeding, rtComingEarly, rtLeavingLater})
        asked.set(type);
    // The event's own passages make the stays, so the lines are computed with a batch of the
    // cardholder alone; without one every line that depends on presence would be empty.
    TStayingInData batch;
    batch.SetCardHolders({holder});
    TTimeRegistrationResult lines;
    // No deviations are passed, so no tolerance applies and even a short lateness is named.
    GetTimeRegistration(holder, {t - 1, t + 1}, PrepareTimeRegistrationRequest(asked, {}), {}, &batch, lines);

    struct TTrCommentTest {
        TTimeRegistrationType Line;
        bool Starts; // else: ends at the event
        const char* Text;
        bool WithDuration;
    };
    // The first matching row wins, so exact kinds stand before general ones: coming early also
    // begins an rtUnreasonedExceeding interval and would read as unreasonable if that row came
    // first. WithDuration goes with the texts that end in a space.
    static const TTrCommentTest tests[] = {
        {rtComingEarly, true, STrCommentComingEarly, true},
        {rtComingLater, false, STrCommentComingLate, true},
        {rtAbsence, false, STrCommentReturnAfterAbsence, true},
        {rtSatisfiedRequirement, true, STrCommentComingInTime, false},
        {rtReasonedExceeding, true, STrCommentComingInTime, false},
        {rtLeavingEarly, true, STrCommentLeavingEarly, true},
        {rtLeavingLater, false, STrCommentLeavingLate, true},
        {rtAbsence, true, STrCommentLeaving, true},
        {rtSatisfiedRequirement, false, STrCommentLeavingInTime, false},
        {rtReasonedExceeding, false, STrCommentLeavingInTime, false},
        {rtUnreasonedExceeding, true, STrCommentUnreasonableComing, false},
        {rtUnreasonedExceeding, false, STrCommentLeavingAfterUnreasonableStay, true},
    };
    for (const TTrCommentTest& test : tests) {
        if (!lines[test.Line]) continue;
        // The last interval of the line that starts at or before the event.
        const TInterval* last = nullptr;
        for (const TInterval& interval : lines[test.Line]->GetIntervalArray()) {
            if (CompareDateTime(interval.Start, t) > 0) break;
            last = &interval;
        }
        if (!last || !SameDateTime(test.Starts ? last->Start : last->Finish, t)) continue;
        // The duration is that of the whole interval: an entry at 9:30 for a requirement from 9:00
        // ends the lateness of 9:00 to 9:30, so 30 minutes are named.
        return test.WithDuration ? test.Text + FormatDuration(false, false, ElapsedDays(*last)) : test.Text;
    }
    return {};
}

// Reads one room's stays straight from the passages inside the interval, without rules,
// adjustments or the setting for undefined stays. The line is made with the first stretch found,
// so null also means that there was no stay.
TTimeLinePtr GetStayingIn(TCardHolder* holder, const TInterval& interval, TRoom* room) {
    if (!holder || !EventCollection) return nullptr;
    TTimeLinePtr result;
    auto add = [&](double start, double finish) {
        if (start >= finish) return;
        if (!result) result = TTimeLine::CreateDetached(interval);
        result->AddInterval({start, finish});
    };
    TRoom* current = nullptr;
    double last = interval.Start;
    TMotionReader().Read({holder}, interval, [&](const TMotion& motion, int32_t) {
        // A stretch counts if the person entered the room before it or leaves the room after it.
        // With an interval from 8:00, a first passage out of the room at 10:00 gives 8:00 to
        // 10:00.
        if (motion.RoomLeft == room || current == room) add(last, motion.DateTime);
        current = motion.RoomEntered;
        last = motion.DateTime;
    });
    // After a last passage into the room the stay runs to the end of the interval.
    if (current == room) add(last, interval.Finish);
    return result;
}

} // namespace kord
