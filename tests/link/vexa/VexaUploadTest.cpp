// A lite memory-map controller on the bus of a Corra controller played by the simulator over loopback
// UDP: what the driver uploads is what the controller then holds.
#include "link/wire/QhxSimulatorFixture.h"

#include "core/hardware/Controller.h"
#include "core/hardware/Reader.h"
#include "link/framework/DeviceDriverData.h"
#include "link/vexa/VexaLiteDriver.h"
#include "rtl/DeviceTypes.h"

#include <gtest/gtest.h>
#include <mutex>
#include <optional>

namespace kord::test {
namespace {

// Puts a Lite controller behind a simulated master and gives the tests its memory. A test first
// connects the master, then calls AddLite with the same simulator and a bus number, and uses that
// bus number again to read the slave through SimMemory.
class VexaUploadTest : public QhxSimulatorTest {
protected:
    void SetUp() override {
        QhxSimulatorTest::SetUp();
        LiteDriver =
            TDeviceDriver::Create<TVexaLiteDriver>(nullptr, "Dravo62 Lite device driver", 11, "Dravo62 Lite");
    }

    // The lite controller on the master's RS-485 bus, activated through the master.
    TController* AddLite(TDevice* master, int sim, uint8_t busId) {
        // The simulated slave has to be on the bus before InquiryDevice below looks for it.
        Sim.AddSlave(sim, 11, {0x4B, 0, 0, 0, 0x51, 0x02}, busId);
        TController* lite = nullptr;
        InTransaction([&] {
            // The bus port is created first because CreateDevice attaches the controller to what
            // GetPortByMedia(2) finds.
            TDeviceDriver::CreatePortsByNames(master, {"Bus"}, {2});
            lite = dynamic_cast<TController*>(
                LiteDriver->CreateDevice("Tessornet_02", master->GetPortByMedia(2), busId, 0, 0x0320));
            LiteDriver->CreatePorts(lite);
            lite->SetInquiryPeriod(5000);
            lite->GetReaders(0)->SetReaderType(rt26Bit);
            lite->GetReaders(1)->SetReaderType(rtAutomatic);
        });
        // A controller that was not created, did not answer or has no native handle comes back as
        // null, so callers have to check the result before they use it.
        if (!lite || !Manager->InquiryDevice(lite, true) || NativeHandle(lite) == 0) return nullptr;
        return lite;
    }
    std::vector<uint8_t> SimMemory(int sim, uint8_t busId) {
        std::vector<uint8_t> memory;
        Sim.Inspect(sim, busId, [&](qhx::TSimController& c) { memory = c.Memory; });
        return memory;
    }
    // Turns the callback of UploadMemory into a plain result. False means either that the upload
    // failed or that no answer came within the wait.
    bool Upload(TController* lite) {
        std::mutex mutex;
        // Empty means that no answer has come yet, which a plain bool could not tell from a failed
        // upload. The mutex guards it because the callback may run on another thread.
        std::optional<bool> result;
        LiteDriver->UploadMemory(lite, 1, [&](TDevice*, bool success) {
            std::lock_guard lock(mutex);
            result = success;
        });
        const bool done = WaitFor([&] {
            std::lock_guard lock(mutex);
            return result.has_value();
        });
        std::lock_guard lock(mutex);
        // The order matters: after a wait that ran out, result may be empty and must not be read.
        return done && *result;
    }

    std::shared_ptr<TVexaLiteDriver> LiteDriver;
};

TEST_F(VexaUploadTest, TheControllerHoldsTheImageOnItsMarkedBytesAndKeepsTheRest) {
    int sim = 0;
    TDevice* master = AddConnectedController(10, {0x4B, 0, 0, 0, 0x51, 0x01}, "4B0000005101", sim);
    ASSERT_NE(master, nullptr);
    TController* lite = AddLite(master, sim, 3);
    ASSERT_NE(lite, nullptr);
    // what the controller held before: a pattern, so that kept bytes are told from written zeros
    Sim.Inspect(sim, 3, [](qhx::TSimController& c) {
        // The pattern wraps at 256: byte 0 holds 3, byte 1 holds 10 and byte 40 holds 27. As 7 is
        // odd, a value returns only after 256 bytes.
        for (std::size_t i = 0; i < c.Memory.size(); ++i)
            c.Memory[i] = static_cast<uint8_t>(i * 7 + 3);
    });
    const std::vector<uint8_t> before = SimMemory(sim, 3);

    TVexaDriverSpecific& map = TVexaDriver::GetVexaMap(lite);
    std::vector<uint8_t> image, mask;
    InTransaction([&] {
        // The image has to be allocated before GenerateMemoryMap can write to it, and it stays
        // allocated for the upload below.
        map.InitMemory();
        LiteDriver->GenerateMemoryMap(lite, false);
        // Bytes and marks are copied here so that the later comparison does not depend on what the
        // upload does with the map.
        image.assign(map.GetMemoryMap(0), map.GetMemoryMap(0) + map.GetMemorySize());
        mask.assign(map.GetMemoryUsage(0), map.GetMemoryUsage(0) + map.GetMemorySize());
    });
    ASSERT_TRUE(Upload(lite));
    const std::vector<uint8_t> after = SimMemory(sim, 3);
    ASSERT_EQ(after.size(), image.size());
    std::size_t marked = 0, differing = 0;
    for (std::size_t i = 0; i < after.size(); ++i) {
        marked += mask[i] != 0;
        // A marked byte must equal the image and an unmarked one the old pattern, so both a lost
        // write and a write too many are counted.
        if (after[i] != (mask[i] ? image[i] : before[i])) ++differing;
    }
    EXPECT_EQ(differing, 0u);
    // Guards the check above: with an empty mask and no upload at all, nothing would differ
    // either.
    EXPECT_GT(marked, 50u);
    // the controller reads its header with the same encodings
    EXPECT_EQ(Simulator("image", sim, "3").substr(0, 18), "name=Tessornet_02 ");
    // The two table starts lie 16 bytes apart, room for eight inputs of two bytes. The reader byte
    // 0x31 comes from the two types set in AddLite.
    EXPECT_NE(Simulator("image", sim, "3").find("inputs=512 outputs=528 readers=0x31"), std::string::npos)
        << Simulator("image", sim, "3");
    // the master's own memory was not written
    EXPECT_NE(SimMemory(sim, 0)[113], image[113]);

    // a new name is sent alone
    InTransaction([&] { lite->SetName("Tessornet_02 east"); });
    LiteDriver->StoreString(lite);
    // StoreString is given no callback here, so the test polls the simulator until the new name
    // shows up.
    ASSERT_TRUE(
        WaitFor([&] { return Simulator("image", sim, "3").rfind("name=Tessornet_02 east ", 0) == 0; }));
    const std::vector<uint8_t> renamed = SimMemory(sim, 3);
    for (std::size_t i = 0; i < renamed.size(); ++i) {
        // The new name has 17 characters, so only the length byte at 113 and the characters at 114
        // to 130 may change.
        if (i < 113 || i > 113 + 17) {
            ASSERT_EQ(renamed[i], after[i]) << i;
        }
    }
}

TEST_F(VexaUploadTest, SpecialCommandFourReadsTheWholeMemory) {
    int sim = 0;
    TDevice* master = AddConnectedController(10, {0x4B, 0, 0, 0, 0x53, 0x01}, "4B0000005301", sim);
    ASSERT_NE(master, nullptr);
    TController* lite = AddLite(master, sim, 5);
    ASSERT_NE(lite, nullptr);
    auto readBytes = [&] {
        uint32_t reads = 0;
        // Entry 9 counts the read requests this slave has received.
        Sim.Inspect(sim, 5, [&](qhx::TSimController& c) { reads = c.CommandCounts[9]; });
        return reads;
    };
    // Connecting must not have read any memory, or the count below would not belong to the special
    // command alone.
    ASSERT_EQ(readBytes(), 0u);
    LiteDriver->SpecialCommand(lite, SpecialCommandReadMemory, {});
    // 1024 bytes per read request at most
    EXPECT_TRUE(WaitFor([&] { return readBytes() >= VexaLite::MemorySize / 1024; })) << readBytes();
}

TEST_F(VexaUploadTest, ASynchronisationWithLoadAccessUploadsFreesTheImageAndStoresItsTime) {
    int sim = 0;
    TDevice* master = AddConnectedController(10, {0x4B, 0, 0, 0, 0x52, 0x01}, "4B0000005201", sim);
    ASSERT_NE(master, nullptr);
    TController* lite = AddLite(master, sim, 4);
    ASSERT_NE(lite, nullptr);
    // Having the master as service device is what makes the controller eligible; one that serves
    // itself is skipped by Synchronize.
    ASSERT_EQ(lite->GetServiceDevice(), master);
    InTransaction([&] { LiteDriver->Synchronize(lite, 1, false, true); });
    // A successful run frees the image itself, so the proof of the upload has to come from the
    // simulator's memory below.
    EXPECT_FALSE(TVexaDriver::GetVexaMap(lite).IsMemoryAllocated());
    EXPECT_GT(lite->GetLastSynchronizationTime(), 0);
    EXPECT_TRUE(WaitFor([&] { return Simulator("image", sim, "4").rfind("name=Tessornet_02 ", 0) == 0; }))
        << Simulator("image", sim, "4");
}

} // namespace
} // namespace kord::test
