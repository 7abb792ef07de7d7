/*
 * Shows the hardware side of the model as one tree, with folders for what hangs on no device. Fill
 * walks the collections from their roots and UpdateObject takes a single changed object, but both
 * end in the same Add methods, so an object gets its place by the same rules either way. An Add
 * method decides whether the object is shown, finds the parent node and passes both to AddObject,
 * also when the answer is no, so that an old node goes. GetNodeObject and FindNode translate
 * between nodes and objects in opposite directions and must be changed together.
 */
#include "desk/trees/frameHardwareView.h"

#include "core/access/AccessPoint.h"
#include "core/access/Room.h"
#include "core/access/RoomGroup.h"
#include "core/drawings/Loop.h"
#include "core/drawings/MyDrawing.h"
#include "core/hardware/Controller.h"
#include "core/hardware/ControllerGroup.h"
#include "core/hardware/DeviceScheduledManagement.h"
#include "core/hardware/Elevator.h"
#include "core/hardware/Fuse.h"
#include "core/hardware/Host.h"
#include "core/hardware/Input.h"
#include "core/hardware/Output.h"
#include "core/hardware/PhysicalAccessPoint.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/hardware/Port.h"
#include "core/hardware/Reader.h"
#include "core/hardware/ReaderDevice.h"
#include "core/registry/KordRegistry.h"
#include "core/settings/Settings.h"
#include "desk/common/MainWindowSite.h"
#include "desk/common/ObjectImages.h"
#include "desk/common/OperatorRights.h"
#include "desk/common/UnpluggedUnitsNode.h"
#include "desk/common/WindowNotificationEvent.h"
#include "link/framework/DeviceDriver.h"
#include "rtl/DeviceTypes.h"
#include "rtl/UndoOnFailure.h"

#include <QtGui/QAction>
#include <QtGui/QPalette>
#include <QtWidgets/QMenu>
#include <QtWidgets/QTreeWidget>

namespace kord {

const char* const SUnpluggedUnits = "Unplugged units";
const char* const SRoomsFolder = "Rooms";
const char* const SPlansFolder = "Plans";
const char* const SLoopsFolder = "Loops";
const char* const SLoopIndicationTypesFolder = "Loop indication types";
const char* const SScheduledManagementFolder = "Scheduled management";

namespace {

// The controller-type code whose ports other than the medium-2 one are not shown.
constexpr int32_t HardwareTreeType10 = 10;
constexpr uint8_t HardwareTreeType10Media = 2;

QString HardwareNodeName(const TModelObject* object) {
    return QString::fromStdString(object->GetName());
}

// "name (caption)" for an element with a caption.
QString HardwareElementCaption(const TDeviceElement* element) {
    // An element "Reader 1" with the caption "Gate" becomes "Reader 1 (Gate)"; without a caption
    // the name stands alone.
    const std::string& caption = element->GetCaption();
    if (caption.empty()) return HardwareNodeName(element);
    // Put together before the one conversion: appending to a QString grows it twice per node.
    const std::string& name = element->GetName();
    std::string text;
    // The 3 is for the space and the two brackets: 8 + 4 + 3 = 15 characters in that example, so
    // the text is allocated once.
    text.reserve(name.size() + caption.size() + 3);
    text.append(name).append(" (").append(caption).append(")");
    return QString::fromStdString(text);
}

} // namespace

TframeHardwareView::TframeHardwareView(QWidget* parent) : TframeFolderTreeView(parent) {
    setObjectName("frameHardwareView");
    // These are the classes AddByClass has a branch for. A kind added in one place belongs in the
    // other as well.
    for (int32_t classId :
         {_Device, _Port, _PhysicalDoor, _AccessPoint, _ControllerGroup, _Reader, _Input, _Output, _Fuse,
          _Room, _Elevator, _Loop, _LoopIndicationType, _Plan, _DeviceScheduledManagement})
        RegisterDisplayedClass(classId);
}

TframeHardwareView::~TframeHardwareView() = default;

// --- lifecycle and folders

void TframeHardwareView::Activate() {
    // Kept in a field because PortShown asks for it for every port and device. It is read before
    // the base class takes over, and a change of the setting takes effect at the next Activate or
    // Rebuild only.
    FSerialDeviceEnabled = KordRegistry().Data()->SerialDeviceEnabled;
    TframeFolderTreeView::Activate();
}

void TframeHardwareView::Rebuild() {
    if (!GetActive()) return;
    FSerialDeviceEnabled = KordRegistry().Data()->SerialDeviceEnabled;
    TframeFolderTreeView::Rebuild();
}

std::vector<QTreeWidgetItem**> TframeHardwareView::FolderNodes() {
    // Addresses of the fields are returned, not their values, because folder nodes come and go
    // while the tree lives. A new folder has to be entered here, in CreateRootNodes, in
    // CanRemoveEmptyParent and in both translations between nodes and objects.
    return {&FUnpluggedUnitsNode,     &FRoomsNode, &FPlansNode, &FLoopsNode, &FLoopIndicationTypesNode,
            &FScheduledManagementNode};
}

void TframeHardwareView::CreateRootNodes() {
    // The last argument is the folder's bit in FDisplayedElements; a folder whose bit is off is
    // not wanted in this tree.
    AddFolderNode(FUnpluggedUnitsNode, nullptr, UnpluggedUnitsImageIndex, UnpluggedUnitsImageIndex,
                  SUnpluggedUnits, FDisplayedElements & deUnpluggedUnits);
    AddFolderNode(FScheduledManagementNode, nullptr, FolderImageIndex, SelectedFolderImageIndex,
                  SScheduledManagementFolder, FDisplayedElements & deScheduledManagement);
    AddFolderNode(FRoomsNode, nullptr, FolderImageIndex, SelectedFolderImageIndex, SRoomsFolder,
                  FDisplayedElements & deRooms);
    AddFolderNode(FLoopsNode, nullptr, FolderImageIndex, SelectedFolderImageIndex, SLoopsFolder,
                  FDisplayedElements & deLoops);
    AddFolderNode(FLoopIndicationTypesNode, nullptr, FolderImageIndex, SelectedFolderImageIndex,
                  SLoopIndicationTypesFolder, FDisplayedElements & deLoopIndicationTypes);
    AddFolderNode(FPlansNode, nullptr, FolderImageIndex, SelectedFolderImageIndex, SPlansFolder,
                  FDisplayedElements & dePlans);
}

// True for the folders and for nodes without an object, which have no purpose once they are empty.
// A controller, port or room group stands for an object of its own and gets false, even after its
// last child has gone.
bool TframeHardwareView::CanRemoveEmptyParent(QTreeWidgetItem* node) {
    TOBPersistent* object = GetNodeObject(node);
    return !object || object == UnpluggedUnitsNode || node == FRoomsNode || node == FPlansNode ||
           node == FLoopsNode || node == FLoopIndicationTypesNode || node == FScheduledManagementNode;
}

void TframeHardwareView::RegisterNotifications() {
    TframeTreeView::RegisterNotifications();
    // Announcing a collection selects its folder.
    const uint32_t select = NotificationMask(nmShowOrSelect);
    // The element type is written out because the collections have different pointer types. Those
    // that do not exist are passed over.
    for (TOBPersistent* collection : std::initializer_list<TOBPersistent*>{
             Plans, Rooms, Loops, LoopIndicationTypes, Elevators, DeviceScheduledManagementSet})
        if (collection) RegisterHandle(this, select, collection);
    // Device sets are registered by class, not by object, because each port has a set of its own.
    // An announced set leads to its port's node through FindNode.
    RegisterHandle(this, select, _DeviceSet);
}

// --- nodes and objects

TOBPersistent* TframeHardwareView::GetNodeObject(QTreeWidgetItem* node) const {
    // Needed before the comparisons below: the field of a folder that is not there is null and
    // would match a null node.
    if (!node) return nullptr;
    if (node == FUnpluggedUnitsNode) return UnpluggedUnitsNode;
    if (node == FRoomsNode) return Rooms;
    if (node == FPlansNode) return Plans;
    if (node == FLoopsNode) return Loops;
    if (node == FLoopIndicationTypesNode) return LoopIndicationTypes;
    if (node == FScheduledManagementNode) return DeviceScheduledManagementSet;
    // Reached only by nodes that are no folders; their object is kept by the base class.
    TOBPersistent* object = TframeTreeView::GetNodeObject(node);
    // A port's node stands for the devices behind it.
    if (auto* port = dynamic_cast<TPort*>(object)) return port->GetDevices();
    return object;
}

QTreeWidgetItem* TframeHardwareView::FindNode(const TOBPersistent* object) const {
    // The collections may be null, so a null object would otherwise be taken for one of them and
    // answered with its folder.
    if (!object) return nullptr;
    if (object == UnpluggedUnitsNode) return FUnpluggedUnitsNode;
    if (object == Rooms) return FRoomsNode;
    if (object == Plans) return FPlansNode;
    if (object == Loops) return FLoopsNode;
    if (object == LoopIndicationTypes) return FLoopIndicationTypesNode;
    if (object == DeviceScheduledManagementSet) return FScheduledManagementNode;
    // The reverse of the port rule in GetNodeObject: a port's device set is looked up as the port.
    // A set whose owner is no port falls through and is looked up as itself.
    if (const auto* devices = dynamic_cast<const TDeviceSet*>(object))
        if (auto* port = dynamic_cast<TPort*>(devices->GetOwner())) return TframeTreeView::FindNode(port);
    return TframeTreeView::FindNode(object);
}

bool TframeHardwareView::IsObjectShown(const TOBPersistent* object) const {
    if (!object) return false;
    // These four count as shown even while their folder has no node, for instance because it is
    // empty and hidden. Everything else needs a node.
    if (object == Plans || object == Rooms || object == Loops || object == LoopIndicationTypes) return true;
    return FindNode(object) != nullptr;
}

bool TframeHardwareView::AcceptObject(TOBPersistent* object) {
    bool accept = false;
    // The external territory goes by the display bit and not by the operator's right, so a tree
    // without deExternalTerritory leaves it out for everybody.
    if (Settings && object == Settings->GetExternalTerritory())
        accept = FDisplayedElements & deExternalTerritory;
    else
        accept = IsObjectPermitted(object);
    // The handler is asked only after the tree's own answer was yes. A refusal by permission is
    // therefore final, and the handler may rely on it.
    if (accept && OnAcceptObject) OnAcceptObject(*this, object, accept);
    return accept;
}

QTreeWidgetItem* TframeHardwareView::UnpluggedUnitsFolder() {
    // Asked for anew at each use instead of once, because an emptied folder may have been removed
    // in the meantime and must come back for its next member.
    AddFolderNode(FUnpluggedUnitsNode, nullptr, UnpluggedUnitsImageIndex, UnpluggedUnitsImageIndex,
                  SUnpluggedUnits, FDisplayedElements & deUnpluggedUnits);
    return FUnpluggedUnitsNode;
}

QTreeWidgetItem* TframeHardwareView::RoomsFolder() {
    AddFolderNode(FRoomsNode, nullptr, FolderImageIndex, SelectedFolderImageIndex, SRoomsFolder,
                  FDisplayedElements & deRooms);
    return FRoomsNode;
}

// Decides whether a port gets a node of its own. When it does not, the devices behind it are still
// shown, directly under the device that owns the port.
bool TframeHardwareView::PortShown(const TPort* port) const {
    // With the registry setting off no port has a node, and the tree shows devices below devices.
    if (!FSerialDeviceEnabled || !port) return false;
    const TDevice* owner = port->GetOwnerDevice();
    if (!owner || IsDeviceTypeSrdMaster(owner->GetTypeCode()) || port->GetConnectedToMaster()) return false;
    // On a device of this type only the port of medium 2 gets a node. A device connected to its
    // port of medium 1 appears directly under the owner.
    if (owner->GetTypeCode() == HardwareTreeType10) {
        const auto* devicePort = dynamic_cast<const TDevicePort*>(port);
        if (!devicePort || devicePort->GetMedia() != HardwareTreeType10Media) return false;
    }
    return true;
}

void TframeHardwareView::UpdateObject(TOBPersistent* object) {
    if (auto* input = dynamic_cast<TInput*>(object)) {
        // The input's own node comes first, then the door that depends on it, found in one of
        // three ways: connected directly, through a physical access point, or as the first door of
        // a controller when that door is two-sided. An input connected to a point without a door
        // does not fall back to the controller's door.
        AddElement(input, 0);
        // The door's picture follows the mask state of the inputs that concern it.
        TModelObject* door = nullptr;
        if (auto* connected = dynamic_cast<TPhysicalDoor*>(input->GetConnectedObject()))
            door = connected;
        else if (auto* point = dynamic_cast<TPhysicalAccessPoint*>(input->GetConnectedObject()))
            door = point->GetPhysicalDoor();
        else if (auto* controller = dynamic_cast<TController*>(input->GetDevice());
                 controller && controller->GetFirstDoor() &&
                 controller->GetFirstDoor()->GetDoorType() == dtTwoSided)
            door = controller->GetFirstDoor();
        // Without Recursive only the door's own node is refreshed; its access points are left as
        // they are.
        if (door) AddDoor(door, 0);
        return;
    }
    // Devices, doors and elevators are updated with what hangs on them, since their children's
    // places depend on them. Other objects are updated alone.
    AddByClass(object, dynamic_cast<TDevice*>(object) || dynamic_cast<TPhysicalDoor*>(object) ||
                               dynamic_cast<TElevator*>(object)
                           ? Recursive
                           : 0);
}

// Picks the Add method by class, and the flags pass through unchanged. Of the device elements only
// readers, inputs, outputs and fuses have nodes; an object that matches no branch is left out
// without a word. Room groups come in as rooms, and AddRoom tells them apart.
void TframeHardwareView::AddByClass(TOBPersistent* object, int flags) {
    if (auto* device = dynamic_cast<TDevice*>(object))
        AddDevice(device, flags);
    else if (auto* port = dynamic_cast<TPort*>(object))
        AddPort(port, flags);
    else if (auto* group = dynamic_cast<TControllerGroup*>(object))
        AddElement(group, flags);
    else if (auto* element = dynamic_cast<TDeviceElement*>(object);
             element && (dynamic_cast<TReader*>(element) || dynamic_cast<TInput*>(element) ||
                         dynamic_cast<TOutput*>(element) || dynamic_cast<TFuse*>(element)))
        AddElement(element, flags);
    else if (auto* door = dynamic_cast<TPhysicalDoor*>(object))
        AddDoor(door, flags);
    else if (auto* elevator = dynamic_cast<TElevator*>(object))
        AddElevator(elevator, flags);
    else if (auto* point = dynamic_cast<TAccessPoint*>(object))
        AddAccessPoint(point, flags);
    else if (auto* room = dynamic_cast<TRoom*>(object))
        AddRoom(room, flags);
    else if (auto* loop = dynamic_cast<TLoop*>(object))
        AddInFolder(loop, FLoopsNode, deLoops, flags);
    else if (auto* type = dynamic_cast<TLoopIndicationType*>(object))
        AddInFolder(type, FLoopIndicationTypesNode, deLoopIndicationTypes, flags);
    else if (auto* plan = dynamic_cast<TPlan*>(object))
        AddInFolder(plan, FPlansNode, dePlans, flags);
    else if (auto* management = dynamic_cast<TDeviceScheduledManagement*>(object))
        AddInFolder(management, FScheduledManagementNode, deScheduledManagement, flags);
}

void TframeHardwareView::AddDevice(TDevice* device, int flags) {
    const bool show = Shows(device, flags);
    // Stays null for the host, which belongs at the top level, and for a device that is not to be
    // shown.
    QTreeWidgetItem* parent = nullptr;
    if (show && !dynamic_cast<THost*>(device)) {
        // Three places are possible: the unplugged folder without a port, the port's node if it
        // has one, and otherwise the node of the port's owner.
        TPort* port = device->GetConnectedPort();
        if (!port)
            parent = UnpluggedUnitsFolder();
        else if (PortShown(port))
            parent = ParentNode(port);
        else
            parent = ParentNode(port->GetOwnerDevice());
    }
    // Called for a hidden device too, so that a node left from an earlier state is taken away.
    AddObject(parent, device, QString(), show);
    if (!(flags & Recursive)) return;
    // The ports are added before anything else below the device, and each brings the devices
    // behind it, so one call on the host builds the connected part of the tree.
    for (int32_t i = 0; device->GetPorts() && i < device->GetPorts()->GetCount(); ++i)
        AddPort(device->GetPorts()->GetPorts(i), Recursive);
    if (auto* controller = dynamic_cast<TController*>(device)) {
        TDevice* service = controller->GetServiceDevice();
        // A slave served by another device shows none of its own elements, doors and groups. The
        // return comes after the loop over the ports, so devices behind the slave still appear.
        if (IsDeviceTypeElevatorSlave(controller->GetTypeCode()) && service && service != controller) return;
        // These elements have no children in the tree, hence no Recursive. The doors below do get
        // it, because their access points hang on them.
        for (TModelSet* set : {controller->GetReaderSet(), controller->GetInputSet(),
                               controller->GetOutputSet(), controller->GetFuseSet()})
            for (int32_t i = 0; set && i < set->GetCount(); ++i)
                AddElement(set->GetItemsAs<TModelObject>(i), 0);
        for (int32_t i = 0; controller->GetDoors() && i < controller->GetDoors()->GetCount(); ++i)
            AddDoor(controller->GetDoors()->GetItemsAs<TModelObject>(i), Recursive);
        for (int32_t i = 0; controller->GetGroups() && i < controller->GetGroups()->GetCount(); ++i)
            AddElement(controller->GetGroups()->GetGroup(i), 0);
    } else if (auto* localReader = dynamic_cast<TLocalReader*>(device)) {
        // A device of this class holds a single reader instead of a set, and may have none.
        if (localReader->GetReader()) AddElement(localReader->GetReader(), 0);
    } else if (auto* printReader = dynamic_cast<TPrintReader*>(device)) {
        if (printReader->GetReader()) AddElement(printReader->GetReader(), 0);
    }
}

void TframeHardwareView::AddPort(TPort* port, int flags) {
    TDevice* owner = port->GetOwnerDevice();
    if (PortShown(port)) {
        // The parent is looked up only for a port that will be shown, so a refused port does not
        // ask for its owner's node.
        const bool show = Shows(port, flags);
        AddObject(show ? ParentNode(owner) : nullptr, port, QString(), show);
    } else if (TTreeNodeRecord* record = FindNodeInfo(port); record && record->Shown) {
        // No longer shown (the switch went off): its devices go under the owner below.
        AddObject(nullptr, port, QString(), false);
    }
    if (!(flags & Recursive)) return;
    // The devices are walked whether the port has a node or not. AddDevice asks PortShown again
    // and moves them under the port or under its owner, which is how they change places when the
    // registry setting changes.
    for (int32_t i = 0; port->GetDevices() && i < port->GetDevices()->GetCount(); ++i)
        AddDevice(port->GetDevices()->GetItemsAs<TDevice>(i), Recursive);
}

void TframeHardwareView::AddElement(TModelObject* element, int flags) {
    TDevice* device = nullptr;
    QString caption;
    if (auto* group = dynamic_cast<TControllerGroup*>(element)) {
        // A group counts as an element of its controller and hangs on it. An object that is
        // neither a group nor a device element leaves the device null and so gets no node.
        device = group->GetController();
        caption = HardwareNodeName(group);
    } else if (auto* deviceElement = dynamic_cast<TDeviceElement*>(element)) {
        device = deviceElement->GetDevice();
        caption = HardwareElementCaption(deviceElement);
        if (auto* reader = dynamic_cast<TReader*>(element); reader && device) {
            // The readers of an elevator master's floors stand for nothing the operator handles.
            if (reader->GetDeviceIndex() > 0 && IsDeviceTypeElevatorMaster(device->GetTypeCode())) {
                // Only the reader with index 0 of such a device keeps its node; those from 1
                // upwards are passed on as not shown, which also removes a node they had before.
                AddObject(nullptr, element, caption, false);
                return;
            }
            // The reader of an elevator reader device is placed under the device that serves it.
            // Without a serving device it stays under its own.
            if (IsDeviceTypeElevatorReader(device->GetTypeCode()))
                if (TDevice* service = device->GetServiceDevice()) device = service;
        }
    }
    // Without a device there is no place to hang the element, whatever the permission says.
    const bool show = device && Shows(element, flags);
    AddObject(show ? ParentNode(device) : nullptr, element, caption, show);
}

void TframeHardwareView::AddDoor(TModelObject* object, int flags) {
    auto* door = dynamic_cast<TPhysicalDoor*>(object);
    // The parameter has the general type, so an object of another class is passed over here.
    if (!door) return;
    const bool show = Shows(door, flags);
    QTreeWidgetItem* parent = nullptr;
    QString caption = HardwareNodeName(door);
    if (auto* floor = dynamic_cast<TFloor*>(door)) {
        // A floor named "Door 7" with the floor caption "3" reads "Door 7 (3)".
        caption += " (" + QString::fromStdString(floor->GetFloorCaption()) + ")";
        if (show) {
            TElevator* elevator = floor->GetElevator();
            // The elevator is the first choice, then the controller. A floor with neither goes to
            // the unplugged folder like any other door without a controller.
            parent = elevator                 ? ParentNode(elevator)
                     : floor->GetController() ? ParentNode(floor->GetController())
                                              : UnpluggedUnitsFolder();
        }
        AddObject(parent, door, caption, show);
        // A floor ends here whatever the flags: its access points get no nodes, and AddAccessPoint
        // refuses them too when they are added on their own.
        return;
    }
    if (show) parent = door->GetController() ? ParentNode(door->GetController()) : UnpluggedUnitsFolder();
    AddObject(parent, door, caption, show);
    if (!(flags & Recursive)) return;
    if (door->GetEntrance()) AddAccessPoint(door->GetEntrance(), 0);
    if (door->GetExit()) AddAccessPoint(door->GetExit(), 0);
}

void TframeHardwareView::AddAccessPoint(TModelObject* object, int flags) {
    auto* point = dynamic_cast<TAccessPoint*>(object);
    if (!point) return;
    auto* door = dynamic_cast<TPhysicalDoor*>(point->GetDoor());
    // A point is shown only below an ordinary physical door. One without such a door is passed on
    // as not shown, so its old node goes.
    const bool show = door && !dynamic_cast<TFloor*>(door) && Shows(point, flags);
    AddObject(show ? ParentNode(door) : nullptr, point, QString(), show);
}

void TframeHardwareView::AddElevator(TModelObject* object, int flags) {
    auto* elevator = dynamic_cast<TElevator*>(object);
    if (!elevator) return;
    const bool show = Shows(elevator, flags);
    QTreeWidgetItem* parent = nullptr;
    // A controller's recursion does not reach its elevators, so an elevator looks up its parent
    // itself.
    if (show)
        parent = elevator->GetController() ? ParentNode(elevator->GetController()) : UnpluggedUnitsFolder();
    AddObject(parent, elevator, QString(), show);
    if (!(flags & Recursive)) return;
    for (int32_t i = 0; i < elevator->GetFloorCount(); ++i)
        if (TFloor* floor = elevator->GetFloor(i)) AddDoor(floor, Recursive);
}

void TframeHardwareView::AddRoom(TRoom* room, int flags) {
    // Acceptance is kept apart from Forced here, where the other methods ask Shows for one answer,
    // because the colour below needs to know which of the two put the room in the tree.
    const bool accepted = AcceptObject(room);
    const bool show = accepted || (flags & Forced);
    QTreeWidgetItem* parent = nullptr;
    // Only a room without a parent group goes directly into the folder.
    if (show) parent = room->GetParentGroup() ? ParentNode(room->GetParentGroup()) : RoomsFolder();
    QTreeWidgetItem* node = AddObject(parent, room, QString(), show);
    // A room shown only for a room below it is drawn as cut.
    if (node)
        node->setForeground(
            0, palette().brush(accepted ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    if (!(flags & Recursive)) return;
    if (auto* group = dynamic_cast<TRoomGroup*>(room))
        for (int32_t i = 0; group->GetChildren() && i < group->GetChildren()->GetCount(); ++i)
            AddRoom(group->GetChildren()->GetItemsAs<TRoom>(i), Recursive);
}

void TframeHardwareView::AddInFolder(TModelObject* object, QTreeWidgetItem*& folder, uint8_t bit, int flags) {
    // The folder is handed over as a reference to the field itself, because its title is found by
    // comparing addresses. A copy of the pointer would match none of them and get the title of the
    // last case.
    const bool show = Shows(object, flags);
    // The folder is made only for an object that will be shown, so refused objects do not leave an
    // empty folder behind.
    if (show)
        AddFolderNode(folder, nullptr, FolderImageIndex, SelectedFolderImageIndex,
                      &folder == &FPlansNode                 ? SPlansFolder
                      : &folder == &FLoopsNode               ? SLoopsFolder
                      : &folder == &FLoopIndicationTypesNode ? SLoopIndicationTypesFolder
                                                             : SScheduledManagementFolder,
                      FDisplayedElements & bit);
    // The folder is read after the call above, which may just have set the field.
    AddObject(show ? folder : nullptr, object, QString(), show);
}

void TframeHardwareView::Fill() {
    // Sorting stays off while nodes pour in, so that the tree is not sorted again for each of
    // them.
    DisableSorting();
    {
        // Turns sorting back on if a step in the block throws. The block ends before the ordinary
        // call below, so the normal path goes through that one.
        TUndoOnFailure undoOnFailure([&] { EnableSorting(); });
        if (FDisplayedElements & deUnpluggedUnits) UnpluggedUnitsFolder();
        // Only devices without a port start a walk, the host among them; the others are reached
        // through the port they are connected to and would otherwise be added twice.
        for (int32_t i = 0; Devices && i < Devices->GetCount(); ++i)
            if (auto* device = Devices->GetItemsAs<TDevice>(i); device && !device->GetConnectedPort())
                AddDevice(device, Recursive);
        // Doors with a controller have come with it already, so only those without one are left to
        // add.
        for (int32_t i = 0; Doors && i < Doors->GetCount(); ++i)
            if (auto* door = Doors->GetItemsAs<TPhysicalDoor>(i); door && !door->GetController())
                AddDoor(door, Recursive);
        // The elevators are walked in full, with or without a controller, because AddDevice adds
        // none of them.
        for (int32_t i = 0; Elevators && i < Elevators->GetCount(); ++i)
            AddElevator(Elevators->GetItemsAs<TModelObject>(i), Recursive);
        if ((FDisplayedElements & deExternalTerritory) && Settings && Settings->GetExternalTerritory())
            AddRoom(Settings->GetExternalTerritory(), 0);
        // Rooms and groups are both listed flat in their collections, so no recursion is needed. A
        // room finds its group's node through ParentNode even though the groups are walked after
        // the rooms.
        for (int32_t i = 0; Rooms && i < Rooms->GetCount(); ++i)
            AddRoom(Rooms->GetItemsAs<TRoom>(i), 0);
        for (int32_t i = 0; RoomGroups && i < RoomGroups->GetCount(); ++i)
            AddRoom(RoomGroups->GetRoomGroup(i), 0);
        for (int32_t i = 0; Plans && i < Plans->GetCount(); ++i)
            AddInFolder(Plans->GetItemsAs<TModelObject>(i), FPlansNode, dePlans, 0);
        for (int32_t i = 0; Loops && i < Loops->GetCount(); ++i)
            AddInFolder(Loops->GetItemsAs<TModelObject>(i), FLoopsNode, deLoops, 0);
        for (int32_t i = 0; LoopIndicationTypes && i < LoopIndicationTypes->GetCount(); ++i)
            AddInFolder(LoopIndicationTypes->GetItemsAs<TModelObject>(i), FLoopIndicationTypesNode,
                        deLoopIndicationTypes, 0);
        for (int32_t i = 0; DeviceScheduledManagementSet && i < DeviceScheduledManagementSet->GetCount(); ++i)
            AddInFolder(DeviceScheduledManagementSet->GetItemsAs<TModelObject>(i), FScheduledManagementNode,
                        deScheduledManagement, 0);
    }
    EnableSorting();
}

// --- drops

bool TframeHardwareView::DropObject(TModelObject* object, TOBPersistent* target, bool perform) {
    // With perform false this only answers whether the drop is possible, after the same checks as
    // the real one, so it can be asked while the mouse is still moving.
    if (!object || !target) return false;
    const bool ontoUnplugged = target == UnpluggedUnitsNode;
    if (auto* device = dynamic_cast<TDevice*>(object)) {
        if (dynamic_cast<THost*>(device)) return false;
        TPort* port = nullptr;
        if (!ontoUnplugged) {
            if (!target->GetStorage()) return false;
            port = TDeviceDriver::GetPortForDevice(device->GetTypeCode(), target);
            // A device cannot go behind itself.
            if (!port || (port->GetOwnerDevice() && device->IsParentForDeviceOrEqual(port->GetOwnerDevice())))
                return false;
        }
        // A null port, left by a drop on the unplugged folder, disconnects the device. The
        // identifiers and the version are passed back as they are, so only the connection changes.
        if (perform)
            device->UpdateConnectionParameters(port, device->GetSlavePhysicalId(), device->GetLogicalId(),
                                               device->GetVersion());
        return true;
    }
    if (auto* door = dynamic_cast<TPhysicalDoor*>(object)) {
        if (dynamic_cast<TFloor*>(door)) return false;
        // Null when the target is the unplugged folder, and SetController then detaches the door.
        // The elevator branch below works the same way.
        auto* controller = dynamic_cast<TController*>(target);
        if (!ontoUnplugged && (!controller || !door->ValidateController(controller, door->GetDoorType())))
            return false;
        if (perform) door->SetController(controller);
        return true;
    }
    if (auto* elevator = dynamic_cast<TElevator*>(object)) {
        auto* controller = dynamic_cast<TController*>(target);
        if (!ontoUnplugged && (!controller || !elevator->ValidateController(controller))) return false;
        if (perform) elevator->SetController(controller);
        return true;
    }
    if (auto* room = dynamic_cast<TRoom*>(object)) {
        auto* group = dynamic_cast<TRoomGroup*>(target);
        // Dropping on the Rooms folder leaves the group null and takes the room out of its group.
        // Any other target has to be a group that ValidParent accepts.
        if (target != Rooms && !(group && room->ValidParent(group))) return false;
        if (perform) room->SetParentGroup(group);
        return true;
    }
    return false;
}

// --- the popup menu

QMenu* TframeHardwareView::CreatePopupMenu() {
    auto* menu = new QMenu(this);
    menu->setObjectName("pmnHardware");
    // Without a main window there are no actions to offer, and the caller gets an empty menu
    // instead of null.
    if (!MainWindowSite()) return menu;
    auto add = [](QMenu* to, const char* name) { AddMainWindowAction(to, name); };
    QMenu* newMenu = menu->addMenu("New");
    newMenu->setObjectName("miNew");
    QMenu* deviceMenu = newMenu->addMenu("Device");
    deviceMenu->setObjectName("miNewDevice");
    add(deviceMenu, "acNewDeviceAutodiscovery");
    deviceMenu->addSeparator();
    // The device commands are found by the prefix of their names, so a new action called
    // "acNewDevice" plus a suffix turns up here by itself. The bare "acNewDevice" is left out, and
    // the autodiscovery one already stands above the separator.
    for (QAction* action : MainWindowWidget()->findChildren<QAction*>()) {
        const QString name = action->objectName();
        if (name.startsWith("acNewDevice") && name != "acNewDevice" && name != "acNewDeviceAutodiscovery")
            deviceMenu->addAction(action);
    }
    for (const char* name : {"acNewDoor", "acNewPlan", "acNewRoom", "acNewRoomGroup", "acNewLoop",
                             "acNewLoopIndicationType", "acNewScheduledManagement", "acNewElevator"})
        add(newMenu, name);
    newMenu->addSeparator();
    add(newMenu, "acNewDvrPinetronXM4000");
    add(newMenu, "acNewVideocamera");
    add(menu, "acDeleteObject");
    // Shown only on the host: the command is enabled there alone.
    if (QAction* search = MainWindowSite()->GetAction("acSearchDevices"); search && search->isEnabled())
        menu->addAction(search);
    QMenu* tasks = menu->addMenu("All Tasks");
    tasks->setObjectName("miAllTasks");
    add(tasks, "acDesignPlan");
    add(tasks, "acViewPlan");
    AddPopupMenuEnd(menu);
    return menu;
}

} // namespace kord
