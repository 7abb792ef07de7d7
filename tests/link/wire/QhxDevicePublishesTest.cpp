// What simulated controllers publish on their own, as the connection manager hands it on: log records
// (unless receiving is switched off) and source states with the loss and return of a controller.
#include "QhxSimulatorFixture.h"

#include "core/registry/KordRegistry.h"
#include "rtl/Trace.h"
#include "support/SqlFixture.h"

#include <gtest/gtest.h>

namespace kord {
namespace {

using test::WaitFor;

// The manager's hooks fill Logs and Reports while the test body polls them, so both sides take the
// Mutex inherited from the fixture. Each test plays its own controller with a distinct serial.
class QhxDevicePublishesTest : public test::QhxSimulatorTest {
protected:
    void SetUp() override {
        QhxSimulatorTest::SetUp();
        // One test switches receiving off in the registry, so it is put on here and again in
        // TearDown, even after a failed assertion.
        ASSERT_TRUE(KordRegistry().SetBoolean("", "ReceivingEventsEnabled", true));
        Manager->SetControllerHooks(
            {[this](TDevice* device, const TQhxNativeMcLogRecord* records, int32_t count) {
                 std::lock_guard lock(Mutex);
                 for (int32_t i = 0; i < count; ++i)
                     Logs.emplace_back(device, records[i].Code, records[i].Aux);
             },
             [this](TDevice* device, const TQhxNativeMcSourceState*, int32_t count) {
                 // The states themselves are not looked at; how many came and their place among
                 // the connection reports is enough.
                 std::lock_guard lock(Mutex);
                 Reports.push_back({device, "states", count});
             },
             {},
             {}});
        // the framework's hook keeps the inquired state; this one does the same without a database
        Manager->SetHooks({[this](TDevice* device, int32_t kind) {
                               // The model change is committed before Mutex is taken, so the lock
                               // is not held over a transaction. A kind other than lost or
                               // restored leaves the inquired state as it was.
                               InTransaction([&] {
                                   if (kind == dcsLost) device->SetInquiredState(isDisconnected);
                                   if (kind == dcsRestored) device->SetInquiredState(isNormal);
                               });
                               std::lock_guard lock(Mutex);
                               Reports.push_back({device,
                                                  kind == dcsLost       ? "lost"
                                                  : kind == dcsRestored ? "restored"
                                                                        : "undetermined",
                                                  0});
                           },
                           {},
                           {},
                           ReadInquiredState});
    }
    void TearDown() override {
        // One test raises this trace level. Resetting it here also covers a test that an assertion
        // ended early.
        TTracer::GetInstance().SetDebugLevel("QhxConnectionManager", 0);
        EXPECT_TRUE(KordRegistry().SetBoolean("", "ReceivingEventsEnabled", true));
        // Runs last and stops the manager while Logs, Reports and Mutex still exist, so a late
        // hook call finds them alive.
        QhxSimulatorTest::TearDown();
    }

    // Counts the input records for one input number, which is the record's Aux. Records with other
    // codes, such as that of a presented card, are left out, so the total in Logs can be higher
    // than these counts together.
    int CountLogs(uint16_t aux) {
        std::lock_guard lock(Mutex);
        return static_cast<int>(std::count_if(Logs.begin(), Logs.end(), [&](const auto& log) {
            return (std::get<1>(log) == qhx::secInputNormal || std::get<1>(log) == qhx::secInputShorted) &&
                   std::get<2>(log) == aux;
        }));
    }

    // Count is filled for "states" only; the connection reports carry 0.
    struct TReport {
        TDevice* Device;
        std::string What;
        int32_t Count;
    };
    std::vector<std::tuple<TDevice*, uint32_t, uint16_t>> Logs;
    // One list for source states and connection changes alike, because the order between the two
    // is what gets tested.
    std::vector<TReport> Reports;
};

TEST_F(QhxDevicePublishesTest, LogsStopWithinTenSecondsOfReceivingBeingSwitchedOff) {
    int sim = 0;
    TDevice* device = AddConnectedController(577, {0x4B, 0, 0, 0, 0x21, 0x01}, "4B0000002101", sim);
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(Simulator("input", sim, "1 1"), "ok");
    ASSERT_TRUE(WaitFor([&] { return CountLogs(1) == 1; }));
    {
        // The hook may append at this moment and move the vector's storage, so even a single look
        // at an element needs the lock.
        std::lock_guard lock(Mutex);
        EXPECT_EQ(std::get<0>(Logs.back()), device);
    }

    // read at most every 10 seconds: the switch is not seen yet
    ASSERT_TRUE(KordRegistry().SetBoolean("", "ReceivingEventsEnabled", false));
    // 5 seconds after the change the earlier reading still holds, so the record of input 2 must
    // get through.
    ClockOffsetMs += 5000;
    ASSERT_EQ(Simulator("input", sim, "2 1"), "ok");
    ASSERT_TRUE(WaitFor([&] { return CountLogs(2) == 1; }));

    // later than 10 seconds: refused, and the controller keeps its records
    ClockOffsetMs += 6000;
    // The clock now stands 5 + 6 = 11 seconds past the change, and it is moved before the input,
    // so this record meets the new reading.
    ASSERT_EQ(Simulator("input", sim, "3 1"), "ok");
    // An absence cannot be waited for with a condition; the record gets 700 ms in which it could
    // wrongly arrive.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_EQ(CountLogs(3), 0);

    // on again: the kept records arrive, once
    ASSERT_TRUE(KordRegistry().SetBoolean("", "ReceivingEventsEnabled", true));
    // Another 11 seconds make the manager read the switch again. No new input is given, so the
    // record of input 3 can only be the one kept.
    ClockOffsetMs += 11000;
    ASSERT_TRUE(WaitFor([&] { return CountLogs(3) == 1; }));
    // Leaves time for a second delivery, which would raise the count to 2.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(CountLogs(3), 1);
    EXPECT_EQ(CountLogs(1), 1);
}

TEST_F(QhxDevicePublishesTest, LogsThatNobodyCanTakeAreRefusedWithTheirReason) {
    int sim = 0;
    TDevice* device = AddConnectedController(577, {0x4B, 0, 0, 0, 0x22, 0x01}, "4B0000002201", sim);
    ASSERT_NE(device, nullptr);
    // Taken while the controller is in contact, so the last attempt has a valid connection with a
    // device and can fail only for want of a handler.
    const QhxHandle connection = Record(NativeHandle(device)).Slots[0].Connection;
    TQhxNativeMcLogRecord record{};
    std::vector<std::string> messages;
    RunOn([&] {
        // Catches inside the call, so one refusal does not keep the following attempts from
        // running.
        auto attempt = [&](QhxHandle handle) {
            try {
                Manager->Sessions().SaveLog(handle, &record, 1);
                messages.push_back("taken");
            } catch (const std::exception& e) {
                messages.push_back(e.what());
            }
        };
        attempt(100000);
        attempt(Manager->GetHost());
        // Comes after the first two attempts, which must be refused for their handle while a
        // handler is still assigned.
        Manager->SetControllerHooks({});
        attempt(connection);
    });
    EXPECT_EQ(messages, (std::vector<std::string>{"Cannot save log: invalid connection 100000",
                                                  "Cannot save log: connection not associated with device",
                                                  "Cannot save log: handler is not assigned"}));
}

TEST_F(QhxDevicePublishesTest, ADisconnectedPublishReportsTheLossAndTheNextOneTheReturnFirst) {
    int sim = 0;
    TDevice* device = AddConnectedController(577, {0x4B, 0, 0, 0, 0x23, 0x01}, "4B0000002301", sim);
    ASSERT_NE(device, nullptr);
    // Returns a copy made under the lock. Iterators are valid only within one copy, so the
    // conditions below store it before searching.
    auto reports = [&] {
        std::lock_guard lock(Mutex);
        std::vector<std::string> what;
        for (const TReport& report : Reports)
            if (report.Device == device) what.push_back(report.What);
        return what;
    };
    RunOn([&] { InTransaction([&] { device->SetInquiredState(isNormal); }); });
    // States must be flowing normally first; only then are the reports cleared and the loss
    // started.
    ASSERT_TRUE(WaitFor([&] { return !reports().empty() && reports().back() == "states"; }));
    {
        std::lock_guard lock(Mutex);
        Reports.clear();
    }
    Sim.Inspect(sim, 0, [](qhx::TSimController& c) { c.Mode = qhxNativeMcStateDisconnected; });
    // states sent before the change may still arrive first: the loss is what is waited for
    auto firstLoss = [](const std::vector<std::string>& what) {
        return std::find(what.begin(), what.end(), "lost");
    };
    ASSERT_TRUE(WaitFor([&] {
        const auto what = reports();
        return firstLoss(what) != what.end();
    }));
    Sim.Inspect(sim, 0, [](qhx::TSimController& c) { c.Mode = 0; });
    ASSERT_TRUE(WaitFor([&] {
        const auto what = reports();
        // Searching from the first loss skips states that were sent before it. Without a loss the
        // search starts at the end and finds nothing.
        return std::find(firstLoss(what), what.end(), "states") != what.end();
    }));
    const std::vector<std::string> what = reports();
    // the states of the loss itself are not handed on; the first states after it follow the return
    const auto lost = firstLoss(what);
    // With "states", "lost", "lost", "restored", "states" the loss is at 1 and these states at 4:
    // the entry at 3 must be the return, and those at 1 and 2 losses.
    const auto firstStates = std::find(lost, what.end(), "states");
    // At least one loss and the return lie between; this also keeps the step back from firstStates
    // within the range.
    ASSERT_GE(firstStates - lost, 2);
    EXPECT_EQ(*(firstStates - 1), "restored");
    EXPECT_TRUE(std::all_of(lost, firstStates - 1, [](const std::string& w) { return w == "lost"; }));
}

TEST_F(QhxDevicePublishesTest, AKeptLogIsHandedOverWhenAskedForAndCanBeEmptiedLeavingTheControllerVirgin) {
    // this controller publishes no log records of its own
    qhx::TSimulator::TOptions options;
    options.PublishLogs = false;
    qhx::TSimulator keeping(options);
    int sim = 0;
    TDevice* device = AddConnectedController(keeping, 577, {0x4B, 0, 0, 0, 0x24, 0x01}, "4B0000002401", sim);
    ASSERT_NE(device, nullptr);
    test::TTraceCapture trace;
    TTracer::GetInstance().SetDebugLevel("QhxConnectionManager", 1);
    const std::string n = std::to_string(sim);
    // The refused card leaves a record in the controller's log, and the next command adds two
    // input records, 1 and 2: three in all.
    ASSERT_EQ(keeping.Execute("card " + n + " 1 00A1B2C3D4"), "denied");
    ASSERT_EQ(keeping.Execute("log " + n + " 2"), "ok");
    auto logs = [&] {
        std::lock_guard lock(Mutex);
        return Logs.size();
    };
    // Gives the records time to arrive unasked, which they must not.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(logs(), 0u);

    Manager->Commands().GetLogEntire(device);
    ASSERT_TRUE(WaitFor([&] { return logs() == 3; }));
    EXPECT_EQ(CountLogs(1), 1);
    EXPECT_EQ(CountLogs(2), 1);
    // the records were traced field by field: the card and the serial, and the time as a date
    const std::string text = trace.Text();
    EXPECT_NE(text.find("    FCardId = 00A1B2C3D4"), std::string::npos) << text;
    EXPECT_NE(text.find("    FSerial = 4B0000002401"), std::string::npos);
    EXPECT_NE(text.find("    FDateTime = 20"), std::string::npos);

    // emptied to the last record, then virgin
    ASSERT_EQ(keeping.Execute("log " + n + " 2"), "ok");
    // The second round hands over just the two new records, 3 + 2 = 5, so those already fetched do
    // not come again.
    Manager->Commands().GetFullLogAndSetVirgin(device);
    // The mode is the last thing to change, so once it is virgin the log counts can be checked
    // without further waiting.
    ASSERT_TRUE(WaitFor([&] {
        uint8_t mode = 0;
        keeping.Inspect(sim, 0, [&](qhx::TSimController& c) { mode = c.Mode; });
        return mode == qhxNativeMcStateDeviceVirgin;
    }));
    EXPECT_EQ(logs(), 5u);
    EXPECT_EQ(CountLogs(1), 2);
    keeping.Inspect(sim, 0, [&](qhx::TSimController& c) { EXPECT_TRUE(c.Log.empty()); });
}

} // namespace
} // namespace kord
