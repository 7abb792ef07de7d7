/*
 * Stores absence requests as persistent objects and finds them again by employee and period.
 * InitMetadata ties each member to a field id; the setters use these ids to record changes, and
 * the enumerator uses them to build its query conditions. Select only constructs the enumerator,
 * whose constructor fixes the sort direction and whose Reset adds the filtering conditions.
 */
#include "core/attendance/PersonalRequisition.h"

#include "core/personnel/CardHolder.h"
#include "core/time/IntervalFields.h"

#include <cstring>
#include <utility>

namespace kord {

// The ids hold -1 until InitMetadata has registered the class, so code that names a field has to
// run after it.
int32_t _PersonalRequisition = -1;
int32_t _PersonalRequisition_Employee = -1;
int32_t _PersonalRequisition_Document = -1;
int32_t _PersonalRequisition_Reason = -1;
int32_t _PersonalRequisition_Comment = -1;
int32_t _PersonalRequisition_Interval_Start = -1;
int32_t _PersonalRequisition_Interval_Finish = -1;
int32_t _PersonalRequisition_Notifications = -1;
int32_t _PersonalRequisition_State = -1;

static TAutoInitMetadata<TPersonalRequisition> PersonalRequisitionMetadata;

// May be called repeatedly: once the class is registered, it returns before any field is added a
// second time. The card holder's metadata comes first because FEmployee refers to that class.
void TPersonalRequisition::InitMetadata() {
    TCardHolder::InitMetadata();
    auto registration =
        RegisterClass<TPersonalRequisition, TOBPersistent>(_PersonalRequisition, "TPersonalRequisition");
    if (!registration.IsNew()) return;
    registration
        .Object<TCardHolder>(_PersonalRequisition_Employee, &TPersonalRequisition::FEmployee, "FEmployee")
        .String(_PersonalRequisition_Document, &TPersonalRequisition::FDocument, "FDocument")
        .String(_PersonalRequisition_Reason, &TPersonalRequisition::FReason, "FReason")
        .String(_PersonalRequisition_Comment, &TPersonalRequisition::FComment, "FComment");
    // The one FInterval member is stored as two fields, start and finish, so that queries can
    // compare and sort by each end separately.
    RegisterIntervalFields<TPersonalRequisition>(registration.ClassId(), &TPersonalRequisition::FInterval,
                                                 "FInterval", _PersonalRequisition_Interval_Start,
                                                 _PersonalRequisition_Interval_Finish);
    registration
        .Byte(_PersonalRequisition_Notifications, &TPersonalRequisition::FNotifications, "FNotifications")
        .Cardinal(_PersonalRequisition_State, &TPersonalRequisition::FState, "FState")
        .LoadOnDemandOnly();
}

// The members are filled directly inside New, not through the setters, so this path makes no
// SetField or BeforeChange calls. The state keeps its initial prsWaiting. The storage comes from
// the employee; without one, New receives a null storage.
TPersonalRequisition* TPersonalRequisition::Create(TCardHolder* employee, const TInterval& interval) {
    return New<TPersonalRequisition>(employee ? employee->GetStorage() : nullptr,
                                     [&](TPersonalRequisition& requisition) {
                                         requisition.FEmployee = employee;
                                         requisition.FInterval = interval;
                                     });
}

void TPersonalRequisition::SetEmployee(TCardHolder* value) {
    SetField(_PersonalRequisition_Employee, FEmployee, value);
}

void TPersonalRequisition::SetDocument(const std::string& value) {
    SetField(_PersonalRequisition_Document, FDocument, value);
}

void TPersonalRequisition::SetReason(const std::string& value) {
    SetField(_PersonalRequisition_Reason, FReason, value);
}

void TPersonalRequisition::SetComment(const std::string& value) {
    SetField(_PersonalRequisition_Comment, FComment, value);
}

// Both ends are reported as changing even if only one differs, and both before the assignment,
// while FInterval still holds the old value. The byte comparison treats 0.0 and -0.0 as different,
// so such a change is recorded too.
void TPersonalRequisition::SetInterval(const TInterval& value) {
    // Compared as stored: byte for byte.
    if (std::memcmp(&value, &FInterval, sizeof FInterval) == 0) return;
    BeforeChange(_PersonalRequisition_Interval_Start);
    BeforeChange(_PersonalRequisition_Interval_Finish);
    FInterval = value;
}

void TPersonalRequisition::SetNotifications(TPeronalRequisitionNotifications value) {
    SetField(_PersonalRequisition_Notifications, FNotifications, value);
}

void TPersonalRequisition::SetState(TPersonalRequsitionState value) {
    SetField(_PersonalRequisition_State, FState, value);
}

// The caller owns the enumerator.
std::unique_ptr<TPersonalRequisitionEnumerator> TPersonalRequisition::Select(TOBStorage& storage,
                                                                             TCardHolder* employee,
                                                                             const TInterval& interval,
                                                                             bool bounds) {
    return std::make_unique<TPersonalRequisitionEnumerator>(storage, employee, interval, bounds);
}

// Sorting is by the start of the requisition. The requested interval is not handed to the base
// class as its date range, since that would test the start alone: a requisition over days 5-12
// overlaps a request for 10-20 although it starts before it. Only a finish strictly before the
// start reverses the order; equal ends sort ascending.
TPersonalRequisitionEnumerator::TPersonalRequisitionEnumerator(TOBStorage& storage, TCardHolder* employee,
                                                               const TInterval& interval, bool bounds)
    : TObjectEnumerator(storage, (TPersonalRequisition::InitMetadata(), _PersonalRequisition),
                        _PersonalRequisition_Interval_Start),
      FEmployeeId(TOBPersistent::GetPersistentObjectId(employee)), FRequested(interval), FBounds(bounds) {
    // The date field only orders: the conditions below do the filtering.
    const bool descending = interval.Finish < interval.Start;
    SetInterval(descending ? TInterval{FutureInfinity, PastInfinity} : TimeUniversum);
}

// The conditions are added anew after the base class has reset itself. The ends are swapped on
// local copies, so a reversed request filters like its forward form and FRequested stays as given.
// An infinite end sets no condition, and with both ends infinite the period does not filter at
// all.
void TPersonalRequisitionEnumerator::Reset() {
    TObjectEnumerator::Reset();
    double start = FRequested.Start, finish = FRequested.Finish;
    if (finish < start) std::swap(start, finish);
    const bool hasStart = start > PastInfinity, hasFinish = finish < FutureInfinity;
    // Overlap means finishing at or after the requested start and starting at or before the
    // requested finish. For 10-20, a requisition over 5-25 passes, as 25 >= 10 and 5 <= 20; one
    // that ends exactly at 10 passes as well.
    if (!FBounds) {
        if (hasStart)
            Where(TSqlCondition::Field(_PersonalRequisition_Interval_Finish, soGreaterOrEqual,
                                       TSqlValue(start)));
        if (hasFinish)
            Where(
                TSqlCondition::Field(_PersonalRequisition_Interval_Start, soLessOrEqual, TSqlValue(finish)));
    } else if (hasStart || hasFinish) {
        // One end inside is enough, hence the OR over both fields. For 10-20, a requisition over
        // 5-12 passes by its finish, but 5-25 does not, because neither end lies inside although
        // it spans the whole period. With one requested end infinite, the test shrinks to a single
        // comparison.
        auto inside = [&](int32_t field) {
            if (hasStart && hasFinish)
                return TSqlCondition::Between(TSqlColumnRef::Field(field), TSqlValue(start),
                                              TSqlValue(finish));
            return hasStart ? TSqlCondition::Field(field, soGreaterOrEqual, TSqlValue(start))
                            : TSqlCondition::Field(field, soLessOrEqual, TSqlValue(finish));
        };
        Where(inside(_PersonalRequisition_Interval_Start) || inside(_PersonalRequisition_Interval_Finish));
    }
    if (!FEmployeeId.IsEmpty())
        Where(TSqlCondition::Field(_PersonalRequisition_Employee, soEqual, TSqlValue(FEmployeeId.Value)));
}

} // namespace kord
