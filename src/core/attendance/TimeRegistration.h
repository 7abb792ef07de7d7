#pragma once
// The event-based attendance engine: for one cardholder and one period it turns the passages of the
// event log into stays per room and the worktime rules that apply (the holder's scheme, assigned
// schemes, worktime exceptions) into requirements and reasons per room, and combines both into the
// seventeen time lines of TTimeRegistrationType. It reads the model only.
//
// Times are the model's date-times: local wall-clock days, and the lines are positions on that clock.
// Their lengths are elapsed time (ElapsedTime.h): a tolerance of 30 minutes forgives 30 minutes that
// passed, also across a daylight-saving change.
#include "core/model/Interval.h"
#include "core/personnel/WorktimeTypes.h"
#include "core/time/IntervalLine.h"
#include "core/time/TimeLine.h"

#include <array>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kord {

class TCardHolder;
class THardwareEvent;
class TRoom;
struct TStayingInRules;

extern const char* const STrCommentComingEarly;
extern const char* const STrCommentComingLate;
extern const char* const STrCommentReturnAfterAbsence;
extern const char* const STrCommentComingInTime;
extern const char* const STrCommentLeavingEarly;
extern const char* const STrCommentLeavingLate;
extern const char* const STrCommentLeaving;
extern const char* const STrCommentLeavingInTime;
extern const char* const STrCommentUnreasonableComing;
extern const char* const STrCommentLeavingAfterUnreasonableStay;

// One time line per type; an entry that was not asked for is none. The lines belong to the caller.
using TTimeRegistrationResult = std::array<TTimeLinePtr, TimeRegistrationTypeCount>;
// A cardholder's stays, per room: the engine's own lines, plain values.
using TRoomTimeLines = std::map<TRoom*, TIntervalLine>;

// A report's batch: the cardholders it will ask for, in order, so that the events of up to ten of them
// are read with one query. The stays it keeps are those of the period of the call that computed them:
// one batch serves one period.
class TStayingInData {
public:
    TStayingInData();
    ~TStayingInData();
    TStayingInData(const TStayingInData&) = delete;
    TStayingInData& operator=(const TStayingInData&) = delete;

    // The members, read-only: they change only through SetCardHolders, which keeps the maps in step.
    const std::vector<TCardHolder*>& GetCardHolders() const { return FCardHolders; }
    // Replaces the members; those that stay keep their stays, those that leave are no longer computed.
    void SetCardHolders(const std::vector<TCardHolder*>& cardHolders);
    // The stays of a member; EAssertionFailed for a cardholder outside the batch.
    TRoomTimeLines& GetStayingIn(const TCardHolder* holder);

    bool IsProcessed(const TCardHolder* holder) const { return FProcessed.contains(holder); }
    void SetProcessed(const TCardHolder* holder) { FProcessed.insert(holder); }
    // Up to `count` members not yet processed, in batch order, after `first` (who is not among them).
    std::vector<TCardHolder*> GetUnprocessed(const TCardHolder* first, size_t count);

    // The worktime rules of a member, worked out when its stays were read with another member's: its
    // own lines take them over instead of working them out again. Each is taken once; none when there
    // are none.
    void KeepRules(const TCardHolder* holder, std::unique_ptr<TStayingInRules> rules);
    std::unique_ptr<TStayingInRules> TakeRules(const TCardHolder* holder);

private:
    std::vector<TCardHolder*> FCardHolders;
    std::vector<TRoomTimeLines> FStayingIn;                    // same positions as FCardHolders
    std::unordered_map<const TCardHolder*, size_t> FPositions; // of each member's first place
    std::unordered_set<const TCardHolder*> FProcessed;
    std::unordered_map<const TCardHolder*, std::unique_ptr<TStayingInRules>> FRules;
    // Every member before this position is processed: a report's batch is read front to back, and
    // each query set would otherwise pass over all those done before it.
    size_t FUnprocessedFrom = 0;
};

class TWTDeviations;

// Forgives the deviations of the set whose intervals last at most the scheme's tolerance: late coming,
// early leaving and absence count as satisfied requirement, early coming and late leaving leave the
// exceeding lines; with HideOvertimeDuringBreak and a breaks line, the breaks leave the exceeding lines
// too. Lines not computed (none) are passed over.
void ApplyDeviationTolerances(TTimeRegistrationResult& result, const TTimeLine* breaks,
                              TWTDeviations* tolerances, TWorktimeDeviationTypes deviations);

// The request closed over what its lines are computed from (and the lines that the forgiven
// deviations need).
TTimeRegistrationTypes PrepareTimeRegistrationRequest(TTimeRegistrationTypes types,
                                                      TWorktimeDeviationTypes deviations);

// The time lines of `types` (closed by PrepareTimeRegistrationRequest) over the interval, with the
// deviations in `deviations` forgiven up to the scheme's tolerances. Without a batch no stays are
// computed: only rtRequirement is meaningful then. Every line has the universe [start - 1 day,
// finish + 1 day].
void GetTimeRegistration(TCardHolder* holder, const TInterval& interval, TTimeRegistrationTypes types,
                         TWorktimeDeviationTypes deviations, TStayingInData* stayingInData,
                         TTimeRegistrationResult& result);

// What an event meant for its cardholder's attendance ("Coming late for 00:10:00"), from the
// cardholder's time lines over the day before and the day after it: the first line (in a fixed order)
// whose interval starts or ends at the event. Empty for an event without cardholder or one that starts
// and ends nothing.
std::string GetTimeRegistrationComment(THardwareEvent* event);

// The cardholder's stays in one room over the interval, none when there is none.
TTimeLinePtr GetStayingIn(TCardHolder* holder, const TInterval& interval, TRoom* room);

} // namespace kord
