// Controllers played by the simulator over loopback UDP, with the database client connected: their log
// records become stored events, their states the elements' states, element commands their events, and
// the checksum check loads a controller again while a table differs.
#include "link/wire/QhxSimulatorFixture.h"

#include "core/database/OBClient.h"
#include "core/events/ADOEventCollection.h"
#include "core/events/ADOEventLogStorage.h"
#include "core/events/EventBatch.h"
#include "core/events/EventMessage.h"
#include "core/events/HardwareEvent.h"
#include "core/hardware/Controller.h"
#include "core/hardware/ElementRemoteCall.h"
#include "core/hardware/Elevator.h"
#include "core/hardware/Host.h"
#include "core/hardware/Input.h"
#include "core/hardware/PhysicalAccessPoint.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/hardware/Port.h"
#include "core/hardware/Reader.h"
#include "core/hardware/ReaderDevice.h"
#include "core/model/Root.h"
#include "core/personnel/Card.h"
#include "core/personnel/Person.h"
#include "core/personnel/Personnel.h"
#include "core/registry/KordRegistry.h"
#include "core/settings/Settings.h"
#include "hwapi/simulator/Simulator.h"
#include "link/framework/CRCChecker.h"
#include "link/framework/CatalogueDriver.h"
#include "link/framework/ControllerHooks.h"
#include "link/framework/DeviceDriverData.h"
#include "link/framework/DriverSet.h"
#include "link/framework/DriverTable.h"
#include "link/framework/DriverUnit.h"
#include "link/wire/QhxConnectionManager.h"
#include "support/WaitFor.h"

#include <condition_variable>
#include <cstring>
#include <thread>
#include <tuple>

using namespace kord;
using namespace kord::test;

namespace {

constexpr int32_t LostCode = 65; // a code the catalogue always holds

// The model's 577 row, with its bus slaves found by their address and a synchronisation that loads two
// tables (holidays and time zones) and counts itself.
class TBusDriver : public TCatalogueDriver {
public:
    explicit TBusDriver(const TDriverTableRow& row) : TCatalogueDriver(row) {}
    // Looks on the RS485 port, so a log record that carries a bus address but no serial can still
    // be traced to the slave at that address.
    TDevice* GetSubDevice_2012(TDevice* device, int32_t address) override {
        return GetSubDevice(device, PortMediaRs485, address);
    }
    // Returns as soon as the work is queued; the tasks are built and the job is added on the
    // manager's thread. The device is captured as a plain pointer, so it has to live until the
    // queued call has run.
    void Synchronize(TDevice* device, int32_t, bool, bool) override {
        // Counted at the start and whatever the job's end, so the checksum test can tell how often
        // a load was asked for, while Loaded tells how many succeeded.
        ++Synchronizations;
        auto* manager = dynamic_cast<TQhxConnectionManager*>(QhxConnectionManager());
        manager->CallAsync("TestTables", [this, manager, device] {
            const QhxHandle command = manager->Sessions().GetCommandProtocol(device);
            // The counts are records and not bytes: six holiday bytes make 3 records of two, four
            // time-zone bytes make 1 record of four.
            QhxHandle tasks[] = {QhxApiCorraMcTaskHolidaySetEx_Create(command, 0, Holidays.data(),
                                                                      int32_t(Holidays.size() / 2)),
                                 QhxApiCorraMcTaskTimezoneSetEx_Create(command, 0, Timezones.data(),
                                                                       int32_t(Timezones.size() / 4))};
            // Both tables travel in one block of one job, so the callback reports a single success
            // for the pair.
            const QhxHandle job = QhxApiMcJob_Create(QhxApiMcTaskBlock_Create(tasks, 2, qhxMcTaskExecuteAll));
            manager->AddJob(job, [this](bool success) {
                if (success) ++Loaded;
            });
        });
    }
    // The checksum test computes its expected sums from these same vectors, so changing the bytes
    // between a load and a check would look like an altered table.
    std::vector<uint8_t> Holidays{0x01, 0x01, 0x19, 0x0C, 0x1A, 0x0C};
    std::vector<uint8_t> Timezones{0x08, 0x00, 0x11, 0x1E};
    // Atomic because the counters rise while the test's thread polls them.
    std::atomic<int> Synchronizations{0};
    std::atomic<int> Loaded{0};
};

class ControllerDriverTest : public QhxClientTest {
protected:
    // Adds the event log and a usable driver to the connected client.
    void SetUp() override {
        QhxClientTest::SetUp();
        // A skip or a fatal failure in the base returns from the base's function only, so it has
        // to be asked for here before the storage is touched.
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(KordRegistry().SetBoolean("", "ReceivingEventsEnabled", true));
        // The cast to a reference throws when the fixture's storage is of another type, so a wrong
        // setup stops here and not at the first event.
        InTransaction([&] { ADOEventLogStorage().Initialize(dynamic_cast<TOBADOStorage&>(*Storage)); });
        // InstallDrivers leaves this null when the driver table has no row 577.
        ASSERT_NE(Driver, nullptr);
    }
    void TearDown() override {
        // The events and calls the tests kept are let go first, while the log and the storage they
        // came from still exist.
        Held.clear();
        // the event log goes before the storage it writes to
        StopManager();
        ADOEventLogStorage().Finalize();
        QhxClientTest::TearDown();
    }
    // Quick answers: the tests wait on no slow one.
    void AdjustSettings(TQhxConnectionSettings& settings) override {
        // The silent-controller test depends on these numbers: two tries of 150 ms make the 0.3 s
        // quoted in its failure message.
        settings.LibrarySettings = LoopbackSettings(150, 1).LibrarySettings;
    }
    void InstallDrivers() override {
        // The driver is kept under its own type, so the tests can start a synchronisation, read
        // its counters and call its decoding directly.
        for (const TDriverTableRow& row : DriverTable())
            if (row.TypeCode == 577) Driver = TDeviceDriver::Create<TBusDriver>(Drivers, row);
    }
    bool ManagesDevices() const override { return false; }

    // A controller of the simulator, in the tree under the host, activated and heard.
    TController* AddController(const std::string& name, const qhx::TSerial& serial, const std::string& text,
                               int& sim) {
        // The simulated controller is made first, so that something answers when the model's
        // device connects. The byte serial and the text must name the same unit: {0x4B, 0, 0, 0,
        // 0x31, 0x01} goes with "4B0000003101".
        sim = Sim.AddController(577, serial, false, SimulatorInstallationKey);
        TDevice* device = nullptr;
        InTransaction([&] {
            device = TDeviceDriver::AddNewDevice(577, name, HostPort(), 0);
            device->SetSerial(text);
            device->SetInquiryPeriod(5000);
        });
        EXPECT_NE(device, nullptr);
        const bool heard = Connect(device, sim);
        EXPECT_TRUE(heard) << name << " not activated and heard";
        // Null tells the caller that the controller was not heard; the tests assert on it before
        // they use the pointer.
        return heard ? dynamic_cast<TController*>(device) : nullptr;
    }

    using TStored = std::tuple<int32_t, std::string, std::string, std::string>; // code, device, comment, card
    // Reads the stored log from the beginning in one transaction and returns plain values. The
    // result is sorted by code, then device, comment and card, so tests may rely on that order and
    // not on the order of arrival.
    std::vector<TStored> StoredEvents() {
        std::vector<TStored> events;
        InTransaction(*Storage, [&] {
            auto found = EventCollection->FindEventsByDateTime(TimeUniversum, 0);
            while (found->MoveNext()) {
                THardwareEvent* e = found->GetEvent();
                // The reference keeps the event alive after the reading has ended, until TearDown
                // clears the list; each further reading adds its own references.
                Held.emplace_back(e);
                // An event without a device is listed under an empty name.
                events.emplace_back(e->GetCode(), e->GetDevice() ? e->GetDevice()->GetName() : "",
                                    e->GetComment(), e->GetCardCode());
            }
        });
        std::sort(events.begin(), events.end());
        return events;
    }
    // Reads the whole log anew at each call, so a test can poll it until the records it sent have
    // arrived.
    std::size_t CountStored() { return StoredEvents().size(); }

    std::shared_ptr<TBusDriver> Driver;
    std::vector<TKeepAlive> Held;
};

// Holds the manager's thread at a test point until the test releases it.
class TStop {
public:
    // The returned function shares ownership of the stop, so the mutex and the condition outlive
    // the test's own pointer while a thread still waits on them. After the release the stop
    // remains open, and a later pass through the point does not block.
    static std::function<void()> PointOf(const std::shared_ptr<TStop>& stop) {
        return [stop] {
            std::unique_lock lock(stop->FMutex);
            stop->FReached = true;
            stop->FChanged.notify_all();
            // Waiting gives the mutex up, which lets WaitReached and Release take it meanwhile;
            // the predicate guards against waking without a release.
            stop->FChanged.wait(lock, [&] { return stop->FReleased; });
        };
    }
    // Polls the flag under the mutex, so a point that is never reached shows as a failed wait in
    // the test and not as a hang.
    bool WaitReached() {
        return WaitFor([&] {
            std::lock_guard lock(FMutex);
            return FReached;
        });
    }
    void Release() {
        // The flag changes under the mutex; set without it, the change could fall between the
        // waiting thread's test and its sleep, and the wake-up would be missed.
        std::lock_guard lock(FMutex);
        FReleased = true;
        FChanged.notify_all();
    }

private:
    std::mutex FMutex;
    std::condition_variable FChanged;
    bool FReached = false;
    bool FReleased = false;
};

// The controller service's hooks, counting the element commands that finished and the states taken.
class ControllerCommandTest : public ControllerDriverTest {
protected:
    void SetUp() override {
        ControllerDriverTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // Starts from the service's real hooks and puts a counter around three of them, so the
        // tests see real effects along with the counts.
        TQhxControllerHooks hooks = ControllerHooks();
        // The capture copies the present hook before the assignment replaces it, so the wrapper
        // calls the original and not itself.
        hooks.OnElementCommandFinished = [this, finish = hooks.OnElementCommandFinished](
                                             TDevice* device, TObjectId element, TPhysicalDoorCommand command,
                                             TObjectId call, bool success, const std::string& failure) {
            // The original runs first and the counter rises after it: a test that sees the new
            // count knows the hook has returned.
            finish(device, element, command, call, success, failure);
            ++Finished;
        };
        hooks.OnElementStateChanging = [this, changing = hooks.OnElementStateChanging](TModelObject* element,
                                                                                       int32_t state) {
            changing(element, state);
            ++Taken;
        };
        hooks.OnDeviceState = [this, handOn = hooks.OnDeviceState](
                                  TDevice* device, const TQhxNativeMcSourceState* states, int32_t count) {
            handOn(device, states, count);
            ++StatesHandedOn;
        };
        Manager->SetControllerHooks(hooks);
    }
    void TearDown() override {
        // The manager is null when the setup was skipped. The points are cleared before the base
        // stops the manager, so its thread is not caught by a point left over from the test.
        if (Manager) Manager->SetTestPoints({});
        // Some tests switch this on and leave it so, and others may end early between on and off;
        // resetting it here covers both.
        EnableDeviceManagement = false;
        ControllerDriverTest::TearDown();
    }
    // Makes a two-sided door on the controller and wires input 0 to its entrance with shunting
    // enabled. It is called again after an earlier door was destroyed, so the same input then
    // serves the new one.
    TPhysicalDoor* AddShuntedDoor(TController* controller, const std::string& name) {
        TPhysicalDoor* door = nullptr;
        InTransaction(*Storage, [&] {
            door = TModelObject::Create<TPhysicalDoor>(Doors, name);
            door->SetDoorType(dtTwoSided);
            controller->GetDoors()->Add(door);
            controller->GetInputs(0)->Wire(iuRTE, door->GetPhysicalEntrance());
            controller->GetInputs(0)->SetShuntingEnabled(true);
        });
        return door;
    }
    std::size_t ShuntEvents() {
        const auto events = StoredEvents();
        // 0x100000C is the code stored for a shunt command that succeeded; failed commands and
        // unshunting do not count here.
        return static_cast<std::size_t>(std::count_if(
            events.begin(), events.end(), [](const TStored& e) { return std::get<0>(e) == 0x100000C; }));
    }
    // Holds the manager's thread at the point until what runs meanwhile has changed the model.
    void WhileStoppedAt(std::function<void()> TQhxTestPoints::*point, const std::function<void()>& trigger,
                        const std::function<void()>& meanwhile) {
        // The order matters: the point is set before the trigger, the model is changed while the
        // thread is known to be held, and the thread goes on only after that. This turns a race
        // between two threads into one fixed sequence.
        auto stop = std::make_shared<TStop>();
        TQhxTestPoints points;
        // The member pointer picks which of the manager's test points is used; the others stay
        // empty.
        points.*point = TStop::PointOf(stop);
        Manager->SetTestPoints(points);
        trigger();
        ASSERT_TRUE(stop->WaitReached());
        meanwhile();
        stop->Release();
        // The point is taken away so that later calls run through it without stopping.
        Manager->SetTestPoints({});
        // the held call has ended once a call behind it ran
        RunOn([] {});
    }
    static void InModel(const std::function<void()>& fn) { DoInTransaction(fn, "test", true); }

    // The hooks raise these counters while the test's thread polls them, hence atomic.
    std::atomic<int> Finished{0};
    std::atomic<int> Taken{0};
    std::atomic<int> StatesHandedOn{0};
};

TEST_F(ControllerCommandTest, ADoorDeletedWhileItsShuntCommandWaitsOrIsOnTheWireIsLeftAlone) {
    int sim = 0;
    TController* controller = AddController("Tessornet_01", {0x4B, 0, 0, 0, 0x34, 0x01}, "4B0000003401", sim);
    ASSERT_NE(controller, nullptr);
    struct TCase {
        const char* Step;
        std::function<void()> TQhxTestPoints::*Point;
    };
    // Two moments are tried: before the command goes out, and after it went out but before its end
    // is handled.
    for (const TCase& c : {TCase{"queued", &TQhxTestPoints::BeforeElementCommandSent},
                           TCase{"on the wire", &TQhxTestPoints::BeforeElementCommandFinished}}) {
        TPhysicalDoor* door = AddShuntedDoor(controller, std::string("Tessornet_01 door ") + c.Step);
        auto stop = std::make_shared<TStop>();
        TQhxTestPoints points;
        points.*c.Point = TStop::PointOf(stop);
        Manager->SetTestPoints(points);
        // The counter runs on across the rounds, so each round compares with its own starting
        // value.
        const int before = Finished;
        Manager->ElementCommand(controller, door, pdcShunt);
        ASSERT_TRUE(stop->WaitReached()) << c.Step;
        // The door goes while the manager's thread is held with a command for it. From here on the
        // pointer must not be used in this round.
        InTransaction(*Storage, [&] { door->Destroy(); });
        stop->Release();
        // The command still finishes once although its element is gone. The hook receives the
        // element's identifier and not a pointer, so it can find out for itself that the door no
        // longer exists.
        ASSERT_TRUE(WaitFor([&] { return Finished == before + 1; })) << c.Step;
        Manager->SetTestPoints({});
        EXPECT_EQ(ShuntEvents(), 0u) << c.Step;
    }
    // a door that stays has its event
    TPhysicalDoor* door = AddShuntedDoor(controller, "Tessornet_01 door kept");
    // The counter-check: the same command on a living door does give its event, so the zeros above
    // come from the deletion.
    Manager->ElementCommand(controller, door, pdcShunt);
    EXPECT_TRUE(WaitFor([&] { return ShuntEvents() == 1; }));
}

TEST_F(ControllerCommandTest, AStoredDoorCommandEndsWithTheControllersAnswerAndASilentOneNamesItsCause) {
    int sim = 0;
    TController* controller = AddController("Tessornet_01", {0x4B, 0, 0, 0, 0x36, 0x01}, "4B0000003601", sim);
    ASSERT_NE(controller, nullptr);
    TPhysicalDoor* door = AddShuntedDoor(controller, "Tessornet_01 door");
    const auto inModel = [](const std::function<void()>& fn) { DoInTransaction(fn, "test", true); };
    // as the remote call manager runs a stored call: under the model's locks, with the hardware managed
    const auto run = [&](TPhysicalDoorCommand command) {
        TElementRemoteCall* call = nullptr;
        inModel([&] {
            // Storage, element, command and state are set before the call registers itself, all in
            // one transaction, so no half-filled call can be seen.
            call = TModelObject::Create<TElementRemoteCall>(nullptr, "Element remote call");
            call->SetStorage(Storage);
            call->SetElement(door);
            call->SetCommand(command);
            call->SetState(rcsPending);
            call->RegisterSelf(*Storage);
        });
        // The test goes on reading the call after the transaction that made it, so it keeps a
        // reference of its own.
        Held.emplace_back(call);
        EnableDeviceManagement = true;
        inModel([&] { call->Execute(); });
        EnableDeviceManagement = false;
        std::pair<TOMRemoteCallState, std::string> end;
        EXPECT_TRUE(WaitFor([&] {
            // State and message are read in one locked pass, so they belong together; the last
            // pair read is the one returned.
            inModel([&] { end = {call->GetState(), call->GetMessage()}; });
            return end.first == rcsCompleted || end.first == rcsFailed;
        })) << end.first;
        return end;
    };
    // Run while the simulator still answers, which shows that the call and the link work before
    // silence is tested.
    EXPECT_EQ(run(pdcLetIn), std::pair(rcsCompleted, std::string()));
    // From here the controller stays in the model as connected but gives no answer, so the next
    // command can end only by its time limit.
    ASSERT_EQ(Simulator("silent", sim, "on"), "ok");
    // two tries of 150 ms each
    EXPECT_EQ(run(pdcBlock),
              std::pair(rcsFailed,
                        std::string(
                            "Controller 'Tessornet_01' (serial 4B0000003601) did not answer within 0.3 s")));
}

TEST_F(ControllerCommandTest, StatesRequestedAndDevicesAddedWhileTheManagerTakesStatesAreEachSentOnce) {
    int sim = 0;
    TController* controller = AddController("Tessornet_01", {0x4B, 0, 0, 0, 0x35, 0x01}, "4B0000003501", sim);
    ASSERT_NE(controller, nullptr);
    TPhysicalAccessPoint* entrance = controller->GetAccessPoints(0);
    EnableDeviceManagement = true;
    constexpr int Requests = 40;
    // as the service's other threads change the model: under its locks, in a transaction
    const auto inModel = [](const std::function<void()>& fn) { DoInTransaction(fn, "test", true); };
    // a request equal to the newest one is no request: only those the element queued count
    std::atomic<int> queued{0};
    // One thread queues state changes, a second adds devices to the same host and the test's own
    // thread keeps asking for the queue to be sent, so taking states overlaps with both kinds of
    // change.
    std::thread requesting([&] {
        for (int i = 0; i < Requests; ++i) {
            inModel([&] {
                // The queue's length is compared inside the transaction that makes the change, so
                // the manager cannot take an entry between the two readings and hide a request
                // that was queued.
                const std::size_t before = entrance->GetChangingCount();
                // Opened and closed alternate, so neighbouring requests differ and a good part of
                // them really enter the queue.
                entrance->SetMode(i % 2 == 0 ? apmOpened : apmClosed);
                if (entrance->GetChangingCount() > before) ++queued;
            });
            Manager->Commands().SetDeviceState(controller);
        }
    });
    std::thread adding([&] {
        for (int i = 0; i < 10; ++i)
            inModel([&] {
                // The names run from Tessornet_02 to Tessornet_011. The devices are not connected;
                // they serve to change the host's tree while the manager works with it.
                TDeviceDriver::AddNewDevice(577, "Tessornet_0" + std::to_string(i + 2), HostPort(), 0);
            });
    });
    for (int i = 0; i < Requests; ++i)
        Manager->Commands().SetDeviceState(controller);
    requesting.join();
    adding.join();
    // Asked once more after both threads have ended, so a request queued behind the last taking is
    // still picked up.
    Manager->Commands().SetDeviceState(controller);
    // Without this check the comparison below would also pass with nothing queued and nothing
    // taken.
    ASSERT_GT(queued, 0);
    EXPECT_TRUE(WaitFor([&] { return Taken == queued; })) << Taken << " of " << queued;
    // nothing is taken twice: a last round finds the queue empty
    std::atomic<bool> done{false};
    // The wait above ends as soon as the numbers meet, so a surplus could still follow. This call
    // goes in behind the requests already made; once it has run, the exact comparison is
    // meaningful.
    Manager->CallAsync("TestDone", [&] { done = true; });
    // The queued call refers to a local variable, so the test has to wait for it before it ends.
    ASSERT_TRUE(WaitFor([&] { return done.load(); }));
    EXPECT_EQ(Taken, queued);
    EXPECT_FALSE(entrance->GetActiveChangingState());
}

// The manager's thread reads a controller whose states came under the model's locks, as the model has it
// then: a loss set meanwhile is followed by the return, and a deleted controller is not read at all.
TEST_F(ControllerCommandTest, AControllerEditedOrDeletedWhileItsStatesComeIsReadAsTheModelHasItThen) {
    int sim = 0;
    TController* controller = AddController("Tessornet_01", {0x4B, 0, 0, 0, 0x37, 0x01}, "4B0000003701", sim);
    ASSERT_NE(controller, nullptr);
    // The manager's thread writes the state, so it is read under the model's locks.
    const auto inquired = [&] {
        TInquiredState state = isUnknown;
        InModel([&] { state = controller->GetInquiredState(); });
        return state;
    };
    // The loss set below means something only if the controller was normal before.
    ASSERT_TRUE(WaitFor([&] { return inquired() == isNormal; }));
    // an input's change is published at once
    int level = 0;
    // Flips the level at each call, 1, 0, 1, so that each call is a real change and leads to a
    // publish.
    const auto publish = [&] {
        level = 1 - level;
        ASSERT_EQ(Simulator("input", sim, "2 " + std::to_string(level)), "ok");
    };
    // The report has arrived but is not yet read when the controller is set to disconnected. Read
    // with the state it had on arrival, it would seem normal already and the loss would remain;
    // read as it is now, the report brings it back.
    WhileStoppedAt(&TQhxTestPoints::BeforeStatesRead, publish,
                   [&] { InModel([&] { controller->SetDisconnected(); }); });
    EXPECT_TRUE(WaitFor([&] { return inquired() == isNormal; }));

    // nothing is handed on while the thread is held, nor after: the controller's publishes are its own
    int handedOn = 0;
    WhileStoppedAt(&TQhxTestPoints::BeforeStatesRead, publish, [&] {
        InModel([&] { controller->Destroy(); });
        // The pointer is cleared along with the object, since the lambdas above capture it by
        // reference and would otherwise follow a deleted controller.
        controller = nullptr;
        // Taken while the manager's thread is held, so the count cannot move between the deletion
        // and this reading.
        handedOn = StatesHandedOn;
    });
    // The simulator knows nothing of the deletion and publishes again; the empty call after it
    // lets the manager's thread catch up before the count is compared.
    publish();
    RunOn([] {});
    EXPECT_EQ(StatesHandedOn, handedOn);
}

// A controller's log times follow the time zone it has when its records are stored, read under the
// model's locks; the records of a controller deleted meanwhile are refused.
TEST_F(ControllerCommandTest, LogTimesFollowTheZoneOfTheControllerAsItIsWhenTheRecordsAreStored) {
    int sim = 0;
    TController* controller = AddController("Tessornet_01", {0x4B, 0, 0, 0, 0x38, 0x01}, "4B0000003801", sim);
    ASSERT_NE(controller, nullptr);
    const std::string s = std::to_string(sim);
    // Returns a function to be used as a trigger. It runs after this lambda has returned, so aux
    // is captured by copy while the rest is by reference. The auxiliary value keeps the two
    // records distinct.
    const auto record = [&](int aux) {
        return [&, aux] {
            ASSERT_EQ(Sim.Execute("event " + s + " " + std::to_string(0x1000000 | LostCode) +
                                  " aux=" + std::to_string(aux)),
                      "ok");
        };
    };
    double utc = 0;
    // The simulated clock is read before the record is made, as the time without a zone to compare
    // the stored one with.
    Sim.Inspect(sim, 0, [&](qhx::TSimController& c) { utc = c.Now(); });
    // India keeps no summer time: five and a half hours ahead all year
    WhileStoppedAt(&TQhxTestPoints::BeforeLogHandedOn, record(1),
                   [&] { InModel([&] { controller->SetLoadedTimeZone("Asia/Kolkata"); }); });
    std::vector<double> times;
    // Fills the list anew at each poll and returns its length, so the wait below leaves the times
    // of the last reading behind.
    const auto storedTimes = [&] {
        times.clear();
        InTransaction(*Storage, [&] {
            auto found = EventCollection->FindEventsByDateTime(TimeUniversum, 0);
            while (found->MoveNext()) {
                Held.emplace_back(found->GetEvent());
                times.push_back(found->GetEvent()->GetDateTime());
            }
        });
        return times.size();
    };
    ASSERT_TRUE(WaitFor([&] { return storedTimes() == 1; }));
    // Times are counted in days: five and a half hours are 5.5 / 24, about 0.229, and the
    // tolerance 2 / 1440 is two minutes for the time that passes between reading the clock and
    // logging.
    EXPECT_NEAR(times[0] - utc, 5.5 / 24, 2.0 / 1440) << "stored " << times[0] << ", sent about " << utc;

    // The second record is held in the manager when its controller is deleted. The count must stay
    // at the one event stored before.
    WhileStoppedAt(&TQhxTestPoints::BeforeLogHandedOn, record(2), [&] {
        InModel([&] { controller->Destroy(); });
        controller = nullptr;
    });
    EXPECT_EQ(storedTimes(), 1u);
}

TEST_F(ControllerDriverTest, LogRecordsBecomeEventsOfTheDevicesBehindTheReporter) {
    int sim = 0, other = 0;
    TController* controller = AddController("Tessornet_01", {0x4B, 0, 0, 0, 0x31, 0x01}, "4B0000003101", sim);
    TController* master = AddController("Tessornet_02", {0x4B, 0, 0, 0, 0x31, 0x02}, "4B0000003102", other);
    ASSERT_TRUE(controller && master);
    TDevice* slave = nullptr;
    InTransaction(*Storage, [&] {
        // The slave hangs on the reporter's RS485 port at address 5 and has a serial of its own,
        // so the records below can reach it either way.
        TDeviceDriver::CreatePortsByNames(controller, {"RS485"}, {PortMediaRs485});
        slave = TDeviceDriver::AddNewDevice(577, "Tessornet_01 bus 5",
                                            controller->GetPortByMedia(PortMediaRs485), 5);
        slave->SetSerial("4B0000003105");
    });
    ASSERT_NE(slave, nullptr);
    const std::string s = std::to_string(sim);
    const std::string lost = std::to_string(0x1000000 | LostCode);
    // Seven records are sent and six become events: the first has 0x2000000 in place of 0x1000000
    // in its code and is dropped. The auxiliary numbers keep otherwise similar records apart.
    for (const std::string& event : {
             "event " + s + " " + std::to_string(0x2000000 | LostCode), // no event record
             "event " + s + " " + lost + " aux=1 serial=4B00000099FF",  // unknown serial
             "event " + s + " " + lost + " aux=2 serial=4B0000003102",  // behind another master
             "event " + s + " " + lost + " aux=3 serial=4B0000003105 card=0102A3B4C5", // behind the reporter
             "event " + s + " " + lost + " aux=4 serial=none bus=5",                   // a bus address
             "event " + s + " " + lost + " aux=5 serial=none bus=9", // nothing at that address
             "event " + s + " 0x100003B serial=none aux=0x0314",     // firmware version report
         })
        ASSERT_EQ(Sim.Execute(event), "ok") << event;
    std::vector<TStored> events;
    // Waits for at least six and not exactly six, so that a surplus is caught by the comparison
    // below and does not show up as a time-out.
    ASSERT_TRUE(WaitFor([&] { return (events = StoredEvents()).size() >= 6; }));
    // An empty log in the simulator means that every record was taken, the dropped one included.
    // Only then is the final reading made.
    ASSERT_TRUE(WaitFor([&] { return Sim.Execute("show " + s).find("log=0") != std::string::npos; }));
    events = StoredEvents();
    // True when exactly one event matches on device, comment and card, so an event stored twice
    // fails just like a missing one.
    const auto has = [&](const std::string& device, const std::string& comment,
                         const std::string& card = "") {
        return std::count_if(events.begin(), events.end(), [&](const TStored& e) {
                   return std::get<1>(e) == device && std::get<2>(e) == comment && std::get<3>(e) == card;
               }) == 1;
    };
    EXPECT_EQ(events.size(), 6u);
    // A serial that is unknown, or known but not behind this reporter, leaves the event with the
    // reporter and keeps the serial in the comment.
    EXPECT_TRUE(has("Tessornet_01", "Serial=4B00000099FF"));
    EXPECT_TRUE(has("Tessornet_01", "Serial=4B0000003102"));
    EXPECT_TRUE(has("Tessornet_01 bus 5", "", "0102A3B4C5"));
    EXPECT_TRUE(has("Tessornet_01 bus 5", ""));
    // Nothing answers at bus address 9, so the reporter keeps this event too, with the address as
    // the comment.
    EXPECT_TRUE(has("Tessornet_01", "ID=9"));
    // The auxiliary value 0x0314 is read as two bytes: 3 for the main number and 0x14, which is
    // 20, for the second, giving v3.20.
    EXPECT_TRUE(has("Tessornet_01", "v3.20"));
}

// What a simulated controller logs on its own (a card at a reader, an input, a door the host commands) is
// read as a controller's events: each with its message, its reader's door side or input, and the card.
TEST_F(ControllerDriverTest, TheSimulatorsOwnRecordsBecomeEventsOfTheirDoorSidesInputsAndCards) {
    int sim = 0;
    TController* controller = AddController("Tessornet_01", {0x4B, 0, 0, 0, 0x33, 0x01}, "4B0000003301", sim);
    ASSERT_NE(controller, nullptr);
    TPhysicalDoor* door = nullptr;
    TCardHolder* holder = nullptr;
    // The card belongs to a holder in the model, so the event of its use can be expected to name
    // that holder as well as the code.
    InTransaction(*Storage, [&] {
        door = TModelObject::Create<TPhysicalDoor>(Doors, "Tessornet_01 door");
        door->SetDoorType(dtTwoSided);
        controller->GetDoors()->Add(door);
        holder = TCardHolder::Create<TPerson>(Personnel, "Tessornet_01 holder", nullptr);
        TCard::Create(Cards, "Tessornet_01 card", "AB12345678")->SetCardHolder(holder);
    });
    TPhysicalAccessPoint* entrance = door->GetPhysicalEntrance();
    TPhysicalAccessPoint* exit = door->GetPhysicalExit();
    // The expected senders below rest on this order: reader 0 is the entrance and reader 1 the
    // exit.
    ASSERT_EQ(entrance->GetReader(), controller->GetReaders(0));
    ASSERT_EQ(exit->GetReader(), controller->GetReaders(1));
    // the card is the controller's at the exit reader only
    Sim.Inspect(sim, 0, [](qhx::TSimController& c) {
        // The five key bytes spell the same code as the model's card, AB12345678. The other card
        // used below is in neither place and is denied.
        c.TemporaryCards[{0xAB, 0x12, 0x34, 0x56, 0x78}] = std::vector<uint8_t>(40);
    });
    const std::string s = std::to_string(sim);
    ASSERT_EQ(Sim.Execute("card " + s + " 0 0102030405"), "denied");
    ASSERT_EQ(Sim.Execute("card " + s + " 1 AB12345678"), "granted");
    // The simulator counts inputs from one: its input 2 is GetInputs(1) in the model.
    ASSERT_EQ(Sim.Execute("input " + s + " 2 1"), "ok");
    Manager->ElementCommand(controller, door, pdcLetIn); // let in: the entrance is unlocked

    struct TEvent {
        int32_t Code;
        TModelObject* Sender;
        std::string CardCode;
        TCardHolder* Holder;
        // Sender and holder are compared as pointers, so an event has to lead to the very objects
        // of this model and not just to equal names.
        bool operator==(const TEvent&) const = default;
    };
    std::vector<TEvent> events;
    // Rebuilds the list at each call, so polling does not pile up events of earlier readings.
    const auto read = [&] {
        events.clear();
        InTransaction(*Storage, [&] {
            auto found = EventCollection->FindEventsByDateTime(TimeUniversum, 0);
            while (found->MoveNext()) {
                THardwareEvent* e = found->GetEvent();
                Held.emplace_back(e);
                events.push_back({e->GetCode(), e->GetSender(), e->GetCardCode(), e->GetCardHolder()});
            }
        });
        return events.size();
    };
    ASSERT_TRUE(WaitFor([&] { return read() >= 4; })) << events.size();
    const std::vector<TEvent> expected{
        {2, entrance, "0102030405", nullptr}, // unknown card
        {9, exit, "AB12345678", holder},      // exit granted
        {64, controller->GetInputs(1), "", nullptr},
        {46, entrance, "", nullptr}, // unlocked by the operator
    };
    // Each expected event must occur once, and the equal sizes after the loop rule out anything
    // further.
    for (const TEvent& e : expected)
        EXPECT_EQ(std::count(events.begin(), events.end(), e), 1) << "code " << e.Code;
    EXPECT_EQ(events.size(), expected.size());
    EXPECT_EQ(controller->GetInputs(1)->GetMode(), imShorten);
}

TEST_F(ControllerDriverTest, RecordsRefusedWhileTheClientIsAwayAreEachStoredOnceAfterItReturns) {
    int sim = 0;
    TController* controller = AddController("Tessornet_01", {0x4B, 0, 0, 0, 0x32, 0x01}, "4B0000003201", sim);
    ASSERT_NE(controller, nullptr);
    std::atomic<bool> away{true};
    std::atomic<int> refused{0};
    TQhxControllerHooks hooks = ControllerHooks();
    // The real storing function is copied out before the hook is replaced, so the wrapper can pass
    // batches on once the client is back.
    auto store = hooks.OnDeviceLog;
    hooks.OnDeviceLog = [&, store](TDevice* device, const TQhxNativeMcLogRecord* records, int32_t count) {
        if (away) {
            // what the hook answers while the client is away: the batch is refused
            ++refused;
            // An exception out of the hook is how a batch is refused: the records are not
            // confirmed, and the controller offers them again.
            throw std::runtime_error(SCannotCommitEventLog);
        }
        store(device, records, count);
    };
    Manager->SetControllerHooks(hooks);
    // the reading leaves out events of one millisecond that look alike: here every row counts
    ASSERT_TRUE(KordRegistry().SetBoolean("", "EnableDuplicatedEventsSelection", true));
    for (int i = 1; i <= 100; ++i)
        ASSERT_EQ(Sim.Execute("event " + std::to_string(sim) + " " + std::to_string(0x1000000 | LostCode) +
                              " aux=" + std::to_string(i)),
                  "ok");
    // Several refusals show that the same records keep coming back, so the stored count of 0 below
    // is not just a matter of being early.
    ASSERT_TRUE(WaitFor([&] { return refused >= 3; }));
    EXPECT_EQ(CountStored(), 0u);
    away = false;
    // The records are offered again without any further action by the test once the hook accepts
    // them.
    ASSERT_TRUE(WaitFor([&] { return CountStored() == 100; }))
        << CountStored() << " " << Sim.Execute("show " + std::to_string(sim));
    // The simulator's log is empty only when the records have been confirmed, so the second count
    // after it would show a record that was stored again in the meantime.
    ASSERT_TRUE(WaitFor(
        [&] { return Sim.Execute("show " + std::to_string(sim)).find("log=0") != std::string::npos; }));
    EXPECT_EQ(CountStored(), 100u);
    // TearDown does not touch this setting, so the test puts it back itself.
    EXPECT_TRUE(KordRegistry().SetBoolean("", "EnableDuplicatedEventsSelection", false));
}

// A batch whose commit arrived can still fail (its answer lost and the server out of reach): the
// controller, told nothing, offers those records again, and they are stored once. The records before
// were stored and taken, as on a service that has run a while.
TEST_F(ControllerDriverTest, RecordsOfABatchThatFailedAfterItsCommitArrivedAreStoredOnce) {
    int sim = 0;
    TController* controller = AddController("Tessornet_01", {0x4B, 0, 0, 0, 0x34, 0x01}, "4B0000003401", sim);
    ASSERT_NE(controller, nullptr);
    std::atomic<int> toFail{0};
    std::atomic<int> failed{0};
    // The hooks are built with a function that sees each batch before it is stored; here it
    // installs a step around the commit.
    Manager->SetControllerHooks(ControllerHooks([&](TEventBatch& batch) {
        batch.SetCommitStep([&](bool answered) {
            // Nothing happens until the commit has been answered and a failure is armed, so the
            // exception comes when the rows are already in the database. The counter goes down
            // with each failure, so 1 means a single failing batch.
            if (!answered || toFail <= 0) return;
            --toFail;
            ++failed;
            throw std::runtime_error("Database unreachable: the answer to the commit was lost");
        });
    }));
    // the reading leaves out events of one millisecond that look alike: here every row counts
    ASSERT_TRUE(KordRegistry().SetBoolean("", "EnableDuplicatedEventsSelection", true));
    const std::string s = std::to_string(sim);
    // Each record its own card: records alike to the millisecond are one event to the log.
    const auto send = [&](int from, int to) {
        for (int i = from; i <= to; ++i) {
            char card[16];
            // The number becomes the card's last two hex digits: 10 gives 000000000A and 60 gives
            // 000000003C.
            std::snprintf(card, sizeof card, "00000000%02X", i);
            ASSERT_EQ(
                Sim.Execute("event " + s + " " + std::to_string(0x1000000 | LostCode) + " card=" + card),
                "ok");
        }
        // Returns when the simulator's log is empty, which after a failed batch means that its
        // records were offered a second time and accepted.
        ASSERT_TRUE(WaitFor([&] { return Sim.Execute("show " + s).find("log=0") != std::string::npos; }))
            << Sim.Execute("show " + s);
    };
    send(1, 10);
    ASSERT_TRUE(WaitFor([&] { return CountStored() == 10; })) << CountStored();
    // Armed only after the first ten records are stored and taken, so the failure falls on a batch
    // of records 11 to 60.
    toFail = 1;
    send(11, 60);
    EXPECT_EQ(failed, 1);
    const std::vector<TStored> events = StoredEvents();
    std::vector<std::string> cards;
    for (const TStored& e : events)
        cards.push_back(std::get<3>(e));
    // Sorting puts equal cards side by side, so one pass over neighbours finds a record stored
    // twice; with 60 cards and no pair, each record is there once.
    std::sort(cards.begin(), cards.end());
    EXPECT_TRUE(std::adjacent_find(cards.begin(), cards.end()) == cards.end()) << "a record stored twice";
    EXPECT_EQ(cards.size(), 60u);
    EXPECT_TRUE(KordRegistry().SetBoolean("", "EnableDuplicatedEventsSelection", false));
}

TEST_F(ControllerDriverTest, DecodingFindsCardsAuxiliaryValuesScheduleEventsAndDropsDuplicates) {
    TDevice* controller = nullptr;
    InTransaction(*Storage,
                  [&] { controller = TDeviceDriver::AddNewDevice(577, "Tessornet_01", nullptr, 0); });
    // The record is filled by hand and decoded directly; no simulator takes part, and the device
    // needs no connection.
    TQhxNativeMcLogRecord record{};
    record.Code = 0x1000000 | LostCode;
    record.DateTime = 46000.5;
    // Each bit says that the field of that number carries a value; a field whose bit is clear does
    // not count, whatever its bytes hold.
    record.AssignedValues = 1u << qhxNativeMcLogParameterAux | 1u << qhxNativeMcLogParameterCardId;
    record.Aux = 0x0102;
    std::memcpy(record.CardId, "\x0A\x0B\x0C\x0D\x0E", 5);
    TDecodedLogRecord decoded;
    ASSERT_TRUE(Driver->DecodeLogRecord(record, controller, decoded));
    EXPECT_EQ(decoded.Source, controller);
    // The decoded code is the low part alone: 0x1000000, which marked the record as an event, is
    // gone. The five card bytes become ten capital hex digits.
    EXPECT_EQ(decoded.Code, LostCode);
    EXPECT_EQ(decoded.Aux, 0x0102);
    EXPECT_EQ(decoded.CardCode, "0A0B0C0D0E");
    EXPECT_DOUBLE_EQ(decoded.DateTime, 46000.5);

    TQhxNativeMcLogRecord schedule = record;
    // The flags of card and auxiliary value stay set, yet the scheduled item wins: its type 2 and
    // action 1 make the code 126 + 2 * 256 + 65536 = 66174, and its identifier 7 replaces the
    // auxiliary value 0x0102.
    schedule.AssignedValues |= 1u << qhxNativeMcLogParameterScheduledItem;
    schedule.ScheduledItemType = 2, schedule.ScheduledItemId = 0x07, schedule.ScheduledItemAction = 1;
    ASSERT_TRUE(Driver->DecodeLogRecord(schedule, controller, decoded));
    EXPECT_EQ(decoded.Code, 126 + 2 * 256 + 65536);
    EXPECT_EQ(decoded.Aux, 0x07);

    // the same record twice in one publish is stored once (records of one millisecond, device, code,
    // card and auxiliary value are one event)
    TQhxNativeMcLogRecord twice[2] = {record, record};
    OnDeviceLog(controller, twice, 2);
    EXPECT_EQ(CountStored(), 1u);
}

// Builds one state report from a list of bit numbers. The states are marked as present even when
// the list is empty, so a caller who wants a report without them has to overwrite AssignedValues.
TQhxNativeMcSourceState State(uint8_t source, uint32_t id, std::initializer_list<int> bits) {
    TQhxNativeMcSourceState s{};
    s.AssignedValues = 1u << qhxNativeMcSourceStateAssignedStates;
    s.Source = source;
    s.SourceId = id;
    for (int bit : bits)
        s.States[bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
    return s;
}

TEST_F(ControllerDriverTest, StateReportsSetTheControllerAndItsElements) {
    TController* controller = nullptr;
    InTransaction(*Storage, [&] {
        controller = dynamic_cast<TController*>(TDeviceDriver::AddNewDevice(577, "Tessornet_01", nullptr, 0));
        // Starts as a device already heard, so the change to disconnected at the end can be seen.
        controller->SetInquiredState(isNormal);
    });
    ASSERT_NE(controller, nullptr);
    // loading: an access point report changes nothing
    TQhxNativeMcSourceState loading[] = {State(qhxNativeMcSourceDevice, 0, {qhxNativeMcStateDeviceLoading}),
                                         State(qhxNativeMcSourceAccessPoint, 0, {qhxNativeMcStateDoorOpen})};
    OnDeviceState(controller, loading, 2);
    EXPECT_EQ(controller->GetMode(), cmLoading);
    // No door was given to this controller, so the reader may have no access point; the mode is
    // checked only where there is one.
    TPhysicalAccessPoint* point = controller->GetReaders(0)->GetAccessPoint();
    if (point) {
        EXPECT_EQ(point->GetMode(), apmClosed);
    }

    // Bit 8 together with a level in the first value: the bit gives the low battery and the 11800
    // is taken over as the voltage.
    TQhxNativeMcSourceState battery = State(qhxNativeMcSourceBattery, 0, {8});
    battery.AssignedValues |= 1u << qhxNativeMcSourceStateAssignedLevel1;
    battery.Level1 = 11800;
    TQhxNativeMcSourceState signal = State(13, 0, {});
    signal.AssignedValues |=
        1u << qhxNativeMcSourceStateAssignedLevel1 | 1u << qhxNativeMcSourceStateAssignedLevel2;
    signal.Level1 = 70, signal.Level2 = 40;
    TQhxNativeMcSourceState card = State(qhxNativeMcSourceReader, 1, {});
    // Assigned and not added, so the report carries a card and no states.
    card.AssignedValues = 1u << qhxNativeMcSourceStateAssignedCardId;
    std::memcpy(card.CardId, "\x12\x34\x56\x78\x9A", 5);
    // The device's own report comes first and ends the loading mode, in which reports of elements
    // are passed over. Input 1 is GetInputs(0) here, while reader 1 is GetReaders(1): inputs count
    // from one, readers from zero.
    TQhxNativeMcSourceState running[] = {State(qhxNativeMcSourceDevice, 0, {qhxNativeMcStateDeviceOffline}),
                                         State(qhxNativeMcSourceInput, 1, {qhxNativeMcStateInputShort}),
                                         battery, signal, card};
    OnDeviceState(controller, running, 5);
    EXPECT_EQ(controller->GetMode(), cmOffline);
    EXPECT_EQ(controller->GetInputs(0)->GetMode(), imShorten);
    EXPECT_EQ(controller->GetBatteryLevel(), cblLow);
    EXPECT_EQ(controller->GetBatteryVoltage(), 11800);
    EXPECT_EQ(controller->GetSignalLevel1(), 70);
    EXPECT_EQ(controller->GetReaders(1)->GetRegisteredCard(), "123456789A");

    // bit 23 alone: disconnected
    TQhxNativeMcSourceState gone = State(qhxNativeMcSourceDevice, 0, {qhxNativeMcStateDisconnected});
    OnDeviceState(controller, &gone, 1);
    EXPECT_EQ(controller->GetInquiredState(), isDisconnected);
    // The mode keeps its last value; losing the connection changes the inquired state alone.
    EXPECT_EQ(controller->GetMode(), cmOffline);
}

TEST_F(ControllerDriverTest, AnElevatorButtonReportSetsOnlyItsFloor) {
    TController* master = nullptr;
    TElevator* lift = nullptr;
    InTransaction(*Storage, [&] {
        master = dynamic_cast<TController*>(TDeviceDriver::AddNewDevice(598, "Tessornet_Lift", nullptr, 0));
        ASSERT_NE(master, nullptr);
        // Puts the controller in a mode other than loading, where the reports of its elements
        // would change nothing.
        master->UpdateState(cmOffline, sufInquired);
        lift = TModelObject::Create<TElevator>(Elevators, "Lift");
        lift->SetFloorCount(2);
        lift->SetController(master);
    });
    ASSERT_NE(lift, nullptr);
    TPhysicalAccessPoint* first = lift->GetFloor(0)->GetPhysicalEntrance();
    TPhysicalAccessPoint* second = lift->GetFloor(1)->GetPhysicalEntrance();
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(master->GetAccessPoints(1), second);
    // Both floors start as opened, so a floor that is set shows as closed and one that is left
    // alone can be told from it.
    InTransaction(*Storage, [&] {
        first->ChangeHardwareState(TPhysicalAccessPoint::StateToHardwareState(apmOpened, 0));
        second->ChangeHardwareState(TPhysicalAccessPoint::StateToHardwareState(apmOpened, 0));
    });
    // a button blocked, one on free pass: closed with their flags; an access point report names no floor
    TQhxNativeMcSourceState states[] = {State(14, 1, {qhxNativeMcStateDoorBlocked, qhxNativeMcStateAlarm}),
                                        State(qhxNativeMcSourceAccessPoint, 0, {qhxNativeMcStateDoorBlocked}),
                                        State(14, 64, {qhxNativeMcStateDoorFreePass})};
    OnDeviceState(master, states, 3);
    EXPECT_EQ(second->GetMode(), apmClosed);
    EXPECT_EQ(second->GetStates(), apsBurglary);
    EXPECT_EQ(first->GetMode(), apmOpened);
    EXPECT_EQ(first->GetStates(), 0u);
    // The same free-pass bit with identifier 0 does reach the first floor, which shows that the
    // identifier and not the flag kept it unchanged above.
    TQhxNativeMcSourceState freePass = State(14, 0, {qhxNativeMcStateDoorFreePass});
    OnDeviceState(master, &freePass, 1);
    EXPECT_EQ(first->GetMode(), apmClosed);
    EXPECT_EQ(first->GetStates(), apsFire);
}

TEST_F(ControllerDriverTest, ADesktopEnrolmentReaderTakesOnlyTheCardAtIt) {
    TLocalReader* desk = nullptr;
    InTransaction(*Storage,
                  [&] { desk = TLocalReader::Create(Devices, "Desktop reader", nullptr, nullptr, 0, 0, 0); });
    ASSERT_NE(desk, nullptr);
    // Both states are noted first, because the point is that they do not change, whatever their
    // initial values are.
    const int32_t stateBefore = desk->GetHardwareState();
    const auto inquiredBefore = desk->GetInquiredState();
    TQhxNativeMcSourceState card = State(qhxNativeMcSourceReader, 0, {});
    card.AssignedValues = 1u << qhxNativeMcSourceStateAssignedCardId;
    // The card starts with a zero byte on purpose: it must appear as the leading 00 of the code.
    // The explicit length copies past that zero, where a string copy would stop.
    std::memcpy(card.CardId, "\x00\xA1\xB2\xC3\xD4", 5);
    // a card flag on another source, and the reader's own state, count for nothing
    TQhxNativeMcSourceState elsewhere = State(qhxNativeMcSourceInput, 1, {qhxNativeMcStateInputShort});
    elsewhere.AssignedValues |= 1u << qhxNativeMcSourceStateAssignedCardId;
    std::memcpy(elsewhere.CardId, "\x11\x11\x11\x11\x11", 5);
    TQhxNativeMcSourceState reports[] = {
        State(qhxNativeMcSourceDevice, 0, {qhxNativeMcStateDeviceOffline, qhxNativeMcStateDisconnected}),
        elsewhere, card};
    // Three reports go in together: a device state that would change a controller, a card on an
    // input and the card at the reader. Only the last may have an effect.
    OnDeviceState(desk, reports, 3);
    EXPECT_EQ(desk->GetReader()->GetRegisteredCard(), "00A1B2C3D4");
    EXPECT_EQ(desk->GetHardwareState(), stateBefore);
    EXPECT_EQ(desk->GetInquiredState(), inquiredBefore);
    // without the card flag a reader record brings no card (reading the card took it)
    TQhxNativeMcSourceState bare = State(qhxNativeMcSourceReader, 0, {});
    // The bytes are filled in but their flag stays clear, so they must be ignored. The card read
    // above was taken by that reading, which leaves an empty code.
    std::memcpy(bare.CardId, "\x22\x22\x22\x22\x22", 5);
    OnDeviceState(desk, &bare, 1);
    EXPECT_EQ(desk->GetReader()->GetRegisteredCard(), "");
}

TEST_F(ControllerDriverTest, ShuntingCommandsGiveTheirEventsEitherWayAndOthersNone) {
    TController* controller = nullptr;
    InTransaction(*Storage, [&] {
        controller = dynamic_cast<TController*>(TDeviceDriver::AddNewDevice(577, "Tessornet_01", nullptr, 0));
    });
    ASSERT_NE(controller, nullptr);
    // The hook gets the element's identifier, so it has to look the element up when the command
    // finishes.
    const TObjectId input = controller->GetInputs(0)->GetObjectId();
    // One command that succeeded and one that failed, both unrelated to shunting, so neither
    // outcome may leave an event.
    OnElementCommandFinished(controller, input, pdcNormal, TObjectId(), true, "");
    OnElementCommandFinished(controller, input, pdcLetIn, TObjectId(), false,
                             "Controller 'Tessornet_01' did not answer");
    EXPECT_EQ(CountStored(), 0u);
    OnElementCommandFinished(controller, input, pdcShunt, TObjectId(), true, "");
    OnElementCommandFinished(controller, input, pdcUnshunt, TObjectId(), true, "");
    OnElementCommandFinished(controller, input, pdcUnshunt, TObjectId(), false,
                             "Controller 'Tessornet_01' did not answer");
    // an element that is gone by the time its command finishes gives no event
    OnElementCommandFinished(controller, TObjectId(987654321), pdcShunt, TObjectId(), true, "");
    const auto events = StoredEvents();
    ASSERT_EQ(events.size(), 3u);
    // The list is sorted by code and not by the order of the calls. The two unshunt calls have
    // different codes, so a failure can be told from a success in the log.
    EXPECT_EQ(std::get<0>(events[0]), 0x100000C);
    EXPECT_EQ(std::get<0>(events[1]), 0x100000D);
    EXPECT_EQ(std::get<0>(events[2]), 0x100000E);
}

TEST_F(ControllerDriverTest, AnAlteredTableIsLoadedAgainUntilItsChecksumIsEqual) {
    int sim = 0;
    TController* controller = AddController("Tessornet_01", {0x4B, 0, 0, 0, 0x33, 0x01}, "4B0000003301", sim);
    ASSERT_NE(controller, nullptr);
    // Loads both tables into the simulator once, so that the first check compares with real
    // contents. It also sets the count of synchronisations to 1, on which the later numbers build.
    Driver->Synchronize(controller, 0, false, true);
    ASSERT_TRUE(WaitFor([&] { return Driver->Loaded == 1; }));
    const std::string s = std::to_string(sim);
    // A short interval between passes keeps the three checks quick.
    const TCRCSynchronizerOptions fast{std::chrono::milliseconds(50), 60};
    // Each check needs a new synchroniser with its expected sums entered before Start. The 3 is
    // the number of results it accepts before it gives up, as the stuck table below shows.
    auto make = [&] {
        auto synchronizer = TCRCSynchronizer::Create(controller, 3, true, fast);
        synchronizer->GetChecker().AddConfigCRC(2, 0, TableChecksum(Driver->Holidays));
        synchronizer->GetChecker().AddConfigCRC(3, 0, TableChecksum(Driver->Timezones));
        return synchronizer;
    };

    // equal: done at the first pass, nothing loaded again
    std::weak_ptr<TCRCSynchronizer> equal;
    {
        auto started = make();
        // The strong pointer ends with the block. From then on the running check alone keeps the
        // object, so the expiry of the weak pointer tells that the check is over.
        started->Start();
        equal = started;
    }
    ASSERT_TRUE(WaitFor([&] { return equal.expired(); }));
    // Still the one load made by the test itself.
    EXPECT_EQ(Driver->Synchronizations, 1);

    // altered once: loaded again, then equal
    ASSERT_EQ(Sim.Execute("alter " + s + " 2 0"), "ok");
    std::weak_ptr<TCRCSynchronizer> repaired;
    {
        auto started = make();
        started->Start();
        repaired = started;
    }
    ASSERT_TRUE(WaitFor([&] { return repaired.expired(); }));
    EXPECT_EQ(Driver->Synchronizations, 2);
    EXPECT_EQ(CountStored(), 0u);

    // a table that stays altered: three results, two loads, then "Synchronization failed"
    ASSERT_EQ(Sim.Execute("alter " + s + " 3 0 stuck"), "ok");
    std::weak_ptr<TCRCSynchronizer> stuck;
    {
        auto started = make();
        started->Start();
        stuck = started;
    }
    ASSERT_TRUE(WaitFor([&] { return stuck.expired(); }));
    // Two loads more than before, 2 + 2 = 4: the first and second results each lead to a load,
    // while the third ends the check with its event.
    EXPECT_EQ(Driver->Synchronizations, 4);
    const auto events = StoredEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(std::get<0>(events[0]), SynchronizationFailedCode);
    EXPECT_EQ(std::get<1>(events[0]), "Tessornet_01");

    // deleting the device ends a check that waits
    const TCRCSynchronizerOptions slow{std::chrono::milliseconds(60000), 60};
    std::weak_ptr<TCRCSynchronizer> waiting;
    {
        auto started = TCRCSynchronizer::Create(controller, 3, true, slow);
        started->Start();
        waiting = started;
    }
    // The synchroniser lives on without the test's pointer, which shows that the waiting check
    // holds it.
    EXPECT_FALSE(waiting.expired());
    EXPECT_TRUE(Manager->InquiryDevice(controller, false));
    // Lets the manager's thread finish the calls queued so far before the device is destroyed.
    RunOn([] {});
    InTransaction(*Storage, [&] { controller->Destroy(); });
    EXPECT_TRUE(WaitFor([&] { return waiting.expired(); }));
}

} // namespace
