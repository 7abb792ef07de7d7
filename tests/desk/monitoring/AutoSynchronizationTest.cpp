// The workstation's daily automatic synchronisation on an injected clock, on each engine: when it runs,
// that it runs once per window, what it stores, and that nothing is synchronised when the operator
// stops the countdown or the run's mark cannot be stored.
#include "desk/editors/EditorFixture.h"

#include "core/settings/Settings.h"
#include "core/time/DateTime.h"
#include "desk/monitoring/AutoSynchronization.h"
#include "rtl/Exception.h"

using namespace kord;
using namespace kord::test;

namespace {

constexpr const char* Workstation = "Tessornet-ws";

class AutoSynchronizationTest : public EditorTest {
protected:
    struct TCase {
        const char* Name;
        double Now;
        double LastRun;
        const char* HostName;
        bool TodayOnly;
        bool Stop;         // the operator stops the countdown
        bool MarkFails;    // storing the run's mark fails
        bool Countdown;    // expected: the countdown was shown
        bool Synchronized; // expected: the controllers were synchronised
        bool StoredMark;   // expected: the run's time is stored
        bool StillEnabled; // expected: still enabled afterwards
    };

    void Configure(const TCase& c) {
        Change([&] {
            Settings->SetAutoSynchronizationEnabled(true);
            Settings->SetAutoSynchronizationHostName(Workstation);
            Settings->SetAutoSynchronizationTime(22.0 / 24);
            Settings->SetAutoSynchronizationFinishTime(2.0 / 24);
            Settings->SetAutoSynchronizationTodayOnly(c.TodayOnly);
            Settings->SetLastAutoSynchronizationTime(c.LastRun);
        });
    }
    // The stored settings as a second client reads them: the last run and whether still enabled.
    std::pair<double, bool> Stored() {
        TClient other(ConnectionString());
        std::lock_guard lock(*other.Storage);
        const TSettings* stored = other.LoadIn(Settings);
        return {stored->GetLastAutoSynchronizationTime(), stored->GetAutoSynchronizationEnabled()};
    }
};

TEST_F(AutoSynchronizationTest, RunsOncePerWindowOnTheNamedHostOnly) {
    const double day = EncodeDate(2026, 12, 16);
    const auto time = [&](double hours) { return day + hours / 24; };
    const TCase cases[] = {
        // 22:00 to 02:00: at 23:00 the window began today, at 01:00 yesterday.
        {"23:00", time(23), 0, Workstation, false, false, false, true, true, true, true},
        {"01:00", time(25), 0, Workstation, false, false, false, true, true, true, true},
        {"host names compare as the service compares them", time(23), 0, "TESSORNET-WS", false, false, false,
         true, true, true, true},
        // After a run in this window its mark lies after the start.
        {"once per window", time(23.5), time(23), Workstation, false, false, false, false, false, false,
         true},
        {"a run in yesterday's window does not count", time(23), time(1), Workstation, false, false, false,
         true, true, true, true},
        {"outside the window", time(12), 0, Workstation, false, false, false, false, false, false, true},
        {"another computer's", time(23), 0, "Tessornet-other", false, false, false, false, false, false,
         true},
        {"today only switches itself off", time(23), 0, Workstation, true, false, false, true, true, true,
         false},
        {"stopped in the countdown", time(23), 0, Workstation, false, true, false, true, false, true, true},
        {"the mark cannot be stored", time(23), 0, Workstation, false, false, true, false, false, false,
         true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Configure(c);
        bool countdown = false, synchronized = false;
        std::vector<std::string> errors;
        TAutoSynchronization run({[&] { return c.Now; }, [&] { return std::string(c.HostName); },
                                  [&] {
                                      countdown = true;
                                      return !c.Stop;
                                  },
                                  [&] { synchronized = true; },
                                  [&](const std::string& message) { errors.push_back(message); }});
        if (c.MarkFails) run.SetBeforeCommit([] { throw Exception("Tessornet storage refused"); });
        EXPECT_EQ(run.Run(), c.Synchronized);
        EXPECT_EQ(countdown, c.Countdown);
        EXPECT_EQ(synchronized, c.Synchronized);
        const auto [last, enabled] = Stored();
        EXPECT_EQ(last == c.Now, c.StoredMark) << last;
        EXPECT_EQ(enabled, c.StillEnabled);
        if (c.MarkFails)
            EXPECT_EQ(errors, std::vector<std::string>{
                                  "Automatic device synchronization failed\nTessornet storage refused"});
        else
            EXPECT_TRUE(errors.empty());
    }
}

TEST_F(AutoSynchronizationTest, AFailedSynchronizationIsShownAndTheMarkStays) {
    const double now = EncodeDate(2026, 12, 16) + 23.0 / 24;
    Configure({"", now, 0, Workstation, false, false, false, true, true, true, true});
    std::vector<std::string> errors;
    TAutoSynchronization run({[&] { return now; }, [] { return std::string(Workstation); },
                              [] { return true; }, [] { throw Exception("Tessornet_01 is unreachable"); },
                              [&](const std::string& message) { errors.push_back(message); }});
    EXPECT_FALSE(run.Run());
    EXPECT_EQ(errors, std::vector<std::string>{
                          "Automatic device synchronization failed\nTessornet_01 is unreachable"});
    EXPECT_EQ(Stored().first, now);
}

} // namespace
