/*
 * Checks the order in which a service host starts and stops its parts, including when a part
 * raises. Each test registers named start and stop callbacks that append to one shared log, runs
 * the host, then compares the whole log, so a missing, repeated or misplaced call fails it. The
 * callbacks hold a pointer to the log's owner, which is therefore declared before the host and
 * outlives it.
 */
#include "service/ServiceHost.h"

#include "rtl/Exception.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kord;

namespace {

// Parts that write what they do into one log; the part named in failOnStart raises while starting,
// the one in failOnStop while stopping.
struct TParts {
    std::vector<std::string> Log;
    std::string FailOnStart, FailOnStop;

    void AddTo(TServiceHost& host, const std::vector<std::string>& names) {
        for (const auto& name : names)
            host.Add(
                name,
                [this, name] {
                    // Raises before logging, so a part that fails to start leaves no start entry.
                    if (name == FailOnStart) throw Exception(name + " cannot start");
                    Log.push_back("start " + name);
                },
                [this, name] {
                    // Logged before the raise, so a failing stop still shows that it was called.
                    Log.push_back("stop " + name);
                    if (name == FailOnStop) throw Exception(name + " cannot stop");
                });
    }
};

} // namespace

TEST(ServiceHostTest, StartsInOrderAndStopsInReverse) {
    TParts parts;
    {
        TServiceHost host;
        parts.AddTo(host, {"database client", "backup job", "watchdog"});
        host.Start();
        EXPECT_TRUE(host.GetStarted());
        EXPECT_EQ(parts.Log,
                  (std::vector<std::string>{"start database client", "start backup job", "start watchdog"}));
        parts.Log.clear();
        host.Stop();
        EXPECT_FALSE(host.GetStarted());
        host.Stop(); // a second stop stops nothing again
    }
    // Compared after the host is gone, so a destructor that stopped the parts again would show up
    // as extra entries.
    EXPECT_EQ(parts.Log,
              (std::vector<std::string>{"stop watchdog", "stop backup job", "stop database client"}));

    // The destructor stops what is still running.
    parts.Log.clear();
    {
        TServiceHost host;
        parts.AddTo(host, {"database client", "backup job"});
        host.Start();
    }
    EXPECT_EQ(parts.Log, (std::vector<std::string>{"start database client", "start backup job",
                                                   "stop backup job", "stop database client"}));
}

TEST(ServiceHostTest, AFailedStartStopsThePartsAlreadyStarted) {
    TParts parts;
    parts.FailOnStart = "device manager";
    TServiceHost host;
    parts.AddTo(host, {"database client", "backup job", "device manager", "web service"});
    try {
        host.Start();
        ADD_FAILURE() << "the start must fail";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "device manager cannot start");
    }
    EXPECT_FALSE(host.GetStarted());
    // The failed "device manager" is not stopped, and "web service" after it is never started.
    EXPECT_EQ(parts.Log, (std::vector<std::string>{"start database client", "start backup job",
                                                   "stop backup job", "stop database client"}));
}

TEST(ServiceHostTest, APartThatFailsToStopLeavesTheOthersStopping) {
    TParts parts;
    parts.FailOnStop = "backup job";
    TServiceHost host;
    parts.AddTo(host, {"database client", "backup job", "watchdog"});
    // Added last, so its turn to stop comes first: the missing stop function must not keep the
    // other three from stopping.
    host.Add(
        "no stop", [] {}, nullptr);
    host.Start();
    parts.Log.clear();
    host.Stop();
    // "stop database client" follows the part that raised, and the exception must not leave
    // Stop().
    EXPECT_EQ(parts.Log,
              (std::vector<std::string>{"stop watchdog", "stop backup job", "stop database client"}));
}
