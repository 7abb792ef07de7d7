/*
 * Checks holidays, which are stored as a day and a month without a year, and the schedule rule of
 * access exceptions. NewHolidays supplies a holidays list inside the shared collection Lists, and
 * the tests fill it through Add and look days up by date or by day and month. Many refusals are
 * caught inside a transaction that then goes on and commits. The refused call itself therefore has
 * to leave the data intact, as no rollback cleans up after it.
 */
#include "support/TimeFixture.h"

#include "core/time/AccessException.h"
#include "core/time/HolidaysList.h"
#include "core/time/Schedule.h"

using namespace kord;
using namespace kord::test;

namespace {

class HolidaysTest : public TimeModelTest {
protected:
    THolidaysList* NewHolidays() {
        THolidaysList* list = nullptr;
        InTransaction([&] {
            // Created on the first call and kept, so a test can put further lists into the same
            // set.
            if (!Lists) Lists = NewCollection<TDayListSet>(false, _DayList);
            list = TModelObject::Create<THolidaysList>(Lists, "Holidays");
        });
        return list;
    }

    TDayListSet* Lists = nullptr;
};

} // namespace

TEST_F(HolidaysTest, DaysAndMonthsAreCheckedAgainstACommonYear) {
    THolidaysList* list = NewHolidays();
    TYearDay* day = nullptr;
    // Add takes the day first and the month second: this is 31 January.
    InTransaction([&] { day = list->GetHolidays()->Add(31, 1, "New Year's Eve"); });
    struct Case {
        int32_t month, day;
        const char* error; // none: accepted
    } cases[] = {
        {2, 28, nullptr},
        {2, 29, "Invalid day value"},
        {4, 30, nullptr},
        {4, 31, "Invalid day value"},
        {12, 31, nullptr},
        {1, 0, "Invalid day value"},
        {13, 1, "Invalid month value"},
        {0, 1, "Invalid month value"},
    };
    for (const Case& c : cases) {
        InTransaction([&] {
            // Each case starts from 1 January, a valid date whatever the case before it left
            // behind.
            day->SetMonth(1);
            day->SetDay(1);
            const std::string error = MessageOf([&] {
                // The month goes first because the day is checked against it: 31 is refused for
                // month 4 and accepted for month 12.
                day->SetMonth(c.month);
                day->SetDay(c.day);
            });
            if (c.error) {
                EXPECT_EQ(error, c.error) << c.month << "-" << c.day;
            } else {
                // MessageOf returns this text when the call ends without an exception.
                EXPECT_EQ(error, "(nothing raised)");
                EXPECT_EQ(day->GetMonth(), c.month);
                EXPECT_EQ(day->GetDay(), c.day);
            }
        });
    }
    InTransaction([&] {
        day->SetMonth(1);
        day->SetDay(31);
        // SetMonth lowers a day that the new month does not have, where SetDay would raise an
        // error.
        day->SetMonth(2);
    });
    EXPECT_EQ(day->GetMonth(), 2);
    EXPECT_EQ(day->GetDay(), 28) << "31 January moved to February is its last day";
    EXPECT_EQ(TYearDay::GetMaximalDay(2), 28);
}

TEST_F(HolidaysTest, AnInvalidDateAddsNothing) {
    THolidaysList* list = NewHolidays();
    TYearDaySet* holidays = list->GetHolidays();
    InTransaction([&] {
        holidays->Add(25, 12, "Christmas");
        EXPECT_EQ(MessageOf([&] { holidays->Add(29, 2, "Leap day"); }), "Invalid day value");
        EXPECT_EQ(MessageOf([&] { holidays->Add(30, 2, "No such day"); }), "Invalid day value");
        EXPECT_EQ(MessageOf([&] { holidays->Add(1, 13, "No such month"); }), "Invalid month value");
        // The date is valid here; the name is what is already taken.
        EXPECT_EQ(MessageOf([&] { holidays->Add(1, 5, "Christmas"); }), "Specified name already exists");
    });
    ASSERT_EQ(holidays->GetCount(), 1);
    EXPECT_EQ(holidays->GetDays(0)->GetName(), "Christmas");
    EXPECT_EQ(Names(*holidays), std::vector<std::string>{"Christmas"});
}

TEST_F(HolidaysTest, DatesAreFoundWhateverTheYearLeapYearsIncluded) {
    THolidaysList* list = NewHolidays();
    InTransaction([&] {
        list->GetHolidays()->Add(25, 12, "Christmas");
        list->GetHolidays()->Add(1, 3, "Spring");
        list->GetHolidays()->Add(28, 2, "End of February");
    });
    TYearDaySet* holidays = list->GetHolidays();
    // 2024 and 2000 are leap years, the other three are not. 1 March is day 61 of a leap year (31
    // + 29 + 1) and day 60 otherwise, so a search by the number of the day in the year would miss
    // it in some of them.
    for (int year : {2023, 2024, 2000, 1900, 2100}) {
        // The time of day is ignored: 13:00 on the 25th still finds the holiday.
        ASSERT_NE(holidays->FindDate(EncodeDate(year, 12, 25) + H(13)), nullptr) << year;
        EXPECT_EQ(holidays->FindDate(EncodeDate(year, 12, 25))->GetName(), "Christmas");
        EXPECT_EQ(holidays->FindDate(EncodeDate(year, 3, 1))->GetName(), "Spring") << year;
        EXPECT_EQ(holidays->FindDate(EncodeDate(year, 2, 28))->GetName(), "End of February") << year;
        EXPECT_EQ(holidays->FindDate(EncodeDate(year, 12, 24)), nullptr);
    }
    // The leap day falls between two listed holidays and must match neither of them.
    EXPECT_EQ(holidays->FindDate(EncodeDate(2024, 2, 29)), nullptr);
    EXPECT_EQ(holidays->FindYearDay(1, 3)->GetName(), "Spring");
    // Day and month are not interchangeable: this asks for 3 January.
    EXPECT_EQ(holidays->FindYearDay(3, 1), nullptr);
}

TEST_F(HolidaysTest, AssignCopiesTheHolidaysAndTheListIsFoundByKind) {
    THolidaysList* list = NewHolidays();
    THolidaysList* other = nullptr;
    InTransaction([&] {
        list->GetHolidays()->Add(25, 12, "Christmas");
        TModelObject::Create<TDayList>(Lists, "Tessornet_01 closures");
        other = TModelObject::Create<THolidaysList>(Lists, "Second");
        // Assign has to replace this day, not add to it, which is why the count below is 1.
        other->GetHolidays()->Add(1, 1, "New Year");
        other->Assign(list);
    });
    // The name is copied along with the days, so two lists in the set now share it.
    EXPECT_EQ(other->GetName(), "Holidays");
    ASSERT_EQ(other->GetHolidays()->GetCount(), 1);
    // The copy holds its own day objects, so editing one list does not change the other.
    EXPECT_NE(other->GetHolidays()->GetDays(0), list->GetHolidays()->GetDays(0));
    EXPECT_EQ(other->GetHolidays()->FindYearDay(25, 12)->GetName(), "Christmas");
    // The set also holds a plain day list and a second holidays list; the holidays list created
    // first is the one returned.
    EXPECT_EQ(Lists->GetHolidaysList(), list);
    InTransaction(
        [&] { EXPECT_EQ(NewCollection<TDayListSet>(false, _DayList)->GetHolidaysList(), nullptr); });
}

TEST_F(HolidaysTest, AnAccessExceptionTakesOnlyAOneDaySchedule) {
    TSchedule* daily = nullptr;
    TSchedule* weekly = nullptr;
    TAccessException* exception = nullptr;
    THolidaysList* list = NewHolidays();
    InTransaction([&] {
        auto* schedules = NewCollection<TScheduleSet>(true, _Schedule);
        daily = TModelObject::Create<TSchedule>(schedules, "Tessornet_01 holiday hours");
        weekly = TModelObject::Create<TSchedule>(schedules, "Tessornet_01 week");
        weekly->SetIsWeek(true);
        auto* exceptions = NewCollection<TAccessExceptionSet>(false, _AccessException);
        exception = TModelObject::Create<TAccessException>(exceptions, "On holidays");
        exception->SetDayList(list);
        exception->SetSchedule(daily);
        // The weekly schedule is refused and the daily one set before it stays, as the check after
        // the transaction shows.
        EXPECT_EQ(MessageOf([&] { exception->SetSchedule(weekly); }), "One-day schedule must be specified");
    });
    EXPECT_EQ(exception->GetSchedule(), daily);
    EXPECT_EQ(exception->GetDayList(), list);
    // Null passes the one-day check and clears the schedule.
    InTransaction([&] { exception->SetSchedule(nullptr); });
    EXPECT_EQ(exception->GetSchedule(), nullptr);
}
