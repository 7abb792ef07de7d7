// The simulated memory-image controller decides a card from the image the full memory-map driver makes,
// byte for byte as the driver wrote it: the card's flags and expiry, its shift at the reader's door, the
// week and time zones of now, and antipassback at a two-sided door.
#include "link/tables/DriverAccessFixture.h"

#include "core/hardware/PhysicalDoor.h"
#include "core/personnel/Card.h"
#include "hwapi/QhxApi.h"
#include "hwapi/simulator/SimController.h"
#include "link/framework/DeviceDriverData.h"
#include "link/vexa/VexaFullDriver.h"

#include <cmath>
#include <ctime>
#include <gtest/gtest.h>

namespace kord::test {
namespace {

class TDecidingTestDriver : public TVexaFullDriver {
public:
    TDecidingTestDriver() : TVexaFullDriver("Kelm-F6 device driver", 23, "Kelm-F6", 0x20000) {
        FMaxTimezones = 255;
        FMaxWeekzoneBytes = 8192;
        FMaxWeekzones = 255;
        FMaxShifts = 255;
        FMaxCards = 4096;
    }
};

// "HH:MM-HH:MM" of the hour six hours from now: never the present one.
std::string AnotherHour() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const int hour = (local.tm_hour + 6) % 24;
    char text[16];
    std::snprintf(text, sizeof text, "%02d:00-%02d:00", hour, hour + 1);
    return text;
}

// This computer's local date.
double Today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

class SimImageDecisionTest : public DriverAccessFixture {
protected:
    void SetUp() override {
        DriverAccessFixture::SetUp();
        Driver = TDeviceDriver::Create<TDecidingTestDriver>(nullptr);
        InTransaction([&] {
            Controller = TController::Create(Devices, "Tessornet_01", Driver->GetInterface(), nullptr, 3, 1,
                                             0x0320, Driver->CreateDriverSpecific(Storage.get()));
            Driver->CreatePorts(Controller);
            Door = NewDoor("Tessornet_01 door", Controller, true);
        });
        Always = NewDaySchedule("Always", {{"00:00-24:00"}});
    }

    // A holder with a card of the code, granted the door's entrance and exit on the schedule.
    TCard* NewGranted(const std::string& name, const std::string& code, TSchedule* schedule,
                      TCardType type = ctEnabled) {
        TCard* card = NewHeldCard(name + "'s card", code, NewHolder(name, Door, schedule));
        InTransaction([&] {
            card->SetCardType(type);
            Grant(card->GetCardHolder()->GetAccess(), Door->GetExit(), schedule);
        });
        return card;
    }

    // The simulated controller holding the image the driver makes now, its clock set as the host sets
    // it (local time).
    void Load() {
        InTransaction([&] {
            TVexaDriverSpecific& map = TVexaDriver::GetVexaMap(Controller);
            map.InitMemory();
            Driver->GenerateMemoryMap(Controller, true);
            Sim.Memory.assign(map.GetMemoryMap(0), map.GetMemoryMap(0) + map.GetMemorySize());
        });
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        Sim.ClockUtc = false;
        Sim.ClockOffsetMs = static_cast<int64_t>(local.tm_gmtoff) * 1000;
    }

    // The controller's event code (without the record mark) for the card at the reader.
    uint32_t Show(const std::string& code, int reader) {
        qhx::TCardId card{};
        for (std::size_t i = 0; i < card.size(); ++i)
            card[i] = static_cast<uint8_t>(std::stoul(code.substr(i * 2, 2), nullptr, 16));
        return Sim.PresentCard(reader, card).Code & 0xFFFFFF;
    }

    std::shared_ptr<TDecidingTestDriver> Driver;
    TController* Controller = nullptr;
    TPhysicalDoor* Door = nullptr;
    TSchedule* Always = nullptr;
    qhx::TSimController Sim{23, {0x4B, 0, 0, 0, 0x17, 0x01}, 0};
};

TEST_F(SimImageDecisionTest, EachCardIsDecidedByItsRecordAndItsRightNow) {
    NewGranted("Anna", "00A1B2C301", Always);
    NewGranted("Boris", "00A1B2C302", NewDaySchedule("Another hour", {{AnotherHour()}}));
    NewGranted("Clara", "00A1B2C303", Always, ctBlocked);
    NewGranted("David", "00A1B2C304", Always, ctLost);
    NewGranted("Erik", "00A1B2C305", Always, ctDisabled);
    TCard* expired = NewGranted("Frida", "00A1B2C306", Always);
    TCard* valid = NewGranted("Gustav", "00A1B2C307", Always);
    InTransaction([&] {
        expired->SetExpired(Today() - 1);
        expired->SetIsExpiredUsed(true);
        valid->SetExpired(Today());
        valid->SetIsExpiredUsed(true);
    });
    Load();
    const struct {
        const char* What;
        std::string Card;
        int Reader;
        uint32_t Code;
    } cases[] = {
        {"a right now, entering", "00A1B2C301", 0, 8},
        {"a right now, leaving", "00A1B2C301", 1, 9},
        {"a right at another hour", "00A1B2C302", 0, 10},
        {"a blocked card", "00A1B2C303", 0, 6},
        {"a lost card", "00A1B2C304", 1, 5},
        {"a disabled card is not loaded", "00A1B2C305", 0, 2},
        {"expired yesterday", "00A1B2C306", 0, 24},
        {"valid through today", "00A1B2C307", 0, 8},
        {"a card never loaded", "00A1B2C3FF", 0, 2},
        {"no door on the reader", "00A1B2C301", 2, 10},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Show(c.Card, c.Reader), c.Code) << c.What;
    // No right is ever decided from anything but the tables: a memory never loaded knows no card.
    Sim.Memory.assign(Sim.Memory.size(), 0xFF);
    EXPECT_EQ(Show("00A1B2C301", 0), 2u);
}

TEST_F(SimImageDecisionTest, AnAntipassbackDoorLetsACardInOnlyWhenItIsOutAndOutOnlyWhenItIsIn) {
    NewGranted("Anna", "00A1B2C301", Always);
    InTransaction([&] { Door->SetAntipassback(apbCommon); });
    Load();
    EXPECT_EQ(Show("00A1B2C301", 0), 8u) << "a card never seen passes";
    EXPECT_EQ(Show("00A1B2C301", 0), 12u) << "in twice";
    EXPECT_EQ(Show("00A1B2C301", 1), 9u);
    EXPECT_EQ(Show("00A1B2C301", 1), 13u) << "out twice";
    EXPECT_EQ(Show("00A1B2C301", 0), 8u);
    // the host's reset forgets where the cards are
    std::vector<uint8_t> answer;
    ASSERT_EQ(Sim.Execute(qhx::wcAntipassback, std::vector<uint8_t>{0}, answer), qhx::wsOk);
    EXPECT_EQ(Show("00A1B2C301", 0), 8u);

    InTransaction([&] { Door->SetAntipassback(apbSoft); });
    Load();
    EXPECT_EQ(Show("00A1B2C301", 0), 8u);
    EXPECT_EQ(Show("00A1B2C301", 0), 8u) << "soft antipassback lets the card pass";
}

} // namespace
} // namespace kord::test
