/*
 * Turns the access data of a controller into parameters for table uploads. Most builders ask
 * TDriverAccess for a count, allocate a zeroed buffer of that many records and let a Prepare
 * method fill it from record 0. Cards take a second step that repacks each packet into another
 * layout, and the logical group pairs are read straight from the devices on a port. The constants
 * describe the sizes of the same lists, so both must come from the same access data.
 */
#include "link/tables/CorraTables.h"

#include "core/hardware/Controller.h"
#include "core/hardware/ControllerGroup.h"
#include "core/hardware/Port.h"
#include "core/time/DateTime.h"
#include "link/tables/DriverAccess.h"
#include "rtl/Exception.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace kord {

namespace corra_tables {
namespace {

// Limits before narrowing, since a bare cast would wrap: 70000 becomes 65535 here instead of 4464,
// and -3 becomes 0.
uint16_t ClampWord(int64_t value) {
    return static_cast<uint16_t>(std::clamp<int64_t>(value, 0, std::numeric_limits<uint16_t>::max()));
}

// Shared by the tables with a fixed record size. The record size must be the one the prepare
// method writes, as the buffer holds exactly count * recordSize bytes. A negative count is treated
// as 0, and for 0 the method is not called.
TCorraTableParameter Sliced(TDevice* device, int32_t count, std::size_t recordSize,
                            std::size_t (TDriverAccess::*prepare)(std::span<uint8_t>, int32_t, int32_t) const,
                            const TDriverAccess& access) {
    TCorraTableParameter parameter;
    parameter.Device = device;
    parameter.Count = std::max(count, 0);
    parameter.Records.assign(static_cast<std::size_t>(parameter.Count) * recordSize, 0);
    if (parameter.Count > 0) (access.*prepare)(parameter.Records, 0, parameter.Count);
    return parameter;
}

} // namespace
} // namespace corra_tables

// Writes seven bytes per rule, low byte first: four of Start, one of FirstOffset, two of
// SecondOffset. The cast to an unsigned word keeps the two's complement form, so a SecondOffset of
// -60 is stored as C4 FF.
std::vector<uint8_t> PackTimeStandardRules(const std::vector<TTimeStandardRule>& rules) {
    std::vector<uint8_t> bytes;
    bytes.reserve(rules.size() * CorraTimeStandardRuleSize);
    for (const TTimeStandardRule& rule : rules) {
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<uint8_t>(rule.Start >> shift));
        bytes.push_back(rule.FirstOffset);
        const auto second = static_cast<uint16_t>(rule.SecondOffset);
        bytes.push_back(static_cast<uint8_t>(second));
        bytes.push_back(static_cast<uint8_t>(second >> 8));
    }
    return bytes;
}

// Reads packet bytes 0 to 13, so the packet must have at least 14. The year, month and day in
// bytes 8 to 10 become an eight-byte double, which moves the shift index from 11 to 16. Bytes 24,
// 5, 31 mean 31 May 2024, and the no-expiry month leaves the double at 0.
std::array<uint8_t, CorraCardRecordSize> MakeCorraCardRecord(const uint8_t* packet) {
    std::array<uint8_t, CorraCardRecordSize> record{};
    std::memcpy(record.data(), packet, 8); // card id and PIN
    double expiry = 0;
    if (packet[9] != CorraNoExpiryMonth) expiry = EncodeDate(2000 + packet[8], packet[9], packet[10]);
    std::memcpy(record.data() + 8, &expiry, sizeof expiry);
    record[16] = packet[11]; // shift index
    record[17] = packet[12];
    record[18] = packet[13];
    return record;
}

TCorraTableParameter MakeSetCardsParameter(TDevice* device, TDriverAccess& access) {
    // An intermediate buffer in the packet layout. Each packet yields one record in the same
    // order, so the count carries over unchanged.
    TCorraTableParameter packets =
        corra_tables::Sliced(device, access.GetCardList().GetCount(), CardRecordSize,
                             &TDriverAccess::PrepareSetCardsPacket, access);
    TCorraTableParameter parameter;
    parameter.Device = device;
    parameter.Count = packets.Count;
    parameter.Records.reserve(static_cast<std::size_t>(packets.Count) * CorraCardRecordSize);
    for (int32_t i = 0; i < packets.Count; ++i) {
        const auto record =
            MakeCorraCardRecord(packets.Records.data() + static_cast<std::size_t>(i) * CardRecordSize);
        parameter.Records.insert(parameter.Records.end(), record.begin(), record.end());
    }
    return parameter;
}

TCorraTableParameter MakeSetHolidaysParameter(TDevice* device, TDriverAccess& access) {
    return corra_tables::Sliced(device, access.GetHolidayCount(), CorraHolidayRecordSize,
                                &TDriverAccess::PrepareSetHolidaysPacket, access);
}

TCorraTableParameter MakeSetTimezonesParameter(TDevice* device, TDriverAccess& access) {
    return corra_tables::Sliced(device, access.GetTimezoneList().GetCount(), CorraTimezoneRecordSize,
                                &TDriverAccess::PrepareSetTimezonesPacket, access);
}

TSetWeekzonesParameter MakeSetWeekzonesParameter(TDevice* device, TDriverAccess& access) {
    TWeekzoneList& weekzones = access.GetWeekzoneList();
    TSetWeekzonesParameter parameter;
    parameter.Device = device;
    // A block has one byte for each interval of each day: 4 intervals over 7 days make 28 bytes,
    // and 10 blocks need 280.
    parameter.BlockSize = weekzones.GetIntervalsPerDay() * weekzones.GetDaysPerWeek();
    parameter.Count = weekzones.GetElementaryBlocksCount();
    parameter.Records.assign(static_cast<std::size_t>(std::max(parameter.Count, 0)) *
                                 static_cast<std::size_t>(std::max(parameter.BlockSize, 0)),
                             0);
    if (parameter.Count > 0 && parameter.BlockSize > 0)
        access.PrepareSetWeekzonesPacket(parameter.Records, 0, parameter.Count);
    return parameter;
}

TCorraTableParameter MakeSetAccessForGroupsParameter(TDevice* device, TDriverAccess& access) {
    TCorraTableParameter parameter;
    parameter.Device = device;
    parameter.Count = access.GetOtherGroupCount();
    const int32_t cards = access.GetCardList().GetCount();
    // One byte per pair of group and card, so 3 groups and 200 cards take 600 bytes. Count holds
    // the groups, while the range passed to the prepare call below runs over the cards.
    parameter.Records.assign(
        static_cast<std::size_t>(std::max(parameter.Count, 0)) * static_cast<std::size_t>(cards), 0);
    if (parameter.Count > 0 && cards > 0) access.PrepareSetAccessForGroupsPacket(parameter.Records, 0, cards);
    return parameter;
}

std::vector<TCorraTableParameter> MakeSetShiftsParameters(TDevice* device, TDriverAccess& access) {
    std::vector<TCorraTableParameter> tables;
    // Each door gets its own table, even when there are no shifts, so the position in the result
    // is the door number.
    for (int32_t table = 0; table < access.GetDoorCount(); ++table) {
        TCorraTableParameter parameter;
        parameter.Device = device;
        parameter.Count = access.GetShiftCount();
        parameter.Records.assign(static_cast<std::size_t>(parameter.Count) * CorraShiftRecordSize, 0);
        if (parameter.Count > 0) access.PrepareSetShiftsPacket(parameter.Records, table, 0, parameter.Count);
        tables.push_back(std::move(parameter));
    }
    return tables;
}

TCorraTableParameter MakeSetScheduledManagementsParameter(TDevice* device, TDriverAccess& access) {
    // A device without a port of medium 2, or no device at all, yields an empty table instead of
    // an error.
    if (!device || !device->GetPortByMedia(2)) return TCorraTableParameter{device, {}, 0};
    return corra_tables::Sliced(device, access.GetScheduledManagementCount(),
                                CorraScheduledManagementRecordSize,
                                &TDriverAccess::PrepareSetScheduledManagementPacket, access);
}

TCorraTableParameter MakeLogicalGroupAssignmentParameter(TDevice* device) {
    TCorraTableParameter parameter;
    parameter.Device = device;
    TPort* port = device ? device->GetPortByMedia(2) : nullptr;
    TDeviceSet* devices = port ? port->GetDevices() : nullptr;
    for (int32_t i = 0; devices && i < devices->GetCount(); ++i) {
        auto* controller = dynamic_cast<TController*>(devices->GetDevice(i));
        TControllerGroup* group = controller ? controller->GetParentGroup() : nullptr;
        if (!group) continue;
        // Each entry is two bytes, so Records is twice as long as Count: a controller with
        // physical id 5 in the group with index 2 adds 05 02. Controllers without a group are
        // skipped.
        parameter.Records.push_back(static_cast<uint8_t>(controller->GetSlavePhysicalId()));
        parameter.Records.push_back(static_cast<uint8_t>(group->GetControllerIndex()));
        ++parameter.Count;
    }
    return parameter;
}

TSetConstantsParameter MakeSetConstantsParameter(TDevice* device, TDriverAccess& access,
                                                 bool reverseCardSorting) {
    auto* controller = dynamic_cast<TController*>(device);
    // A null device ends here too, because the cast of null gives null.
    if (!controller) throw EAssertionFailed("Constants are set for controllers only");
    TWeekzoneList& weekzones = access.GetWeekzoneList();
    const TControllerDriverOptions options = controller->GetOptions();
    TSetConstantsParameter parameter;
    parameter.Device = device;
    auto& v = parameter.Values;
    v[ccCardIdLength] = 5;
    // The sum is formed in 64 bits, so it cannot overflow before the clamp; 60000 and 10000 give
    // 65535.
    v[ccCardGroupsCount] =
        corra_tables::ClampWord(static_cast<int64_t>(access.GetCardGroupList().GetTotal()) +
                                controller->GetMaximalTemporaryCardCount());
    // Zero unless the driver supports the check and the controller has it switched on.
    v[ccCardTriesCount] =
        corra_tables::ClampWord((options & doSupportCardTouchChecking) && controller->GetIsCardTouchCheck()
                                    ? controller->GetCardTouchToAlarm()
                                    : 0);
    v[ccCardsCount] = corra_tables::ClampWord(access.GetCardList().GetCount());
    v[ccDaysPerWeek] = corra_tables::ClampWord(weekzones.GetDaysPerWeek());
    v[ccFacilityCodesCount] = 0;
    v[ccFlags] = reverseCardSorting ? 1 : 0;
    v[ccLogicalGroupsCount] = corra_tables::ClampWord(
        (options & doSupportGroups) && controller->GetGroups() ? controller->GetGroups()->GetCount() : 0);
    v[ccSchedulesCount] = corra_tables::ClampWord(access.GetScheduledManagementCount());
    v[ccTemporaryCardsCount] = corra_tables::ClampWord(controller->GetMaximalTemporaryCardCount());
    // Together with the days per week this gives the BlockSize of MakeSetWeekzonesParameter, so
    // the two functions have to agree.
    v[ccTimezonesPerDay] = corra_tables::ClampWord(weekzones.GetIntervalsPerDay());
    v[ccWeekzonesCount] = corra_tables::ClampWord(weekzones.GetElementaryBlocksCount());
    return parameter;
}

} // namespace kord
