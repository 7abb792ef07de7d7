#pragma once
// A day of the year without a year (month and day, repeating every year), and lists of them. The longest
// month is counted in a common year: 29 February is never a year day.
#include "core/model/ModelSet.h"

#include <string>

namespace kord {

extern int32_t _YearDay;
extern int32_t _YearDay_Month;
extern int32_t _YearDay_Day;
extern int32_t _YearDaySet;

class TYearDay : public TModelObject {
public:
    static void InitMetadata();

    // The days of a month in a common year; 0 outside 1..12.
    static int32_t GetMaximalDay(int32_t month);
    int32_t GetMaximalDay() const { return GetMaximalDay(FMonth); }

    int32_t GetMonth() const { return FMonth; }
    // Outside 1..12 raises "Invalid month value"; a day past the new month's end becomes its last day.
    void SetMonth(int32_t month);
    int32_t GetDay() const { return FDay; }
    // Outside 1..the month's last day raises "Invalid day value".
    void SetDay(int32_t day);
    // Month and day as they are, then the name.
    void Assign(TModelObject* source) override;

private:
    // A new year day is 1 January.
    int32_t FMonth = 1;
    int32_t FDay = 1;
};

class TYearDaySet : public TModelSet {
public:
    static void InitMetadata();
    static TYearDaySet* Create(TModelObject* owner, bool uniqueNames);

    TYearDay* GetDays(int32_t index) const { return GetItemsAs<TYearDay>(index); }
    // A new year day of the date. An invalid month or day raises before anything is added.
    TYearDay* Add(int32_t day, int32_t month, const std::string& name);
    // The first year day of that day and month; none without one.
    TYearDay* FindYearDay(int32_t day, int32_t month) const;
    // FindYearDay with the day and month of a date; the year does not matter.
    TYearDay* FindDate(double date) const;
};

} // namespace kord
