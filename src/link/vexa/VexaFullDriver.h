#pragma once
// The full memory-map driver: besides the base header it writes the access tables (cards, temporary
// cards, time zones, week zones, shifts, floor access, holidays, scheduled managements and the local
// time rules of the E1 generation) into the controller's memory image, checks that the event log keeps
// room for one event per card, reloads the temporary cards on firmware that loses them, and can dump
// what it loaded. It is the base of the full-memory controller models and of the radio-bus, Arvelt and
// elevator masters.
#include "link/vexa/VexaDriver.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace kord {

class TCard;
class TController;
class TDriverAccess;
class TECMUploadMemoryParameter;

// Offsets of the header fields and table pointers the access tables use.
namespace VexaFullHeader {
inline constexpr int32_t ReservedRecordsCopy = 50;
inline constexpr int32_t HolidaysCopy = 51;
inline constexpr int32_t TimeZonesCopy = 52;
inline constexpr int32_t WeekZoneBlocksCopy = 53;
inline constexpr int32_t ShiftsCopy = 55;
inline constexpr int32_t Unused57 = 57;
inline constexpr int32_t DaysPerWeekZone = 59;
inline constexpr int32_t IntervalsPerDay = 60;
inline constexpr int32_t ReservedRecordSize = 66;
inline constexpr int32_t ReservedRecords = 67;
inline constexpr int32_t Holidays = 68;
inline constexpr int32_t WeekZoneBlocks = 69;
inline constexpr int32_t Shifts = 71;
inline constexpr int32_t TimeZones = 73;
inline constexpr int32_t ScheduledManagements = 91;
inline constexpr int32_t ApbSlaveFlags = 92;
inline constexpr int32_t TemporaryCardRecords = 224;
inline constexpr int32_t TemporaryCardsInAccess = 226;
inline constexpr int32_t LocalTimeRules = 235;
inline constexpr int32_t HasLocalTimeRules = 237;
inline constexpr int32_t LocalTimeRulesPad = 238;
inline constexpr int32_t Floors = 239;
inline constexpr int32_t FloorAccessRows = 240;

inline constexpr int32_t ReservedPointer = 256;
inline constexpr int32_t HolidaysPointer = 259;
inline constexpr int32_t WeekZonesPointer = 262;
inline constexpr int32_t Door0ShiftsPointer = 265;
inline constexpr int32_t Door1ShiftsPointer = 268;
inline constexpr int32_t UnusedPointer277 = 277;
inline constexpr int32_t UnusedPointer280 = 280;
inline constexpr int32_t TimeZonesPointer = 283;
inline constexpr int32_t CardsPointer = 286;
inline constexpr int32_t ScheduledManagementsPointer = 289;
inline constexpr int32_t TemporaryCardsPointer = 292;
inline constexpr int32_t LocalTimeRulesPointer = 298;
inline constexpr int32_t LocalTimeRuleHeaderPointer = 301;
inline constexpr int32_t FloorAccessPointer = 304;
} // namespace VexaFullHeader

inline constexpr int32_t VexaShiftRecordSize = 8;
inline constexpr int32_t VexaScheduledManagementRecordSize = 6;
inline constexpr int32_t VexaLocalTimeRuleSize = 7;
inline constexpr int32_t VexaLocalTimeRuleHeaderSize = 3;
// The card table starts on a boundary of this many bytes.
inline constexpr int32_t VexaCardTableAlignment = 256;

// Special commands of the full family.
inline constexpr int32_t SpecialCommandReboot = 1;
inline constexpr int32_t SpecialCommandFactorySettings = 3;

// "Cannot synchronize control panel "%s" - too many cards used\r\nUsed cards count - %d\r\n..."
extern const char* const SVexaTooManyCardsUsed;

class TVexaFullDriver : public TVexaDriver {
public:
    TVexaFullDriver(std::string name, int32_t typeCode, std::string typeName, int32_t memorySize);

    // The moment the last synchronisation started; names the dumps of what it loaded.
    double GetLastSynchronizationMoment() const { return FLastSynchronizationMoment.load(); }
    bool GetPermanentCardsOnly() const { return FPermanentCardsOnly; }
    bool GetNoCapacityCheck() const { return FNoCapacityCheck; }

    virtual int32_t GetMaximalCards(TDevice* device);
    // The controller's configured temporary card count.
    virtual int32_t GetMaximalTemporaryCards(TDevice* device);
    // The controller's loaded card count := the image's permanent cards.
    virtual void UpdateLoadedCardCount(TDevice* device);

    // With load access and "SaveEEPROMBackupEnabled", the memory is read first and that read is kept as
    // the backup. The clock of a device that is its own service device is set afterwards. A failure
    // raises the fail event when asked and is raised again.
    void Synchronize(TDevice* device, int32_t retryCount, bool generateEventIfFailed,
                     bool loadAccess) override;
    // Those of the base, and 1 reboots the controller, 3 restores its factory settings.
    void SpecialCommand(TDevice* device, int32_t commandCode, const std::vector<uint8_t>& data) override;
    // The card-usage correction only when temporary cards are loaded too.
    void CalculateMemoryUsage(TDevice* device, TDeviceMemoryUsageObject* usage) override;
    std::unique_ptr<TDriverAccess> CreateDriverAccess(TDevice* device,
                                                      TAntipassbackConfiguration* configuration,
                                                      bool unlimited, bool leaveModelUnchanged) override;
    TControllerTableLimits GetMaximalCounts(TDevice* device) override;
    // Loads the parameter's cards as temporary cards; nothing without an access group or cards.
    void ActivateCards(TDevice* device, const TCardActivationParameter& parameter,
                       TCardOperationFinished finished, int32_t& count) override;
    // Deletes the temporary card through the device's service device; a device served by a device of this
    // very driver fails at once.
    bool DeactivateCard(TDevice* device, TCard* card, TCardOperationFinished finished) override;
    void GenerateMemoryMap(TDevice* device, bool loadAccess) override;
    // With load access all the access tables follow the inputs and outputs; raises EOMRemoteCallFailure
    // when the event log left has fewer records than cards (unless the capacity check is off).
    void SetTablesPlacement(TDevice* device, bool loadAccess, int32_t& cursor) override;
    // Reloads the temporary cards on firmware that loses them, stores the loaded card count and time
    // zone, and writes the dumps when "SaveMapAndAccessEnabled" is set.
    void AfterMemoryUploaded(TDevice* device) override;

    // Queues a read of the device's memory; when it succeeds, what it read (PINs blanked) is the "eeprom"
    // backup of the synchronisation started at moment. A family with another address space reads its own.
    virtual void SaveEEPROMBackup(TDevice* device, double moment);
    // The secrets of a memory image (or of a read of the memory) blanked before it leaves the computer's
    // memory: the card PINs, as the family lays them out.
    virtual void BlankSecrets(std::span<uint8_t> image) const { BlankCardPins(image); }
    // Every card of every visitor as one temporary card load.
    void ActivateAllTemoraryCards(TDevice* device);
    // Firmware 513 to 529 and 562 to 571 lose their temporary cards when their memory is written.
    static bool LosesTemporaryCardsOnUpload(int32_t version);
    // Raises EOMRemoteCallFailure when the free event records after cursor are fewer than the cards used.
    void CheckCapacity(TController* controller, int32_t cursor);
    // The human-readable dump of what the controller was given: access points, schedules, access groups
    // and cards (no PINs).
    static std::string MakeAccessDump(TController* controller);
    // Where the dumps and the memory backup go: a folder only the owner may enter.
    static std::filesystem::path GetDumpFolder();
    // The PINs of the image's card and temporary card tables (as its header places them) blanked, for a
    // copy that leaves the computer's memory.
    static void BlankCardPins(std::span<uint8_t> image);

    // The table writers: each writes its table at the offset its pointer holds and marks what it wrote.
    virtual void StoreFreeAccess(TController*, TDriverAccess&) {}
    virtual void StoreGAPBFlags(TController* controller, TDriverAccess& access);
    virtual void StoreCards(TController* controller, TDriverAccess& access);
    virtual void StoreTempCards(TController* controller, TDriverAccess& access);
    virtual void StoreTimezones(TController* controller, TDriverAccess& access);
    virtual void StoreWeekzones(TController* controller, TDriverAccess& access);
    virtual void StoreShifts(TController* controller, TDriverAccess& access);
    virtual void StoreFloorAccess(TController* controller, TDriverAccess& access);
    virtual void StoreHolidays(TController* controller, TDriverAccess& access);
    virtual void StoreScheduledManagement(TController* controller, TDriverAccess& access);
    // E1 types: the rules of the controller's time zone from the start of the year on (UTC milliseconds).
    virtual void StoreLocalTimeRules(TController* controller, int64_t startOfYearUtcMs);

protected:
    // The handler of a backup read: the bytes read, secrets blanked, become the "eeprom" dump.
    std::function<void(TECMUploadMemoryParameter&, bool)> EEPROMBackupSaver(TDevice* device,
                                                                            double moment) const;
    // The access object of CreateDriverAccess; with onlyCards, one that takes only those cards (see
    // TDriverAccess).
    std::unique_ptr<TDriverAccess> MakeDriverAccess(TDevice* device, bool unlimited, bool leaveModelUnchanged,
                                                    const std::vector<TCard*>* onlyCards);

    // Synchronisations of several controllers of the type may run at once.
    std::atomic<double> FLastSynchronizationMoment{0};
    bool FPermanentCardsOnly = false;
    bool FNoCapacityCheck = false;
};

} // namespace kord
