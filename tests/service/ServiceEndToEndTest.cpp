// The whole chain on one machine: KordService runs on a fresh database and drives a controller that the
// simulator plays on loopback UDP; this test program is a workstation of the same database. It adds
// the controller, a door and a card; the service activates the controller, and a synchronisation posted
// here leaves the controller's memory equal to the image this program makes of it. A door command
// posted here is carried out by the service, reaches the controller and comes back as the door's new
// state; what the controller logs of it, and of a card shown at its reader, comes back as events that
// this program is told of, as an event window is, and finds in the event log.
#include "core/attendance/PersonnelTimeSheet.h"
#include "core/events/ADOEventCollection.h"
#include "core/events/EventEnumerator.h"
#include "core/events/HardwareEvent.h"
#include "core/hardware/DeviceSyncronizeCall.h"
#include "core/hardware/ElementRemoteCall.h"
#include "core/hardware/Input.h"
#include "core/hardware/PhysicalAccessPoint.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/model/Comment.h"
#include "core/personnel/Access.h"
#include "core/personnel/AccessGroup.h"
#include "core/personnel/Card.h"
#include "core/personnel/Person.h"
#include "core/personnel/Personnel.h"
#include "core/personnel/WTScheme.h"
#include "core/registry/KordRegistry.h"
#include "core/settings/Settings.h"
#include "core/time/Schedule.h"
#include "core/time/WorkSchedule.h"
#include "hwapi/QhxApi.h"
#include "hwapi/simulator/Simulator.h"
#include "link/framework/DeviceDriverData.h"
#include "link/vexa/VexaFullDriver.h"
#include "rtl/WindowNotifier.h"
#include "service/ServiceProcess.h"
#include "service/ServiceWorkstation.h"
#include "service/SimulatorProcess.h"
#include "support/EngineFixture.h"
#include "support/LoopbackPort.h"
#include "support/LossyProxy.h"
#include "support/WaitFor.h"

#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace kord;
using namespace kord::test;
namespace fs = std::filesystem;

namespace {

// Told of every new event, whichever client stored it, as an event window is.
class TEventFollower : public IWindowNotificationHandler {
public:
    void Notification(TObject*, TNotificationMessage kind, TObject* object) override {
        auto* event = dynamic_cast<THardwareEvent*>(object);
        if (kind != nmCreated || !event) return;
        std::lock_guard lock(FMutex);
        FAnnounced.push_back(event->GetObjectId());
    }
    std::vector<TObjectId> Announced() {
        std::lock_guard lock(FMutex);
        return FAnnounced;
    }

private:
    std::mutex FMutex;
    std::vector<TObjectId> FAnnounced;
};

class ServiceEndToEndTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        Process.emplace(ConnectionString());
        ASSERT_FALSE(Process->Folder.empty());
        Folder = Process->Folder;
        Data = Process->Data;
        UdpPort = Process->UdpPort;
    }
    void TearDown() override {
        if (Following) {
            WindowNotifier().UnregisterEvent(&Follower);
            THardwareEvent::UnlockHardwareEventClassForRead();
        }
        Workstation.reset();
        Process.reset();
        EngineTest::TearDown();
    }

    void StartService() { ASSERT_TRUE(Process->Start()); }

    // This program as a workstation of the service's database (the image is made here as the service
    // makes it); answers the installation key that paired controllers speak.
    TSystemKey StartWorkstation() {
        Workstation = std::make_unique<TServiceWorkstation>(ConnectionString(), AdminPasswordFile(), true);
        std::lock_guard lock(Workstation->Storage());
        return Settings->GetSystemKey();
    }

    fs::path AdminPasswordFile() const { return Process->AdminPasswordFile(); }

    // A remote call posted by this workstation.
    template <class TCall, class Fill>
    TCall* Post(Fill fill) {
        TCall* call = nullptr;
        Workstation->InTransaction([&] {
            call = TModelObject::Create<TCall>(nullptr, "Tessornet_01 call");
            call->SetStorage(&Workstation->Storage());
            fill(*call);
            call->SetState(rcsPending);
            call->RegisterSelf(Workstation->Storage());
        });
        return call;
    }
    // Looks under the workstation storage's lock: its writer thread applies the service's changes.
    template <class Condition>
    bool Seen(Condition condition) {
        return WaitFor([&] {
            std::lock_guard lock(Workstation->Storage());
            return condition();
        });
    }

    // Follows the new events from here on.
    void FollowEvents() {
        WindowNotifier().RegisterEvent(1u << nmCreated, _HardwareEvent, true, &Follower);
        THardwareEvent::LockHardwareEventClassForRead();
        Following = true;
    }
    // Whether an event this workstation was told of is in the event log as the condition wants it.
    template <class Condition>
    bool EventLogged(Condition condition) {
        return Seen([&] {
            for (const TObjectId& id : Follower.Announced()) {
                auto found = EventCollection->FindEventByObjectId(id);
                if (found->MoveNext() && condition(*found->GetEvent())) return true;
            }
            return false;
        });
    }
    // The events this workstation was told of, for a failure's message.
    std::string AnnouncedEvents() {
        std::string text;
        std::lock_guard lock(Workstation->Storage());
        for (const TObjectId& id : Follower.Announced()) {
            auto found = EventCollection->FindEventByObjectId(id);
            if (!found->MoveNext()) {
                text += " (not in the event log)";
                continue;
            }
            const THardwareEvent& event = *found->GetEvent();
            text += " " + std::to_string(event.GetCode()) + " (sender " +
                    (event.GetSender() ? event.GetSender()->GetName() : "none") + ", card " +
                    event.GetCardCode() + (event.GetCard() ? " known" : "") + ", holder " +
                    (event.GetCardHolder() ? event.GetCardHolder()->GetName() : "none") + ")";
        }
        return text.empty() ? "none" : text;
    }

    fs::path Folder, Data;
    int UdpPort = 0;
    TEventFollower Follower;
    bool Following = false;
    std::optional<TServiceProcess> Process;
    qhx::TSimulator Sim;
    std::unique_ptr<TServiceWorkstation> Workstation;
};

TEST_F(ServiceEndToEndTest, AWorkstationSynchronisesAControllerAndCommandsItsDoor) {
    StartService();
    const TSystemKey key = StartWorkstation();
    ASSERT_NE(key, TSystemKey{});
    const int sim = Sim.AddController(577, {0x4B, 0, 0, 0, 0x15, 0x01}, false, key);
    // A controller loaded earlier, working on its own: its doors' states count.
    Sim.Inspect(sim, 0, [](qhx::TSimController& c) { c.Mode = qhxNativeMcStateDeviceOffline; });

    TController* controller = nullptr;
    TPhysicalDoor* door = nullptr;
    TCard* card = nullptr;
    TCardHolder* holder = nullptr;
    Workstation->InTransaction([&] {
        controller = dynamic_cast<TController*>(
            TDeviceDriver::AddNewDevice(577, "Tessornet_01", Workstation->HostPort("Ethernet"), 0));
        ASSERT_NE(controller, nullptr);
        controller->SetSerial("4B0000001501");
        controller->SetInquiryPeriod(5000);
        door = TModelObject::Create<TPhysicalDoor>(Doors, "Tessornet_01 door");
        door->SetDoorType(dtTwoSided);
        controller->GetDoors()->Add(door);
        card = TCard::Create(Cards, "Tessornet_01 card", "ab12345678");
        ASSERT_NE(card, nullptr);
        holder = TCardHolder::Create<TPerson>(Personnel, "Tessornet_01 holder", nullptr);
        card->SetCardHolder(holder);
    });
    ASSERT_NE(door->GetPhysicalEntrance(), nullptr);
    // The service activates the new controller; it answers at the service's port.
    ASSERT_EQ(Sim.Execute("host " + std::to_string(sim) + " 127.0.0.1:" + std::to_string(UdpPort)), "ok");
    // It reports its state, which the service stores and this workstation sees.
    ASSERT_TRUE(Seen([&] { return controller->GetMode() == cmOffline; }))
        << Sim.Execute("show " + std::to_string(sim));

    // A synchronisation: posted here, carried out by the service; the controller then holds the image.
    auto* synchronisation = Post<TDeviceSyncronizeCall>([&](TDeviceSyncronizeCall& call) {
        call.SetDevice(controller);
        call.SetLoadAccess(true);
    });
    ASSERT_TRUE(Seen([&] { return synchronisation->GetState() == rcsCompleted; }))
        << synchronisation->GetState() << " " << synchronisation->GetMessage();
    std::vector<uint8_t> image, marked;
    {
        // Made and dropped: nothing of it is stored from here.
        TOBTransactionScope transaction(Workstation->Storage());
        auto* driver = dynamic_cast<TVexaFullDriver*>(GetDriverObject(controller->GetDriver().get()));
        ASSERT_NE(driver, nullptr);
        TVexaDriverSpecific& map = TVexaDriver::GetVexaMap(controller);
        map.InitMemory();
        driver->GenerateMemoryMap(controller, true);
        image.assign(map.GetMemoryMap(0), map.GetMemoryMap(0) + map.GetMemorySize());
        marked.assign(map.GetMemoryUsage(0), map.GetMemoryUsage(0) + map.GetMemorySize());
    }
    ASSERT_FALSE(image.empty());
    std::size_t compared = 0, differing = 0;
    Sim.Inspect(sim, 0, [&](qhx::TSimController& c) {
        ASSERT_GE(c.Memory.size(), image.size());
        for (std::size_t i = 0; i < image.size(); ++i)
            if (marked[i] != 0) {
                ++compared;
                differing += c.Memory[i] != image[i];
            }
    });
    EXPECT_GT(compared, 0u);
    EXPECT_EQ(differing, 0u) << "of " << compared << " bytes of the image";

    // A door command: posted here, carried out by the service.
    FollowEvents();
    const int32_t stateBefore = door->GetPhysicalEntrance()->GetHardwareState();
    auto* call = Post<TElementRemoteCall>([&](TElementRemoteCall& c) {
        c.SetElement(door);
        c.SetCommand(pdcLetIn);
    });
    ASSERT_TRUE(Seen([&] { return call->GetState() == rcsCompleted; })) << call->GetMessage();
    // The controller was told to let in at the entrance (access point 0).
    EXPECT_TRUE(WaitFor([&] {
        bool commanded = false;
        Sim.Inspect(sim, 0, [&](qhx::TSimController& c) {
            commanded = c.CommandedStates.count({qhxNativeMcSourceAccessPoint, 0}) > 0;
        });
        return commanded;
    }));
    // The controller reports the entrance open; the service stores it and the workstation sees it.
    EXPECT_TRUE(Seen([&] { return door->GetPhysicalEntrance()->GetMode() == apmOpened; }))
        << door->GetPhysicalEntrance()->GetHardwareState() << " (was " << stateBefore << ")";
    // The controller logs the entrance unlocked by the command; the service stores the event in the event
    // log, and this workstation is told of it and finds it there.
    TPhysicalAccessPoint* entrance = door->GetPhysicalEntrance();
    EXPECT_TRUE(EventLogged([&](const THardwareEvent& event) {
        return event.GetCode() == 46 && event.GetSender() == entrance && event.GetDevice() == controller;
    })) << AnnouncedEvents();

    // The card shown at the entrance's reader, which the controller does not hold (its holder has no
    // access): "Unknown card. Access denied" with the card's code, the card and its holder.
    ASSERT_EQ(Sim.Execute("card " + std::to_string(sim) + " 0 AB12345678"), "denied");
    EXPECT_TRUE(EventLogged([&](const THardwareEvent& event) {
        return event.GetCode() == 2 && event.GetCardCode() == "AB12345678" && event.GetCard() == card &&
               event.GetCardHolder() == holder && event.GetSender() == entrance;
    })) << AnnouncedEvents();
}

} // namespace

namespace {

// A schedule of one day repeated, open from the minute start to the minute end (end 1440: midnight).
TSchedule* DailySchedule(const std::string& name, int start, int end) {
    auto* schedule = TModelObject::Create<TSchedule>(Schedules, name);
    schedule->SetPeriod(1);
    schedule->GetDayIntervals()->GetTimeLine(0)->AddInterval(TInterval{start / 1440.0, end / 1440.0});
    return schedule;
}

// This computer's local time of day in minutes.
int LocalMinute() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local.tm_hour * 60 + local.tm_min;
}

TEST_F(ServiceEndToEndTest, TheServiceKeepsThePersonnelTimeSheetWhenTheRegistryFileAsksForIt) {
    StartService();
    StartWorkstation();
    const double today = std::floor(NowDateTime());
    TCardHolder* anna = nullptr;
    Workstation->InTransaction([&] {
        auto* days = TModelObject::Create<TWorkSchedule>(WorkSchedules, "Office days");
        days->SetStartDate(today - 28);
        TWorkDay* day = TWorkDay::Create(&Workstation->Storage());
        day->SetWork({9.0 / 24, 18.0 / 24});
        days->SetDay(0, day);
        anna = TCardHolder::Create<TPerson>(Personnel, "Anna", nullptr);
        anna->GetWorktimeScheme()->SetWorkSchedule(days);
    });
    // Without the registry value the service builds nothing; with it, it starts with yesterday.
    ASSERT_TRUE(Process->Stop());
    auto records = [&] {
        std::string text;
        auto found = TPersonnelTimeSheet::Select(Workstation->Storage(), anna, {today - 1, today - 1});
        while (found->MoveNext())
            text += std::string(text.empty() ? "" : ", ") +
                    DefaultRecordTypeSymbol(found->GetCurrentRecord()->GetRecordType()) + " " +
                    std::to_string(std::lround(found->GetCurrentRecord()->GetDuration() * 1440));
        return text;
    };
    {
        std::lock_guard lock(Workstation->Storage());
        EXPECT_EQ(records(), "");
    }
    // The value goes into the installation's own section, the file's first.
    const std::string registry = ReadText(Process->Folder / "registry.ini");
    const size_t firstLine = registry.find('\n') + 1;
    std::ofstream(Process->Folder / "registry.ini", std::ios::trunc)
        << registry.substr(0, firstLine) << "\"PersonnelTimeSheetEnabled\"=dword:00000001\n"
        << registry.substr(firstLine);
    StartService();
    EXPECT_TRUE(Seen([&] { return records() == "t 540, tw 0"; })) << records();
    // It stops cleanly, the step under way finished or rolled back.
    EXPECT_TRUE(Process->Stop());
}

} // namespace

// The chain as an installation runs it: KordService and KordSimulator are programs of their own, and the
// simulated controller decides each card from what the last synchronisation loaded into its memory. The
// controller joins the tree, is paired with the installation key at the simulator's console, and loads
// the access of two people: one may pass now, the other only at another hour. After the first one's
// right is taken away and the controller synchronised again it no longer knows the card. A silent
// controller fails its synchronisation with the reason.
TEST_F(ServiceEndToEndTest, TheSimulatedControllerDecidesCardsFromWhatWasLoaded) {
    StartService();
    {
        // The installer's copy of the installation key, readable by its owner alone.
        const TSystemKey key = StartWorkstation();
        std::ofstream file(Folder / "installation.key");
        for (uint8_t b : key) {
            char digits[3];
            std::snprintf(digits, sizeof digits, "%02X", b);
            file << digits;
        }
    }
    fs::permissions(Folder / "installation.key", fs::perms::owner_read | fs::perms::owner_write);
    TSimulatorProcess sim(KORD_SIMULATOR_PROGRAM,
                          {"--udp", "577:4B0000001601", "--host", "127.0.0.1:" + std::to_string(UdpPort)}, 1);
    ASSERT_TRUE(sim.Started());

    TController* controller = nullptr;
    TPhysicalDoor* door = nullptr;
    TCard *allowed = nullptr, *later = nullptr;
    TCardHolder *anna = nullptr, *boris = nullptr;
    TAccess* annasRight = nullptr;
    // Boris may pass only in an hour six hours away from now.
    const int otherHour = (LocalMinute() / 60 + 6) % 24 * 60;
    Workstation->InTransaction([&] {
        controller = dynamic_cast<TController*>(
            TDeviceDriver::AddNewDevice(577, "Tessornet_01", Workstation->HostPort("Ethernet"), 0));
        ASSERT_NE(controller, nullptr);
        controller->SetSerial("4B0000001601");
        controller->SetInquiryPeriod(5000);
        door = TModelObject::Create<TPhysicalDoor>(Doors, "Tessornet_01 door");
        door->SetDoorType(dtTwoSided);
        controller->GetDoors()->Add(door);
        // The door stays unlocked long enough for this workstation to see it.
        door->GetPhysicalEntrance()->SetIsControlOpenTime(true);
        door->GetPhysicalEntrance()->SetOpenTime(120);
        anna = TCardHolder::Create<TPerson>(Personnel, "Tessornet_01 Anna", nullptr);
        boris = TCardHolder::Create<TPerson>(Personnel, "Tessornet_01 Boris", nullptr);
        allowed = TCard::Create(Cards, "Tessornet_01 Anna's card", "ab00001601");
        later = TCard::Create(Cards, "Tessornet_01 Boris's card", "ab00001602");
        for (TCard* card : {allowed, later})
            card->SetCardType(ctEnabled);
        allowed->SetCardHolder(anna);
        later->SetCardHolder(boris);
        annasRight = TModelObject::Create<TAccess>(anna->GetAccess()->GetAccesses(), std::string());
        annasRight->SetAccessPoint(door->GetEntrance());
        annasRight->SetSchedule(DailySchedule("Tessornet_01 always", 0, 1440));
        auto* borisRight = TModelObject::Create<TAccess>(boris->GetAccess()->GetAccesses(), std::string());
        borisRight->SetAccessPoint(door->GetEntrance());
        borisRight->SetSchedule(DailySchedule("Tessornet_01 another hour", otherHour, otherHour + 60));
    });

    // Not paired yet, the controller cannot be reached; paired, it comes online.
    ASSERT_EQ(sim.Execute("pair 0 " + (Folder / "installation.key").string()), "ok");
    ASSERT_TRUE(Seen([&] { return controller->GetInquiredState() == isNormal; })) << sim.Execute("show 0");

    const auto synchronise = [&] {
        return Post<TDeviceSyncronizeCall>([&](TDeviceSyncronizeCall& call) {
            call.SetDevice(controller);
            call.SetLoadAccess(true);
        });
    };
    auto* first = synchronise();
    ASSERT_TRUE(Seen([&] { return first->GetCompleted(); }));
    ASSERT_EQ(first->GetState(), rcsCompleted) << first->GetMessage();

    FollowEvents();
    TPhysicalAccessPoint* entrance = door->GetPhysicalEntrance();
    const auto cardEvent = [&](int32_t code, TCard* card) {
        return EventLogged([&](const THardwareEvent& event) {
            return event.GetCode() == code && event.GetCard() == card && event.GetSender() == entrance;
        });
    };
    EXPECT_EQ(sim.Execute("card 0 0 AB00001601"), "granted") << sim.Execute("show 0");
    EXPECT_TRUE(cardEvent(8, allowed)) << AnnouncedEvents();
    EXPECT_TRUE(Seen([&] { return entrance->GetMode() == apmOpened; })) << entrance->GetHardwareState();
    // Outside his hour: "Entry denied".
    ASSERT_EQ(sim.Execute("card 0 0 AB00001602"), "denied");
    EXPECT_TRUE(cardEvent(10, later)) << AnnouncedEvents();

    // Without her right the card is loaded no more: "Unknown card. Access denied".
    Workstation->InTransaction([&] { annasRight->Destroy(); });
    auto* second = synchronise();
    ASSERT_TRUE(Seen([&] { return second->GetCompleted(); }));
    ASSERT_EQ(second->GetState(), rcsCompleted) << second->GetMessage();
    ASSERT_EQ(sim.Execute("card 0 0 AB00001601"), "denied");
    EXPECT_TRUE(cardEvent(2, allowed)) << AnnouncedEvents();

    // A controller that answers nothing: the synchronisation fails and says why.
    ASSERT_EQ(sim.Execute("silent 0 on"), "ok");
    auto* silent = synchronise();
    ASSERT_TRUE(Seen([&] { return silent->GetCompleted(); }));
    EXPECT_EQ(silent->GetState(), rcsFailed);
    EXPECT_NE(
        silent->GetMessage().find("Controller 'Tessornet_01' (serial 4B0000001601) did not answer within "),
        std::string::npos)
        << silent->GetMessage();
}

// A controller whose log records (unknown cards, each card its own record) come to the service over a
// link that loses one datagram in five each way, by a fixed pattern.
class LogStreamTest : public ServiceEndToEndTest {
protected:
    void SetUp() override {
        ServiceEndToEndTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        StartService();
        const TSystemKey key = StartWorkstation();
        SimIndex = Sim.AddController(577, {0x4B, 0, 0, 0, 0x16, 0x01}, false, key);
        Sim.Inspect(SimIndex, 0, [](qhx::TSimController& c) { c.Mode = qhxNativeMcStateDeviceOffline; });
        Workstation->InTransaction([&] {
            Controller = dynamic_cast<TController*>(
                TDeviceDriver::AddNewDevice(577, "Tessornet_01", Workstation->HostPort("Ethernet"), 0));
            ASSERT_NE(Controller, nullptr);
            Controller->SetSerial("4B0000001601");
            Controller->SetInquiryPeriod(5000);
        });
        Link.emplace(static_cast<uint16_t>(UdpPort), Sim.Info(SimIndex).UdpPort);
        ASSERT_EQ(SimCommand("host", "127.0.0.1:" + std::to_string(Link->Port())), "ok");
        ASSERT_TRUE(Seen([&] { return Controller->GetMode() == cmOffline; })) << SimCommand("show");
        // The controller's stored events, doubles included, in the log's order.
        ASSERT_TRUE(KordRegistry().SetBoolean("", "EnableDuplicatedEventsSelection", true));
    }
    void TearDown() override {
        if (Controller) {
            EXPECT_TRUE(KordRegistry().SetBoolean("", "EnableDuplicatedEventsSelection", false));
        }
        Link.reset();
        ServiceEndToEndTest::TearDown();
    }

    std::string SimCommand(const std::string& command, const std::string& arguments = {}) {
        return Sim.Execute(command + " " + std::to_string(SimIndex) + (arguments.empty() ? "" : " ") +
                           arguments);
    }
    void ShowCards(int count) {
        Sim.Inspect(SimIndex, 0, [&](qhx::TSimController& c) {
            for (int i = 0; i < count; ++i) {
                const auto number = static_cast<uint32_t>(Expected.size());
                const qhx::TCardId card{0xAB, static_cast<uint8_t>(number >> 24),
                                        static_cast<uint8_t>(number >> 16), static_cast<uint8_t>(number >> 8),
                                        static_cast<uint8_t>(number)};
                char code[11];
                std::snprintf(code, sizeof code, "AB%08X", number);
                Expected.push_back(code);
                c.AddLog(qhx::secAccessDenied, 0, &card);
            }
        });
    }
    std::vector<std::string> StoredCards() {
        std::vector<std::string> cards;
        std::lock_guard lock(Workstation->Storage());
        auto events = EventCollection->FindEventsByDateTime(TInterval{0, FutureInfinity}, 0);
        while (events->MoveNext())
            if (events->GetEvent()->GetDevice() == Controller && !events->GetEvent()->GetCardCode().empty())
                cards.push_back(events->GetEvent()->GetCardCode());
        return cards;
    }
    bool LogEmptied() {
        bool empty = false;
        Sim.Inspect(SimIndex, 0, [&](qhx::TSimController& c) { empty = c.Log.empty(); });
        return empty;
    }
    // Every record shown so far stored (or more, which the comparison then shows).
    ::testing::AssertionResult AllStored() {
        if (WaitFor([&] { return StoredCards().size() >= Expected.size(); }, std::chrono::seconds(120)))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << StoredCards().size() << " of " << Expected.size() << " stored";
    }
    // Every record taken off the controller, then each stored once, in order.
    void ExpectEachStoredOnceInOrder() {
        ASSERT_TRUE(WaitFor([&] { return LogEmptied() && StoredCards().size() >= Expected.size(); },
                            std::chrono::seconds(120)))
            << StoredCards().size() << " of " << Expected.size() << " stored; " << SimCommand("show");
        // Whatever was still on its way is in by now.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_EQ(StoredCards(), Expected);
    }

    int SimIndex = 0;
    TController* Controller = nullptr;
    std::optional<TLossyProxy> Link;
    std::vector<std::string> Expected;
};

TEST_F(LogStreamTest, EveryLogRecordIsStoredOnceInOrderAcrossARestartOfTheService) {
    // The service stores the first records, but none of its acknowledgements reaches the controller,
    // which keeps them and sends them again; then the service ends at once, without a word.
    Link->SetLibraryCut(true);
    ShowCards(150);
    ASSERT_TRUE(AllStored());
    Process->Kill();
    Link->SetLibraryCut(false);
    // More records while it is away and once it is back.
    ShowCards(100);
    StartService();
    ShowCards(150);
    ExpectEachStoredOnceInOrder();
}

TEST_F(LogStreamTest, EveryLogRecordIsStoredOnceInOrderAcrossRestartsOfTheController) {
    // Stored, but no acknowledgement reaches the controller, which restarts with all of them unconfirmed
    // and sends them again to a service that has them already.
    Link->SetLibraryCut(true);
    ShowCards(150);
    ASSERT_TRUE(AllStored());
    ASSERT_EQ(SimCommand("restart"), "ok");
    Link->SetLibraryCut(false);
    // A restart in the middle of a burst on its way.
    ShowCards(400);
    ASSERT_EQ(SimCommand("restart"), "ok");
    ShowCards(150);
    ExpectEachStoredOnceInOrder();
}
