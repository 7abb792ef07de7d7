#pragma once
// Shifts: what a card record points to in a controller. For each door of the controller a shift names
// the week zone that applies and the date its cycle is counted from. Equal shifts are merged so that
// the controller's shift table stays small; controllers serving elevator floors get a floor access
// table whose rows point to shift records instead.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace kord {

class TAccessPoint;
class TController;
class TSchedule;
class TShiftList;
class TWeekzone;
class TWeekzoneList;

// "Cannot synchronize control panel "%s" - configuration exceeds control panel shifts limits (%s)"
extern const char* const SShiftsLimitExceeded;

// The controller's 6-byte shift record.
using TPacketShift = std::array<uint8_t, 6>;

// "Cannot synchronize control panel "%s" - schedule "%s" has %s days; controllers of this family hold at
// most %s"
extern const char* const SShiftCycleTooLong;
// "Cannot synchronize control panel "%s" - the week zone of schedule "%s" starts at block %s; controllers of
// this family find at most block %s"
extern const char* const SShiftFirstBlockTooFar;

// Shift numbers 0..254 (255 means "no shift" in a card record), two door indexes of 255 records each.
inline constexpr int32_t ShiftTableCapacity = 255;
// What the record's one-byte fields hold whole: the loaded cycle days, and the first week-zone block
// (a record of 0xFF bytes is one never written).
inline constexpr int32_t MaxShiftCycleDays = 255;
inline constexpr int32_t MaxShiftFirstBlock = 254;
inline constexpr int32_t ShiftTableDoors = 2;
inline constexpr std::size_t ShiftTableDoorSize = ShiftTableCapacity * sizeof(TPacketShift);
inline constexpr std::size_t ShiftTableSize = ShiftTableDoors * ShiftTableDoorSize;

class TShiftItem {
public:
    TShiftItem(TAccessPoint* accessPoint, double startDate, TWeekzone* weekzone)
        : FAccessPoint(accessPoint), FStartDate(startDate), FWeekzone(weekzone) {}

    // None for a scheduled device state.
    TAccessPoint* GetAccessPoint() const { return FAccessPoint; }
    // The normalised start of the schedule's cycle.
    double GetStartDate() const { return FStartDate; }
    TWeekzone* GetWeekzone() const { return FWeekzone; }

    // 0 without an access point; a group access point's side; otherwise the device index of the reader
    // of the physical access point serving the point (its own index when it has no reader).
    int32_t GetDoorIndex() const;
    // The same week zone and exactly the same start date.
    bool IsEqualSchedule(const TShiftItem& other) const;

private:
    TAccessPoint* FAccessPoint;
    double FStartDate;
    TWeekzone* FWeekzone;
};

class TShift {
public:
    // A new shift in the list; a full list raises EOMRemoteCallFailure with the shift limit text.
    static TShift* Create(TShiftList* list);

    TShiftList* GetList() const { return FList; }
    int32_t GetItemCount() const { return static_cast<int32_t>(FItems.size()); }
    const TShiftItem& GetShiftItem(int32_t index) const;
    // The whole date of the moment the shift was made.
    double GetToday() const { return FToday; }
    // Its number in the controller.
    int32_t GetShiftListIndex() const { return FIndex; }

    // The first access right for a point wins: a point already in the shift adds nothing. The week zone
    // of the (schedule, holiday schedule) pair is made when there is none.
    void AddItem(TAccessPoint* accessPoint, TSchedule* schedule, TSchedule* holidaySchedule,
                 double startDate);
    // The latest start of a cycle of the period that is not after today, in the phase of the start date.
    double NormalizeTime(double startDate, int32_t period) const;
    // Exactly one item, without an access point.
    bool IsScheduledStateShift() const;

private:
    friend class TShiftList;
    TShift(TShiftList* list, double today) : FList(list), FToday(today) {}

    TShiftList* FList;
    double FToday;
    int32_t FIndex = 0;
    std::vector<std::unique_ptr<TShiftItem>> FItems;
    std::unordered_map<const TAccessPoint*, std::size_t> FItemOfPoint;
    // The key under which the list finds equal shifts; empty until the list files the shift.
    std::string FKey;
    bool FKeyValid = false;
};

// The shifts of one controller; owns them.
class TShiftList {
public:
    using TClock = std::function<double()>;

    TShiftList(TWeekzoneList* weekzoneList, TController* controller);
    TShiftList(const TShiftList&) = delete;
    TShiftList& operator=(const TShiftList&) = delete;
    ~TShiftList();

    TWeekzoneList* GetWeekzoneList() const { return FWeekzoneList; }
    TController* GetController() const { return FController; }
    int32_t GetCount() const { return static_cast<int32_t>(FItems.size()); }
    // Raises "Invalid index" outside 0..Count-1.
    TShift* GetShift(int32_t index) const;
    int32_t GetMaximumCount() const { return FMaximumCount; }
    void SetMaximumCount(int32_t count) { FMaximumCount = count; }
    // A memory-usage report sizes tables beyond what the one-byte numbers reach: the list then takes up to
    // its maximum, and the generators skip the shifts numbered above 254 (counted, written nowhere).
    bool GetBeyondByteCounted() const { return FBeyondByteCounted; }
    void SetBeyondByteCounted(bool value) { FBeyondByteCounted = value; }
    // The clock whose date new shifts take as today (the local date by default).
    void SetClock(TClock clock) { FClock = std::move(clock); }

    // The first other shift in list order with the same items (same points, equal schedules); the
    // shift given is then freed. Otherwise the shift itself.
    TShift* GetUniqueShift(TShift* shift);
    // Frees the shift; the shifts after it move up one number.
    void FreeShift(TShift* shift);

    // The 6-byte record of an item. Its day count and first block are the low bytes of numbers that may
    // be wider: records that reach a controller are checked first (CheckShiftRecord).
    static void SetPacketShift(std::span<uint8_t> dest, const TShiftItem& item);
    // Raises EOMRemoteCallFailure, naming the controller and the schedule, when the item's record would
    // reach the controller cut: its week zone's loaded days beyond MaxShiftCycleDays, or its first block
    // beyond MaxShiftFirstBlock.
    static void CheckShiftRecord(const TShiftItem& item, const TController* controller);
    // Writes the shift table of a controller without floors (ShiftTableSize bytes, 0xFF where nothing
    // applies): the record of shift s for door index d at d x 1530 + s x 6. A door index the table
    // cannot hold raises the shift limit failure. The items whose records were written land in items
    // (ShiftTableDoors x ShiftTableCapacity places, by record) when it is given.
    void GenerateShifts(std::span<uint8_t> dest, int32_t& shiftCount, int32_t& doorCount,
                        std::vector<const TShiftItem*>* items = nullptr) const;
    // The shifts that are not scheduled-state shifts: the rows of the floor access table.
    int32_t GetFloorAccessCount() const;
    // Writes the floor access table (a row of floorCount bytes per row shift, 0xFF for none) and the
    // shift records its rows point to; the shift limit failure when the slots used reach the maximum
    // or a floor lies beyond the controller's floors. The items of the slots land in items as above.
    void GenerateFloorAccesses(std::span<uint8_t> floorDest, std::span<uint8_t> shiftDest, int32_t floorCount,
                               int32_t& slotCount, std::vector<const TShiftItem*>* items = nullptr) const;
    // The same with the controller's floor count.
    void GenerateFloorAccesses(std::span<uint8_t> floorDest, std::span<uint8_t> shiftDest, int32_t& slotCount,
                               std::vector<const TShiftItem*>* items = nullptr) const;

private:
    friend class TShift;
    int32_t Limit() const;
    void Join(std::unique_ptr<TShift> shift);
    void FileShift(TShift* shift);
    void UnfileShift(TShift* shift);
    [[noreturn]] void RaiseLimit() const;

    TWeekzoneList* FWeekzoneList;
    TController* FController;
    int32_t FMaximumCount = ShiftTableCapacity;
    bool FBeyondByteCounted = false;
    TClock FClock;
    std::vector<std::unique_ptr<TShift>> FItems;
    // The filed shifts by the key of their items.
    std::unordered_map<std::string, std::vector<TShift*>> FByKey;
};

} // namespace kord
