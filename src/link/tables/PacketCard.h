#pragma once
// Card records as a controller holds them, and the helpers that build them from the model: the card's
// code, PIN, expiry, shift number and flags; a visitor's temporary record adds validity times and pass
// counts. The card activation server loads single cards with the same helpers.
#include "core/hardware/ReaderType.h"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace kord {

class TAccessGroup;
class TCard;
class TController;
class TRoom;

// The 14-byte card record.
using TPacketCard = std::array<uint8_t, 14>;
// The 25-byte temporary card record: the card record with validity times and pass counts.
using TPacketTemporaryCard = std::array<uint8_t, 25>;

// A card record's shift number when the card has no access.
inline constexpr int32_t NoShiftNumber = 255;

// Flags 1: enabled (neither disabled nor defective) 0x01, blocked 0x02, lost 0x04, VIP 0x38, disalarm
// 0x40, security 0x80. Flags 2: has a PIN 0x01, visitor 0x02, antipassback disabled 0x08 (the room-owner
// bit 0x10 is SetRoomOwnerFlag's).
void FillCardFlags(const TCard* card, uint8_t& flags1, uint8_t& flags2);

// The record of the card for the reader type and shift number (255: none). The PIN is opened here and
// nowhere else. Without expiry only the month byte (15) is written; the year and day bytes keep what
// the record held.
void MakeCardPacket(const TCard* card, TReaderType readerType, int32_t shiftNumber, TPacketCard& record);
// The same with the room-owner bit for the controller.
void MakeCardPacketEx(const TController* controller, const TCard* card, TReaderType readerType,
                      int32_t shiftNumber, TPacketCard& record);
// The temporary record: validity from start to end (0: none) and the pass counts of reader 0 and 1.
void MakeTemporaryCardPacket(const TCard* card, TReaderType readerType, int32_t shiftNumber, double start,
                             double end, uint16_t passCount0, uint16_t passCount1,
                             TPacketTemporaryCard& record);
// The same with the validity and pass counts of the card's holder and access group for the controller,
// and the room-owner bit.
void MakeTemporaryCardPacketEx(const TController* controller, const TCard* card, TReaderType readerType,
                               int32_t shiftNumber, TPacketTemporaryCard& record);

// The holder's access group and the validity: a visitor's invitation span; otherwise from 0 to the
// card's expiry (0 without one). A card without holder raises EAssertionFailed.
void GetCardActivationParameters(const TCard* card, TAccessGroup*& accessGroup, double& start, double& end);

// Writes highIndex + 1 bytes of the hexadecimal text: an odd text gets an "F" in front; a shorter text
// fills the end, the leading bytes being 0xFF; of a longer text the first bytes are used. A character
// that is not a hexadecimal digit raises (without quoting the text, which may be a PIN).
void HexToByteArray(std::string_view text, std::span<uint8_t> buffer, int32_t highIndex);

// The room that the controller's one two-sided door alone separates from the rest; none when there is
// no such room (or the controller serves controller groups).
TRoom* GetSeparateRoom(const TController* controller);
// Sets the room-owner bit (0x10) when the card's holder (not a visitor) owns the controller's separate
// room or a room group holding it.
void SetRoomOwnerFlag(const TController* controller, const TCard* card, uint8_t& flags2);
// The number stored in the access group's loaded element for the controller and controller group; 255
// when there is none.
int32_t GetLoadedElementIndex(const TAccessGroup* accessGroup, const TController* controller,
                              int32_t groupIndex);

} // namespace kord
