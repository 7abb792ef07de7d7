/*
 * Keeps month and day pairs valid as they change, and searches lists of them by day and month or
 * by a full date. GetMaximalDay is the single source of month lengths, used both to refuse a day
 * and to shorten one when the month changes. The set validates a pair before it creates an item,
 * then fills the item through the same setters.
 */
#include "core/time/YearDay.h"

#include "core/model/ModelStrings.h"
#include "core/time/DateTime.h"
#include "rtl/Exception.h"

#include <array>

namespace kord {

int32_t _YearDay = -1;
int32_t _YearDay_Month = -1;
int32_t _YearDay_Day = -1;
int32_t _YearDaySet = -1;

static TAutoInitMetadata<TYearDay> YearDayMetadata;
static TAutoInitMetadata<TYearDaySet> YearDaySetMetadata;

namespace {

void CheckMonth(int32_t month) {
    if (month < 1 || month > 12) throw Exception(ModelString(sInvalidMonthValue));
}

// An invalid month has a maximal day of 0, so every day is refused for it.
void CheckDay(int32_t day, int32_t month) {
    if (day < 1 || day > TYearDay::GetMaximalDay(month)) throw Exception(ModelString(sInvalidDayValue));
}

} // namespace

void TYearDay::InitMetadata() {
    RegisterModelClass<TYearDay, TModelObject>(_YearDay, "TYearDay")
        .Integer(_YearDay_Month, &TYearDay::FMonth, "FMonth")
        .Integer(_YearDay_Day, &TYearDay::FDay, "FDay");
}

int32_t TYearDay::GetMaximalDay(int32_t month) {
    // The months of 2001, a common year.
    static constexpr std::array<int32_t, 12> Days = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month < 1 || month > 12 ? 0 : Days[static_cast<size_t>(month - 1)];
}

void TYearDay::SetMonth(int32_t month) {
    if (month == FMonth) return;
    // The check precedes the first SetField, so a refused month leaves the object unchanged.
    CheckMonth(month);
    SetField(_YearDay_Month, FMonth, month);
    const int32_t last = GetMaximalDay(month);
    // Moving 31 January to month 4 gives 30 April. Both fields are settled before the single
    // DoChange, so listeners don't see 31 April.
    if (FDay > last) SetField(_YearDay_Day, FDay, last);
    DoChange(nmChanged);
}

void TYearDay::SetDay(int32_t day) {
    if (day == FDay) return;
    // The day is checked against the current month, so a caller changing both has to set the month
    // first if the day only fits the new one.
    CheckDay(day, FMonth);
    SetField(_YearDay_Day, FDay, day);
    DoChange(nmChanged);
}

void TYearDay::Assign(TModelObject* source) {
    if (auto* yearDay = dynamic_cast<TYearDay*>(source)) {
        // The fields are written directly, without the setters' checks, because the pair comes
        // from another year day. A source of another class leaves month and day as they are.
        SetField(_YearDay_Month, FMonth, yearDay->FMonth);
        SetField(_YearDay_Day, FDay, yearDay->FDay);
    }
    TModelObject::Assign(source);
}

void TYearDaySet::InitMetadata() {
    RegisterClass<TYearDaySet, TModelSet>(_YearDaySet, "TYearDaySet");
}

TYearDaySet* TYearDaySet::Create(TModelObject* owner, bool uniqueNames) {
    // Create passes _YearDay on as the item class, and the id may still be -1 before this
    // registration.
    TYearDay::InitMetadata();
    return TModelSet::Create<TYearDaySet>(owner, _YearDay, uniqueNames);
}

TYearDay* TYearDaySet::Add(int32_t day, int32_t month, const std::string& name) {
    // Checked first: a refused date leaves no half-made year day in the list.
    CheckMonth(month);
    CheckDay(day, month);
    auto* yearDay = TModelObject::Create<TYearDay>(this, name);
    // A new item starts as 1 January; the lock spans both setters, which would otherwise announce
    // the half-set date separately.
    TNotificationLock lock(*yearDay);
    yearDay->SetMonth(month);
    yearDay->SetDay(day);
    return yearDay;
}

// A linear search in list order, so of several items with the same date the lowest index wins.
// Null entries are skipped.
TYearDay* TYearDaySet::FindYearDay(int32_t day, int32_t month) const {
    for (int32_t i = 0; i < GetCount(); ++i)
        if (TYearDay* yearDay = GetDays(i);
            yearDay && yearDay->GetDay() == day && yearDay->GetMonth() == month)
            return yearDay;
    return nullptr;
}

// February ends at 28 for year days, so a date on 29 February finds no match.
TYearDay* TYearDaySet::FindDate(double date) const {
    int32_t year = 0;
    int32_t month = 0;
    int32_t day = 0;
    DecodeDate(date, year, month, day);
    return FindYearDay(day, month);
}

} // namespace kord
