#pragma once
// An office behind "Main door" of Tessornet_01 (its entrance leads in, its exit out), the schedules of a
// 09:00-18:00 day with a 13:00-14:00 break, and people whose worktime schemes require the office on
// those hours; passages through the door are controller events in the event log.
#include "../reports/EventModelFixture.h"

#include "core/attendance/TimeRegistration.h"
#include "core/events/HardwareEvent.h"
#include "core/personnel/Assignment.h"
#include "core/personnel/CardHolder.h"
#include "core/personnel/Person.h"
#include "core/personnel/PersonLocationAdjustment.h"
#include "core/personnel/TimeRegistrationRule.h"
#include "core/personnel/WTDeviations.h"
#include "core/personnel/WTScheme.h"
#include "core/registry/KordRegistry.h"
#include "core/time/DateTime.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace kord::test {

inline constexpr double Hour = 1.0 / 24;
inline constexpr double Minute = 1.0 / 1440;
inline constexpr int32_t PassInCode = 8;  // a granting at the door's entrance reader
inline constexpr int32_t PassOutCode = 9; // a granting at its exit reader

class AttendanceTest : public EventModelTest {
protected:
    void SetUp() override {
        EventModelTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        Client->InTransaction([&] {
            Door = AddTwoSidedDoor("Main door");
            Office = TModelObject::Create<TRoom>(Rooms, "Office");
            Office->GetEntrances()->Add(Door->GetEntrance());
            Office->GetExits()->Add(Door->GetExit());
            Hall = TModelObject::Create<TRoom>(Rooms, "Hall");
            OfficeHours = NewSchedule("Office hours", {9 * Hour, 18 * Hour});
            Lunch = NewSchedule("Lunch", {13 * Hour, 14 * Hour});
        });
    }

    void TearDown() override {
        EXPECT_TRUE(KordRegistry().SetInteger("", "WTUndefinedIntervalProcessingMode", 0));
        EXPECT_TRUE(KordRegistry().SetBoolean("", "LastIntervalIncluded", false));
        EventModelTest::TearDown();
    }

    // A one-day schedule with one interval (times of day). Inside a transaction.
    static TSchedule* NewSchedule(const std::string& name, TInterval times) {
        auto* schedule = TModelObject::Create<TSchedule>(Schedules, name);
        schedule->SetPeriod(1);
        schedule->GetDayIntervals()->GetTimeLine(0)->AddInterval(times);
        return schedule;
    }

    // A rule of the scheme on a schedule. Inside a transaction.
    TTRRulePeriodic* AddRule(TWTScheme* scheme, TTimeRegistrationSubject subject, TSchedule* schedule,
                             TRoom* room = nullptr, double tax = 0) {
        auto* rule = TModelObject::Create<TTRRulePeriodic>(scheme->GetTRRules(), "");
        rule->SetRoom(room ? room : Office);
        rule->SetSubject(subject);
        rule->SetSchedule(schedule);
        rule->SetStartDate(Day - 28);
        rule->SetTax(tax);
        return rule;
    }

    // A person with a card whose own scheme requires the office from 09:00 to 18:00 but for the
    // break. Inside a transaction.
    TCardHolder* NewPerson(const std::string& name, const std::string& cardCode, TSchedule* hours = nullptr) {
        TCardHolder* person = TCardHolder::Create<TPerson>(Personnel, name, nullptr);
        TCard::Create(Cards, name + " card", cardCode)->SetCardHolder(person);
        TWTScheme* scheme = person->GetWorktimeScheme();
        if (!scheme) throw Exception("a person at the root has a scheme of its own");
        AddRule(scheme, trsRequiredStayingIn, hours ? hours : OfficeHours);
        AddRule(scheme, trsBreak, Lunch);
        return person;
    }

    // A worktime exception of the person. Inside a transaction.
    TTRRuleSingle* AddException(TCardHolder* person, TTimeRegistrationSubject subject, TInterval interval,
                                TRoom* room = nullptr, double tax = 0) {
        auto* rule = TModelObject::Create<TTRRuleSingle>(TimeRegistrationExceptions, "Exception");
        rule->SetRoom(room ? room : Office);
        rule->SetSubject(subject);
        rule->SetInterval(interval);
        rule->SetTax(tax);
        rule->GetCardHolders()->Add(person);
        return rule;
    }

    // Passages through the door: hours after the day's midnight, in (true) or out.
    void Pass(const std::string& cardCode, const std::vector<std::pair<double, bool>>& passages) {
        Client->InTransaction([&] {
            for (const auto& [hours, in] : passages)
                THardwareEvent::Create(Client->Storage, Day + hours * Hour, Controller,
                                       in ? PassInCode : PassOutCode, cardCode, 0);
        });
    }

    // Every line of the person over the day, with a batch of its own unless one is given.
    TTimeRegistrationResult Lines(TCardHolder* person, TWorktimeDeviationTypes deviations = {},
                                  TStayingInData* batch = nullptr, TInterval period = {}) {
        TStayingInData own;
        if (!batch) {
            own.SetCardHolders({person});
            batch = &own;
        }
        TTimeRegistrationTypes all;
        all.set();
        TTimeRegistrationResult result;
        Client->InTransaction([&] {
            GetTimeRegistration(person, IsEmptyInterval(period) ? TInterval{Day, Day + 1} : period, all,
                                deviations, batch, result);
        });
        return result;
    }

    // The line's intervals that meet [from, to) days after the day, "hh:nn-hh:nn" each, a day offset
    // in brackets for an end on another day.
    std::string Spans(const TTimeLinePtr& line, double from = 0, double to = 1) const {
        std::string text;
        if (!line) return "none";
        auto moment = [&](double t) {
            const long long minutes = std::llround((t - Day) * 1440);
            const long long day = minutes >= 0 ? minutes / 1440 : -((-minutes + 1439) / 1440);
            const long long ofDay = minutes - day * 1440;
            char buffer[32];
            std::snprintf(buffer, sizeof buffer, "%02lld:%02lld", ofDay / 60, ofDay % 60);
            return std::string(buffer) +
                   (day == 0 ? "" : "(" + std::string(day > 0 ? "+" : "") + std::to_string(day) + ")");
        };
        for (const TInterval& interval : line->GetIntervalArray()) {
            if (interval.Finish <= Day + from || interval.Start >= Day + to) continue;
            if (!text.empty()) text += " ";
            text += moment(interval.Start) + "-" + moment(interval.Finish);
        }
        return text;
    }

    // Anna's day: in at 09:10, out at noon, back at 12:30, out to lunch at 13:10, back at 13:50, home
    // at 17:50.
    TCardHolder* NewAnna(const std::string& cardCode = "0000012345") {
        TCardHolder* anna = nullptr;
        Client->InTransaction([&] { anna = NewPerson("Anna", cardCode); });
        Pass(cardCode, {{9 + 10.0 / 60, true},
                        {12, false},
                        {12.5, true},
                        {13 + 10.0 / 60, false},
                        {13 + 50.0 / 60, true},
                        {17 + 50.0 / 60, false}});
        return anna;
    }

    // Monday 2 March 2026.
    const double Day = EncodeDate(2026, 3, 2);
    TPhysicalDoor* Door = nullptr;
    TRoom *Office = nullptr, *Hall = nullptr;
    TSchedule *OfficeHours = nullptr, *Lunch = nullptr;
};

// The stored day that the tests which only read share: one database per test program (the suite runs
// in one process), filled by its first test. Anna's day; Fred, in from 08:30 to 18:30; Dana, with a
// reason to be out from 10:00 to 11:00 and to be in from 18:00 to 20:00; Erin, in at 09:00, out at
// noon and in again at 12:30.
class StoredDayTest : public AttendanceTest {
protected:
    static void TearDownTestSuite() {
        if (!Shared) return;
        Shared->AttendanceTest::TearDown();
        Shared.reset();
    }

    void SetUp() override {
        if (!Shared) {
            Shared = MakeShared();
            Shared->AttendanceTest::SetUp();
            if (!IsSkipped() && !HasFatalFailure()) Shared->Fill();
            if (IsSkipped() || HasFatalFailure()) {
                TearDownTestSuite();
                return;
            }
        }
        // This test's view of the shared objects; the client stays the shared one's.
        Client.reset(Shared->Client.get());
        Controller = Shared->Controller;
        Door = Shared->Door;
        Office = Shared->Office;
        Hall = Shared->Hall;
        OfficeHours = Shared->OfficeHours;
        Lunch = Shared->Lunch;
        Anna = Shared->Anna;
        Fred = Shared->Fred;
        Dana = Shared->Dana;
        Erin = Shared->Erin;
    }

    void TearDown() override { (void)Client.release(); }

    // The connection string of the shared database.
    static const std::string& Database() { return Shared->OwnDatabase(); }

    TCardHolder *Anna = nullptr, *Fred = nullptr, *Dana = nullptr, *Erin = nullptr;

private:
    void Fill() {
        Anna = NewAnna();
        Client->InTransaction([&] {
            Fred = NewPerson("Fred", "0000077777");
            Dana = NewPerson("Dana", "0000004242");
            AddException(Dana, trsReasonedStayingOut, {Day + 10 * Hour, Day + 11 * Hour});
            AddException(Dana, trsReasonedStayingIn, {Day + 18 * Hour, Day + 20 * Hour});
            Erin = NewPerson("Erin", "0000031337");
        });
        Pass("0000077777", {{8.5, true}, {18.5, false}});
        Pass("0000031337", {{9, true}, {12, false}, {12.5, true}});
    }

    class TSharedDay;
    static std::unique_ptr<StoredDayTest> MakeShared();
    static inline std::unique_ptr<StoredDayTest> Shared;
};

// The fixture object that holds the shared day; it runs no test of its own.
class StoredDayTest::TSharedDay : public StoredDayTest {
    void TestBody() override {}
};

inline std::unique_ptr<StoredDayTest> StoredDayTest::MakeShared() {
    return std::make_unique<TSharedDay>();
}

} // namespace kord::test
