#pragma once
// The connection manager's uploads of a controller's tables: whole memory images and their reads for the
// families that keep their tables as memory, the tables of type-10 controllers one by one, and the
// temporary and antipassback cards. What is copied from the model is copied on the caller's thread;
// the manager's thread sends the copies.
#include "hwapi/QhxApi.h"
#include "link/framework/ECMUploadMemoryParameter.h"
#include "link/tables/CorraTables.h"
#include "link/wire/QhxMasterFunctions.h"
#include "rtl/ThreadSafety.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kord {

class TCard;
class TDevice;
class TDriverAccess;
class TQhxConnectionManager;
enum TCallFailType : int32_t;

// Size of a native temporary card record; a type-10 controller adds 5 bytes per further group.
inline constexpr std::size_t QhxTemporaryCardSize = 40;
inline constexpr std::size_t QhxTemporaryCardGroupEntrySize = 5;

// The result of one card of a temporary card load.
using TTemporaryCardHandler =
    std::function<void(TDevice* device, TCard* card, bool success, TCallFailType failType)>;

// Registry switch of the memory dumps written after each memory read (off: none are written).
inline constexpr const char* QhxMemoryDumpValue = "DebugMemoryDumpEnabled";

class TQhxTableUploads {
public:
    explicit TQhxTableUploads(TQhxConnectionManager& manager);
    TQhxTableUploads(const TQhxTableUploads&) = delete;
    TQhxTableUploads& operator=(const TQhxTableUploads&) = delete;

    // ---- memory images: any thread; the work is queued to the manager's thread ----
    // Writes data (bytes whose mask byte is 0 stay as they are) from address 0; a failed write is tried
    // again after a pause until retries tries were made. onFinished runs once with the result.
    void UploadMemory(TDevice* device, const uint8_t* data, const uint8_t* mask, uint32_t size,
                      uint32_t sectorSize, int32_t retries, std::function<void(TDevice*, bool)> onFinished);
    // The same for a parameter the caller filled (blocks, pages, antipassback cards).
    void UploadMemoryEx(std::shared_ptr<TECMUploadMemoryParameter> parameter);
    // Reads size bytes from address 0; onRead gets the parameter, whose blocks hold what was read (0xFF
    // where a read failed).
    void GetEEPROM(TDevice* device, uint32_t size, uint32_t sectorSize,
                   std::function<void(TECMUploadMemoryParameter&, bool)> onRead = {});
    void GetEEPROMEx(std::shared_ptr<TECMUploadMemoryParameter> parameter);
    // Where the memory dumps go (only the owner may enter), and the file of one read: what was read, the
    // secret ranges blanked; nothing while the registry switch is off.
    static std::filesystem::path GetMemoryDumpFolder();
    static void SaveMemoryDump(const TECMUploadMemoryParameter& parameter);

    // ---- cards: any thread ----
    // Loads the cards as temporary cards of the controller (each card's result reaches handler), or
    // deletes them there. The records are made at once: the caller holds the model's locks.
    void AddTemporaryCards(TDevice* device, std::vector<TCard*> cards, TTemporaryCardHandler handler);
    void DeleteTemporaryCards(TDevice* device, std::vector<TCard*> cards, TTemporaryCardHandler handler);
    // The native records of the cards for the controller: identifier, PIN, validity, shift, flags and pass
    // counts, and with group entries (type-10 controllers) one entry per further controller group. The PIN
    // is opened here only.
    static std::vector<uint8_t> MakeTemporaryCardRecords(TDevice* device, const std::vector<TCard*>& cards,
                                                         bool groupEntries);
    // Loads extended cards (44-byte records) into an antipassback master with the task the caller builds;
    // each card's result reaches handler.
    void UploadCardsToApbMaster(
        std::function<QhxHandle(QhxHandle command, const uint8_t* records, int32_t count)> taskCreator,
        TDevice* device, TTemporaryCardHandler handler, std::vector<uint8_t> records,
        std::vector<TCard*> cards);

    // ---- tables of type-10 controllers: any thread. Each copies its table from the access object on
    // the caller's thread and adds one task to the caller's task block (a job of its own without one);
    // nothing for a device of another type code, nor once the device lost its device record. sums gets
    // the checksum of each table sent ----
    void SetCards(TDevice* device, TDriverAccess& access, TCorraTableSums* sums = nullptr);
    void SetConstants(TDevice* device, TDriverAccess& access, bool reverseCardSorting);
    void SetHolidays(TDevice* device, TDriverAccess& access, TCorraTableSums* sums = nullptr);
    void SetTimezones(TDevice* device, TDriverAccess& access, TCorraTableSums* sums = nullptr);
    // Nothing without an elementary block.
    void SetWeekzones(TDevice* device, TDriverAccess& access, TCorraTableSums* sums = nullptr);
    // Nothing without a further group.
    void SetAccessForGroups(TDevice* device, TDriverAccess& access, TCorraTableSums* sums = nullptr);
    // One task per shift table.
    void SetShifts(TDevice* device, TDriverAccess& access, TCorraTableSums* sums = nullptr);
    void SetScheduledManagements(TDevice* device, TDriverAccess& access, TCorraTableSums* sums = nullptr);
    // The temporary cards of the access data, without handler.
    void SetTemporaryCards(TDevice* device, TDriverAccess& access);
    // The group of every controller on the device's bus (medium 2) that has one.
    void SetLogicalGroupAssignGroups(TDevice* device, TCorraTableSums* sums = nullptr);
    // The controller's time zone's changes from the start of the current year (or from fromUtcMs), at
    // most 100; nothing for an empty or unknown zone.
    void SetTimeStandardRules(TDevice* device, TCorraTableSums* sums = nullptr,
                              std::optional<int64_t> fromUtcMs = {});
    // The time zone's rules from the interval in force at fromUtcMs on: with rules, up to count of them
    // filled and their number answered; without, the number available. 0 for an unknown zone.
    static int32_t SetLocalTimeRules(const std::string& timeZone, std::vector<TTimeStandardRule>* rules,
                                     int32_t count, int64_t fromUtcMs);

private:
    using TJobHandler = std::function<void(bool success)>;

    void UploadMemoryInternal(const std::shared_ptr<TECMUploadMemoryParameter>& parameter);
    void UploadMemoryJobFinished(const std::shared_ptr<TECMUploadMemoryParameter>& parameter, bool success);
    // The end of a write: its handlers run (once), then the device's next queued write starts.
    void UploadMemoryEnded(const std::shared_ptr<TECMUploadMemoryParameter>& parameter, bool success);
    void StartNextUpload(TDevice* device);
    void GetEEPROMInternal(const std::shared_ptr<TECMUploadMemoryParameter>& parameter);
    void GetEEPROMJobFinished(const std::shared_ptr<TECMUploadMemoryParameter>& parameter, std::size_t block,
                              bool success);
    // The records of a temporary card load, made when it is queued; they hold PINs, wiped when the
    // load is done with them.
    struct TCardRecords {
        std::vector<uint8_t> Bytes;
        // the controller's groups: one entry per further group follows each record of a type-10 one
        int32_t Groups = 0;
        TCardRecords() = default;
        TCardRecords(const TCardRecords&) = delete;
        TCardRecords& operator=(const TCardRecords&) = delete;
        ~TCardRecords();
    };

    void AddTemporaryCardsInternal(TDevice* device, const std::vector<TCard*>& cards, TCardRecords& records,
                                   const TTemporaryCardHandler& handler);
    void DeleteTemporaryCardsInternal(TDevice* device, const std::vector<TCard*>& cards,
                                      const std::vector<uint8_t>& ids, const TTemporaryCardHandler& handler);
    // The job handler that reports each of done to handler; none without a handler.
    TJobHandler TemporaryCardsFinished(TDevice* device, const TTemporaryCardHandler& handler,
                                       std::vector<TCard*> done);
    // Checks (in debug builds) that the caller runs on the manager's thread.
    void AssertOnThread() const ASSERT_CAPABILITY(FThread);

    TQhxConnectionManager& FManager;
    // The manager's thread: what only it touches is guarded by this role.
    TThreadRole FThread;
    TQhxFunctionNames FFunctionNames GUARDED_BY(FThread);
};

} // namespace kord
