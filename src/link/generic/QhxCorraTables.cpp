// The table uploads of type-10 controllers: each operation copies its table on the caller's thread and
// adds one native task to the caller's task block on the manager's thread.
#include "core/hardware/Controller.h"
#include "link/access/DriverAccess.h"
#include "link/generic/CRCChecker.h"
#include "link/generic/QhxConnectionManager.h"
#include "link/generic/QhxNativeTrace.h"
#include "rtl/Trace.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <ctime>
#include <memory>
#include <optional>

namespace kord {

namespace qhx_corra_tables {
namespace {

// The uploads below start with this test, so they may be called with null or with a device of
// another type and then do nothing: no table is copied and no work is queued.
bool IsCorra(const TDevice* device) {
    return device && device->GetTypeCode() == CorraTypeCode;
}

// A task the library made, traced with its name only: the card records hold PINs.
QhxHandle Created(const char* call, QhxHandle handle) {
    TraceDebug(QhxTraceSubsystem, 1, std::string(call) + " returns " + std::to_string(handle));
    // A handle of 0 is traced as an error and still passed on. The callers compare it with 0 and
    // add nothing to the task block, so one refused table does not stop the uploads queued after
    // it.
    if (handle == 0) Trace(std::string(call) + " failed", tlError);
    return handle;
}

// 2000-01-01 00:00 UTC in milliseconds since 1970.
constexpr int64_t RulesBaseMs = 946684800000LL;

// Gives midnight of 1 January of the current year in UTC, the default start of the time rules. The
// year is taken in UTC and not in the host's zone, as the two differ around New Year: at 23:30 UTC
// on 31 December a host one hour ahead is already in the next year. tm_year counts from 1900, so
// 124 becomes 2024.
int64_t StartOfCurrentYearUtcMs() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    return QcxApiDateTime_FromParts(parts.tm_year + 1900, 1, 1, 0, 0, 0, 0).Value;
}

// The interval list of a location of the library's time-zone database; 0 for an unknown name. The
// caller closes it.
QhxHandle FindIntervals(const std::string& name) {
    if (name.empty()) return 0;
    const QhxHandle database = QcxApiTimeZoneDatabaseIana_Create();
    if (database == 0) return 0;
    QhxHandle intervals = 0;
    // Both buffers are reused for each location. Their sizes are handed to the library with them,
    // so the size arguments must stay tied to the arrays if these are resized.
    std::array<char, 128> id{}, text{};
    // The loop ends at the first location that yields a list, as intervals is then no longer 0.
    // The name must match in full and in case, since it is compared as plain text.
    for (int32_t i = 0; i < QcxApiTimeZoneDatabaseIana_GetLocationCount(database) && intervals == 0; ++i)
        if (QcxApiTimeZoneDatabaseIana_GetLocation(database, i, 0, id.data(), static_cast<int32_t>(id.size()),
                                                   text.data(), static_cast<int32_t>(text.size())) &&
            name == id.data())
            intervals = QcxApiTimeZoneDatabaseIana_GetIntervals(database, i);
    // The database is closed on the found and on the not-found path alike. The list of intervals
    // has a handle of its own, which SetLocalTimeRules goes on using after this.
    QcxApiTimeZoneDatabase_Close(database);
    return intervals;
}

// Null means that the caller wants no checksums. The index tells the parts of one table apart:
// SetShifts passes the position of the part, the other uploads pass 0.
void AddSum(TCorraTableSums* sums, uint8_t table, uint8_t index, const std::vector<uint8_t>& records) {
    if (sums) sums->push_back({table, index, TableChecksum(records)});
}

} // namespace
} // namespace qhx_corra_tables

void TQhxConnectionManager::SetCards(TDevice* device, TDriverAccess& access, TCorraTableSums* sums) {
    if (!qhx_corra_tables::IsCorra(device)) return;
    auto parameter = std::make_shared<TCorraTableParameter>(MakeSetCardsParameter(device, access));
    // Without cards there is neither a checksum nor a task.
    if (parameter->Count == 0) return;
    // The checksum is added on the caller's thread before the work is queued, so the caller's list
    // is filled when this method returns. It describes the copied records and does not tell
    // whether a task was made of them later.
    qhx_corra_tables::AddSum(sums, ctbCards, 0, parameter->Records);
    // The queued work shares ownership of the copied table, so the records still exist when the
    // manager's thread gets to them, long after this method has returned.
    CallAsync("SetCardsInternal", [this, parameter] {
        const QhxHandle command = GetCommandProtocol(parameter->Device);
        // A command handle of 0 means the controller cannot be addressed now, and the upload ends
        // without a task.
        if (command == 0) return;
        const QhxHandle task = qhx_corra_tables::Created(
            "QhxApiCorraMcTaskCardSetEx_Create",
            QhxApiCorraMcTaskCardSetEx_Create(command, GetSlaveConnection(parameter->Device),
                                              parameter->Records.data(), parameter->Count));
        if (task != 0) AddTaskToBlock(task);
    });
}

void TQhxConnectionManager::SetConstants(TDevice* device, TDriverAccess& access, bool reverseCardSorting) {
    if (!qhx_corra_tables::IsCorra(device)) return;
    auto parameter = std::make_shared<TSetConstantsParameter>(
        MakeSetConstantsParameter(device, access, reverseCardSorting));
    CallAsync("SetConstantsInternal", [this, parameter] {
        const QhxHandle command = GetCommandProtocol(parameter->Device);
        if (command == 0) return;
        const QhxHandle task = qhx_corra_tables::Created(
            "QhxApiCorraMcTaskConstantsSet_Create",
            QhxApiCorraMcTaskConstantsSet_Create(command, GetSlaveConnection(parameter->Device)));
        if (task == 0) return;
        using TSetter = int32_t (*)(QhxHandle, uint16_t);
        // The position in this list is the contract with MakeSetConstantsParameter: Values[0] goes
        // to the card ID length, Values[3] to the number of cards, Values[11] to the number of
        // weekzones. A setter added, removed or moved here needs the same change in the order of
        // Values, as the compiler cannot notice a swap between equal types.
        static constexpr std::array<TSetter, 12> setters = {
            QhxApiCorraMcTaskConstantsSet_SetCardIdLength,
            QhxApiCorraMcTaskConstantsSet_SetCardGroupsCount,
            QhxApiCorraMcTaskConstantsSet_SetCardTriesCount,
            QhxApiCorraMcTaskConstantsSet_SetCardsCount,
            QhxApiCorraMcTaskConstantsSet_SetDaysPerWeek,
            QhxApiCorraMcTaskConstantsSet_SetFacilityCodesCount,
            QhxApiCorraMcTaskConstantsSet_SetFlags,
            QhxApiCorraMcTaskConstantsSet_SetLogicalGroupsCount,
            QhxApiCorraMcTaskConstantsSet_SetSchedulesCount,
            QhxApiCorraMcTaskConstantsSet_SetTemporaryCardsCount,
            QhxApiCorraMcTaskConstantsSet_SetTimezonesPerDay,
            QhxApiCorraMcTaskConstantsSet_SetWeekzonesCount};
        for (std::size_t i = 0; i < setters.size(); ++i)
            setters[i](task, parameter->Values[i]);
        // The task joins the block after its twelve values are set, so it is complete when the
        // block gets it.
        AddTaskToBlock(task);
    });
}

void TQhxConnectionManager::SetHolidays(TDevice* device, TDriverAccess& access, TCorraTableSums* sums) {
    if (!qhx_corra_tables::IsCorra(device)) return;
    auto parameter = std::make_shared<TCorraTableParameter>(MakeSetHolidaysParameter(device, access));
    // A count of 0 is not filtered out here, unlike for the cards: an empty holiday table is also
    // summed and sent as a task with no records. SetTimezones does the same.
    qhx_corra_tables::AddSum(sums, ctbHolidays, 0, parameter->Records);
    CallAsync("SetHolidaysInternal", [this, parameter] {
        const QhxHandle command = GetCommandProtocol(parameter->Device);
        if (command == 0) return;
        const QhxHandle task = qhx_corra_tables::Created(
            "QhxApiCorraMcTaskHolidaySetEx_Create",
            QhxApiCorraMcTaskHolidaySetEx_Create(command, GetSlaveConnection(parameter->Device),
                                                 parameter->Records.data(), parameter->Count));
        if (task != 0) AddTaskToBlock(task);
    });
}

void TQhxConnectionManager::SetTimezones(TDevice* device, TDriverAccess& access, TCorraTableSums* sums) {
    if (!qhx_corra_tables::IsCorra(device)) return;
    auto parameter = std::make_shared<TCorraTableParameter>(MakeSetTimezonesParameter(device, access));
    qhx_corra_tables::AddSum(sums, ctbTimezones, 0, parameter->Records);
    CallAsync("SetTimezonesInternal", [this, parameter] {
        const QhxHandle command = GetCommandProtocol(parameter->Device);
        if (command == 0) return;
        const QhxHandle task = qhx_corra_tables::Created(
            "QhxApiCorraMcTaskTimezoneSetEx_Create",
            QhxApiCorraMcTaskTimezoneSetEx_Create(command, GetSlaveConnection(parameter->Device),
                                                  parameter->Records.data(), parameter->Count));
        if (task != 0) AddTaskToBlock(task);
    });
}

void TQhxConnectionManager::SetWeekzones(TDevice* device, TDriverAccess& access, TCorraTableSums* sums) {
    if (!qhx_corra_tables::IsCorra(device)) return;
    auto parameter = std::make_shared<TSetWeekzonesParameter>(MakeSetWeekzonesParameter(device, access));
    // An empty table ends here, before a checksum is added or work is queued.
    if (parameter->Count <= 0) return;
    qhx_corra_tables::AddSum(sums, ctbWeekzones, 0, parameter->Records);
    CallAsync("SetWeekzonesInternal", [this, parameter] {
        const QhxHandle command = GetCommandProtocol(parameter->Device);
        if (command == 0) return;
        const QhxHandle task =
            qhx_corra_tables::Created("QhxApiCorraMcTaskWeekzoneSetEx_Create",
                                      QhxApiCorraMcTaskWeekzoneSetEx_Create(
                                          command, GetSlaveConnection(parameter->Device),
                                          parameter->Records.data(), parameter->Count, parameter->BlockSize));
        if (task != 0) AddTaskToBlock(task);
    });
}

void TQhxConnectionManager::SetAccessForGroups(TDevice* device, TDriverAccess& access,
                                               TCorraTableSums* sums) {
    if (!qhx_corra_tables::IsCorra(device)) return;
    auto parameter = std::make_shared<TCorraTableParameter>(MakeSetAccessForGroupsParameter(device, access));
    // This test also protects the division in the queued work, where Count is the divisor.
    if (parameter->Count <= 0) return;
    qhx_corra_tables::AddSum(sums, ctbAccessForGroups, 0, parameter->Records);
    CallAsync("SetAccessForGroupsInternal", [this, parameter] {
        const QhxHandle command = GetCommandProtocol(parameter->Device);
        if (command == 0) return;
        // The library wants both dimensions of the table, while the parameter holds the group
        // count and the bytes. The first dimension is worked out from the two: 3000 bytes with a
        // Count of 3 give 1000. This holds as long as the table has one byte for each pair.
        const auto cards =
            static_cast<int32_t>(parameter->Records.size() / static_cast<std::size_t>(parameter->Count));
        const QhxHandle task = qhx_corra_tables::Created(
            "QhxApiCorraMcTaskAccessForGroupsSetEx_Create",
            QhxApiCorraMcTaskAccessForGroupsSetEx_Create(command, GetSlaveConnection(parameter->Device),
                                                         parameter->Records.data(), cards, parameter->Count));
        if (task != 0) AddTaskToBlock(task);
    });
}

void TQhxConnectionManager::SetShifts(TDevice* device, TDriverAccess& access, TCorraTableSums* sums) {
    if (!qhx_corra_tables::IsCorra(device)) return;
    auto tables =
        std::make_shared<std::vector<TCorraTableParameter>>(MakeSetShiftsParameters(device, access));
    // Each shift table has its own checksum, told apart by its position. The same position is
    // passed to the library in the queued work, so the order of the vector must not change between
    // the two loops.
    for (std::size_t i = 0; i < tables->size(); ++i)
        qhx_corra_tables::AddSum(sums, ctbShifts, static_cast<uint8_t>(i), (*tables)[i].Records);
    CallAsync("SetShiftsInternal", [this, device, tables] {
        const QhxHandle command = GetCommandProtocol(device);
        if (command == 0) return;
        for (std::size_t i = 0; i < tables->size(); ++i) {
            const TCorraTableParameter& table = (*tables)[i];
            const QhxHandle task =
                qhx_corra_tables::Created("QhxApiCorraMcTaskShiftSetEx_Create",
                                          QhxApiCorraMcTaskShiftSetEx_Create(
                                              command, GetSlaveConnection(device), static_cast<int32_t>(i),
                                              table.Records.data(), table.Count));
            // A table whose task could not be made is left out, and the loop goes on with the next
            // one.
            if (task != 0) AddTaskToBlock(task);
        }
    });
}

void TQhxConnectionManager::SetScheduledManagements(TDevice* device, TDriverAccess& access,
                                                    TCorraTableSums* sums) {
    if (!qhx_corra_tables::IsCorra(device)) return;
    auto parameter =
        std::make_shared<TCorraTableParameter>(MakeSetScheduledManagementsParameter(device, access));
    if (parameter->Count == 0) return;
    qhx_corra_tables::AddSum(sums, ctbScheduledManagements, 0, parameter->Records);
    CallAsync("SetScheduledManagementsInternal", [this, parameter] {
        const QhxHandle command = GetCommandProtocol(parameter->Device);
        if (command == 0) return;
        const QhxHandle task = qhx_corra_tables::Created(
            "QhxApiCorraMcTaskScheduledManagementSetEx_Create",
            QhxApiCorraMcTaskScheduledManagementSetEx_Create(command, GetSlaveConnection(parameter->Device),
                                                             parameter->Records.data(), parameter->Count));
        if (task != 0) AddTaskToBlock(task);
    });
}

void TQhxConnectionManager::SetTemporaryCards(TDevice* device, TDriverAccess& access) {
    if (!qhx_corra_tables::IsCorra(device)) return;
    std::vector<TCard*> cards;
    TddCardList& list = access.GetTemporaryCardList();
    // Entries of the list that no longer lead to a card are skipped, so the vector holds no null
    // pointers.
    for (int32_t i = 0; i < list.GetCount(); ++i)
        if (TCard* card = list.GetCards(i)->GetCard()) cards.push_back(card);
    // No handler is passed. AddTemporaryCardsInternal then puts its tasks into the caller's task
    // block, like the other uploads, and does not start jobs that report card by card.
    if (!cards.empty()) AddTemporaryCards(device, std::move(cards), nullptr);
}

void TQhxConnectionManager::SetLogicalGroupAssignGroups(TDevice* device, TCorraTableSums* sums) {
    // The assignment is sent only by a controller that has a port for medium 2. The test for the
    // type comes first because it also rules out a null device, which the port query needs.
    if (!qhx_corra_tables::IsCorra(device) || !device->GetPortByMedia(2)) return;
    auto parameter = std::make_shared<TCorraTableParameter>(MakeLogicalGroupAssignmentParameter(device));
    if (parameter->Count == 0) return;
    qhx_corra_tables::AddSum(sums, ctbLogicalGroupAssignments, 0, parameter->Records);
    CallAsync("SetLogicalGroupAssignGroupsInternal", [this, parameter] {
        const QhxHandle command = GetCommandProtocol(parameter->Device);
        if (command == 0) return;
        const QhxHandle task =
            qhx_corra_tables::Created("QhxApiCorraMcTaskLogicalGroupAssignmentSet_Create",
                                      QhxApiCorraMcTaskLogicalGroupAssignmentSet_Create(
                                          command, parameter->Records.data(), parameter->Count));
        if (task != 0) AddTaskToBlock(task);
    });
}

int32_t TQhxConnectionManager::SetLocalTimeRules(const std::string& timeZone,
                                                 std::vector<TTimeStandardRule>* rules, int32_t count,
                                                 int64_t fromUtcMs) {
    // The list is opened anew for each call and closed before the return, so the counting call and
    // the filling call of SetTimeStandardRules do not share a handle.
    const QhxHandle intervals = qhx_corra_tables::FindIntervals(timeZone);
    if (intervals == 0) return 0;
    const int32_t total = QcxApiTimeZoneDatabaseIana_GetIntervalCount(intervals);
    auto intervalAt = [&](int32_t index) {
        TQcxApiTimeZoneInterval interval{};
        QcxApiTimeZoneDatabaseIana_GetInterval(intervals, index, &interval);
        return interval;
    };
    // the first interval used is the one in force at the start
    int32_t index = 0;
    // Moves on while the next interval has begun by the start time. With intervals starting in
    // October 2023, March 2024 and October 2024 and a start of 1 January 2024 the index stays at
    // 0. The last interval is never passed, as index + 1 must be below the total.
    while (index + 1 < total && fromUtcMs >= intervalAt(index + 1).Start.Value)
        ++index;
    int32_t filled = 0;
    // Without a vector the method only counts, and count is not looked at: 10 intervals with the
    // first used at index 7 give 3. With a vector it appends at most count rules and answers how
    // many it added.
    if (!rules) {
        filled = std::max(total - index, 0);
    } else {
        for (; index < total && filled < count; ++index, ++filled) {
            const TQcxApiTimeZoneInterval interval = intervalAt(index);
            TTimeStandardRule rule;
            // The start is sent in minutes since 2000: an interval from 2024-03-31 01:00 UTC,
            // 1711846800000 ms, gives 12752700. An interval that began before 2000 would be
            // negative and is raised to 0, since the field is unsigned.
            const double minutes =
                static_cast<double>(interval.Start.Value - qhx_corra_tables::RulesBaseMs) / 60000.0;
            rule.Start = static_cast<uint32_t>(std::max<int64_t>(std::llround(minutes), 0));
            // Both offsets are divided by 60, so 3600 becomes 60. The second one is signed because
            // zones west of Greenwich have negative offsets.
            rule.FirstOffset = static_cast<uint8_t>(interval.Save / 60);
            rule.SecondOffset = static_cast<int16_t>(interval.UtcOffset / 60);
            rules->push_back(rule);
        }
    }
    QcxApiTimeZoneDatabase_Close(intervals);
    return filled;
}

void TQhxConnectionManager::SetTimeStandardRules(TDevice* device, TCorraTableSums* sums,
                                                 std::optional<int64_t> fromUtcMs) {
    auto* controller = dynamic_cast<TController*>(device);
    if (!qhx_corra_tables::IsCorra(device) || !controller) return;
    const int64_t from = fromUtcMs.value_or(qhx_corra_tables::StartOfCurrentYearUtcMs());
    const std::string& zone = controller->GetTimeZone();
    // The first call counts, the second one below fills. Both must get the same zone and the same
    // start, or the count would not fit the rules.
    const int32_t available = SetLocalTimeRules(zone, nullptr, 0, from);
    if (available <= 0) return;
    std::vector<TTimeStandardRule> rules;
    // The number of rules is cut to what the controller can hold. The rules are taken in order of
    // time, so the ones furthest in the future are dropped.
    SetLocalTimeRules(zone, &rules, std::min(available, CorraMaximalTimeStandardRules), from);
    auto records = std::make_shared<std::vector<uint8_t>>(PackTimeStandardRules(rules));
    const auto count = static_cast<int32_t>(rules.size());
    qhx_corra_tables::AddSum(sums, ctbTimeStandardRules, 0, *records);
    CallAsync("SetTimeStandardRulesInternal", [this, device, records, count] {
        const QhxHandle command = GetCommandProtocol(device);
        if (command == 0) return;
        const QhxHandle task = qhx_corra_tables::Created(
            "QhxApiCorraMcTaskTimeStandardSetEx_Create",
            QhxApiCorraMcTaskTimeStandardSetEx_Create(command, records->data(), count));
        if (task != 0) AddTaskToBlock(task);
    });
}

} // namespace kord
