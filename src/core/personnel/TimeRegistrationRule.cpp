/*
 * Holds the rules that say how time in a room is counted, and turns them into time lines. A
 * periodic rule follows a schedule counted from a start date, while a single rule covers one
 * interval for chosen holders; an exception type works its interval out from a predefined period.
 * Setters notify only on a real change, and the Assign methods go through the setters under a
 * notification lock, base part first. SelectIntervals is where a rule becomes concrete intervals,
 * and the sets at the end search single rules by type or by holder and time.
 */
#include "core/personnel/TimeRegistrationRule.h"

#include "core/access/Room.h"
#include "core/model/Comment.h"
#include "core/personnel/Card.h"
#include "core/personnel/CardHolder.h"
#include "core/time/DateTime.h"
#include "core/time/IntervalFields.h"
#include "core/time/Intervals.h"
#include "core/time/Schedule.h"

#include <cmath>
#include <optional>

namespace kord {

int32_t _TimeRegistrationRule = -1;
int32_t _TimeRegistrationRule_Tax = -1;
int32_t _TimeRegistrationRule_Subject = -1;
int32_t _TimeRegistrationRule_Room = -1;
int32_t _TRRulePeriodic = -1;
int32_t _TRRulePeriodic_StartDate = -1;
int32_t _TRRulePeriodic_Schedule = -1;
int32_t _TRRuleSingle = -1;
int32_t _TRRuleSingle_Interval_Start = -1;
int32_t _TRRuleSingle_Interval_Finish = -1;
int32_t _TRRuleSingle_CardHolders = -1;
int32_t _TRRuleSingle_LastModified = -1;
int32_t _TRRuleSingle_WorktimeExceptionType = -1;
int32_t _TRRuleSingle_BlockCardsRequired = -1;
int32_t _TRRuleSingle_BlockHandlingState = -1;
int32_t _TRRuleSingle_BlockedCards = -1;
int32_t _WorktimeExceptionType = -1;
int32_t _WorktimeExceptionType_DefaultPeriod = -1;
int32_t _WorktimeExceptionType_Days = -1;
int32_t _TRRuleSet = -1;
int32_t _TRRuleSingleSet = -1;

TTRRuleSingleSet* TimeRegistrationExceptions = nullptr;
TTRRuleSingleSet* WorktimeExceptionTypes = nullptr;

// ---- TTimeRegistrationRule

void TTimeRegistrationRule::InitMetadata() {
    RegisterModelClass<TTimeRegistrationRule, TModelObject>(_TimeRegistrationRule, "TTimeRegistrationRule")
        .Double(_TimeRegistrationRule_Tax, &TTimeRegistrationRule::FTax, "FTax")
        .Integer(_TimeRegistrationRule_Subject, &TTimeRegistrationRule::FSubject, "FSubject")
        .Object<TRoom>(_TimeRegistrationRule_Room, &TTimeRegistrationRule::FRoom, "FRoom");
}

void TTimeRegistrationRule::SetTax(double tax) {
    if (SetField(_TimeRegistrationRule_Tax, FTax, tax)) DoChange(nmChanged);
}

void TTimeRegistrationRule::SetSubject(TTimeRegistrationSubject subject) {
    if (SetField(_TimeRegistrationRule_Subject, FSubject, subject)) DoChange(nmChanged);
}

void TTimeRegistrationRule::SetRoom(TRoom* room) {
    if (SetField(_TimeRegistrationRule_Room, FRoom, room)) DoChange(nmChanged);
}

void TTimeRegistrationRule::Assign(TModelObject* source) {
    // Holds back notifications while several setters run, so that listeners do not react to a
    // half-copied rule.
    TNotificationLock lock(*this);
    TModelObject::Assign(source);
    // A source of another class still passes on what the base Assign takes from it; the rule
    // fields are then left alone.
    if (auto* rule = dynamic_cast<TTimeRegistrationRule*>(source)) {
        SetTax(rule->FTax);
        SetSubject(rule->FSubject);
        SetRoom(rule->FRoom);
    }
}

std::string TTimeRegistrationRule::GetDescription() const {
    // The conversion to an unsigned type turns a negative stored value into a huge one, so the
    // single comparison below guards the string table at both ends; an unknown subject prints as
    // empty text.
    const size_t subject = static_cast<size_t>(FSubject);
    return GetModelObjectName(FRoom, "") + " - " +
           (subject < TimeRegistrationSubjectCount ? TimeRegistrationSubjectStrings[subject] : "") + " - " +
           TimeRegistrationTaxToStr(FTax);
}

// ---- TTRRulePeriodic

void TTRRulePeriodic::InitMetadata() {
    RegisterModelClass<TTRRulePeriodic, TTimeRegistrationRule>(_TRRulePeriodic, "TTRRulePeriodic")
        .DateTime(_TRRulePeriodic_StartDate, &TTRRulePeriodic::FStartDate, "FStartDate")
        .Object<TSchedule>(_TRRulePeriodic_Schedule, &TTRRulePeriodic::FSchedule, "FSchedule");
}

namespace {

// The Sunday before the Monday that starts the moment's week.
double SundayBeforeWeekOf(double moment) {
    // Weeks start on Monday. A Thursday goes back three days to Monday and one more to Sunday. A
    // Sunday is the last day of its week, so it goes back six days and one more, to the Sunday
    // before.
    return DateOf(StartOfTheWeek(moment)) - 1;
}

} // namespace

void TTRRulePeriodic::SetStartDate(double date) {
    // Compared before any snapping. Setting the stored Sunday of a weekly rule again therefore
    // changes nothing, whereas snapping it would move the start a week back.
    if (date == FStartDate) return;
    BeforeChange(_TRRulePeriodic_StartDate);
    FStartDate = FSchedule && FSchedule->GetIsWeek() ? SundayBeforeWeekOf(date) : date;
    DoChange(nmChanged);
}

void TTRRulePeriodic::SetSchedule(TSchedule* schedule) {
    if (schedule == FSchedule) return;
    TNotificationLock lock(*this);
    BeforeChange(_TRRulePeriodic_Schedule);
    // Must be set before SetStartDate is called, since that method looks at FSchedule to decide
    // whether the date is snapped to a Sunday.
    FSchedule = schedule;
    if (schedule && schedule->GetIsWeek()) SetStartDate(SundayBeforeWeekOf(Today()));
    DoChange(nmChanged);
}

void TTRRulePeriodic::Assign(TModelObject* source) {
    TNotificationLock lock(*this);
    TTimeRegistrationRule::Assign(source);
    if (auto* rule = dynamic_cast<TTRRulePeriodic*>(source)) {
        // The schedule goes first because SetSchedule moves the start date when the new schedule
        // is weekly; in the other order the copied date would be overwritten.
        SetSchedule(rule->FSchedule);
        SetStartDate(rule->FStartDate);
    }
}

std::string TTRRulePeriodic::GetDescription() const {
    return TTimeRegistrationRule::GetDescription() + " - " +
           (FSchedule ? FSchedule->GetDescription(FStartDate) : "");
}

// Two rules clash only when room and schedule are both the same and their cycles fall on the same
// days. With a period of 3 and a start on day 10, a rule from day 16 clashes (6 % 3 = 0), while
// one from day 17 does not (7 % 3 = 1). Earlier dates work too: day 8 gives -2, which is not zero.
// The same weekly schedule, or no schedule on either side, always clashes.
bool TTRRulePeriodic::IsCompatibleWith(const TRoom* room, const TSchedule* schedule, double date) const {
    if (room != GetRoom() || schedule != FSchedule) return true;
    if (!FSchedule || FSchedule->GetIsWeek()) return false;
    const int64_t period = FSchedule->GetPeriod();
    // Also keeps the remainder below from dividing by zero.
    if (period < 1) return true;
    const auto days = static_cast<int64_t>(std::llround(DateOf(date) - DateOf(FStartDate)));
    return days % period != 0;
}

TTimeLinePtr TTRRulePeriodic::SelectIntervals(const TInterval& interval) const {
    // The line spans whole days: a request from 5.4 to 7.2 gives a line from 5.0 to one
    // millisecond before 8.0.
    TTimeLinePtr line = TTimeLine::CreateDetached(
        TInterval{DateOf(interval.Start), DateOf(interval.Finish) + 1 - OneMillisecond});
    if (!FSchedule) return line;
    // At least 1, so that the walk below may try one further day even if the schedule reports no
    // period.
    const int32_t period = std::max(FSchedule->GetPeriod(), 1);

    double day = DateOf(interval.Start);
    const TTimeLine* dayLine = FSchedule->GetIntervalsForDay(FStartDate, day);
    // A day may have no line at all; it counts as a day without intervals.
    const auto countOf = [](const TTimeLine* l) { return l ? l->GetCount() : 0; };
    // The walk over the schedule's intervals, day after day: at most a whole period of days without
    // one ends it.
    int32_t next = 0;
    // Shares day, dayLine and next with the code around it, so each call goes on where the last
    // one stopped. The count of empty days starts anew on each call. With a period of 7, seven
    // further days without an interval give nothing back; without that limit an empty schedule
    // would loop forever.
    const auto nextCandidate = [&]() -> std::optional<TInterval> {
        int32_t emptyDays = 0;
        while (next >= countOf(dayLine)) {
            if (emptyDays >= period) return std::nullopt;
            ++emptyDays;
            day += 1;
            dayLine = FSchedule->GetIntervalsForDay(FStartDate, day);
            next = 0;
        }
        // Times in a day line are fractions of a day: 0.375 to 0.75 on day 100 becomes 100.375 to
        // 100.75.
        const TInterval& times = dayLine->GetIntervals(next++);
        return TInterval{day + times.Start, day + times.Finish};
    };

    const double timeOfDay = TimeOf(interval.Start);
    next = dayLine ? dayLine->GetIntervalGreat(timeOfDay) : -1;
    // With no later interval that day, next is put behind the last one, so the check below looks
    // at the day's last interval.
    if (next < 0) next = countOf(dayLine);
    std::optional<TInterval> candidate;
    // A next above zero also proves that dayLine is not null. Take intervals 9-13 and 14-18. A
    // start at 15:00 finds none later, next becomes 2, and 14-18 is still running, so it is taken
    // whole. At 13:30 next is 1 and 9-13 has ended, so the walk goes on with 14-18.
    if (next > 0 && dayLine->GetIntervals(next - 1).Finish > timeOfDay) {
        // The interval in progress at the start.
        const TInterval& times = dayLine->GetIntervals(next - 1);
        candidate = TInterval{day + times.Start, day + times.Finish};
    } else {
        candidate = nextCandidate();
    }
    // A new line that nobody knows yet: announced once when filled, not for each interval.
    line->LockNotification();
    // An interval that begins exactly at the finish is left out; one that begins earlier is added
    // with its full length, even if it ends later.
    while (candidate && candidate->Start < interval.Finish) {
        line->AddInterval(*candidate);
        candidate = nextCandidate();
    }
    line->UnlockNotification();
    return line;
}

// ---- TTRRuleSingle

void TTRRuleSingle::InitMetadata() {
    auto registration =
        RegisterModelClass<TTRRuleSingle, TTimeRegistrationRule>(_TRRuleSingle, "TTRRuleSingle");
    // The fields are added only on the first registration, as this method is called again by each
    // TTRRuleSingleSet::Create.
    if (!registration.IsNew()) return;
    RegisterIntervalFields(registration.ClassId(), &TTRRuleSingle::FInterval, "FInterval",
                           _TRRuleSingle_Interval_Start, _TRRuleSingle_Interval_Finish);
    registration
        .Object<TCardHolderSet>(_TRRuleSingle_CardHolders, &TTRRuleSingle::FCardHolders, "FCardHolders")
        .DateTime(_TRRuleSingle_LastModified, &TTRRuleSingle::FLastModified, "FLastModified")
        .Object<TWorktimeExceptionType>(_TRRuleSingle_WorktimeExceptionType,
                                        &TTRRuleSingle::FWorktimeExceptionType, "FWorktimeExceptionType")
        .Boolean(_TRRuleSingle_BlockCardsRequired, &TTRRuleSingle::FBlockCardsRequired, "FBlockCardsRequired")
        .Integer(_TRRuleSingle_BlockHandlingState, &TTRRuleSingle::FBlockHandlingState, "FBlockHandlingState")
        .Object<TCardSet>(_TRRuleSingle_BlockedCards, &TTRRuleSingle::FBlockedCards, "FBlockedCards");
}

void TTRRuleSingle::DoCreate(TModelSet* set, const std::string& name) {
    TTimeRegistrationRule::DoCreate(set, name);
    // Depends on the rule: where holders are not persisted there is no set, and the code using
    // FCardHolders has to allow for null.
    if (HoldersPersist()) FCardHolders = TCardHolderSet::Create(this, false);
    const double tomorrow = Today() + 1;
    // A new rule covers the whole of tomorrow: with today as day 100, from 101 to 102.
    FInterval = TInterval{tomorrow, tomorrow + 1};
    FLastModified = NowDateTime();
}

void TTRRuleSingle::DoDestroy() {
    TTimeRegistrationRule::DoDestroy();
    if (FCardHolders && FCardHolders->GetState() != osDestruction) FCardHolders->Destroy();
    if (FBlockedCards && FBlockedCards->GetState() != osDestruction) FBlockedCards->Destroy();
}

void TTRRuleSingle::ProvideBlockedCards() {
    // The set of blocked cards is made on first need, so until then the field is null and
    // DoDestroy has to check for it.
    if (FBlockedCards) return;
    BeforeChange(_TRRuleSingle_BlockedCards);
    FBlockedCards = TCardSet::Create(this, false);
}

void TTRRuleSingle::SetInterval(const TInterval& interval) {
    if (interval == FInterval) return;
    // Both stored ends are announced before either is changed.
    BeforeChange(_TRRuleSingle_Interval_Start);
    BeforeChange(_TRRuleSingle_Interval_Finish);
    FInterval = interval;
    DoChange(nmChanged);
}

void TTRRuleSingle::SetLastModified(double value) {
    if (SetField(_TRRuleSingle_LastModified, FLastModified, value)) DoChange(nmChanged);
}

void TTRRuleSingle::SetWorktimeExceptionType(TWorktimeExceptionType* type) {
    if (SetField(_TRRuleSingle_WorktimeExceptionType, FWorktimeExceptionType, type)) DoChange(nmChanged);
}

void TTRRuleSingle::SetBlockCardsRequired(bool value) {
    if (value == FBlockCardsRequired) return;
    TNotificationLock lock(*this);
    BeforeChange(_TRRuleSingle_BlockCardsRequired);
    FBlockCardsRequired = value;
    // The flag and the handling state move together. Switching on always sets the state to
    // required; switching off returns it to ignore only if blocking was still waiting, so a state
    // reached since then is kept.
    if (value)
        SetBlockHandlingState(bhsBlockCardsRequired);
    else if (FBlockHandlingState == bhsBlockCardsRequired)
        SetBlockHandlingState(bhsIgnore);
    DoChange(nmChanged);
}

void TTRRuleSingle::SetBlockHandlingState(TBlockHandlingState state) {
    if (SetField(_TRRuleSingle_BlockHandlingState, FBlockHandlingState, state)) DoChange(nmChanged);
}

void TTRRuleSingle::Assign(TModelObject* source) {
    TNotificationLock lock(*this);
    TTimeRegistrationRule::Assign(source);
    auto* rule = dynamic_cast<TTRRuleSingle*>(source);
    // Assigning a rule to itself must stop here, or the Clear below would empty the very set that
    // is to be copied.
    if (!rule || rule == this) return;
    if (FCardHolders) {
        FCardHolders->Clear();
        if (rule->FCardHolders) FCardHolders->AddSet(*rule->FCardHolders);
    }
    SetInterval(rule->GetInterval());
    // The source's time stamp is taken over rather than the current time. The exception type and
    // the blocking fields are not copied.
    SetLastModified(rule->FLastModified);
}

// Gives the rule's own interval whole or not at all, never cut to the request: for a rule from 101
// to 103, a request from 102 to 102.5 returns 101 to 103. The line's range is the rule's interval
// too.
TTimeLinePtr TTRRuleSingle::SelectIntervals(const TInterval& interval) const {
    const TInterval own = GetInterval();
    TTimeLinePtr line = TTimeLine::CreateDetached(own);
    if (!IsEmptyInterval(IntersectIntervals(own, interval))) line->AddInterval(own);
    return line;
}

// ---- TWorktimeExceptionType

void TWorktimeExceptionType::InitMetadata() {
    // Persisted as a rule: the single rule's interval, holders and blocking live in memory only.
    RegisterModelClass<TWorktimeExceptionType, TTimeRegistrationRule>(_WorktimeExceptionType,
                                                                      "TWorktimeExceptionType")
        .Integer(_WorktimeExceptionType_DefaultPeriod, &TWorktimeExceptionType::FDefaultPeriod,
                 "FDefaultPeriod")
        .Integer(_WorktimeExceptionType_Days, &TWorktimeExceptionType::FDays, "FDays");
}

void TWorktimeExceptionType::SetDefaultPeriod(TPredefinedPeriod period) {
    if (SetField(_WorktimeExceptionType_DefaultPeriod, FDefaultPeriod, static_cast<int32_t>(period)))
        DoChange(nmChanged);
}

void TWorktimeExceptionType::SetDays(int32_t days) {
    if (SetField(_WorktimeExceptionType_Days, FDays, days)) DoChange(nmChanged);
}

TInterval TWorktimeExceptionType::GetInterval() const {
    TInterval period = CalculatePredefinedPeriod(GetDefaultPeriod(), FDays);
    // The finish moves to the midnight that ends its day, so the last day counts in full: both
    // 105.0 and 105.9 become 106. The interval is worked out on each call, not read from
    // FInterval.
    period.Finish = DateOf(period.Finish) + 1;
    return period;
}

// ---- sets

void TTRRuleSet::InitMetadata() {
    RegisterClass<TTRRuleSet, TModelSet>(_TRRuleSet, "TTRRuleSet");
}

TTRRuleSet* TTRRuleSet::Create(TModelObject* owner) {
    // Registered first, as the class id handed on below is -1 until then.
    TTimeRegistrationRule::InitMetadata();
    return TModelSet::Create<TTRRuleSet>(owner, _TimeRegistrationRule, false);
}

void TTRRuleSingleSet::InitMetadata() {
    RegisterClass<TTRRuleSingleSet, TModelSet>(_TRRuleSingleSet, "TTRRuleSingleSet");
}

TTRRuleSingleSet* TTRRuleSingleSet::Create(TModelObject* owner, int32_t itemClassId) {
    // Registers only the single rule. A caller that passes another item class id must have
    // registered that class beforehand, as InitializePersonnel does for exception types.
    TTRRuleSingle::InitMetadata();
    return TModelSet::Create<TTRRuleSingleSet>(owner, itemClassId, false);
}

// Rules without an exception type never match, and an empty set of types gives false.
bool TTRRuleSingleSet::IsExceptionOfTypesPresent(TOBSet& types) const {
    for (int32_t i = 0; i < GetCount(); ++i)
        if (TTRRuleSingle* rule = GetRule(i);
            rule && rule->GetWorktimeExceptionType() && types.IsContain(rule->GetWorktimeExceptionType()))
            return true;
    return false;
}

void TTRRuleSingleSet::SelectExceptions(const TCardHolder* holder, const TInterval& interval,
                                        TModelSet& result) const {
    // Done before the holder is checked, so a null holder yields an empty, sharing result instead
    // of leftovers.
    result.Clear();
    result.SetSharedObjects(true);
    if (!holder) return;
    std::vector<TTRRuleSingle*> selected;
    for (int32_t i = 0; i < GetCount(); ++i) {
        TTRRuleSingle* rule = GetRule(i);
        // A rule counts when the holder is in its set and its interval overlaps the requested one;
        // rules without a holder set are passed over.
        if (rule && rule->GetCardHolders() &&
            rule->GetCardHolders()->IsContain(const_cast<TCardHolder*>(holder)) &&
            !IsEmptyInterval(IntersectIntervals(rule->GetInterval(), interval)))
            selected.push_back(rule);
    }
    // Added afterwards: the result may be this set.
    for (TTRRuleSingle* rule : selected)
        result.Add(rule);
}

} // namespace kord
