#pragma once
// Time-registration rules: what a holder must (or may) do in a room, at what tax rate. Periodic rules
// belong to a worktime scheme and follow a schedule; single rules ("worktime exceptions") apply to
// chosen cardholders over one interval and may ask the controller service to block their cards.
// Exception types are templates of single rules: they persist only the rule's own fields and a
// default period.
#include "core/model/Interval.h"
#include "core/model/ModelSet.h"
#include "core/personnel/WorktimeTypes.h"
#include "core/time/PredefinedPeriod.h"
#include "core/time/TimeLine.h"

namespace kord {

class TCardSet;

class TCardHolder;
class TCardHolderSet;
class TRoom;
class TSchedule;
class TWorktimeExceptionType;

extern int32_t _TimeRegistrationRule;
extern int32_t _TimeRegistrationRule_Tax;
extern int32_t _TimeRegistrationRule_Subject;
extern int32_t _TimeRegistrationRule_Room;
extern int32_t _TRRulePeriodic;
extern int32_t _TRRulePeriodic_StartDate;
extern int32_t _TRRulePeriodic_Schedule;
extern int32_t _TRRuleSingle;
extern int32_t _TRRuleSingle_Interval_Start;
extern int32_t _TRRuleSingle_Interval_Finish;
extern int32_t _TRRuleSingle_CardHolders;
extern int32_t _TRRuleSingle_LastModified;
extern int32_t _TRRuleSingle_WorktimeExceptionType;
extern int32_t _TRRuleSingle_BlockCardsRequired;
extern int32_t _TRRuleSingle_BlockHandlingState;
extern int32_t _TRRuleSingle_BlockedCards;
extern int32_t _WorktimeExceptionType;
extern int32_t _WorktimeExceptionType_DefaultPeriod;
extern int32_t _WorktimeExceptionType_Days;
extern int32_t _TRRuleSet;
extern int32_t _TRRuleSingleSet;

// Where the controller service stands with blocking the cards of a single rule.
enum TBlockHandlingState : int32_t {
    bhsIgnore,
    bhsBlockCardsRequired,
    bhsBlockingCards,
    bhsUnblockCardsRequired
};

class TTimeRegistrationRule : public TModelObject {
public:
    static void InitMetadata();

    double GetTax() const { return FTax; }
    void SetTax(double tax);
    TTimeRegistrationSubject GetSubject() const { return FSubject; }
    void SetSubject(TTimeRegistrationSubject subject);
    TRoom* GetRoom() const { return FRoom; }
    void SetRoom(TRoom* room);

    void Assign(TModelObject* source) override;
    // Room - subject - tax.
    virtual std::string GetDescription() const;
    // The rule's intervals that meet the interval, on a new time line owned by the caller.
    virtual TTimeLinePtr SelectIntervals(const TInterval& interval) const = 0;

private:
    double FTax = 0;
    TTimeRegistrationSubject FSubject = trsRequiredStayingIn;
    TRoom* FRoom = nullptr;
};

class TTRRulePeriodic : public TTimeRegistrationRule {
public:
    static void InitMetadata();

    double GetStartDate() const { return FStartDate; }
    // A weekly schedule anchors the date to the Sunday before the start of its week.
    void SetStartDate(double date);
    TSchedule* GetSchedule() const { return FSchedule; }
    // A weekly schedule also moves the start date to a Sunday.
    void SetSchedule(TSchedule* schedule);

    void Assign(TModelObject* source) override;
    std::string GetDescription() const override;
    // False when a rule for the same room and schedule would fall on the same days as this one.
    bool IsCompatibleWith(const TRoom* room, const TSchedule* schedule, double date) const;
    TTimeLinePtr SelectIntervals(const TInterval& interval) const override;

private:
    double FStartDate = 0;
    TSchedule* FSchedule = nullptr;
};

class TTRRuleSingle : public TTimeRegistrationRule {
public:
    static void InitMetadata();

    virtual TInterval GetInterval() const { return FInterval; }
    void SetInterval(const TInterval& interval);
    // None for an exception type loaded from the database (it keeps no holders).
    TCardHolderSet* GetCardHolders() const { return FCardHolders; }
    double GetLastModified() const { return FLastModified; }
    void SetLastModified(double value);
    TWorktimeExceptionType* GetWorktimeExceptionType() const { return FWorktimeExceptionType; }
    void SetWorktimeExceptionType(TWorktimeExceptionType* type);
    bool GetBlockCardsRequired() const { return FBlockCardsRequired; }
    // Asking for blocking starts it; withdrawing the request before the service acted drops it.
    void SetBlockCardsRequired(bool value);
    TBlockHandlingState GetBlockHandlingState() const { return FBlockHandlingState; }
    void SetBlockHandlingState(TBlockHandlingState state);
    // The cards the controller service blocked for the rule, enabled again (and only those) when the
    // rule's interval ends; none until the first blocking.
    TCardSet* GetBlockedCards() const { return FBlockedCards; }
    void ProvideBlockedCards();

    // The holders, the interval and the modification time (not the type nor the blocking).
    void Assign(TModelObject* source) override;
    // The whole rule interval when it meets the interval (half-open), else nothing.
    TTimeLinePtr SelectIntervals(const TInterval& interval) const override;

protected:
    // From tomorrow 00:00 for one day, modified now.
    void DoCreate(TModelSet* set, const std::string& name) override;
    void DoDestroy() override;
    // Exception types keep their holders in memory only.
    virtual bool HoldersPersist() const { return true; }

    TInterval FInterval;
    TCardHolderSet* FCardHolders = nullptr;

private:
    double FLastModified = 0;
    TWorktimeExceptionType* FWorktimeExceptionType = nullptr;
    bool FBlockCardsRequired = false;
    TBlockHandlingState FBlockHandlingState = bhsIgnore;
    TCardSet* FBlockedCards = nullptr;
};

class TWorktimeExceptionType : public TTRRuleSingle {
public:
    static void InitMetadata();

    TPredefinedPeriod GetDefaultPeriod() const { return static_cast<TPredefinedPeriod>(FDefaultPeriod); }
    void SetDefaultPeriod(TPredefinedPeriod period);
    int32_t GetDays() const { return FDays; }
    void SetDays(int32_t days);
    // The default period around today, up to the end of its last day.
    TInterval GetInterval() const override;

protected:
    bool HoldersPersist() const override { return false; }

private:
    int32_t FDefaultPeriod = pdpNone; // a TPredefinedPeriod, stored as 4 bytes
    int32_t FDays = 0;
};

class TTRRuleSet : public TModelSet {
public:
    static void InitMetadata();
    static TTRRuleSet* Create(TModelObject* owner);
    TTimeRegistrationRule* GetRule(int32_t index) const { return GetItemsAs<TTimeRegistrationRule>(index); }
};

class TTRRuleSingleSet : public TModelSet {
public:
    static void InitMetadata();
    // The item class is the single rule's or the exception type's.
    static TTRRuleSingleSet* Create(TModelObject* owner, int32_t itemClassId);
    TTRRuleSingle* GetRule(int32_t index) const { return GetItemsAs<TTRRuleSingle>(index); }

    // Some rule is of one of the exception types of the set.
    bool IsExceptionOfTypesPresent(TOBSet& types) const;
    // Empties the result (which then shares its items) and adds, in order, the holder's rules that
    // meet the interval.
    void SelectExceptions(const TCardHolder* holder, const TInterval& interval, TModelSet& result) const;
};

// The root collections of worktime exceptions and of exception types; none before the personnel is
// initialised.
extern TTRRuleSingleSet* TimeRegistrationExceptions;
extern TTRRuleSingleSet* WorktimeExceptionTypes;

} // namespace kord
