#pragma once
// KordService on a fresh database, KordSimulator playing two controllers on loopback UDP that announce
// themselves, and this program as a workstation of the same database. The first controller is in the
// tree already and paired with the installation key; the second is new and speaks the factory key.
#include "core/hardware/CheckedDevice.h"
#include "core/hardware/DeviceSearchingRemoteCall.h"
#include "core/settings/Settings.h"
#include "service/ServiceProcess.h"
#include "service/ServiceWorkstation.h"
#include "service/SimulatorProcess.h"
#include "support/EngineFixture.h"
#include "support/WaitFor.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

namespace kord::test {

class DeviceSearchFixture : public EngineTest {
protected:
    static constexpr const char* KnownSerial = "4B0000001701";
    static constexpr const char* NewSerial = "4B0000001702";

    void SetUp() override {
        EngineTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        Process.emplace(ConnectionString());
        ASSERT_FALSE(Process->Folder.empty());
        ASSERT_TRUE(Process->Start());
        Workstation =
            std::make_unique<TServiceWorkstation>(ConnectionString(), Process->AdminPasswordFile(), true);
        {
            std::lock_guard lock(Workstation->Storage());
            const TSystemKey key = Settings->GetSystemKey();
            std::ofstream file(Process->Folder / "installation.key");
            for (uint8_t b : key) {
                char digits[3];
                std::snprintf(digits, sizeof digits, "%02X", b);
                file << digits;
            }
        }
        std::filesystem::permissions(Process->Folder / "installation.key",
                                     std::filesystem::perms::owner_read |
                                         std::filesystem::perms::owner_write);
        Workstation->InTransaction([&] {
            Known = dynamic_cast<TController*>(
                TDeviceDriver::AddNewDevice(577, "Tessornet_01", Workstation->HostPort("Ethernet"), 0));
            ASSERT_NE(Known, nullptr);
            Known->SetSerial(KnownSerial);
            Known->SetInquiryPeriod(5000);
        });
        Sim.emplace(KORD_SIMULATOR_PROGRAM,
                    std::vector<std::string>{
                        "--udp", std::string("577:") + KnownSerial, "--udp", std::string("577:") + NewSerial,
                        "--host", "127.0.0.1:" + std::to_string(Process->UdpPort), "--announce", "300"},
                    2);
        ASSERT_TRUE(Sim->Started());
        ASSERT_EQ(Sim->Execute("pair 0 " + (Process->Folder / "installation.key").string()), "ok");
    }
    void TearDown() override {
        Sim.reset();
        Workstation.reset();
        Process.reset();
        EngineTest::TearDown();
    }

    // Looks under the workstation storage's lock: its writer thread applies the service's changes.
    template <class Condition>
    bool Seen(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
        return WaitFor(
            [&] {
                std::lock_guard lock(Workstation->Storage());
                return condition();
            },
            timeout);
    }

    // The workstation's devices with the serial.
    int DevicesWithSerial(const std::string& serial) {
        int count = 0;
        for (int32_t i = 0; Devices && i < Devices->GetCount(); ++i)
            count += Devices->GetDevice(i)->GetSerial() == serial;
        return count;
    }
    TDevice* DeviceWithSerial(const std::string& serial) {
        for (int32_t i = 0; Devices && i < Devices->GetCount(); ++i)
            if (Devices->GetDevice(i)->GetSerial() == serial) return Devices->GetDevice(i);
        return nullptr;
    }

    std::optional<TServiceProcess> Process;
    std::unique_ptr<TServiceWorkstation> Workstation;
    std::optional<TSimulatorProcess> Sim;
    TController* Known = nullptr;
};

} // namespace kord::test
