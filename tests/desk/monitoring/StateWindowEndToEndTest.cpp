// The Control window of a workstation against KordService and a controller that KordSimulator plays: a
// door command from the window reaches the simulated door and its new state comes back into the row;
// the window's synchronisation loads the controller's memory with the image while its row shows it busy;
// a restart from the device menu reaches the controller.
#include "core/hardware/Controller.h"
#include "core/hardware/DeviceSyncronizeCall.h"
#include "core/hardware/PhysicalAccessPoint.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/hardware/RemoteCallCollection.h"
#include "desk/common/MainThreadDispatcher.h"
#include "desk/common/ModelReadLock.h"
#include "desk/common/OperatorRights.h"
#include "desk/monitoring/frmStateInformation.h"
#include "link/framework/DeviceDriverData.h"
#include "link/vexa/VexaFullDriver.h"
#include "service/DeviceSearchFixture.h"
#include "support/DeskTestSupport.h"

#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeWidget>

#include <gtest/gtest.h>

#include <sstream>

using namespace kord;
using namespace kord::test;

namespace {

class StateWindowEndToEndTest : public DeviceSearchFixture {
protected:
    void SetUp() override {
        TestApplication();
        // As the program has it: the notifier's deliveries come to the main thread.
        Dispatcher = std::make_unique<TMainThreadDispatcher>();
        DeviceSearchFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        OperatorRights().PermitEverything();
        Workstation->InTransaction([&] {
            Front = TModelObject::Create<TPhysicalDoor>(Doors, "Tessornet_01 front door");
            Known->GetDoors()->Add(Front);
            Side = TModelObject::Create<TPhysicalDoor>(Doors, "Tessornet_01 side door");
            Known->GetDoors()->Add(Side);
        });
        // The service has the controller at work: it reported its state.
        ASSERT_TRUE(Seen([&] { return Known->GetMode() == cmOffline; })) << Sim->Execute("show 0");
        Window = std::make_unique<TfrmStateInformation>();
    }
    void TearDown() override {
        Window.reset();
        OperatorRights().Clear();
        DeviceSearchFixture::TearDown();
        Dispatcher.reset();
    }

    // Waits with the main thread's events going, so that the window follows the notifier meanwhile.
    template <class Condition>
    bool Shown(Condition condition) {
        return ProcessEventsUntil(
            [&] {
                TModelReadLock model;
                return condition();
            },
            std::chrono::seconds(60));
    }
    std::string RowState(TModelObject* object) {
        QTreeWidgetItem* row = Window->FindRow(object);
        return row ? row->text(1).toStdString() : "(no row)";
    }
    // How often the simulated controller was sent the command.
    int CommandCount(int command) {
        const std::string show = Sim->Execute("show 0");
        const auto at = show.find("commands=");
        if (at == std::string::npos) return 0;
        std::istringstream list(show.substr(at + 9));
        for (std::string item; std::getline(list, item, ',');)
            if (const auto colon = item.find(':');
                colon != std::string::npos && std::stoi(item.substr(0, colon)) == command)
                return std::stoi(item.substr(colon + 1));
        return 0;
    }

    std::unique_ptr<TMainThreadDispatcher> Dispatcher;
    std::unique_ptr<TfrmStateInformation> Window;
    TPhysicalDoor* Front = nullptr;
    TPhysicalDoor* Side = nullptr;
};

TEST_F(StateWindowEndToEndTest, TheOperatorCommandsADoorSynchronisesAndRestartsTheController) {
    ASSERT_NE(Window->FindRow(Known), nullptr);
    ASSERT_NE(Window->FindRow(Front), nullptr);
    ASSERT_NE(Window->FindRow(Side), nullptr);
    EXPECT_EQ(RowState(Known), "Offline");

    // Free pass for the ticked front door: the simulated door takes it, and its state returns to the row.
    Window->SetRowChecked(Window->FindRow(Front), true);
    Window->btnDoorFire->click();
    EXPECT_TRUE(Shown([&] { return RowState(Front).find("Free pass") != std::string::npos; }))
        << RowState(Front) << " / " << Sim->Execute("show 0");
    EXPECT_EQ(RowState(Side).find("Free pass"), std::string::npos) << RowState(Side);

    // Synchronising the ticked controller: busy until the service has loaded it.
    Window->SetRowChecked(Window->FindRow(Known), true);
    Window->btnSynchronizeDevice->click();
    EXPECT_EQ(RowState(Known), "Offline, Busy");
    EXPECT_TRUE(Shown([&] { return RowState(Known) == "Offline"; })) << RowState(Known);
    {
        TModelReadLock model;
        auto calls = RemoteCallCollection().GetEnumerator(_DeviceSyncronizeCall, 0);
        int completed = 0;
        while (calls->MoveNext())
            if (auto* call = dynamic_cast<TDeviceSyncronizeCall*>(calls->GetCurrent()))
                completed += call->GetState() == rcsCompleted;
        EXPECT_EQ(completed, 1);
    }
    // The controller's memory holds the image as this workstation makes it.
    std::vector<uint8_t> image, marked;
    {
        TOBTransactionScope transaction(Workstation->Storage());
        auto* driver = dynamic_cast<TVexaFullDriver*>(GetDriverObject(Known->GetDriver().get()));
        ASSERT_NE(driver, nullptr);
        TVexaDriverSpecific& map = TVexaDriver::GetVexaMap(Known);
        map.InitMemory();
        driver->GenerateMemoryMap(Known, true);
        image.assign(map.GetMemoryMap(0), map.GetMemoryMap(0) + map.GetMemorySize());
        marked.assign(map.GetMemoryUsage(0), map.GetMemoryUsage(0) + map.GetMemorySize());
    }
    ASSERT_FALSE(image.empty());
    const std::string memory = Sim->Execute("memory 0 0 " + std::to_string(image.size()));
    ASSERT_EQ(memory.size(), image.size() * 2) << memory.substr(0, 80);
    std::size_t compared = 0, differing = 0;
    for (std::size_t i = 0; i < image.size(); ++i)
        if (marked[i] != 0) {
            ++compared;
            differing += std::stoul(memory.substr(i * 2, 2), nullptr, 16) != image[i];
        }
    EXPECT_GT(compared, 0u);
    EXPECT_EQ(differing, 0u) << "of " << compared << " bytes of the image";

    // "Restart" from the device menu reaches the controller.
    const int reboots = CommandCount(6);
    Window->lvStates->setCurrentItem(Window->FindRow(Known));
    Window->UpdateDeviceMenu();
    ASSERT_TRUE(Window->Reboot1->isEnabled());
    Window->Reboot1->trigger();
    EXPECT_TRUE(ProcessEventsUntil([&] { return CommandCount(6) > reboots; }, std::chrono::seconds(60)))
        << Sim->Execute("show 0");
}

} // namespace
