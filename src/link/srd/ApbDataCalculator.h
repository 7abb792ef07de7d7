#pragma once
// The cards an antipassback master of the radio bus holds: every card of a cardholder whose access group
// reaches a door of the master's antipassback zone, as an extended card record with the holder's user
// number in that master. The numbers are stored (TCardHolderApbData) and kept across calculations, so
// the master's antipassback state of a holder survives a new load; a holder who loses access frees the
// number for the next new holder.
#include "core/database/objects/OBPersistent.h"
#include "core/hardware/AntipassbackConfiguration.h"
#include "rtl/Object.h"

#include <array>
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace kord {

class TCard;
class TCardHolder;
class TCardHolderApbData;
class TController;

// "Cannot load more than " the limit, then " cards" or " card holders".
extern const char* const SCannotLoadMoreThan;
extern const char* const SApbCardsLimit;
extern const char* const SApbCardHoldersLimit;

// An extended card record of an antipassback master: the card identifier (5 bytes), 35 zero bytes, the
// holder's user number (16-bit at 40) and the tag 0xFFFE (16-bit at 42), both little-endian.
struct TQhxAbrinMcCardEx {
    static constexpr std::size_t Size = 44;
    static constexpr uint16_t Tag = 0xFFFE;
    std::array<uint8_t, Size> Bytes{};

    TQhxAbrinMcCardEx() = default;
    TQhxAbrinMcCardEx(std::span<const uint8_t, 5> cardId, uint16_t userId);
    uint16_t GetUserId() const { return static_cast<uint16_t>(Bytes[40] | Bytes[41] << 8); }
    std::span<const uint8_t, 5> GetCardId() const { return std::span<const uint8_t, 5>(Bytes.data(), 5); }
};
using TQhxAbrinMcCardExDynArray = std::vector<TQhxAbrinMcCardEx>;

// The records one after the other, as the library takes them.
std::vector<uint8_t> CardExRecordBytes(const TQhxAbrinMcCardExDynArray& records);

using TDeviceSerialBytes = std::array<uint8_t, 6>;
// The device's serial text as its 6 bytes: exactly 12 hexadecimal digits; false for anything else.
bool TryParseDeviceSerial(const std::string& text, TDeviceSerialBytes& bytes);

class TApbDataCalculator : public TObject {
public:
    static constexpr int32_t UserSlots = 32768;

    // The master's antipassback configuration is made at once (perimeter-only from the settings).
    explicit TApbDataCalculator(TController* master);
    // Lets go of every record it holds.
    ~TApbDataCalculator() override;
    TApbDataCalculator(const TApbDataCalculator&) = delete;
    TApbDataCalculator& operator=(const TApbDataCalculator&) = delete;

    // The card records of the cards, with new user numbers stored for holders that had none. Nothing
    // without a minihost. Runs in a transaction of the master's storage (the caller's when it has one);
    // raises EOMRemoteCallFailure when the cards or the holders do not fit.
    void Calculate(std::span<TCard* const> cards);

    TController* GetMaster() const { return FMaster; }
    const TAntipassbackConfiguration& GetConfiguration() const { return FConfiguration; }
    // The controllers of the zone with a valid serial.
    const std::vector<TController*>& GetZoneControllers() const { return FZoneControllers; }
    const TQhxAbrinMcCardExDynArray& GetCardRecords() const { return FCardRecords; }
    int32_t GetCount() const { return static_cast<int32_t>(FCardRecords.size()); }
    // How many card records the master holds for its zone count; 0 without a minihost.
    int32_t GetCapacity() const { return FCapacity; }
    // The capacity formula for a zone count.
    static int32_t CapacityForZones(uint8_t zones);

protected:
    // Smaller tables, for the tests of the limits: userSlots numbers, at most capacityLimit card records.
    TApbDataCalculator(TController* master, int32_t userSlots, int32_t capacityLimit);

private:
    // A user number's stored record: its id and cardholder's id as read, and the record itself once
    // this calculation changes it (most numbers stay as they are and need no object).
    struct TSlot {
        TObjectId Id;
        TObjectId CardHolder;
        TCardHolderApbData* Record = nullptr;
    };

    void ReadStoredRecords();
    // Gives the number's record to the holder (none: frees the number).
    void SetSlotHolder(int32_t userId, TCardHolder* holder);
    // The first free number from cursor on, given to the holder (which has none).
    int32_t NewNumber(TCardHolder* holder, int32_t& cursor);
    void ReleaseAll();

    TController* FMaster;
    TAntipassbackConfiguration FConfiguration;
    std::vector<TSlot> FSlots;
    // cardholder's id -> user number; tens of thousands of small entries freed together, so they come
    // from an arena of their own rather than one allocation each
    struct THolderNumbers {
        std::pmr::monotonic_buffer_resource Arena;
        std::pmr::unordered_map<int64_t, int32_t> Map{&Arena};
    };
    std::unique_ptr<THolderNumbers> FHolders;
    std::vector<TController*> FZoneControllers;
    TQhxAbrinMcCardExDynArray FCardRecords;
    int32_t FCapacity = 0;
    const int32_t FUserSlots;
    const int32_t FCapacityLimit;
};

} // namespace kord
