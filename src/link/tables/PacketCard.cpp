/*
 * Encodes one access card into the fixed-size byte record a controller takes: 14 bytes for a
 * permanent card, 25 for a temporary one. MakeCardPacket writes the common part, and
 * MakeTemporaryCardPacket runs it on a copy before adding validity times and pass counts. The Ex
 * variants also take a controller and finish with SetRoomOwnerFlag, which has to come last because
 * FillCardFlags starts both flag bytes from zero. The remaining functions work out inputs for
 * these records from the model: activation period, separate room and loaded shift number.
 */
#include "link/tables/PacketCard.h"

#include "core/access/Room.h"
#include "core/hardware/Controller.h"
#include "core/hardware/ControllerLoadedElement.h"
#include "core/hardware/PhysicalAccessPoint.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/hardware/Reader.h"
#include "core/personnel/AccessGroup.h"
#include "core/personnel/Card.h"
#include "core/personnel/CardHolder.h"
#include "core/personnel/Visitor.h"
#include "core/time/DateTime.h"
#include "link/tables/TableLimits.h"
#include "rtl/Exception.h"
#include "rtl/UndoOnFailure.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace kord {

namespace {

int PacketHexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    throw Exception("Invalid hexadecimal digit");
}

// The sum is cut to one byte, which makes it the years since 2000: 2024 & 0xFF is 232, plus 48 is
// 280, stored as 24. This holds for 2000 to 2255.
uint8_t PacketYear(int32_t year) {
    return static_cast<uint8_t>((year & 0xFF) + 48);
}

// Year byte, month, day, hour and minute of a moment (to the minute; seconds are dropped).
struct TPacketMoment {
    uint8_t Year, Month, Day, Hour, Minute;
};

TPacketMoment DecodePacketMoment(double moment) {
    int32_t year = 0, month = 0, day = 0;
    DecodeDate(moment, year, month, day);
    // Rounding could carry a time just before midnight up to 86400000, which would give hour 24;
    // the clamp keeps it at 23:59.
    const auto milliseconds = std::clamp<int64_t>(std::llround(TimeOf(moment) * 86400000.0), 0, 86399999);
    return {PacketYear(year), static_cast<uint8_t>(month), static_cast<uint8_t>(day),
            static_cast<uint8_t>(milliseconds / 3600000), static_cast<uint8_t>(milliseconds / 60000 % 60)};
}

// Overwrites a secret's characters before its memory is given back.
void PacketWipeSecret(std::string& secret) {
    // Writing through volatile keeps the compiler from dropping the stores as dead, since the
    // string is cleared right after.
    volatile char* data = secret.data();
    for (std::size_t i = 0; i < secret.size(); ++i)
        data[i] = '\0';
    secret.clear();
}

// Runs before the number is narrowed to its byte, so an out-of-range value raises instead of
// wrapping into another shift's number. NoShiftNumber itself is accepted.
void PacketCheckShiftNumber(int32_t shiftNumber) {
    if (shiftNumber < 0 || shiftNumber > NoShiftNumber)
        throw EAssertionFailed("A card record's shift number is " + std::to_string(shiftNumber));
}

} // namespace

// Bits add up: a blocked card still has the 0x01 bit, so it gives 0x03, and 0x3B if it is also
// VIP. Only disabled and defective cards lack 0x01.
void FillCardFlags(const TCard* card, uint8_t& flags1, uint8_t& flags2) {
    flags1 = 0;
    flags2 = 0;
    const TCardType type = card->GetCardType();
    if (type != ctDisabled && type != ctDefective) flags1 |= 0x01;
    if (type == ctBlocked) flags1 |= 0x02;
    if (type == ctLost) flags1 |= 0x04;
    if (card->GetVIP()) flags1 |= 0x38;
    if (card->GetDisalarm()) flags1 |= 0x40;
    if (card->GetSecurity()) flags1 |= 0x80;
    if (card->HasPIN()) flags2 |= 0x01;
    if (dynamic_cast<const TVisitor*>(card->GetCardHolder())) flags2 |= 0x02;
    if (card->GetAntipassbackDisabled()) flags2 |= 0x08;
}

// Bytes 0-4 hold the card code, 5-7 the PIN, 8-10 the expiry date, 11 the shift number and 12-13
// the flags. A null card or a bad shift number raises before the record is touched.
void MakeCardPacket(const TCard* card, TReaderType readerType, int32_t shiftNumber, TPacketCard& record) {
    if (!card) throw EAssertionFailed("A card record needs a card");
    PacketCheckShiftNumber(shiftNumber);
    HexToByteArray(card->GetCardCodeForReaderType(readerType), std::span(record).subspan(0, 5), 4);
    if (card->HasPIN()) {
        std::string pin = card->GetPIN();
        {
            // Covers a throw while the PIN is converted, for example on a character that is not a
            // hexadecimal digit; the normal path wipes the copy after the block.
            TUndoOnFailure undoOnFailure([&] { PacketWipeSecret(pin); });
            HexToByteArray(pin, std::span(record).subspan(5, 3), 2);
        }
        PacketWipeSecret(pin);
    } else {
        std::fill_n(record.begin() + 5, 3, uint8_t{0xFF});
    }
    if (card->GetIsExpiredUsed()) {
        const TPacketMoment expiry = DecodePacketMoment(card->GetExpired());
        record[8] = expiry.Year;
        record[9] = expiry.Month;
        record[10] = expiry.Day;
    } else {
        // No real month is 15, so this cannot be mistaken for an expiry date. Bytes 8 and 10 keep
        // whatever the caller had in them.
        record[9] = 15;
    }
    record[11] = static_cast<uint8_t>(shiftNumber);
    FillCardFlags(card, record[12], record[13]);
}

void MakeCardPacketEx(const TController* controller, const TCard* card, TReaderType readerType,
                      int32_t shiftNumber, TPacketCard& record) {
    MakeCardPacket(card, readerType, shiftNumber, record);
    SetRoomOwnerFlag(controller, card, record[13]);
}

void MakeTemporaryCardPacket(const TCard* card, TReaderType readerType, int32_t shiftNumber, double start,
                             double end, uint16_t passCount0, uint16_t passCount1,
                             TPacketTemporaryCard& record) {
    TPacketCard base;
    // MakeCardPacket may leave bytes 8 and 10 alone, so the base starts from the caller's bytes
    // rather than uninitialized ones.
    std::copy_n(record.begin(), base.size(), base.begin());
    MakeCardPacket(card, readerType, shiftNumber, base);
    std::copy(base.begin(), base.end(), record.begin());
    // A missing end is day 255 of month 0 of 2000; a missing start all zero.
    const TPacketMoment until = end == 0 ? TPacketMoment{0, 0, 255, 0, 0} : DecodePacketMoment(end);
    const TPacketMoment from = start == 0 ? TPacketMoment{0, 0, 0, 0, 0} : DecodePacketMoment(start);
    // The end of validity replaces the expiry MakeCardPacket put in bytes 8-10; its time goes
    // separately into bytes 14 and 15.
    record[8] = until.Year;
    record[9] = until.Month;
    record[10] = until.Day;
    record[14] = until.Hour;
    record[15] = until.Minute;
    record[16] = from.Year;
    record[17] = from.Month;
    record[18] = from.Day;
    record[19] = from.Hour;
    record[20] = from.Minute;
    // Pass counts go high byte first: 500 is stored as 0x01, 0xF4.
    record[21] = static_cast<uint8_t>(passCount0 >> 8);
    record[22] = static_cast<uint8_t>(passCount0 & 0xFF);
    record[23] = static_cast<uint8_t>(passCount1 >> 8);
    record[24] = static_cast<uint8_t>(passCount1 & 0xFF);
}

void MakeTemporaryCardPacketEx(const TController* controller, const TCard* card, TReaderType readerType,
                               int32_t shiftNumber, TPacketTemporaryCard& record) {
    TAccessGroup* group = nullptr;
    double start = 0, end = 0;
    GetCardActivationParameters(card, group, start, end);
    // Without an access group both counts stay 0xFFFF.
    uint16_t entrance = 0xFFFF, exit = 0xFFFF;
    if (group) group->GetPassCountsForController(controller, entrance, exit);
    MakeTemporaryCardPacket(card, readerType, shiftNumber, start, end, entrance, exit, record);
    SetRoomOwnerFlag(controller, card, record[13]);
}

// A visitor's period comes from the visitor alone, and the card's own expiry is ignored. For other
// holders the start is 0 and the end is the card's expiry, or 0 if unused; MakeTemporaryCardPacket
// encodes 0 as missing.
void GetCardActivationParameters(const TCard* card, TAccessGroup*& accessGroup, double& start, double& end) {
    const TCardHolder* holder = card ? card->GetCardHolder() : nullptr;
    if (!holder) throw EAssertionFailed("A card without cardholder cannot be activated");
    accessGroup = holder->GetAccess();
    if (const auto* visitor = dynamic_cast<const TVisitor*>(holder)) {
        start = visitor->GetValidFrom();
        end = visitor->GetExpires();
    } else {
        start = 0;
        end = card->GetIsExpiredUsed() ? card->GetExpired() : 0;
    }
}

// Right-aligns the number in highIndex + 1 bytes and fills the front with 0xFF. "123" with
// highIndex 2 becomes FF F1 23. Text too long for the buffer keeps its leading bytes, and the
// digits beyond them are neither stored nor checked. A negative highIndex writes nothing.
void HexToByteArray(std::string_view text, std::span<uint8_t> buffer, int32_t highIndex) {
    if (highIndex < 0) return;
    const auto count = static_cast<std::size_t>(highIndex) + 1;
    CheckTableSize(buffer, count);
    const bool odd = text.size() % 2 != 0;
    const std::size_t textBytes = (text.size() + (odd ? 1 : 0)) / 2;
    // The digit at a position of the text with the "F" in front of an odd one.
    const auto digit = [&](std::size_t position) {
        if (odd) return position == 0 ? 0xF : PacketHexDigit(text[position - 1]);
        return PacketHexDigit(text[position]);
    };
    const std::size_t used = std::min(textBytes, count);
    const std::size_t lead = count - used;
    std::fill_n(buffer.begin(), lead, uint8_t{0xFF});
    for (std::size_t i = 0; i < used; ++i)
        buffer[lead + i] = static_cast<uint8_t>(digit(2 * i) << 4 | digit(2 * i + 1));
}

// Gives a room only when both readers of a two-reader controller without group support sit on the
// same two-sided door; otherwise null.
TRoom* GetSeparateRoom(const TController* controller) {
    if (!controller || (controller->GetOptions() & doSupportGroups) || controller->GetReadersCount() != 2 ||
        !Rooms)
        return nullptr;
    const TPhysicalAccessPoint* point0 = controller->GetReaders(0)->GetAccessPoint();
    const TPhysicalAccessPoint* point1 = controller->GetReaders(1)->GetAccessPoint();
    if (!point0 || !point1) return nullptr;
    const TPhysicalDoor* door = point0->GetPhysicalDoor();
    if (!door || door->GetDoorType() != dtTwoSided || point1->GetPhysicalDoor() != door) return nullptr;
    const int32_t index = Rooms->IndexOfSeparateRoom(door, 0);
    // The second search starts behind the first hit: a door with two matching rooms is ambiguous
    // and yields none.
    if (index < 0 || Rooms->IndexOfSeparateRoom(door, index + 1) >= 0) return nullptr;
    return Rooms->GetRoom(index);
}

// Only ever adds the 0x10 bit, never clears it. Visitors and holders without owned rooms leave
// before the room search.
void SetRoomOwnerFlag(const TController* controller, const TCard* card, uint8_t& flags2) {
    const TCardHolder* holder = card ? card->GetCardHolder() : nullptr;
    if (!holder || dynamic_cast<const TVisitor*>(holder) || !holder->GetOwningRooms()) return;
    TRoom* room = GetSeparateRoom(controller);
    if (room && TRoomSet::IsSetContainRoomOrGroupWithRoom(holder->GetOwningRooms(), room)) flags2 |= 0x10;
}

int32_t GetLoadedElementIndex(const TAccessGroup* accessGroup, const TController* controller,
                              int32_t groupIndex) {
    const TControllerLoadedElement* element =
        accessGroup ? accessGroup->GetLoadedElement(controller, groupIndex) : nullptr;
    // A null group or one with no element on this controller gives NoShiftNumber, which the card
    // records accept.
    return element ? element->GetIndex() : NoShiftNumber;
}

} // namespace kord
