/*
 * Gathers the shifts of one controller, merges equal ones and writes them as shift records, either
 * by door or through a floor table. A shift is created straight into its list, takes its items
 * through AddItem and can then go to GetUniqueShift, which frees it when an equal one exists.
 * Merging rests on a byte key of the items, under which the list files each shift; a change of
 * items makes that key stale. A shift's number is its place in the list, so freeing one renumbers
 * those behind it, and tables written earlier no longer match.
 */
#include "link/tables/Shift.h"

#include "core/access/AccessPointGroup.h"
#include "core/hardware/Controller.h"
#include "core/hardware/OMRemoteCall.h"
#include "core/hardware/PhysicalAccessPoint.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/hardware/Reader.h"
#include "core/model/ModelStrings.h"
#include "core/time/DateTime.h"
#include "core/time/Schedule.h"
#include "link/tables/TableLimits.h"
#include "link/tables/Weekzone.h"
#include "rtl/Exception.h"
#include "rtl/MiscServs.h"
#include "rtl/StringUtils.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <utility>

namespace kord {

const char* const SShiftsLimitExceeded =
    "Cannot synchronize control panel \"%s\" - configuration exceeds control panel shifts limits (%s)\r\n";
const char* const SShiftCycleTooLong =
    "Cannot synchronize control panel \"%s\" - schedule \"%s\" has %s days; "
    "controllers of this family hold at most %s\r\n";
const char* const SShiftFirstBlockTooFar =
    "Cannot synchronize control panel \"%s\" - the week zone of schedule \"%s\" starts at block %s; "
    "controllers of this family find at most block %s\r\n";

namespace {

// One item of a shift's key: what makes two items equal for merging.
struct TShiftKeyPart {
    const TAccessPoint* AccessPoint;
    // Compared by address: equal schedules match only because AddItem looks for an existing week
    // zone of the pair before it makes one.
    const TWeekzone* Weekzone;
    double StartDate;
};

// Builds the key from the items sorted by access point, so the order in which they were added does
// not matter. The start dates must agree bit for bit. A shift without items has an empty key, so
// all such shifts are equal.
std::string MakeShiftKey(const std::vector<std::unique_ptr<TShiftItem>>& items) {
    std::vector<TShiftKeyPart> parts;
    parts.reserve(items.size());
    for (const auto& item : items)
        parts.push_back({item->GetAccessPoint(), item->GetWeekzone(), item->GetStartDate()});
    // A shift holds each point once, so its items ordered by point say all there is to compare.
    std::sort(parts.begin(), parts.end(), [](const TShiftKeyPart& a, const TShiftKeyPart& b) {
        return std::less<const TAccessPoint*>()(a.AccessPoint, b.AccessPoint);
    });
    // The zero-filled string and the copying field by field keep any padding of the struct out of
    // the comparison.
    std::string key(parts.size() * sizeof(TShiftKeyPart), '\0');
    for (std::size_t i = 0; i < parts.size(); ++i) {
        char* at = key.data() + i * sizeof(TShiftKeyPart);
        std::memcpy(at, &parts[i].AccessPoint, sizeof(void*));
        std::memcpy(at + sizeof(void*), &parts[i].Weekzone, sizeof(void*));
        std::memcpy(at + 2 * sizeof(void*), &parts[i].StartDate, sizeof(double));
    }
    return key;
}

// Stops the -1 that GetDoorIndex gives for an unserved point before it is turned into a table
// offset.
void CheckShiftDoorIndex(int32_t doorIndex) {
    if (doorIndex < 0)
        throw EAssertionFailed("An access point of a shift is served by no access point of the controller");
}

} // namespace

int32_t TShiftItem::GetDoorIndex() const {
    if (!FAccessPoint) return 0;
    // A group has its own index, so it is asked before the search through the door's physical
    // access points.
    if (dynamic_cast<const TAccessPointGroup*>(FAccessPoint)) return FAccessPoint->GetDoorIndex();
    const auto* door = dynamic_cast<const TPhysicalDoor*>(FAccessPoint->GetDoor());
    const TPhysicalAccessPoint* physical =
        door ? door->GetCorrespondPhysicalAccessPoint(FAccessPoint) : nullptr;
    if (!physical) return -1;
    if (const TReader* reader = physical->GetReader()) return reader->GetDeviceIndex();
    return physical->GetDeviceIndex();
}

bool TShiftItem::IsEqualSchedule(const TShiftItem& other) const {
    return FWeekzone == other.FWeekzone && FStartDate == other.FStartDate;
}

TShift* TShift::Create(TShiftList* list) {
    if (!list) throw EAssertionFailed("A shift belongs to a shift list");
    // The new shift needs a free place even if GetUniqueShift would merge it away a moment later.
    if (list->GetCount() >= list->Limit()) list->RaiseLimit();
    const double now = list->FClock ? list->FClock() : Today();
    std::unique_ptr<TShift> shift(new TShift(list, std::trunc(now)));
    TShift* result = shift.get();
    list->Join(std::move(shift));
    return result;
}

const TShiftItem& TShift::GetShiftItem(int32_t index) const {
    if (index < 0 || index >= GetItemCount()) throw Exception(ModelString(seInvalidIndex));
    return *FItems[static_cast<std::size_t>(index)];
}

void TShift::AddItem(TAccessPoint* accessPoint, TSchedule* schedule, TSchedule* holidaySchedule,
                     double startDate) {
    TWeekzoneList* weekzones = FList->GetWeekzoneList();
    TWeekzone* weekzone = weekzones->Find(schedule, holidaySchedule);
    // A point already present leaves before a week zone is created, so a right that adds nothing
    // uses up no week zone either.
    if (FItemOfPoint.contains(accessPoint)) return;
    if (!weekzone) weekzone = TWeekzone::Create(weekzones, schedule, holidaySchedule);
    auto item =
        std::make_unique<TShiftItem>(accessPoint, NormalizeTime(startDate, schedule->GetPeriod()), weekzone);
    // The size before the push is the index the new item is about to get, so this must come before
    // the push_back.
    FItemOfPoint.emplace(accessPoint, FItems.size());
    FItems.push_back(std::move(item));
    // Its key changed: the list files it again when it next compares shifts.
    FList->UnfileShift(this);
}

// Every item is measured against the day the shift was made, even if midnight passes while it is
// filled. With period 7 and today at day 120, starts on day 100 and day 107 both become day 114,
// which lets such items compare as equal.
double TShift::NormalizeTime(double startDate, int32_t period) const {
    return NormalizeDate(FToday, std::trunc(startDate), period);
}

bool TShift::IsScheduledStateShift() const {
    return FItems.size() == 1 && FItems.front()->GetAccessPoint() == nullptr;
}

TShiftList::TShiftList(TWeekzoneList* weekzoneList, TController* controller)
    : FWeekzoneList(weekzoneList), FController(controller) {}

TShiftList::~TShiftList() = default;

TShift* TShiftList::GetShift(int32_t index) const {
    if (index < 0 || index >= GetCount()) throw Exception(ModelString(seInvalidIndex));
    return FItems[static_cast<std::size_t>(index)].get();
}

// Normally a maximum set above 255 has no effect, because a card record has one byte for the shift
// number and 255 there means no shift.
int32_t TShiftList::Limit() const {
    return FBeyondByteCounted ? FMaximumCount : std::min(FMaximumCount, ShiftTableCapacity);
}

void TShiftList::RaiseLimit() const {
    RaiseTableLimit(SShiftsLimitExceeded, FController, Limit());
}

// Takes ownership and gives the next number. The shift joins unfiled and gets its key only when
// GetUniqueShift next runs.
void TShiftList::Join(std::unique_ptr<TShift> shift) {
    shift->FIndex = GetCount();
    FItems.push_back(std::move(shift));
}

void TShiftList::FileShift(TShift* shift) {
    if (shift->FKeyValid) return;
    shift->FKey = MakeShiftKey(shift->FItems);
    shift->FKeyValid = true;
    FByKey[shift->FKey].push_back(shift);
}

void TShiftList::UnfileShift(TShift* shift) {
    if (!shift->FKeyValid) return;
    // FKey still holds the bytes the shift was filed under, even when its items have changed
    // since, so the old entry is found.
    auto it = FByKey.find(shift->FKey);
    if (it != FByKey.end()) {
        std::erase(it->second, shift);
        if (it->second.empty()) FByKey.erase(it);
    }
    shift->FKeyValid = false;
}

TShift* TShiftList::GetUniqueShift(TShift* shift) {
    if (!shift || shift->FList != this) throw EAssertionFailed("The shift is not in this shift list");
    // Every shift compares by its items as they are now.
    for (const auto& item : FItems)
        if (!item->FKeyValid) FileShift(item.get());
    // The order within a key's entry is the order of filing, not of the list, so the lowest number
    // is searched for. If shifts 0 and 2 are equal, passing 2 frees it and returns 0; the caller
    // must go on with the returned pointer.
    TShift* first = nullptr;
    for (TShift* candidate : FByKey[shift->FKey])
        if (candidate != shift && (!first || candidate->FIndex < first->FIndex)) first = candidate;
    if (!first) return shift;
    FreeShift(shift);
    return first;
}

void TShiftList::FreeShift(TShift* shift) {
    if (!shift || shift->FList != this) throw EAssertionFailed("The shift is not in this shift list");
    // Must come before the erase, which destroys the shift and would leave its pointer behind in
    // FByKey.
    UnfileShift(shift);
    const auto index = static_cast<std::size_t>(shift->FIndex);
    FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(index));
    for (std::size_t i = index; i < FItems.size(); ++i)
        FItems[i]->FIndex = static_cast<int32_t>(i);
}

void TShiftList::SetPacketShift(std::span<uint8_t> dest, const TShiftItem& item) {
    CheckTableSize(dest, sizeof(TPacketShift));
    int32_t year = 0, month = 0, day = 0;
    DecodeDate(item.GetStartDate(), year, month, day);
    const TWeekzone* weekzone = item.GetWeekzone();
    // The sum wraps in a byte to the years since 2000: 2024 is 0x7E8, its low byte 232, and 232 +
    // 48 = 280 is stored as 24.
    dest[0] = static_cast<uint8_t>((year & 0xFF) + 48);
    dest[1] = static_cast<uint8_t>(month);
    dest[2] = static_cast<uint8_t>(day);
    dest[3] = weekzone && weekzone->GetIsHolidays() ? 0x01 : 0x00;
    dest[4] = static_cast<uint8_t>(weekzone ? weekzone->GetRealDayCountWithoutHoliday() : 0);
    dest[5] = static_cast<uint8_t>(weekzone ? weekzone->GetWeekzoneIndex() : 0);
}

void TShiftList::CheckShiftRecord(const TShiftItem& item, const TController* controller) {
    const TWeekzone* weekzone = item.GetWeekzone();
    if (!weekzone) return;
    const TSchedule* schedule = weekzone->GetSchedule();
    const std::string name = schedule ? schedule->GetName() : std::string();
    const std::string panel = controller ? controller->GetName() : std::string();
    // The record keeps only the low byte, so a cycle of 256 days would be written as 0.
    if (const int32_t days = weekzone->GetRealDayCountWithoutHoliday(); days > MaxShiftCycleDays)
        throw EOMRemoteCallFailure(StrFormat(
            SShiftCycleTooLong, {panel, name, std::to_string(days), std::to_string(MaxShiftCycleDays)}));
    if (const int32_t block = weekzone->GetWeekzoneIndex(); block > MaxShiftFirstBlock)
        throw EOMRemoteCallFailure(StrFormat(SShiftFirstBlockTooFar, {panel, name, std::to_string(block),
                                                                      std::to_string(MaxShiftFirstBlock)}));
}

namespace {

// Notes the item whose record lies at the door index and slot.
void NoteShiftRecordItem(std::vector<const TShiftItem*>* items, int32_t door, int32_t slot,
                         const TShiftItem& item) {
    // Places follow the records: door 1, slot 2 is place 1 x 255 + 2 = 257. The pointers stay
    // owned by the shifts and end with them.
    if (items) (*items)[static_cast<std::size_t>(door * ShiftTableCapacity + slot)] = &item;
}

} // namespace

void TShiftList::GenerateShifts(std::span<uint8_t> dest, int32_t& shiftCount, int32_t& doorCount,
                                std::vector<const TShiftItem*>* items) const {
    CheckTableSize(dest, ShiftTableSize);
    std::fill_n(dest.begin(), ShiftTableSize, uint8_t{0xFF});
    if (items) items->assign(static_cast<std::size_t>(ShiftTableDoors * ShiftTableCapacity), nullptr);
    shiftCount = GetCount();
    doorCount = 0;
    for (const auto& shift : FItems) {
        // Numbers from 255 on have no record. In a memory-usage report they stay in shiftCount but
        // are skipped here.
        if (shift->FIndex >= ShiftTableCapacity) {
            if (FBeyondByteCounted) continue;
            RaiseLimit();
        }
        for (const auto& item : shift->FItems) {
            const int32_t door = item->GetDoorIndex();
            CheckShiftDoorIndex(door);
            if (door >= ShiftTableDoors) RaiseLimit();
            // For door 1 and shift 2 this gives 1 x 1530 + 2 x 6 = 1542.
            const std::size_t at =
                static_cast<std::size_t>(door) * ShiftTableDoorSize + shift->FIndex * sizeof(TPacketShift);
            SetPacketShift(dest.subspan(at, sizeof(TPacketShift)), *item);
            NoteShiftRecordItem(items, door, shift->FIndex, *item);
            doorCount = std::max(doorCount, door + 1);
        }
    }
}

// A shift without items is no scheduled-state shift, so it counts too and gets a row that stays
// 0xFF.
int32_t TShiftList::GetFloorAccessCount() const {
    return static_cast<int32_t>(std::count_if(
        FItems.begin(), FItems.end(), [](const auto& shift) { return !shift->IsScheduledStateShift(); }));
}

void TShiftList::GenerateFloorAccesses(std::span<uint8_t> floorDest, std::span<uint8_t> shiftDest,
                                       int32_t& slotCount, std::vector<const TShiftItem*>* items) const {
    // Without a controller there are no floors, so the first item of a row shift raises the limit
    // failure.
    GenerateFloorAccesses(floorDest, shiftDest, FController ? FController->FloorCount() : 0, slotCount,
                          items);
}

void TShiftList::GenerateFloorAccesses(std::span<uint8_t> floorDest, std::span<uint8_t> shiftDest,
                                       int32_t floorCount, int32_t& slotCount,
                                       std::vector<const TShiftItem*>* items) const {
    const auto rowSize = static_cast<std::size_t>(std::max(floorCount, 0));
    const std::size_t floorSize = rowSize * static_cast<std::size_t>(GetFloorAccessCount());
    CheckTableSize(floorDest, floorSize);
    CheckTableSize(shiftDest, ShiftTableSize);
    std::fill_n(floorDest.begin(), floorSize, uint8_t{0xFF});
    std::fill_n(shiftDest.begin(), ShiftTableSize, uint8_t{0xFF});
    if (items) items->assign(static_cast<std::size_t>(ShiftTableDoors * ShiftTableCapacity), nullptr);

    const int32_t limit = Limit();
    // Slots 0..n-1 are reserved by shift number; only scheduled-state shifts fill theirs.
    slotCount = GetCount();
    // Reaching the limit already fails: with a limit of 255 at most 254 slots can be in use.
    if (slotCount >= limit) RaiseLimit();
    // The one extra place is never marked, so the cursor's search below always ends inside the
    // vector.
    std::vector<bool> used(static_cast<std::size_t>(limit) + 1, false);
    // The first slot holding each schedule, so that items with equal schedules share it.
    std::map<std::pair<const TWeekzone*, double>, int32_t> slotOfSchedule;
    // Marks the slot as used, writes its record and remembers its schedule. A slot beyond the
    // table is only marked, so a memory-usage report can count it.
    const auto fill = [&](int32_t slot, const TShiftItem& item) {
        used[static_cast<std::size_t>(slot)] = true;
        if (slot >= ShiftTableCapacity) return;
        SetPacketShift(
            shiftDest.subspan(static_cast<std::size_t>(slot) * sizeof(TPacketShift), sizeof(TPacketShift)),
            item);
        NoteShiftRecordItem(items, 0, slot, item);
        auto [it, added] = slotOfSchedule.try_emplace({item.GetWeekzone(), item.GetStartDate()}, slot);
        if (!added) it->second = std::min(it->second, slot);
    };
    // These go first because their slot is fixed by their shift number; the floor items then share
    // those records or take the slots left over.
    for (const auto& shift : FItems)
        if (shift->IsScheduledStateShift()) fill(shift->FIndex, *shift->FItems.front());

    // Suppose shift 0 is a scheduled state and shifts 1 and 2 are row shifts, so slotCount starts
    // at 3. Shift 1 with two new schedules takes slots 1 and 2; a third schedule in shift 2 takes
    // slot 3 and raises slotCount to 4. Shift 1 is written to row 0, shift 2 to row 1.
    int32_t cursor = 0;
    std::size_t row = 0;
    for (const auto& shift : FItems) {
        if (shift->IsScheduledStateShift()) continue;
        uint8_t* rowBytes = floorDest.data() + row * rowSize;
        ++row;
        for (const auto& item : shift->FItems) {
            const int32_t floor = item->GetDoorIndex();
            CheckShiftDoorIndex(floor);
            if (floor >= floorCount) RaiseLimit();
            int32_t slot = -1;
            if (auto it = slotOfSchedule.find({item->GetWeekzone(), item->GetStartDate()});
                it != slotOfSchedule.end())
                slot = it->second;
            else {
                // The cursor only moves forward, since slots are never given back.
                while (used[static_cast<std::size_t>(cursor)])
                    ++cursor;
                slot = cursor;
                if (slot + 1 > slotCount) {
                    slotCount = slot + 1;
                    if (slotCount >= limit) RaiseLimit();
                }
                fill(slot, *item);
                cursor = slot + 1;
            }
            // A higher slot does not fit the row's byte, so the floor keeps 0xFF.
            if (slot < ShiftTableCapacity) rowBytes[floor] = static_cast<uint8_t>(slot);
        }
    }
}

} // namespace kord
