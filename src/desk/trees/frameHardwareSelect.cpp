/*
 * Splits hardware-side objects between two trees by one question, whether an object counts as
 * selected, so a change of the working selection decides the side a node appears on. AcceptNode
 * answers for both trees from the permission, the kind bits and CountsAsSelected. Buttons and
 * double clicks change the selection, bring the trees up to date and end with DoChange. In
 * category mode a flag outranks the selection: ExpandCategories lists its members on binding,
 * UpdateCategoryFlags reads flags back from the trees, and Normalize leaves flagged members out of
 * what is written. The trees must be current before flags are read from them.
 */
#include "desk/trees/frameHardwareSelect.h"

#include "core/access/AccessPoint.h"
#include "core/access/Door.h"
#include "core/access/Room.h"
#include "core/access/RoomGroup.h"
#include "core/drawings/Loop.h"
#include "core/drawings/MyDrawing.h"
#include "core/hardware/Controller.h"
#include "core/hardware/ControllerGroup.h"
#include "core/hardware/Elevator.h"
#include "core/hardware/Fuse.h"
#include "core/hardware/Host.h"
#include "core/hardware/Input.h"
#include "core/hardware/Output.h"
#include "core/hardware/PhysicalAccessPoint.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/hardware/Port.h"
#include "core/hardware/Reader.h"
#include "core/settings/Settings.h"
#include "desk/common/OperatorRights.h"
#include "desk/common/UnpluggedUnitsNode.h"
#include "desk/trees/frameHardwareView.h"
#include "rtl/DeviceTypes.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeWidget>

#include <unordered_set>

namespace kord {

const char* const SAvailableDevices = "Available devices";
const char* const SSelectedDevices = "Selected devices";

namespace {

// Any kind of the device category: what SelectAllDevices walks the devices for.
constexpr uint16_t DeviceCategoryKinds =
    hkPorts | hkHost | hkControllerGroups | hkReaders | hkInputs | hkOutputs | hkFuses | hkControllers;

bool InDeviceCategory(const TOBPersistent* object) {
    return dynamic_cast<const TDevice*>(object) || dynamic_cast<const TPort*>(object) ||
           dynamic_cast<const TControllerGroup*>(object) || dynamic_cast<const TDeviceElement*>(object);
}

// A null set counts as an empty one and null items are passed over, so callers hand in collections
// unchecked. The walk goes by index: a visit that removed an item from this same set would make it
// skip the next one.
void ForEachItem(const TOBSet* set, const std::function<void(TOBPersistent*)>& visit) {
    for (int32_t i = 0; set && i < set->GetCount(); ++i)
        if (TOBPersistent* item = set->GetItems(i)) visit(item);
}

} // namespace

TframeHardwareSelect::TframeHardwareSelect(QWidget* parent) : TframeSelect(parent) {
    setObjectName("frameHardwareSelect");
    frameHardwareUnselected = new TframeHardwareView(this);
    frameHardwareUnselected->setObjectName("frameHardwareUnselected");
    frameHardwareSelected = new TframeHardwareView(this);
    frameHardwareSelected->setObjectName("frameHardwareSelected");
    for (TframeHardwareView* tree : {frameHardwareUnselected, frameHardwareSelected}) {
        tree->SetHideEmptyFolders(true);
        tree->SetNotifyOptions(0);
        // No folder to begin with, which agrees with the defaults: FShowFolders is off and the
        // kinds 0x0FE3 lack the external territory bit 0x4000, so ApplyFolders would come to 0 as
        // well.
        tree->SetDisplayedElements(0);
        tree->SetObjectMovesEnabled(false);
        tree->GetTreeControl()->setContextMenuPolicy(Qt::NoContextMenu);
        // The tree asks this only about objects it has already accepted itself, so the frame can
        // narrow what is shown but not widen it.
        tree->OnAcceptObject = [this](TframeHardwareView& sender, TOBPersistent* object, bool& accept) {
            AcceptNode(sender, object, accept);
        };
        // The tree's control is passed as the sender because btnSelectOneClick tells the direction
        // by it: a double click in the available tree selects, one in the other tree unselects.
        tree->OnDoubleClick = [this](TframeTreeView& sender) { btnSelectOneClick(sender.GetTreeControl()); };
    }
    stAvailableDevices = new QLabel(SAvailableDevices, this);
    stAvailableDevices->setObjectName("stAvailableDevices");
    stSelectedDevices = new QLabel(SSelectedDevices, this);
    stSelectedDevices->setObjectName("stSelectedDevices");
    btnSelectOne = MakeGlyphButton("btnSelectOne", ">", "Select");
    btnSelectAll = MakeGlyphButton("btnSelectAll", ">>", "Select all");
    btnUnselectOne = MakeGlyphButton("btnUnselectOne", "<", "Unselect");
    btnUnselectAll = MakeGlyphButton("btnUnselectAll", "<<", "Unselect all");
    btnInvertSelection = MakeGlyphButton("btnInvertSelection", "<>", "Invert selection");
    LayOutTwoTrees(stAvailableDevices, frameHardwareUnselected, stSelectedDevices, frameHardwareSelected,
                   {btnSelectOne, btnSelectAll, btnUnselectOne, btnUnselectAll, btnInvertSelection});
    QObject::connect(btnSelectOne, &QToolButton::clicked, this, [this] { btnSelectOneClick(btnSelectOne); });
    QObject::connect(btnUnselectOne, &QToolButton::clicked, this,
                     [this] { btnSelectOneClick(btnUnselectOne); });
    QObject::connect(btnSelectAll, &QToolButton::clicked, this, [this] { btnSelectAllClick(); });
    QObject::connect(btnUnselectAll, &QToolButton::clicked, this, [this] { btnUnselectAllClick(); });
    QObject::connect(btnInvertSelection, &QToolButton::clicked, this, [this] { btnInvertSelectionClick(); });
}

TframeHardwareSelect::~TframeHardwareSelect() {
    // The trees must not ask a half-destroyed frame what to accept.
    for (TframeHardwareView* tree : {frameHardwareUnselected, frameHardwareSelected}) {
        // The trees are child widgets, destroyed with the QWidget base after this class's own
        // fields are gone. The handler is dropped before Deactivate, so that neither that call nor
        // the later destruction can reach AcceptNode.
        tree->OnAcceptObject = nullptr;
        tree->Deactivate();
    }
}

// --- settings

void TframeHardwareSelect::SetObjectKinds(uint16_t kinds) {
    // Unchanged kinds end here because ApplyFolders refills active trees from the start.
    if (kinds == FObjectKinds) return;
    FObjectKinds = kinds;
    ApplyFolders();
}

void TframeHardwareSelect::SetShowFolders(bool show) {
    if (show == FShowFolders) return;
    FShowFolders = show;
    ApplyFolders();
}

// Unlike the two setters above, this one does not compare first: setting true again reopens the
// nodes the operator has closed, since RefreshViews ends in ExpandTrees.
void TframeHardwareSelect::SetAutoExpand(bool expand) {
    FAutoExpand = expand;
    RefreshViews();
}

// Translates kind bits into the folders the trees may have. With folders on and kinds 0x0808
// (rooms and controllers) the result is deRooms and deUnpluggedUnits. With folders off only the
// external territory bit can remain.
void TframeHardwareSelect::ApplyFolders() {
    uint8_t elements = 0;
    if (FShowFolders) {
        if (FObjectKinds & hkPlans) elements |= dePlans;
        if (FObjectKinds & hkRooms) elements |= deRooms;
        if (FObjectKinds & hkLoops) elements |= deLoops;
        if (FObjectKinds & hkLoopIndicationTypes) elements |= deLoopIndicationTypes;
        // Doors ask for this folder as much as controllers do: a door without a controller is
        // placed there by the tree.
        if (FObjectKinds & (hkDoors | hkControllers)) elements |= deUnpluggedUnits;
    }
    // The external territory is no folder but a room of its own: without it the trees would never
    // offer it, however the kinds ask for it.
    if (FObjectKinds & hkExternalTerritory) elements |= deExternalTerritory;
    for (TframeHardwareView* tree : {frameHardwareUnselected, frameHardwareSelected}) {
        tree->SetDisplayedElements(elements);
        // The folders are made when a tree is filled from the start.
        if (tree->GetActive()) {
            // Refilling the trees costs no choice, as the working selection belongs to the frame
            // and AcceptNode sorts the objects by it again.
            tree->Deactivate();
            ActivateTree(*tree);
        }
    }
    ExpandTrees();
}

// --- binding and views

void TframeHardwareSelect::TargetAssigned() {
    TframeSelect::TargetAssigned();
    // The flags arrive from the host without their members. Listing the members now gives the
    // working selection real entries for them, so the selection alone can answer for an object
    // once its flag is dropped.
    if (FCategoryMode) ExpandCategories();
    ActivateTree(*frameHardwareUnselected);
    ActivateTree(*frameHardwareSelected);
    ExpandTrees();
}

void TframeHardwareSelect::TargetCleared() {
    TframeSelect::TargetCleared();
    frameHardwareUnselected->Deactivate();
    frameHardwareSelected->Deactivate();
}

// Both trees are rebuilt together because an object that enters one has to leave the other. A tree
// that is not active ignores Rebuild, so this may be called with no target bound.
void TframeHardwareSelect::RefreshViews() {
    frameHardwareUnselected->Rebuild();
    frameHardwareSelected->Rebuild();
    ExpandTrees();
}

void TframeHardwareSelect::ExpandTrees() {
    if (!FAutoExpand) return;
    frameHardwareUnselected->GetTreeControl()->expandAll();
    frameHardwareSelected->GetTreeControl()->expandAll();
}

// --- kinds and acceptance

const TframeHardwareSelect::TClassKinds& TframeHardwareSelect::ClassKinds(const TOBPersistent* object) const {
    // The object must not be null: typeid of a dereferenced null pointer throws std::bad_typeid,
    // and the callers check before they come here. The key is the address of the dynamic type's
    // type_info; if a class had two such objects, it would merely get two equal entries.
    const std::type_info* type = &typeid(*object);
    auto found = FClassKinds.find(type);
    if (found != FClassKinds.end()) return found->second;
    // The first match wins, so the host is caught as hkHost before the controller test is reached.
    // A class matching no test keeps 0 and is offered by neither tree.
    TClassKinds kinds;
    if (dynamic_cast<const TPort*>(object))
        kinds.Tree = hkPorts;
    else if (dynamic_cast<const THost*>(object))
        kinds.Tree = hkHost;
    else if (dynamic_cast<const TPlan*>(object))
        kinds.Tree = hkPlans;
    else if (dynamic_cast<const TRoom*>(object))
        kinds.Tree = hkRooms;
    else if (dynamic_cast<const TControllerGroup*>(object))
        kinds.Tree = hkControllerGroups;
    else if (dynamic_cast<const TReader*>(object))
        kinds.Tree = hkReaders;
    else if (dynamic_cast<const TInput*>(object))
        kinds.Tree = hkInputs;
    else if (dynamic_cast<const TOutput*>(object))
        kinds.Tree = hkOutputs;
    else if (dynamic_cast<const TFuse*>(object))
        kinds.Tree = hkFuses;
    else if (dynamic_cast<const TPhysicalDoor*>(object))
        kinds.Tree = hkDoors;
    else if (dynamic_cast<const TPhysicalAccessPoint*>(object) || dynamic_cast<const TAccessPoint*>(object))
        kinds.Tree = hkAccessPoints;
    else if (dynamic_cast<const TController*>(object))
        kinds.Tree = hkControllers;
    // Logical doors (door groups included) are moved as doors; loops and their indication types only
    // come through their folders.
    if (dynamic_cast<const TDoor*>(object))
        kinds.Move = hkDoors;
    else if (dynamic_cast<const TLoop*>(object))
        kinds.Move = hkLoops;
    else if (dynamic_cast<const TLoopIndicationType*>(object))
        kinds.Move = hkLoopIndicationTypes;
    else
        kinds.Move = kinds.Tree;
    kinds.DeviceCategory = InDeviceCategory(object);
    // The reference handed out stays valid when later classes make the map rehash, since
    // unordered_map keeps its elements in place.
    return FClassKinds.emplace(type, kinds).first->second;
}

uint16_t TframeHardwareSelect::TreeKind(const TOBPersistent* object) const {
    if (!object) return 0;
    // The external territory is a room that counts as a kind of its own.
    if (Settings && object == Settings->GetExternalTerritory()) return hkExternalTerritory;
    // The cache knows classes only, so the one room that differs had to be told apart by identity
    // first. With hkRooms (0x0008) alone, the external territory's 0x4000 matches nothing and it
    // is not offered.
    return ClassKinds(object).Tree;
}

uint16_t TframeHardwareSelect::MoveKind(const TOBPersistent* object) const {
    if (!object) return 0;
    if (Settings && object == Settings->GetExternalTerritory()) return hkExternalTerritory;
    return ClassKinds(object).Move;
}

bool TframeHardwareSelect::IsHiddenElevatorSlave(const TOBPersistent* object) const {
    // The option shares the word with the kinds as bit 0x8000. No class is given that bit, so it
    // cannot be mistaken for a kind when the two are masked together.
    if (!(FObjectKinds & hkHideElevatorSlaves) || !object) return false;
    const TDevice* device = dynamic_cast<const TDevice*>(object);
    if (!device)
        if (const auto* element = dynamic_cast<const TDeviceElement*>(object)) device = element->GetDevice();
    if (!device)
        if (const auto* group = dynamic_cast<const TControllerGroup*>(object))
            device = group->GetController();
    // The device is the object itself, the device of an element, or the controller of a group. An
    // object that leads to none of these is not hidden.
    return device && IsDeviceTypeElevatorSlave(static_cast<uint32_t>(device->GetTypeCode()));
}

// The flags are asked before the selection, so deleting an object from the selection does not
// unselect it while its category's flag is on. FAllRooms covers the external territory too, which
// is a TRoom.
bool TframeHardwareSelect::CountsAsSelected(TOBPersistent* object) const {
    if (!object) return false;
    if (FAllPlans && dynamic_cast<const TPlan*>(object)) return true;
    if (FAllRooms && dynamic_cast<const TRoom*>(object)) return true;
    if (FAllDevices && ClassKinds(object).DeviceCategory) return true;
    return GetSelection()->IsContain(object);
}

void TframeHardwareSelect::AcceptNode(TframeHardwareView& tree, TOBPersistent* object, bool& accept) {
    accept = false;
    if (!GetTargetSet() || !IsObjectPermitted(object)) return;
    const uint16_t kind = TreeKind(object);
    if (!(kind & FObjectKinds) || IsHiddenElevatorSlave(object)) return;
    // Compares two booleans so that an acceptable object appears in exactly one tree: a chosen one
    // gives true == true in the selected tree and false == true in the available one.
    accept = (&tree == frameHardwareSelected) == CountsAsSelected(object);
}

bool TframeHardwareSelect::CategoryAllowed(int32_t classRight) const {
    return OperatorRights().GetClassPermitted(static_cast<TOperatorClassRight>(classRight));
}

// --- moving

void TframeHardwareSelect::SelectHardware(TOBPersistent* object, bool select, bool recursive) {
    // Null is let through quietly, as the lookups below (a door's access point, the physical point
    // that serves a logical one) are passed in without a check.
    if (!object) return;
    // A port's node stands for its devices: moving it moves the port, and the port is a folder of its
    // devices even for an operator who may see only some of them.
    bool folder = object == UnpluggedUnitsNode || dynamic_cast<TOBSet*>(object);
    // Whether this is a folder was settled while the object was still the device set. From here on
    // it is the port, and the recursion takes the port's branch instead of the general one for
    // sets.
    if (auto* devices = dynamic_cast<TDeviceSet*>(object))
        if (auto* port = dynamic_cast<TPort*>(devices->GetOwner())) object = port;
    const bool permitted = IsObjectPermitted(object);
    // A folder the operator has no right to is still entered for the sake of its members, while a
    // forbidden single object ends the walk with everything below it. Unselecting is not stopped
    // here, so an object can be taken out even after the right to it is lost.
    if (select && ((!folder && !permitted) || IsHiddenElevatorSlave(object))) return;
    TModelSet& selection = *GetSelection();
    // A kind that may not be chosen is not added but does not end the walk either. The default
    // kinds lack hkControllerGroups, so selecting a group leaves the group out and still takes its
    // child controllers.
    if ((MoveKind(object) & FObjectKinds) && (permitted || !select)) {
        if (select) {
            selection.AddObject(object);
        } else {
            // Taking out one room must end FAllRooms as well, or CountsAsSelected would go on
            // calling that room chosen. The plan and device flags are not touched here;
            // btnSelectOneClick drops them before it moves anything.
            selection.DeleteObject(object);
            if (dynamic_cast<TRoom*>(object)) FAllRooms = false;
        }
        // A door's logical point brings the controller's physical point that serves it.
        if (auto* point = dynamic_cast<TAccessPoint*>(object))
            if (auto* door = dynamic_cast<TPhysicalDoor*>(point->GetDoor()))
                SelectHardware(door->GetCorrespondPhysicalAccessPoint(point), select, false);
    }
    if (!recursive) return;
    const auto descend = [&](TOBPersistent* item) { SelectHardware(item, select, true); };
    if (auto* device = dynamic_cast<TDevice*>(object)) {
        if (auto* controller = dynamic_cast<TController*>(device)) {
            for (TOBSet* set : {static_cast<TOBSet*>(controller->GetInputSet()),
                                static_cast<TOBSet*>(controller->GetOutputSet()),
                                static_cast<TOBSet*>(controller->GetReaderSet()),
                                static_cast<TOBSet*>(controller->GetFuseSet()),
                                static_cast<TOBSet*>(controller->GetDoors())})
                ForEachItem(set, descend);
            ForEachItem(controller->GetGroups(), descend);
        }
        // Ports lead to the devices behind them, and those to their own ports, so selecting the
        // host reaches whatever is connected below it. The walk ends at devices without ports.
        ForEachItem(device->GetPorts(), descend);
    } else if (auto* door = dynamic_cast<TPhysicalDoor*>(object)) {
        for (int32_t i = 0; i < door->GetAccessPointCount(); ++i)
            descend(door->GetAccessPoint(i));
    } else if (auto* elevator = dynamic_cast<TElevator*>(object)) {
        ForEachItem(elevator->GetFloors(), descend);
    } else if (object == UnpluggedUnitsNode) {
        // The host is passed over because it stands at the root of the tree and is no member of
        // this folder, whatever its port says.
        ForEachItem(Devices, [&](TOBPersistent* item) {
            auto* unplugged = dynamic_cast<TDevice*>(item);
            if (unplugged && !dynamic_cast<THost*>(unplugged) && !unplugged->GetConnectedPort())
                descend(unplugged);
        });
    } else if (auto* port = dynamic_cast<TPort*>(object)) {
        ForEachItem(port->GetDevices(), descend);
    } else if (auto* group = dynamic_cast<TControllerGroup*>(object)) {
        ForEachItem(group->GetChildControllers(), descend);
    } else if (auto* roomGroup = dynamic_cast<TRoomGroup*>(object)) {
        ForEachItem(roomGroup->GetChildren(), descend);
    } else if (auto* set = dynamic_cast<TOBSet*>(object)) {
        // Remaining collections, such as the plans or rooms behind a folder node, are entered
        // here. The more specific classes have to be tested before this branch.
        ForEachItem(set, descend);
    }
}

// One object can be reached by several ways: a connected device comes from Devices and again
// through the port it hangs on. The working selection therefore has to bear repeated adds.
void TframeHardwareSelect::SelectAll() {
    SelectAllPlans();
    SelectAllDevices();
    SelectAllRooms();
    SelectAllDoors();
}

void TframeHardwareSelect::SelectAllPlans() {
    // The flag is assigned, not just raised, so this call also turns it off outside category mode
    // or for an operator without the right to the whole category. The members are added either
    // way.
    FAllPlans = FCategoryMode && CategoryAllowed(ocrPlan);
    if (FObjectKinds & hkPlans)
        ForEachItem(Plans, [&](TOBPersistent* plan) { SelectHardware(plan, true, true); });
}

void TframeHardwareSelect::SelectAllDevices() {
    FAllDevices = FCategoryMode && CategoryAllowed(ocrDevice);
    // One device kind among the choosable ones is enough to start the walk, since SelectHardware
    // checks each object's own kind. With hkReaders alone, controllers are walked through but only
    // readers are added.
    if (FObjectKinds & DeviceCategoryKinds)
        ForEachItem(Devices, [&](TOBPersistent* device) { SelectHardware(device, true, true); });
}

void TframeHardwareSelect::SelectAllRooms() {
    FAllRooms = FCategoryMode && CategoryAllowed(ocrRoom);
    if (FObjectKinds & hkRooms) {
        ForEachItem(Rooms, [&](TOBPersistent* room) { SelectHardware(room, true, true); });
        ForEachItem(RoomGroups, [&](TOBPersistent* group) { SelectHardware(group, true, true); });
    }
    // The external territory has a bit of its own, so it is taken even when hkRooms is off.
    if ((FObjectKinds & hkExternalTerritory) && Settings)
        SelectHardware(Settings->GetExternalTerritory(), true, true);
}

void TframeHardwareSelect::SelectAllDoors() {
    // With hkAccessPoints alone the doors are still walked: they are not added themselves, but the
    // recursion brings their points.
    if (FObjectKinds & (hkDoors | hkAccessPoints))
        ForEachItem(Doors, [&](TOBPersistent* door) { SelectHardware(door, true, true); });
}

// --- categories

void TframeHardwareSelect::ExpandCategories() {
    if (!FCategoryMode) return;
    // The members are gathered first and added afterwards, so the selection that CountsAsSelected
    // consults does not change during the walk. Objects chosen one by one pass the test too and
    // are merely added again.
    std::vector<TOBPersistent*> found;
    // Only what the trees could offer: a category's members of other kinds are no choice of anybody's.
    const auto consider = [&](TOBPersistent* object) {
        if ((MoveKind(object) & FObjectKinds) && !IsHiddenElevatorSlave(object) && CountsAsSelected(object) &&
            IsObjectPermitted(object))
            found.push_back(object);
    };
    ForEachItem(Devices, [&](TOBPersistent* item) {
        consider(item);
        if (auto* controller = dynamic_cast<TController*>(item))
            for (TOBSet* set :
                 {controller->GetReaderSet(), controller->GetInputSet(), controller->GetOutputSet()})
                ForEachItem(set, consider);
    });
    ForEachItem(Rooms, consider);
    ForEachItem(RoomGroups, consider);
    ForEachItem(Plans, consider);
    for (TOBPersistent* object : found)
        GetSelection()->AddObject(object);
}

void TframeHardwareSelect::UpdateCategoryFlags() {
    if (!FCategoryMode) {
        FAllPlans = FAllRooms = FAllDevices = false;
        return;
    }
    // A category is whole when its folder is gone from the available tree and present in the
    // selected one. One plan left over keeps the Plans folder on the available side, and FAllPlans
    // becomes false. A folder in neither tree, because it is empty or folders are off, does not
    // count as whole.
    const auto wholly = [&](const TOBPersistent* folder) {
        return folder && !frameHardwareUnselected->FindNode(folder) &&
               frameHardwareSelected->FindNode(folder);
    };
    FAllPlans = wholly(Plans) && CategoryAllowed(ocrPlan);
    FAllRooms = wholly(Rooms) && CategoryAllowed(ocrRoom);
    // Devices have no single folder: the connected ones hang below the host and the others in the
    // unplugged folder, so nothing may remain of either on the available side.
    FAllDevices =
        wholly(Host) && !frameHardwareUnselected->FindNode(UnpluggedUnitsNode) && CategoryAllowed(ocrDevice);
}

// With FAllRooms on and twelve rooms and two readers chosen, only the two readers are returned;
// the host learns of the rooms from the flag. Objects the operator may not see are dropped as
// well.
std::vector<TOBPersistent*> TframeHardwareSelect::Normalize() const {
    std::vector<TOBPersistent*> objects;
    const TModelSet& selection = *GetSelection();
    for (int32_t i = 0; i < selection.GetCount(); ++i) {
        TOBPersistent* object = selection.GetItems(i);
        if (!object || !IsObjectPermitted(object)) continue;
        if (FAllPlans && dynamic_cast<TPlan*>(object)) continue;
        if (FAllRooms && dynamic_cast<TRoom*>(object)) continue;
        if (FAllDevices && InDeviceCategory(object)) continue;
        objects.push_back(object);
    }
    return objects;
}

void TframeHardwareSelect::ApplySelection() {
    if (!FCategoryMode) {
        TframeSelect::ApplySelection();
        return;
    }
    WriteTarget(Normalize());
}

// --- buttons

void TframeHardwareSelect::btnSelectOneClick(QObject* sender) {
    if (!GetTargetSet()) return;
    const bool select = sender == btnSelectOne || sender == frameHardwareUnselected->GetTreeControl();
    if (!select) {
        // A category held as a flag is listed member by member before one of them leaves it.
        if (FAllDevices) {
            // SelectAllDevices raises the flag again in category mode, so it has to be cleared
            // after the call, not before. The same holds for plans and rooms below.
            SelectAllDevices();
            FAllDevices = false;
        }
        if (FAllPlans) {
            SelectAllPlans();
            FAllPlans = false;
        }
        if (FAllRooms) {
            SelectAllRooms();
            FAllRooms = false;
        }
    }
    TSelectHardwareInTreeView(*this, select).Execute(*frameHardwareUnselected, *frameHardwareSelected);
    // Read only now, when the nodes have moved. Unselecting one room dropped all three flags
    // above, and this raises those of the categories that are still whole.
    UpdateCategoryFlags();
    DoChange();
}

void TframeHardwareSelect::btnSelectAllClick() {
    if (!GetTargetSet()) return;
    SelectAll();
    RefreshViews();
    DoChange();
}

void TframeHardwareSelect::btnUnselectAllClick() {
    if (!GetTargetSet()) return;
    // Emptying the selection would not be enough: with a flag left on, its members would stay in
    // the selected tree.
    FAllPlans = FAllRooms = FAllDevices = false;
    GetSelection()->Clear();
    RefreshViews();
    DoChange();
}

void TframeHardwareSelect::btnInvertSelectionClick() {
    if (!GetTargetSet()) return;
    bool plans = false;
    bool devices = false;
    bool rooms = false;
    if (FCategoryMode) {
        // A category with nothing on the selected side will be whole after the inversion. This is
        // asked before anything changes, while the trees still show the old state.
        plans = !frameHardwareSelected->FindNode(Plans);
        devices =
            !frameHardwareSelected->FindNode(Host) && !frameHardwareSelected->FindNode(UnpluggedUnitsNode);
        rooms = !frameHardwareSelected->FindNode(Rooms);
        ExpandCategories();
    }
    // The inversion is everything choosable minus what was chosen before. With A, B and C on offer
    // and A chosen, the snapshot is {A}, SelectAll makes it A, B, C, and the filter leaves B and
    // C.
    TModelSet& selection = *GetSelection();
    std::unordered_set<TOBPersistent*> before;
    for (int32_t i = 0; i < selection.GetCount(); ++i)
        before.insert(selection.GetItems(i));
    SelectAll();
    // What the operator cannot see or choose here stays as it was.
    KeepOnly(selection, [&](TOBPersistent* object) {
        return !before.count(object) || !IsObjectPermitted(object) || !(MoveKind(object) & FObjectKinds);
    });
    if (FCategoryMode) {
        // SelectAll has just raised the flags of the permitted categories, so they are set back to
        // the inverted state before RefreshViews, which places the nodes by them.
        // UpdateCategoryFlags needs the rebuilt trees and comes last.
        FAllPlans = plans && CategoryAllowed(ocrPlan);
        FAllDevices = devices && CategoryAllowed(ocrDevice);
        FAllRooms = rooms && CategoryAllowed(ocrRoom);
    }
    RefreshViews();
    UpdateCategoryFlags();
    DoChange();
}

// --- the node mover

TSelectHardwareInTreeView::TSelectHardwareInTreeView(TframeHardwareSelect& frame, bool select)
    : TSelectObjectInTreeView(frame, select), FHardwareFrame(frame) {}

// Only the first node, the one clicked, is moved with what belongs to it. The null test comes
// before the comparison because the Rooms collection may itself be null.
void TSelectHardwareInTreeView::MoveObject(TOBPersistent* object) {
    FHardwareFrame.SelectHardware(object, GetSelect(), GetFirstNode());
    // The rooms folder holds the room groups as well.
    if (object && object == Rooms) FHardwareFrame.SelectHardware(RoomGroups, GetSelect(), GetFirstNode());
    TSelectObjectInTreeView::MoveObject(object);
}

} // namespace kord
