/*
 * Ties a set of year days to the life of a holiday list: made in DoCreate, destroyed in DoDestroy
 * and refilled from another list's set in Assign.
 */
#include "core/time/HolidaysList.h"

namespace kord {

int32_t _HolidaysList = -1;
int32_t _HolidaysList_Holidays = -1;

static TAutoInitMetadata<THolidaysList> HolidaysListMetadata;

void THolidaysList::InitMetadata() {
    RegisterModelClass<THolidaysList, TDayList>(_HolidaysList, "THolidaysList")
        .Object<TYearDaySet>(_HolidaysList_Holidays, &THolidaysList::FHolidays, "FHolidays");
}

void THolidaysList::DoCreate(TModelSet* set, const std::string& name) {
    TDayList::DoCreate(set, name);
    FHolidays = TYearDaySet::Create(this, true);
}

void THolidaysList::DoDestroy() {
    TDayList::DoDestroy();
    // A set already being destroyed is left alone, so that Destroy is not entered twice.
    if (FHolidays && FHolidays->GetState() != osDestruction) FHolidays->Destroy();
}

void THolidaysList::Assign(TModelObject* source) {
    // Without the self test the set would be cloned from itself.
    if (auto* list = dynamic_cast<THolidaysList*>(source); list && list != this && FHolidays)
        FHolidays->Clone(list->FHolidays, false);
    TDayList::Assign(source);
}

} // namespace kord
