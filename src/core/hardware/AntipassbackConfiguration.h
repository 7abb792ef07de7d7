#pragma once
// The antipassback topology the controllers enforce, computed on demand from the model (doors with
// their antipassback type, rooms with their entrances and exits, controllers with their parents and
// masters): which rooms form one zone, which zones a pass connects, which zones lie on either side of
// each controller's readers, and which zones neighbouring minihosts share. Nothing of it is stored; the
// drivers build it while they prepare a controller's tables.
//
// Global mode (no master): every controller with a parent controller takes part, and each parent is a
// minihost, the unit within which zones are numbered. Master mode: only the controllers of the given
// radio-bus antipassback master take part, and the master is the single minihost.
#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace kord {

class TController;
class TDevice;
class TPhysicalDoor;
class TRoom;

// Zone numbers 0 to 255 as 32 bytes, bit z of byte z / 8 for zone z (the layout the tables load).
using TAPBLocalZones = std::array<uint8_t, 32>;
inline constexpr TAPBLocalZones EmptyAPBLocalZones{};
// Zone numbers in use are 0 to 254; this one stands for no zone.
inline constexpr uint8_t NoAPBZone = 255;
// A controller's tables hold this many rooms (and so zones) of its minihost.
inline constexpr int32_t MaxAPBRooms = 255;

bool ZoneSetContains(const TAPBLocalZones& zones, int32_t zone);
void ZoneSetInclude(TAPBLocalZones& zones, int32_t zone);
void ZoneSetExclude(TAPBLocalZones& zones, int32_t zone);
TAPBLocalZones ZoneSetUnion(const TAPBLocalZones& a, const TAPBLocalZones& b);
TAPBLocalZones ZoneSetSubtract(const TAPBLocalZones& a, const TAPBLocalZones& b);
bool ZoneSetIsEmpty(const TAPBLocalZones& zones);

extern const char* const STooManyAntipassbackZones;

// The zone map of one minihost. A room reference may be none: none stands for the outside and is a
// room of its own wherever it occurs. The global minihost (no controller) maps the rooms of the whole
// system, which no controller loads: it takes any number of rooms but no passes.
class TAPB_Minihost {
public:
    explicit TAPB_Minihost(TController* controller = nullptr) : FController(controller) {}

    void Clear();
    TController* GetController() const { return FController; }
    void SetController(TController* controller) { FController = controller; }

    // The room's index; a new room gets the next zone, with no passes. A 256th room of a controller's
    // minihost raises STooManyAntipassbackZones and changes nothing.
    int32_t AddRoom(TRoom* room);
    // The zones of the two rooms become passable both ways (b is added first, then a).
    void AddPass(TRoom* a, TRoom* b);
    // The two rooms' zones become one (b is added first, then a); the zones above close the gap, and
    // the passes follow the renumbering so that every pass keeps joining the same rooms.
    void MergeRooms(TRoom* a, TRoom* b);

    int32_t GetRoomIndex(const TRoom* room) const;
    bool HasRoom(const TRoom* room) const { return GetRoomIndex(room) >= 0; }
    int32_t GetRoomCount() const { return FRoomCount; }
    int32_t GetZoneCount() const { return FZoneCount; }
    // EAssertionFailed outside the rooms.
    TRoom* GetRoom(int32_t index) const;
    // EAssertionFailed for a room the minihost does not know (or whose zone no table can hold).
    uint8_t GetRoomZone(const TRoom* room) const;
    // The zone of a known room as a plain number (the global minihost's go past 254).
    int32_t GetRoomZoneNumber(const TRoom* room) const { return ZoneOf(room); }
    const TAPBLocalZones& GetZonePasses(int32_t zone) const { return FZonePasses.at(zone); }
    // The zones one pass away from the given ones, without them.
    void GetDestinations(const TAPBLocalZones& zones, TAPBLocalZones& destinations) const;
    // Every zone nearer to b's side than to a's, b's zone included (the outside goes to b when both
    // sides reach it at once). EAssertionFailed for a room the minihost does not know.
    void GetExternalZones(const TRoom* a, const TRoom* b, TAPBLocalZones& zones) const;

private:
    int32_t ZoneOf(const TRoom* room) const;

    TController* FController = nullptr;
    int32_t FRoomCount = 0;
    std::vector<TRoom*> FRooms;
    std::vector<int32_t> FRoomZones;
    int32_t FZoneCount = 0;
    // One pass set per zone; zones past 255 (global minihost only) have none.
    std::vector<TAPBLocalZones> FZonePasses;
};

// Minihosts by controller, in the order they were added.
class TAPB_Minihosts {
public:
    int32_t GetCount() const { return static_cast<int32_t>(FItems.size()); }
    TAPB_Minihost* GetItem(int32_t index) const { return FItems.at(index).get(); }
    // Created and added when missing.
    TAPB_Minihost* GetItemByController(TController* controller);
    // None when missing.
    TAPB_Minihost* GetMinihostItem(const TController* controller) const;
    void Clear();

private:
    std::vector<std::unique_ptr<TAPB_Minihost>> FItems;
    std::unordered_map<const TController*, TAPB_Minihost*> FByController;
};

struct TAPBControllerData {
    TController* Controller = nullptr;
    // The zones on the two sides of the controller's access points 0 and 1.
    uint8_t ToZone0 = 0;
    uint8_t FromZone0 = 0;
    uint8_t ToZone1 = 0;
    uint8_t FromZone1 = 0;
    TAPBLocalZones ExternalZones{};
};

class TContainer_APB_CtrlData {
public:
    void Add(TController* controller, uint8_t toZone0, uint8_t fromZone0, uint8_t toZone1, uint8_t fromZone1,
             const TAPBLocalZones& zones);
    void Clear() { FItems.clear(); }
    int32_t GetCount() const { return static_cast<int32_t>(FItems.size()); }
    bool ControllerIncludedInAPB(const TController* controller) const;
    // EAssertionFailed outside the records, or for a controller without one.
    const TAPBControllerData& GetItem(int32_t index) const;
    const TAPBControllerData& GetItemByController(const TController* controller) const;

private:
    std::vector<TAPBControllerData> FItems;
};

struct TAPBNeighbourhood {
    TController* Controller = nullptr; // a minihost's controller
    TController* Neighbour = nullptr;  // another minihost's controller
    uint8_t Zone = 0;                  // a zone of the first minihost
    uint8_t NeighbourZone = 0;         // the same room's zone in the neighbour
};

class TContainer_APB_Neighbourhood {
public:
    void Add(TController* controller, TController* neighbour, uint8_t zone, uint8_t neighbourZone);
    void Clear() { FItems.clear(); }
    int32_t GetCount() const { return static_cast<int32_t>(FItems.size()); }
    // EAssertionFailed outside the records.
    const TAPBNeighbourhood& GetItem(int32_t index) const;
    bool IsContain(const TController* controller, const TController* neighbour, uint8_t zone,
                   uint8_t neighbourZone, int32_t& index) const;

private:
    std::vector<TAPBNeighbourhood> FItems;
};

class TAntipassbackConfiguration {
public:
    // perimeterOnly: the system setting GlobalAntipassbackPerimeterOnly. apbMaster: none for global
    // mode, else the radio-bus master. Prepares at once.
    TAntipassbackConfiguration(bool perimeterOnly, TController* apbMaster);

    void Prepare();

    const TAPB_Minihost& GetGlobalMinihost() const { return FGlobalMinihost; }
    const TAPB_Minihosts& GetMinihosts() const { return FMinihosts; }
    const TContainer_APB_CtrlData& GetControllerData() const { return FControllerData; }
    const TContainer_APB_Neighbourhood& GetNeighbourhoods() const { return FNeighbourhoods; }

    // Whether the controller's minihost knows the room (or a room merged with it system-wide); zone is
    // its zone there.
    bool GetRoomZoneForMinihost(const TController* controller, const TRoom* room, uint8_t& zone) const;

    // The configured master; in global mode the device's parent when that is a controller.
    TController* GetApbMaster(const TDevice* device) const;
    // The door of the controller's access point of that index; none where there is none.
    static TPhysicalDoor* GetControllerDoor(const TController* controller, int32_t index);
    // The room the door's logical entrance leads into, and the room it leads out of (none: outside).
    static void GetRoomsNearDoor(const TPhysicalDoor* door, TRoom*& byEntrance, TRoom*& byExit);
    bool IsEnabledDoor(const TPhysicalDoor* door) const;
    bool IsEnabledDoorController(const TDevice* device) const;
    bool IsEnabledDoorControllerWithEnabledDoors(const TDevice* device) const;
    bool IsEnabledMinihost(const TDevice* device) const;
    void AddDoor(TPhysicalDoor* door);
    void AddControllerData(TController* controller);
    void AddNeighbourhood(TController* controller);

private:
    bool GetMasterMode() const { return FApbMaster != nullptr; }

    TAPB_Minihost FGlobalMinihost;
    TAPB_Minihosts FMinihosts;
    TContainer_APB_CtrlData FControllerData;
    TContainer_APB_Neighbourhood FNeighbourhoods;
    bool FPerimeterOnly = false;
    TController* FApbMaster = nullptr;
};

} // namespace kord
