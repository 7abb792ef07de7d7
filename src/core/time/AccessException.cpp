/*
 * Keeps an exception's references to a day list and a schedule, and makes both known to the object
 * model. The setters and Assign write through SetField under the ids handled in InitMetadata. The
 * setters announce a change with nmChanged, whereas Assign copies the references without the
 * period check and without a DoChange of its own.
 */
#include "core/time/AccessException.h"

#include "core/model/ModelStrings.h"
#include "core/time/DayList.h"
#include "core/time/Schedule.h"
#include "rtl/Exception.h"

namespace kord {

int32_t _AccessException = -1;
int32_t _AccessException_DayList = -1;
int32_t _AccessException_Schedule = -1;
int32_t _AccessExceptionSet = -1;

static TAutoInitMetadata<TAccessException> AccessExceptionMetadata;
static TAutoInitMetadata<TAccessExceptionSet> AccessExceptionSetMetadata;

void TAccessException::InitMetadata() {
    RegisterModelClass<TAccessException, TModelObject>(_AccessException, "TAccessException")
        .Object<TDayList>(_AccessException_DayList, &TAccessException::FDayList, "FDayList")
        .Object<TSchedule>(_AccessException_Schedule, &TAccessException::FSchedule, "FSchedule");
}

void TAccessException::SetDayList(TDayList* list) {
    if (SetField(_AccessException_DayList, FDayList, list)) DoChange(nmChanged);
}

void TAccessException::SetSchedule(TSchedule* schedule) {
    if (schedule == FSchedule) return;
    // Tested before the field is touched, so a refused schedule leaves the old one in place.
    if (schedule && schedule->GetPeriod() != 1) throw Exception(ModelString(sOneDayScheduleMustBeSpecified));
    SetField(_AccessException_Schedule, FSchedule, schedule);
    DoChange(nmChanged);
}

void TAccessException::Assign(TModelObject* source) {
    if (auto* exception = dynamic_cast<TAccessException*>(source)) {
        SetField(_AccessException_DayList, FDayList, exception->FDayList);
        SetField(_AccessException_Schedule, FSchedule, exception->FSchedule);
    }
    // Runs for a source of another class too; the two references then stay as they were.
    TModelObject::Assign(source);
}

void TAccessExceptionSet::InitMetadata() {
    RegisterClass<TAccessExceptionSet, TModelSet>(_AccessExceptionSet, "TAccessExceptionSet");
}

TAccessExceptionSet* TAccessExceptionSet::Create(TModelObject* owner, bool uniqueNames) {
    // _AccessException starts as -1, so the class is registered before its id is handed to the
    // set.
    TAccessException::InitMetadata();
    return TModelSet::Create<TAccessExceptionSet>(owner, _AccessException, uniqueNames);
}

} // namespace kord
