#pragma once
// Chooses hardware-side objects (the computer, ports, controllers and their elements, doors, access
// points, rooms, plans) in two hardware trees. Which kinds may be chosen is a set of bits; moving a
// controller brings what belongs to it. In category mode, used when the frame edits what an operator
// account may see, a whole category (all plans, all rooms, all devices) is held as a flag instead of a
// list of its members; the host sets the flags before binding and reads them after applying.
#include "desk/controls/SelectObjectInTreeView.h"
#include "desk/controls/frameSelect.h"

#include <cstdint>
#include <typeinfo>
#include <unordered_map>

class QLabel;
class QToolButton;

namespace kord {

class TframeHardwareView;

// Object kinds of the hardware selection frame (SetObjectKinds).
inline constexpr uint16_t hkPorts = 0x0001;
inline constexpr uint16_t hkHost = 0x0002;
inline constexpr uint16_t hkPlans = 0x0004;
inline constexpr uint16_t hkRooms = 0x0008;
inline constexpr uint16_t hkControllerGroups = 0x0010;
inline constexpr uint16_t hkReaders = 0x0020;
inline constexpr uint16_t hkInputs = 0x0040;
inline constexpr uint16_t hkOutputs = 0x0080;
inline constexpr uint16_t hkFuses = 0x0100;
inline constexpr uint16_t hkDoors = 0x0200;
inline constexpr uint16_t hkAccessPoints = 0x0400;
inline constexpr uint16_t hkControllers = 0x0800;
inline constexpr uint16_t hkLoops = 0x1000;
inline constexpr uint16_t hkLoopIndicationTypes = 0x2000;
inline constexpr uint16_t hkExternalTerritory = 0x4000;
// Not a kind: devices of elevator-slave types are offered by neither tree.
inline constexpr uint16_t hkHideElevatorSlaves = 0x8000;
inline constexpr uint16_t DefaultHardwareKinds = 0x0FE3;

extern const char* const SAvailableDevices; // "Available devices"
extern const char* const SSelectedDevices;  // "Selected devices"

class TframeHardwareSelect : public TframeSelect {
public:
    explicit TframeHardwareSelect(QWidget* parent = nullptr);
    ~TframeHardwareSelect() override;

    uint16_t GetObjectKinds() const { return FObjectKinds; }
    void SetObjectKinds(uint16_t kinds);
    bool GetShowFolders() const { return FShowFolders; }
    void SetShowFolders(bool show);
    bool GetAutoExpand() const { return FAutoExpand; }
    void SetAutoExpand(bool expand);
    bool GetCategoryMode() const { return FCategoryMode; }
    void SetCategoryMode(bool mode) { FCategoryMode = mode; }
    bool GetAllPlans() const { return FAllPlans; }
    void SetAllPlans(bool value) { FAllPlans = value; }
    bool GetAllRooms() const { return FAllRooms; }
    void SetAllRooms(bool value) { FAllRooms = value; }
    bool GetAllDevices() const { return FAllDevices; }
    void SetAllDevices(bool value) { FAllDevices = value; }

    void ApplySelection() override;
    void RefreshViews() override;

    // Adds the object to the working selection or removes it, with what belongs to it when recursive
    // (a controller's elements, doors, ports and groups; a folder's members). Selecting passes over
    // what the operator may not see.
    void SelectHardware(TOBPersistent* object, bool select, bool recursive);
    // Plans, devices, rooms and doors, each as far as its kinds may be chosen.
    void SelectAll();
    void SelectAllPlans();
    void SelectAllDevices();
    void SelectAllRooms();
    void SelectAllDoors();
    // Category mode: the members of the categories held as flags join the working selection.
    void ExpandCategories();
    // Category mode: each flag from whether the trees show its category wholly on the selected side.
    void UpdateCategoryFlags();
    // Whether the object counts as chosen: its category's flag, or the working selection holds it.
    bool CountsAsSelected(TOBPersistent* object) const;

    // The buttons' handlers. sender: the select-one button or the available tree's control selects,
    // anything else unselects.
    void btnSelectOneClick(QObject* sender);
    void btnSelectAllClick();
    void btnUnselectAllClick();
    void btnInvertSelectionClick();

    TframeHardwareView* frameHardwareUnselected = nullptr;
    TframeHardwareView* frameHardwareSelected = nullptr;
    QLabel* stAvailableDevices = nullptr;
    QLabel* stSelectedDevices = nullptr;
    QToolButton* btnSelectOne = nullptr;
    QToolButton* btnSelectAll = nullptr;
    QToolButton* btnUnselectOne = nullptr;
    QToolButton* btnUnselectAll = nullptr;
    QToolButton* btnInvertSelection = nullptr;

protected:
    void TargetAssigned() override;
    void TargetCleared() override;

private:
    void AcceptNode(TframeHardwareView& tree, TOBPersistent* object, bool& accept);
    void ApplyFolders();
    void ExpandTrees();
    // The kind bit of the object as the trees offer it, resp. as it is moved; 0 for none.
    uint16_t TreeKind(const TOBPersistent* object) const;
    uint16_t MoveKind(const TOBPersistent* object) const;
    // Both kind bits of the object's C++ class, found once per class: a tree asks for thousands of
    // objects on every click.
    struct TClassKinds {
        uint16_t Tree = 0;
        uint16_t Move = 0;
        bool DeviceCategory = false;
    };
    const TClassKinds& ClassKinds(const TOBPersistent* object) const;
    // With hkHideElevatorSlaves: a device of an elevator-slave type, or an element of one.
    bool IsHiddenElevatorSlave(const TOBPersistent* object) const;
    // The members the target set gets in category mode: what the operator may see, without the
    // categories held as flags.
    std::vector<TOBPersistent*> Normalize() const;
    // A whole category may be held as a flag only by an operator who sees all of it.
    bool CategoryAllowed(int32_t classRight) const;

    uint16_t FObjectKinds = DefaultHardwareKinds;
    bool FAutoExpand = false;
    bool FShowFolders = false;
    bool FCategoryMode = false;
    bool FAllPlans = false;
    bool FAllRooms = false;
    bool FAllDevices = false;
    mutable std::unordered_map<const std::type_info*, TClassKinds> FClassKinds;
};

// The node mover of the hardware frame: each object taken goes through SelectHardware, recursively for
// the clicked node only (an emptied folder's other children were moved on their own or stay).
class TSelectHardwareInTreeView : public TSelectObjectInTreeView {
public:
    TSelectHardwareInTreeView(TframeHardwareSelect& frame, bool select);

protected:
    void MoveObject(TOBPersistent* object) override;

private:
    TframeHardwareSelect& FHardwareFrame;
};

} // namespace kord
