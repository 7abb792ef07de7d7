/*
 * Drives real card activation and deactivation servers against simulated controllers and captures
 * what their callbacks report. SetUp builds the connection manager first, then the driver unit on
 * it, the database client, the model with a host and its port, and last the two servers; TearDown
 * starts with the servers. A test adds controllers with AddCorras, gives a card access with
 * AddHolderWithCard and starts a run with Activate or Deactivate. A run can outlast that call, so
 * the test waits on GetCompletions before it reads the other fields of its TRunRecord. SimCards
 * and SimRequests then show the controllers' side, LoadedIn the database's.
 */
#pragma once
// The controller service's card servers over a connected database client (either engine) and Corra
// controllers (type 10, temporary cards) played by the simulator over loopback UDP. Short request
// time-outs let a silent controller end quickly.
#include "support/TestClient.h"

#include "core/database/OBClient.h"
#include "core/database/objects/OBShortSet.h"
#include "core/hardware/Controller.h"
#include "core/hardware/ControllerLoadedElement.h"
#include "core/hardware/Host.h"
#include "core/hardware/Port.h"
#include "core/model/Root.h"
#include "core/personnel/AccessGroup.h"
#include "core/personnel/Card.h"
#include "core/personnel/CardHolder.h"
#include "core/personnel/Person.h"
#include "hwapi/simulator/Simulator.h"
#include "link/corra/95Driver.h"
#include "link/framework/DeviceDriverData.h"
#include "link/framework/DriverSet.h"
#include "link/framework/DriverTable.h"
#include "link/framework/DriverUnit.h"
#include "link/managers/CardDeactivationServer.h"
#include "link/wire/QhxConnectionManager.h"
#include "rtl/WindowNotifier.h"
#include "support/WaitFor.h"

#include <future>
#include <gtest/gtest.h>
#include <mutex>

namespace kord::test {

// Given both to the connection manager and to each simulated controller, so that the two ends hold
// the same key.
inline constexpr TQhxKey CardServerInstallationKey = {
    0x13, 0x24, 0x35, 0x46, 0x57, 0x68, 0x79, 0x8A, 0x9B, 0xAC, 0xBD, 0xCE, 0xDF, 0xE0, 0xF1, 0x02,
    0x14, 0x25, 0x36, 0x47, 0x58, 0x69, 0x7A, 0x8B, 0x9C, 0xAD, 0xBE, 0xCF, 0xD0, 0xE1, 0xF2, 0x03};

// A Corra controller that takes temporary cards.
class TTemporaryCardCorraDriver : public T95Driver {
public:
    TTemporaryCardCorraDriver() : T95Driver("Kelm-B5 device driver", CorraTypeCode, "Kelm-B5") {
        // Both limits lie far above what the tests load, which is at most two cards into one
        // controller.
        FMaxCards = 1000;
        FTemporaryCardMaximalCount = 100;
    }
};

// What one run's callbacks saw.
struct TRunRecord {
    // Guards the fields below, because a run's callbacks can come on another thread than the
    // test's.
    std::mutex Mutex;
    // A count and not a flag, so that a run which completes twice shows up as 2.
    int Completions = 0;
    bool Success = false;
    // The value -1 means that no progress has been reported yet, which differs from a reported 0.
    int32_t Total = -1, Completed = -1;
    std::vector<std::pair<TDevice*, TCallFailType>> Failed;

    // The routine keeps a plain pointer to this record, so the record has to outlive the run it is
    // given to.
    TCardProgressEvent Progress() {
        return [this](void*, int32_t total, int32_t completed) {
            std::lock_guard lock(Mutex);
            Total = total;
            Completed = completed;
        };
    }
    // Reads the failed controllers as a remote call does, through the server's hook.
    TCardCompleteEvent Complete(bool activation) {
        return [this, activation](void*, bool success) {
            // A temporary set that the server's hook fills with failure records; they are copied
            // out as plain pairs below, before the set is cleared and destroyed.
            TOBShortSet* set = TOBShortSet::Create(&DatabaseClient().GetStorage(), _FailedController);
            set->SetSharedObjects(false);
            if (activation)
                GetCardActivator()->GetFailedControllers(set);
            else
                GetCardDeactivator()->GetFailedControllers(set);
            // Taken after the hook has filled the set, so the server is not called while this
            // mutex is held.
            std::lock_guard lock(Mutex);
            for (int32_t i = 0; i < set->GetCount(); ++i) {
                auto* record = set->GetItemsAs<TFailedController>(i);
                Failed.emplace_back(record->GetController(), record->GetFailType());
            }
            set->Clear();
            set->Destroy();
            // Counted under the same lock that covers Failed and Success. A test that sees a count
            // above 0 through GetCompletions therefore finds both of them filled in.
            ++Completions;
            Success = success;
        };
    }
    int GetCompletions() {
        std::lock_guard lock(Mutex);
        return Completions;
    }
};

class CardServerTest : public StorageTest {
protected:
    void SetUp() override {
        StorageTest::SetUp();
        // A skip or fatal failure in the base class returns from the base SetUp alone, so it has
        // to be checked here before anything is built on the database.
        if (IsSkipped() || HasFatalFailure()) return;
        TQhxConnectionSettings settings;
        // Port 0 lets the system pick a free port; AddCorra asks for the actual number later.
        settings.UdpPort = 0;
        // a silent controller gives up after 0.6 s; the others answer well within the time
        settings.LibrarySettings = {
            {"BindAddress", "127.0.0.1"}, {"RequestTimeoutMs", "300"}, {"RequestRetries", "2"}};
        Manager = std::make_unique<TQhxConnectionManager>(settings);
        Manager->Initialize(TQhxNativeMdDeviceSerial{{0x4B, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F}},
                            CardServerInstallationKey);
        EndDriverUnit();
        // The unit gets a plain pointer to the manager, which is why TearDown ends the unit before
        // it frees the manager.
        StartDriverUnit(Manager.get());
        Manager->SetControllerHooks({});
        // Kept in a member because AddCorra creates its devices through this driver directly, not
        // by type number.
        Driver = TDeviceDriver::Create<TTemporaryCardCorraDriver>(Drivers);
        RegisterStaticDrivers(*Drivers);
        RegisterHostDrivers(*Drivers);
        LendKeptModelSchema(ConnectionString());
        DatabaseClient().Connect("tester", "secret", ConnectionString());
        Storage = &DatabaseClient().GetStorage();
        // A global switch, so TearDown has to set it back or it would carry over into the next
        // test.
        EnableDeviceManagement = true;
        InTransaction(*Storage, [&] {
            Root().Initialize(*Storage);
            Host = dynamic_cast<THost*>(TDeviceDriver::AddNewDevice(255, "Tessornet_01 host", nullptr, 0));
            // Ethernet() looks this port up by its name, and the controllers are created under it.
            TDeviceDriver::CreatePortsByNames(Host, {"Ethernet"}, {});
        });
        StartServers();
    }
    // Also runs when SetUp returned early, so each step has to cope with something that was not
    // built; hence the check before disconnecting. The manager goes before the model is reset, as
    // its device records point at the model's devices.
    void TearDown() override {
        StopServers();
        EnableDeviceManagement = false;
        EndDriverUnit();
        Manager.reset();
        Root().Reset();
        Devices = nullptr;
        if (DatabaseClient().GetConnected()) DatabaseClient().Disconnect();
        StorageTest::TearDown();
    }

    // The servers are kept in members and also set as the global hooks, because
    // TRunRecord::Complete reads the failed controllers through GetCardActivator and
    // GetCardDeactivator.
    void StartServers() {
        Activation = TCardActivationServer::Create();
        Deactivation = TCardDeactivationServer::Create();
        SetCardActivator(Activation);
        SetCardDeactivator(Deactivation);
    }
    void StopServers() {
        // The hooks are emptied first, so that they no longer lead to servers the fixture is
        // letting go.
        SetCardActivator(nullptr);
        SetCardDeactivator(nullptr);
        Activation.reset();
        Deactivation.reset();
    }

    TPort* Ethernet() const {
        for (int32_t i = 0; i < Host->GetPorts()->GetCount(); ++i)
            if (Host->GetPorts()->GetPorts(i)->GetName() == "Ethernet") return Host->GetPorts()->GetPorts(i);
        return nullptr;
    }
    // Reads the handle on the manager's thread through RunOn, so it must not be called from that
    // thread.
    QhxHandle NativeHandle(TDevice* device) {
        QhxHandle handle = 0;
        RunOn([&] {
            handle = dynamic_cast<TDeviceDriverSpecific*>(device->GetDriverSpecificInfo())->GetNativeHandle();
        });
        return handle;
    }
    // Queues the routine on the manager's thread and blocks until it has run, for at most 10
    // seconds. Called from that same thread it would wait for itself. The assertion leaves just
    // this method, so a caller carries on after a failure.
    void RunOn(std::function<void()> fn) {
        // Shared with the queued call, so that the promise still exists if the call runs after the
        // wait has given up.
        auto done = std::make_shared<std::promise<void>>();
        auto finished = done->get_future();
        Manager->CallAsync("RunOn", [fn = std::move(fn), done] {
            fn();
            done->set_value();
        });
        ASSERT_EQ(finished.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    }

    // A Corra controller of the simulator under the host's Ethernet port, activated and heard.
    TController* AddCorra(uint8_t serial, int& sim) {
        // These six bytes must match the serial text stored below: serial 0x30 gives 4B 00 00 00
        // 30 02 here and "4B0000003002" there.
        sim =
            Sim.AddController(CorraTypeCode, {0x4B, 0, 0, 0, serial, 0x02}, false, CardServerInstallationKey);
        // The same version that CreateDevice is given below, so model and simulator agree.
        Sim.Inspect(sim, 0, [&](qhx::TSimController& c) { c.Version = 0x0220; });
        TController* corra = nullptr;
        InTransaction(*Storage, [&] {
            corra = dynamic_cast<TController*>(
                Driver->CreateDevice("Tessornet_01 " + std::to_string(serial), Ethernet(), 0, 0, 0x0220));
            Driver->CreatePorts(corra);
            // Twelve hex digits and the closing zero.
            char text[13];
            std::snprintf(text, sizeof text, "4B000000%02X02", serial);
            corra->SetSerial(text);
            corra->SetInquiryPeriod(5000);
            corra->SetTimeZone("Europe/Berlin");
        });
        // Asked for after the transaction has ended, when the new device and its serial are
        // stored.
        if (!corra || !Manager->InquiryDevice(corra, true)) return nullptr;
        const QhxHandle handle = NativeHandle(corra);
        uint16_t port = 0;
        RunOn([&] { port = Manager->GetUdpLocalPort(); });
        // The simulated controller has to be told where its host listens, since the port was
        // picked by the system at start.
        if (Sim.Execute("host " + std::to_string(sim) + " 127.0.0.1:" + std::to_string(port)) != "ok")
            return nullptr;
        if (!WaitFor([&] {
                TQhxConnectionStatus status = ecsUnknown;
                // The session record is read on the manager's thread, which works on it; the
                // test's thread just polls the copied status.
                RunOn([&] { status = Manager->Sessions().GetDeviceRecord(handle)->Slots[0].Status; });
                return status == ecsConnected;
            }))
            return nullptr;
        return corra;
    }
    // n controllers, their simulator numbers in Sims.
    void AddCorras(int n) {
        for (int i = 0; i < n; ++i) {
            int sim = 0;
            // Counts on from the controllers already present, so a second call does not reuse a
            // serial. The first three get 0x30, 0x31 and 0x32.
            TController* corra = AddCorra(static_cast<uint8_t>(0x30 + Controllers.size()), sim);
            ASSERT_NE(corra, nullptr);
            // Both lists grow together: Sims[i] is the simulator number of Controllers[i].
            Controllers.push_back(corra);
            Sims.push_back(sim);
        }
    }
    // A person with an enabled card whose access group has elements loaded in the controllers.
    TCard* AddHolderWithCard(const std::string& name, const std::string& code,
                             const std::vector<TController*>& loadedIn) {
        TCard* card = nullptr;
        InTransaction(*Storage, [&] {
            TPerson* person = TCardHolder::Create<TPerson>(Personnel, name, nullptr);
            // The elements are what gives the card access to a controller; an empty list makes a
            // card that belongs nowhere.
            for (TController* controller : loadedIn)
                person->GetAccess()->GetLoadedElements()->Add(
                    TControllerLoadedElement::Create(Storage, controller, 0, 0));
            card = TCard::Create(Cards, name + " card", code);
            card->SetCardType(ctEnabled);
            card->SetCardHolder(person);
        });
        return card;
    }

    // Runs the server call in a transaction, as the remote-call executor does.
    bool Activate(const std::vector<TCard*>& cards, TRunRecord& record) {
        return CallServer(cards, record, true);
    }
    bool Deactivate(const std::vector<TCard*>& cards, TRunRecord& record) {
        return CallServer(cards, record, false);
    }
    // Returns whether the server took the request, not how the run ended. The completion can come
    // before this returns, as it does when no controller has to be waited for.
    bool CallServer(const std::vector<TCard*>& cards, TRunRecord& record, bool activation) {
        bool accepted = false;
        // the executor's locks, in the system's order
        TWindowNotifierLock notifications;
        TDatabaseClientLock client;
        InTransaction(*Storage, [&] {
            TOBShortSet* set = TOBShortSet::Create(Storage, _Card);
            for (TCard* card : cards)
                set->Add(card);
            accepted = activation ? Activation->Activate(set, record.Progress(), record.Complete(true))
                                  : Deactivation->Deactivate(set, record.Progress(), record.Complete(false));
            // The set lives for the call alone; a run that is still going continues without it.
            set->Destroy();
        });
        return accepted;
    }

    std::size_t SimCards(int sim) {
        std::size_t count = 0;
        Sim.Inspect(sim, 0, [&](qhx::TSimController& c) { count = c.TemporaryCards.size(); });
        return count;
    }
    // The count is cumulative over the controller's life, so a test with two runs sees the
    // requests of both.
    uint32_t SimRequests(int sim, uint8_t command) {
        uint32_t count = 0;
        Sim.Inspect(sim, 0, [&](qhx::TSimController& c) { count = c.CommandCounts[command]; });
        return count;
    }
    std::vector<TDevice*> LoadedIn(TCard* card) {
        std::vector<TDevice*> devices;
        InTransaction(*Storage, [&] {
            // A card may have no list of loaded controllers at all; that gives an empty result,
            // like an empty list.
            for (int32_t i = 0; card->GetLoadedControllers() && i < card->GetLoadedControllers()->GetCount();
                 ++i)
                devices.push_back(card->GetLoadedControllers()->GetDevice(i));
        });
        return devices;
    }

    // Command numbers as the simulator counts them, used as indexes for SimRequests.
    static constexpr uint8_t TemporaryCardsAdd = 15;
    static constexpr uint8_t TemporaryCardsDelete = 16;

    THost* Host = nullptr;
    TOBStorage* Storage = nullptr;
    qhx::TSimulator Sim;
    std::unique_ptr<TQhxConnectionManager> Manager;
    std::shared_ptr<TTemporaryCardCorraDriver> Driver;
    std::shared_ptr<TCardActivationServer> Activation;
    std::shared_ptr<TCardDeactivationServer> Deactivation;
    std::vector<TController*> Controllers;
    std::vector<int> Sims;
};

} // namespace kord::test
