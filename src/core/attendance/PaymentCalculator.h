#pragma once
// Prices a cardholder's required and reasoned presence: each worktime rule has an hourly rate, and a
// moment is paid by the rules that govern it. Worktime exceptions override assignments, assignments
// override the holder's own scheme, and a later exception or assignment overrides an earlier one. The
// selection of assignments and exceptions is kept until the cardholder or the period changes.
#include "core/model/Interval.h"

#include <vector>

namespace kord {

class TAssignment;
class TCardHolder;
class TRoom;
class TTimeLine;
class TTimeRegistrationRule;
class TTRRuleSingle;
class TWTScheme;

class TPaymentCalculator {
public:
    void SetPerson(TCardHolder* person);
    void SetSelectionPeriod(const TInterval& period);
    // The payment inside the interval (and the selection period); with a room, only the rules that name
    // that very room pay.
    double CalculatePayment(const TInterval& interval, TRoom* room);

private:
    void ValidateSelection();
    double GetWorktimeSchemePayment(TWTScheme* scheme, const TInterval& interval, const TTimeLine& covered,
                                    TRoom* room) const;
    double GetRulePayment(TTimeRegistrationRule* rule, const TInterval& interval, const TTimeLine& covered,
                          TRoom* room) const;

    TCardHolder* FPerson = nullptr;
    TInterval FSelectionPeriod;
    std::vector<TAssignment*> FAssignments;
    std::vector<TTRRuleSingle*> FExceptions;
    bool FValid = false;
};

} // namespace kord
