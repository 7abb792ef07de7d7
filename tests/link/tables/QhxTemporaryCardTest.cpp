// The native temporary card records that the connection manager sends: validity from the holder (none
// for a card without expiry of a non-visitor, the visit for a visitor), and one entry per further
// controller group for controllers that keep groups.
#include "DriverAccessFixture.h"

#include "core/hardware/ControllerGroup.h"
#include "core/personnel/Visitor.h"
#include "link/wire/QhxConnectionManager.h"

#include <cstring>
#include <gtest/gtest.h>

namespace kord {
namespace {

double RecordDate(const std::vector<uint8_t>& records, std::size_t offset) {
    double value = 0;
    std::memcpy(&value, records.data() + offset, 8);
    return value;
}

class QhxTemporaryCardTest : public test::DriverAccessFixture {};

TEST_F(QhxTemporaryCardTest, ValidityComesFromTheVisitAndGroupsAddTheirEntries) {
    TController* controller = nullptr;
    TPhysicalDoor* door = nullptr;
    InTransaction([&] {
        controller = NewController("Tessornet_01", true);
        door = NewDoor("Front", controller, false);
    });
    TCard* staff = NewHeldCard("Staff card", "00A1B2C3D4", NewHolder("Anna", door, Office()));
    TVisitor* guest = NewGuest("Guest", door);
    InTransaction([&] {
        guest->SetInvitationDate(46100.375);
        staff->SetPIN("123456");
    });
    TCard* visitor = NewHeldCard("Visitor card", "00A1B2C3D5", guest);

    const std::vector<uint8_t> records =
        TQhxTableUploads::MakeTemporaryCardRecords(controller, {staff, visitor}, false);
    ASSERT_EQ(records.size(), 2 * QhxTemporaryCardSize);
    EXPECT_EQ(std::vector<uint8_t>(records.begin(), records.begin() + 5),
              (std::vector<uint8_t>{0x00, 0xA1, 0xB2, 0xC3, 0xD4}));
    // the PIN in clear, for the controller only; a card without one carries FF FF FF
    EXPECT_EQ(std::vector<uint8_t>(records.begin() + 5, records.begin() + 8),
              (std::vector<uint8_t>{0x12, 0x34, 0x56}));
    EXPECT_EQ(std::vector<uint8_t>(records.begin() + 45, records.begin() + 48),
              (std::vector<uint8_t>{0xFF, 0xFF, 0xFF}));
    // a person's card without expiry: no bounds at all
    EXPECT_EQ(RecordDate(records, 8), 0.0);
    EXPECT_EQ(RecordDate(records, 24), 0.0);
    // a visitor's: the visit
    TAccessGroup* access = nullptr;
    double start = 0, end = 0;
    InTransaction([&] { GetCardActivationParameters(visitor, access, start, end); });
    ASSERT_NE(end, 0.0);
    EXPECT_EQ(RecordDate(records, QhxTemporaryCardSize + 8), end);
    EXPECT_EQ(RecordDate(records, QhxTemporaryCardSize + 24), start);

    // two controller groups (the master's default one and another): one more 5-byte entry per card
    InTransaction([&] { TControllerGroup::Create(controller, "Floor 2"); });
    ASSERT_EQ(controller->GetGroups()->GetCount(), 2);
    const std::vector<uint8_t> grouped =
        TQhxTableUploads::MakeTemporaryCardRecords(controller, {staff, visitor}, true);
    EXPECT_EQ(grouped.size(), 2 * (QhxTemporaryCardSize + QhxTemporaryCardGroupEntrySize));
    EXPECT_EQ(std::vector<uint8_t>(grouped.begin() + 45, grouped.begin() + 50),
              (std::vector<uint8_t>{0x00, 0xA1, 0xB2, 0xC3, 0xD5}));
}

} // namespace
} // namespace kord
