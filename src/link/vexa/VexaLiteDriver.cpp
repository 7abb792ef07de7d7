/*
 * Turns a group's access data into the part of a slave controller's memory image that it needs
 * when the link to its master is lost. The limits come from the master found through the group, so
 * a device without one gets empty limits and no access object. GenerateMemoryMap lets the base
 * build its map first, then filters the access object's cards through GetCLMCards and writes them
 * with StoreCLMCard. CalculateMemoryUsage applies the same filter and the same capacity, so its
 * cards row follows the rules of the load.
 */
#include "link/vexa/VexaLiteDriver.h"

#include "core/hardware/Controller.h"
#include "core/hardware/ControllerGroup.h"
#include "core/hardware/DeviceMemoryUsageObject.h"
#include "core/personnel/Card.h"
#include "core/time/Schedule.h"
#include "link/framework/DeviceDriverData.h"
#include "link/tables/DriverAccess.h"
#include "link/tables/PacketCard.h"
#include "rtl/Exception.h"
#include "rtl/HexText.h"
#include "rtl/StringUtils.h"
#include "rtl/Trace.h"

#include <algorithm>
#include <array>
#include <tuple>

namespace kord {

const char* const SDefaultServiceCodeUploaded =
    "Warning: Controller group \"%s\" of controller %s still has the default %s code: change it";
// The arguments are the controller's name, the number of qualifying cards and the slot capacity;
// both numbers are passed as text because the placeholders are all %s.
const char* const SConnectionLossCardsBeyondCapacity =
    "Warning: Controller %s admits %s cards while the connection is lost but holds %s: the cards after them "
    "in card order are not loaded";

namespace vexa_lite_driver {
namespace {

// Null when the device is not a controller, belongs to no group, or its group has no controller;
// callers treat these cases alike.
TController* MasterOf(TDevice* device) {
    auto* controller = dynamic_cast<TController*>(device);
    TControllerGroup* group = controller ? controller->GetParentGroup() : nullptr;
    return group ? group->GetController() : nullptr;
}

// Asks the master's own driver for the limit, and gives 0 when there is no master or it has no
// driver.
int32_t MasterMaximalCards(TController* master) {
    TControllerDriver* driver = master ? GetControllerDriver(master) : nullptr;
    return driver ? driver->GetMaximalCounts(master).Cards : 0;
}

// The card's five code bytes as the hexadecimal text the planes take.
std::string CodeText(const std::array<uint8_t, 8>& code) {
    return HexEncode(std::span(code).first(static_cast<std::size_t>(VexaLite::CardCodeBytes)));
}

} // namespace
} // namespace vexa_lite_driver

TVexaLiteDriver::TVexaLiteDriver(std::string name, int32_t typeCode, std::string typeName)
    : TVexaDriver(std::move(name), typeCode, std::move(typeName), VexaLite::MemorySize) {
    // Both fields are inherited, so they can be set only here, once the base constructor has run.
    FOptions |= 8;
    FTableStart = VexaLite::TableStart;
}

TControllerTableLimits TVexaLiteDriver::GetMaximalCounts(TDevice* device) {
    TControllerTableLimits limits;
    TController* master = vexa_lite_driver::MasterOf(device);
    if (!master) return limits;
    limits.TimeZones = 255;
    limits.WeekZones = 255;
    limits.DaysPerWeekZone = 255;
    limits.IntervalsPerDay = 255;
    limits.Shifts = 255;
    limits.Cards = vexa_lite_driver::MasterMaximalCards(master);
    limits.TemporaryCards = master->GetMaximalTemporaryCardCount();
    limits.ScheduledManagements = 65535;
    limits.Holidays = 255;
    return limits;
}

std::unique_ptr<TDriverAccess> TVexaLiteDriver::CreateDriverAccess(TDevice* device,
                                                                   TAntipassbackConfiguration* configuration,
                                                                   bool unlimited, bool leaveModelUnchanged) {
    // Checked before the master is looked up, so a configuration raises even for a device without
    // a group.
    if (configuration) throw EAssertionFailed("A lite controller takes no antipassback configuration");
    TController* master = vexa_lite_driver::MasterOf(device);
    if (!master) return nullptr;
    const int32_t m = GetUnlimitedMultiplier(unlimited);
    // Apart from 65025, which is 255 * 255, these are the limits of GetMaximalCounts times m; a
    // limit changed there has to change here too.
    return std::make_unique<TDriverAccess>(
        dynamic_cast<TController*>(device), nullptr, 255 * m, 255 * m, 65025 * m, 255 * m,
        vexa_lite_driver::MasterMaximalCards(master) * m, master->GetMaximalTemporaryCardCount() * m,
        65535 * m, 255 * m, false, leaveModelUnchanged, false);
}

void TVexaLiteDriver::Synchronize(TDevice* device, int32_t retryCount, bool generateEventIfFailed,
                                  bool loadAccess) {
    // Returns quietly, with no exception and no fail event even if one was asked for.
    if (!device || device->GetServiceDevice() == device) return;
    TVexaDriver::Synchronize(device, retryCount, generateEventIfFailed, loadAccess);
}

// The bits gather over all items of the shift, so 0x20 is not tied to one door: a door-0 item of
// mode 1 and a door-1 item of mode 2 give 0x08 | 0x10 | 0x20 = 0x38. Items without a week zone or
// schedule count as mode 0 and add nothing, and a null shift gives 0.
uint8_t TVexaLiteDriver::GetCLMAccessByShift(const TShift* shift) {
    uint8_t flags = 0;
    for (int32_t i = 0; shift && i < shift->GetItemCount(); ++i) {
        const TShiftItem& item = shift->GetShiftItem(i);
        const TWeekzone* weekzone = item.GetWeekzone();
        const TSchedule* schedule = weekzone ? weekzone->GetSchedule() : nullptr;
        const int32_t mode = schedule ? static_cast<int32_t>(schedule->GetCLMSchedule()) : 0;
        if (mode == 0) continue;
        flags |= item.GetDoorIndex() != 0 ? 0x10 : 0x08;
        if (mode == 2) flags |= 0x20;
    }
    return flags;
}

// Card codes and service codes both arrive as text, so one writer serves both. The bytes are
// stored in reverse: for slot 2, bytes[4] goes to 0x3000 + 2 = 12290 and bytes[0] to 12288 + 4 *
// 1024 + 2 = 16386.
void TVexaLiteDriver::StoreCLMCard(TVexaDriverSpecific& map, int32_t slot, uint8_t flags,
                                   const std::string& code) {
    std::array<uint8_t, VexaLite::CardCodeBytes> bytes{};
    HexToByteArray(code, bytes, VexaLite::CardCodeBytes - 1);
    map.SetMemoryMapBytes(VexaLite::CardFlags + slot, flags);
    for (int32_t i = 0; i < VexaLite::CardCodeBytes; ++i)
        map.SetMemoryMapBytes(VexaLite::CardCodePlanes + i * VexaLite::CardSlots + slot,
                              bytes[static_cast<std::size_t>(VexaLite::CardCodeBytes - 1 - i)]);
}

// The entries point at cards of the access object's list, so keep that object alive while the
// result is in use.
std::vector<TVexaLiteDriver::TCLMCard> TVexaLiteDriver::GetCLMCards(TDriverAccess& access) {
    std::vector<TCLMCard> result;
    TddCardList& cards = access.GetCardList();
    for (int32_t i = 0; i < cards.GetCount(); ++i) {
        const TddCard* card = cards.GetCards(i);
        if (!card->GetCard() || card->GetCard()->GetCardType() != ctEnabled || !card->GetShift()) continue;
        uint8_t flags = GetCLMAccessByShift(card->GetShift());
        // Tests the two door bits, since a card that opens no door must not take up a slot.
        if ((flags & 0x18) == 0) continue;
        if (card->GetCard()->GetCanChangeDayNightForCLM()) flags |= 0x80;
        // Set on every listed card: one with a single door-0 item of mode 1 and the day/night
        // right ends as 0x08 | 0x80 | 0x02 = 0x8A.
        flags |= 2;
        result.push_back({card, flags});
    }
    return result;
}

// The limit is the highest slot number, not a count: 1000 gives slots 2 to 1000, so 999 cards,
// while 5000 is cut to slot 1023 and gives 1022. A limit of 0 would give -1 and is raised to 0.
int32_t TVexaLiteDriver::GetCLMCardCapacity(TDevice* device) {
    // The slots go up to the model's own card limit; a lite driver without one takes the master's.
    const int32_t lastSlot =
        std::min(FMaxCards > 0 ? FMaxCards : GetMaximalCounts(device).Cards, VexaLite::CardSlots - 1);
    return std::max(lastSlot - VexaLite::FirstCardSlot + 1, 0);
}

void TVexaLiteDriver::CalculateMemoryUsage(TDevice* device, TDeviceMemoryUsageObject* usage) {
    TVexaDriver::CalculateMemoryUsage(device, usage);
    auto* controller = dynamic_cast<TController*>(device);
    TControllerGroup* group = controller ? controller->GetParentGroup() : nullptr;
    // In the other modes the base's figures stand.
    if (!usage || !group || group->GetCLMType() != cgClmPreloaded) return;
    // Asks for unlimited counts and an unchanged model, because this only measures; the count is
    // not cut to the capacity, so an excess shows.
    std::unique_ptr<TDriverAccess> access = CreateDriverAccess(device, nullptr, true, true);
    if (!access) return;
    usage->SetCardsUsage({GetCLMCardCapacity(device), static_cast<int32_t>(GetCLMCards(*access).size())});
}

void TVexaLiteDriver::GenerateMemoryMap(TDevice* device, bool loadAccess) {
    TVexaDriver::GenerateMemoryMap(device, loadAccess);
    auto* controller = dynamic_cast<TController*>(device);
    TControllerGroup* group = controller ? controller->GetParentGroup() : nullptr;
    if (!loadAccess || !group) return;
    std::unique_ptr<TDriverAccess> access = CreateDriverAccess(device, nullptr, false, false);
    TVexaDriverSpecific& map = GetVexaMap(device);
    // Written before the mode check, so the image carries the mode even when no cards follow.
    map.SetMemoryMapBytes(VexaHeader::ConnectionLossMode, static_cast<uint8_t>(group->GetCLMType()));
    if (group->GetCLMType() != cgClmPreloaded) return;
    // Must come before the slots are stored, or it would overwrite their flags.
    map.FillMemory(VexaLite::CardFlags, VexaLite::CardSlots, 1);
    const std::vector<TCLMCard> cards = GetCLMCards(*access);
    const int32_t capacity = GetCLMCardCapacity(device);
    // Cards past the slots are left out; the operator hears of them here and in the memory usage.
    if (static_cast<int32_t>(cards.size()) > capacity)
        Trace(StrFormat(SConnectionLossCardsBeyondCapacity,
                        {controller->GetName(), std::to_string(cards.size()), std::to_string(capacity)}),
              tlInformation);
    // With 1500 cards and a capacity of 1022, the first 1022 fill slots 2 to 1023 and 478 stay
    // out.
    for (int32_t i = 0; i < std::min(static_cast<int32_t>(cards.size()), capacity); ++i)
        StoreCLMCard(map, VexaLite::FirstCardSlot + i, cards[static_cast<std::size_t>(i)].Flags,
                     vexa_lite_driver::CodeText(cards[static_cast<std::size_t>(i)].Card->GetRealCardCode()));
    // The service codes keep the installation's defaults until an operator changes them: say so, without
    // ever writing a code into the trace.
    for (const auto& [code, kind, isDefault] :
         {std::tuple{group->GetChiefCode(), "chief",
                     group->GetChiefCode() == DefaultChiefCode() ||
                         group->GetChiefCode() == BuiltInChiefCode},
          std::tuple{group->GetEngineerCode(), "engineer",
                     group->GetEngineerCode() == DefaultEngineerCode() ||
                         group->GetEngineerCode() == BuiltInEngineerCode}})
        if (isDefault)
            Trace(StrFormat(SDefaultServiceCodeUploaded, {group->GetName(), controller->GetName(), kind}),
                  tlInformation);
    // Slots 0 and 1 lie below the first card slot, so cards cannot overwrite them; their flags are
    // 0, without door bits.
    StoreCLMCard(map, VexaLite::ChiefSlot, 0, group->GetChiefCode());
    StoreCLMCard(map, VexaLite::EngineerSlot, 0, group->GetEngineerCode());
}

} // namespace kord
