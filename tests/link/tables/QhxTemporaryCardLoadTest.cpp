// Temporary cards loaded into and deleted from a simulated controller over loopback UDP by the connection
// manager, and the manager's trace of them at its highest level: the card is there, its PIN and the
// installation key are not.
#include "DriverAccessFixture.h"
#include "link/wire/QhxSimulatorFixture.h"

#include "core/hardware/ControllerGroup.h"
#include "core/hardware/ControllerLoadedElement.h"
#include "core/hardware/Host.h"
#include "core/hardware/Port.h"
#include "core/personnel/Visitor.h"
#include "hwapi/simulator/Simulator.h"
#include "link/framework/DeviceDriver.h"
#include "link/framework/DeviceDriverData.h"
#include "link/framework/DriverSet.h"
#include "link/framework/DriverTable.h"
#include "link/framework/DriverUnit.h"
#include "link/wire/QhxConnectionManager.h"
#include "support/WaitFor.h"

#include <cstring>
#include <gtest/gtest.h>
#include <mutex>

namespace kord {
namespace {

using test::WaitFor;

// Writes two upper-case digits per byte and puts the separator between bytes, not before the first
// or after the last: {0x4B, 0x01} gives "4B 01" with a space and "4B01" with an empty separator. A
// size of 0 gives an empty string.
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

// Runs the tests against a manager started on top of the base fixture. The helpers move cards in
// through the manager's tables and read them back out of the simulator, so a test compares what
// arrived, not what the manager says it sent.
class QhxTemporaryCardLoadTest : public test::QhxLoopbackTest<test::DriverAccessFixture> {
protected:
    void SetUp() override {
        DriverAccessFixture::SetUp();
        StartManager(LoopbackSettings(150, 1));
        AddHost();
    }
    void TearDown() override {
        // The tracer is a singleton, so a level raised by a test would outlast it. Resetting it
        // here also covers a test that left early at a failed ASSERT.
        TTracer::GetInstance().SetDebugLevel("QhxConnectionManager", 0);
        // The manager goes before the base fixture, the reverse of SetUp, so that its thread is
        // not at work while the objects it uses are taken down.
        StopManager();
        DriverAccessFixture::TearDown();
    }

    // A controller of the simulator and its device in the tree, activated and in contact.
    TController* AddConnectedController(int32_t typeCode, const qhx::TSerial& serial, const std::string& text,
                                        int& sim) {
        // The qualified name reaches the base version that this method hides; without it the call
        // would recurse. The cast gives null when the device is not a TController, which is why
        // the tests assert the result before using it.
        return dynamic_cast<TController*>(
            QhxLoopbackTest::AddConnectedController(typeCode, serial, text, sim));
    }

    std::map<qhx::TCardId, std::vector<uint8_t>> TemporaryCards(int sim) {
        std::map<qhx::TCardId, std::vector<uint8_t>> cards;
        // The map is copied inside the callback, so the caller holds a snapshot and needs no
        // further access to the simulator's controller.
        Sim.Inspect(sim, 0, [&](qhx::TSimController& c) { cards = c.TemporaryCards; });
        return cards;
    }

    // Loads or deletes the cards and waits for the handler's word on each.
    std::vector<bool> Pass(bool add, TController* controller, std::vector<TCard*> cards) {
        std::mutex mutex;
        std::vector<bool> results;
        // Taken before the vector is moved into the call below, after which its size can no longer
        // be relied on.
        const std::size_t count = cards.size();
        // The handler reports from the manager's side while this thread polls, so both take the
        // mutex before touching the results. They are kept in the order of the reports and do not
        // say which card each belongs to.
        auto handler = [&](TDevice*, TCard*, bool success, TCallFailType) {
            std::lock_guard lock(mutex);
            results.push_back(success);
        };
        if (add)
            Manager->Tables().AddTemporaryCards(controller, std::move(cards), handler);
        else
            Manager->Tables().DeleteTemporaryCards(controller, std::move(cards), handler);
        // An EXPECT, because the ASSERT macros return without a value and cannot stand in a
        // function that returns one. A timeout therefore marks the test as failed and the results
        // gathered so far are still returned.
        EXPECT_TRUE(WaitFor([&] {
            std::lock_guard lock(mutex);
            return results.size() == count;
        }));
        std::lock_guard lock(mutex);
        return results;
    }
};

// Loads two cards, compares one stored record byte for byte, then deletes that card and checks
// that the other stays. It covers the transport; the layout of the record is the matter of the
// next test.
TEST_F(QhxTemporaryCardLoadTest, CardsReachTheControllerAndLeaveItAgainOnBothPaths) {
    // a controller of its own takes one record per request, a type-10 master all at once
    for (const auto& [typeCode, serialByte] : {std::pair{577, uint8_t{0x01}}, std::pair{10, uint8_t{0x02}}}) {
        SCOPED_TRACE(typeCode);
        int sim = 0;
        // The text must spell the same bytes as the serial passed beside it: byte 0x01 gives
        // "4B0000002101" for {4B, 00, 00, 00, 21, 01}. The last byte differs per round because
        // both controllers live in the same fixture.
        const std::string serialText = "4B00000021" + CardLoadHex(&serialByte, 1, "");
        TController* controller =
            AddConnectedController(typeCode, {0x4B, 0, 0, 0, 0x21, serialByte}, serialText, sim);
        ASSERT_NE(controller, nullptr);
        // The decimal digit completes the ten-digit code and is read as a hex digit, so this works
        // for serial bytes below 10. Byte 1 gives "00A1B2C3D1", which is the id ending in 0xD0 + 1
        // expected further down.
        TCard* staff = NewHeldCard("Staff card " + serialText, "00A1B2C3D" + std::to_string(serialByte),
                                   NewHolder("Anna " + serialText, nullptr, nullptr));
        TCard* guest = NewHeldCard("Guest card " + serialText, "00A1B2C3E" + std::to_string(serialByte),
                                   NewHolder("Boris " + serialText, nullptr, nullptr));
        InTransaction([&] { staff->SetPIN("918273"); });

        EXPECT_EQ(Pass(true, controller, {staff, guest}), (std::vector<bool>{true, true}));
        auto loaded = TemporaryCards(sim);
        ASSERT_EQ(loaded.size(), 2u);
        const qhx::TCardId staffId{0x00, 0xA1, 0xB2, 0xC3, static_cast<uint8_t>(0xD0 + serialByte)};
        ASSERT_EQ(loaded.count(staffId), 1u);
        std::vector<uint8_t> expected;
        // The expected bytes come from the record maker itself, with the group entries switched on
        // for type 10. The cards have not changed since the load, so the two must agree.
        InTransaction([&] {
            expected = TQhxTableUploads::MakeTemporaryCardRecords(controller, {staff}, typeCode == 10);
        });
        EXPECT_EQ(loaded[staffId], expected);

        // Deleting one of two cards shows that the deletion goes by card id and does not empty the
        // controller's table.
        EXPECT_EQ(Pass(false, controller, {staff}), (std::vector<bool>{true}));
        loaded = TemporaryCards(sim);
        EXPECT_EQ(loaded.size(), 1u);
        EXPECT_EQ(loaded.count(staffId), 0u);
    }
}

// The 40-byte record as the controller keeps it, field by field; a type-10 controller gets one 5-byte
// entry per further controller group after it.
TEST_F(QhxTemporaryCardLoadTest, TheRecordHoldsEachFieldAtItsPlace) {
    // Dates are doubles counting days, with the time as a fraction: 9.0 / 24 is 09:00 and 18.5 /
    // 24 is 18:30. The record carries the eight bytes unchanged, so the checks below can compare
    // for exact equality.
    const double from = EncodeDate(2030, 1, 2) + 9.0 / 24;
    const double until = EncodeDate(2030, 1, 3) + 18.5 / 24;
    // Copies the bytes instead of casting the pointer, since an offset into a byte vector need not
    // be aligned for a double.
    auto dateAt = [](const std::vector<uint8_t>& record, std::size_t offset) {
        double value = 0;
        std::memcpy(&value, record.data() + offset, 8);
        return value;
    };
    // Low byte first: the bytes 07 00 read as 7. Reading past the end of a short record throws
    // instead of returning stray bytes.
    auto wordAt = [](const std::vector<uint8_t>& record, std::size_t offset) {
        return static_cast<int32_t>(record.at(offset) | record.at(offset + 1) << 8);
    };
    for (const auto& [typeCode, serialByte] : {std::pair{577, uint8_t{0x03}}, std::pair{10, uint8_t{0x04}}}) {
        SCOPED_TRACE(typeCode);
        int sim = 0;
        const std::string serialText = "4B00000023" + CardLoadHex(&serialByte, 1, "");
        const qhx::TSerial serial{0x4B, 0, 0, 0, 0x23, serialByte};
        TController* controller = nullptr;
        // The type-10 device is built by hand because its driver needs the option for groups. The
        // simulated controller and the device carry the same serial, and both exist before Connect
        // brings them together.
        if (typeCode == 10) {
            // a model that keeps controller groups: its own default one and a second
            sim = Sim.AddController(10, serial, false, test::SimulatorInstallationKey);
            auto driver = std::make_shared<test::TTestControllerDriver>(10, "Kelm-B5");
            driver->Options = doSupportGroups;
            InTransaction([&] {
                controller = TController::Create(Devices, "Tessornet_01 " + serialText, driver, HostPort(), 0,
                                                 0, 0x0300, TControllerDriverSpecific::Create(Storage.get()));
                controller->SetSerial(serialText);
                controller->SetInquiryPeriod(5000);
            });
            ASSERT_TRUE(Connect(controller, sim));
        } else {
            controller = AddConnectedController(typeCode, serial, serialText, sim);
        }
        ASSERT_NE(controller, nullptr);
        const std::string code = "00A1B2C3" + CardLoadHex(&serialByte, 1, "");
        TVisitor* guest = nullptr;
        InTransaction([&] {
            // a visitor whose group passes 3 times in and 7 times out (or through the second group's
            // doors), loaded as shift 5 (9 in the second group)
            guest = TCardHolder::Create<TVisitor>(Personnel, "Guest " + serialText, nullptr);
            guest->SetValidFrom(from);
            guest->SetExpires(until);
            TVisitorAccessGroup* group = VisitorAccessGroups->GetDefaultGroup();
            guest->SetAccess(group);
            // The first point is granted 3 passes and the second 7. For type 10 they are the
            // entrances of two groups, otherwise the two sides of one door, so the 7 turns up at
            // offset 41 in the one case and at 34 in the other.
            std::vector<TAccessPoint*> points;
            if (typeCode == 10) {
                TControllerGroup::Create(controller, "Floor 2 " + serialText);
                // A failure here returns from the lambda, ahead of the access to the second group.
                ASSERT_EQ(controller->GetGroups()->GetCount(), 2);
                points = {controller->GetGroups()->GetGroup(0)->GetControllerDoorGroup()->GetEntrance(),
                          controller->GetGroups()->GetGroup(1)->GetControllerDoorGroup()->GetEntrance()};
            } else {
                TPhysicalDoor* door = NewDoor("Front " + serialText, controller, true);
                points = {door->GetEntrance(), door->GetExit()};
            }
            for (std::size_t i = 0; i < points.size(); ++i) {
                TAccess* access = Grant(group, points[i], Office());
                access->SetControlPassCount(true);
                access->SetPassCount(i == 0 ? 3 : 7);
            }
            // Shift 5 + 4 * g gives 5 for group 0 and 9 for group 1. Both are added for type 577
            // too, whose record has no group entry, so the 9 must not appear there.
            for (int32_t g = 0; g < 2; ++g)
                group->GetLoadedElements()->Add(
                    TControllerLoadedElement::Create(Storage.get(), controller, g, 5 + 4 * g));
        });
        TCard* card = NewHeldCard("Guest card " + serialText, code, guest);
        InTransaction([&] {
            card->SetPIN("918273");
            card->SetVIP(true);
            card->SetDisalarm(true);
            card->SetAntipassbackDisabled(true);
        });

        EXPECT_EQ(Pass(true, controller, {card}), (std::vector<bool>{true}));
        const qhx::TCardId id{0x00, 0xA1, 0xB2, 0xC3, serialByte};
        const auto loaded = TemporaryCards(sim);
        ASSERT_EQ(loaded.count(id), 1u);
        const std::vector<uint8_t>& r = loaded.at(id);
        // 40 bytes for type 577; 45 for type 10, whose second group adds one entry while the first
        // is covered by the record itself.
        ASSERT_EQ(r.size(), QhxTemporaryCardSize + (typeCode == 10 ? QhxTemporaryCardGroupEntrySize : 0));
        EXPECT_EQ(CardLoadHex(r.data(), 5, ""), code);
        // The PIN is packed two decimal digits to a byte, so 918273 takes the three bytes 91 82
        // 73.
        EXPECT_EQ(CardLoadHex(r.data() + 5, 3, ""), "918273");
        EXPECT_EQ(dateAt(r, 8), until);
        EXPECT_EQ(r[16], 5);                  // the shift of the controller's first group
        EXPECT_EQ(r[17], 0x01 | 0x38 | 0x40); // enabled, VIP, disalarm
        EXPECT_EQ(r[18], 0x01 | 0x02 | 0x08); // a PIN, a visitor, no antipassback
        EXPECT_EQ(std::vector<uint8_t>(r.begin() + 19, r.begin() + 24), std::vector<uint8_t>(5, 0));
        EXPECT_EQ(dateAt(r, 24), from);
        // a type-10 controller counts the passes of its groups' door groups, the others its readers'
        EXPECT_EQ(wordAt(r, 32), 3);
        // For type 10 no right was granted on an exit, so the second count of the first group
        // stays 0.
        EXPECT_EQ(wordAt(r, 34), typeCode == 10 ? 0 : 7);
        EXPECT_EQ(std::vector<uint8_t>(r.begin() + 36, r.begin() + 40), std::vector<uint8_t>(4, 0));
        if (typeCode == 10) {
            // the second group: its shift, its door group's passes
            EXPECT_EQ(r[40], 9);
            EXPECT_EQ(wordAt(r, 41), 7);
            EXPECT_EQ(wordAt(r, 43), 0);
        }
    }
}

// The records are made when the load is queued: a card changed or deleted before the manager's thread
// gets to it is sent as it was, and a deletion takes the card's id with it.
TEST_F(QhxTemporaryCardLoadTest, CardsChangedOrDeletedWhileTheirLoadWaitsAreSentAsTheyWereQueued) {
    int sim = 0;
    TController* controller = AddConnectedController(577, {0x4B, 0, 0, 0, 0x24, 0x01}, "4B0000002401", sim);
    ASSERT_NE(controller, nullptr);
    TCard* staff = NewHeldCard("Staff card", "00A1B2C3F1", NewHolder("Anna", nullptr, nullptr));
    TCard* guest = NewHeldCard("Guest card", "00A1B2C3F2", NewHolder("Boris", nullptr, nullptr));
    InTransaction([&] { staff->SetPIN("918273"); });
    std::vector<uint8_t> staffRecord, guestRecord;
    // The reference records are made before the load is queued, while staff still has the PIN
    // 918273 and guest still exists.
    InTransaction([&] {
        staffRecord = TQhxTableUploads::MakeTemporaryCardRecords(controller, {staff}, false);
        guestRecord = TQhxTableUploads::MakeTemporaryCardRecords(controller, {guest}, false);
    });
    std::mutex mutex;
    std::vector<bool> results;
    // Pass would wait for the reports at once; here the cards must change between queueing and
    // sending, so the test keeps its own handler.
    auto handler = [&](TDevice*, TCard*, bool success, TCallFailType) {
        std::lock_guard lock(mutex);
        results.push_back(success);
    };
    // The results add up over the whole test: two reports after the load, three after the
    // deletion.
    const auto reported = [&](std::size_t count) {
        return WaitFor([&] {
            std::lock_guard lock(mutex);
            return results.size() == count;
        });
    };
    {
        // The hold lasts for the block, so the changes fall between queueing and sending. The wait
        // for the reports has to stay outside it.
        test::TManagerHold hold(*Manager);
        Manager->Tables().AddTemporaryCards(controller, {staff, guest}, handler);
        InTransaction([&] {
            staff->SetPIN("112233");
            guest->Destroy();
        });
    }
    ASSERT_TRUE(reported(2));
    const qhx::TCardId staffId{0x00, 0xA1, 0xB2, 0xC3, 0xF1}, guestId{0x00, 0xA1, 0xB2, 0xC3, 0xF2};
    auto loaded = TemporaryCards(sim);
    ASSERT_EQ(loaded.size(), 2u);
    // The stored record still holds the old PIN; one made at sending time would carry 11 22 33.
    EXPECT_EQ(loaded[staffId], staffRecord);
    EXPECT_EQ(loaded[guestId], guestRecord);

    {
        test::TManagerHold hold(*Manager);
        Manager->Tables().DeleteTemporaryCards(controller, {staff}, handler);
        InTransaction([&] { staff->Destroy(); });
    }
    ASSERT_TRUE(reported(3));
    loaded = TemporaryCards(sim);
    EXPECT_EQ(loaded.count(staffId), 0u);
    // Destroying the guest's card object did not take it off the controller; that needs a deletion
    // of its own.
    EXPECT_EQ(loaded.count(guestId), 1u);
    std::lock_guard lock(mutex);
    EXPECT_EQ(results, (std::vector<bool>{true, true, true}));
}

TEST_F(QhxTemporaryCardLoadTest, TheHighestTraceLevelShowsTheCardButNeitherItsPinNorTheKey) {
    // Raised before the controller is added, so that the states published on contact are traced as
    // well.
    TTracer::GetInstance().SetDebugLevel("QhxConnectionManager", 3);
    int sim = 0;
    TController* controller = AddConnectedController(577, {0x4B, 0, 0, 0, 0x22, 0x01}, "4B0000002201", sim);
    ASSERT_NE(controller, nullptr);
    TCard* card = NewHeldCard("Staff card", "00A1B2C3D4", NewHolder("Anna", nullptr, nullptr));
    InTransaction([&] { card->SetPIN("918273"); });
    EXPECT_EQ(Pass(true, controller, {card}), (std::vector<bool>{true}));
    EXPECT_EQ(Pass(false, controller, {card}), (std::vector<bool>{true}));

    // Read after both the load and the deletion, so the search for secrets covers the traces of
    // either.
    const std::string traces = TraceFiles();
    // the record was traced, field by field and as a dump
    EXPECT_NE(traces.find("FCardId = 00A1B2C3D4"), std::string::npos);
    EXPECT_NE(traces.find("FPIN = ***"), std::string::npos);
    // The three masked bytes are the PIN's place at offsets 5 to 7, right after the five bytes of
    // the card id.
    EXPECT_NE(traces.find("00 A1 B2 C3 D4 ** ** **"), std::string::npos);
    // and so were the states the controller published on contact
    EXPECT_NE(traces.find("FSourceId = "), std::string::npos);
    // Both secrets are sought with and without spaces, since a field prints its digits together
    // and a dump sets its bytes apart.
    for (const std::string& secret : {std::string("918273"), std::string("91 82 73"),
                                      CardLoadHex(test::SimulatorInstallationKey.data(), 8, ""),
                                      CardLoadHex(test::SimulatorInstallationKey.data(), 8, " ")})
        EXPECT_EQ(traces.find(secret), std::string::npos) << secret;
}

} // namespace
} // namespace kord
