// The checksum check's decisions after each retrieval pass, the encodings of the controller driver and
// the choice of a sub-device at a bus address.
#include "DriverFixture.h"

#include "core/hardware/Controller.h"
#include "core/hardware/PhysicalAccessPoint.h"
#include "link/framework/CRCChecker.h"
#include "link/framework/ControllerDriver.h"
#include "support/SqlFixture.h"
#include "support/WaitFor.h"

#include <atomic>
#include <gtest/gtest.h>

namespace kord {
namespace {

using test::WaitFor;

// A checker over two tables whose passes answer what the test gives, on the scheduler's thread.
struct TCheckerRun {
    // The callbacks set below capture this struct by pointer, so it has to stay where it is and
    // outlive the check; the tests wait for a result before it leaves scope.
    std::shared_ptr<TCRCChecker> Checker;
    std::atomic<int> Results{0};
    std::atomic<bool> Success{false};
    // Raised before the answer is called, so the first pass reaches the test's function as pass 1.
    std::atomic<int> Passes{0};

    // The records and both callbacks are in place before Start, because the passes run on another
    // thread and may begin at once. The 60 is the limit of passes that the missing-sum test runs
    // into.
    TCheckerRun(bool retryOnMismatch, std::function<void(TCRCChecker&, int pass)> answer) {
        Checker = std::make_shared<TCRCChecker>(nullptr, std::chrono::milliseconds(1), retryOnMismatch, 60);
        // The first argument is the table number and the last its expected checksum; the trace
        // test below reads them back as "Table = 3, Config CRC = beef".
        Checker->AddConfigCRC(2, 0, 0x1234);
        Checker->AddConfigCRC(3, 0, 0xBEEF);
        Checker->SetOnFinished([this](TCRCChecker&, bool success) {
            // Success is written before the count goes up: a test waits for Results and then reads
            // Success, and the other order could show it the initial false.
            Success = success;
            ++Results;
        });
        // The answer is captured by copy, since the constructor's parameter is gone by the time
        // later passes call it.
        Checker->SetQuery([this, answer](TCRCChecker& checker) { answer(checker, ++Passes); });
        Checker->Start();
    }
};

// Each case waits for one result and then checks how many passes it took. In RetrievingFinished
// the first flag says the pass was aborted and the second that it may be repeated.
TEST(CRCCheckerTest, EachPassEndsAsTheRulesSay) {
    // equal sums: success at the first pass
    TCheckerRun equal(false, [](TCRCChecker& c, int) {
        c.AddDeviceCRC(2, 0, 0x1234);
        c.AddDeviceCRC(3, 0, 0xBEEF);
        c.AddDeviceCRC(9, 9, 0x0000); // no record: ignored
        c.RetrievingFinished(false, true);
    });
    ASSERT_TRUE(WaitFor([&] { return equal.Results == 1; }));
    EXPECT_TRUE(equal.Success);
    EXPECT_EQ(equal.Passes, 1);

    // an aborted pass fails whatever the records hold
    TCheckerRun aborted(true, [](TCRCChecker& c, int) {
        c.AddDeviceCRC(2, 0, 0x1234);
        c.AddDeviceCRC(3, 0, 0xBEEF);
        c.RetrievingFinished(true, true);
    });
    ASSERT_TRUE(WaitFor([&] { return aborted.Results == 1; }));
    EXPECT_FALSE(aborted.Success);
    EXPECT_EQ(aborted.Passes, 1);

    // a mismatch without retry on mismatch fails at once, though a record is still missing
    TCheckerRun mismatch(false, [](TCRCChecker& c, int) {
        c.AddDeviceCRC(2, 0, 0x4321);
        c.RetrievingFinished(false, true);
    });
    ASSERT_TRUE(WaitFor([&] { return mismatch.Results == 1; }));
    EXPECT_FALSE(mismatch.Success);
    EXPECT_EQ(mismatch.Passes, 1);

    // a sum that comes at the third pass: the passes go on until then
    TCheckerRun late(false, [](TCRCChecker& c, int pass) {
        c.AddDeviceCRC(2, 0, 0x1234);
        if (pass == 3) c.AddDeviceCRC(3, 0, 0xBEEF);
        c.RetrievingFinished(false, true);
    });
    ASSERT_TRUE(WaitFor([&] { return late.Results == 1; }));
    EXPECT_TRUE(late.Success);
    EXPECT_EQ(late.Passes, 3);
    EXPECT_EQ(late.Checker->GetAttemptCount(), 3);
}

TEST(CRCCheckerTest, ASumMissingAfterSixtyPassesFailsAndIsTracedAsNotRetrieved) {
    // The capture has to exist before the checker starts, or lines from the first passes could be
    // lost.
    test::TTraceCapture trace;
    TCheckerRun missing(false, [](TCRCChecker& c, int) {
        c.AddDeviceCRC(2, 0, 0x1234);
        c.RetrievingFinished(false, true);
    });
    ASSERT_TRUE(WaitFor([&] { return missing.Results == 1; }));
    EXPECT_FALSE(missing.Success);
    EXPECT_EQ(missing.Passes, 60);
    const std::string text = trace.Text();
    // A sum that never came is printed as 0000, just like a real zero, so the words at the end of
    // the line are what tells the two apart.
    EXPECT_NE(text.find("CRC: Table = 3, Config CRC = beef, Device CRC = 0000 - not retrieved"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("CRC: Table = 2, Config CRC = 1234, Device CRC = 1234 - retrieved"),
              std::string::npos);

    // not repeatable: the first pass reports
    TCheckerRun once(false, [](TCRCChecker& c, int) { c.RetrievingFinished(false, false); });
    ASSERT_TRUE(WaitFor([&] { return once.Results == 1; }));
    EXPECT_FALSE(once.Success);
    EXPECT_EQ(once.Passes, 1);
}

TEST(ControllerEncodingTest, OneTableServesEveryEncoding) {
    struct TCase {
        int32_t Encoded;
        int32_t Expected;
    };
    // A value without a row falls back: input usage 14, output usage 9 and working mode 4 encode
    // to 0, and the unknown device mode 99 decodes to cmOffline. The schedule event packs its two
    // arguments as 126 + 2 * 256 + 1 * 65536 = 66174.
    const TCase cases[] = {
        {TControllerDriver::EncodeControllerMode(cmVirgin), 15},
        {TControllerDriver::EncodeControllerMode(cmOffline), 17},
        {TControllerDriver::EncodeControllerMode(cmRegister), 1},
        {TControllerDriver::EncodeControllerMode(cmSlave), 20},
        {TControllerDriver::EncodeControllerMode(cmLoading), 0},
        {TControllerDriver::DecodeControllerMode(0), cmLoading},
        {TControllerDriver::DecodeControllerMode(15), cmVirgin},
        {TControllerDriver::DecodeControllerMode(17), cmOffline},
        {TControllerDriver::DecodeControllerMode(99), cmOffline},
        {TControllerDriver::EncodeAccessPointMode(apmClosed), 2},
        {TControllerDriver::EncodeAccessPointMode(apmOpened), 1},
        {TControllerDriver::EncodeInputUsage(5), 23},
        {TControllerDriver::EncodeInputUsage(7), 22},
        {TControllerDriver::EncodeInputUsage(18), 44},
        {TControllerDriver::EncodeInputUsage(14), 0},
        {TControllerDriver::EncodeOutputUsage(6), 14},
        {TControllerDriver::EncodeOutputUsage(9), 0},
        {TControllerDriver::EncodeOutputWorkingMode(3), 4},
        {TControllerDriver::EncodeOutputWorkingMode(4), 0},
        {TControllerDriver::EncodeReaderType(rtAutomatic), 3},
        {TControllerDriver::EncodeScheduleEvent(2, 1), 126 + 512 + 65536},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cases[i].Encoded, cases[i].Expected) << "case " << i;
    // every row answers its own lookup: no kind shadows another
    for (const TControllerEncodingRow& row : ControllerEncodings())
        if (row.Kind != ceControllerModeDecode) {
            EXPECT_EQ(EncodeControllerValue(row.Kind, row.Model), row.Device);
        }

    int32_t mode = 0;
    uint32_t states = 0;
    // The low digit of 0x72 is 2, the value closed encodes to above, and the digit 7 sets the bits
    // 0x10, 0x20 and 0x40, which give the three flags.
    TControllerDriver::DecodeAccessPointState(0x72, mode, states);
    EXPECT_EQ(mode, apmClosed);
    EXPECT_EQ(states, apsBurglary | apsFire | apsAlarm);
    // The same variables are used again, so the exact comparison below also shows that the flags
    // of the access point do not linger in the output's states.
    TControllerDriver::DecodeOutputState(0x3, mode, states);
    EXPECT_EQ(mode, omOn);
    EXPECT_EQ(states, osTrouble);
}

class ControllerSubDeviceTest : public test::DriverModelTest {};

TEST_F(ControllerSubDeviceTest, ABusAddressPrefersAnEnabledDevice) {
    RegisterAllDrivers();
    TDevice* master = nullptr;
    TDevice* first = nullptr;
    TDevice* second = nullptr;
    TDevice* third = nullptr;
    // Three devices share address 5 on one bus and the first is disabled, so the lookup has to
    // pass over it and take the next enabled one in order.
    InTransaction([&] {
        master = TDeviceDriver::AddNewDevice(577, "Tessornet_01", nullptr, 0);
        TDeviceDriver::CreatePortsByNames(master, {"RS485"}, {PortMediaRs485});
        TPort* bus = master->GetPortByMedia(PortMediaRs485);
        first = TDeviceDriver::AddNewDevice(577, "Tessornet_01 bus 5 a", bus, 5);
        second = TDeviceDriver::AddNewDevice(577, "Tessornet_01 bus 5 b", bus, 5);
        third = TDeviceDriver::AddNewDevice(577, "Tessornet_01 bus 5 c", bus, 5);
        ASSERT_TRUE(first && second && third);
        first->SetEnabled(false);
    });
    // Address 127 answers the device itself, though nothing was added to the bus at that address.
    EXPECT_EQ(TControllerDriver::GetSubDevice(master, PortMediaRs485, 127), master);
    EXPECT_EQ(TControllerDriver::GetSubDevice(master, PortMediaRs485, 5), second);
    EXPECT_EQ(TControllerDriver::GetSubDevice(master, PortMediaRs485, 6), nullptr);
    // Address 5 is taken on the RS485 port, so the medium has to match as well as the address.
    EXPECT_EQ(TControllerDriver::GetSubDevice(master, PortMediaEthernet, 5), nullptr);
    InTransaction([&] {
        second->SetEnabled(false);
        third->SetEnabled(false);
    });
    // none enabled: the last disabled one
    EXPECT_EQ(TControllerDriver::GetSubDevice(master, PortMediaRs485, 5), third);
}

} // namespace
} // namespace kord
