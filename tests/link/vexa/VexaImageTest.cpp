/*
 * Checks the memory image that the Vexa drivers build for a controller, comparing bytes at fixed
 * offsets and the mask of marked bytes. Apart from the first test, which works on a bare six-byte
 * image, the tests build a model of controllers, doors and cards inside InTransaction. Many of
 * them then call Generate and look at the returned copy of bytes and marks. The Lite tests add
 * load access, which brings in connection-loss cards and service codes. Where a driver has to
 * report something, a TTraceCapture is set up before Generate so that it catches the text.
 */
#include "VexaFixture.h"

#include "core/hardware/DeviceMemoryUsageObject.h"
#include "core/hardware/Input.h"
#include "core/hardware/Output.h"
#include "core/hardware/PhysicalAccessPoint.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/personnel/Card.h"
#include "core/time/Schedule.h"
#include "link/vexa/DalviDriver.h"
#include "rtl/DeviceTypes.h"
#include "rtl/Exception.h"
#include "support/SqlFixture.h"

#include <gtest/gtest.h>

namespace kord::test {
namespace {

// Walks one image through its whole life. Creating it sets only its size, so the accessors throw
// until InitMemory and throw again after FreeMemory.
TEST(VexaDriverSpecificTest, TheImageIsUsableOnlyWhileAllocatedAndGivesItsMarkedRuns) {
    std::unique_ptr<TVexaDriverSpecific> map(TVexaDriverSpecific::Create(nullptr, 6));
    EXPECT_THROW(map->GetMemoryMap(0), EAssertionFailed);
    EXPECT_THROW(map->SetMemoryMapBytes(0, 1), EAssertionFailed);
    int32_t start = 0, end = 5;
    EXPECT_THROW(map->GetUsedBlock(start, end), EAssertionFailed);

    map->InitMemory();
    // The bytes are filled with 7 first so that the zero read back below can only come from the
    // second InitMemory.
    map->FillMemory(0, 6, 7);
    map->InitMemory(); // zeros again, nothing marked
    EXPECT_EQ(map->GetMemoryMapBytes(5), 0);
    EXPECT_FALSE(map->GetUsedBlock(start, end));

    // The gap at 4 makes two runs, 2 to 3 and 5 to 5. GetUsedBlock takes start and end as the
    // window to search and overwrites them with the inclusive bounds of the first run inside it.
    for (const int32_t offset : {2, 3, 5})
        map->MarkMemoryAsUsed(offset, 1, 1);
    ASSERT_TRUE(map->GetUsedBlock(start, end));
    EXPECT_EQ(start, 2);
    EXPECT_EQ(end, 3);
    // To go on after a found run, the caller has to set both bounds again: the last call left end
    // at 3, which would hide the run at 5.
    start = 4;
    end = 5;
    ASSERT_TRUE(map->GetUsedBlock(start, end));
    EXPECT_EQ(start, 5);
    EXPECT_EQ(end, 5);
    // Marked bytes exist, but the window 0 to 1 ends before the first of them at 2, so nothing is
    // found.
    start = 0;
    end = 1;
    EXPECT_FALSE(map->GetUsedBlock(start, end));
    // nothing is written past the image
    EXPECT_THROW(map->FillMemory(4, 3, 0), EAssertionFailed);
    EXPECT_THROW(map->SetMemoryMapBytes(-1, 0), EAssertionFailed);

    map->FreeMemory();
    EXPECT_FALSE(map->IsMemoryAllocated());
    EXPECT_THROW(map->GetMemoryUsage(0), EAssertionFailed);
}

TEST_F(VexaModelTest, TheHeaderOfAControllerWithTwoReadersADoorAndAnIndicationTable) {
    TController* master = NewMaster();
    // Ten characters more than the name field holds, so that the cut is exercised.
    TController* controller = NewVexa(*BaseDriver, std::string(90, 'N'), master);
    TPhysicalDoor* door = nullptr;
    InTransaction([&] {
        master->GetDefaultGroup()->SetCLMType(cgClmLastKnown);
        controller->GetReaders(0)->SetReaderType(rt26Bit);
        controller->GetReaders(1)->SetReaderType(rtAutomatic);
        controller->SetIndication(ZeroIndication);
        controller->SetBuzzerTimeAlarm(12);
        door = NewDoor("Tessornet_01 door", nullptr, true);
        door->SetController(controller);
        door->SetAntipassback(apbSoft);
        door->SetPinEnterTime(9);
        door->GetPhysicalEntrance()->SetIsControlOpenTime(true);
        door->GetPhysicalEntrance()->SetOpenTime(7);
        controller->SetInputUsage(controller->GetInputs(0), iuSensor, door);
        controller->SetOutputUsage(controller->GetOutputs(1), ouLock, door);
    });
    // The exit exists only on a two-sided door. Without it the door byte checked below would be a
    // different one.
    ASSERT_NE(door->GetPhysicalExit(), nullptr);
    const TImage image = Generate(*BaseDriver, controller, false);

    // the name cut to 80 characters
    EXPECT_EQ(image[113], 80);
    // The length byte at 113 is followed by the characters, so a full name fills 114 to 193 and
    // ends right before the connection-loss byte at 194.
    EXPECT_EQ(std::string(image.Bytes.begin() + 114, image.Bytes.begin() + 194), std::string(80, 'N'));
    EXPECT_TRUE(image.Marked(193));
    EXPECT_EQ(image[196], 0x31);
    // twelve zero bytes: 89 plus the sum of fifteen zero bytes
    EXPECT_EQ(image[111], 89);
    // The indication block is sixteen bytes long: fifteen that are summed, 96 to 110, and the
    // check byte in 111. Each has to be marked, even where its value is zero, or the upload would
    // leave the controller's old byte there.
    for (std::size_t offset = 96; offset <= 111; ++offset)
        EXPECT_TRUE(image.Marked(offset)) << offset;
    EXPECT_EQ(image[232], 12);
    // the group loses its connection in "last known": 0 for the full memory-map base
    EXPECT_EQ(image[194], 0);
    EXPECT_TRUE(image.Marked(194));
    // a two-sided door with soft antipassback, its sensor and its lock
    EXPECT_EQ(image[75], 0x02 | 0x10 | 0x08 | 0x20);
    // The reader index is asked from the model because the door's sides may take the readers in
    // either order. Open times lie three bytes apart, so reader 0 has its time at 78 and reader 1
    // at 81.
    const uint8_t entranceReader =
        static_cast<uint8_t>(door->GetPhysicalEntrance()->GetReader()->GetDeviceIndex());
    EXPECT_EQ(image[78 + 3 * entranceReader], 7);
    EXPECT_EQ(image[77], 9);
    // the input and output tables from the table start
    EXPECT_EQ(VexaPointerToInt(&image.Bytes[271]), 1280u);
    // Table pointers are stored three bytes apart in the header. Eight inputs of two bytes each
    // take 16 bytes, which puts the output table at 1296.
    EXPECT_EQ(VexaPointerToInt(&image.Bytes[274]), 1280u + 8 * 2);
    EXPECT_EQ(image[1280], TControllerDriver::EncodeInputUsage(iuSensor));
    EXPECT_EQ(image[1281], entranceReader);
    // An output entry is eight bytes long, so output 1 starts at 1304. Its usage code comes first,
    // then the reader index, and the working mode is the fourth byte.
    const std::size_t lock = 1296 + 8;
    EXPECT_EQ(image[lock], TControllerDriver::EncodeOutputUsage(ouLock));
    EXPECT_EQ(image[lock + 1], entranceReader);
    EXPECT_EQ(image[lock + 3],
              TControllerDriver::EncodeOutputWorkingMode(controller->GetOutputs(1)->GetWorkingMode()));
    // Four outputs of eight bytes end at 1327. The last byte is marked although only output 1 was
    // given a use, so the table is sent whole.
    EXPECT_TRUE(image.Marked(1296 + 31));
    // unlisted header bytes stay 0 and unmarked
    for (const std::size_t offset : {0u, 47u, 57u, 112u, 197u, 256u, 1279u, 1328u}) {
        EXPECT_EQ(image[offset], 0) << offset;
        EXPECT_FALSE(image.Marked(offset)) << offset;
    }
}

// Free-pass (fire) and blocking (burglary) contacts tell the controller whether they are reader 0's
// point's own; a contact wired to the controller keeps its usage code.
TEST_F(VexaModelTest, FreePassAndBlockingContactsSayWhetherTheyServeTheFirstReader) {
    TController* controller = NewVexa(*BaseDriver, "Tessornet_01 controller", NewMaster());
    TPhysicalDoor* door = nullptr;
    InTransaction([&] {
        door = NewDoor("Tessornet_01 door", nullptr, true);
        door->SetController(controller);
    });
    TPhysicalAccessPoint* first = controller->GetReaders(0)->GetAccessPoint();
    ASSERT_NE(first, nullptr);
    // Whichever side reader 0 serves, the other side is taken as the counterexample, so the test
    // does not depend on how the door hands out its readers.
    TPhysicalAccessPoint* other =
        first == door->GetPhysicalEntrance() ? door->GetPhysicalExit() : door->GetPhysicalEntrance();
    // One usage gives different codes depending on the connected object: fire is 25 at the first
    // reader's point and 26 at the other one, burglary 27 and 28. Only the contact wired to the
    // controller itself goes through EncodeInputUsage.
    const struct {
        TInputUsage Usage;
        TModelObject* Connected;
        int32_t Code;
    } cases[] = {
        {iuFire, first, 25},
        {iuFire, other, 26},
        {iuBurglary, first, 27},
        {iuBurglary, other, 28},
        {iuFire, controller, TControllerDriver::EncodeInputUsage(iuFire)},
    };
    InTransaction([&] {
        for (int32_t i = 0; i < static_cast<int32_t>(std::size(cases)); ++i)
            controller->SetInputUsage(controller->GetInputs(i), cases[i].Usage, cases[i].Connected);
    });
    const TImage image = Generate(*BaseDriver, controller, false);
    // The table start is read from the header pointer. Case i is wired to input i, whose usage
    // code is the first byte of a two-byte entry, so case 3 is found at table + 6.
    const uint32_t table = VexaPointerToInt(&image.Bytes[271]);
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(image[table + 2 * i], cases[i].Code) << "input " << i;
}

TEST_F(VexaModelTest, AFirmwareWithoutSingleSidedAntipassbackGetsNoAntipassbackBitsAndAWarning) {
    TController* controller = NewVexa(*LiteDriver, "Tessornet_02");
    InTransaction([&] {
        TPhysicalDoor* door = NewDoor("Tessornet_02 door", nullptr, false);
        door->SetController(controller);
        // The request stays in the model; the driver has to drop it while writing the image and
        // say so in the trace.
        door->SetAntipassback(apbCommon);
    });
    TTraceCapture trace;
    const TImage image = Generate(*LiteDriver, controller, false);
    EXPECT_EQ(image[75], 0x01); // one-sided, no antipassback
    EXPECT_NE(
        trace.Text().find("Warning: Controller Tessornet_02 (ID=0x03, Type=Dravo62 Lite, Version=3.032) does "
                          "not support single-sided door antipassback"),
        std::string::npos)
        << trace.Text();
}

TEST_F(VexaModelTest, SingleSidedAntipassbackFollowsTheFirmware) {
    TController* full = NewVexa(*BaseDriver, "Tessornet_01");
    TController* lite = NewVexa(*LiteDriver, "Tessornet_02");
    struct TCase {
        TController* Controller;
        int32_t Version;
        bool Supported;
    };
    // For the base driver the limit lies between 0x0231 and 0x0232. The Lite controller is refused
    // even at 0x0400, so the version alone does not decide.
    for (const TCase& c : {TCase{full, 0x0300, true}, TCase{full, 0x01FF, false}, TCase{full, 0x0232, true},
                           TCase{full, 0x0231, false}, TCase{lite, 0x0400, false}}) {
        InTransaction([&] { c.Controller->UpdateConnectionParameters(nullptr, 3, 1, c.Version); });
        EXPECT_EQ(TVexaDriver::IsSingleSidedDoorAntipassbackSupported(c.Controller), c.Supported)
            << c.Version;
    }
}

TEST_F(VexaModelTest, ScheduleObjectNumbersCountFromOneUpToFirmware814) {
    TController* controller = NewVexa(*BaseDriver, "Tessornet_01");
    struct TCase {
        int32_t Version, Kind, Number, Expected;
    };
    // At version 814 kinds 1 and 4 are shifted down by one, 5 becoming 4. Kind 2 is not shifted,
    // and from 815 on kind 1 is not either: 0x105 then comes back as 5, its low byte.
    for (const TCase& c :
         {TCase{814, 1, 5, 4}, TCase{814, 4, 5, 4}, TCase{814, 2, 0x105, 5}, TCase{815, 1, 0x105, 5}}) {
        InTransaction([&] { controller->UpdateConnectionParameters(nullptr, 3, 1, c.Version); });
        EXPECT_EQ(BaseDriver->GetCorrectedScheduleEventObjNum(controller, c.Kind, c.Number), c.Expected)
            << c.Version << " " << c.Kind;
    }
}

class VexaLiteTest : public VexaModelTest {
protected:
    // A holder with a card "Tessornet_01 card" granted the lite controller's door on a schedule of that
    // connection-loss kind.
    TCard* HolderWithCard(TController* controller, const std::string& name, const std::string& code,
                          TCLMScheduleType kind, TCardType type = ctEnabled) {
        TCard* card = nullptr;
        InTransaction([&] {
            // The first call creates the door and later calls reuse it, so all holders made for
            // one controller are granted the same entrance and differ only in schedule and card.
            TPhysicalDoor* door = controller->GetDoorsCount() > 0 ? controller->GetDoor(0) : nullptr;
            if (!door) {
                door = NewDoor(controller->GetName() + " door", nullptr, false);
                door->SetController(controller);
            }
            TSchedule* schedule = NewSchedule(name + " hours", true);
            schedule->SetCLMSchedule(kind);
            TPerson* person = NewPerson(name);
            Grant(person->GetAccess(), door->GetEntrance(), schedule);
            card = NewCard(name + " card", code);
            card->SetCardType(type);
            card->SetCardHolder(person);
        });
        return card;
    }
};

TEST_F(VexaLiteTest, ALiteControllerWritesItsGroupsConnectionLossModeAsItIs) {
    TController* master = NewMaster();
    TController* lite = NewVexa(*LiteDriver, "Tessornet_02", master);
    InTransaction([&] { master->GetDefaultGroup()->SetCLMType(cgClmLastKnown); });
    EXPECT_EQ(Generate(*LiteDriver, lite, true)[194], 2);
    // without load access the base's form
    EXPECT_EQ(Generate(*LiteDriver, lite, false)[194], 0);
    // Grant all gives 1 even without load access, so the 0 above belongs to the last known mode
    // and is not what each mode turns into.
    InTransaction([&] { master->GetDefaultGroup()->SetCLMType(cgClmGrantAll); });
    EXPECT_EQ(Generate(*LiteDriver, lite, false)[194], 1);
}

TEST_F(VexaLiteTest, PreloadedPlanesHoldTheCardsThatOpenByThemselvesAndTheGroupsServiceCodes) {
    TController* master = NewMaster();
    TController* lite = NewVexa(*LiteDriver, "Tessornet_02", master);
    TControllerGroup* group = master->GetDefaultGroup();
    InTransaction([&] {
        group->SetCLMType(cgClmPreloaded);
        group->SetChiefCode("1234");
        group->SetEngineerCode(DefaultEngineerCode());
    });
    // Of the four cards only Always and Day may be loaded. Never is kept out by its schedule,
    // while Blocked has the same kind of schedule as Day and is kept out by its card type.
    TCard* always = HolderWithCard(lite, "Always", "0A0B0C0D0E", clmstAlways);
    HolderWithCard(lite, "Never", "0A0B0C0D0F", clmstNever);
    HolderWithCard(lite, "Blocked", "0A0B0C0D10", clmstDay, ctDisabled);
    TCard* day = HolderWithCard(lite, "Day", "0A0B0C0D11", clmstDay);
    InTransaction([&] { day->SetCanChangeDayNightForCLM(true); });

    TTraceCapture trace;
    const TImage image = Generate(*LiteDriver, lite, true);
    // code bytes by slot: the last code byte in the first plane
    auto code = [&](int32_t slot) {
        std::string text;
        // A code is spread over five planes of 1024 bytes from 0x3000, one byte per plane at the
        // slot's index. Reading from plane 4 down puts the leading byte first: for FFFFFF1234 in
        // slot 0, 34 lies at 0x3000, 12 at 0x3400 and FF in the other three planes.
        for (int32_t i = 4; i >= 0; --i) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02X", image[static_cast<std::size_t>(0x3000 + i * 1024 + slot)]);
            text += hex;
        }
        return text;
    };
    // Flags have their own table at 3072, one byte per slot. Cards start at slot 2 because 0 and 1
    // belong to the service codes.
    EXPECT_EQ(image[3072 + 2], 0x08 | 0x20 | 0x02);
    EXPECT_EQ(code(2), always->GetCardCodeForReaderType(rt42Bit));
    EXPECT_EQ(image[3072 + 3], 0x08 | 0x80 | 0x02);
    EXPECT_EQ(code(3), day->GetCardCodeForReaderType(rt42Bit));
    // the other slots keep flag 1 and no code
    EXPECT_EQ(image[3072 + 4], 1);
    // The last flag byte is marked too, so an upload also overwrites slots that held a card
    // earlier.
    EXPECT_TRUE(image.Marked(3072 + 1023));
    EXPECT_EQ(code(4), "0000000000");
    // slots 0 and 1: the chief and engineer codes, flags 0
    EXPECT_EQ(image[3072], 0);
    EXPECT_EQ(image[3072 + 1], 0);
    // The short chief code is filled up with F on the left to the ten digits of a slot.
    EXPECT_EQ(code(0), "FFFFFF1234");
    EXPECT_TRUE(image.Marked(0x3000 + 4 * 1024 + 1));
    // the engineer code is still the default: the trace names the group, never the code
    const std::string text = trace.Text();
    EXPECT_NE(text.find("Controller group \"" + group->GetName() +
                        "\" of controller Tessornet_02 still has the "
                        "default engineer code"),
              std::string::npos)
        << text;
    // The chief code was changed above, so only the engineer code may be reported.
    EXPECT_EQ(text.find("default chief code"), std::string::npos);
    EXPECT_EQ(text.find(DefaultEngineerCode()), std::string::npos);
}

TEST_F(VexaLiteTest, OnlyALiteControllerBehindItsMasterIsSynchronised) {
    TController* alone = NewVexa(*LiteDriver, "Tessornet_02");
    // Without a master the controller is its own service device, which is the case Synchronize has
    // to skip.
    ASSERT_EQ(alone->GetServiceDevice(), alone);
    // no connection manager runs: a synchronisation that got as far as the upload would raise
    EXPECT_NO_THROW(LiteDriver->Synchronize(alone, 0, false, true));
    EXPECT_FALSE(TVexaDriver::GetVexaMap(alone).IsMemoryAllocated());

    TController* behind = NewVexa(*LiteDriver, "Tessornet_03", NewMaster());
    EXPECT_THROW(LiteDriver->Synchronize(behind, 0, false, false), EInvalidOperation);
    // The image left behind shows that this call, unlike the one above, got as far as allocating
    // it before it raised.
    EXPECT_TRUE(TVexaDriver::GetVexaMap(behind).IsMemoryAllocated());
}

// A Dalvi whose own card limit is 3.
class TSmallDalviDriver : public TDalviDriver {
public:
    TSmallDalviDriver() { FMaxCards = 3; }
};

TEST_F(VexaLiteTest, ADalviPreloadsConnectionLossCardsUpToItsOwnCardLimitAndReportsTheOthers) {
    auto dalvi = TDeviceDriver::Create<TSmallDalviDriver>(nullptr);
    TController* master = NewMaster();
    TController* lite = NewVexa(*dalvi, "Tessornet_02", master);
    InTransaction([&] { master->GetDefaultGroup()->SetCLMType(cgClmPreloaded); });
    std::vector<TCard*> cards;
    // Three cards qualify, one more than fits: with a limit of 3 the driver fills slots 2 and 3.
    for (const char* code : {"0A0B0C0D01", "0A0B0C0D02", "0A0B0C0D03"})
        cards.push_back(HolderWithCard(lite, std::string("Always ") + code, code, clmstAlways));
    TTraceCapture trace;
    const TImage image = Generate(*dalvi, lite, true);
    // slots 2 and 3 hold cards; the master's 1000 cards do not stretch the limit to the third
    EXPECT_EQ(image[3072 + 2], 0x08 | 0x20 | 0x02);
    EXPECT_EQ(image[3072 + 3], 0x08 | 0x20 | 0x02);
    // Slot 4 looks like an unused slot, flag 1 and no code byte, so the third card leaves no
    // partial entry.
    EXPECT_EQ(image[3072 + 4], 1);
    for (int32_t plane = 0; plane < 5; ++plane)
        EXPECT_EQ(image[static_cast<std::size_t>(0x3000 + plane * 1024 + 4)], 0) << plane;
    // the card left out is reported: in the trace, and as the cards the controller holds by itself
    const std::string text = trace.Text();
    EXPECT_NE(text.find("Warning: Controller Tessornet_02 admits 3 cards while the connection is lost but "
                        "holds 2: the cards after them in card order are not loaded"),
              std::string::npos)
        << text;
    TDeviceMemoryUsageObject* usage = nullptr;
    InTransaction([&] {
        auto* usages = NewCollection<TDeviceMemoryUsageObjectSet>(false, _DeviceMemoryUsageObject);
        usage = TModelObject::Create<TDeviceMemoryUsageObject>(usages, "Tessornet_02 memory");
        usage->SetDevice(lite);
        dalvi->CalculateMemoryUsage(lite, usage);
    });
    EXPECT_EQ(usage->GetCardsUsage(), MakeResourceUsageRecord(2, 3));
    // two cards fit: nothing to report
    TTraceCapture quiet;
    // Disabling one card leaves two that qualify. The second capture is separate, so the warning
    // of the first Generate cannot be mistaken for a new one.
    InTransaction([&] { cards[0]->SetCardType(ctDisabled); });
    Generate(*dalvi, lite, true);
    EXPECT_EQ(quiet.Text().find("while the connection is lost"), std::string::npos);
}

} // namespace
} // namespace kord::test
