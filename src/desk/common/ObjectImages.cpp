/*
 * Turns a class or a live object into a picture number, and a number or a command name into a
 * resource path and a cached icon. GetObjectImageIndex first tries the classes whose picture it
 * chooses itself, by device state, masked inputs or comments, and otherwise climbs the class
 * definitions until one is in the table. The small arrays are indexed straight by a state of 0 to
 * 2 or by a 0 or 1 for comments. IsClassImageOnly and AllImageIndexes mirror these choices, so a
 * new special class or picture array has to be entered there too.
 */
#include "desk/common/ObjectImages.h"

#include "core/database/objects/ClassDefinitions.h"
#include "core/hardware/CheckedDevice.h"
#include "core/hardware/Controller.h"
#include "core/hardware/Input.h"
#include "core/hardware/PhysicalAccessPoint.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/hardware/ReaderDevice.h"
#include "core/notifications/NotificationTemplate.h"
#include "core/personnel/CardHolder.h"
#include "core/personnel/PersonGroup.h"
#include "core/personnel/Visitor.h"
#include "rtl/DeviceTypes.h"

#include <map>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>

// The pictures live in a static library: nothing would pull them into the program unless asked for.
static void InitKordDeskImages() {
    // Q_INIT_RESOURCE cannot be used inside a namespace, so this function stands before kord
    // opens.
    Q_INIT_RESOURCE(kord_desk_images);
}

namespace kord {

namespace {

// Keyed by class name, so that a class the program does not keep yet simply never matches.
constexpr std::pair<std::string_view, int32_t> ClassImages[] = {
    {"THost", 5},
    {"TControllerGroup", 41},
    {"TCheckedDevice", 7},
    {"TPrintReader", 100},
    {"TDvr", 105},
    {"TVideocamera", 106},
    {"TDevice", 7},
    {"TPort", 9},
    {"TReader", 10},
    {"TInput", 11},
    {"TOutput", 12},
    {"TFuse", 67},
    {"TDoorGroup", 42},
    {"TDoor", 13},
    {"TFloor", 13},
    {"TElevator", 42},
    {"TLoop", 11},
    {"TLoopIndicationType", 39},
    {"TAccessPointGroup", 57},
    {"TAccessPoint", 14},
    {"TModificationType", 92},
    {"TVisitorAccessGroup", 83},
    {"TWTScheme", 51},
    {"TDeviceScheduledManagement", 84},
    {"TNotificationRecipient", 116},
    {"TPersonnelTrash", 64},
    {"TPersonGroup", 17},
    {"TVisitor", 47},
    {"TPerson", 16},
    {"TSchedule", 18},
    {"TWorkSchedule", 128},
    {"TEventMessageGroup", 64},
    {"TReportGroup", 64},
    {"TReport", 31},
    {"TBadge", 36},
    {"TPlan", 48},
    {"TRoomGroup", 52},
    {"TRoom", 49},
    {"TTimeRegistrationRule", 51},
    {"TPersonLocationAdjustment", 51},
    {"TCard", 60},
    {"TOBFieldGroup", 61},
    {"TEventMessage", 62},
    {"TOBField", 63},
    {"TUser", 80},
    {"TDayList", 81},
    {"TAssignment", 51},
    {"TQuickRequest", 31},
    {"TNotificationTemplate", 112},
};

// Disabled, working, not working.
constexpr int32_t PrintReaderImages[3] = {101, 100, 102};
constexpr int32_t HubImages[3] = {117, 118, 119};
constexpr int32_t DeviceImages[3] = {6, 7, 82};
// Indexed by the state of the door's controller. A door without a controller counts as state 0 and
// shows 108.
constexpr int32_t DoorImages[3] = {108, 13, 109};
constexpr int32_t PrintReaderTypeCode = 46;

// Person, person group, visitor, personnel trash; without and with comments.
constexpr int32_t PersonImages[2] = {16, 85};
constexpr int32_t PersonGroupImages[2] = {17, 86};
constexpr int32_t VisitorImages[2] = {47, 88};
constexpr int32_t TrashImages[2] = {64, 87};

// A holder that is neither trash, group nor visitor takes the person's pictures. The count only
// matters as none or some: a visitor with three comments gives index 1 and picture 88, one without
// gives 47.
int32_t CardHolderImageIndex(const TCardHolder& holder) {
    const int32_t commented = holder.GetCommentCount() > 0 ? 1 : 0;
    if (dynamic_cast<const TPersonnelTrash*>(&holder)) return TrashImages[commented];
    if (dynamic_cast<const TPersonGroup*>(&holder)) return PersonGroupImages[commented];
    if (dynamic_cast<const TVisitor*>(&holder)) return VisitorImages[commented];
    return PersonImages[commented];
}

// An operator masked an input of the door: the door's picture says so.
bool DoorHasMaskedInput(const TPhysicalDoor& door) {
    // Precondition: the door has a controller. GetObjectImageIndex tests that before it calls.
    const TController* controller = door.GetController();
    for (int32_t i = 0; i < controller->GetInputsCount(); ++i) {
        const TInput* input = controller->GetInputs(i);
        if (!input || !(input->GetStates() & isMasked)) continue;
        const TModelObject* connected = input->GetConnectedObject();
        // On a two-sided door a masked input of the controller counts whatever it is connected to.
        // Otherwise it must be connected to the door itself or to its entrance or exit. The test
        // for a connected object keeps an unconnected input from matching a door that lacks an
        // entrance or exit, where null would equal null.
        if (door.GetDoorType() == dtTwoSided || connected == &door ||
            (connected && (connected == door.GetPhysicalEntrance() || connected == door.GetPhysicalExit())))
            return true;
    }
    return false;
}

} // namespace

// Compares the definition's own class name with the table and does not look at parents; that climb
// belongs to GetClassImageIndex.
int32_t GetClassDefImageIndex(int32_t classId) {
    const TClassDefinition* definition = GetClassDefPtr(classId);
    if (!definition) return -1;
    for (const auto& [name, index] : ClassImages)
        if (name == definition->ClassName) return index;
    return -1;
}

// The nearest class wins: one without an entry whose parent is TDevice gets 7. A negative parent
// id, or an id without a definition, ends the climb with -1.
int32_t GetClassImageIndex(int32_t classId) {
    for (const TClassDefinition* definition = GetClassDefPtr(classId); definition;
         definition = definition->ParentClassId >= 0 ? GetClassDefPtr(definition->ParentClassId) : nullptr) {
        const int32_t index = GetClassDefImageIndex(definition->ClassId);
        if (index >= 0) return index;
    }
    return -1;
}

int32_t GetDeviceImageState(const TDevice* device) {
    if (!device || !device->GetEnabled()) return 0;
    // Every inquired state other than isNormal counts as not working.
    return device->GetInquiredState() == isNormal ? 1 : 2;
}

// The range test comes first because the state then indexes arrays of three. Type code 46 in state
// 2 gives 102, a hub in the same state 119, and other types 82. A negative type code is kept from
// the hub test, where the cast to unsigned would make it a huge number.
int32_t GetDeviceStateImageIndex(int32_t typeCode, int32_t state) {
    // A state the table does not know shows the plain device.
    if (state < 0 || state > 2) return GetClassImageIndex(_Device);
    if (typeCode == PrintReaderTypeCode) return PrintReaderImages[state];
    if (typeCode >= 0 && IsDeviceTypeHub(static_cast<uint32_t>(typeCode))) return HubImages[state];
    return DeviceImages[state];
}

// Keep this list equal to the casts in GetObjectImageIndex. If a class whose picture varies were
// left out, a window that asks once per class would show one object's state for all of them. Null
// answers false.
bool IsClassImageOnly(const TOBPersistent* object) {
    // The classes GetObjectImageIndex looks at before it falls back on the class's picture.
    return object && !dynamic_cast<const TController*>(object) &&
           !dynamic_cast<const TPrintReader*>(object) && !dynamic_cast<const TCheckedDevice*>(object) &&
           !dynamic_cast<const TPhysicalDoor*>(object) && !dynamic_cast<const TCardHolder*>(object) &&
           !dynamic_cast<const TNotificationTemplate*>(object);
}

// The order of the casts decides: an object that belongs to several of these classes is drawn by
// the first that matches.
int32_t GetObjectImageIndex(const TOBPersistent* object) {
    if (!object) return -1;
    if (dynamic_cast<const TController*>(object) || dynamic_cast<const TPrintReader*>(object)) {
        const auto* device = dynamic_cast<const TDevice*>(object);
        return GetDeviceStateImageIndex(device->GetTypeCode(), GetDeviceImageState(device));
    }
    // A checked device is not judged by polling here: one that should be created shows as working,
    // another as disabled, and state 2 does not occur.
    if (const auto* checked = dynamic_cast<const TCheckedDevice*>(object))
        return GetDeviceStateImageIndex(checked->GetTypeCode(), checked->GetShouldCreate() ? 1 : 0);
    if (const auto* door = dynamic_cast<const TPhysicalDoor*>(object)) {
        const int32_t index = DoorImages[GetDeviceImageState(door->GetController())];
        // Only the working picture, 13, gives way to the masked one. With a disabled or failing
        // controller the door keeps 108 or 109 even if an input is masked.
        if (index == DoorImages[1] && door->GetController() && DoorHasMaskedInput(*door))
            return MaskedDoorImageIndex;
        return index;
    }
    if (const auto* holder = dynamic_cast<const TCardHolder*>(object)) return CardHolderImageIndex(*holder);
    if (dynamic_cast<const TNotificationTemplate*>(object)) return 112;
    return GetClassImageIndex(object->GetClassId());
}

// The set sorts the numbers and drops repeats, such as 64, which serves the folder, the trash and
// several classes.
std::vector<int32_t> AllImageIndexes() {
    std::set<int32_t> indexes = {UnpluggedUnitsImageIndex, FolderImageIndex, SelectedFolderImageIndex,
                                 PersonnelFolderImageIndex, MaskedDoorImageIndex};
    // The battery and signal readings of the Control window's wireless controllers.
    indexes.insert({120, 121, 122, 123, 124, 125, 126, 127, 130});
    for (const auto& entry : ClassImages)
        indexes.insert(entry.second);
    // Inside the list the arrays decay to pointers and lose their length, so the 3 here and the 2
    // below must match their declared sizes.
    for (const int32_t* images : {PrintReaderImages, HubImages, DeviceImages, DoorImages})
        indexes.insert(images, images + 3);
    for (const int32_t* images : {PersonImages, PersonGroupImages, VisitorImages, TrashImages})
        indexes.insert(images, images + 2);
    return {indexes.begin(), indexes.end()};
}

QString ImageResourcePath(int32_t index) {
    // The static's initializer runs once, on the first call, even when the index is negative.
    // CommandImageResourcePath relies on this when it asks for path 0.
    static const bool initialized = (InitKordDeskImages(), true);
    (void)initialized;
    return index < 0 ? QString() : QStringLiteral(":/images/%1.svg").arg(index);
}

QIcon ImageIcon(int32_t index) {
    if (index < 0) return QIcon();
    // Like one image list of the main window for every window: making an icon from its file looks up
    // the picture format's plugin each time. Kept to the end of the program (the desktop's thread alone
    // makes icons).
    static auto* const icons = new std::unordered_map<int32_t, QIcon>();
    auto found = icons->find(index);
    if (found == icons->end()) found = icons->emplace(index, QIcon(ImageResourcePath(index))).first;
    return found->second;
}

QString CommandImageResourcePath(const QString& name) {
    (void)ImageResourcePath(0); // the resources are registered with the first path asked for
    return QStringLiteral(":/images/command-%1.svg").arg(name);
}

QIcon CommandImageIcon(const QString& name) {
    // Never deleted, like the cache in ImageIcon, so static destruction does not destroy icons
    // after the application object is gone. Each distinct name asked for adds an entry that stays.
    static auto* const icons = new std::map<QString, QIcon>();
    auto found = icons->find(name);
    if (found == icons->end()) found = icons->emplace(name, QIcon(CommandImageResourcePath(name))).first;
    return found->second;
}

} // namespace kord
