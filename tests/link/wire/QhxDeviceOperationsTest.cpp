// The connection manager's device operations against simulated controllers over loopback UDP: memory
// writes in pages with their retries and reads, factory settings and reboot.
#include "QhxSimulatorFixture.h"

#include "core/events/FailedController.h"
#include "core/hardware/Controller.h"
#include "core/hardware/Input.h"
#include "core/hardware/PhysicalAccessPoint.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/hardware/Reader.h"
#include "rtl/Trace.h"
#include "support/SqlFixture.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace kord {
namespace {

using test::WaitFor;

// The result of an operation, as its finish handler reports it on the manager's thread.
struct TOperationResult {
    // Set runs on the manager's thread while the test polls Done from its own, so both take this
    // lock. Once Done has returned true, what that Set stored is visible to the test, which then
    // reads Success directly.
    std::mutex Mutex;
    // Empty until the handler has run, which keeps "not reported yet" apart from "reported a
    // failure".
    std::optional<bool> Success;
    std::vector<uint8_t> Bytes;
    // Counts the reports, because Success alone looks the same whether a handler ran once or
    // twice.
    int Calls = 0;

    // The result and its bytes change under one lock, so Done can't turn true before Bytes is in
    // place. Operations that return no data leave bytes empty.
    void Set(bool success, std::vector<uint8_t> bytes = {}) {
        std::lock_guard lock(Mutex);
        Success = success;
        Bytes = std::move(bytes);
        ++Calls;
    }
    bool Done() {
        std::lock_guard lock(Mutex);
        return Success.has_value();
    }
};

// Joins the data of the blocks in their order and ignores their addresses. An index into the
// result equals a memory address only when the blocks start at 0 and leave no gap, as in the reads
// below.
std::vector<uint8_t> ReadBytes(const TECMUploadMemoryParameter& parameter) {
    std::vector<uint8_t> bytes;
    for (const TECMMemoryBlock& block : parameter.GetBlocks())
        bytes.insert(bytes.end(), block.Data.begin(), block.Data.end());
    return bytes;
}

// Cutting is checked on the parameter alone, with no device and no manager. The range 0x0F0 +
// 0x121 ends at 0x211, so it touches three pages: 0x10 bytes up to 0x100, the full page 0x100 to
// 0x1FF, and 0x11 bytes from 0x200. The three sizes add up to 0x121 again.
TEST(ECMUploadMemoryParameterTest, ARangeIsCutAtPagesAndPagesWithoutMaskAreLeftOut) {
    std::vector<uint8_t> data(0x121, 0xA5), mask(0x121, 0xFF);
    TECMUploadMemoryParameter paged(nullptr, 1, 256);
    paged.AddBlock(data.data(), mask.data(), 0x0F0, 0x121, 64);
    // A local copy of the two fields compared below, so that the block count can be asserted
    // before a range is indexed.
    struct TRange {
        uint32_t Address, Size;
    };
    std::vector<TRange> ranges;
    for (const TECMMemoryBlock& block : paged.GetBlocks())
        ranges.push_back({block.Address, block.Size});
    ASSERT_EQ(ranges.size(), 3u);
    EXPECT_EQ(ranges[0].Address, 0x0F0u);
    EXPECT_EQ(ranges[0].Size, 0x10u);
    EXPECT_EQ(ranges[1].Address, 0x100u);
    EXPECT_EQ(ranges[1].Size, 0x100u);
    EXPECT_EQ(ranges[2].Address, 0x200u);
    EXPECT_EQ(ranges[2].Size, 0x11u);
    // Data is indexed from the start of its own block, not from the start of the range: this byte
    // is data[0x110], the one for address 0x200.
    EXPECT_EQ(paged.GetBlocks()[2].Data[0], 0xA5);
    EXPECT_EQ(paged.GetBlocks()[2].SectorSize, 64u);

    // a page whose mask is all zero adds nothing; a mask of zeros everywhere leaves no block
    std::fill(mask.begin() + 0x10, mask.begin() + 0x110, 0);
    TECMUploadMemoryParameter holed(nullptr, 1, 256);
    // Mask indexes count from the start of the range: 0x10 to 0x10F stand for addresses 0x100 to
    // 0x1FF, exactly the middle page. Its block disappears, and the one at 0x200 moves up to index
    // 1.
    holed.AddBlock(data.data(), mask.data(), 0x0F0, 0x121, 64);
    ASSERT_EQ(holed.GetBlocks().size(), 2u);
    EXPECT_EQ(holed.GetBlocks()[1].Address, 0x200u);
    std::fill(mask.begin(), mask.end(), 0);
    TECMUploadMemoryParameter empty(nullptr, 1, 256);
    empty.AddBlock(data.data(), mask.data(), 0x0F0, 0x121, 64);
    EXPECT_TRUE(empty.GetBlocks().empty());
    // a range that starts on a page boundary keeps whole pages
    TECMUploadMemoryParameter aligned(nullptr, 1, 256);
    // A null mask selects every byte. The range runs from 0x100 to 0x220, so the first block is a
    // full page and the remaining 0x21 bytes form the second.
    aligned.AddBlock(data.data(), nullptr, 0x100, 0x121, 64);
    ASSERT_EQ(aligned.GetBlocks().size(), 2u);
    EXPECT_EQ(aligned.GetBlocks()[0].Size, 0x100u);
}

// Helpers shared by the tests of memory, settings, clock and element commands. Each test connects
// a simulated controller, starts an operation through the manager, waits for its handler, and then
// looks into the simulator to see what really arrived.
class QhxDeviceOperationsTest : public test::QhxSimulatorTest {
protected:
    uint32_t SimRequests(int sim) {
        uint32_t requests = 0;
        // The second argument selects the device behind that simulated controller: 0 is the
        // controller itself, other values are the bus ids of its slaves.
        Sim.Inspect(sim, 0, [&](qhx::TSimController& c) { requests = c.Requests; });
        return requests;
    }
    // Until the write in flight has that many tries left (read on the manager's thread, whose it is).
    bool WaitForTriesLeft(QhxHandle handle, int32_t tries) {
        // One RunOn job per poll looks up the record anew, since the upload can finish and be
        // dropped between two polls. A missing record or upload counts as 0 tries, so waiting for
        // 0 can't tell a spent write from none. The callers wait for 2 of 3, meaning that the
        // first try has failed.
        return WaitFor([&] {
            int32_t left = 0;
            RunOn([&] {
                const TQhxDeviceRecord* record = Manager->Sessions().GetDeviceRecord(handle);
                left = record && record->CurrentUpload ? record->CurrentUpload->GetRetries() : 0;
            });
            return left == tries;
        });
    }
    // Reads size bytes from address 0 in pages of 256 and blocks until the handler has reported. A
    // read that fails still returns the bytes the handler was given.
    std::vector<uint8_t> Read(TDevice* device, uint32_t size, bool& success) {
        TOperationResult result;
        // The handler writes into the local result by reference, which is why the wait for it
        // comes before anything is returned.
        Manager->Tables().GetEEPROM(
            device, size, 256, [&](TECMUploadMemoryParameter& p, bool ok) { result.Set(ok, ReadBytes(p)); });
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function with
        // a return type does not allow.
        EXPECT_TRUE(WaitFor([&] { return result.Done(); }));
        std::lock_guard lock(result.Mutex);
        // A read that never reported counts as failed.
        success = result.Success.value_or(false);
        return result.Bytes;
    }
};

// Covers the round trip of a masked write and the shortcut for a write whose mask leaves nothing
// to send.
TEST_F(QhxDeviceOperationsTest, WrittenMemoryReadsBackAndAMaskOfZerosSendsNothing) {
    int sim = 0;
    // The serial is given twice, as bytes for the simulator and as hexadecimal text for the
    // device: 4B 00 00 00 11 01 is "4B0000001101". The two must agree in each test. The index of
    // the simulated controller comes back in sim.
    TDevice* device = AddConnectedController(577, {0x4B, 0, 0, 0, 0x11, 0x01}, "4B0000001101", sim);
    ASSERT_NE(device, nullptr);
    std::vector<uint8_t> data(1024), mask(1024, 0xFF);
    // The value wraps at 256: index 36 gives 252, index 37 gives 259 - 256 = 3.
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 7);
    // the bytes under a zero mask keep the erased value
    std::fill(mask.begin() + 10, mask.begin() + 20, 0);
    TOperationResult written;
    // 1024 bytes in pages of 256 with a single try. The handler also checks that it is given the
    // device the write was started for.
    Manager->Tables().UploadMemory(device, data.data(), mask.data(), 1024, 256, 1,
                                   [&](TDevice* d, bool ok) { written.Set(ok && d == device); });
    // the caller's buffers are its own again at once
    std::fill(data.begin(), data.end(), 0);
    ASSERT_TRUE(WaitFor([&] { return written.Done(); }));
    EXPECT_TRUE(*written.Success);

    bool success = false;
    const std::vector<uint8_t> read = Read(device, 1024, success);
    ASSERT_TRUE(success);
    ASSERT_EQ(read.size(), 1024u);
    // The expected values are computed again and not taken from data, which was zeroed right after
    // the upload was started. A write that still used the caller's buffer would therefore show
    // here. Indexes 10 to 19 were masked out and read as 0xFF instead of 70 to 133.
    for (std::size_t i = 0; i < read.size(); ++i)
        ASSERT_EQ(read[i], i >= 10 && i < 20 ? 0xFF : static_cast<uint8_t>(i * 7)) << i;

    // Taken after the read has finished, so that its requests are not counted against the empty
    // upload.
    const uint32_t before = SimRequests(sim);
    std::fill(mask.begin(), mask.end(), 0);
    TOperationResult nothing;
    Manager->Tables().UploadMemory(device, data.data(), mask.data(), 1024, 256, 1,
                                   [&](TDevice*, bool ok) { nothing.Set(ok); });
    // An upload without blocks still has to call its handler, and with success. A caller that
    // waits for the report would otherwise hang.
    ASSERT_TRUE(WaitFor([&] { return nothing.Done(); }));
    EXPECT_TRUE(*nothing.Success);
    // An empty job used as a barrier: when RunOn returns, the manager's thread has got past the
    // work queued before it. Without it the counter could be compared before a wrongly queued
    // request had its chance.
    RunOn([] {});
    EXPECT_EQ(SimRequests(sim), before) << "an upload with nothing to write reached the controller";
    Sim.Inspect(sim, 0, [&](qhx::TSimController& c) { EXPECT_EQ(c.Memory[0], 0); });
}

// The silent switch makes the simulated controller stop answering while its connection stays known
// to the manager, so a write fails by timeout and not for want of a session.
TEST_F(QhxDeviceOperationsTest, AFailedWriteIsTriedAgainUntilItsRetriesAreSpent) {
    int sim = 0;
    TDevice* device = AddConnectedController(577, {0x4B, 0, 0, 0, 0x12, 0x01}, "4B0000001201", sim);
    ASSERT_NE(device, nullptr);
    const QhxHandle handle = NativeHandle(device);
    std::vector<uint8_t> data(256, 0x5A);

    // one try: the failure is reported at once, with no pause in between
    ASSERT_EQ(Simulator("silent", sim, "on"), "ok");
    TOperationResult once;
    Manager->Tables().UploadMemory(device, data.data(), nullptr, 256, 256, 1,
                                   [&](TDevice*, bool ok) { once.Set(ok); });
    ASSERT_TRUE(WaitFor([&] { return once.Done(); }));
    EXPECT_FALSE(*once.Success);
    // The finished write must have left the record even though it failed. Otherwise the next
    // upload would be queued behind it and never start.
    EXPECT_EQ(Record(handle).CurrentUpload, nullptr);

    // three tries: the controller answers again after the first failed
    TOperationResult retried;
    Manager->Tables().UploadMemory(device, data.data(), nullptr, 256, 256, 3,
                                   [&](TDevice*, bool ok) { retried.Set(ok); });
    // With three tries given, two left means that the first has timed out. The controller may
    // answer again only from here on, or the write would succeed without a retry.
    ASSERT_TRUE(WaitForTriesLeft(handle, 2));
    // A failed try is not reported while others remain. The handler hears only the final outcome.
    EXPECT_FALSE(retried.Done());
    ASSERT_EQ(Simulator("silent", sim, "off"), "ok");
    ASSERT_TRUE(WaitFor([&] { return retried.Done(); }));
    EXPECT_TRUE(*retried.Success);
    // One report for two tries: the first failure must not have reached the handler on its own.
    EXPECT_EQ(retried.Calls, 1);
    // The last byte of the page shows that the retry wrote it to its end.
    Sim.Inspect(sim, 0, [&](qhx::TSimController& c) { EXPECT_EQ(c.Memory[255], 0x5A); });

    // a read that fails gives erased memory
    ASSERT_EQ(Simulator("silent", sim, "on"), "ok");
    // Starts as true, so the false expected below has to come from Read.
    bool success = true;
    // 300 bytes need two pages, 256 and 44. After a failure the result still has the full size,
    // with both parts filled with 0xFF, so a caller can index it without checking its length.
    const std::vector<uint8_t> read = Read(device, 300, success);
    EXPECT_FALSE(success);
    EXPECT_EQ(read, std::vector<uint8_t>(300, 0xFF));
}

// Holds one write in flight, queues a second one over part of the same memory, and checks the
// order from the bytes that remain.
TEST_F(QhxDeviceOperationsTest, AWriteQueuedWhileAnotherRunsWaitsForItAndBothReportOnce) {
    int sim = 0;
    TDevice* device = AddConnectedController(577, {0x4B, 0, 0, 0, 0x14, 0x01}, "4B0000001401", sim);
    ASSERT_NE(device, nullptr);
    const QhxHandle handle = NativeHandle(device);
    // the first write (a full load) is held in flight: the controller is silent and it must try again
    ASSERT_EQ(Simulator("silent", sim, "on"), "ok");
    // Two full pages of one value, so each byte the later write changes stands out.
    std::vector<uint8_t> full(512, 0x21);
    TOperationResult first;
    Manager->Tables().UploadMemory(device, full.data(), nullptr, 512, 256, 3,
                                   [&](TDevice*, bool ok) { first.Set(ok); });
    ASSERT_TRUE(WaitForTriesLeft(handle, 2));
    // a single entry queued behind it, with both its handlers
    auto second = std::make_shared<TECMUploadMemoryParameter>(device, 1);
    // Only the bytes 8 to 15 are selected, with the values 1 to 8. The first half of entry is zero
    // and masked out, so those zeros must not reach the controller.
    std::array<uint8_t, 16> entry{}, mask{};
    for (std::size_t i = 8; i < 16; ++i) {
        entry[i] = static_cast<uint8_t>(i - 7);
        mask[i] = 0xFF;
    }
    // The range 0 to 15 lies within one page and gives one block. It overlaps the start of the
    // full load on purpose: with separate ranges the final memory would look the same in either
    // order.
    second->AddBlock(entry.data(), mask.data(), 0, 16, 256);
    TOperationResult secondFinished, secondJob;
    // The parameter carries two independent handlers, one that is given the device and one that is
    // given the parameter itself. Both have to be called, each once.
    second->OnFinished = [&](TDevice*, bool ok) { secondFinished.Set(ok); };
    second->OnJobFinished = [&](TECMUploadMemoryParameter&, bool ok) { secondJob.Set(ok); };
    Manager->Tables().UploadMemoryEx(second);
    size_t pending = 0;
    // The controller may answer again only once the second write is seen waiting. Otherwise the
    // first could finish before the second arrives, and nothing would have been queued. The count
    // is read on the manager's thread, which owns the record.
    ASSERT_TRUE(WaitFor([&] {
        RunOn([&] { pending = Manager->Sessions().GetDeviceRecord(handle)->PendingUploads.size(); });
        return pending == 1;
    }));
    EXPECT_FALSE(first.Done());

    ASSERT_EQ(Simulator("silent", sim, "off"), "ok");
    ASSERT_TRUE(WaitFor([&] { return first.Done() && secondFinished.Done() && secondJob.Done(); }));
    EXPECT_TRUE(*first.Success);
    EXPECT_TRUE(*secondFinished.Success);
    EXPECT_TRUE(*secondJob.Success);
    // Lets the manager's thread pass its queued work once more, so that a repeated report would be
    // counted before the calls are compared.
    RunOn([] {});
    EXPECT_EQ(first.Calls, 1);
    EXPECT_EQ(secondFinished.Calls, 1);
    EXPECT_EQ(secondJob.Calls, 1);
    // the entry went on after the full load, not under it
    Sim.Inspect(sim, 0, [&](qhx::TSimController& c) {
        // Bytes 7 and 16 lie on either side of the entry and keep the value of the full load. Had
        // the entry been written first, bytes 8 to 15 would hold 0x21 as well.
        EXPECT_EQ(c.Memory[7], 0x21);
        EXPECT_EQ(c.Memory[8], 1);
        EXPECT_EQ(c.Memory[15], 8);
        EXPECT_EQ(c.Memory[16], 0x21);
    });
}

// Neither command takes a finish handler here, so their effect is awaited in the simulator itself.
TEST_F(QhxDeviceOperationsTest, FactorySettingsEraseTheControllerAndARebootRestartsIt) {
    int sim = 0;
    TDevice* device = AddConnectedController(577, {0x4B, 0, 0, 0, 0x13, 0x01}, "4B0000001301", sim);
    ASSERT_NE(device, nullptr);
    // Memory must hold something other than 0xFF first, or the erase could not be told from memory
    // that was never written.
    std::vector<uint8_t> data(16, 0x11);
    TOperationResult written;
    Manager->Tables().UploadMemory(device, data.data(), nullptr, 16, 256, 1,
                                   [&](TDevice*, bool ok) { written.Set(ok); });
    ASSERT_TRUE(WaitFor([&] { return written.Done(); }));
    ASSERT_TRUE(*written.Success);

    Manager->Commands().SetFactorySettings(device);
    // Mode and first byte are taken in a single Inspect, so the pair belongs to one moment.
    auto modeOf = [&] {
        uint8_t mode = 0;
        uint8_t first = 0;
        Sim.Inspect(sim, 0, [&](qhx::TSimController& c) {
            mode = c.Mode;
            first = c.Memory[0];
        });
        return std::pair{mode, first};
    };
    // Both values must hold together: the mode alone would not show that the 0x11 written above is
    // gone.
    ASSERT_TRUE(WaitFor([&] { return modeOf() == std::pair<uint8_t, uint8_t>{12, 0xFF}; }));

    Manager->Commands().RebootDevice(device);
    // Waits for the mode to leave the 12 seen before. Memory is not looked at again, so this says
    // nothing about what a reboot does to it.
    EXPECT_TRUE(WaitFor([&] { return modeOf().first == 0; }));
}

} // namespace
} // namespace kord

// What the manager's thread needs of a device is copied when each operation is queued: a device renamed
// as its activation runs, or deleted while its firmware, memory write and clock settings wait, is never
// read there again; the deletion's deactivation, queued after them, ends its session.
TEST_F(QhxDeviceOperationsTest, ADeviceEditedOrDeletedWhileItsOperationsAreQueuedIsNotReadAgain) {
    // The controller is added by hand instead of through AddConnectedController, because the
    // device has to be edited between the request for its activation and the opening of its
    // session.
    const int sim =
        Sim.AddController(577, {0x4B, 0, 0, 0, 0x25, 0x01}, false, test::SimulatorInstallationKey);
    TDevice* device = nullptr;
    InTransaction([&] {
        device = TDeviceDriver::AddNewDevice(577, "Tessornet_01", HostPort(), 0);
        device->SetSerial("4B0000002501");
        device->SetInquiryPeriod(5000);
        device->SetTimeSynchronizationPeriod(60);
    });
    // Read back before the edit, as this is the value the session has to show afterwards.
    const int32_t period = device->GetInquiryPeriod();
    {
        // While the hold lives, the manager's thread does not get to the queued work. The
        // activation is therefore queued first, the device edited next, and the job runs only
        // after the closing brace.
        test::TManagerHold hold(*Manager);
        ASSERT_TRUE(Manager->InquiryDevice(device, true));
        // the session is opened with the device as it was when its activation was asked for
        InTransaction([&] {
            device->SetName("Tessornet_02");
            device->SetInquiryPeriod(period + 2000);
        });
    }
    // Asked for after the hold is released, since the session is opened only when the queued
    // activation runs.
    const QhxHandle handle = NativeHandle(device);
    ASSERT_NE(handle, 0u);
    // The old name and the old period show that the job worked from copies taken by InquiryDevice.
    // Reading the device when the job ran would have given "Tessornet_02" and a period 2000
    // higher.
    EXPECT_EQ(Record(handle).Caption, "Controller 'Tessornet_01' (serial 4B0000002501)");
    EXPECT_EQ(Record(handle).InquiryPeriod, period);
    ASSERT_TRUE(PointAtManager(Sim, sim));
    // The session must be connected before the second hold, so that the operations queued there
    // are work for a live controller.
    ASSERT_TRUE(WaitFor([&] { return Record(handle).Slots[0].Status == ecsConnected; }));

    std::vector<uint8_t> image(3000, 0x3C), data(256, 0xA5);
    {
        // All four operations and the deletion are queued under one hold, so the device is already
        // destroyed when the first of them runs. Their results are not checked: what counts is
        // that the thread gets through them without touching the device.
        test::TManagerHold hold(*Manager);
        Manager->UpdateFirmware(device, image);
        Manager->Tables().UploadMemory(device, data.data(), nullptr, static_cast<uint32_t>(data.size()), 256,
                                       1, {});
        Manager->SetDeviceTimeSynchronization(device, true);
        Manager->SetDeviceDateTime(device);
        // as the device manager does when it hears of the deletion
        InTransaction([&] {
            // The deactivation is asked for while the device still exists, and so it stands in the
            // queue behind the four operations. After Destroy there would be no device left to
            // pass.
            Manager->InquiryDevice(device, false);
            device->Destroy();
        });
    }
    // The record losing its device is the sign that the deactivation, last in the queue, has run.
    EXPECT_TRUE(WaitFor([&] { return Record(handle).Device == nullptr; }));
}

// Clock tests work on the offset of the simulated clock: each puts it far off, triggers the
// manager, and waits for the offset to come back within a day.
class QhxDeviceClockTest : public QhxDeviceOperationsTest {
protected:
    int64_t ClockOffsetMs(int sim) {
        int64_t offset = 0;
        Sim.Inspect(sim, 0, [&](qhx::TSimController& c) { offset = c.ClockOffsetMs; });
        return offset;
    }
    void PutClockBack(int sim) {
        // Seven days lie well outside the one day that ClockWasSet accepts, so an earlier setting
        // can't satisfy the next wait.
        Sim.Inspect(sim, 0, [&](qhx::TSimController& c) { c.ClockOffsetMs = -7 * 86400000LL; });
    }
    // the clock is set to the host's local time: within a day of UTC whatever the host's zone
    bool ClockWasSet(int sim) {
        // A zone 14 hours ahead of UTC leaves an offset of 50,400,000 ms, still under the limit of
        // 86,400,000. The clock put back by a week stands at 604,800,000.
        return WaitFor([&] { return std::abs(ClockOffsetMs(sim)) < 86400000LL; });
    }
};

// ClockJob in the device's record is the handle of the job that keeps the chain going, and 0 when
// no chain runs. The test follows this handle through start, repeated start, reconnection and
// stop.
TEST_F(QhxDeviceClockTest, TheClockChainSetsTheClockAndStartsAgainWhenTheControllerReturns) {
    int sim = 0;
    TDevice* device = AddConnectedController(577, {0x4B, 0, 0, 0, 0x14, 0x01}, "4B0000001401", sim);
    ASSERT_NE(device, nullptr);
    const QhxHandle handle = NativeHandle(device);

    // once, at the operator's command
    PutClockBack(sim);
    // A single setting that does not depend on the chain, which is first asked for below.
    Manager->SetDeviceDateTime(device);
    ASSERT_TRUE(ClockWasSet(sim));

    // no chain without a period
    InTransaction([&] { device->SetTimeSynchronizationPeriod(0); });
    // With a period of 0 the request to start is accepted but leaves no job behind.
    Manager->SetDeviceTimeSynchronization(device, true);
    RunOn([] {});
    EXPECT_EQ(Record(handle).ClockJob, 0u);

    InTransaction([&] { device->SetTimeSynchronizationPeriod(60); });
    // Put back again, because the single setting above had already corrected the clock.
    PutClockBack(sim);
    Manager->SetDeviceTimeSynchronization(device, true);
    ASSERT_TRUE(ClockWasSet(sim));
    const QhxHandle chain = Record(handle).ClockJob;
    ASSERT_NE(chain, 0u);
    // Starting a running chain must keep its job. A second one would set the clock twice per
    // period, and stopping could then miss one of them.
    Manager->SetDeviceTimeSynchronization(device, true);
    RunOn([] {});
    EXPECT_EQ(Record(handle).ClockJob, chain) << "a second chain was started beside the first";

    // lost and back: the clock is set again at once, by a new chain
    PutClockBack(sim);
    // The connection handle lets the test report a loss and a return directly to the sessions,
    // without breaking the real UDP exchange.
    const QhxHandle connection = Record(handle).Slots[0].Connection;
    RunOn([&] {
        // Both changes run in one job, so nothing else on the manager's thread comes between the
        // loss and the return.
        Manager->Sessions().SetQhxConnectionStatus(connection, false);
        Manager->Sessions().SetQhxConnectionStatus(connection, true);
    });
    ASSERT_TRUE(ClockWasSet(sim));
    const QhxHandle restarted = Record(handle).ClockJob;
    // Nonzero alone would also fit the old chain. The comparison with the earlier handle shows
    // that the loss ended that one and the return started another.
    EXPECT_NE(restarted, 0u);
    EXPECT_NE(restarted, chain);

    Manager->SetDeviceTimeSynchronization(device, false);
    RunOn([] {});
    // Stopping clears the handle at once; the second check, after the pause, catches a cancelled
    // job that still queues its successor.
    EXPECT_EQ(Record(handle).ClockJob, 0u);
    // the stopped chain's cancelled job starts nothing
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(Record(handle).ClockJob, 0u);
}

// The conversion is given UTC times half an hour before and after each change to summer time, so
// an offset taken from the wrong side shows as a full hour.
TEST_F(QhxDeviceClockTest, LogTimesBecomeLocalTimesOfAZoneAcrossDaylightSaving) {
    // days since 1899-12-30 of a UTC time
    auto at = [](int day, int hour, int minute) {
        const double march1st2026 = 46082.0;
        // March 1st is day 1, hence the - 1. Day 29 at 00:30 gives 46082 + 28 + 30 / 1440, about
        // 46110.0208.
        return march1st2026 + (day - 1) + hour / 24.0 + minute / 1440.0;
    };
    struct TCase {
        const char* Zone;
        double Utc;
        double Local;
    };
    // Berlin goes to summer time on 29 March 2026 at 01:00 UTC, New York on 8 March at 07:00 UTC
    for (const TCase& c :
         {TCase{"", at(29, 0, 30), at(29, 0, 30)}, TCase{"Europe/Berlin", at(29, 0, 30), at(29, 1, 30)},
          TCase{"Europe/Berlin", at(29, 1, 30), at(29, 3, 30)},
          TCase{"America/New_York", at(8, 6, 30), at(8, 1, 30)},
          TCase{"America/New_York", at(8, 7, 30), at(8, 3, 30)},
          TCase{"Nowhere/Atlantis", at(8, 7, 30), at(8, 7, 30)}}) {
        double local = 0;
        // Berlin goes from +1 to +2, so 00:30 becomes 01:30 but 01:30 becomes 03:30. New York goes
        // from -5 to -4, so 06:30 becomes 01:30 and 07:30 becomes 03:30. A zone name that is not
        // known leaves the time as it was.
        RunOn([&] { local = Manager->Commands().DeviceTimeToLocalTime(c.Zone, c.Utc); });
        // The times are fractions of a day in doubles and not exact. The tolerance of 1e-7 days is
        // about 9 ms, far below the hour a wrong offset would make.
        EXPECT_NEAR(local, c.Local, 1e-7) << c.Zone << " " << c.Utc;
    }
}

// Adds to the device tests a database client, a collection for doors, and hooks that record what
// the manager reports. The hooks fill the containers under Mutex, and the tests read them under
// the same lock.
class QhxElementCommandTest : public QhxDeviceOperationsTest {
protected:
    void SetUp() override {
        QhxDeviceOperationsTest::SetUp();
        // Stands for the connected database client. A test can drop and recreate it to see what
        // the manager does without one.
        Client = std::make_unique<test::TLentStorageConnection>(*Storage);
        InTransaction([&] { Doors = NewCollection<TDoorSet>(true, _Door); });
        Manager->SetControllerHooks({{},
                                     [this](TDevice*, const TQhxNativeMcSourceState* states, int32_t count) {
                                         std::lock_guard lock(Mutex);
                                         // States is a bit set in which bit n means state n: state
                                         // 17 is bit 1 of byte 2. Five bytes, or 40 states, are
                                         // looked through in rising order, so if several bits are
                                         // set the highest one is kept for that access point.
                                         for (int32_t i = 0; i < count; ++i)
                                             if (states[i].Source == qhxNativeMcSourceAccessPoint)
                                                 for (int bit = 0; bit < 40; ++bit)
                                                     if (states[i].States[bit / 8] >> (bit % 8) & 1)
                                                         PublishedDoorStates[states[i].SourceId] = bit;
                                     },
                                     {},
                                     [this](TDevice*, TObjectId element, TPhysicalDoorCommand command,
                                            TObjectId, bool success, const std::string& failure) {
                                         // Finished and Failures grow together under one lock, so
                                         // entries with the same index belong to the same command.
                                         std::lock_guard lock(Mutex);
                                         Finished.emplace_back(element, command, success);
                                         Failures.push_back(failure);
                                     }});
    }
    void TearDown() override {
        // The doors and the client are released first, because they were made on top of what the
        // base class sets up and its TearDown takes down.
        Doors = nullptr;
        Client.reset();
        QhxDeviceOperationsTest::TearDown();
    }
    // Returns the states commanded since the last call and clears them in the same Inspect, so no
    // command can slip in between copy and clear. The key is the kind of source with its number,
    // the value the commanded state.
    std::map<std::pair<uint8_t, uint32_t>, uint8_t> TakeCommandedStates(int sim) {
        std::map<std::pair<uint8_t, uint32_t>, uint8_t> states;
        Sim.Inspect(sim, 0, [&](qhx::TSimController& c) {
            states = c.CommandedStates;
            c.CommandedStates.clear();
        });
        return states;
    }
    std::size_t FinishedCount() {
        std::lock_guard lock(Mutex);
        return Finished.size();
    }
    std::unique_ptr<test::TLentStorageConnection> Client;
    // The latest published state for each access point number; a later report overwrites an
    // earlier one.
    std::map<uint32_t, int> PublishedDoorStates;
    std::vector<std::tuple<TObjectId, TPhysicalDoorCommand, bool>> Finished;
    std::vector<std::string> Failures;
};

// Runs each door command and compares the complete set of states the controller received, so a
// command sent to the wrong side or to one element too many fails as well.
TEST_F(QhxElementCommandTest, DoorCommandsReachTheirSideAndShuntCommandsTheDoorsInputs) {
    int sim = 0;
    auto* controller = dynamic_cast<TController*>(
        AddConnectedController(577, {0x4B, 0, 0, 0, 0x15, 0x01}, "4B0000001501", sim));
    ASSERT_NE(controller, nullptr);
    TPhysicalDoor* door = nullptr;
    InTransaction([&] {
        door = TModelObject::Create<TPhysicalDoor>(Doors, "Tessornet_01 door");
        // A two-sided door gives both an entrance and an exit, which the commands for letting in
        // and letting out need.
        door->SetDoorType(dtTwoSided);
        controller->GetDoors()->Add(door);
        // The shunt commands act on inputs wired to the door. Without this wiring and the enabled
        // shunting they would have no target.
        controller->GetInputs(0)->Wire(iuRTE, door->GetPhysicalEntrance());
        controller->GetInputs(0)->SetShuntingEnabled(true);
    });
    ASSERT_TRUE(controller->GetInputs(0)->GetShuntingEnabled());
    ASSERT_NE(door->GetPhysicalEntrance(), nullptr);
    ASSERT_NE(door->GetPhysicalExit(), nullptr);
    // Fixes the assumption behind the expected numbers: the entrance sits at reader 0 and is
    // access point 0, the exit at reader 1 and is access point 1.
    ASSERT_EQ(door->GetPhysicalEntrance()->GetReader(), controller->GetReaders(0));
    ASSERT_EQ(door->GetPhysicalExit()->GetReader(), controller->GetReaders(1));
    using TStates = std::map<std::pair<uint8_t, uint32_t>, uint8_t>;
    const uint8_t point = qhxNativeMcSourceAccessPoint, input = qhxNativeMcSourceInput;
    struct TCase {
        TPhysicalDoorCommand Command;
        TStates Expected;
    };
    // Commands for one direction reach one access point, the others reach both. Shunting leaves
    // the access points alone and goes to input number 1, which is GetInputs(0): the controller
    // counts inputs from 1 but access points from 0.
    for (const TCase& c : {TCase{pdcLetIn, {{{point, 0}, 17}}}, TCase{pdcFreePassIn, {{{point, 0}, 18}}},
                           TCase{pdcLetOut, {{{point, 1}, 17}}}, TCase{pdcFreePassOut, {{{point, 1}, 18}}},
                           TCase{pdcFreePass, {{{point, 0}, 18}, {{point, 1}, 18}}},
                           TCase{pdcBlock, {{{point, 0}, 19}, {{point, 1}, 19}}},
                           TCase{pdcNormal, {{{point, 0}, 0}, {{point, 1}, 0}}},
                           TCase{pdcShunt, {{{input, 1}, 29}}}, TCase{pdcUnshunt, {{{input, 1}, 0}}}}) {
        // Each command must add exactly one report. Waiting for it also makes sure the controller
        // has the command before its states are taken.
        const std::size_t before = FinishedCount();
        Manager->ElementCommand(controller, door, c.Command);
        ASSERT_TRUE(WaitFor([&] { return FinishedCount() == before + 1; })) << c.Command;
        EXPECT_EQ(TakeCommandedStates(sim), c.Expected) << c.Command;
        std::lock_guard lock(Mutex);
        EXPECT_EQ(Finished.back(), std::make_tuple(door->GetObjectId(), c.Command, true));
    }

    // the controller tells its new state back
    Manager->ElementCommand(controller, door, pdcLetIn);

    EXPECT_TRUE(WaitFor([&] {
        std::lock_guard lock(Mutex);
        // Looks for the key before indexing, because operator[] would insert a state 0 for an
        // access point not reported yet.
        return PublishedDoorStates.count(0) && PublishedDoorStates[0] == qhxNativeMcStateDoorOpen;
    }));
}

// The command must be followed by a state request of the manager's own: with reports an hour
// apart, the wait would otherwise run out.
TEST_F(QhxElementCommandTest, ASucceededCommandBringsTheNewStateWithoutWaitingForThePeriodicReport) {
    // A controller whose own state reports are an hour apart: only a request brings its state.
    qhx::TSimulator::TOptions options;
    options.HeartbeatMs = 3'600'000;
    qhx::TSimulator quiet(options);
    int sim = 0;
    auto* controller = dynamic_cast<TController*>(
        AddConnectedController(quiet, 577, {0x4B, 0, 0, 0, 0x16, 0x01}, "4B0000001601", sim));
    ASSERT_NE(controller, nullptr);
    TPhysicalDoor* door = nullptr;
    InTransaction([&] {
        door = TModelObject::Create<TPhysicalDoor>(Doors, "Tessornet_01 door");
        door->SetDoorType(dtTwoSided);
        controller->GetDoors()->Add(door);
    });
    // The state request that follows the connection is answered before the commands go.
    const QhxHandle handle = NativeHandle(controller);
    // StateJob is nonzero while a state request is outstanding. Its answer, arriving late, could
    // otherwise be taken for the effect of the first command.
    ASSERT_TRUE(WaitFor([&] { return Record(handle).StateJob == 0; }));
    // The two commands lead to different states, so what the first one published can't satisfy the
    // wait for the second.
    for (const auto& [command, state] : {std::pair{pdcLetIn, int(qhxNativeMcStateDoorOpen)},
                                         std::pair{pdcBlock, int(qhxNativeMcStateDoorBlocked)}}) {
        Manager->ElementCommand(controller, door, command);
        EXPECT_TRUE(WaitFor([&] {
            std::lock_guard lock(Mutex);
            return PublishedDoorStates.count(0) && PublishedDoorStates[0] == state;
        })) << command;
    }
}

// The failure comes through the same finish hook as a success, with a text meant for the operator.
TEST_F(QhxElementCommandTest, ADoorCommandToASilentControllerFailsNamingTheControllerAndItsWait) {
    int sim = 0;
    auto* controller = dynamic_cast<TController*>(
        AddConnectedController(577, {0x4B, 0, 0, 0, 0x17, 0x01}, "4B0000001701", sim));
    ASSERT_NE(controller, nullptr);
    TPhysicalDoor* door = nullptr;
    InTransaction([&] {
        door = TModelObject::Create<TPhysicalDoor>(Doors, "Tessornet_01 door");
        controller->GetDoors()->Add(door);
    });
    // Silenced only after the connection stands, so the command is accepted and sent and then
    // fails for lack of an answer.
    ASSERT_EQ(Simulator("silent", sim, "on"), "ok");
    Manager->ElementCommand(controller, door, pdcLetIn);
    ASSERT_TRUE(WaitFor([&] { return FinishedCount() == 1; }));
    std::lock_guard lock(Mutex);
    EXPECT_EQ(Finished.back(), std::make_tuple(door->GetObjectId(), pdcLetIn, false));
    // two tries of 150 ms each
    EXPECT_EQ(Failures.back(), "Controller 'Tessornet_01' (serial 4B0000001701) did not answer within 0.3 s");
}

TEST_F(QhxDeviceOperationsTest, AFirmwareImageSentAsSpecialCommandFiveChangesTheControllersVersion) {
    std::mutex mutex;
    std::vector<std::pair<bool, std::string>> updates;
    // The third hook receives the outcome of a firmware update. Hooks are set before the
    // controller is connected, so they are in place for everything it triggers.
    Manager->SetHooks({{},
                       {},
                       [&](TDevice*, bool success, const std::string& text) {
                           std::lock_guard lock(mutex);
                           updates.emplace_back(success, text);
                       },
                       ReadInquiredState});
    int sim = 0;
    TDevice* device = AddConnectedController(577, {0x4B, 0, 0, 0, 0x16, 0x01}, "4B0000001601", sim);
    ASSERT_NE(device, nullptr);
    // 3000 bytes of filler. The two copies below place the mark "KFW1" in bytes 0 to 3 and the
    // version in bytes 4 to 7, in the host's byte order; the simulator takes its new version from
    // there.
    std::vector<uint8_t> image(3000, 0x3C);
    const uint32_t version = 0x0207;
    std::memcpy(image.data(), "KFW1", 4);
    std::memcpy(image.data() + 4, &version, 4);
    // every family's command 5 is the firmware update
    GetDriverObject(device->GetDriver().get())->SpecialCommand(device, 5, image);
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard lock(mutex);
        return !updates.empty();
    }));
    // A successful update reports an empty text; text comes only with a failure.
    EXPECT_EQ(updates[0], std::make_pair(true, std::string()));
    Sim.Inspect(sim, 0, [&](qhx::TSimController& c) { EXPECT_EQ(c.Version, version); });

    // an image the library cannot take fails at once, with its reason
    Manager->UpdateFirmware(device, {});
    // Waits for a second entry, so the rejected image has to be reported through the same hook and
    // not merely dropped.
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard lock(mutex);
        return updates.size() == 2;
    }));
    EXPECT_FALSE(updates[1].first);
    EXPECT_FALSE(updates[1].second.empty());
}

// The dump is controlled by a registry value. The test reads the same memory with the value off
// and on, and compares what the caller gets with what lands on disk.
TEST_F(QhxDeviceOperationsTest, AMemoryDumpIsWrittenOnlyWhenAskedForOwnerOnlyAndWithoutPins) {
    int sim = 0;
    TDevice* device = AddConnectedController(577, {0x4B, 0, 0, 0, 0x17, 0x01}, "4B0000001701", sim);
    ASSERT_NE(device, nullptr);
    std::vector<uint8_t> data(256, 0x11);
    TOperationResult written;
    Manager->Tables().UploadMemory(device, data.data(), nullptr, 256, 256, 1,
                                   [&](TDevice*, bool ok) { written.Set(ok); });
    ASSERT_TRUE(WaitFor([&] { return written.Done(); }));
    const std::filesystem::path folder = TQhxTableUploads::GetMemoryDumpFolder();
    auto dumps = [&] {
        std::vector<std::filesystem::path> found;
        // With an error code, a folder that does not exist gives an empty list instead of an
        // exception, which is the expected state before the first dump.
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
            if (entry.path().filename().string().find("Tessornet_01") != std::string::npos)
                found.push_back(entry.path());
        return found;
    };
    // Files left by an earlier run would spoil the counts below. dumps() has already collected the
    // paths, so removing them does not disturb a running directory search.
    for (const auto& old : dumps())
        std::filesystem::remove(old);
    auto readWithPin = [&] {
        auto parameter = std::make_shared<TECMUploadMemoryParameter>(device, 1);
        // A block to be read needs only its range, so data and mask are null.
        parameter->AddBlock(nullptr, nullptr, 0, 256, 256);
        // a card table's PIN bytes at 16..18
        parameter->SecretRanges.push_back({16, 3});
        // The secret range is an offset and a length: {16, 3} covers the bytes 16, 17 and 18.
        TOperationResult read;
        parameter->OnJobFinished = [&](TECMUploadMemoryParameter& p, bool ok) { read.Set(ok, ReadBytes(p)); };
        Manager->Tables().GetEEPROMEx(parameter);
        EXPECT_TRUE(WaitFor([&] { return read.Done(); }));
        std::lock_guard lock(read.Mutex);
        return read.Bytes;
    };

    // off by default
    EXPECT_EQ(readWithPin()[16], 0x11) << "the caller gets what was read";
    EXPECT_TRUE(dumps().empty());

    ASSERT_TRUE(KordRegistry().SetBoolean("", QhxMemoryDumpValue, true));
    readWithPin();
    // Switched off again straight after the read, before the first assertion that could leave the
    // test, so the setting does not carry over to others.
    ASSERT_TRUE(KordRegistry().SetBoolean("", QhxMemoryDumpValue, false));
    const std::vector<std::filesystem::path> files = dumps();
    ASSERT_EQ(files.size(), 1u);
    // The folder has to be open to its owner alone, and the file readable and writable by its
    // owner without execute rights. The mask keeps only the permission bits proper and drops
    // special ones such as the sticky bit.
    EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    EXPECT_EQ(std::filesystem::status(files[0]).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    std::ifstream in(files[0], std::ios::binary);
    const std::vector<uint8_t> dump{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The file holds the raw bytes with no header, so its size equals the range read.
    ASSERT_EQ(dump.size(), 256u);
    // Bytes 16 to 18 appear as 0xFF in the file, although the controller holds 0x11 and the caller
    // received it. The blanking therefore has to be done on the dump's own copy.
    for (std::size_t i = 0; i < dump.size(); ++i)
        ASSERT_EQ(dump[i], i >= 16 && i < 19 ? 0xFF : 0x11) << i;
    std::filesystem::remove(files[0]);
}

// Here the states are requested by changing the model, not by a door command. They wait in their
// elements until the manager's task collects them.
TEST_F(QhxElementCommandTest, RequestedStatesOfAccessPointsAndInputsReachTheController) {
    int sim = 0;
    auto* controller = dynamic_cast<TController*>(
        AddConnectedController(577, {0x4B, 0, 0, 0, 0x18, 0x01}, "4B0000001801", sim));
    ASSERT_NE(controller, nullptr);
    std::vector<std::pair<TModelObject*, int32_t>> changing;
    // Only the third hook is given, so this test records the elements whose change is under way
    // and leaves the fixture's containers unused.
    Manager->SetControllerHooks({{},
                                 {},
                                 [&](TModelObject* element, int32_t state) {
                                     std::lock_guard lock(Mutex);
                                     changing.emplace_back(element, state);
                                 },
                                 {}});
    TPhysicalAccessPoint* entrance = controller->GetAccessPoints(0);
    TPhysicalAccessPoint* exit = controller->GetAccessPoints(1);
    // Has to be on while the transaction runs, since that is when the model passes its requests
    // on. It is switched off straight after, so later changes in the model trigger nothing.
    EnableDeviceManagement = true;
    // the model hands the requests to the driver, which leaves them to this manager
    InTransaction([&] {
        entrance->SetMode(apmOpened);
        exit->SetStates(apsBurglary);
        controller->GetInputs(0)->SetStates(isMasked);
    });
    EnableDeviceManagement = false;
    // The task is run by hand on the manager's thread, so the test does not depend on when the
    // manager would run it itself.
    RunOn([&] { Manager->Commands().SetDeviceStateTask(controller, false); });
    using TStates = std::map<std::pair<uint8_t, uint32_t>, uint8_t>;
    // Input 0 of the model appears under number 1 here too, while the access points keep their
    // numbers 0 and 1.
    const TStates expected{{{qhxNativeMcSourceAccessPoint, 0}, qhxNativeMcStateDoorOpen},
                           {{qhxNativeMcSourceAccessPoint, 1}, qhxNativeMcStateDoorBlocked},
                           {{qhxNativeMcSourceInput, 1}, qhxNativeMcStateBypassed}};
    ASSERT_TRUE(WaitFor([&] {
        TStates states;
        // The states are copied without being cleared, because the three commands may arrive one
        // after another. The complete map must match, so an additional command would fail the
        // test.
        Sim.Inspect(sim, 0, [&](qhx::TSimController& c) { states = c.CommandedStates; });
        return states == expected;
    }));
    std::lock_guard lock(Mutex);
    // The hook is called once for each of the three elements changed above.
    EXPECT_EQ(changing.size(), 3u);
}

// Without a connected database client the model is not read: no door command is queued, and a requested
// state stays in its element until the client is back.
TEST_F(QhxElementCommandTest, WithoutTheDatabaseClientNoCommandIsQueuedAndRequestsWaitForIt) {
    int sim = 0;
    auto* controller = dynamic_cast<TController*>(
        AddConnectedController(577, {0x4B, 0, 0, 0, 0x1A, 0x01}, "4B0000001A01", sim));
    ASSERT_NE(controller, nullptr);
    TPhysicalDoor* door = nullptr;
    InTransaction([&] {
        door = TModelObject::Create<TPhysicalDoor>(Doors, "Tessornet_01 door");
        controller->GetDoors()->Add(door);
    });
    TPhysicalAccessPoint* entrance = controller->GetAccessPoints(0);
    // The request is made while the client is still connected, so it already waits in the access
    // point when the client goes.
    EnableDeviceManagement = true;
    InTransaction([&] { entrance->SetMode(apmOpened); });
    EnableDeviceManagement = false;

    Client.reset();
    // The refusal is the return value itself. No finish report follows, which the count of 0 below
    // confirms.
    EXPECT_FALSE(Manager->ElementCommand(controller, door, pdcLetIn));
    RunOn([&] { Manager->Commands().SetDeviceStateTask(controller, false); });
    // The task has run without a client and must have left the request in place, or it would be
    // lost when the client returns.
    EXPECT_TRUE(entrance->GetActiveChangingState());
    EXPECT_EQ(FinishedCount(), 0u);

    Client = std::make_unique<test::TLentStorageConnection>(*Storage);
    // Nothing is requested a second time: the same task now finds the earlier request and sends
    // it.
    RunOn([&] { Manager->Commands().SetDeviceStateTask(controller, false); });
    using TStates = std::map<std::pair<uint8_t, uint32_t>, uint8_t>;
    EXPECT_TRUE(WaitFor([&] {
        TStates states;
        Sim.Inspect(sim, 0, [&](qhx::TSimController& c) { states = c.CommandedStates; });
        return states == TStates{{{qhxNativeMcSourceAccessPoint, 0}, qhxNativeMcStateDoorOpen}};
    }));
    // read on the manager's thread, which took the request
    bool waiting = true;
    // Once taken, the request must no longer be marked as waiting, or the next run of the task
    // would send it again.
    RunOn([&] { waiting = entrance->GetActiveChangingState(); });
    EXPECT_FALSE(waiting);
}

// Sends the same kind of command to a controller of type 590, which is an antipassback master, and
// to one of type 577, which is not.
TEST_F(QhxDeviceOperationsTest, AntipassbackCommandsAndCardsReachOnlyAntipassbackMasters) {
    int sim = 0;
    TDevice* master = AddConnectedController(590, {0x4B, 0, 0, 0, 0x19, 0x01}, "4B0000001901", sim);
    ASSERT_NE(master, nullptr);
    // The caller's function creates the native task on the command handle it is given, so
    // ApbCommand needs no knowledge of which task it sends. The reset is queued before the start.
    Manager->Commands().ApbCommand(
        master, [](QhxHandle command) { return QhxApiAbrinMcTaskAntipassbackReset_Create(command); });
    Manager->Commands().ApbCommand(
        master, [](QhxHandle command) { return QhxApiAbrinMcTaskAntipassbackStart_Create(command); });
    // Two card records of 44 bytes each, laid end to end: the second begins at offset 44. Their
    // first bytes differ, so the controller stores two cards and not one twice.
    std::vector<uint8_t> records(2 * 44, 0);
    records[0] = 0x01;
    records[44] = 0x02;
    std::mutex mutex;
    std::vector<bool> results;
    Manager->Tables().UploadCardsToApbMaster(
        [](QhxHandle command, const uint8_t* bytes, int32_t count) {
            return QhxApiAbrinMcTaskCardExSynchronize_Create(command, bytes, count);
        },
        master,
        [&](TDevice*, TCard*, bool success, TCallFailType) {
            std::lock_guard lock(mutex);
            results.push_back(success);
        },
        records, {nullptr, nullptr});
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard lock(mutex);
        return results.size() == 2;
    }));
    EXPECT_EQ(results, (std::vector<bool>{true, true}));
    Sim.Inspect(sim, 0, [&](qhx::TSimController& c) {
        EXPECT_EQ(c.AntipassbackResets, 1);
        EXPECT_EQ(c.Antipassback, 1);
        EXPECT_EQ(c.CardsEx.size(), 2u);
    });

    // a controller without antipassback gets nothing
    int plain = 0;
    TDevice* controller = AddConnectedController(577, {0x4B, 0, 0, 0, 0x19, 0x02}, "4B0000001902", plain);
    ASSERT_NE(controller, nullptr);
    Manager->Commands().ApbCommand(
        controller, [](QhxHandle command) { return QhxApiAbrinMcTaskAntipassbackStart_Create(command); });
    // That nothing was sent can't be waited for. The barrier lets the manager's thread finish what
    // it has queued, and the pause leaves time for a datagram to arrive.
    RunOn([] {});
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Sim.Inspect(plain, 0, [&](qhx::TSimController& c) { EXPECT_EQ(c.Antipassback, 0); });
}

namespace kord {
namespace {

// Devices on the bus of a master, played by the simulator behind that master.
class QhxSlaveOperationsTest : public QhxDeviceOperationsTest {
protected:
    void TearDown() override {
        // Repeated here because a failed ASSERT leaves a test before it switches its tracing off,
        // and the level belongs to a tracer shared by the whole process.
        TTracer::GetInstance().SetDebugLevel("QhxConnectionManager", 0);
        QhxDeviceOperationsTest::TearDown();
    }
    // The slave in the tree on the master's port of that medium, activated through the master.
    TDevice* AddSlaveDevice(TDevice* master, int sim, int32_t typeCode, const qhx::TSerial& serial,
                            const std::string& serialText, uint8_t busId, uint8_t media) {
        // The simulated slave must be on the bus before the device is activated, or there would be
        // nobody to answer for it.
        Sim.AddSlave(sim, static_cast<uint16_t>(typeCode), serial, busId);
        TDevice* device = nullptr;
        InTransaction([&] {
            // The port for the medium is created first, because the device is added to the port
            // found by that same medium, with its bus id as address.
            TDeviceDriver::CreatePortsByNames(master, {"Bus"}, {media});
            device =
                TDeviceDriver::AddNewDevice(typeCode, "Tessornet_02", master->GetPortByMedia(media), busId);
            // Inside a lambda a failed ASSERT leaves only the lambda. The null check below is what
            // stops the function.
            ASSERT_NE(device, nullptr);
            device->SetSerial(serialText);
            device->SetInquiryPeriod(5000);
        });
        // The order matters: a device has a session handle only once InquiryDevice has activated
        // it. The caller sees a failure at any of the three steps as a null pointer.
        if (!device || !Manager->InquiryDevice(device, true) || NativeHandle(device) == 0) return nullptr;
        return device;
    }
    bool Write(TDevice* device, const std::vector<uint8_t>& data) {
        TOperationResult written;
        Manager->Tables().UploadMemory(device, data.data(), nullptr, static_cast<uint32_t>(data.size()), 256,
                                       1, [&](TDevice*, bool ok) { written.Set(ok); });
        // The && keeps Success from being read while it is still empty, when the wait has run out.
        return WaitFor([&] { return written.Done(); }) && *written.Success;
    }
    std::vector<uint8_t> SimMemory(int sim, uint8_t busId, std::size_t size) {
        std::vector<uint8_t> memory;
        Sim.Inspect(sim, busId, [&](qhx::TSimController& c) {
            // Takes the first size bytes, so size must not exceed the simulated memory.
            memory.assign(c.Memory.begin(), c.Memory.begin() + static_cast<std::ptrdiff_t>(size));
        });
        return memory;
    }
    static std::vector<uint8_t> Pattern(std::size_t size, int step) {
        std::vector<uint8_t> data(size);
        for (std::size_t i = 0; i < size; ++i)
            data[i] = static_cast<uint8_t>(i * static_cast<std::size_t>(step) + 1);
        return data;
    }
};

// The same write and read go through two families of masters. Each case names the way the record
// must have chosen and the calls expected in the trace.
TEST_F(QhxSlaveOperationsTest, MemoryOfAControllerBehindAMasterIsWrittenAndReadThroughTheMaster) {
    struct TCase {
        int32_t MasterType;
        uint8_t Serial;
        std::string MasterSerial;
        int32_t SlaveType;
        std::string SlaveSerial; // empty: known on its bus by its bus id alone
        uint8_t Media;
        TMasterType Way;
        const char* WriteName;
        const char* ReadName;
    };
    for (const TCase& c : {TCase{577, 0x41, "4B0000004101", 580, "4B0000004102", 1, mtZorvan,
                                 "QhxApiAbrinMcTaskEepromExSetEx", "QhxApiAbrinMcTaskEepromExGetEx"},
                           TCase{10, 0x43, "4B0000004301", 20, "", 2, mtCorra, "QhxApiCorraMcTaskEepromSetEx",
                                 "QhxApiCorraMcTaskEepromGetEx"}}) {
        SCOPED_TRACE(c.MasterType);
        int sim = 0;
        TDevice* master =
            AddConnectedController(c.MasterType, {0x4B, 0, 0, 0, c.Serial, 0x01}, c.MasterSerial, sim);
        ASSERT_NE(master, nullptr);
        TDevice* slave = AddSlaveDevice(master, sim, c.SlaveType, {0x4B, 0, 0, 0, c.Serial, 0x02},
                                        c.SlaveSerial, 3, c.Media);
        ASSERT_NE(slave, nullptr);
        // A copy of the slave's record, kept because its connection handle is needed again for the
        // trace.
        const TQhxDeviceRecord record = Record(NativeHandle(slave));
        ASSERT_EQ(record.MasterType, c.Way);

        // Capture and debug level have to be in place before the write, since only calls made from
        // then on leave their text.
        test::TTraceCapture trace;
        TTracer::GetInstance().SetDebugLevel("QhxConnectionManager", 1);
        // 600 bytes cover two full pages of 256 and a rest of 88, so a slave's write has to
        // continue over several blocks.
        const std::vector<uint8_t> data = Pattern(600, 3);
        ASSERT_TRUE(Write(slave, data));
        EXPECT_EQ(SimMemory(sim, 3, data.size()), data);
        // the master itself was not written
        EXPECT_NE(SimMemory(sim, 0, data.size()), data);
        bool success = false;
        EXPECT_EQ(Read(slave, static_cast<uint32_t>(data.size()), success), data);
        EXPECT_TRUE(success);
        TTracer::GetInstance().SetDebugLevel("QhxConnectionManager", 0);

        // the calls through the master's table are traced by name, with their arguments and results
        const std::string text = trace.Text();
        const std::string write = c.WriteName;
        const std::string read = c.ReadName;
        // The calls go out on the master's command protocol but name the slave's connection. Both
        // handles appear in the expected text, so a call sent over the wrong device would not
        // match.
        const std::string command = std::to_string(Record(NativeHandle(master)).Slots[0].CommandProtocol);
        const std::string connection = std::to_string(record.Slots[0].Connection);
        EXPECT_NE(text.find(write + "_Create(" + command + ", " + connection + ", 14)"), std::string::npos)
            << text;
        EXPECT_NE(text.find(write + "_Create returns "), std::string::npos);
        EXPECT_NE(text.find(write + "_Append("), std::string::npos);
        // The read's last three arguments are its start address 0, the 600 bytes wanted and the
        // page size 256.
        EXPECT_NE(text.find(read + "_Create(" + command + ", " + connection + ", 0, 600, 256)"),
                  std::string::npos);
        EXPECT_NE(text.find(read + "_GetResult returns 1"), std::string::npos);
        EXPECT_EQ(text.find("UNKNOWN"), std::string::npos);
    }
}

// A lock of type 73 at bus id 5 behind a master of type 590. Its own read and write tasks are
// wrapped in transit jobs of the master, so memory and trace are both checked.
TEST_F(QhxSlaveOperationsTest, MemoryOfARadioBusLockIsWrittenAndReadInTransitThroughItsMaster) {
    int sim = 0;
    TDevice* master = AddConnectedController(590, {0x4B, 0, 0, 0, 0x42, 0x01}, "4B0000004201", sim);
    ASSERT_NE(master, nullptr);
    TDevice* lock = AddSlaveDevice(master, sim, 73, {0x4B, 0, 0, 0, 0x42, 0x02}, "4B0000004202", 5, 4);
    ASSERT_NE(lock, nullptr);
    const TQhxDeviceRecord record = Record(NativeHandle(lock));
    ASSERT_EQ(record.MasterType, mtIlvan);

    test::TTraceCapture trace;
    TTracer::GetInstance().SetDebugLevel("QhxConnectionManager", 1);
    // 300 bytes again need more than one page: 256 and a rest of 44.
    const std::vector<uint8_t> data = Pattern(300, 5);
    ASSERT_TRUE(Write(lock, data));
    EXPECT_EQ(SimMemory(sim, 5, data.size()), data);
    EXPECT_NE(SimMemory(sim, 0, data.size()), data);
    bool success = false;
    EXPECT_EQ(Read(lock, static_cast<uint32_t>(data.size()), success), data);
    EXPECT_TRUE(success);

    // the library routes the lock's own protocol by its serial either way: that the write and the read
    // went as transit jobs on the master's protocol shows in the trace
    const std::string text = trace.Text();
    // The text stops after the two handles, the master's protocol and the lock's connection, so it
    // matches whatever arguments follow.
    const std::string transit = "QhxApiIlvanMcTaskTransitJob_Create(" +
                                std::to_string(Record(NativeHandle(master)).Slots[0].CommandProtocol) + ", " +
                                std::to_string(record.Slots[0].Connection) + ", ";
    const std::size_t first = text.find(transit);
    ASSERT_NE(first, std::string::npos) << text;
    // The search goes on one character past the first match, so it can't find the same job again.
    EXPECT_NE(text.find(transit, first + 1), std::string::npos) << "the read went without a transit job";
    // The result itself comes from the ordinary read task that travelled inside the transit job.
    EXPECT_NE(text.find("QhxApiAbrinMcTaskEepromGetEx_GetResult returns 1"), std::string::npos);
}

} // namespace
} // namespace kord
