#pragma once
// The attendance fixture in a zone with daylight saving (the changes on 29 March and 25 October 2026),
// with the schedules of a night shift and of a working week, for the worktime calculator's tests.
#include "AttendanceFixture.h"
#include "WorktimeText.h"

#include "core/attendance/PaymentCalculator.h"
#include "core/attendance/WorktimeCalculator.h"
#include "core/personnel/PersonGroup.h"
#include "support/LocalTime.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>

namespace kord::test {

class WorktimeTest : public AttendanceTest {
protected:
    void SetUp() override {
        Zone.emplace("CET-1CEST,M3.5.0,M10.5.0/3");
        AttendanceTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        Client->InTransaction([&] {
            NightHours = NewSchedule("Night hours", {0, 6 * Hour});
            NightHours->GetDayIntervals()->GetTimeLine(0)->AddInterval({22 * Hour, 1});
            // Monday to Friday (the rules' cycles start on a Monday).
            WeekdayHours = TModelObject::Create<TSchedule>(Schedules, "Weekdays");
            WeekdayHours->SetPeriod(7);
            for (int32_t day = 0; day < 5; ++day)
                WeekdayHours->GetDayIntervals()->GetTimeLine(day)->AddInterval({9 * Hour, 18 * Hour});
        });
    }

    void TearDown() override {
        EXPECT_TRUE(KordRegistry().SetInteger("", "WorktimeDetailReportMaskedDeviations", 0));
        AttendanceTest::TearDown();
        Zone.reset();
    }

    static std::string CardCode(int n) {
        char code[16];
        std::snprintf(code, sizeof code, "%010d", 7710000 + n);
        return code;
    }

    // The person's required hours (the first rule of its scheme). Inside a transaction.
    static void SetHours(TCardHolder* person, TSchedule* hours, double tax = 0) {
        TTimeRegistrationRule* rule = person->GetWorktimeScheme()->GetTRRules()->GetRule(0);
        static_cast<TTRRulePeriodic*>(rule)->SetSchedule(hours);
        rule->SetTax(tax);
    }

    // Inside a transaction.
    TPersonLocationAdjustment* AddAdjustment(TCardHolder* person, TRoom* room, TInterval interval) {
        auto* adjustment =
            TModelObject::Create<TPersonLocationAdjustment>(PersonLocationAdjustments, "Adjusted");
        adjustment->GetCardHolders()->Add(person);
        adjustment->SetRoom(room);
        adjustment->SetSingleInterval(interval);
        return adjustment;
    }

    // Passages hours after the given day's midnight, in (true) or out.
    void PassOn(double day, const std::string& cardCode,
                const std::vector<std::pair<double, bool>>& passages) {
        Client->InTransaction([&] {
            for (const auto& [hours, in] : passages)
                THardwareEvent::Create(Client->Storage, day + hours * Hour, Controller,
                                       in ? PassInCode : PassOutCode, cardCode, 0);
        });
    }

    // The person's worktime over the period, with the given calculator or a new one.
    const TWorktimeArray& Calculate(TCardHolder* person, const TInterval& period,
                                    TWorktimeCalculator* calculator = nullptr) {
        if (!calculator) {
            Own = std::make_unique<TWorktimeCalculator>();
            calculator = Own.get();
        }
        calculator->SetPerson(person);
        calculator->SetUniversum(period);
        Client->InTransaction([&] { calculator->Calculate(); });
        return calculator->GetArray();
    }

    std::optional<TScopedTimeZone> Zone;
    std::unique_ptr<TWorktimeCalculator> Own;
    TSchedule *NightHours = nullptr, *WeekdayHours = nullptr;
};

} // namespace kord::test
