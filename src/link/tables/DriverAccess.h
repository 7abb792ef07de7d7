#pragma once
// The whole access model as one controller holds it: time zones, week zones, shifts (or floor accesses),
// permanent and temporary cards, holidays, scheduled device states, the further controller groups of each
// card and the card groups. Everything is computed once, in the constructor, which also records in the
// model which shift each access group uses on the controller and which controllers each card is loaded
// into; the drivers then copy slices of the tables.
#include "link/tables/Shift.h"
#include "link/tables/Timezone.h"
#include "link/tables/Weekzone.h"
#include "link/tables/ddCard.h"
#include "link/tables/ddCardGroup.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace kord {

class TAccessGroup;
class TAntipassbackConfiguration;
class TCard;
class TController;
class TDeviceScheduledManagement;
struct TAccessLoadingItem;

// "Cannot synchronize control panel "%s":\r\nConfiguration (%s permanent cards) exceeds control panel
// limits (%s permanent cards)"
extern const char* const SPermanentCardsLimitExceeded;
// "... (%s permanent cards + %s temporary cards) exceeds control panel limits (%s cards)"
extern const char* const SCardsAndTemporaryLimitExceeded;
// "Try to decrease temporary cards maximal number for this control panel"
extern const char* const STryToDecreaseTemporaryCards;
// "Cannot synchronize control panel "%s" - configuration (%s temporary cards) exceeds control panel limits
// (%s temporary cards)\r\n"
extern const char* const STemporaryCardsLimitExceeded;
// "Cannot synchronize control panel "%s" - configuration exceeds control panel holiday limits (%s)\r\n"
extern const char* const SHolidaysLimitExceeded;
// "Control panel "%s" does not support holidays\r\n"
extern const char* const SHolidaysNotSupported;
// "Cannot synchronize control panel "%s" - configuration exceeds control panel scheduled management
// limits (%s)\r\n"
extern const char* const SScheduledManagementLimitExceeded;
// "Free Access Scheduled Management"
extern const char* const SFreeAccessScheduledManagement;

enum TSetCardExTable : uint8_t {
    sctStandard,
    sctTemporary
};
enum TSetCardExOperation : uint8_t {
    sctAdd,
    sctDelete,
    sctModify
};

// The shifts of one access group on the controller, one per controller-group index (none where the group
// gives nothing there).
struct TLoadedAccessInfo {
    TAccessGroup* AccessGroup = nullptr;
    std::vector<TShift*> Shifts;
};

// A scheduled device state the controller holds, with the shift of its schedule.
struct TScheduledManagementEntry {
    TDeviceScheduledManagement* ScheduledManagement = nullptr;
    TShift* Shift = nullptr;
};

// Records of the fixed tables.
inline constexpr std::size_t TimezoneRecordSize = 4;
inline constexpr std::size_t CardRecordSize = 14;
inline constexpr std::size_t TemporaryCardRecordSize = 25;
inline constexpr std::size_t HolidayRecordSize = 2;
inline constexpr std::size_t ScheduledStateRecordSize = 8;
inline constexpr std::size_t ScheduledStateShortRecordSize = 6;
inline constexpr std::size_t CardGroupRecordSize = 7;
// The largest number a one-byte time-zone or shift field holds (255 means none).
inline constexpr int32_t LargestByteNumber = 254;

class TDriverAccess {
public:
    // Drivers pass their limits (multiplied by a factor of their own); a holiday limit of 0 means the
    // controller has no holiday table. Limit failures are EOMRemoteCallFailure; the model changes made
    // before one belong to the caller's transaction, which rolls back. With leaveModelUnchanged (the
    // memory-usage report) the model is only read, and time-zone and shift numbers that do not fit their
    // one-byte fields are counted but not written. With onlyCards (a single-card load) the time zones,
    // week zones and shifts are those of the whole controller, but only those cards are taken and recorded
    // (the card limits, which need them all, are not checked): the cost no longer grows with the site.
    TDriverAccess(TController* controller, TAntipassbackConfiguration* apbConfiguration, int32_t maxTimezones,
                  int32_t maxWeekzones, int32_t maxWeekzoneBytes, int32_t maxShifts, int32_t maxCards,
                  int32_t temporaryCardReserve, int32_t maxScheduledStates, int32_t maxHolidays,
                  bool reverseCardSorting, bool leaveModelUnchanged, bool permanentCardsOnly,
                  const std::vector<TCard*>* onlyCards = nullptr);
    TDriverAccess(const TDriverAccess&) = delete;
    TDriverAccess& operator=(const TDriverAccess&) = delete;
    ~TDriverAccess();

    TController* GetController() const { return FController; }
    TAntipassbackConfiguration* GetApbConfiguration() const { return FApbConfiguration; }
    TTimezoneList& GetTimezoneList() { return *FTimezoneList; }
    TWeekzoneList& GetWeekzoneList() { return *FWeekzoneList; }
    TShiftList& GetShiftList() { return *FShiftList; }
    TddCardList& GetCardList() { return *FCardList; }
    TddCardList& GetTemporaryCardList() { return *FTemporaryCardList; }
    TddCardGroupList& GetCardGroupList() { return *FCardGroupList; }
    int32_t GetGroupCount() const { return FGroupCount; }
    const std::vector<TLoadedAccessInfo>& GetLoadedAccessInfos() const { return FLoadedAccessInfos; }
    const std::vector<TScheduledManagementEntry>& GetScheduledManagementEntries() const {
        return FScheduledManagement;
    }
    int32_t GetScheduledManagementCount() const { return static_cast<int32_t>(FScheduledManagement.size()); }
    int32_t GetShiftCount() const { return FShiftCount; }
    int32_t GetDoorCount() const { return FDoorCount; }
    int32_t GetHolidayCount() const { return FHolidayCount; }
    int32_t GetOtherGroupCount() const { return FOtherGroupCount; }
    // The free-access state of the controller's separate room; none when it has none.
    TDeviceScheduledManagement* GetFreeAccessScheduledManagement() const { return FFreeAccess; }

    // Slices: each copies count records from first on into dest and answers the bytes written. A range
    // outside the table or a destination too small raises EAssertionFailed.
    std::size_t PrepareSetTimezonesPacket(std::span<uint8_t> dest, int32_t first, int32_t count) const;
    std::size_t PrepareSetWeekzonesPacket(std::span<uint8_t> dest, int32_t firstBlock, int32_t count) const;
    // The shift records go to controllers as they are: a record whose day count or first block its byte
    // cannot hold fails the slice (TShiftList::CheckShiftRecord) instead of reaching one cut.
    std::size_t PrepareSetShiftsPacket(std::span<uint8_t> dest, int32_t doorIndex, int32_t first,
                                       int32_t count) const;
    // The item whose record lies at the door index and shift number (floor slot), with its values whole;
    // none where no record was written.
    const TShiftItem* GetShiftRecordItem(int32_t doorIndex, int32_t shift) const;
    // The check of PrepareSetShiftsPacket over the whole table: a driver that sends the records calls it
    // before it sends anything, so that a refusal leaves the controller as it was.
    void CheckShiftRecords() const;
    // 8-byte slots: the record, then 0xFF 0xFF.
    std::size_t PrepareSetShiftsPacketInMemory(std::span<uint8_t> dest, int32_t doorIndex, int32_t first,
                                               int32_t count) const;
    // The records with their start dates moved into the cycle position seen from 1 January 2002.
    std::size_t PrepareSetShiftsPacketNormalized(std::span<uint8_t> dest, int32_t doorIndex, int32_t first,
                                                 int32_t count) const;
    std::size_t PrepareSetAccessForFloorsPacket(std::span<uint8_t> dest, int32_t firstRow,
                                                int32_t count) const;
    std::size_t PrepareSetCardsPacket(std::span<uint8_t> dest, int32_t first, int32_t count) const;
    std::size_t PrepareSetTempCardsPacket(std::span<uint8_t> dest, int32_t first, int32_t count) const;
    std::size_t PrepareSetHolidaysPacket(std::span<uint8_t> dest, int32_t first, int32_t count) const;
    std::size_t PrepareSetCardGroupPacket(std::span<uint8_t> dest, int32_t first, int32_t count) const;
    // 8-byte records, or their bytes 2 to 7 for controllers without controller-group support.
    std::size_t PrepareSetScheduledManagementPacket(std::span<uint8_t> dest, int32_t first,
                                                    int32_t count) const;
    // OtherGroupCount bytes per permanent card.
    std::size_t PrepareSetAccessForGroupsPacket(std::span<uint8_t> dest, int32_t firstCard,
                                                int32_t count) const;
    // One byte per permanent card: its shift number in further group group (0 .. OtherGroupCount-1).
    std::size_t PrepareSetAccessForGroupPacket(std::span<uint8_t> dest, int32_t group, int32_t firstCard,
                                               int32_t count) const;
    // Card-ex records: the card record, its further-group shift numbers (0xFF for temporary cards), then
    // with antipassback the card's position.
    std::size_t PrepareCardExPacket(std::span<uint8_t> dest, TSetCardExTable table, int32_t first,
                                    int32_t count) const;
    std::size_t GetCardExSize(TSetCardExTable table) const;
    // The (field code, length) pairs of the card-ex record.
    std::size_t PrepareFormatForCardEx(TSetCardExTable table, std::span<uint8_t> dest) const;
    std::size_t GetFormatSizeForCardEx(TSetCardExTable table) const;
    // The antipassback zone of the room the card's holder was last placed in: 255 without a placement,
    // 254 when the room has no zone on this controller.
    uint8_t GetCardPosition(const TCard* card) const;

    // While the access is prepared: the current access group's shift for the controller-group index,
    // made on first use.
    TShift* GetShift(int32_t groupIndex);
    void SetShiftSimple(const TAccessLoadingItem& item);
    // Whether the group is left out: a visitor group never; another unless the first cardholder with it
    // exists and is not dismissed.
    bool IsAccessGroupOfTrashedPerson(TAccessGroup* accessGroup) const;

    static uint8_t AccessPointHardwareStateToOperation(int32_t state);
    static uint8_t InputHardwareStateToOperation(int32_t state);
    static uint8_t OutputHardwareStateToOperation(int32_t state);
    static uint8_t ReaderHardwareStateToOperation(int32_t state);

    // The tables as generated.
    const std::vector<uint8_t>& GetTimezonesTable() const { return FTimezones; }
    const std::vector<uint8_t>& GetWeekzonesTable() const { return FWeekzones; }
    const std::vector<uint8_t>& GetShiftsTable() const { return FShifts; }
    const std::vector<uint8_t>& GetFloorAccessTable() const { return FFloorAccess; }
    const std::vector<uint8_t>& GetCardsTable() const { return FCards; }
    const std::vector<uint8_t>& GetTempCardsTable() const { return FTempCards; }
    const std::vector<uint8_t>& GetHolidaysTable() const { return FHolidays; }
    const std::vector<uint8_t>& GetScheduledManagementTable() const { return FScheduledStates; }
    const std::vector<uint8_t>& GetAccessForGroupsTable() const { return FAccessForGroups; }
    const std::vector<uint8_t>& GetCardGroupTable() const { return FCardGroups; }

private:
    struct TModelIndex;

    void PrepareSetAccessPacket();
    void PrepareFreeAccessScheduledManagement();
    void AddScheduledManagement(TDeviceScheduledManagement* state);
    void LoadCards(TModelIndex& index);
    void RecordLoadedModel(TModelIndex& index);
    void CheckCardLimits() const;

    void GeneratePackets();
    void GenerateTimezonesPacket();
    void GenerateWeekzonesPacket();
    void GenerateShiftsPacket();
    void GenerateFloorAccessPacket();
    void GenerateCardsPacket();
    void GenerateTempCardsPacket();
    void GenerateHolidaysPacket();
    void GenerateAccessForGroupsPacket();
    void GenerateScheduledManagementPacket();
    void GenerateCardGroupPacket();

    // 255 for none and, when numbers beyond the byte are only counted, for those.
    int32_t ShiftNumber(const TShift* shift) const;
    bool HasFloors() const;
    bool SupportsGroups() const;

    TController* FController;
    TAntipassbackConfiguration* FApbConfiguration;
    int32_t FMaxCards;
    int32_t FTemporaryCardReserve;
    int32_t FMaxScheduledStates;
    int32_t FMaxHolidays;
    bool FLeaveModelUnchanged;
    bool FPermanentCardsOnly;
    // none: every card of Cards
    const std::vector<TCard*>* FOnlyCards;

    std::unique_ptr<TTimezoneList> FTimezoneList;
    std::unique_ptr<TWeekzoneList> FWeekzoneList;
    std::unique_ptr<TShiftList> FShiftList;
    std::unique_ptr<TddCardList> FCardList;
    std::unique_ptr<TddCardList> FTemporaryCardList;
    std::unique_ptr<TddCardGroupList> FCardGroupList;

    int32_t FGroupCount = 1;
    std::vector<TLoadedAccessInfo> FLoadedAccessInfos;
    // The info of the group being prepared.
    TLoadedAccessInfo* FCurrentInfo = nullptr;
    std::vector<TScheduledManagementEntry> FScheduledManagement;
    // Detached, owned here.
    TDeviceScheduledManagement* FFreeAccess = nullptr;

    int32_t FShiftCount = 0;
    int32_t FDoorCount = 0;
    int32_t FHolidayCount = 0;
    int32_t FOtherGroupCount = 0;

    std::vector<uint8_t> FTimezones;
    std::vector<uint8_t> FWeekzones;
    std::vector<uint8_t> FShifts;
    // The item of each record of FShifts.
    std::vector<const TShiftItem*> FShiftItems;
    std::vector<uint8_t> FFloorAccess;
    std::vector<uint8_t> FCards;
    std::vector<uint8_t> FTempCards;
    std::vector<uint8_t> FHolidays;
    std::vector<uint8_t> FScheduledStates;
    std::vector<uint8_t> FAccessForGroups;
    std::vector<uint8_t> FCardGroups;
};

} // namespace kord
