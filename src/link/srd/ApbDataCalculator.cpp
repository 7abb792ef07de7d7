#include "link/srd/ApbDataCalculator.h"

#include "core/access/DoorGroup.h"
#include "core/database/objects/OBStorage.h"
#include "core/database/objects/OBTransaction.h"
#include "core/hardware/Controller.h"
#include "core/hardware/OMRemoteCall.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/personnel/Access.h"
#include "core/personnel/AccessGroup.h"
#include "core/personnel/Card.h"
#include "core/personnel/CardHolder.h"
#include "core/personnel/CardHolderApbData.h"
#include "core/settings/Settings.h"
#include "link/tables/PacketCard.h"

#include <algorithm>
#include <cctype>
#include <memory_resource>
#include <unordered_set>

namespace kord {

const char* const SCannotLoadMoreThan = "Cannot load more than ";
const char* const SApbCardsLimit = " cards";
const char* const SApbCardHoldersLimit = " card holders";

TQhxAbrinMcCardEx::TQhxAbrinMcCardEx(std::span<const uint8_t, 5> cardId, uint16_t userId) {
    std::copy(cardId.begin(), cardId.end(), Bytes.begin());
    Bytes[40] = static_cast<uint8_t>(userId & 0xFF);
    Bytes[41] = static_cast<uint8_t>(userId >> 8);
    Bytes[42] = static_cast<uint8_t>(Tag & 0xFF);
    Bytes[43] = static_cast<uint8_t>(Tag >> 8);
}

std::vector<uint8_t> CardExRecordBytes(const TQhxAbrinMcCardExDynArray& records) {
    std::vector<uint8_t> bytes;
    bytes.reserve(records.size() * TQhxAbrinMcCardEx::Size);
    for (const TQhxAbrinMcCardEx& record : records)
        bytes.insert(bytes.end(), record.Bytes.begin(), record.Bytes.end());
    return bytes;
}

bool TryParseDeviceSerial(const std::string& text, TDeviceSerialBytes& bytes) {
    if (text.size() != 2 * bytes.size() || !std::all_of(text.begin(), text.end(), [](char c) {
            return std::isxdigit(static_cast<unsigned char>(c));
        }))
        return false;
    HexToByteArray(text, bytes, static_cast<int32_t>(bytes.size()) - 1);
    return true;
}

namespace apb_data_calculator {
namespace {

// The doors of the zone controllers and every door group above one of them: an access whose point
// belongs to one of these reaches the zone.
std::unordered_set<const TDoor*> ZoneDoors(const std::vector<TController*>& controllers) {
    std::unordered_set<const TDoor*> doors;
    for (TController* controller : controllers)
        for (int32_t i = 0; i < controller->GetDoorsCount(); ++i)
            for (const TDoor* door = controller->GetDoor(i); door && doors.insert(door).second;)
                door = door->GetParentGroup();
    return doors;
}

bool GroupReaches(const TAccessGroup* group, const std::unordered_set<const TDoor*>& doors) {
    const TAccessSet* accesses = group ? group->GetAccesses() : nullptr;
    for (int32_t i = 0; accesses && i < accesses->GetCount(); ++i) {
        const TAccessPoint* point = accesses->GetAccess(i)->GetAccessPoint();
        if (point && doors.contains(point->GetDoor())) return true;
    }
    return false;
}

[[noreturn]] void RaiseLimit(int32_t limit, const char* what) {
    throw EOMRemoteCallFailure(SCannotLoadMoreThan + std::to_string(limit) + what);
}

} // namespace
} // namespace apb_data_calculator

TApbDataCalculator::TApbDataCalculator(TController* master) : TApbDataCalculator(master, UserSlots, 0xFFFF) {}

TApbDataCalculator::TApbDataCalculator(TController* master, int32_t userSlots, int32_t capacityLimit)
    : FMaster(master),
      FConfiguration(Settings ? Settings->GetGlobalAntipassbackPerimeterOnly() : false, master),
      FSlots(static_cast<std::size_t>(userSlots)), FHolders(std::make_unique<THolderNumbers>()),
      FUserSlots(userSlots), FCapacityLimit(capacityLimit) {}

TApbDataCalculator::~TApbDataCalculator() {
    ReleaseAll();
}

void TApbDataCalculator::ReleaseAll() {
    for (TSlot& slot : FSlots) {
        if (slot.Record) TOBPersistent::UngetAndNil(slot.Record);
        slot = TSlot{};
    }
    FHolders = std::make_unique<THolderNumbers>();
}

int32_t TApbDataCalculator::CapacityForZones(uint8_t zones) {
    const int32_t z = zones;
    return ((0x2C000 - z * ((z + 7) / 8)) / ((z + 23) / 8)) & 0xFFFF;
}

void TApbDataCalculator::ReadStoredRecords() {
    for (const TCardHolderApbNumber& number :
         TCardHolderApbData::ReadNumbers(*FMaster->GetStorage(), FMaster)) {
        // a number out of range, or one another record holds already, is not used
        if (number.UserId < 0 || number.UserId >= FUserSlots ||
            !FSlots[static_cast<std::size_t>(number.UserId)].Id.IsEmpty())
            continue;
        TSlot& slot = FSlots[static_cast<std::size_t>(number.UserId)];
        slot.Id = number.Id;
        slot.CardHolder = number.CardHolder;
        if (number.CardHolder.IsEmpty()) continue;
        // a holder keeps its first number only
        if (!FHolders->Map.emplace(number.CardHolder.Value, number.UserId).second)
            SetSlotHolder(number.UserId, nullptr);
    }
}

void TApbDataCalculator::SetSlotHolder(int32_t userId, TCardHolder* holder) {
    TSlot& slot = FSlots[static_cast<std::size_t>(userId)];
    if (!slot.Record) {
        auto* record = dynamic_cast<TCardHolderApbData*>(FMaster->GetStorage()->GetObject(slot.Id));
        if (!record) TOBStorage::RaiseObjectIsNotFound(slot.Id);
        record->Get();
        slot.Record = record;
    }
    slot.Record->SetCardHolder(holder);
    slot.CardHolder = TOBPersistent::GetPersistentObjectId(holder);
}

int32_t TApbDataCalculator::NewNumber(TCardHolder* holder, int32_t& cursor) {
    const int64_t holderId = holder->GetObjectId().Value;
    // Every slot below the cursor holds a holder's number: numbers are only freed before this search.
    for (; cursor < FUserSlots; ++cursor) {
        TSlot& slot = FSlots[static_cast<std::size_t>(cursor)];
        if (!slot.CardHolder.IsEmpty()) continue;
        if (slot.Id.IsEmpty()) {
            TCardHolderApbData* record = TCardHolderApbData::Create(holder->GetStorage());
            record->SetController(FMaster);
            record->SetUserId(cursor);
            record->Get();
            slot.Record = record;
            slot.Id = record->GetObjectId();
        }
        SetSlotHolder(cursor, holder);
        FHolders->Map.emplace(holderId, cursor);
        return cursor++;
    }
    apb_data_calculator::RaiseLimit(FUserSlots, SApbCardHoldersLimit);
}

void TApbDataCalculator::Calculate(std::span<TCard* const> cards) {
    using namespace apb_data_calculator;
    FCardRecords.clear();
    FZoneControllers.clear();
    FCapacity = 0;
    const TAPB_Minihosts& minihosts = FConfiguration.GetMinihosts();
    if (minihosts.GetCount() == 0) return;
    const TContainer_APB_CtrlData& data = FConfiguration.GetControllerData();
    TDeviceSerialBytes serial{};
    for (int32_t i = 0; i < data.GetCount(); ++i)
        if (TController* controller = data.GetItem(i).Controller;
            controller && TryParseDeviceSerial(controller->GetSerial(), serial))
            FZoneControllers.push_back(controller);

    // A failure undoes the numbers given here; the records this calculation holds go first, while the
    // rollback can still take the new ones.
    struct TReleaseOnFailure {
        TApbDataCalculator& Calculator;
        int Exceptions = std::uncaught_exceptions();
        ~TReleaseOnFailure() {
            if (std::uncaught_exceptions() > Exceptions) Calculator.ReleaseAll();
        }
    };
    TOBTransactionScope transaction(*FMaster->GetStorage());
    TReleaseOnFailure release{*this};
    ReleaseAll();
    ReadStoredRecords();

    const auto zones = static_cast<uint8_t>(minihosts.GetItem(0)->GetZoneCount());
    FCapacity = std::min(CapacityForZones(zones), FCapacityLimit);
    FCardRecords.reserve(static_cast<std::size_t>(std::min<std::size_t>(FCapacity, cards.size())));

    const std::unordered_set<const TDoor*> doors = ZoneDoors(FZoneControllers);
    std::unordered_map<const TAccessGroup*, bool> reaches;
    // Per holder, decided at its first card: NotTakingPart (dismissed, or its group does not reach the
    // zone), else its number, NoNumberYet until the second pass gives one.
    constexpr int32_t NotTakingPart = -2;
    constexpr int32_t NoNumberYet = -1;
    // Tens of thousands of small entries, freed together: one arena instead of as many allocations
    // (whose frees leave the heap to be tidied by the next large allocation).
    std::pmr::monotonic_buffer_resource arena;
    std::pmr::unordered_map<const TCardHolder*, int32_t> numbers(&arena);
    numbers.reserve(cards.size());
    FHolders->Map.reserve(cards.size());
    // The cards to load as the second pass needs them: each card object is visited once, as a site's
    // cards lie all over memory and reading them again costs as much as the first time.
    struct TLoaded {
        std::array<uint8_t, 5> CardId;
        TCardHolder* Holder;
        int32_t* Number; // the holder's entry in `numbers`, which stays where it is
    };
    std::vector<TLoaded> loaded;
    loaded.reserve(cards.size());
    const TCardHolder* lastHolder = nullptr;
    int32_t* lastNumber = nullptr;
    for (TCard* card : cards) {
        TCardHolder* holder = card ? card->GetCardHolder() : nullptr;
        if (!holder) continue;
        // a holder's cards mostly come one after the other
        if (holder != lastHolder) {
            auto [entry, added] = numbers.try_emplace(holder, NotTakingPart);
            if (added) {
                bool takesPart = false;
                if (!holder->IsDismissed()) {
                    const TAccessGroup* group = holder->GetAccess();
                    auto [reaching, tested] = reaches.try_emplace(group, false);
                    if (tested) reaching->second = GroupReaches(group, doors);
                    takesPart = reaching->second;
                }
                const auto stored = FHolders->Map.find(holder->GetObjectId().Value);
                if (takesPart) {
                    entry->second = stored == FHolders->Map.end() ? NoNumberYet : stored->second;
                } else if (stored != FHolders->Map.end()) {
                    // a holder who lost access frees the number, before any number is given
                    SetSlotHolder(stored->second, nullptr);
                    FHolders->Map.erase(stored);
                }
            }
            lastHolder = holder;
            lastNumber = &entry->second;
        }
        if (*lastNumber == NotTakingPart || card->GetCardType() == ctDisabled ||
            card->GetCardType() == ctDefective)
            continue;
        TLoaded& record = loaded.emplace_back();
        record.Holder = holder;
        record.Number = lastNumber;
        HexToByteArray(card->GetCardCodeForReaderType(rt42Bit), record.CardId, 4);
    }

    int32_t cursor = 0;
    for (const TLoaded& record : loaded) {
        if (static_cast<int32_t>(FCardRecords.size()) >= FCapacity) RaiseLimit(FCapacity, SApbCardsLimit);
        if (*record.Number == NoNumberYet) *record.Number = NewNumber(record.Holder, cursor);
        FCardRecords.emplace_back(record.CardId, static_cast<uint16_t>(*record.Number));
    }
    transaction.Commit();
}

} // namespace kord
