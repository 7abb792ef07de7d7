#pragma once
// The holiday list: days of the year (month and day) that repeat every year.
#include "core/time/DayList.h"
#include "core/time/YearDay.h"

namespace kord {

extern int32_t _HolidaysList;
extern int32_t _HolidaysList_Holidays;

class THolidaysList : public TDayList {
public:
    static void InitMetadata();

    // The holidays; owned, names unique.
    TYearDaySet* GetHolidays() const { return FHolidays; }
    // Copies of the holidays of a holiday list, then the name.
    void Assign(TModelObject* source) override;

protected:
    void DoCreate(TModelSet* set, const std::string& name) override;
    // The holidays go with the list.
    void DoDestroy() override;

private:
    TYearDaySet* FHolidays = nullptr;
};

} // namespace kord
