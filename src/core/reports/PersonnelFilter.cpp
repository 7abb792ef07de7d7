/*
 * Accepts or rejects cards and cardholders by name, card data, custom fields, access rights and
 * worktime rules. TPersonnelFilter::Accept sends a card to CardFilter and a cardholder to
 * CardHolderFilter, and a card may also pass on the strength of its holder. Both filters begin
 * with the base test and go into detail only under ftCustom. Groups of criteria are joined by
 * "and", but within access or worktime a single matching entry is enough. Assignments,
 * TimeRegistrationExceptions and Settings may be null, and their step is then skipped.
 */
#include "core/reports/PersonnelFilter.h"

#include "core/access/AccessPoint.h"
#include "core/access/Room.h"
#include "core/fields/OBField.h"
#include "core/fields/OBFieldGroup.h"
#include "core/model/Comment.h"
#include "core/personnel/Access.h"
#include "core/personnel/AccessGroup.h"
#include "core/personnel/Assignment.h"
#include "core/personnel/CardHolder.h"
#include "core/personnel/TimeRegistrationRule.h"
#include "core/personnel/WTScheme.h"
#include "core/personnel/WorktimeTypes.h"
#include "core/settings/Settings.h"
#include "core/time/AccessException.h"
#include "core/time/DateTime.h"
#include "core/time/Schedule.h"
#include "core/time/TimeLine.h"
#include "rtl/Exception.h"
#include "rtl/StringUtils.h"

#include <cmath>

namespace kord {

// What a period criterion may say for a week schedule instead of the period's number.
const char* const SScheduleWeekly = "Weekly";
// Start dates are compared as text in this form, so a criterion may be just a part of it, such as
// day and month.
const char* const SScheduleStartDateFormat = "dd.mm.yy";

namespace {

// A shared, storage-less set for what a selection hands back.
std::unique_ptr<TModelSet, TDetachedDeleter> PersonnelFilterScratchSet(int32_t itemClassId) {
    // The set gets no owner, so the returned pointer alone decides how long it lives.
    std::unique_ptr<TModelSet, TDetachedDeleter> set(TModelSet::Create(nullptr, itemClassId, false));
    set->SetSharedObjects(true);
    return set;
}

} // namespace

bool TCardFilter::Accept(const TOBPersistent* object) const {
    const bool base = TModelObjectFilter::Accept(object);
    if (!base || GetFilterType() != ftCustom) return base;
    const auto* card = dynamic_cast<const TCard*>(object);
    // The card criteria say nothing about other objects, so these pass on the base test alone.
    if (!card) return true;
    if (!AcceptString(card->GetCardCode(), FCardCode)) return false;
    // A card without a PIN fails any PIN criterion, and an empty criterion never asks for the PIN.
    if (!FPIN.empty() && !(card->HasPIN() && AcceptString(card->GetPIN(), FPIN))) return false;
    if (FCardTypeChecked && card->GetCardType() != FCardType) return false;
    if (FDisalarmChecked && card->GetDisalarm() != FDisalarm) return false;
    if (FVIPChecked && card->GetVIP() != FVIP) return false;
    if (FSecurityChecked && card->GetSecurity() != FSecurity) return false;
    // A card whose expiry is not in use counts as never expiring: it passes this bound and fails
    // the next. The lower bound is included and the upper one is not, so with bounds 10 and 20 an
    // expiry of 10 passes and one of 20 fails.
    if (FExpiredAfterChecked && card->GetIsExpiredUsed() && card->GetExpired() < FExpiredAfter) return false;
    if (FExpiredBeforeChecked && !(card->GetIsExpiredUsed() && card->GetExpired() < FExpiredBefore))
        return false;
    return true;
}

// The reference date is taken once, here, and the worktime test uses its day; Accept does not move
// it on when midnight passes. ftAll replaces the base's ftCustom, so a new filter passes everyone.
TCardHolderFilter::TCardHolderFilter() : FReferenceDate(NowDateTime()) {
    SetFilterType(ftAll);
}

const std::string& TCardHolderFilter::GetCardHolderFields(TCardHolderFilterField field) const {
    // The range is tested before the cast to size_t, which would turn a negative value into a huge
    // index.
    if (field < 0 || field >= CardHolderFilterFieldCount) throw Exception("Invalid cardholder filter field");
    return FCardHolderFields[static_cast<size_t>(field)];
}

void TCardHolderFilter::SetCardHolderFields(TCardHolderFilterField field, const std::string& text) {
    if (field < 0 || field >= CardHolderFilterFieldCount) throw Exception("Invalid cardholder filter field");
    FCardHolderFields[static_cast<size_t>(field)] = text;
}

bool TCardHolderFilter::AcceptSchedule(const std::string& scheduleText, const std::string& startDateText,
                                       double startDate, const TSchedule* schedule,
                                       const std::string& periodText) {
    if (!schedule) return false;
    if (!AcceptString(schedule->GetName(), scheduleText)) return false;
    const std::string_view period = StrTrim(periodText);
    // A filled period must be the weekly word on a week schedule, or the period's number in full:
    // for a period of 14, "14" passes and "1" does not.
    if (!period.empty() && !(schedule->GetIsWeek() && SameText(period, SScheduleWeekly)) &&
        !SameText(period, std::to_string(schedule->GetPeriod())))
        return false;
    // With a week schedule or a period of 1, a criterion of spaces alone counts as no date. Other
    // schedules go on to the text comparison, where an empty criterion passes.
    if ((schedule->GetIsWeek() || schedule->GetPeriod() == 1) && StrTrim(startDateText).empty()) return true;
    return AcceptString(FormatDate(SScheduleStartDateFormat, startDate), startDateText);
}

bool TCardHolderFilter::AcceptAccess(const TCardHolder& holder) const {
    const auto& f = FCardHolderFields;
    // Without this early answer, a holder who has no access group would fail even when no access
    // criterion is given.
    if (f[chffAccessPoint].empty() && f[chffAccessSchedule].empty() &&
        f[chffAccessScheduleStartDate].empty() && f[chffAccessSchedulePeriod].empty())
        return true;
    TAccessGroup* group = holder.GetAccess();
    TAccessSet* accesses = group ? group->GetAccesses() : nullptr;
    for (int32_t i = 0; accesses && i < accesses->GetCount(); ++i) {
        TAccess* access = accesses->GetAccess(i);
        if (!access) continue;
        TAccessPoint* point = access->GetAccessPoint();
        // Point and schedule must match within the same access: a point from one entry and a
        // schedule from another do not add up. An access without a point is matched as an empty
        // name.
        if (!AcceptString(point ? point->GetName() : std::string(), f[chffAccessPoint])) continue;
        const auto passes = [&](const TSchedule* schedule, double startDate) {
            return AcceptSchedule(f[chffAccessSchedule], f[chffAccessScheduleStartDate], startDate, schedule,
                                  f[chffAccessSchedulePeriod]);
        };
        // The access's own schedule is tried first, then those of its exceptions, which are judged
        // with a start date of 0. One hit accepts the holder.
        if (passes(access->GetSchedule(), access->GetStartDate())) return true;
        TAccessExceptionSet* exceptions = access->GetExceptions();
        for (int32_t j = 0; exceptions && j < exceptions->GetCount(); ++j)
            if (auto* exception = exceptions->GetItemsAs<TAccessException>(j);
                exception && passes(exception->GetSchedule(), 0))
                return true;
    }
    return false;
}

bool TCardHolderFilter::AcceptRule(const TTimeRegistrationRule* rule) const {
    if (!rule) return false;
    const auto& f = FCardHolderFields;
    if (!AcceptString(rule->GetRoom() ? rule->GetRoom()->GetName() : std::string(), f[chffWorktimeRoom]))
        return false;
    // A negative subject becomes a very large number here, so the single size test covers both
    // ends. An unknown subject is matched as empty text.
    const auto subject = static_cast<size_t>(rule->GetSubject());
    if (!AcceptString(
            subject < TimeRegistrationSubjectStrings.size() ? TimeRegistrationSubjectStrings[subject] : "",
            f[chffWorktimeSubject]))
        return false;
    const auto* periodic = dynamic_cast<const TTRRulePeriodic*>(rule);
    // A rule that is not periodic has no schedule to compare and passes on room and subject alone.
    if (!periodic) return true;
    // A periodic rule without a schedule passes only while no schedule criterion is given.
    if (!periodic->GetSchedule())
        return f[chffWorktimeSchedule].empty() && f[chffWorktimeScheduleStartDate].empty() &&
               f[chffWorktimeSchedulePeriod].empty();
    return AcceptSchedule(f[chffWorktimeSchedule], f[chffWorktimeScheduleStartDate], periodic->GetStartDate(),
                          periodic->GetSchedule(), f[chffWorktimeSchedulePeriod]);
}

// Accepts when any one rule passes; a missing scheme or rule set fails.
bool TCardHolderFilter::AcceptWTScheme(const TWTScheme* scheme) const {
    TTRRuleSet* rules = scheme ? scheme->GetTRRules() : nullptr;
    for (int32_t i = 0; rules && i < rules->GetCount(); ++i)
        if (AcceptRule(rules->GetRule(i))) return true;
    return false;
}

// Looks for a matching rule among those in force on the reference day: first the assignments'
// schemes, then the holder's own scheme for the time they leave free, then the exceptions.
bool TCardHolderFilter::AcceptWorktime(const TCardHolder& holder) const {
    const auto& f = FCardHolderFields;
    const bool noSchedule = f[chffWorktimeSchedule].empty() && f[chffWorktimeScheduleStartDate].empty() &&
                            f[chffWorktimeSchedulePeriod].empty();
    if (noSchedule && f[chffWorktimeRoom].empty() && f[chffWorktimeSubject].empty()) return true;
    // Dates count in days, so a reference of 45000.75 gives the day from 45000 to 45001.
    const double dayStart = std::floor(FReferenceDate);
    const TInterval day{dayStart, dayStart + 1};
    // Keeps the part of the day that no assignment looked at so far has covered.
    TTimeLinePtr remaining = TTimeLine::CreateDetached(TimeUniversum);
    remaining->AddInterval(day);
    if (Assignments) {
        auto selected = PersonnelFilterScratchSet(_Assignment);
        Assignments->SelectAssignments(&holder, day, *selected);
        // Runs from last to first, so a later entry hides earlier ones where they overlap. If the
        // last covers 0 to 0.5 of the day and the one before it 0.25 to 0.75, the earlier one is
        // judged for 0.5 to 0.75. Reversing the loop would change which scheme counts.
        for (int32_t i = selected->GetCount() - 1; i >= 0 && remaining->GetCount() > 0; --i) {
            auto* assignment = selected->GetItemsAs<TAssignment>(i);
            if (!assignment) continue;
            // An assignment with less than MinimalTimeSpan of the day left to it is skipped, so
            // tiny remainders cannot bring in its scheme.
            if (remaining->GetDurationInInterval(assignment->GetInterval()) >= MinimalTimeSpan) {
                if (AcceptWTScheme(assignment->GetWorktimeScheme())) return true;
                remaining->SubtractionWith(assignment->GetInterval());
            }
        }
    }
    // The holder's own scheme counts only if the assignments leave enough of the day uncovered.
    if (remaining->GetDuration() >= MinimalTimeSpan && AcceptWTScheme(holder.GetWorktimeScheme()))
        return true;
    // AcceptRule does not compare schedule texts for a rule that is not periodic, so exceptions
    // are asked only when no schedule criterion is given.
    if (noSchedule && TimeRegistrationExceptions) {
        auto selected = PersonnelFilterScratchSet(_TRRuleSingle);
        TimeRegistrationExceptions->SelectExceptions(&holder, day, *selected);
        for (int32_t i = 0; i < selected->GetCount(); ++i)
            if (AcceptRule(selected->GetItemsAs<TTimeRegistrationRule>(i))) return true;
    }
    return false;
}

// The holder's own fields come first and are found by their parent's id; the group's fields are
// found by their own id. The first match is returned even if its text is empty. A definition found
// in neither gives empty text, which fails any filled criterion.
std::string TCardHolderFilter::FieldText(const TCardHolder& holder, TObjectId definition) {
    if (TOBFieldSet* fields = holder.GetFields())
        for (int32_t i = 0; i < fields->GetCount(); ++i)
            if (TOBField* field = fields->GetField(i);
                field && field->GetParent() && field->GetParent()->GetObjectId() == definition)
                return field->GetAsString();
    if (TOBFieldGroup* group = holder.GetFieldGroup(); group && group->GetFields())
        for (int32_t i = 0; i < group->GetFields()->GetCount(); ++i)
            if (TOBField* field = group->GetFields()->GetField(i);
                field && field->GetObjectId() == definition)
                return field->GetAsString();
    return {};
}

bool TCardHolderFilter::Accept(const TOBPersistent* object) const {
    const bool base = TModelObjectFilter::Accept(object);
    if (!base || GetFilterType() != ftCustom) return base;
    const auto* holder = dynamic_cast<const TCardHolder*>(object);
    if (!holder) return true;
    // Each field criterion must be met, and an empty list passes.
    for (const TFieldCriterion& criterion : FFieldCriteria)
        if (!AcceptString(FieldText(*holder, criterion.Definition), criterion.Text)) return false;
    if (FOwnAccessChecked && holder->GetOwnAccess() != FOwnAccess) return false;
    if (FOwnWorktimeSchemeChecked && holder->GetOwnWorktimeScheme() != FOwnWorktimeScheme) return false;
    if (!AcceptString(holder->GetBadge() ? holder->GetBadge()->GetName() : std::string(), FBadgeName))
        return false;
    // Access and worktime come last, and the worktime search, which builds sets and a time line,
    // runs only if access passed.
    return AcceptAccess(*holder) && AcceptWorktime(*holder);
}

bool TPersonnelFilter::Accept(const TOBPersistent* object) const {
    // For a card this tests the card itself, so one that fails here is not rescued by its holder.
    if (!TModelObjectFilter::Accept(object)) return false;
    if (const auto* card = dynamic_cast<const TCard*>(object)) {
        if (CardFilter.Accept(card)) return true;
        const TCardHolder* holder = card->GetCardHolder();
        // With the setting on, a card that CardFilter rejects still passes if its holder does. The
        // call repeats the base test for the holder and goes no deeper unless the holder is itself
        // a card.
        return holder && Settings && Settings->GetShowCardsOfFilteredEmployees() && Accept(holder);
    }
    if (dynamic_cast<const TCardHolder*>(object)) return CardHolderFilter.Accept(object);
    return true;
}

} // namespace kord
