// Temporary cards loaded into and deleted from a simulated controller over loopback UDP by the connection
// manager, and the manager's trace of them at its highest level: the card is there, its PIN and the
// installation key are not.
#include "DriverAccessFixture.h"
#include "link/generic/QhxSimulatorFixture.h"

#include "core/hardware/Host.h"
#include "core/hardware/Port.h"
#include "hwapi/simulator/Simulator.h"
#include "link/generic/DeviceDriver.h"
#include "link/generic/DeviceDriverData.h"
#include "link/generic/DriverSet.h"
#include "link/generic/DriverTable.h"
#include "link/generic/DriverUnit.h"
#include "link/generic/QhxConnectionManager.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>
#include <mutex>

namespace kord {
namespace {

using test::WaitFor;

// The separator goes in front of every byte except the first, so {0x00, 0xA1} with a space gives
// "00 A1" and an empty input gives an empty string. Digits are upper case with the high nibble
// first, which the case-sensitive searches in the traces depend on.
std::string CardLoadHex(const uint8_t* bytes, std::size_t size, const char* separator) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        if (i > 0) text += separator;
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

// Each test builds a simulated controller and its device, runs cards through Pass, then compares
// the handler's results with what the simulator really holds.
class QhxTemporaryCardLoadTest : public test::QhxLoopbackTest<test::DriverAccessFixture> {
protected:
    void SetUp() override {
        DriverAccessFixture::SetUp();
        StartManager(LoopbackSettings(150, 1));
        AddHost();
    }
    void TearDown() override {
        // The tracer is a singleton and outlives the fixture, so a level raised by one test would
        // carry over into the next.
        TTracer::GetInstance().SetDebugLevel("QhxConnectionManager", 0);
        StopManager();
        DriverAccessFixture::TearDown();
    }

    // A controller of the simulator and its device in the tree, activated and in contact.
    TController* AddConnectedController(int32_t typeCode, const qhx::TSerial& serial, const std::string& text,
                                        int& sim) {
        // The base class has a method of the same name, so the call is qualified. A device that is
        // no TController comes back as null, which the tests assert against.
        return dynamic_cast<TController*>(
            QhxLoopbackTest::AddConnectedController(typeCode, serial, text, sim));
    }

    std::map<qhx::TCardId, std::vector<uint8_t>> TemporaryCards(int sim) {
        std::map<qhx::TCardId, std::vector<uint8_t>> cards;
        // The map is copied inside the callback, so the caller works on a snapshot and not on the
        // simulator's own state.
        Sim.Inspect(sim, 0, [&](qhx::TSimController& c) { cards = c.TemporaryCards; });
        return cards;
    }

    // Loads or deletes the cards and waits for the handler's word on each.
    std::vector<bool> Pass(bool add, TController* controller, std::vector<TCard*> cards) {
        std::mutex mutex;
        std::vector<bool> results;
        // The count is taken before either branch moves the vector away; afterwards its size could
        // no longer be relied on.
        const std::size_t count = cards.size();
        auto handler = [&](TDevice*, TCard*, bool success, TCallFailType) {
            std::lock_guard lock(mutex);
            results.push_back(success);
        };
        if (add)
            Manager->AddTemporaryCards(controller, std::move(cards), handler);
        else
            Manager->DeleteTemporaryCards(controller, std::move(cards), handler);
        // EXPECT is used because a fatal assertion cannot stand in a function that returns a
        // value. After a time-out the shorter result list also fails the caller's comparison.
        EXPECT_TRUE(WaitFor([&] {
            std::lock_guard lock(mutex);
            return results.size() == count;
        }));
        std::lock_guard lock(mutex);
        return results;
    }
};

TEST_F(QhxTemporaryCardLoadTest, CardsReachTheControllerAndLeaveItAgainOnBothPaths) {
    // a controller of its own takes one record per request, a type-10 master all at once
    for (const auto& [typeCode, serialByte] : {std::pair{577, uint8_t{0x01}}, std::pair{10, uint8_t{0x02}}}) {
        SCOPED_TRACE(typeCode);
        int sim = 0;
        // For serialByte 0x01 the text is "4B0000002101", the same six bytes as the serial given
        // to the simulator.
        const std::string serialText = "4B00000021" + CardLoadHex(&serialByte, 1, "");
        TController* controller =
            AddConnectedController(typeCode, {0x4B, 0, 0, 0, 0x21, serialByte}, serialText, sim);
        ASSERT_NE(controller, nullptr);
        // The last digit is the round's serial byte: the first round has cards 00A1B2C3D1 and
        // 00A1B2C3E1, the second ones ending in 2, so no code repeats.
        TCard* staff = NewHeldCard("Staff card " + serialText, "00A1B2C3D" + std::to_string(serialByte),
                                   NewHolder("Anna " + serialText, nullptr, nullptr));
        TCard* guest = NewHeldCard("Guest card " + serialText, "00A1B2C3E" + std::to_string(serialByte),
                                   NewHolder("Boris " + serialText, nullptr, nullptr));
        InTransaction([&] { staff->SetPIN("918273"); });

        EXPECT_EQ(Pass(true, controller, {staff, guest}), (std::vector<bool>{true, true}));
        auto loaded = TemporaryCards(sim);
        ASSERT_EQ(loaded.size(), 2u);
        // 0xD0 + 1 is 0xD1, the last byte of 00A1B2C3D1. The sum is an int, hence the cast inside
        // the braces.
        const qhx::TCardId staffId{0x00, 0xA1, 0xB2, 0xC3, static_cast<uint8_t>(0xD0 + serialByte)};
        ASSERT_EQ(loaded.count(staffId), 1u);
        std::vector<uint8_t> expected;
        InTransaction([&] {
            expected = TQhxConnectionManager::MakeTemporaryCardRecords(controller, {staff}, typeCode == 10);
        });
        EXPECT_EQ(loaded[staffId], expected);

        // Only one of the two cards is deleted, so the check also shows that the other one stays.
        EXPECT_EQ(Pass(false, controller, {staff}), (std::vector<bool>{true}));
        loaded = TemporaryCards(sim);
        EXPECT_EQ(loaded.size(), 1u);
        EXPECT_EQ(loaded.count(staffId), 0u);
    }
}

TEST_F(QhxTemporaryCardLoadTest, TheHighestTraceLevelShowsTheCardButNeitherItsPinNorTheKey) {
    // The level is raised before the controller is added, so that the states published on first
    // contact are traced too.
    TTracer::GetInstance().SetDebugLevel("QhxConnectionManager", 3);
    int sim = 0;
    TController* controller = AddConnectedController(577, {0x4B, 0, 0, 0, 0x22, 0x01}, "4B0000002201", sim);
    ASSERT_NE(controller, nullptr);
    TCard* card = NewHeldCard("Staff card", "00A1B2C3D4", NewHolder("Anna", nullptr, nullptr));
    InTransaction([&] { card->SetPIN("918273"); });
    EXPECT_EQ(Pass(true, controller, {card}), (std::vector<bool>{true}));
    EXPECT_EQ(Pass(false, controller, {card}), (std::vector<bool>{true}));

    const std::string traces = TraceFiles();
    // the record was traced, field by field and as a dump
    EXPECT_NE(traces.find("FCardId = 00A1B2C3D4"), std::string::npos);
    EXPECT_NE(traces.find("FPIN = ***"), std::string::npos);
    EXPECT_NE(traces.find("00 A1 B2 C3 D4 ** ** **"), std::string::npos);
    // and so were the states the controller published on contact
    EXPECT_NE(traces.find("FSourceId = "), std::string::npos);
    // Each secret is searched for both as unbroken digits and as spaced byte pairs, the form the
    // dump uses.
    for (const std::string& secret : {std::string("918273"), std::string("91 82 73"),
                                      CardLoadHex(test::SimulatorInstallationKey.data(), 8, ""),
                                      CardLoadHex(test::SimulatorInstallationKey.data(), 8, " ")})
        EXPECT_EQ(traces.find(secret), std::string::npos) << secret;
}

} // namespace
} // namespace kord
