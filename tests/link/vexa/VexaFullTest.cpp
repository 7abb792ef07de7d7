// The full memory-map driver: the access tables in the image and their placement, the event-log capacity
// check, the local time rules of the E1 generation, the access dump, and - with a controller of the
// simulator behind a Corra master over loopback UDP - the upload, the temporary card reload of the
// firmware that loses them, and the dumps and the memory backup.
#include "link/tables/DriverAccessFixture.h"
#include "link/wire/QhxSimulatorFixture.h"

#include "core/database/objects/ClassDefinitions.h"
#include "core/hardware/DeviceMemoryUsageObject.h"
#include "core/hardware/Elevator.h"
#include "core/hardware/Host.h"
#include "core/hardware/OMRemoteCall.h"
#include "core/hardware/Output.h"
#include "core/hardware/PhysicalAccessPoint.h"
#include "core/hardware/Port.h"
#include "core/hardware/Reader.h"
#include "core/hardware/TestControllerDriver.h"
#include "core/personnel/Card.h"
#include "core/personnel/Visitor.h"
#include "core/registry/KordRegistry.h"
#include "core/time/Schedule.h"
#include "core/time/TimeLine.h"
#include "hwapi/simulator/Simulator.h"
#include "link/framework/DeviceDriverData.h"
#include "link/framework/DriverSet.h"
#include "link/framework/DriverTable.h"
#include "link/framework/DriverUnit.h"
#include "link/tables/CorraTables.h"
#include "link/tables/DeviceFileName.h"
#include "link/vexa/VexaFullDriver.h"
#include "link/wire/QhxConnectionManager.h"
#include "rtl/DeviceTypes.h"
#include "rtl/StringUtils.h"
#include "support/WaitFor.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>

namespace kord::test {
namespace {

// A full memory-map model with the limits of the Kelm-F6 (0x20000 bytes, 4096 cards); other type codes
// and memory sizes for the E1 generation and for a memory too small for its cards.
class TKelmF6TestDriver : public TVexaFullDriver {
public:
    // Some bytes are written for certain type codes only, so tests pass other codes to reach them:
    // 585 for local time rules, 73 for an antipassback slave, 590 for an antipassback master and
    // 598 for an elevator master. The table limits below stay the same for every code.
    explicit TKelmF6TestDriver(int32_t typeCode = 23, int32_t memorySize = 0x20000,
                               std::string typeName = "Kelm-F6")
        : TVexaFullDriver(typeName + " device driver", typeCode, typeName, memorySize) {
        FMaxTimezones = 255;
        FMaxWeekzoneBytes = 8192;
        FMaxWeekzones = 255;
        FMaxShifts = 255;
        FMaxCards = 4096;
    }
    void SetNoCapacityCheck(bool value) { FNoCapacityCheck = value; }
    void SetPermanentCardsOnly(bool value) { FPermanentCardsOnly = value; }
    // Counts the images handed to the connection manager.
    void UploadMemory(TDevice* device, int32_t retryCount,
                      std::function<void(TDevice*, bool)> finished) override {
        // The count goes up before the base driver starts the upload, so it tells how often an
        // image was handed over, not how often one arrived. A synchronisation refused while the
        // image is made leaves it unchanged.
        ++Uploads;
        TVexaFullDriver::UploadMemory(device, retryCount, std::move(finished));
    }
    // Atomic, so that the test may read it whichever thread hands over an image.
    std::atomic<int> Uploads{0};
};

int32_t Word(const std::vector<uint8_t>& image, std::size_t offset) {
    return static_cast<int32_t>(VexaWordToInt(&image.at(offset)));
}
// Table addresses take three bytes in the header, which is why their offsets lie three apart (256,
// 259, 262 and so on); two bytes could not reach all of a memory of 0x20000 bytes.
int32_t Pointer(const std::vector<uint8_t>& image, std::size_t offset) {
    return static_cast<int32_t>(VexaPointerToInt(&image.at(offset)));
}

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string, so the comparison that follows fails, not this function.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The image's marked runs, 32 bytes a line as "offset: hex"; bytes of the skipped ranges as "..".
std::string MarkedRuns(const std::vector<uint8_t>& image, const std::vector<uint8_t>& mask,
                       const std::vector<std::pair<int32_t, int32_t>>& skipped) {
    std::string text;
    char cell[32];
    std::size_t i = 0;
    while (i < image.size()) {
        if (!mask[i]) {
            ++i;
            continue;
        }
        std::snprintf(cell, sizeof cell, "%06zX:", i);
        text += cell;
        for (std::size_t n = 0; n < 32 && i < image.size() && mask[i]; ++n, ++i) {
            // Skipped ranges include their first offset and exclude their second. A skipped byte
            // still prints a cell, so the comparison notices when such a table moves or changes
            // its length, though not when its content changes.
            const bool skip = std::any_of(skipped.begin(), skipped.end(), [&](const auto& range) {
                return static_cast<int32_t>(i) >= range.first && static_cast<int32_t>(i) < range.second;
            });
            std::snprintf(cell, sizeof cell, " %02X", image[i]);
            text += skip ? std::string(" ..") : std::string(cell);
        }
        text += "\n";
    }
    return text;
}

class VexaFullTest : public DriverAccessFixture {
protected:
    void SetUp() override {
        DriverAccessFixture::SetUp();
        // the access dump reads the schedules of the whole model
        InTransaction([&] { kord::Schedules = NewCollection<TScheduleSet>(false, _Schedule); });
        Driver = TDeviceDriver::Create<TKelmF6TestDriver>(nullptr);
    }
    // The two globals point to collections made for one test. They are cleared here, before the
    // base fixture is torn down, so that the next test does not start with pointers to them;
    // Elevators is null already in the tests without a lift.
    void TearDown() override {
        kord::Schedules = nullptr;
        Elevators = nullptr;
        DriverAccessFixture::TearDown();
    }

    // A controller of the driver in Devices (or on the port), readers of 26 bits.
    TController* NewFull(TVexaFullDriver& driver, const std::string& name, int32_t version = 0x0320,
                         TPort* port = nullptr, int32_t address = 3) {
        // A controller given a port hangs on that port's device and gets no parent collection;
        // without one it goes into Devices. The driver-specific record is created in the same
        // transaction, because it holds the memory map the tests read.
        TController* controller = nullptr;
        InTransaction([&] {
            controller = TController::Create(port ? nullptr : Devices, name, driver.GetInterface(), port,
                                             address, 1, version, driver.CreateDriverSpecific(Storage.get()));
            driver.CreatePorts(controller);
            for (int32_t r = 0; r < controller->GetReadersCount(); ++r)
                controller->GetReaders(r)->SetReaderType(rt26Bit);
        });
        return controller;
    }
    // A one-sided door on the controller, a holder with a card (and PIN) granted it in office hours, and a
    // visitor with a card for a fixed visit.
    struct TSite {
        TPhysicalDoor* Door = nullptr;
        TCard* Card = nullptr;
        TCard* GuestCard = nullptr;
    };
    // The values set here are looked for later. PIN 918273 appears in the image as the bytes 91 82
    // 73, the expiry and the VIP mark appear in the access dump, and the two codes differ in their
    // last byte, D4 for the holder and E5 for the visitor. The visitor's period is a fixed day in
    // 2030.
    TSite NewSite(TController* controller) {
        TSite site;
        InTransaction([&] {
            site.Door = NewDoor(controller->GetName() + " door", nullptr, false);
            site.Door->SetController(controller);
        });
        site.Card = NewHeldCard("Anna's card", "00A1B2C3D4", NewHolder("Anna Berg", site.Door, Office()));
        TVisitor* guest = NewGuest("Boris Gast", site.Door);
        site.GuestCard = NewHeldCard("Guest card 1", "00A1B2C3E5", guest);
        InTransaction([&] {
            site.Card->SetPIN("918273");
            site.Card->SetExpired(EncodeDate(2031, 6, 30));
            site.Card->SetIsExpiredUsed(true);
            site.Card->SetVIP(true);
            guest->SetValidFrom(EncodeDate(2030, 1, 2) + TimeOfDay("09:00"));
            guest->SetExpires(EncodeDate(2030, 1, 2) + TimeOfDay("18:30"));
        });
        return site;
    }

    // Mask is not zero where the driver wrote a byte. The distinction matters because an upload
    // changes marked bytes only: a zero that was written and a zero that was left alone look the
    // same in Bytes.
    struct TImage {
        std::vector<uint8_t> Bytes, Mask;
        uint8_t operator[](std::size_t offset) const { return Bytes.at(offset); }
        bool Marked(std::size_t offset) const { return Mask.at(offset) != 0; }
        // The range includes from and excludes to, so the size of the memory may be passed as the
        // end.
        bool AnyMarked(int32_t from, int32_t to) const {
            return std::any_of(Mask.begin() + from, Mask.begin() + to, [](uint8_t m) { return m != 0; });
        }
    };
    // InitMemory has to come first, since some tests generate several images for one controller
    // and compare what each generation wrote. The returned image is a copy, so an earlier one
    // stays valid for comparison after the next generation.
    TImage Generate(TVexaFullDriver& driver, TController* controller) {
        TImage image;
        InTransaction([&] {
            TVexaDriverSpecific& map = TVexaDriver::GetVexaMap(controller);
            map.InitMemory();
            driver.GenerateMemoryMap(controller, true);
            image.Bytes.assign(map.GetMemoryMap(0), map.GetMemoryMap(0) + map.GetMemorySize());
            image.Mask.assign(map.GetMemoryUsage(0), map.GetMemoryUsage(0) + map.GetMemorySize());
        });
        return image;
    }
    // The failure text of a generation; empty when it passes.
    std::string GenerationFailure(TVexaFullDriver& driver, TController* controller) {
        // Only the driver's refusal is turned into text. Another exception passes through and
        // fails the test, so an empty result means that the generation ended normally.
        try {
            Generate(driver, controller);
        } catch (const EOMRemoteCallFailure& failure) {
            return failure.what();
        }
        return {};
    }

    std::shared_ptr<TKelmF6TestDriver> Driver;
};

TEST_F(VexaFullTest, TheAccessTablesFollowTheInputsInOrderWithTheirCountsCopiedAndMarked) {
    TController* controller = NewFull(*Driver, "Tessornet_01");
    NewSite(controller);
    const TImage image = Generate(*Driver, controller);

    EXPECT_EQ(Word(image.Bytes, 64), 1);  // the holder's card
    EXPECT_EQ(Word(image.Bytes, 226), 1); // the visitor's card
    // The count at 224 is the number of temporary records room is kept for, here the driver's 400;
    // the count at 226 is the number in use.
    EXPECT_EQ(Word(image.Bytes, 224), 400);
    EXPECT_EQ(Word(image.Bytes, 48), 1);
    // The header holds some table counts twice, and both copies must agree: 52 with 73 for time
    // zones, 51 with 68 for holidays, 53 with 69 for week zones and 55 with 71 for shifts.
    EXPECT_EQ(image[52], image[73]);
    EXPECT_EQ(image[51], image[68]);
    EXPECT_EQ(Word(image.Bytes, 53), Word(image.Bytes, 69));
    EXPECT_EQ(Word(image.Bytes, 55), Word(image.Bytes, 71));
    EXPECT_GE(Word(image.Bytes, 71), 1);
    EXPECT_GE(image[73], 1);

    // inputs and outputs, then reserved, holidays, time zones, week zones, both doors' shifts, floors,
    // scheduled managements and temporary cards one after the other; the cards on a 256 boundary
    const int32_t shifts = Word(image.Bytes, 71);
    // The inputs take 16 bytes from 512 and the outputs 32 bytes from 528, so the next table
    // starts at 560.
    EXPECT_EQ(Pointer(image.Bytes, 271), 512);
    EXPECT_EQ(Pointer(image.Bytes, 274), 512 + 8 * 2);
    const int32_t reserved = 512 + 16 + 4 * 8;
    // Nothing is stored in the reserved table, so its pointer and that of the holidays are the
    // same address.
    EXPECT_EQ(Pointer(image.Bytes, 256), reserved);
    EXPECT_EQ(Pointer(image.Bytes, 259), reserved);
    EXPECT_EQ(Pointer(image.Bytes, 283), reserved + image[68] * 2);
    EXPECT_EQ(Pointer(image.Bytes, 262), Pointer(image.Bytes, 283) + image[73] * 4);
    // A table starts where the one before it ends, at its start plus its count times its record
    // size. Holidays take two bytes, time zones four and shifts eight; a week zone block takes
    // bytes 59 and 60 multiplied, its rows and days.
    EXPECT_EQ(Pointer(image.Bytes, 265),
              Pointer(image.Bytes, 262) + Word(image.Bytes, 69) * image[59] * image[60]);
    EXPECT_EQ(Pointer(image.Bytes, 268), Pointer(image.Bytes, 265) + shifts * 8);
    EXPECT_EQ(Pointer(image.Bytes, 304), Pointer(image.Bytes, 268) + shifts * 8);
    // There are no floors here, so the floor table has no length and the scheduled managements
    // start at the same address.
    EXPECT_EQ(Pointer(image.Bytes, 289), Pointer(image.Bytes, 304));
    EXPECT_EQ(Pointer(image.Bytes, 292), Pointer(image.Bytes, 289) + image[91] * 6);
    // Room is kept for all 400 temporary records, 10000 bytes, although one visitor's card is
    // loaded.
    const int32_t tempEnd = Pointer(image.Bytes, 292) + 400 * 25;
    // Adding 255 before the division rounds up to a multiple of 256. An end of 10752 stays as it
    // is, while 10753 becomes 11008.
    EXPECT_EQ(Pointer(image.Bytes, 286), (tempEnd + 255) / 256 * 256);
    EXPECT_EQ(Pointer(image.Bytes, 277), 0);
    EXPECT_EQ(Pointer(image.Bytes, 280), 0);

    // the card's record and the visitor's temporary record are where their pointers say, and marked
    const int32_t card = Pointer(image.Bytes, 286);
    // A card record begins with the five bytes of the code, followed by three bytes of PIN with
    // two digits in each.
    EXPECT_EQ(std::vector<uint8_t>(image.Bytes.begin() + card, image.Bytes.begin() + card + 5),
              (std::vector<uint8_t>{0x00, 0xA1, 0xB2, 0xC3, 0xD4}));
    EXPECT_EQ(std::vector<uint8_t>(image.Bytes.begin() + card + 5, image.Bytes.begin() + card + 8),
              (std::vector<uint8_t>{0x91, 0x82, 0x73}));
    // A card record is 14 bytes long, so with one card loaded offset 13 is the last marked byte
    // and 14 lies past the table.
    EXPECT_TRUE(image.Marked(card + 13));
    EXPECT_FALSE(image.Marked(card + 14));
    const int32_t temporary = Pointer(image.Bytes, 292);
    EXPECT_EQ(image[temporary + 4], 0xE5);
    // Offset 24 is the last of a temporary record's 25 bytes; its mark shows that the record was
    // written to its end.
    EXPECT_TRUE(image.Marked(temporary + 24));
    // the door-0 shift table is written; so is the door-1 one without floors
    EXPECT_TRUE(image.Marked(Pointer(image.Bytes, 265)));
    EXPECT_TRUE(image.Marked(Pointer(image.Bytes, 268)));

    for (const int32_t offset :
         {48, 58, 59, 60, 64, 73, 91, 224, 225, 226, 227, 239, 240, 256, 303, 304, 306})
        EXPECT_TRUE(image.Marked(offset)) << offset;
    // not an E1 type: no local time rules
    for (const int32_t offset : {235, 237, 238})
        EXPECT_FALSE(image.Marked(offset)) << offset;
    // the event log after the cards is not written
    EXPECT_FALSE(image.AnyMarked(card + 14, 0x20000));
}

TEST_F(VexaFullTest, AControllerWithoutCardsWritesNoCardTableButMarksTheCount) {
    TController* controller = NewFull(*Driver, "Tessornet_01");
    const TImage image = Generate(*Driver, controller);
    EXPECT_EQ(Word(image.Bytes, 64), 0);
    EXPECT_TRUE(image.Marked(64));
    EXPECT_TRUE(image.Marked(65));
    // The pointer is written even without cards, so the controller is still told where the card
    // table would begin, and it keeps its 256 boundary.
    EXPECT_TRUE(image.Marked(286));
    const int32_t cards = Pointer(image.Bytes, 286);
    EXPECT_EQ(cards % 256, 0);
    EXPECT_FALSE(image.AnyMarked(cards, 0x20000));
}

TEST_F(VexaFullTest, TheEventLogMustKeepARecordForEveryCard) {
    TController* controller = NewFull(*Driver, "Tessornet_01");
    // 0x20000 bytes, tables up to 0x1F000 and 8-byte events: 512 event records
    struct TCase {
        int32_t Permanent, Temporary;
        bool Fits;
    };
    // The two middle sums matter most. The 0x1000 bytes left hold 4096 / 8 = 512 events: 312 + 200
    // cards need exactly 512 and pass, and 313 + 200 need one more and are refused. The card limit
    // of 4096 is far away in all four cases, so the event log decides.
    for (const TCase c :
         {TCase{400, 200, false}, TCase{300, 200, true}, TCase{312, 200, true}, TCase{313, 200, false}}) {
        SCOPED_TRACE(c.Permanent);
        // CheckCapacity takes the two card counts from the controller's map, so they are written
        // straight into the header at 64 and 224, with no cards in the database and no generation.
        // InitMemory starts each case afresh.
        TVexaDriverSpecific& map = TVexaDriver::GetVexaMap(controller);
        map.InitMemory();
        TVexaDriver::WriteWord(map, 64, static_cast<uint32_t>(c.Permanent));
        TVexaDriver::WriteWord(map, 224, static_cast<uint32_t>(c.Temporary));
        if (c.Fits) {
            EXPECT_NO_THROW(Driver->CheckCapacity(controller, 0x1F000));
            continue;
        }
        try {
            Driver->CheckCapacity(controller, 0x1F000);
            ADD_FAILURE() << "the check passed";
        } catch (const EOMRemoteCallFailure& failure) {
            // each figure on its own line: cards used, the card limit, the event records left
            EXPECT_EQ(std::string(failure.what()),
                      "Cannot synchronize control panel \"Tessornet_01\" - too many cards used\r\n"
                      "Used cards count - " +
                          std::to_string(c.Permanent + c.Temporary) +
                          "\r\nMaximal cards count - 4096\r\nMaximal events count - 512\r\n");
        }
    }
    // tables past the end leave no event record at all
    EXPECT_THROW(Driver->CheckCapacity(controller, 0x20008), EOMRemoteCallFailure);
}

TEST_F(VexaFullTest, AMemoryTooSmallForItsTemporaryCardsFailsTheGenerationUnlessTheCheckIsOff) {
    // 400 temporary records of 25 bytes end near 0x2A00: 0x3000 bytes leave fewer than 400 events
    auto small = TDeviceDriver::Create<TKelmF6TestDriver>(nullptr, 23, 0x3000);
    TController* controller = NewFull(*small, "Tessornet_01");
    // No card exists in this test, so the 400 used cards in the message are the temporary records
    // room is kept for. With the tables ending near 0x2A00, about 0x600 bytes remain, which is 192
    // events of eight bytes.
    InTransaction([&] { controller->SetMaximalTemporaryCardCount(400); });
    const std::string failure = GenerationFailure(*small, controller);
    EXPECT_NE(failure.find("too many cards used\r\nUsed cards count - 400\r\nMaximal cards count - 4096\r\n"),
              std::string::npos)
        << failure;
    // The same controller is generated again with the check off; nothing else has changed, so the
    // refusal came from the check alone.
    small->SetNoCapacityCheck(true);
    EXPECT_EQ(GenerationFailure(*small, controller), "");
}

TEST_F(VexaFullTest, FloorsLeaveOutTheSecondDoorsShiftTable) {
    // an elevator master: its access points are the floors
    auto lifts = TDeviceDriver::Create<TKelmF6TestDriver>(nullptr, 598, 0x80000, "Tessor RC E");
    TController* controller = NewFull(*lifts, "Tessornet_Lift");
    TElevator* lift = nullptr;
    InTransaction([&] {
        // The elevator is created inside the Elevators collection, so the collection has to exist
        // first. The floors must exist before the grants below can refer to their entrances.
        Elevators = NewCollection<TModelSet>(true, _Elevator);
        lift = TModelObject::Create<TElevator>(Elevators, "Lift");
        lift->SetFloorCount(2);
        lift->SetController(controller);
    });
    ASSERT_EQ(controller->FloorCount(), 2);
    TPerson* anna = NewHolder("Anna Berg", nullptr, nullptr);
    InTransaction([&] {
        // The two floors are granted on different schedules, so one holder's rights differ from
        // floor to floor.
        Grant(anna->GetAccess(), lift->GetFloor(0)->GetEntrance(), Office());
        Grant(anna->GetAccess(), lift->GetFloor(1)->GetEntrance(), Night());
    });
    NewHeldCard("Anna's card", "00A1B2C3D4", anna);
    const TImage image = Generate(*lifts, controller);

    EXPECT_EQ(image[239], 2);
    EXPECT_GE(image[240], 1);
    const int32_t shifts = Word(image.Bytes, 71);
    ASSERT_GE(shifts, 1);
    // The room of the second door's shift table is still counted: its pointer is set and the
    // floors start shifts * 8 bytes after it. Its bytes are not marked, so an upload leaves them
    // as they were.
    const int32_t door0 = Pointer(image.Bytes, 265), door1 = Pointer(image.Bytes, 268);
    EXPECT_TRUE(image.Marked(door0));
    EXPECT_FALSE(image.AnyMarked(door1, door1 + shifts * 8));
    const int32_t floors = Pointer(image.Bytes, 304);
    EXPECT_EQ(floors, door1 + shifts * 8);
    EXPECT_TRUE(image.Marked(floors));
    // The floor table takes two floors times the width in byte 240. Its last byte is marked and
    // the one after it is not, so neither a short nor a long table passes.
    EXPECT_TRUE(image.Marked(floors + 2 * image[240] - 1));
    EXPECT_FALSE(image.Marked(floors + 2 * image[240]));
}

TEST_F(VexaFullTest, AnE1ControllerGetsTheLocalTimeRulesOfItsZone) {
    auto e1 = TDeviceDriver::Create<TKelmF6TestDriver>(nullptr, 585, 0x80000, "Tessor NX4");
    ASSERT_TRUE(IsDeviceTypeE1(585));
    TController* controller = NewFull(*e1, "Tessornet_01");

    // without rules: 0 at 237, no rule table and no rule header
    const TImage none = Generate(*e1, controller);
    // Without a time zone the count is zero but still marked, so an upload replaces a count left
    // from an earlier load.
    EXPECT_EQ(Word(none.Bytes, 235), 0);
    EXPECT_EQ(none[237], 0);
    EXPECT_TRUE(none.Marked(235) && none.Marked(236) && none.Marked(237));
    // The empty rule table begins after the inputs and outputs at 560. The rule header takes no
    // room either, so three pointers give the same address.
    EXPECT_EQ(Pointer(none.Bytes, 298), 512 + 16 + 32);
    EXPECT_EQ(Pointer(none.Bytes, 301), Pointer(none.Bytes, 298));
    EXPECT_EQ(Pointer(none.Bytes, 256), Pointer(none.Bytes, 298));
    EXPECT_FALSE(none.Marked(238));
    EXPECT_FALSE(none.Marked(Pointer(none.Bytes, 301)));

    InTransaction([&] { controller->SetTimeZone("Europe/Berlin"); });
    const TImage image = Generate(*e1, controller);
    const int32_t count = Word(image.Bytes, 235);
    ASSERT_GT(count, 0);
    EXPECT_EQ(image[237], 1);
    const int32_t rules = Pointer(image.Bytes, 298), header = Pointer(image.Bytes, 301);
    // With rules, the tables that follow move by seven bytes a rule and three for the rule header.
    EXPECT_EQ(header, rules + count * 7);
    EXPECT_EQ(Pointer(image.Bytes, 256), header + 3);
    // The count in the rule header is one byte and stops at 255, while the word at 235 holds the
    // count in full.
    EXPECT_EQ(image[header], std::min(count, 255));
    EXPECT_EQ(image[header + 1], 0);
    EXPECT_TRUE(image.Marked(header + 2));
    EXPECT_TRUE(image.Marked(238));
    // the first rule is the interval in force at the start of the year: a winter offset of 60 minutes
    std::vector<TTimeStandardRule> first;
    // The expected rule is worked out from the running year, as the driver's is, so the test does
    // not depend on when it is run. Asking for one rule from midnight UTC on 1 January gives the
    // interval that is in force at that moment.
    const auto year =
        std::chrono::year_month_day{std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now())}
            .year();
    const int64_t startOfYear = std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::sys_days{year / std::chrono::January / 1}.time_since_epoch())
                                    .count();
    ASSERT_EQ(TQhxTableUploads::SetLocalTimeRules("Europe/Berlin", &first, 1, startOfYear), 1);
    const std::vector<uint8_t> packed = PackTimeStandardRules(first);
    // The expected seven bytes come from the packing function itself, so this line checks the
    // choice and the place of the first rule; the offset of 60 minutes is checked on its own
    // below.
    EXPECT_EQ(std::vector<uint8_t>(image.Bytes.begin() + rules, image.Bytes.begin() + rules + 7), packed);
    EXPECT_EQ(first[0].SecondOffset, 60);
    EXPECT_TRUE(image.Marked(rules + count * 7 - 1));
}

TEST_F(VexaFullTest, AnAntipassbackSlaveTellsWhetherItHasAMasterAndWhatItDoesWithoutIt) {
    auto slaves = TDeviceDriver::Create<TKelmF6TestDriver>(nullptr, 73, 0x20000, "Tessor NX5");
    ASSERT_TRUE(IsDeviceTypeApbSlave(73));
    TController* slave = NewFull(*slaves, "Tessornet_02");
    TController* master = nullptr;
    InTransaction([&] {
        // The master needs no image here, so a plain test driver with the type code of an
        // antipassback master is enough.
        auto driver = std::make_shared<TTestControllerDriver>(590, "Tessor RC A");
        master = TController::Create(Devices, "Tessornet_01", driver, nullptr, 1, 2, 0x0105);
    });
    // Without a master the byte is zero and must still be marked, or a value loaded earlier would
    // stay in the controller.
    EXPECT_EQ(Generate(*slaves, slave)[92], 0);
    EXPECT_TRUE(Generate(*slaves, slave).Marked(92));
    InTransaction([&] { slave->SetApbMaster(master); });
    // The value is built from two parts: 1 for having a master, and 2 more when access is to be
    // denied without it, which makes 3 below.
    EXPECT_EQ(Generate(*slaves, slave)[92], 1);
    InTransaction([&] { slave->SetApbClmAccessDenied(true); });
    EXPECT_EQ(Generate(*slaves, slave)[92], 3);
    // another type leaves the byte alone
    EXPECT_FALSE(Generate(*Driver, NewFull(*Driver, "Tessornet_03")).Marked(92));
}

TEST_F(VexaFullTest, AnAntipassbackMasterGetsNeitherAccessTablesNorTheDoorHeader) {
    auto masters = TDeviceDriver::Create<TKelmF6TestDriver>(nullptr, 590, 0x80000, "Tessor RC A");
    ASSERT_TRUE(IsDeviceTypeApbMaster(590));
    TController* controller = NewFull(*masters, "Tessornet_01");
    // The site gives the controller a door, a card and a visitor, so the empty tables below come
    // from its type and not from a lack of data.
    NewSite(controller);
    const TImage image = Generate(*masters, controller);
    EXPECT_EQ(Pointer(image.Bytes, 271), 512);
    // no name, no flags, no counts and no table but the inputs and outputs
    for (const int32_t offset : {64, 113, 195, 224})
        EXPECT_EQ(image[offset], 0) << offset;
    EXPECT_FALSE(image.Marked(113));
    EXPECT_FALSE(image.Marked(195));
    EXPECT_EQ(Pointer(image.Bytes, 286), 0);
    // The inputs and outputs end at 560. From there to the end of the memory nothing may be
    // marked.
    EXPECT_FALSE(image.AnyMarked(512 + 16 + 32, 0x80000));
}

TEST_F(VexaFullTest, OnlyAnUploadWithTheAccessTablesChangesTheLoadedCardsAndTimeZone) {
    TController* controller = NewFull(*Driver, "Tessornet_01");
    NewSite(controller);
    InTransaction([&] {
        // Seven cards and Europe/Paris are values this site cannot produce, so a change shows at
        // once.
        controller->SetLoadedCardCount(7);
        controller->SetLoadedTimeZone("Europe/Paris");
        controller->SetTimeZone("Europe/Berlin");
    });
    // The order matters: the pass without access tables runs first and must leave the old values,
    // and the second pass then replaces them.
    for (const bool loadAccess : {false, true}) {
        SCOPED_TRACE(loadAccess);
        InTransaction([&] {
            TVexaDriver::GetVexaMap(controller).InitMemory();
            Driver->GenerateMemoryMap(controller, loadAccess);
            // Called directly, as if the upload had ended well, so no controller or connection is
            // needed. The loaded count becomes 1 because the visitor's card is temporary and is
            // not counted.
            Driver->AfterMemoryUploaded(controller);
        });
        EXPECT_EQ(controller->GetLoadedCardCount(), loadAccess ? 1 : 7);
        EXPECT_EQ(controller->GetLoadedTimeZone(), loadAccess ? "Europe/Berlin" : "Europe/Paris");
    }
}

TEST_F(VexaFullTest, TheLimitsAndTheCardUsageFollowThePermanentCardsOnlyFlag) {
    TController* controller = NewFull(*Driver, "Tessornet_01");
    NewSite(controller);
    // The controller's own limit of 150 applies to it, while the driver's general maximum stays at
    // 400, as checked below.
    InTransaction([&] { controller->SetMaximalTemporaryCardCount(150); });
    const TControllerTableLimits limits = Driver->GetMaximalCounts(controller);
    EXPECT_EQ(limits.Cards, 4096);
    EXPECT_EQ(limits.TemporaryCards, 150);
    EXPECT_EQ(limits.DaysPerWeekZone, 255);
    EXPECT_EQ(limits.Holidays, 255);
    EXPECT_EQ(limits.ScheduledManagements, 255);
    EXPECT_EQ(Driver->GetTemporaryCardMaximalCount(), 400);

    for (const bool permanentOnly : {false, true}) {
        Driver->SetPermanentCardsOnly(permanentOnly);
        TDeviceMemoryUsageObject usage;
        InTransaction([&] { Driver->CalculateMemoryUsage(controller, &usage); });
        // the temporary card records take their room from the cards unless only permanent ones load
        EXPECT_EQ(usage.GetCardsUsage().Total, permanentOnly ? 4096 : 4096 - 150);
        // The visitor's card does not count as used here, whichever way the flag is set. The
        // total, by contrast, is 4096 - 150 = 3946 when temporary cards take their share.
        EXPECT_EQ(usage.GetCardsUsage().Used, 1);
    }
}

TEST_F(VexaFullTest, ACardOfAControllerBehindOneOfThisDriverFailsAtOnce) {
    TController* master = NewFull(*Driver, "Tessornet_01");
    TPort* bus = nullptr;
    InTransaction([&] {
        TDeviceDriver::CreatePortsByNames(master, {"Bus"}, {2});
        bus = master->GetPortByMedia(2);
    });
    // The slave has the same driver as its master and sits on the master's bus at address 4, which
    // makes the master its service device.
    TController* slave = NewFull(*Driver, "Tessornet_02", 0x0320, bus, 4);
    ASSERT_EQ(slave->GetServiceDevice(), master);
    TCard* card = NewHeldCard("Anna's card", "00A1B2C3D4", NewHolder("Anna Berg", nullptr, nullptr));
    std::vector<std::pair<TDevice*, bool>> results;
    // True means that the driver took the request, not that it worked. The callback runs before
    // the call returns, so results can be read on the next line; it names the slave and reports
    // failure.
    EXPECT_TRUE(
        Driver->DeactivateCard(slave, card, [&](TDevice* device, TCard*, bool success, TCallFailType) {
            results.emplace_back(device, success);
        }));
    EXPECT_EQ(results, (std::vector<std::pair<TDevice*, bool>>{{slave, false}}));
}

TEST_F(VexaFullTest, TheAccessDumpNamesPointsSchedulesGroupsAndCardsButNoPin) {
    TController* controller = NewFull(*Driver, "Tessornet_01");
    const TSite site = NewSite(controller);
    InTransaction([&] {
        // The groups are nested so that the dump has to write the way from the outer group to the
        // inner one, Main building/East wing.
        TDoorGroup* wing = NewDoorGroup("East wing");
        TDoorGroup* building = NewDoorGroup("Main building");
        building->GetChildren()->Add(wing);
        wing->GetChildren()->Add(site.Door);
        auto* weekend = TModelObject::Create<TSchedule>(kord::Schedules, "Weekend");
        weekend->SetIsWeek(true);
        weekend->GetDayIntervals()->GetTimeLine(5)->AddInterval(
            TInterval{TimeOfDay("09:30"), TimeOfDay("12:00")});
        auto* cycle = TModelObject::Create<TSchedule>(kord::Schedules, "Shift cycle");
        // A schedule that is not weekly is written with its number of days. The first day has two
        // intervals, joined by a comma, and the second has none but still gets its line.
        cycle->SetPeriod(2);
        cycle->GetDayIntervals()->GetTimeLine(0)->AddInterval(
            TInterval{TimeOfDay("06:00"), TimeOfDay("14:00")});
        cycle->GetDayIntervals()->GetTimeLine(0)->AddInterval(
            TInterval{TimeOfDay("22:00"), TimeOfDay("24:00")});
    });
    std::string dump;
    InTransaction([&] { dump = TVexaFullDriver::MakeAccessDump(controller); });
    const std::string annaGroup = site.Card->GetCardHolder()->GetAccess()->GetName();
    const std::string guestGroup = site.GuestCard->GetCardHolder()->GetAccess()->GetName();

    const std::vector<std::string> expected = {
        "---- Access point #0 (Name = " + site.Door->GetEntrance()->GetName() +
            ", Groups = Main building/East wing)\n",
        "---- Access point #1 (Name = nil, Groups = )\n",
        "---- Schedule #0 (Name = Weekend, Period = Weekly, Intervals = (Day 1: \nDay 2: \nDay 3: \nDay 4: "
        "\nDay 5: "
        "\nDay 6: 09:30-12:00\nDay 7: ))\n",
        "---- Schedule #1 (Name = Shift cycle, Period = 2, Intervals = (Day 1: 06:00-14:00, 22:00-24:00\nDay "
        "2: ))\n",
        "---- Access group \"" + annaGroup + "\": \n",
        "---- Access group \"" + guestGroup + "\": \n",
        "---- Card #0 (Name = Anna's card, Code = 00A1B2C3D4, Type = " +
            std::string(CardTypeStrings[ctEnabled]) +
            ", Flags = V, Expired = 2031-06-30, CardHolder = Anna Berg, Access = " + annaGroup + ")\n",
        "---- Card #1 (Name = Guest card 1, Code = 00A1B2C3E5, Type = " +
            std::string(CardTypeStrings[ctEnabled]) +
            ", Flags = , Expired = (2030-01-02 09:00 - 2030-01-02 18:30), CardHolder = Boris Gast, Access "
            "= " +
            guestGroup + ")\n"};
    for (const std::string& line : expected)
        EXPECT_NE(dump.find(line), std::string::npos) << line << "\nin:\n" << dump;
    // The PIN is looked for as digits over the whole text, so it is found wherever in the dump it
    // might appear.
    EXPECT_EQ(dump.find("918273"), std::string::npos);
}

// ---- over loopback UDP ----

class VexaFullUploadTest : public QhxLoopbackTest<VexaFullTest> {
protected:
    void SetUp() override {
        VexaFullTest::SetUp();
        // A loaded machine must not make a failure of a slow answer.
        StartManager(LoopbackSettings(1000, 2));
        // The host comes after the manager has started, since the controllers added by AddKelm are
        // connected through both.
        AddHost();
        std::error_code ec;
        // The dump folder outlives a test, and Dumps() lists whatever it holds, so it is emptied
        // first. The error code keeps a failed removal from throwing.
        std::filesystem::remove_all(TVexaFullDriver::GetDumpFolder(), ec);
    }
    void TearDown() override {
        // The switches live in the registry and not in the fixture. Left on, they would break the
        // test that expects to find both off at its start.
        SetSwitches(false, false);
        StopManager();
        VexaFullTest::TearDown();
    }

    static void SetSwitches(bool backup, bool dumps) {
        // The values are written and then read back the way the driver's settings are read, so a
        // switch that did not take effect is reported here and not as a puzzling lack of files
        // later.
        ASSERT_TRUE(KordRegistry().SetBoolean("", "SaveEEPROMBackupEnabled", backup));
        ASSERT_TRUE(KordRegistry().SetBoolean("", "SaveMapAndAccessEnabled", dumps));
        ASSERT_EQ(KordRegistry().Data()->SaveEEPROMBackupEnabled, backup);
        ASSERT_EQ(KordRegistry().Data()->SaveMapAndAccessEnabled, dumps);
    }
    // A Corra master of the simulator under the host, heard, with a Kelm-F6 of the firmware on its bus
    // (bus id 3), activated through it. Its memory holds a pattern, so that kept bytes show.
    TController* AddKelm(int32_t version, uint8_t serial = 0x01) {
        // The steps build on each other: the simulated master, its device, the connection, the
        // simulated slave, and last the slave's device, which is activated through the connected
        // master. SimMaster is replaced by each call, so the helpers below look at the controller
        // added last. Calls within one test need different serials.
        SimMaster = Sim.AddController(10, {0x4B, 0, 0, 0, 0x31, serial}, false, SimulatorInstallationKey);
        TController* master = nullptr;
        InTransaction([&] {
            master =
                dynamic_cast<TController*>(TDeviceDriver::AddNewDevice(10, "Tessornet_01", HostPort(), 0));
            ASSERT_NE(master, nullptr);
            // Twelve hexadecimal digits and the end mark fill the 13 characters. The text must
            // spell the same six bytes the simulated master was given, or the two would not be
            // matched.
            char text[13];
            std::snprintf(text, sizeof text, "4B00000031%02X", serial);
            master->SetSerial(text);
            master->SetInquiryPeriod(5000);
            TDeviceDriver::CreatePortsByNames(master, {"Bus"}, {2});
        });
        // A failure gives nullptr instead of ending the test, because a fatal assertion cannot be
        // used in a function that returns a value. Callers check the result themselves.
        if (!Connect(master, SimMaster)) return nullptr;
        Sim.AddSlave(SimMaster, 23, {0x4B, 0, 0, 0, 0x32, serial}, 3);
        Sim.Inspect(SimMaster, 3, [&](qhx::TSimController& c) {
            c.Version = static_cast<uint32_t>(version);
            // The pattern is cut to one byte: offsets 0, 1 and 36 give 3, 10 and 255, and offset
            // 37 gives 6. Neighbouring bytes differ, so a byte written by mistake or shifted shows
            // up.
            for (std::size_t i = 0; i < c.Memory.size(); ++i)
                c.Memory[i] = static_cast<uint8_t>(i * 7 + 3);
        });
        TController* kelm = nullptr;
        InTransaction([&] {
            kelm = dynamic_cast<TController*>(
                Driver->CreateDevice("Tessornet_02", master->GetPortByMedia(2), 3, 0, version));
            Driver->CreatePorts(kelm);
            kelm->SetInquiryPeriod(5000);
            for (int32_t r = 0; r < kelm->GetReadersCount(); ++r)
                kelm->GetReaders(r)->SetReaderType(rt26Bit);
        });
        // The inquiry must succeed and leave a native handle, since the uploads and commands of
        // the tests need an active device.
        if (!kelm || !Manager->InquiryDevice(kelm, true) || NativeHandle(kelm) == 0) return nullptr;
        return kelm;
    }
    std::vector<uint8_t> SimMemory() {
        std::vector<uint8_t> memory;
        Sim.Inspect(SimMaster, 3, [&](qhx::TSimController& c) { memory = c.Memory; });
        return memory;
    }
    // The simulator lists temporary cards loaded one by one apart from the memory, so this count
    // stays zero when they arrive only as part of an image.
    std::size_t SimTemporaryCards() {
        std::size_t count = 0;
        Sim.Inspect(SimMaster, 3, [&](qhx::TSimController& c) { count = c.TemporaryCards.size(); });
        return count;
    }
    // A synchronisation with load access; the image it uploads, kept by a dump-free copy of the driver's
    // steps, is what the controller holds once the upload ended.
    void Synchronize(TController* kelm) {
        // The upload goes on after this returns, so tests note the expected memory beforehand and
        // then wait for it. A refused synchronisation throws from here.
        InTransaction([&] { Driver->Synchronize(kelm, 1, false, true); });
    }
    // The memory as the image makes it: marked bytes from the image, the others as before.
    static std::vector<uint8_t> Applied(const std::vector<uint8_t>& before, const TImage& image) {
        // The loop runs over the memory, so the image must be at least as long. A byte with a zero
        // mask keeps its pattern value even when the image holds something else at that place.
        std::vector<uint8_t> memory = before;
        for (std::size_t i = 0; i < memory.size(); ++i)
            if (image.Mask[i]) memory[i] = image.Bytes[i];
        return memory;
    }
    std::vector<std::filesystem::path> Dumps() const {
        std::vector<std::filesystem::path> files;
        // A folder that does not exist sets the error code and gives an empty list, which is what
        // the tests without dumps expect. The files are sorted because a folder is listed in no
        // fixed order.
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(TVexaFullDriver::GetDumpFolder(), ec))
            files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        return files;
    }
    static std::filesystem::perms Permissions(const std::filesystem::path& path) {
        return std::filesystem::status(path).permissions();
    }

    int SimMaster = 0;
};

TEST_F(VexaFullUploadTest, TheImageEqualsTheGoldenFileAndTheControllerHoldsItAfterTheUpload) {
    TController* kelm = AddKelm(0x0320);
    ASSERT_NE(kelm, nullptr);
    NewSite(kelm);
    const TImage image = Generate(*Driver, kelm);

    // the shift records carry the day they were made: left out of the comparison
    const int32_t shifts = Word(image.Bytes, 71) * 8;
    // Both doors have a shift table of the same length, the count at 71 times eight bytes, and
    // each starts at its own pointer.
    const std::vector<std::pair<int32_t, int32_t>> dated = {
        {Pointer(image.Bytes, 265), Pointer(image.Bytes, 265) + shifts},
        {Pointer(image.Bytes, 268), Pointer(image.Bytes, 268) + shifts}};
    const std::string runs = MarkedRuns(image.Bytes, image.Mask, dated);
    const char* source = std::getenv("KORD_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    const std::filesystem::path golden =
        std::filesystem::path(source) / "tests/link/vexa/golden/VexaFullTest_TheImageEqualsTheGoldenFile.txt";
    // With the variable set, the file is rewritten first and the comparison below reads it back,
    // so such a run accepts the present image as the new reference.
    if (std::getenv("KORD_UPDATE_GOLDEN")) {
        std::ofstream(golden, std::ios::binary) << runs;
    }
    EXPECT_EQ(runs, ReadFile(golden));

    // The memory is read before the synchronisation, because the bytes the image does not mark
    // must still hold the old pattern afterwards. The image from above serves both comparisons,
    // with the file and with the controller.
    const std::vector<uint8_t> before = SimMemory();
    Synchronize(kelm);
    const std::vector<uint8_t> expected = Applied(before, image);
    EXPECT_TRUE(WaitFor([&] { return SimMemory() == expected; }));
    std::string header;
    Sim.Inspect(SimMaster, 3, [&](qhx::TSimController& c) { header = c.VexaHeader(); });
    EXPECT_NE(header.find("name=Tessornet_02 cards=1"), std::string::npos) << header;
    EXPECT_EQ(kelm->GetLoadedCardCount(), 1);
}

TEST_F(VexaFullUploadTest, FirmwareThatLosesTemporaryCardsGetsThemAgainAfterTheUpload) {
    struct TCase {
        int32_t Version;
        bool Reloads;
    };
    for (const TCase c : {TCase{530, false}, TCase{529, true}, TCase{571, true}}) {
        SCOPED_TRACE(c.Version);
        EXPECT_EQ(TVexaFullDriver::LosesTemporaryCardsOnUpload(c.Version), c.Reloads);
    }
    // Together with the cases above, the edges of two ranges are tried: 513 and 529, and 562 and
    // 571 lose the cards, while their neighbours 512, 530, 561 and 572 do not.
    for (const int32_t version : {513, 562})
        EXPECT_TRUE(TVexaFullDriver::LosesTemporaryCardsOnUpload(version));
    for (const int32_t version : {512, 561, 572})
        EXPECT_FALSE(TVexaFullDriver::LosesTemporaryCardsOnUpload(version));

    uint8_t serial = 0x01;
    for (const TCase c : {TCase{530, false}, TCase{529, true}, TCase{571, true}}) {
        SCOPED_TRACE(c.Version);
        TController* kelm = AddKelm(c.Version, serial++);
        ASSERT_NE(kelm, nullptr);
        // The site is made once, in the first round, as its people and cards would otherwise be
        // created again. Its visitor's card is the one temporary card expected in the rounds with
        // a reload.
        if (c.Version == 530) NewSite(kelm);
        InTransaction([&] { kelm->SetTimeZone("Europe/Berlin"); });
        const TImage image = Generate(*Driver, kelm);
        const std::vector<uint8_t> expected = Applied(SimMemory(), image);
        Synchronize(kelm);
        // The memory is complete before the temporary cards are sent again, so the count needs a
        // wait of its own.
        ASSERT_TRUE(WaitFor([&] { return SimMemory() == expected; }));
        if (c.Reloads)
            EXPECT_TRUE(WaitFor([&] { return SimTemporaryCards() == 1; }));
        else
            // a reload would be queued before this barrier on the manager's thread
            RunOn([] {});
        // In the round without a reload the count can be trusted after the barrier: a card sent
        // again would show as 1 by now.
        EXPECT_EQ(SimTemporaryCards(), c.Reloads ? 1u : 0u);
        EXPECT_EQ(kelm->GetLoadedTimeZone(), "Europe/Berlin");
    }
}

TEST_F(VexaFullUploadTest, SpecialCommandsRebootTheControllerAndRestoreItsFactorySettings) {
    TController* kelm = AddKelm(0x0320);
    ASSERT_NE(kelm, nullptr);
    // The simulator counts the commands it receives by their code, so the test can tell a reboot
    // from a factory reset, which is asked for separately.
    auto count = [&](uint8_t command) {
        uint32_t n = 0;
        Sim.Inspect(SimMaster, 3, [&](qhx::TSimController& c) { n = c.CommandCounts[command]; });
        return n;
    };
    Driver->SpecialCommand(kelm, SpecialCommandReboot, {});
    EXPECT_TRUE(WaitFor([&] { return count(qhx::wcReboot) == 1; }));
    EXPECT_EQ(count(qhx::wcFactorySettings), 0u);
    Driver->SpecialCommand(kelm, SpecialCommandFactorySettings, {});
    EXPECT_TRUE(WaitFor([&] { return count(qhx::wcFactorySettings) == 1; }));
    // The pattern from AddKelm is gone and the whole memory reads 0xFF, so the command had its
    // effect and did not merely arrive.
    const std::vector<uint8_t> memory = SimMemory();
    EXPECT_TRUE(std::all_of(memory.begin(), memory.end(), [](uint8_t b) { return b == 0xFF; }));
    // the read of the base family still answers
    Driver->SpecialCommand(kelm, SpecialCommandReadMemory, {});
    EXPECT_TRUE(WaitFor([&] { return count(qhx::wcMemoryRead) > 0; }));
}

TEST_F(VexaFullUploadTest, NoDumpIsWrittenUnlessItIsSwitchedOn) {
    EXPECT_FALSE(KordRegistry().Data()->SaveEEPROMBackupEnabled);
    EXPECT_FALSE(KordRegistry().Data()->SaveMapAndAccessEnabled);
    TController* kelm = AddKelm(0x0320);
    ASSERT_NE(kelm, nullptr);
    NewSite(kelm);
    const TImage image = Generate(*Driver, kelm);
    const std::vector<uint8_t> expected = Applied(SimMemory(), image);
    Synchronize(kelm);
    ASSERT_TRUE(WaitFor([&] { return SimMemory() == expected; }));
    // The upload has ended by now, so files written before or during it would already be in the
    // folder.
    EXPECT_TRUE(Dumps().empty());
}

TEST_F(VexaFullUploadTest, TheDumpsAreOwnerOnlyAndHoldNoPin) {
    TController* kelm = AddKelm(0x0320);
    ASSERT_NE(kelm, nullptr);
    NewSite(kelm);
    // Only the dumps are switched on. Three files are expected and no memory backup among them.
    SetSwitches(false, true);
    const TImage image = Generate(*Driver, kelm);
    const std::vector<uint8_t> expected = Applied(SimMemory(), image);
    Synchronize(kelm);
    ASSERT_TRUE(WaitFor([&] { return SimMemory() == expected; }));

    // The file names carry the moment of the synchronisation, so it can be asked for only after
    // Synchronize.
    const double moment = Driver->GetLastSynchronizationMoment();
    const std::filesystem::path folder = TVexaFullDriver::GetDumpFolder();
    // The mask leaves the permission bits for owner, group and others and drops special ones such
    // as set-user-ID, which are not the subject here.
    EXPECT_EQ(Permissions(folder) & std::filesystem::perms::all, std::filesystem::perms::owner_all);
    const std::vector<std::filesystem::path> expectedFiles = {
        folder / MakeFileNameForDevice(kelm, moment, "access"),
        folder / MakeFileNameForDevice(kelm, moment, "map"),
        folder / MakeFileNameForDevice(kelm, moment, "usage")};
    // The whole list is compared, so a surplus file fails as well. The expected names are in
    // sorted order, as Dumps() returns them: access, map, usage.
    ASSERT_EQ(Dumps(), expectedFiles);
    for (const auto& file : expectedFiles)
        EXPECT_EQ(Permissions(file) & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
            << file;

    const std::string map = ReadFile(expectedFiles[1]);
    ASSERT_EQ(map.size(), image.Bytes.size());
    EXPECT_EQ(ReadFile(expectedFiles[2]), std::string(image.Mask.begin(), image.Mask.end()));
    // the map is the image with the PIN bytes blanked, and nothing else changed
    const int32_t card = Pointer(image.Bytes, 286);
    std::vector<uint8_t> blanked = image.Bytes;
    // The PIN is the three bytes after the five of the code. It is blanked with 0xFF in the copy,
    // which the map file must then equal byte for byte.
    std::fill_n(blanked.begin() + card + 5, 3, uint8_t{0xFF});
    const int32_t temporary = Pointer(image.Bytes, 292);
    // All 400 temporary records are blanked, the unused ones too, since the dump does so whether
    // or not a record holds a card.
    for (int32_t r = 0; r < 400; ++r)
        std::fill_n(blanked.begin() + temporary + r * 25 + 5, 3, uint8_t{0xFF});
    EXPECT_EQ(map, std::string(blanked.begin(), blanked.end()));
    EXPECT_EQ(map.find(std::string("\x91\x82\x73", 3)), std::string::npos);
    // The same three bytes do occur in the image itself, so their absence from the file shows that
    // they were blanked.
    EXPECT_NE(std::string(image.Bytes.begin(), image.Bytes.end()).find(std::string("\x91\x82\x73", 3)),
              std::string::npos);

    const std::string access = ReadFile(expectedFiles[0]);
    EXPECT_NE(access.find("---- Card #0 (Name = Anna's card"), std::string::npos) << access;
    EXPECT_EQ(access.find("918273"), std::string::npos);
}

TEST_F(VexaFullUploadTest, TheBackupIsTheMemoryBeforeTheUploadAndAFailedReadLeavesNone) {
    TController* kelm = AddKelm(0x0320);
    ASSERT_NE(kelm, nullptr);
    NewSite(kelm);
    SetSwitches(true, false);
    // a first load puts a card with its PIN into the controller
    const std::vector<uint8_t> loaded = Applied(SimMemory(), Generate(*Driver, kelm));
    Synchronize(kelm);
    ASSERT_TRUE(WaitFor([&] { return SimMemory() == loaded; }));
    std::error_code ec;
    // The first load already ran with the backup switched on and may have left a file; it is
    // removed so that the list below shows the second load alone.
    std::filesystem::remove_all(TVexaFullDriver::GetDumpFolder(), ec);
    // then the memory changes behind the system's back, and the controller gets a new name to load
    Sim.Inspect(SimMaster, 3, [](qhx::TSimController& c) { c.Memory[0x1FFF0] = 0x5A; });
    const std::vector<uint8_t> before = SimMemory();
    // The new name makes the second upload visible: the controller's header shows it once the
    // image has arrived.
    InTransaction([&] { kelm->SetName("Tessornet_04"); });

    Synchronize(kelm);
    const double moment = Driver->GetLastSynchronizationMoment();
    const std::filesystem::path backup =
        TVexaFullDriver::GetDumpFolder() / MakeFileNameForDevice(kelm, moment, "eeprom");
    // the read ends before the upload starts: the file comes with the read
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(backup); }));
    ASSERT_EQ(Dumps(), std::vector<std::filesystem::path>{backup});
    EXPECT_EQ(Permissions(backup) & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    std::vector<uint8_t> expected = before;
    // The pointers come from the controller's old memory and not from a new image, because the
    // backup describes the old content.
    const int32_t card = Pointer(before, 286);
    // The PIN must be there before it is blanked, or the comparison with the file would show
    // nothing about hiding it.
    EXPECT_EQ(std::vector<uint8_t>(expected.begin() + card + 5, expected.begin() + card + 8),
              (std::vector<uint8_t>{0x91, 0x82, 0x73}));
    std::fill_n(expected.begin() + card + 5, 3, uint8_t{0xFF});
    const int32_t temporary = Pointer(before, 292);
    // The number of temporary records is taken from the old memory as well, from its word at 224.
    for (int32_t r = 0; r < Word(before, 224); ++r)
        std::fill_n(expected.begin() + temporary + r * 25 + 5, 3, uint8_t{0xFF});
    EXPECT_EQ(ReadFile(backup), std::string(expected.begin(), expected.end()));
    // the upload that followed the read changed the memory
    EXPECT_TRUE(WaitFor([&] {
        std::string header;
        Sim.Inspect(SimMaster, 3, [&](qhx::TSimController& c) { header = c.VexaHeader(); });
        return header.find("name=Tessornet_04") != std::string::npos;
    }));

    // a memory the read cannot cover whole: the read fails, the upload still goes, and no backup is left
    std::filesystem::remove_all(TVexaFullDriver::GetDumpFolder(), ec);
    // Half of the 0x20000 bytes the driver reads are cut off. The header lies in the half that is
    // left, so the new name can still arrive and be seen.
    Sim.Inspect(SimMaster, 3, [](qhx::TSimController& c) { c.Memory.resize(0x10000, 0xFF); });
    InTransaction([&] { kelm->SetName("Tessornet_03"); });
    Synchronize(kelm);
    EXPECT_TRUE(WaitFor([&] {
        std::string header;
        Sim.Inspect(SimMaster, 3, [&](qhx::TSimController& c) { header = c.VexaHeader(); });
        return header.find("name=Tessornet_03") != std::string::npos;
    }));
    // the read's end was handed over before the upload's
    RunOn([] {});
    // After the barrier the end of the read has been handled, so a backup file would exist by now.
    EXPECT_TRUE(Dumps().empty());
}

// A value wider than its byte never reaches the controller cut: the synchronisation is refused with the
// object, the value and the limit, and not one byte is sent; a long name loses whole characters only.
TEST_F(VexaFullUploadTest, ValuesWiderThanTheirBytesAreRefusedAndNamesKeepWholeCharacters) {
    TController* kelm = AddKelm(0x0320);
    ASSERT_NE(kelm, nullptr);
    TSite site = NewSite(kelm);
    TPhysicalAccessPoint* point = site.Door->GetPhysicalEntrance();
    TOutput* lock = kelm->GetOutputs(0);
    TSchedule* rotation = NewDaySchedule("Rotation A", {{"06:00-14:00"}});
    NewHeldCard("Rita's card", "00A1B2C3F6", NewHolder("Rita Dreher", site.Door, rotation));
    // 81 characters in 161 bytes: the 80-byte field takes the 79 bytes of the first 40, never half of one
    std::string name = "Дверь ";
    // The first six characters take 11 bytes and each of these two. With 34 of them the name
    // reaches 79 bytes, and a 35th would make 81, one more than the field holds.
    for (int32_t i = 0; i < 75; ++i)
        name += "Ж";
    InTransaction([&] {
        kelm->SetName(name);
        // The output is made the door's lock and the open time is put under control, so that the
        // two values tried further down are part of the image at all.
        kelm->SetOutputUsage(lock, ouLock, site.Door);
        point->SetIsControlOpenTime(true);
        rotation->SetPeriod(MaxSchedulePeriod);
    });
    // The messages quote the full name, though the controller gets it shortened to 79 bytes.
    const std::string panel = "Cannot synchronize control panel \"" + name + "\" - ";

    // the longest cycle and the name as the controller takes them
    TImage image = Generate(*Driver, kelm);
    std::vector<uint8_t> expected = Applied(SimMemory(), image);
    Synchronize(kelm);
    ASSERT_TRUE(WaitFor([&] { return SimMemory() == expected; }));
    // Byte 113 holds the length of the name in bytes, not in characters.
    EXPECT_EQ(expected[113], 79);
    std::string header;
    Sim.Inspect(SimMaster, 3, [&](qhx::TSimController& c) { header = c.VexaHeader(); });
    EXPECT_NE(header.find("name=" + name.substr(0, 79) + " cards="), std::string::npos) << header;
    // Rita's card (the second by code) points to her shift, whose record holds the 255 days whole
    const uint8_t shift = expected.at(static_cast<std::size_t>(Pointer(expected, 286) + 14 + 11));
    const auto record = static_cast<std::size_t>(Pointer(expected, 265) + shift * 8);
    EXPECT_EQ(expected.at(record + 4), MaxSchedulePeriod);
    EXPECT_NE(expected.at(record + 5), 0xFF);

    // Values wider than their bytes, stored so by an older version or another program (the editors refuse
    // or clamp them now).
    auto widen = [&](int32_t days) {
        // The returned function runs long after widen has ended, so it must hold its own copy of
        // days; the schedule lives until the end of the test and may be captured by reference.
        return [&, days] {
            // The field is written directly, past SetPeriod, and time lines are added until their
            // number matches the new period, so the schedule is too long but otherwise complete.
            SetFieldValue(*rotation, _Schedule_Period, days);
            while (rotation->GetDayIntervals()->GetCount() < days)
                TModelObject::Create<TTimeLine>(rotation->GetDayIntervals(), std::string());
        };
    };
    struct TCase {
        std::string What;
        std::function<void()> Set;
        std::function<void()> Undo;
        std::string Message;
    };
    const std::vector<TCase> cases = {
        {"256 days", widen(256), [&] { rotation->SetPeriod(MaxSchedulePeriod); },
         panel + "schedule \"Rotation A\" has 256 days; controllers of this family hold at most 255\r\n"},
        {"365 days", widen(365), [&] { rotation->SetPeriod(MaxSchedulePeriod); },
         panel + "schedule \"Rotation A\" has 365 days; controllers of this family hold at most 255\r\n"},
        {"open time 300", [&] { SetFieldValue(*point, _PhysicalAccessPoint_OpenTime, int32_t{300}); },
         [&] { point->SetOpenTime(20); },
         panel + "access point \"" + point->GetName() +
             "\" has an open time of 300; controllers of this family hold 0 to 254\r\n"},
        // 255 would tell the controller that the open time is not controlled
        {"open time 255", [&] { point->SetOpenTime(255); }, [&] { point->SetOpenTime(20); },
         panel + "access point \"" + point->GetName() +
             "\" has an open time of 255; controllers of this family hold 0 to 254\r\n"},
        {"impulse 300", [&] { SetFieldValue(*lock, _Output_ImpulseDuration, int32_t{300}); },
         [&] { lock->SetImpulseDuration(0); },
         panel + "output \"" + lock->GetName() +
             "\" has an impulse duration of 300; controllers of this family hold 0 to 255\r\n"},
        {"PIN time 300", [&] { SetFieldValue(*site.Door, _PhysicalDoor_PinEnterTime, int32_t{300}); },
         [&] { site.Door->SetPinEnterTime(0); },
         panel + "door \"" + site.Door->GetName() +
             "\" has a PIN enter time of 300; controllers of this family hold 0 to 255\r\n"},
        {"touches 300",
         [&] {
             // The count is looked at only while the check is on. Undo merely switches the check
             // off and leaves 300 stored, and the last synchronisation of this test still passes.
             kelm->SetIsCardTouchCheck(true);
             SetFieldValue(*kelm, _Controller_CardTouchToAlarm, int32_t{300});
         },
         [&] { kelm->SetIsCardTouchCheck(false); },
         panel + "control panel \"" + name +
             "\" raises the alarm after 300 card touches; controllers of this family count 0 to 255\r\n"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        // One value is widened at a time and put back at the end of the round, so the message can
        // name just that one. The expectations in between do not end the round, so Undo runs even
        // after a mismatch.
        InTransaction(c.Set);
        // The text stays empty if the synchronisation is not refused, and the comparison with the
        // message then fails.
        std::string failure;
        try {
            Synchronize(kelm);
        } catch (const EOMRemoteCallFailure& refused) {
            failure = refused.what();
        }
        EXPECT_EQ(failure, c.Message);
        // nothing went to the controller
        EXPECT_EQ(Driver->Uploads, 1);
        EXPECT_EQ(SimMemory(), expected);
        // the memory-usage report still counts the tables
        InTransaction([&] {
            auto* usages = NewCollection<TDeviceMemoryUsageObjectSet>(false, _DeviceMemoryUsageObject);
            auto* usage = TModelObject::Create<TDeviceMemoryUsageObject>(usages, "Tessornet_02 memory");
            usage->SetDevice(kelm);
            // The report is made while the wide value is still stored: it must count the two
            // holders' cards and not throw as the synchronisation did.
            Driver->CalculateMemoryUsage(kelm, usage);
            EXPECT_EQ(usage->GetCardsUsage().Used, 2);
        });
        InTransaction(c.Undo);
    }

    // the values put back, the controller is loaded again
    InTransaction([&] { kelm->SetName("Ж" + name.substr(2)); });
    image = Generate(*Driver, kelm);
    expected = Applied(SimMemory(), image);
    Synchronize(kelm);
    ASSERT_TRUE(WaitFor([&] { return SimMemory() == expected; }));
    EXPECT_EQ(Driver->Uploads, 2);
}

} // namespace
} // namespace kord::test
