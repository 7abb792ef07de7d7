/*
 * Prices the time of one person in layers, from the strongest source of rules to the weakest. The
 * setters only mark the selection stale; the next CalculatePayment rebuilds it through
 * ValidateSelection and then goes through exceptions, assignments and the person's own scheme. One
 * time line collects the intervals already governed, and GetRulePayment subtracts it, so a weaker
 * layer is paid only for the time that the stronger ones leave.
 */
#include "core/attendance/PaymentCalculator.h"

#include "core/attendance/ElapsedTime.h"
#include "core/personnel/Assignment.h"
#include "core/personnel/CardHolder.h"
#include "core/personnel/TimeRegistrationRule.h"
#include "core/personnel/WTScheme.h"
#include "core/time/Intervals.h"
#include "core/time/TimeLine.h"

namespace kord {

void TPaymentCalculator::SetPerson(TCardHolder* person) {
    if (person == FPerson) return;
    FPerson = person;
    FValid = false;
}

void TPaymentCalculator::SetSelectionPeriod(const TInterval& period) {
    if (IsEqual(period, FSelectionPeriod)) return;
    FSelectionPeriod = period;
    FValid = false;
}

// Keeps the source order of both lists, because CalculatePayment takes their order as precedence.
void TPaymentCalculator::ValidateSelection() {
    if (FValid) return;
    FAssignments.clear();
    FExceptions.clear();
    if (FPerson && Assignments)
        for (TAssignment* assignment : Assignments->AssignmentsOf(FPerson))
            if (!IsEmptyInterval(IntersectIntervals(assignment->GetInterval(), FSelectionPeriod)))
                FAssignments.push_back(assignment);
    for (int32_t i = 0; FPerson && TimeRegistrationExceptions && i < TimeRegistrationExceptions->GetCount();
         ++i) {
        TTRRuleSingle* rule = TimeRegistrationExceptions->GetRule(i);
        if (rule && rule->GetCardHolders() && rule->GetCardHolders()->IsContain(FPerson) &&
            !IsEmptyInterval(IntersectIntervals(rule->GetInterval(), FSelectionPeriod)))
            FExceptions.push_back(rule);
    }
    FValid = true;
}

double TPaymentCalculator::CalculatePayment(const TInterval& interval, TRoom* room) {
    ValidateSelection();
    const TInterval inside = IntersectIntervals(FSelectionPeriod, interval);
    if (IsEmptyInterval(inside) || !FPerson) return 0;
    TTimeLinePtr covered = TTimeLine::CreateDetached(inside);
    double sum = 0;
    // Backwards, so the last exception is priced first: with exceptions over 9-13 and then 12-15,
    // the second can earn for 12-15 and the first only for 9-12.
    for (auto it = FExceptions.rbegin(); it != FExceptions.rend(); ++it) {
        sum += GetRulePayment(*it, inside, *covered, room);
        // Covered even where the rule paid nothing (a break, another room, hours it does not
        // select), so weaker layers earn nothing there either.
        covered->AddInterval((*it)->GetInterval());
    }
    for (auto it = FAssignments.rbegin(); it != FAssignments.rend(); ++it) {
        // An assigned scheme governs its assignment's interval only.
        const TInterval assigned = IntersectIntervals(inside, (*it)->GetInterval());
        if (!IsEmptyInterval(assigned))
            sum += GetWorktimeSchemePayment((*it)->GetWorktimeScheme(), assigned, *covered, room);
        // An assignment without a scheme pays 0 but still displaces the person's own scheme.
        covered->AddInterval((*it)->GetInterval());
    }
    sum += GetWorktimeSchemePayment(FPerson->GetWorktimeScheme(), inside, *covered, room);
    return sum;
}

// Rules of one scheme do not cover each other: where two overlap, both pay.
double TPaymentCalculator::GetWorktimeSchemePayment(TWTScheme* scheme, const TInterval& interval,
                                                    const TTimeLine& covered, TRoom* room) const {
    double sum = 0;
    TTRRuleSet* rules = scheme ? scheme->GetTRRules() : nullptr;
    for (int32_t i = 0; rules && i < rules->GetCount(); ++i)
        sum += GetRulePayment(rules->GetRule(i), interval, covered, room);
    return sum;
}

// Elapsed days become hours and are multiplied by the rate: a quarter of a day at rate 10 gives
// 0.25 * 24 * 10 = 60.
double TPaymentCalculator::GetRulePayment(TTimeRegistrationRule* rule, const TInterval& interval,
                                          const TTimeLine& covered, TRoom* room) const {
    if (!rule || rule->GetSubject() == trsReasonedStayingOut || rule->GetSubject() == trsBreak) return 0;
    if (room && rule->GetRoom() != room) return 0;
    TTimeLinePtr paid = rule->SelectIntervals(interval);
    if (!paid) return 0;
    paid->SetUniversum(interval);
    paid->SubtractionWith(covered);
    // Hours paid are hours worked: elapsed, also over a daylight-saving change.
    return ElapsedDuration(*paid) * 24 * rule->GetTax();
}

} // namespace kord
