// Arvelt controllers on the bus of a Tessor master played by the simulator over loopback UDP, with the
// database client connected and the whole model: the banks the driver builds, the copy it keeps, and
// single cards written entry by entry.
#include "link/wire/QhxSimulatorFixture.h"

#include "core/database/OBClient.h"
#include "core/database/objects/ClassDefinitions.h"
#include "core/events/FailedController.h"
#include "core/hardware/ArveltReaction.h"
#include "core/hardware/Controller.h"
#include "core/hardware/Host.h"
#include "core/hardware/OMRemoteCall.h"
#include "core/hardware/PhysicalAccessPoint.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/hardware/Port.h"
#include "core/hardware/Reader.h"
#include "core/model/Root.h"
#include "core/personnel/Access.h"
#include "core/personnel/AccessGroup.h"
#include "core/personnel/Card.h"
#include "core/personnel/CardHolder.h"
#include "core/personnel/Person.h"
#include "core/personnel/Visitor.h"
#include "core/time/Schedule.h"
#include "core/time/TimeLine.h"
#include "hwapi/simulator/ArveltMemoryMap.h"
#include "hwapi/simulator/Simulator.h"
#include "link/arvelt/ArveltDriver.h"
#include "link/families/FamilyDrivers.h"
#include "link/framework/DeviceDriverData.h"
#include "link/framework/DriverSet.h"
#include "link/framework/DriverTable.h"
#include "link/framework/DriverUnit.h"
#include "link/tables/DeviceFileName.h"
#include "link/tables/DriverAccess.h"
#include "link/wire/QhxConnectionManager.h"
#include "rtl/WindowNotifier.h"
#include "support/SqlFixture.h"
#include "support/WaitFor.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>

using namespace kord;
using namespace kord::test;

namespace {

constexpr int32_t K40 = 580;
constexpr int32_t TessorMaster = 577;
constexpr uint8_t BusId = 3;
// These are addresses on the device, not offsets in the image. The second bank of a K40 is at
// 0xA10000 on the device but at 0x8000 in the image, so write checks use these constants and
// content checks use the stride.
constexpr uint32_t Bank0 = 0xA00000;
constexpr uint32_t Bank1 = 0xA10000;

// A K40 whose banks hold three entries each (six cards behind a two-sided door), so that the tests fill
// them with a handful of cards.
class TSmallArveltDriver : public TArveltBaseDriver {
public:
    // Entries start at byte 192 and take 8 bytes each, so the used size is 192 + 3 * 8 = 216,
    // which is also the end pointer of a full bank. The stride stays at 0x8000, and six cards is
    // the limit for both banks together.
    TSmallArveltDriver()
        : TArveltBaseDriver("TArveltDriver", Arvelt::FirstEntry + 3 * Arvelt::EntrySize, 0x8000, 6) {}
};

// The same, counting the temporary-card loads a full load may start.
class TCountingArveltDriver : public TSmallArveltDriver {
public:
    using TArveltBaseDriver::ActivateCards;
    // This override would hide the base's other ActivateCards overloads, which is why the
    // using-declaration above brings them back. Every call is counted before it is passed on
    // unchanged.
    void ActivateCards(TDevice* device, const TCardActivationParameter& parameter,
                       TCardOperationFinished finished, int32_t& count) override {
        ++Activations;
        TSmallArveltDriver::ActivateCards(device, parameter, std::move(finished), count);
    }
    // Atomic, because the driver may call from a thread other than the one on which the test reads
    // the count.
    std::atomic<int> Activations{0};
};

using TEntry = std::array<uint8_t, 8>;

// One call of the driver's handler. Card is null when the result concerns the operation as a whole
// and not one card, as in the closing result of a successful activation. Kind is looked at for
// failures.
struct TResult {
    TCard* Card;
    bool Success;
    TCallFailType Kind;
};

// A test first calls AddArvelt, which sets SimMaster and DoorsOf, then fills the model with
// AddCard and loads it with Synchronize. After that it compares three views of the same banks:
// what Generate builds from the model, what Copy says the driver remembers, and what SimBanks
// reads from the simulated controller. Results of single-card operations arrive through Recorder
// and are collected with TakeResults.
class ArveltTest : public QhxClientTest {
protected:
    void SetUp() override {
        QhxClientTest::SetUp();
        // A skip or a fatal failure in the base SetUp only returns from that function, so it has
        // to be checked here before the model is touched.
        if (IsSkipped() || HasFatalFailure()) return;
        InTransaction([&] {
            Hours = TModelObject::Create<TSchedule>(Schedules, "Tessornet_01 hours");
            Hours->SetPeriod(1);
            Hours->GetDayIntervals()->GetTimeLine(0)->AddInterval(TInterval{8.0 / 24, 17.0 / 24});
        });
    }
    // Quick time-outs for the tests that drop the controller's answers, quick retries of uploads.
    void AdjustSettings(TQhxConnectionSettings& settings) override {
        settings = LoopbackSettings(300, 1);
        settings.UploadRetryDelayMs = 50;
    }
    void InstallDrivers() override {
        Manager->SetControllerHooks({});
        // Small is created without a driver set, so asking Drivers for type 580 still gives the
        // full-sized K40 driver. Tests that want the three-entry banks use Small directly.
        Small = TDeviceDriver::Create<TSmallArveltDriver>(nullptr);
        InstallFamilyDrivers(*Drivers);
    }
    bool ManagesDevices() const override { return false; }

    // Under the locks the connection manager's hooks take, in their order.
    template <class Fn>
    void InTransaction(Fn&& fn) {
        // Notifications are locked before the database client. Taken the other way round, the two
        // could deadlock with a hook that holds the first lock and waits for the second.
        TWindowNotifierLock notifications;
        TDatabaseClientLock lock;
        // The qualification picks the free function; the bare name would find this member
        // template.
        test::InTransaction(*Storage, std::forward<Fn>(fn));
    }

    // The Arvelt controller of the driver on the bus of a master of the simulator, both activated;
    // reader 0 serves a door of the kind asked for (two one-sided doors otherwise).
    TController* AddArvelt(TArveltBaseDriver& driver, bool twoSided, int32_t version = 0x0100) {
        // The simulated master and its slave are set up before the model devices, because the
        // contact made at the end needs something to answer. The serial bytes must match the
        // serial texts given to the model devices below.
        SimMaster =
            Sim.AddController(TessorMaster, {0x4B, 0, 0, 0, 0x71, 0x01}, false, SimulatorInstallationKey);
        Sim.AddSlave(SimMaster, static_cast<uint16_t>(driver.GetTypeCode()), {0x4B, 0, 0, 0, 0x71, 0x02},
                     BusId);
        TDevice* master = nullptr;
        TController* arvelt = nullptr;
        InTransaction([&] {
            master = TDeviceDriver::AddNewDevice(TessorMaster, "Tessornet_01", HostPort(), 0);
            master->SetSerial("4B0000007101");
            master->SetInquiryPeriod(5000);
            // The bus port is created only when the new master has none for media 1, because the
            // Arvelt device is attached to that port.
            if (!master->GetPortByMedia(1)) TDeviceDriver::CreatePortsByNames(master, {"RS485"}, {1});
            arvelt = dynamic_cast<TController*>(
                driver.CreateDevice("Tessornet_02", master->GetPortByMedia(1), BusId, 0, version));
            driver.CreatePorts(arvelt);
            arvelt->SetSerial("4B0000007102");
            arvelt->SetInquiryPeriod(5000);
            // A two-sided door covers both sides by itself, so one is made; otherwise each side
            // gets its own. DoorsOf keeps them in this order, so index 0 is the side whose cards
            // go to bank 0.
            for (int32_t side = 0; side < (twoSided ? 1 : 2); ++side) {
                auto* door =
                    TModelObject::Create<TPhysicalDoor>(Doors, "Tessornet_02 door " + std::to_string(side));
                if (twoSided) door->SetDoorType(dtTwoSided);
                door->SetController(arvelt);
                DoorsOf.push_back(door);
            }
        });
        // The cast result is checked first and the master is connected next, since the Arvelt can
        // only be reached through it. Any failure gives null, and callers must assert on that
        // before going on.
        if (!arvelt || !Connect(master, SimMaster)) return nullptr;
        if (!Manager->InquiryDevice(arvelt, true) || NativeHandle(arvelt) == 0) return nullptr;
        return arvelt;
    }

    // A holder granted the door (both sides of a two-sided one) on the schedule, with an enabled card.
    TCard* AddCard(const std::string& name, const std::string& code, TPhysicalDoor* door,
                   TSchedule* schedule = nullptr) {
        TCard* card = nullptr;
        InTransaction([&] {
            TPerson* person = TCardHolder::Create<TPerson>(Personnel, name, nullptr);
            // A one-sided door has only one of the two points, and the missing one is skipped. Its
            // holder then gets one access, while a two-sided door gives two on the same schedule.
            for (TAccessPoint* point : {door->GetEntrance(), door->GetExit()}) {
                if (!point) continue;
                auto* access =
                    TModelObject::Create<TAccess>(person->GetAccess()->GetAccesses(), std::string());
                access->SetAccessPoint(point);
                access->SetSchedule(schedule ? schedule : Hours);
            }
            card = TCard::Create(Cards, name + " card", code);
            card->SetCardType(ctEnabled);
            card->SetCardHolder(person);
        });
        return card;
    }
    TSchedule* NewWeekSchedule(const std::string& name,
                               const std::map<int32_t, std::pair<double, double>>& days) {
        TSchedule* schedule = nullptr;
        InTransaction([&] {
            schedule = TModelObject::Create<TSchedule>(Schedules, name);
            schedule->SetIsWeek(true);
            // Keys are days counted from Sunday as 0 and values are hours, so {6, {9, 12}} opens
            // Saturday from 9 to 12. The hours are doubles, so dividing by 24 keeps the fraction.
            for (const auto& [day, span] : days)
                schedule->GetDayIntervals()->GetTimeLine(day)->AddInterval(
                    TInterval{span.first / 24, span.second / 24});
        });
        return schedule;
    }

    // The banks as the driver builds them; the failure text when it refuses.
    std::string Generate(TArveltBaseDriver& driver, TController* arvelt,
                         std::vector<uint8_t>* banks = nullptr) {
        try {
            InTransaction([&] {
                TVexaDriverSpecific& map = TVexaDriver::GetVexaMap(arvelt);
                // The map belongs to the controller and is used again by each build, so it is
                // initialised before the driver writes into it.
                map.InitMemory();
                driver.GenerateMemoryMap(arvelt, true);
                // The bytes are copied out while the transaction still holds the map. If the
                // driver refuses, the exception skips this line and the caller's vector stays as
                // it was.
                if (banks) banks->assign(map.GetMemoryMap(0), map.GetMemoryMap(0) + map.GetMemorySize());
            });
        } catch (const EOMRemoteCallFailure& failure) {
            // The handler stands outside InTransaction, so the locks are already released when the
            // text is returned. An empty text therefore means the build succeeded.
            return failure.what();
        }
        return {};
    }
    // Queues the load of the whole image; the test waits for what it expects.
    void Synchronize(TArveltBaseDriver& driver, TController* arvelt, int32_t retries = 1) {
        InTransaction([&] { driver.Synchronize(arvelt, retries, false, true); });
    }
    // A load that reached the controller and the copy: both hold the same banks.
    bool Loaded(TArveltBaseDriver& driver, TController* arvelt) {
        const auto stride = driver.GetBankStride();
        // An empty copy means that the driver does not know what the controller holds, so it never
        // counts as loaded. Equal banks only show that driver and controller agree; whether the
        // contents are right is checked separately by the tests.
        return WaitFor([&] {
            const std::vector<uint8_t> copy = Copy(driver, arvelt);
            return !copy.empty() && copy == SimBanks(stride);
        });
    }
    std::vector<uint8_t> Copy(TArveltBaseDriver& driver, TController* arvelt) {
        std::vector<uint8_t> copy;
        InTransaction([&] { copy = driver.GetBanksCopy(arvelt); });
        return copy;
    }
    std::vector<uint8_t> SimBanks(int32_t stride) {
        std::vector<uint8_t> memory;
        Sim.Inspect(SimMaster, BusId, [&](qhx::TSimController& c) {
            // Only the two banks are taken, without the parameter bytes behind them, so that the
            // length equals that of the driver's copy.
            memory.assign(c.Memory.begin(), c.Memory.begin() + 2 * stride);
        });
        return memory;
    }
    std::vector<std::pair<uint32_t, uint16_t>> SimWrites() {
        std::vector<std::pair<uint32_t, uint16_t>> writes;
        // The writes are device addresses with sizes in the order they arrived, which the tests
        // use to check that end pointers follow their entries.
        Sim.Inspect(SimMaster, BusId, [&](qhx::TSimController& c) { writes = c.MemoryWrites; });
        return writes;
    }
    void ClearSimWrites() {
        Sim.Inspect(SimMaster, BusId, [&](qhx::TSimController& c) { c.MemoryWrites.clear(); });
    }
    static int32_t EndPointer(const std::vector<uint8_t>& banks, int32_t stride, int32_t bank) {
        // The pointer is stored high byte first and counts from the start of its own bank: 0x00
        // 0xD8 is 216, the end of three entries. An empty bank has 192. Reading past the vector
        // throws instead of returning rubbish.
        return banks.at(static_cast<std::size_t>(bank * stride + 190)) << 8 |
               banks.at(static_cast<std::size_t>(bank * stride + 191));
    }
    static TEntry EntryAt(const std::vector<uint8_t>& banks, int32_t stride, int32_t bank, int32_t entry) {
        TEntry bytes{};
        // Entry 1 of bank 0 starts at 192 + 8 = 200; entry 0 of bank 1 starts at stride + 192.
        std::copy_n(banks.begin() + bank * stride + 192 + entry * 8, 8, bytes.begin());
        return bytes;
    }
    // The entries of a bank up to its end pointer.
    static std::vector<TEntry> Entries(const std::vector<uint8_t>& banks, int32_t stride, int32_t bank) {
        std::vector<TEntry> entries;
        // An entry counts when its end does not pass the pointer. With 208 the ends 200 and 208
        // fit and 216 does not, which gives two entries; with 192 there are none. Blanked entries
        // below the pointer are still returned.
        for (int32_t e = 0; 192 + (e + 1) * 8 <= EndPointer(banks, stride, bank); ++e)
            entries.push_back(EntryAt(banks, stride, bank, e));
        return entries;
    }
    static TEntry CardEntry(const std::string& code, uint8_t flags, uint8_t bits) {
        const auto hex = [&](std::size_t at) {
            return static_cast<uint8_t>(std::stoi(code.substr(at, 2), nullptr, 16));
        };
        // The first four digits of the code are left out: "00000A0B01" gives 0, 0, 0, 0x0A, 0x0B,
        // 0x01, then the flags and the access bits. Bit n of the last byte stands for row n of the
        // time-zone table, so 0x03 grants the first two rows, and 255 is what a VIP gets.
        return {0, 0, 0, hex(4), hex(6), hex(8), flags, bits};
    }

    // Single-card operations with every result the driver reports.
    int32_t Activate(TArveltBaseDriver& driver, TController* arvelt, std::vector<TCard*> cards) {
        // The driver sets the count to the number of results it will report, which is what callers
        // pass to TakeResults. One card written gives 2, its own result and a closing one without
        // a card; a refused operation gives 1.
        int32_t count = 0;
        InTransaction([&] {
            TCardActivationParameter parameter(cards, true);
            driver.ActivateCards(arvelt, parameter, count, Recorder());
        });
        return count;
    }
    bool Deactivate(TArveltBaseDriver& driver, TController* arvelt, TCard* card) {
        // True means that a result will follow, even if that result is a failure. False means
        // nothing was started and there is nothing to wait for.
        bool started = false;
        InTransaction([&] { started = driver.DeactivateCard(arvelt, card, Recorder()); });
        return started;
    }
    void CheckSingleCardsAgainstFullLoads(bool twoSided, uint32_t seed);
    TTemporaryCardHandler Recorder() {
        // The handler may run on another thread while the test polls, so both sides take Mutex. It
        // captures the fixture itself, whose Results outlive the helper that passed the handler
        // on.
        return [this](TDevice*, TCard* card, bool success, TCallFailType kind) {
            std::lock_guard lock(Mutex);
            Results.push_back({card, success, kind});
        };
    }
    std::vector<TResult> TakeResults(std::size_t expected) {
        // A time-out is not reported here: the caller gets whatever has arrived and must check the
        // size. Asking for 0 returns at once.
        WaitFor([&] {
            std::lock_guard lock(Mutex);
            return Results.size() >= expected;
        });
        std::lock_guard lock(Mutex);
        // The exchange leaves the list empty, so the next operation does not see results of this
        // one.
        return std::exchange(Results, {});
    }

    TSchedule* Hours = nullptr;
    std::vector<TPhysicalDoor*> DoorsOf;
    // Set by AddArvelt and used by every helper that looks into the simulator, so those helpers
    // only make sense after it.
    int SimMaster = 0;
    std::shared_ptr<TSmallArveltDriver> Small;
    std::mutex Mutex;
    std::vector<TResult> Results;
};

} // namespace

TEST_F(ArveltTest, EachModelEntersThroughItsRegistrationWithItsBanks) {
    struct TCase {
        int32_t TypeCode;
        const char* TypeName;
        int32_t MemorySize, UsedSize, Stride, Cards, Inputs;
    };
    // Memory is two strides plus 519 parameter bytes: 2 * 32768 + 519 = 66055 and 2 * 65536 + 519
    // = 131591. The card limit comes from the used size after the 192-byte header: (32768 - 192) /
    // 8 = 4072 per bank, 8144 in all. For the K80 it is (65528 - 192) / 8 = 8167, so 16334.
    for (const TCase& c : {TCase{580, "GALVOR-K40", 66055, 0x8000, 0x8000, 8144, 2},
                           TCase{587, "GALVOR-K80", 131591, 0xFFF8, 0x10000, 16334, 2},
                           TCase{586, "GALVOR-PK40", 66055, 0x8000, 0x8000, 8144, 0}}) {
        SCOPED_TRACE(c.TypeCode);
        auto* driver = dynamic_cast<TArveltBaseDriver*>(Drivers->GetDriverByType(c.TypeCode));
        ASSERT_NE(driver, nullptr);
        EXPECT_EQ(driver->GetTypeName(), c.TypeName);
        EXPECT_EQ(driver->GetMemorySize(), c.MemorySize);
        EXPECT_EQ(driver->GetBankUsedSize(), c.UsedSize);
        EXPECT_EQ(driver->GetBankStride(), c.Stride);
        EXPECT_EQ(driver->GetMaximalCards(nullptr), c.Cards);
        EXPECT_EQ(driver->GetInputsCount(), c.Inputs);
        EXPECT_EQ(driver->GetOutputsCount(), c.Inputs);
        EXPECT_EQ(driver->GetInputCaption(1), c.Inputs ? "Sensor 2" : "Sensor 2");
        EXPECT_EQ(driver->GetOutputCaption(0), "K9.1-3 NC/COM/NO");
        // An output index past the last one gives an empty caption and no failure.
        EXPECT_EQ(driver->GetOutputCaption(2), "");
    }
    // a second registration creates nothing
    EXPECT_EQ(RegisterGalvorK80Driver(Drivers), nullptr);
    EXPECT_EQ(RegisterGalvorPK40Driver(Drivers), nullptr);
}

TEST_F(ArveltTest, ShiftsUsingOneTimeZoneOnTheSameWeekdaysShareAnEntryAndAnEighthPairFails) {
    auto* k40 = dynamic_cast<TArveltBaseDriver*>(Drivers->GetDriverByType(K40));
    ASSERT_NE(k40, nullptr);
    TController* arvelt = AddArvelt(*k40, false);
    ASSERT_NE(arvelt, nullptr);
    // weeks count from Sunday, day 0
    TSchedule* office =
        NewWeekSchedule("Office", {{1, {8, 17}}, {2, {8, 17}}, {3, {8, 17}}, {4, {8, 17}}, {5, {8, 17}}});
    // Monday to Friday is the same as in the office schedule, so only Saturday adds something new
    // to the table.
    TSchedule* saturday =
        NewWeekSchedule("Office and Saturday",
                        {{1, {8, 17}}, {2, {8, 17}}, {3, {8, 17}}, {4, {8, 17}}, {5, {8, 17}}, {6, {9, 12}}});
    AddCard("Tessornet_01 holder 1", "00000A0B01", DoorsOf[0], office);
    AddCard("Tessornet_01 holder 2", "00000A0B02", DoorsOf[0], saturday);

    std::vector<uint8_t> banks;
    ASSERT_EQ(Generate(*k40, arvelt, &banks), "");
    const int32_t stride = k40->GetBankStride();
    // The table is seven rows of 8 bytes, from 120 up to 176, which is where the limit of seven
    // pairs comes from.
    const std::vector<uint8_t> table(banks.begin() + 120, banks.begin() + 176);
    std::vector<uint8_t> expected(56, 0);
    // A row starts with a weekday mask in which Monday is bit 0, unlike the model's days, so 0x1F
    // is Monday to Friday and 0x20 is Saturday. Start and end follow as hour and minute with
    // decimal digits in hex: 0x08 0x00 0x17 0x00 is 08:00 to 17:00.
    for (const auto& [at, bytes] : {std::pair{0, TEntry{0x1F, 0x08, 0x00, 0x17, 0x00, 0, 0, 0}},
                                    std::pair{8, TEntry{0x20, 0x09, 0x00, 0x12, 0x00, 0, 0, 0}}})
        std::copy(bytes.begin(), bytes.end(), expected.begin() + at);
    EXPECT_EQ(table, expected);
    // The first card needs row 0 alone and has bit 0x01; the second needs rows 0 and 1, hence
    // 0x03. Both share row 0.
    EXPECT_EQ(Entries(banks, stride, 0),
              (std::vector<TEntry>{CardEntry("00000A0B01", 0, 0x01), CardEntry("00000A0B02", 0, 0x03)}));
    // the other side's bank: nobody has access there
    EXPECT_TRUE(Entries(banks, stride, 1).empty());
    EXPECT_EQ(EndPointer(banks, stride, 1), 192);

    // five more pairs fill the table; the sixth is one too many
    for (int32_t h = 0; h < 6; ++h) {
        TSchedule* hour = nullptr;
        InTransaction([&] {
            hour = TModelObject::Create<TSchedule>(Schedules, "Hour " + std::to_string(h));
            hour->SetPeriod(1);
            // Each pass adds a half hour that no other schedule has, from 18:00 up to 23:00, so
            // each needs a row of its own. Two rows are taken already: h = 0 to 4 fill the seven,
            // and h = 5 is refused.
            hour->GetDayIntervals()->GetTimeLine(0)->AddInterval(TInterval{(18.0 + h) / 24, (18.5 + h) / 24});
        });
        AddCard("Tessornet_01 hour holder " + std::to_string(h), "00000A0C0" + std::to_string(h), DoorsOf[0],
                hour);
        const std::string failure = Generate(*k40, arvelt);
        if (h < 5) {
            EXPECT_EQ(failure, "") << h;
        } else {
            EXPECT_EQ(failure,
                      "Cannot synchronize control panel \"Tessornet_02\" - configuration exceeds control "
                      "panel timezones limits (7)\r\n");
        }
    }
}

// The controller keeps 1792 week-zone blocks: a week zone that starts past block 255 still gives its cards
// the access of its own blocks (one byte would point them at another schedule's).
TEST_F(ArveltTest, AWeekZoneStartingPastBlock255GivesItsCardsTheirOwnAccess) {
    auto* k40 = dynamic_cast<TArveltBaseDriver*>(Drivers->GetDriverByType(K40));
    ASSERT_NE(k40, nullptr);
    TController* arvelt = AddArvelt(*k40, false);
    ASSERT_NE(arvelt, nullptr);
    // 39 week schedules open on Mondays, seven one-day blocks each; the last one opens on Sunday evenings
    for (int32_t i = 0; i < 39; ++i) {
        // Six fixed characters and four digits make ten, plus the terminating zero.
        char code[11];
        std::snprintf(code, sizeof code, "00000A%04d", i);
        // All 39 schedules have the same hours and weekday, so they take 39 week zones but only
        // one row of the time-zone table, well within its limit of seven.
        AddCard("Tessornet_01 holder " + std::to_string(i), code, DoorsOf[0],
                NewWeekSchedule("Mondays " + std::to_string(i), {{1, {8, 17}}}));
    }
    AddCard("Tessornet_01 evening holder", "00000B0B01", DoorsOf[0],
            NewWeekSchedule("Sunday evenings", {{0, {20, 22}}}));
    InTransaction([&] {
        const std::unique_ptr<TDriverAccess> access = k40->CreateDriverAccess(arvelt, nullptr, false, true);
        TWeekzoneList& weekzones = access->GetWeekzoneList();
        ASSERT_EQ(weekzones.GetCount(), 40);
        // 39 * 7 = 273, which does not fit in a byte. Cut to 8 bits it would be 17, a block of the
        // third Monday schedule, and the evening card would get the Monday row.
        EXPECT_EQ(weekzones.GetWeekzone(39)->GetWeekzoneIndex(), 39 * 7);
    });

    std::vector<uint8_t> banks;
    ASSERT_EQ(Generate(*k40, arvelt, &banks), "");
    const int32_t stride = k40->GetBankStride();
    std::vector<uint8_t> expected(56, 0);
    // Sunday is the highest weekday bit, 0x40, although the model counts it as day 0. The evening
    // hours 20 to 22 are stored as 0x20 and 0x22.
    for (const auto& [at, bytes] : {std::pair{0, TEntry{0x01, 0x08, 0x00, 0x17, 0x00, 0, 0, 0}},
                                    std::pair{8, TEntry{0x40, 0x20, 0x00, 0x22, 0x00, 0, 0, 0}}})
        std::copy(bytes.begin(), bytes.end(), expected.begin() + at);
    EXPECT_EQ(std::vector<uint8_t>(banks.begin() + 120, banks.begin() + 176), expected);
    const std::vector<TEntry> entries = Entries(banks, stride, 0);
    ASSERT_EQ(entries.size(), 40u);
    // Only bit 1 is set, so the card has the Sunday row and not the Monday one. The search goes
    // over the whole bank, so the entry's slot does not matter here.
    EXPECT_NE(std::find(entries.begin(), entries.end(), CardEntry("00000B0B01", 0, 0x02)), entries.end());

    Synchronize(*k40, arvelt);
    ASSERT_TRUE(Loaded(*k40, arvelt));
    EXPECT_EQ(Entries(SimBanks(stride), stride, 0), entries);
}

TEST_F(ArveltTest, BehindATwoSidedDoorCardsFillBank0AndGoOnInBank1UpToTheLimit) {
    TController* arvelt = AddArvelt(*Small, true);
    ASSERT_NE(arvelt, nullptr);
    for (int i = 1; i <= 5; ++i)
        AddCard("Tessornet_01 holder " + std::to_string(i), "00000A0B0" + std::to_string(i), DoorsOf[0]);
    std::vector<uint8_t> banks;
    ASSERT_EQ(Generate(*Small, arvelt, &banks), "");
    const int32_t stride = Small->GetBankStride();
    // Three entries end at 192 + 24 = 216, which fills bank 0; the remaining two end at 208 in
    // bank 1.
    EXPECT_EQ(EndPointer(banks, stride, 0), 216);
    EXPECT_EQ(EndPointer(banks, stride, 1), 208);
    EXPECT_EQ(Entries(banks, stride, 1),
              (std::vector<TEntry>{CardEntry("00000A0B04", 0, 1), CardEntry("00000A0B05", 0, 1)}));
    // bank 1 takes the same time zones
    EXPECT_TRUE(std::equal(banks.begin() + 120, banks.begin() + 176, banks.begin() + stride + 120));
    EXPECT_EQ(banks[120], 0x7F);

    // the whole image reaches the controller, the end pointers after the entries, and becomes the copy
    ClearSimWrites();
    Synchronize(*Small, arvelt);
    ASSERT_TRUE(Loaded(*Small, arvelt));
    EXPECT_EQ(Entries(SimBanks(stride), stride, 1), Entries(banks, stride, 1));
    const auto writes = SimWrites();
    ASSERT_GE(writes.size(), 2u);
    // The two end pointers are the last writes, bank 0 before bank 1, so neither pointer takes in
    // an entry that has not been sent yet.
    EXPECT_EQ(writes[writes.size() - 2], (std::pair<uint32_t, uint16_t>{Bank0 + 190, 2}));
    EXPECT_EQ(writes.back(), (std::pair<uint32_t, uint16_t>{Bank1 + 190, 2}));
    // Apart from the parameter addresses from 0xC00000 up, no write may go past byte 216 of its
    // bank, the used size, even though the stride leaves much more room.
    for (const auto& [address, size] : writes)
        EXPECT_TRUE(address + size <= Bank0 + 216 || (address >= Bank1 && address + size <= Bank1 + 216) ||
                    address >= 0xC00000)
            << std::hex << address;

    // The sixth card fills the last free entry of bank 1, so the limit itself is still accepted.
    AddCard("Tessornet_01 holder 6", "00000A0B06", DoorsOf[0]);
    EXPECT_EQ(Generate(*Small, arvelt), "");
    // the access tables refuse them first, with the whole card limit
    AddCard("Tessornet_01 holder 7", "00000A0B07", DoorsOf[0]);
    EXPECT_EQ(Generate(*Small, arvelt),
              "Cannot synchronize control panel \"Tessornet_02\":\r\nConfiguration (7 "
              "permanent cards + 0 temporary cards) exceeds control panel limits (6 cards)");
}

TEST_F(ArveltTest, WithoutATwoSidedDoorEachBankHoldsItsSideAtHalfTheLimit) {
    TController* arvelt = AddArvelt(*Small, false);
    ASSERT_NE(arvelt, nullptr);
    AddCard("Tessornet_01 holder 1", "00000A0B01", DoorsOf[0]);
    AddCard("Tessornet_01 holder 2", "00000A0B02", DoorsOf[1]);
    AddCard("Tessornet_01 holder 3", "00000A0B03", DoorsOf[0]);
    std::vector<uint8_t> banks;
    ASSERT_EQ(Generate(*Small, arvelt, &banks), "");
    const int32_t stride = Small->GetBankStride();
    // Cards follow their door: holders 1 and 3 are on side 0, holder 2 on side 1. The limit of six
    // becomes three for each side.
    EXPECT_EQ(Entries(banks, stride, 0),
              (std::vector<TEntry>{CardEntry("00000A0B01", 0, 1), CardEntry("00000A0B03", 0, 1)}));
    EXPECT_EQ(Entries(banks, stride, 1), (std::vector<TEntry>{CardEntry("00000A0B02", 0, 1)}));
    // This is the third card on side 0 and still fits. The next makes four there and is refused,
    // although bank 1 has two free entries, because here one side does not run over into the
    // other's bank.
    AddCard("Tessornet_01 holder 4", "00000A0B04", DoorsOf[0]);
    EXPECT_EQ(Generate(*Small, arvelt), "");
    AddCard("Tessornet_01 holder 5", "00000A0B05", DoorsOf[0]);
    EXPECT_EQ(Generate(*Small, arvelt),
              "Cannot synchronize control panel \"Tessornet_02\":\r\nConfiguration (4 "
              "permanent cards) exceeds control panel limits (3 permanent cards)");
}

TEST_F(ArveltTest, ASingleCardWritesOnlyItsEntryAndTheEndPointerAndAVipKeepsAlwaysAccess) {
    TController* arvelt = AddArvelt(*Small, true);
    ASSERT_NE(arvelt, nullptr);
    TCard* first = AddCard("Tessornet_01 holder 1", "00000A0B01", DoorsOf[0]);
    AddCard("Tessornet_01 holder 2", "00000A0B02", DoorsOf[0]);
    Synchronize(*Small, arvelt);
    ASSERT_TRUE(Loaded(*Small, arvelt));
    const int32_t stride = Small->GetBankStride();

    TCard* vip = AddCard("Tessornet_01 holder 3", "00000A0B03", DoorsOf[0]);
    InTransaction([&] { vip->SetVIP(true); });
    ClearSimWrites();
    // Two results are announced: one for the card and a closing one with no card, checked in that
    // order below.
    EXPECT_EQ(Activate(*Small, arvelt, {vip}), 2);
    auto results = TakeResults(2);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].Card, vip);
    EXPECT_TRUE(results[0].Success);
    EXPECT_EQ(results[1].Card, nullptr);
    EXPECT_TRUE(results[1].Success);
    // Two entries are in use, so the new one goes to 192 + 2 * 8 = 208. The end pointer follows
    // its entry, and nothing else of the image is sent.
    EXPECT_EQ(SimWrites(), (std::vector<std::pair<uint32_t, uint16_t>>{{Bank0 + 208, 8}, {Bank0 + 190, 2}}));
    ASSERT_TRUE(Loaded(*Small, arvelt));
    EXPECT_EQ(Entries(Copy(*Small, arvelt), stride, 0).back(), CardEntry("00000A0B03", 0, 255));

    // a changed card keeps its slot: no end pointer moves
    InTransaction([&] { first->SetVIP(true); });
    ClearSimWrites();
    EXPECT_EQ(Activate(*Small, arvelt, {first}), 2);
    EXPECT_EQ(TakeResults(2).size(), 2u);
    // The card was in entry 0 and is rewritten there at 192. The number of entries stays the same,
    // so the pointer at 190 is not sent.
    EXPECT_EQ(SimWrites(), (std::vector<std::pair<uint32_t, uint16_t>>{{Bank0 + 192, 8}}));
    ASSERT_TRUE(Loaded(*Small, arvelt));
    EXPECT_EQ(EntryAt(SimBanks(stride), stride, 0, 0), CardEntry("00000A0B01", 0, 255));

    // bank 0 is full: the next card goes on into bank 1
    TCard* fourth = AddCard("Tessornet_01 holder 4", "00000A0B04", DoorsOf[0]);
    ClearSimWrites();
    EXPECT_EQ(Activate(*Small, arvelt, {fourth}), 2);
    EXPECT_EQ(TakeResults(2).size(), 2u);
    // The first entry of bank 1 is written and then that bank's own pointer; bank 0 is not
    // touched.
    EXPECT_EQ(SimWrites(), (std::vector<std::pair<uint32_t, uint16_t>>{{Bank1 + 192, 8}, {Bank1 + 190, 2}}));
    ASSERT_TRUE(Loaded(*Small, arvelt));
}

// A random small site loaded in full; then, round after round, one card changes at random (access always,
// blocked, lost, left out, antipassback exempt, a new card of a holder) and is activated in place. The
// controller must then hold exactly what a full load of the changed site writes: the same time-zone
// tables and the same card entries (slots aside).
void ArveltTest::CheckSingleCardsAgainstFullLoads(bool twoSided, uint32_t seed) {
    auto* driver = dynamic_cast<TArveltBaseDriver*>(Drivers->GetDriverByType(K40));
    ASSERT_NE(driver, nullptr);
    TController* arvelt = AddArvelt(*driver, twoSided);
    ASSERT_NE(arvelt, nullptr);
    // The fixed seed makes a failing run repeatable with the same standard library. The
    // generator's sequence is standardised, but the distribution's results may differ between
    // libraries.
    std::mt19937 random(seed);
    // Gives an index from 0 to count - 1, so count must be at least 1.
    auto pick = [&](std::size_t count) {
        return static_cast<std::size_t>(std::uniform_int_distribution<std::size_t>(0, count - 1)(random));
    };
    // Antipassback is switched on so that exempting a card from it, one of the random changes, can
    // make a difference to its entry.
    if (twoSided) InTransaction([&] { DoorsOf[0]->SetAntipassback(apbCommon); });
    // Each schedule has one time span on one set of weekdays, so together they need at most three
    // rows, and no round can fail on the table limit.
    const std::vector<TSchedule*> schedules = {
        Hours, NewWeekSchedule("Tessornet_01 weekdays", {{0, {7, 19}}, {1, {7, 19}}, {2, {7, 19}}}),
        NewWeekSchedule("Tessornet_01 weekend", {{5, {9, 13}}, {6, {9, 13}}})};
    std::vector<TCard*> cards;
    int next = 0;
    // The running number makes every code unique over the whole test: "00000C0000", "00000C0001"
    // and so on, ten characters with the terminating zero making eleven.
    auto code = [&] {
        char text[11];
        std::snprintf(text, sizeof text, "00000C%04X", next++);
        return std::string(text);
    };
    for (int h = 0; h < 12; ++h) {
        TPhysicalDoor* door = DoorsOf[pick(DoorsOf.size())];
        cards.push_back(AddCard("Tessornet_01 holder " + std::to_string(h), code(), door,
                                schedules[pick(schedules.size())]));
    }
    Synchronize(*driver, arvelt);
    ASSERT_TRUE(Loaded(*driver, arvelt));
    const int32_t stride = driver->GetBankStride();
    // Reduces an image to what has to match. Blanked 0x55 entries are dropped and the rest is
    // sorted over both banks, because a card changed in place keeps its slot while a full build
    // lays all cards out afresh. The time-zone tables are compared byte for byte, bank by bank.
    auto contents = [&](const std::vector<uint8_t>& banks) {
        std::vector<std::vector<uint8_t>> tables;
        std::vector<TEntry> entries;
        for (int32_t b = 0; b < 2; ++b) {
            const auto table = banks.begin() + b * stride + Arvelt::TimezoneTable;
            tables.emplace_back(table, table + Arvelt::TimezoneEntries * Arvelt::EntrySize);
            for (const TEntry& entry : Entries(banks, stride, b))
                if (entry != TEntry{0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}) entries.push_back(entry);
        }
        std::sort(entries.begin(), entries.end());
        return std::pair{tables, entries};
    };
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        TCard* card = cards[pick(cards.size())];
        // 0, 1 and 2 each have a case of their own, while 3 and 4 both fall to the default, so a
        // new card is twice as likely as any other single change.
        const std::size_t change = pick(5);
        InTransaction([&] {
            switch (change) {
            case 0:
                card->SetVIP(!card->GetVIP());
                break;
            case 1:
                card->SetCardType(std::array{ctEnabled, ctBlocked, ctLost, ctDisabled}[pick(4)]);
                break;
            case 2:
                card->SetAntipassbackDisabled(!card->GetAntipassbackDisabled());
                break;
            default: {
                TCard* added = TCard::Create(Cards, "Tessornet_01 card " + std::to_string(next), code());
                added->SetCardType(ctEnabled);
                added->SetCardHolder(card->GetCardHolder());
                cards.push_back(added);
                // The new card is the one to activate; the card picked first only supplied the
                // holder.
                card = added;
            }
            }
        });
        // The driver says how many results to expect, since that number depends on the change
        // made.
        const int32_t count = Activate(*driver, arvelt, {card});
        const std::vector<TResult> results = TakeResults(static_cast<std::size_t>(count));
        for (const TResult& result : results)
            EXPECT_TRUE(result.Success) << result.Kind;
        ASSERT_TRUE(Loaded(*driver, arvelt));
        // Built from the changed model without sending anything, so it is an independent picture
        // of what a full load would write.
        std::vector<uint8_t> full;
        ASSERT_EQ(Generate(*driver, arvelt, &full), "");
        EXPECT_EQ(contents(SimBanks(stride)), contents(full));
    }
}

TEST_F(ArveltTest, SingleCardsActivatedInPlaceMatchAFullLoadBehindATwoSidedDoor) {
    CheckSingleCardsAgainstFullLoads(true, 7);
}

TEST_F(ArveltTest, SingleCardsActivatedInPlaceMatchAFullLoadOnTwoOneSidedDoors) {
    // With two doors each holder is put on one at random, so both banks get cards of their own,
    // and antipassback stays as the model creates it.
    CheckSingleCardsAgainstFullLoads(false, 11);
}

TEST_F(ArveltTest, FirmwareThatLosesTemporaryCardsStartsNoCardLoadDuringAFullLoad) {
    auto driver = TDeviceDriver::Create<TCountingArveltDriver>(nullptr);
    // 520 loses its temporary cards on a memory write, but an Arvelt holds none
    TController* arvelt = AddArvelt(*driver, true, 520);
    ASSERT_NE(arvelt, nullptr);
    AddCard("Tessornet_01 holder 1", "00000A0B01", DoorsOf[0]);
    // The visitor's card gives the driver something it might load as a temporary card; with
    // permanent cards alone, a count of zero would show little.
    InTransaction([&] {
        auto* visitor = TCardHolder::Create<TVisitor>(Personnel, "Tessornet_01 visitor", nullptr);
        TCard* card = TCard::Create(Cards, "Tessornet_01 visitor card", "00000A0B09");
        card->SetCardType(ctEnabled);
        card->SetCardHolder(visitor);
    });
    Synchronize(*driver, arvelt);
    ASSERT_TRUE(Loaded(*driver, arvelt));
    EXPECT_EQ(driver->Activations, 0);
}

TEST_F(ArveltTest, TheBackupReadsTheBanksAndParametersAndNoPinBlankingTouchesTheImage) {
    // bytes that the full family's layout would read as a card table stay as they are
    std::vector<uint8_t> image(static_cast<std::size_t>(Small->GetMemorySize()), 0x01);
    Small->BlankSecrets(image);
    EXPECT_EQ(image, std::vector<uint8_t>(image.size(), 0x01));

    TController* arvelt = AddArvelt(*Small, true);
    ASSERT_NE(arvelt, nullptr);
    AddCard("Tessornet_01 holder 1", "00000A0B01", DoorsOf[0]);
    Synchronize(*Small, arvelt);
    ASSERT_TRUE(Loaded(*Small, arvelt));
    const int32_t stride = Small->GetBankStride();
    const std::vector<uint8_t> banks = SimBanks(stride);
    // A fixed moment, because the file name is made from it and the test must know the name
    // beforehand.
    const double moment = 46000.5;
    const std::filesystem::path backup =
        TVexaFullDriver::GetDumpFolder() / MakeFileNameForDevice(arvelt, moment, "eeprom");
    std::error_code ec;
    // A file left by an earlier run would satisfy the wait below at once. With the error code
    // passed in, a missing file raises no exception.
    std::filesystem::remove(backup, ec);
    InTransaction([&] { Small->SaveEEPROMBackup(arvelt, moment); });
    // Two banks, then 3 single bytes, two blocks of 256 and 4 last bytes: 65536 + 519 = 66055 for
    // this stride.
    const std::size_t size = 2 * static_cast<std::size_t>(stride) + 3 + 256 + 256 + 4;
    std::string bytes;
    // The backup is written in the background, so the file is read again until it has its full
    // size; a shorter read is a file still missing or being written.
    EXPECT_TRUE(WaitFor([&] {
        std::ifstream in(backup, std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        bytes = content.str();
        return bytes.size() == size;
    }));
    // Removed before the assertion, which would otherwise leave the file behind on failure.
    std::filesystem::remove(backup, ec);
    ASSERT_EQ(bytes.size(), size);
    // The bytes after the banks are checked by the total size only, not by their values.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 2 * stride), banks);
}

TEST_F(ArveltTest, ACardWithoutAFreeSlotInTheControllerAnswersTableFull) {
    TController* arvelt = AddArvelt(*Small, false);
    ASSERT_NE(arvelt, nullptr);
    std::vector<TCard*> cards;
    for (int i = 1; i <= 3; ++i)
        cards.push_back(
            AddCard("Tessornet_01 holder " + std::to_string(i), "00000A0B0" + std::to_string(i), DoorsOf[0]));
    Synchronize(*Small, arvelt);
    ASSERT_TRUE(Loaded(*Small, arvelt));
    // the third card leaves the configuration but the controller still holds it
    InTransaction([&] { cards[2]->SetCardType(ctDisabled); });
    // The model now has three enabled cards on this side, within the limit, so the access tables
    // raise no objection. It is the bank's three used entries that leave no room.
    TCard* fourth = AddCard("Tessornet_01 holder 4", "00000A0B04", DoorsOf[0]);
    ClearSimWrites();
    // One result instead of two: no card was started, so only the closing result without a card
    // arrives.
    EXPECT_EQ(Activate(*Small, arvelt, {fourth}), 1);
    const auto results = TakeResults(1);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].Card, nullptr);
    EXPECT_FALSE(results[0].Success);
    EXPECT_EQ(results[0].Kind, ccftTableFull);
    EXPECT_TRUE(SimWrites().empty());
}

TEST_F(ArveltTest, AfterAFailedFullUploadSingleCardsAskForAFullUpload) {
    TController* arvelt = AddArvelt(*Small, true);
    ASSERT_NE(arvelt, nullptr);
    TCard* card = AddCard("Tessornet_01 holder 1", "00000A0B01", DoorsOf[0]);
    Synchronize(*Small, arvelt);
    ASSERT_TRUE(Loaded(*Small, arvelt));

    // With every answer dropped the upload cannot be confirmed, although some of its writes may
    // have reached the memory.
    ASSERT_EQ(Simulator("drop", SimMaster, "100"), "ok");
    Synchronize(*Small, arvelt, 1);
    // A failed upload makes the driver give up its copy, since it can no longer say what the
    // controller holds. The test waits for that before letting answers through again.
    ASSERT_TRUE(WaitFor([&] { return Copy(*Small, arvelt).empty(); }));
    ASSERT_EQ(Simulator("drop", SimMaster, "0"), "ok");
    // Clears what the failed upload may have written, so that the checks below see only
    // single-card writes.
    ClearSimWrites();

    EXPECT_EQ(Activate(*Small, arvelt, {card}), 1);
    auto results = TakeResults(1);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].Card, nullptr);
    EXPECT_FALSE(results[0].Success);
    EXPECT_EQ(results[0].Kind, ccftUploadRequired);
    // The call returns true because a result is on its way, though that result is a refusal.
    // Unlike the activation, it names the card.
    EXPECT_TRUE(Deactivate(*Small, arvelt, card));
    results = TakeResults(1);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].Card, card);
    EXPECT_EQ(results[0].Kind, ccftUploadRequired);
    EXPECT_TRUE(SimWrites().empty());

    // a full upload that succeeds makes single cards possible again
    Synchronize(*Small, arvelt);
    ASSERT_TRUE(Loaded(*Small, arvelt));
}

TEST_F(ArveltTest, DeactivatingACardTheControllerLacksSendsNothingAndAHeldCardLeavesAnEmptyEntry) {
    TController* arvelt = AddArvelt(*Small, true);
    ASSERT_NE(arvelt, nullptr);
    TCard* first = AddCard("Tessornet_01 holder 1", "00000A0B01", DoorsOf[0]);
    TCard* held = AddCard("Tessornet_01 holder 2", "00000A0B02", DoorsOf[0]);
    TCard* stranger = nullptr;
    // This card has no holder and was never loaded, so the driver finds no entry for it.
    InTransaction([&] { stranger = TCard::Create(Cards, "Tessornet_01 spare card", "00000A0B09"); });
    Synchronize(*Small, arvelt);
    ASSERT_TRUE(Loaded(*Small, arvelt));
    const int32_t stride = Small->GetBankStride();

    ClearSimWrites();
    // False tells the caller that no result will come, and the two checks after it confirm that
    // nothing was reported or sent.
    EXPECT_FALSE(Deactivate(*Small, arvelt, stranger));
    EXPECT_TRUE(TakeResults(0).empty());
    EXPECT_TRUE(SimWrites().empty());

    EXPECT_TRUE(Deactivate(*Small, arvelt, held));
    const auto results = TakeResults(1);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].Card, held);
    EXPECT_TRUE(results[0].Success);
    // The card had entry 1, at 192 + 8 = 200. Its entry is overwritten with 0x55 bytes and the end
    // pointer stays, so the entries behind a removed card need not move.
    EXPECT_EQ(SimWrites(), (std::vector<std::pair<uint32_t, uint16_t>>{{Bank0 + 200, 8}}));
    ASSERT_TRUE(Loaded(*Small, arvelt));
    EXPECT_EQ(EntryAt(SimBanks(stride), stride, 0, 1),
              TEntry({0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}));

    // a removal the controller never got leaves its holdings unknown: the copy goes
    ASSERT_EQ(Simulator("drop", SimMaster, "100"), "ok");
    // The operation starts, because the copy still shows the card, and fails only when no answer
    // comes.
    EXPECT_TRUE(Deactivate(*Small, arvelt, first));
    const auto failed = TakeResults(1);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].Card, first);
    EXPECT_FALSE(failed[0].Success);
    EXPECT_TRUE(Copy(*Small, arvelt).empty());
}

TEST_F(ArveltTest, ReactionsAndDoorTimesGoToTheirBytes) {
    auto* k80 = dynamic_cast<TArveltBaseDriver*>(Drivers->GetDriverByType(587));
    ASSERT_NE(k80, nullptr);
    TController* arvelt = AddArvelt(*k80, false);
    ASSERT_NE(arvelt, nullptr);
    InTransaction([&] {
        arvelt->SetReactionsEnabled(true);
        auto* relay = TModelObject::Create<TArveltReaction>(arvelt->GetReactions(), "Relay");
        relay->SetEventIndex(5);
        relay->SetOutputIndex(1);
        relay->SetActionIndex(1);
        relay->SetTime(30);
        auto* siren = TModelObject::Create<TArveltReaction>(arvelt->GetReactions(), "Siren");
        siren->SetEventIndex(7);
        siren->SetOutputIndex(8);
        TPhysicalAccessPoint* point = arvelt->GetReaders(0)->GetAccessPoint();
        ASSERT_NE(point, nullptr);
        point->SetIsControlOpenTime(true);
        // stored so by an older version (the editors refuse it now): the family takes 255 at most
        SetFieldValue(*point, _PhysicalAccessPoint_OpenTime, int32_t{300});
        point->SetIsControlClosingTime(true);
        point->SetClosingTime(12);
    });
    // The time stored as 300 must come out as 255 in this image and not as its low byte, 44.
    std::vector<uint8_t> image;
    ASSERT_EQ(Generate(*k80, arvelt, &image), "");
    // The parameter bytes follow the two banks, which are 0x10000 apart on the K80.
    const std::size_t parameters = 2 * 0x10000;
    EXPECT_EQ(image[parameters + 1], 1);
    // Actions start at byte 3 and times 256 bytes later, at 259, both indexed by event. An event
    // without a reaction must read 255 and 0, so the loop checks all 58 and not just the two that
    // were set.
    for (int32_t event = 0; event < 58; ++event) {
        const uint8_t action = event == 5 ? 1 | 8 | 16 : event == 7 ? 115 : 255;
        const uint8_t time = event == 5 ? 30 : event == 7 ? 170 : 0;
        EXPECT_EQ(image[parameters + 3 + static_cast<std::size_t>(event)], action) << event;
        EXPECT_EQ(image[parameters + 259 + static_cast<std::size_t>(event)], time) << event;
    }
    // reader 0's side: relay impulse, open time (at most 255), closing time, 1
    EXPECT_EQ(std::vector<uint8_t>(image.begin(), image.begin() + 4), (std::vector<uint8_t>{0, 255, 12, 1}));
}

TEST_F(ArveltTest, ThePK40SplitsItsCardsByBarrierConfirmationAndHoldsItsPassageLimits) {
    auto* pk40 = dynamic_cast<TArveltBaseDriver*>(Drivers->GetDriverByType(586));
    ASSERT_NE(pk40, nullptr);
    // the PK40 serves two-sided doors only
    TController* arvelt = AddArvelt(*pk40, true);
    ASSERT_NE(arvelt, nullptr);
    AddCard("Tessornet_01 holder 1", "00000A0B01", DoorsOf[0]);
    TCard* barrier = AddCard("Tessornet_01 holder 2", "00000A0B02", DoorsOf[0]);
    // The limits have four different bytes, so a swapped byte or a swapped pair would show in the
    // check below.
    InTransaction([&] {
        barrier->SetConfirmationOfOpeningBarrier(true);
        arvelt->SetPassageCounterLowerLimit(0x0102);
        arvelt->SetPassageCounterUpperLimit(0x0304);
    });
    std::vector<uint8_t> image;
    ASSERT_EQ(Generate(*pk40, arvelt, &image), "");
    const int32_t stride = pk40->GetBankStride();
    EXPECT_EQ(Entries(image, stride, 0), (std::vector<TEntry>{CardEntry("00000A0B01", 0, 1)}));
    // The second card is in bank 1 although bank 0 has plenty of room: on this model the barrier
    // confirmation chooses the bank, not the number of cards.
    EXPECT_EQ(Entries(image, stride, 1), (std::vector<TEntry>{CardEntry("00000A0B02", 0, 1)}));
    // both banks number their access bits in bank 0's table
    EXPECT_TRUE(std::equal(image.begin() + 120, image.begin() + 176, image.begin() + stride + 120));
    // Byte 515 is 3 + 256 + 256, right after the reaction times. The lower limit comes first and
    // each limit has its high byte first, so 0x0102 and 0x0304 read 1, 2, 3, 4.
    EXPECT_EQ(std::vector<uint8_t>(image.begin() + 2 * stride + 515, image.begin() + 2 * stride + 519),
              (std::vector<uint8_t>{1, 2, 3, 4}));
    // no door times on the PK40
    EXPECT_EQ(image[3], 0);

    // what the controller then holds, limits included
    Synchronize(*pk40, arvelt);
    ASSERT_TRUE(Loaded(*pk40, arvelt));
    // Loaded compares the banks only, so the limits, which lie behind them, are read from the
    // controller's memory separately.
    Sim.Inspect(SimMaster, BusId, [&](qhx::TSimController& c) {
        EXPECT_EQ(
            std::vector<uint8_t>(c.Memory.begin() + 2 * stride + 515, c.Memory.begin() + 2 * stride + 519),
            (std::vector<uint8_t>{1, 2, 3, 4}));
    });
}

TEST(ArveltMemoryMapTest, DeviceAddressesReachTheirRegionsOfTheSimulatedMemory) {
    struct TCase {
        uint32_t Address;
        std::size_t Size;
        // No value means that the range does not lie wholly within one region. Eight bytes at
        // 0xA07FF8 end exactly with the first bank, while nine would run past it.
        std::optional<std::size_t> Offset;
    };
    // a K40: two banks of 0x8000 bytes, then the parameter bytes
    for (const TCase& c :
         {TCase{0xA00000, 8, 0}, TCase{0xA07FF8, 8, 0x7FF8}, TCase{0xA07FF8, 9, std::nullopt},
          TCase{0xA10000, 2, 0x8000}, TCase{0xD00016, 1, 0x10000}, TCase{0xC00000, 1, 0x10001},
          TCase{0xC00001, 1, std::nullopt}, TCase{0xC00002, 1, 0x10002}, TCase{0xD00100, 256, 0x10003},
          TCase{0xD00200, 256, 0x10103}, TCase{0xA30000, 4, 0x10203}, TCase{0xA30000, 5, std::nullopt}}) {
        SCOPED_TRACE(c.Address);
        // The regions are packed together in the simulated memory: 0xD00100 maps to 0x10003, its
        // 256 bytes reach 0x10103, where 0xD00200 begins, and the last four bytes start at
        // 0x10203. An address between regions, such as 0xC00001, has no offset.
        EXPECT_EQ(qhx::ArveltMemoryOffset(66055, c.Address, c.Size), c.Offset);
    }
    // a K80's banks are 0x10000 apart
    EXPECT_EQ(qhx::ArveltMemoryOffset(131591, 0xA10000, 8), std::optional<std::size_t>(0x10000));
}
