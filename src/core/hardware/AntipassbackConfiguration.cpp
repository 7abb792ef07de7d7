/*
 * Turns doors, rooms and controllers into numbered antipassback zones. Prepare drives the work:
 * each enabled door either merges the zones of its two rooms or adds a pass between them in its
 * minihost, and merges are also noted in a system-wide map, from which they are carried to the
 * other minihosts. Only then are the controller records and the zones shared between minihosts
 * derived, because both copy zone numbers that a later merge would shift. The results are a
 * snapshot, so a change of the model shows only after another Prepare.
 */
#include "core/hardware/AntipassbackConfiguration.h"

#include "core/access/Door.h"
#include "core/access/Room.h"
#include "core/hardware/Controller.h"
#include "core/hardware/PhysicalAccessPoint.h"
#include "core/hardware/PhysicalDoor.h"
#include "rtl/DeviceTypes.h"
#include "rtl/Exception.h"
#include "rtl/StringUtils.h"

#include <algorithm>

namespace kord {

const char* const STooManyAntipassbackZones =
    "The antipassback zones of \"%s\" hold more than 255 rooms; merge rooms or split the controllers";

// The range check lets callers ask about any number, -1 included. Include and exclude below have
// no such check and need 0 to 255. Zone 10 is bit 2 of byte 1, as 10 / 8 = 1 and 10 % 8 = 2.
bool ZoneSetContains(const TAPBLocalZones& zones, int32_t zone) {
    return zone >= 0 && zone < 256 && (zones[zone / 8] & (1u << (zone % 8))) != 0;
}

void ZoneSetInclude(TAPBLocalZones& zones, int32_t zone) {
    zones[zone / 8] = static_cast<uint8_t>(zones[zone / 8] | (1u << (zone % 8)));
}

void ZoneSetExclude(TAPBLocalZones& zones, int32_t zone) {
    zones[zone / 8] = static_cast<uint8_t>(zones[zone / 8] & ~(1u << (zone % 8)));
}

TAPBLocalZones ZoneSetUnion(const TAPBLocalZones& a, const TAPBLocalZones& b) {
    TAPBLocalZones result;
    for (size_t i = 0; i < result.size(); ++i)
        result[i] = static_cast<uint8_t>(a[i] | b[i]);
    return result;
}

TAPBLocalZones ZoneSetSubtract(const TAPBLocalZones& a, const TAPBLocalZones& b) {
    TAPBLocalZones result;
    for (size_t i = 0; i < result.size(); ++i)
        result[i] = static_cast<uint8_t>(a[i] & ~b[i]);
    return result;
}

bool ZoneSetIsEmpty(const TAPBLocalZones& zones) {
    return zones == EmptyAPBLocalZones;
}

// TAPB_Minihost

void TAPB_Minihost::Clear() {
    FRoomCount = 0;
    FZoneCount = 0;
    FRooms.clear();
    FRoomZones.clear();
    FZonePasses.clear();
}

int32_t TAPB_Minihost::GetRoomIndex(const TRoom* room) const {
    for (int32_t i = 0; i < FRoomCount; ++i)
        if (FRooms[i] == room) return i;
    return -1;
}

int32_t TAPB_Minihost::AddRoom(TRoom* room) {
    // A known room keeps its index and zone, so AddPass and MergeRooms can add their rooms without
    // asking first.
    if (const int32_t index = GetRoomIndex(room); index >= 0) return index;
    // A controller's tables have room for 255 rooms and zones; the global minihost is loaded nowhere.
    if (FController && FRoomCount >= MaxAPBRooms)
        throw Exception(StrFormat(STooManyAntipassbackZones, {FController->GetName()}));
    // An index stays the same until Clear, but a zone can move. After a merge there are fewer
    // zones than rooms: with 5 rooms in 4 zones, the next room gets index 5 and zone 4.
    const int32_t index = FRoomCount++;
    FRooms.push_back(room);
    FRoomZones.push_back(FZoneCount);
    if (static_cast<int32_t>(FZonePasses.size()) <= FZoneCount) FZonePasses.resize(FZoneCount + 1);
    FZonePasses[FZoneCount] = EmptyAPBLocalZones;
    ++FZoneCount;
    return index;
}

TRoom* TAPB_Minihost::GetRoom(int32_t index) const {
    if (index < 0 || index >= FRoomCount) throw EAssertionFailed("Antipassback room index out of range");
    return FRooms[index];
}

int32_t TAPB_Minihost::ZoneOf(const TRoom* room) const {
    const int32_t index = GetRoomIndex(room);
    if (index < 0) throw EAssertionFailed("Antipassback room unknown to the minihost");
    return FRoomZones[index];
}

uint8_t TAPB_Minihost::GetRoomZone(const TRoom* room) const {
    const int32_t zone = ZoneOf(room);
    if (zone >= NoAPBZone) throw EAssertionFailed("Antipassback zone beyond the tables");
    return static_cast<uint8_t>(zone);
}

// The order of adding settles the numbers: in an empty minihost b gets zone 0 and a gets zone 1.
// If both rooms already share a zone, the zone gets a pass to itself, which GetDestinations takes
// out again.
void TAPB_Minihost::AddPass(TRoom* a, TRoom* b) {
    AddRoom(b);
    AddRoom(a);
    const uint8_t za = GetRoomZone(a), zb = GetRoomZone(b);
    ZoneSetInclude(FZonePasses[za], zb);
    ZoneSetInclude(FZonePasses[zb], za);
}

void TAPB_Minihost::MergeRooms(TRoom* a, TRoom* b) {
    AddRoom(b);
    AddRoom(a);
    const int32_t za = ZoneOf(a), zb = ZoneOf(b);
    if (za == zb) return;
    const int32_t lo = std::min(za, zb), hi = std::max(za, zb);
    // With zones 1 and 3 merged, 3 becomes 1, 4 becomes 3 and 0 to 2 stay, so the numbers run on
    // without a gap.
    auto renumber = [&](int32_t zone) { return zone == hi ? lo : zone > hi ? zone - 1 : zone; };
    for (int32_t i = 0; i < FRoomCount; ++i)
        FRoomZones[i] = renumber(FRoomZones[i]);
    // The passes are renumbered with the zones, so that a pass added before the merge still joins the
    // rooms it joined; the two merged zones pool their passes.
    std::vector<TAPBLocalZones> passes(FZoneCount - 1);
    for (int32_t zone = 0; zone < FZoneCount; ++zone) {
        if (ZoneSetIsEmpty(FZonePasses[zone])) continue;
        for (int32_t target = 0; target < std::min(FZoneCount, 256); ++target)
            if (ZoneSetContains(FZonePasses[zone], target))
                ZoneSetInclude(passes[renumber(zone)], renumber(target));
    }
    // A pass between the two merged zones has become a pass from the joint zone to itself, so each
    // zone's own bit is cleared.
    for (int32_t zone = 0; zone < std::min(FZoneCount - 1, 256); ++zone)
        ZoneSetExclude(passes[zone], zone);
    FZonePasses = std::move(passes);
    --FZoneCount;
}

void TAPB_Minihost::GetDestinations(const TAPBLocalZones& zones, TAPBLocalZones& destinations) const {
    // The result is cleared before zones is read, so the two arguments must be different objects.
    destinations = EmptyAPBLocalZones;
    for (int32_t zone = 0; zone < std::min(FZoneCount, MaxAPBRooms); ++zone)
        if (ZoneSetContains(zones, zone)) destinations = ZoneSetUnion(destinations, FZonePasses[zone]);
    destinations = ZoneSetSubtract(destinations, zones);
}

// Two regions grow from the zones of a and b by one pass per round, and a zone belongs to the
// region that reaches it first. Each round adds only zones that neither region holds, so the loop
// ends. In the chain a = 0, 1, b = 2 both sides reach zone 1 in the first round; it goes to a and
// the result is {2}.
void TAPB_Minihost::GetExternalZones(const TRoom* a, const TRoom* b, TAPBLocalZones& zones) const {
    TAPBLocalZones regionA = EmptyAPBLocalZones, regionB = EmptyAPBLocalZones;
    ZoneSetInclude(regionA, GetRoomZone(a));
    ZoneSetInclude(regionB, GetRoomZone(b));
    const int32_t outside = HasRoom(nullptr) ? GetRoomZone(nullptr) : -1;
    for (;;) {
        TAPBLocalZones nextA, nextB;
        GetDestinations(regionA, nextA);
        nextA = ZoneSetSubtract(nextA, regionB);
        GetDestinations(regionB, nextB);
        nextB = ZoneSetSubtract(nextB, regionA);
        // Must come before the next subtraction, which gives ties to a. If zone 1 in the chain
        // above is the outside, it leaves nextA here, stays in nextB, and the result is {1, 2}.
        if (outside >= 0 && ZoneSetContains(nextB, outside)) ZoneSetExclude(nextA, outside);
        nextB = ZoneSetSubtract(nextB, nextA);
        if (ZoneSetIsEmpty(nextA) && ZoneSetIsEmpty(nextB)) break;
        regionA = ZoneSetUnion(regionA, nextA);
        regionB = ZoneSetUnion(regionB, nextB);
    }
    zones = regionB;
}

// TAPB_Minihosts

TAPB_Minihost* TAPB_Minihosts::GetItemByController(TController* controller) {
    // Each minihost is held by its own unique_ptr, so the pointers in the map and those handed out
    // stay valid while the vector grows, until Clear.
    if (TAPB_Minihost* found = GetMinihostItem(controller)) return found;
    FItems.push_back(std::make_unique<TAPB_Minihost>(controller));
    FByController[controller] = FItems.back().get();
    return FItems.back().get();
}

TAPB_Minihost* TAPB_Minihosts::GetMinihostItem(const TController* controller) const {
    auto it = FByController.find(controller);
    return it == FByController.end() ? nullptr : it->second;
}

void TAPB_Minihosts::Clear() {
    FByController.clear();
    FItems.clear();
}

// TContainer_APB_CtrlData

void TContainer_APB_CtrlData::Add(TController* controller, uint8_t toZone0, uint8_t fromZone0,
                                  uint8_t toZone1, uint8_t fromZone1, const TAPBLocalZones& zones) {
    FItems.push_back({controller, toZone0, fromZone0, toZone1, fromZone1, zones});
}

bool TContainer_APB_CtrlData::ControllerIncludedInAPB(const TController* controller) const {
    return std::any_of(FItems.begin(), FItems.end(),
                       [&](const TAPBControllerData& data) { return data.Controller == controller; });
}

const TAPBControllerData& TContainer_APB_CtrlData::GetItem(int32_t index) const {
    if (index < 0 || index >= GetCount())
        throw EAssertionFailed("Antipassback controller data index out of range");
    return FItems[index];
}

// Add does not look for duplicates, so the first record of a controller counts. The reference
// holds only until the next Add or Clear.
const TAPBControllerData& TContainer_APB_CtrlData::GetItemByController(const TController* controller) const {
    for (const TAPBControllerData& data : FItems)
        if (data.Controller == controller) return data;
    throw EAssertionFailed("No antipassback data for the controller");
}

// TContainer_APB_Neighbourhood

void TContainer_APB_Neighbourhood::Add(TController* controller, TController* neighbour, uint8_t zone,
                                       uint8_t neighbourZone) {
    FItems.push_back({controller, neighbour, zone, neighbourZone});
}

const TAPBNeighbourhood& TContainer_APB_Neighbourhood::GetItem(int32_t index) const {
    if (index < 0 || index >= GetCount())
        throw EAssertionFailed("Antipassback neighbourhood index out of range");
    return FItems[index];
}

// The direction matters: a record (A, B, 1, 2) is not found as (B, A, 2, 1). On success index is
// the record's position, otherwise -1.
bool TContainer_APB_Neighbourhood::IsContain(const TController* controller, const TController* neighbour,
                                             uint8_t zone, uint8_t neighbourZone, int32_t& index) const {
    for (index = 0; index < GetCount(); ++index) {
        const TAPBNeighbourhood& item = FItems[index];
        if (item.Controller == controller && item.Neighbour == neighbour && item.Zone == zone &&
            item.NeighbourZone == neighbourZone)
            return true;
    }
    index = -1;
    return false;
}

// TAntipassbackConfiguration

TAntipassbackConfiguration::TAntipassbackConfiguration(bool perimeterOnly, TController* apbMaster)
    : FPerimeterOnly(perimeterOnly), FApbMaster(apbMaster) {
    Prepare();
}

TController* TAntipassbackConfiguration::GetApbMaster(const TDevice* device) const {
    if (GetMasterMode()) return FApbMaster;
    return device ? dynamic_cast<TController*>(device->GetParentDevice()) : nullptr;
}

// Access points 0 and 1 may give the same door; AddControllerData then treats them as the two
// directions of that door.
TPhysicalDoor* TAntipassbackConfiguration::GetControllerDoor(const TController* controller, int32_t index) {
    if (!controller || index < 0 || index >= controller->GetAccessPointsCount()) return nullptr;
    TPhysicalAccessPoint* point = controller->GetAccessPoints(index);
    return point ? point->GetPhysicalDoor() : nullptr;
}

void TAntipassbackConfiguration::GetRoomsNearDoor(const TPhysicalDoor* door, TRoom*& byEntrance,
                                                  TRoom*& byExit) {
    // None stands for the outside but is also what a missing door or room list gives, so callers
    // have to check the door themselves.
    byEntrance = byExit = nullptr;
    if (!door || !Rooms) return;
    TAccessPoint* entrance = door->GetEntrance();
    byEntrance = Rooms->GetRoomByEntrance(entrance);
    byExit = Rooms->GetRoomByExit(entrance);
}

// A controller that fails here takes its doors out of the topology: Prepare neither merges their
// rooms nor adds a pass for them.
bool TAntipassbackConfiguration::IsEnabledDoorController(const TDevice* device) const {
    auto* controller = dynamic_cast<const TController*>(device);
    if (!controller || !controller->GetEnabled() || !controller->GetConnectedPort()) return false;
    if (GetMasterMode()) return controller->GetApbMaster() == FApbMaster;
    return dynamic_cast<TController*>(controller->GetParentDevice()) != nullptr;
}

bool TAntipassbackConfiguration::IsEnabledDoor(const TPhysicalDoor* door) const {
    if (!door || !IsEnabledDoorController(door->GetController()) || !Rooms) return false;
    bool isEntrance = false;
    return Rooms->GetRoomByAccessPoint(door->GetEntrance(), isEntrance) != nullptr;
}

bool TAntipassbackConfiguration::IsEnabledDoorControllerWithEnabledDoors(const TDevice* device) const {
    auto* controller = dynamic_cast<const TController*>(device);
    if (!controller || IsDeviceTypeElevatorMaster(static_cast<uint32_t>(controller->GetTypeCode())))
        return false;
    if (GetMasterMode() && controller->GetApbMaster() != FApbMaster) return false;
    return IsEnabledDoor(GetControllerDoor(controller, 0)) || IsEnabledDoor(GetControllerDoor(controller, 1));
}

bool TAntipassbackConfiguration::IsEnabledMinihost(const TDevice* device) const {
    auto* controller = dynamic_cast<const TController*>(device);
    // Master mode has a single minihost and therefore no neighbours to look for.
    return !GetMasterMode() && controller && controller->GetEnabled() &&
           (controller->GetOptions() & doSupportGroups) != 0;
}

void TAntipassbackConfiguration::AddDoor(TPhysicalDoor* door) {
    TController* controller = door->GetController();
    TAPB_Minihost* minihost = FMinihosts.GetItemByController(GetApbMaster(controller));
    TRoom *a = nullptr, *b = nullptr;
    GetRoomsNearDoor(door, a, b);
    // A door that is not guarded lets people move unseen, so its rooms must count as one zone.
    // With perimeter-only set, a door between two rooms merges them, while a guarded door to the
    // outside, where a or b is none, remains a pass. Merges also go to the global minihost so that
    // Prepare can carry them to other minihosts; passes stay local.
    if (door->GetAntipassback() == apbNone || (FPerimeterOnly && a && b) ||
        (GetMasterMode() && controller->GetApbMaster() != FApbMaster)) {
        minihost->MergeRooms(a, b);
        FGlobalMinihost.MergeRooms(a, b);
    } else {
        minihost->AddPass(a, b);
    }
}

void TAntipassbackConfiguration::AddControllerData(TController* controller) {
    TPhysicalDoor* door0 = GetControllerDoor(controller, 0);
    TPhysicalDoor* door1 = GetControllerDoor(controller, 1);
    auto guarded = [](const TPhysicalDoor* door) { return door && door->GetAntipassback() != apbNone; };
    // One guarded door is enough for a record; the other may be missing or unguarded.
    if (!guarded(door0) && !guarded(door1)) return;
    TAPB_Minihost* minihost = FMinihosts.GetItemByController(GetApbMaster(controller));
    TRoom *a1 = nullptr, *a2 = nullptr, *b1 = nullptr, *b2 = nullptr;
    TAPBLocalZones zones = EmptyAPBLocalZones;
    if (door0) {
        GetRoomsNearDoor(door0, a1, a2);
        if (door1 == door0) {
            TPhysicalAccessPoint* entrance = door0->GetPhysicalEntrance();
            const TReader* entranceReader = entrance ? entrance->GetReader() : nullptr;
            const TReader* reader0 = controller->GetReadersCount() > 0 ? controller->GetReaders(0) : nullptr;
            // Point 0 must describe the way its own reader leads, and point 1 the opposite way.
            // Say the entrance leads from the hall into the lab: if reader 0 is not the entrance
            // reader, a1 becomes the hall and a2 the lab, and b1 is the lab and b2 the hall.
            if (reader0 != entranceReader) std::swap(a1, a2);
            b1 = a2;
            b2 = a1;
        }
    }
    if (door1 && door1 != door0) GetRoomsNearDoor(door1, b1, b2);
    if (!GetMasterMode()) {
        if (!door0) {
            a1 = b1;
            a2 = b2;
        }
        // The set holds the zones nearer to a2, the room being left, than to a1, the room being
        // entered. Unless one door serves both points, the zone of a1 is added as well. In master
        // mode the set stays empty.
        minihost->GetExternalZones(a1, a2, zones);
        if (door0 != door1) ZoneSetInclude(zones, minihost->GetRoomZone(a1));
    }
    // A side without a door has no rooms of its own; when its outside is unknown to the minihost (no
    // door of it leads outside) that side loads no zone.
    auto zoneOf = [&](const TRoom* room, const TPhysicalDoor* door) {
        if (!door && !minihost->HasRoom(room)) return NoAPBZone;
        return minihost->GetRoomZone(room);
    };
    // In global mode a controller without a first door takes the second door's rooms for both sides.
    const TPhysicalDoor* sideA = door0 ? door0 : GetMasterMode() ? nullptr : door1;
    // The order is to and from for point 0, then for point 1. In master mode without a first door
    // a1 and a2 are still none, so both get the outside's zone, or NoAPBZone if the minihost does
    // not know the outside.
    FControllerData.Add(controller, zoneOf(a1, sideA), zoneOf(a2, sideA), zoneOf(b1, door1),
                        zoneOf(b2, door1), zones);
}

void TAntipassbackConfiguration::AddNeighbourhood(TController* controller) {
    // This can create a minihost for a controller that has none yet; it has no rooms, so it yields
    // no records in either direction.
    TAPB_Minihost* minihost = FMinihosts.GetItemByController(controller);
    for (int32_t n = 0; n < FMinihosts.GetCount(); ++n) {
        TAPB_Minihost* neighbour = FMinihosts.GetItem(n);
        if (neighbour == minihost) continue;
        // Starts empty for each neighbour, so a zone is recorded once per neighbour, through its
        // first shared room. The outside counts as a room here: two minihosts that both lead
        // outside share it.
        TAPBLocalZones handled = EmptyAPBLocalZones;
        for (int32_t i = 0; i < minihost->GetRoomCount(); ++i) {
            TRoom* room = minihost->GetRoom(i);
            const uint8_t zone = minihost->GetRoomZone(room);
            if (ZoneSetContains(handled, zone) || !neighbour->HasRoom(room)) continue;
            FNeighbourhoods.Add(controller, neighbour->GetController(), zone, neighbour->GetRoomZone(room));
            ZoneSetInclude(handled, zone);
        }
    }
}

void TAntipassbackConfiguration::Prepare() {
    // Clearing first allows repeated runs, but pointers to minihosts and references to records
    // obtained earlier become invalid.
    FControllerData.Clear();
    FNeighbourhoods.Clear();
    FMinihosts.Clear();
    FGlobalMinihost.Clear();
    if (Doors)
        for (int32_t i = 0; i < Doors->GetCount(); ++i)
            if (auto* door = dynamic_cast<TPhysicalDoor*>(Doors->GetDoor(i)); door && IsEnabledDoor(door))
                AddDoor(door);
    // Rooms merged anywhere are one zone in every minihost that knows both.
    for (int32_t i = 0; i < FGlobalMinihost.GetRoomCount(); ++i)
        for (int32_t j = i + 1; j < FGlobalMinihost.GetRoomCount(); ++j) {
            TRoom* first = FGlobalMinihost.GetRoom(i);
            TRoom* second = FGlobalMinihost.GetRoom(j);
            if (FGlobalMinihost.GetRoomZoneNumber(first) != FGlobalMinihost.GetRoomZoneNumber(second))
                continue;
            // Needed because the merging doors may belong to different minihosts. If one merges R1
            // with R2 and another R2 with R3, a third that knows only R1 and R3 must still see one
            // zone. Requiring both rooms keeps MergeRooms from adding rooms a minihost has no door
            // to.
            for (int32_t m = 0; m < FMinihosts.GetCount(); ++m) {
                TAPB_Minihost* minihost = FMinihosts.GetItem(m);
                if (minihost->HasRoom(first) && minihost->HasRoom(second))
                    minihost->MergeRooms(first, second);
            }
        }
    // Zone numbers are final from here on. Without a device list the minihosts keep their zones,
    // but there are no controller records or neighbourhoods.
    if (!Devices) return;
    // The static_cast relies on the check before it, which accepts only devices that a
    // dynamic_cast finds to be controllers.
    for (int32_t i = 0; i < Devices->GetCount(); ++i)
        if (IsEnabledDoorControllerWithEnabledDoors(Devices->GetDevice(i)))
            AddControllerData(static_cast<TController*>(Devices->GetDevice(i)));
    for (int32_t i = 0; i < Devices->GetCount(); ++i)
        if (IsEnabledMinihost(Devices->GetDevice(i)))
            AddNeighbourhood(static_cast<TController*>(Devices->GetDevice(i)));
}

bool TAntipassbackConfiguration::GetRoomZoneForMinihost(const TController* controller, const TRoom* room,
                                                        uint8_t& zone) const {
    const TAPB_Minihost* minihost = FMinihosts.GetMinihostItem(controller);
    if (!minihost) return false;
    // A room the minihost does not know may be merged system-wide with one it does. Any such room
    // will do, since Prepare has given all of them in this minihost the same zone, so the first
    // match ends the search.
    if (!minihost->HasRoom(room) && FGlobalMinihost.HasRoom(room)) {
        const int32_t globalZone = FGlobalMinihost.GetRoomZoneNumber(room);
        for (int32_t i = 0; i < FGlobalMinihost.GetRoomCount(); ++i) {
            TRoom* other = FGlobalMinihost.GetRoom(i);
            if (FGlobalMinihost.GetRoomZoneNumber(other) == globalZone && minihost->HasRoom(other)) {
                room = other;
                break;
            }
        }
    }
    // On failure zone is left as the caller had it.
    if (!minihost->HasRoom(room)) return false;
    zone = minihost->GetRoomZone(room);
    return true;
}

} // namespace kord
