#pragma once
// The filter of the personnel tree: the name text of the common base, then a card part and a cardholder
// part, each with its own filter type and criteria. The panel under the tree fills it.
#include "core/database/base/OBCommon.h"
#include "core/personnel/Card.h"
#include "core/reports/ModelObjectFilter.h"

#include <array>
#include <string>
#include <vector>

namespace kord {

class TCard;
class TCardHolder;
class TOBField;
class TSchedule;
class TTimeRegistrationRule;
class TWTScheme;

extern const char* const SScheduleWeekly;          // "Weekly"
extern const char* const SScheduleStartDateFormat; // "dd.mm.yy"

// Criteria that hold only while their check flag is on; text criteria hold unless empty. ftAll after
// construction, so that the part lets everything through until the panel says otherwise.
class TCardFilter : public TModelObjectFilter {
public:
    TCardFilter() { SetFilterType(ftAll); }

    void SetCardCode(const std::string& text) { FCardCode = text; }
    void SetPIN(const std::string& text) { FPIN = text; }
    void SetCardType(TCardType type) { FCardType = type; }
    void SetCardTypeChecked(bool value) { FCardTypeChecked = value; }
    void SetDisalarm(bool value) { FDisalarm = value; }
    void SetDisalarmChecked(bool value) { FDisalarmChecked = value; }
    void SetVIP(bool value) { FVIP = value; }
    void SetVIPChecked(bool value) { FVIPChecked = value; }
    void SetSecurity(bool value) { FSecurity = value; }
    void SetSecurityChecked(bool value) { FSecurityChecked = value; }
    void SetExpiredAfter(double date) { FExpiredAfter = date; }
    void SetExpiredAfterChecked(bool value) { FExpiredAfterChecked = value; }
    void SetExpiredBefore(double date) { FExpiredBefore = date; }
    void SetExpiredBeforeChecked(bool value) { FExpiredBeforeChecked = value; }

    const std::string& GetCardCode() const { return FCardCode; }
    const std::string& GetPIN() const { return FPIN; }
    bool GetCardTypeChecked() const { return FCardTypeChecked; }
    TCardType GetCardType() const { return FCardType; }
    bool GetExpiredBeforeChecked() const { return FExpiredBeforeChecked; }
    bool GetExpiredAfterChecked() const { return FExpiredAfterChecked; }

    // The base test; under ftCustom every criterion set must hold for a card.
    bool Accept(const TOBPersistent* object) const override;

private:
    std::string FCardCode;
    std::string FPIN;
    TCardType FCardType = ctDisabled;
    bool FCardTypeChecked = false;
    bool FDisalarm = false;
    bool FDisalarmChecked = false;
    bool FVIP = false;
    bool FVIPChecked = false;
    bool FSecurity = false;
    bool FSecurityChecked = false;
    double FExpiredAfter = 0;
    bool FExpiredAfterChecked = false;
    double FExpiredBefore = 0;
    bool FExpiredBeforeChecked = false;
};

// One additional-field criterion: the holder's value of the field with this definition must contain the
// text.
struct TFieldCriterion {
    TObjectId Definition;
    std::string Text;
};

// The text criteria on a holder's access rights and worktime, by index.
enum TCardHolderFilterField : int32_t {
    chffAccessPoint,
    chffAccessSchedule,
    chffAccessScheduleStartDate,
    chffAccessSchedulePeriod,
    chffWorktimeRoom,
    chffWorktimeSubject,
    chffWorktimeSchedule,
    chffWorktimeScheduleStartDate,
    chffWorktimeSchedulePeriod,
    CardHolderFilterFieldCount
};
using TCardHolderFilterFieldArray = std::array<std::string, CardHolderFilterFieldCount>;

class TCardHolderFilter : public TModelObjectFilter {
public:
    TCardHolderFilter();

    void SetBadgeName(const std::string& text) { FBadgeName = text; }
    void SetOwnAccess(bool value) { FOwnAccess = value; }
    void SetOwnAccessChecked(bool value) { FOwnAccessChecked = value; }
    void SetOwnWorktimeScheme(bool value) { FOwnWorktimeScheme = value; }
    void SetOwnWorktimeSchemeChecked(bool value) { FOwnWorktimeSchemeChecked = value; }
    // Replaces every field criterion.
    void SetFieldCriteria(std::vector<TFieldCriterion> criteria) { FFieldCriteria = std::move(criteria); }
    const std::vector<TFieldCriterion>& GetFieldCriteria() const { return FFieldCriteria; }

    const std::string& GetBadgeName() const { return FBadgeName; }
    bool GetOwnAccessChecked() const { return FOwnAccessChecked; }
    bool GetOwnAccess() const { return FOwnAccess; }
    bool GetOwnWorktimeSchemeChecked() const { return FOwnWorktimeSchemeChecked; }
    bool GetOwnWorktimeScheme() const { return FOwnWorktimeScheme; }

    // Raise for an index outside the nine criteria.
    const std::string& GetCardHolderFields(TCardHolderFilterField field) const;
    void SetCardHolderFields(TCardHolderFilterField field, const std::string& text);
    // The day the worktime criteria look at; the moment the filter was made until set.
    double GetReferenceDate() const { return FReferenceDate; }
    void SetReferenceDate(double date) { FReferenceDate = date; }

    // The base test; under ftCustom the field criteria, own access and worktime scheme when checked,
    // the badge layout's name, and the access and worktime criteria.
    bool Accept(const TOBPersistent* object) const override;
    // The access criteria: some access of the holder's access group to a point of that name whose
    // schedule, or the schedule of one of its exceptions, passes the schedule criteria. All four empty
    // pass.
    bool AcceptAccess(const TCardHolder& holder) const;
    // The worktime criteria on the reference day: the schemes of the assignments covering it, latest
    // first, then the holder's own scheme for what they leave, then (without schedule criteria) its
    // worktime exceptions of that day. All five empty pass.
    bool AcceptWorktime(const TCardHolder& holder) const;
    // A schedule against a name text, a start-date text (the start date as "dd.mm.yy", needless for a
    // weekly or one-day schedule) and a period text ("Weekly" or the period in days).
    static bool AcceptSchedule(const std::string& scheduleText, const std::string& startDateText,
                               double startDate, const TSchedule* schedule, const std::string& periodText);
    // The holder's text for a field definition: its own field of that definition, else the definition's
    // value when its field group lists the definition, else nothing.
    static std::string FieldText(const TCardHolder& holder, TObjectId definition);

private:
    std::string FBadgeName;
    bool FOwnAccess = false;
    bool FOwnAccessChecked = false;
    bool FOwnWorktimeScheme = false;
    bool FOwnWorktimeSchemeChecked = false;
    std::vector<TFieldCriterion> FFieldCriteria;
    TCardHolderFilterFieldArray FCardHolderFields;
    double FReferenceDate = 0;

    bool AcceptWTScheme(const TWTScheme* scheme) const;
    bool AcceptRule(const TTimeRegistrationRule* rule) const;
};

class TPersonnelFilter : public TModelObjectFilter {
public:
    TPersonnelFilter() { SetFilterType(ftCustom); }

    TCardFilter CardFilter;
    TCardHolderFilter CardHolderFilter;

    // The name text first; then a card goes to the card part and a cardholder to the cardholder part.
    // A card that fails still passes when the settings show the cards of the employees that pass and
    // its holder passes.
    bool Accept(const TOBPersistent* object) const override;
};

} // namespace kord
