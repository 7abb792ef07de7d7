/*
 * Builds a controller's parts from the counts and captions its driver reports, and keeps its
 * settings, its live state and its links to other devices. Setup creates the element sets;
 * AfterConstruction then fetches the driver, locks those sets and installs the handlers for doors
 * and groups; DoDestroy undoes the links and handlers before the sets go. Setters record a change
 * first and notify afterwards. Links to a parent group or an ApbMaster have two ends, so they must
 * go through their setters. InitializeControllers provides the global device set and fills in
 * empty group codes.
 */
#include "core/hardware/Controller.h"

#include "core/access/Door.h"
#include "core/database/objects/OBStorage.h"
#include "core/database/objects/OBTransaction.h"
#include "core/hardware/ArveltReaction.h"
#include "core/hardware/ControllerGroup.h"
#include "core/hardware/Elevator.h"
#include "core/hardware/Fuse.h"
#include "core/hardware/Input.h"
#include "core/hardware/Output.h"
#include "core/hardware/PhysicalAccessPoint.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/hardware/Port.h"
#include "core/hardware/Reader.h"
#include "core/hardware/RemoteCallCollection.h"
#include "core/model/Comment.h"
#include "core/model/Root.h"
#include "core/settings/Settings.h"
#include "rtl/DeviceTypes.h"
#include "rtl/Exception.h"

#include <algorithm>
#include <cmath>

namespace kord {

int32_t _Controller = -1;
int32_t _Controller_AccessPoints = -1;
int32_t _Controller_Readers = -1;
int32_t _Controller_Inputs = -1;
int32_t _Controller_Outputs = -1;
int32_t _Controller_Fuses = -1;
int32_t _Controller_Doors = -1;
int32_t _Controller_Groups = -1;
int32_t _Controller_ParentGroup = -1;
int32_t _Controller_DefaultGroup = -1;
int32_t _Controller_IsCardTouchCheck = -1;
int32_t _Controller_CardTouchToAlarm = -1;
int32_t _Controller_Options = -1;
int32_t _Controller_LoadedCardCount = -1;
int32_t _Controller_PhysicalMaximalTemporaryCardCount = -1;
int32_t _Controller_MaximalTemporaryCardCount = -1;
int32_t _Controller_Indication_Normal = -1;
int32_t _Controller_Indication_FreePass = -1;
int32_t _Controller_Indication_Blocking = -1;
int32_t _Controller_Indication_Alarm = -1;
int32_t _Controller_Indication_Enrollment = -1;
int32_t _Controller_Indication_Initialization = -1;
int32_t _Controller_Indication_Loading = -1;
int32_t _Controller_Indication_WaitingPIN = -1;
int32_t _Controller_Indication_AccessGranted = -1;
int32_t _Controller_Indication_AccessDenied = -1;
int32_t _Controller_Indication_GroupAccess = -1;
int32_t _Controller_Indication_NormalWithPIN = -1;
int32_t _Controller_Reactions = -1;
int32_t _Controller_ReactionsEnabled = -1;
int32_t _Controller_BuzzerTimeBlocking = -1;
int32_t _Controller_BuzzerTimeAlarm = -1;
int32_t _Controller_PassageCounterLowerLimit = -1;
int32_t _Controller_PassageCounterUpperLimit = -1;
int32_t _Controller_ApbMaster = -1;
int32_t _Controller_ApbClmAccessDenied = -1;
int32_t _Controller_TimeZone = -1;
int32_t _Controller_LoadedTimeZone = -1;
int32_t _Controller_BatteryLevel = -1;
int32_t _Controller_BatteryVoltage = -1;
int32_t _Controller_SignalStrength = -1;
int32_t _Controller_SignalLevel1 = -1;
int32_t _Controller_SignalLevel2 = -1;
int32_t _Controller_FreePassInput = -1;
int32_t _Controller_MainsPowerFailure = -1;
int32_t _Controller_TamperAlarm = -1;

const char* const SCannotSetSpecifiedGroup = "Cannot set specified group";

static TAutoInitMetadata<TController> ControllerMetadata;
// Both globals are only set to null here. Elevators is among them because InitializeControllers
// also calls InitializeElevators.
static TRootInitialization ControllersInitialization(InitializeControllers, [] {
    Devices = nullptr;
    Elevators = nullptr;
});

namespace {

// A status report is recorded again after this long even when nothing worsened: 10 minutes.
constexpr double StatusRecordPeriod = 1.0 / 144;
constexpr int32_t MinimalCardTouchToAlarm = 1;
constexpr int32_t MaximalCardTouchToAlarm = 255;
// Two models get their ports when their port set changes, and with the Zorvan family hold at least
// this many temporary cards.
constexpr int32_t PortedModelA = 578;
constexpr int32_t PortedModelB = 581;
constexpr int32_t MinimalTemporaryCardMaximum = 1000;
constexpr const char* Rs485PortName = "RS 485";
// Compared with the name of the connected port in CreatePortsOfPortedModels, so this text also
// decides which port is marked as leading to the master.
constexpr const char* EthernetPortName = "Ethernet";
constexpr const char* DefaultGroupName = "Default group";
// The reader type new readers get: the installation's setting, 42-bit before the settings exist.
TReaderType DefaultReaderType() {
    return Settings ? Settings->GetDefaultReaderType() : rt42Bit;
}

bool IsPortedModel(int32_t typeCode) {
    return typeCode == PortedModelA || typeCode == PortedModelB;
}

bool HasTemporaryCardFloor(int32_t typeCode) {
    return IsPortedModel(typeCode) || IsDeviceTypeZorvan(typeCode);
}

// The cast makes the byte signed: 0xA6 is 166 as a plain byte and -90 here.
int8_t LowByte(int32_t level) {
    return static_cast<int8_t>(level & 0xFF);
}

// Takes bits 8 to 15, also signed: 0x0AB0 gives 0x0A, which is 10.
int8_t SecondByte(int32_t level) {
    return static_cast<int8_t>((level >> 8) & 0xFF);
}

// Only the low byte counts, and the limits belong to the better class: -91 is cssWeek, -90 is
// cssNormal, -76 is still cssNormal and -75 is cssGood.
TControllerSignalStrength StrengthOfLevel(int32_t level) {
    const int8_t low = LowByte(level);
    if (low < -90) return cssWeek;
    if (low < -75) return cssNormal;
    return cssGood;
}

} // namespace

// The driver pointer, the clock, the lock flag and the two record times are not registered, so
// they are not part of the stored controller; AfterConstruction fetches the driver and sets the
// lock again.
void TController::InitMetadata() {
    RegisterModelClass<TController, TDevice>(_Controller, "TController")
        .Object<TModelSet>(_Controller_AccessPoints, &TController::FAccessPoints, "FAccessPoints")
        .Object<TModelSet>(_Controller_Readers, &TController::FReaders, "FReaders")
        .Object<TModelSet>(_Controller_Inputs, &TController::FInputs, "FInputs")
        .Object<TModelSet>(_Controller_Outputs, &TController::FOutputs, "FOutputs")
        .Object<TModelSet>(_Controller_Fuses, &TController::FFuses, "FFuses")
        .Object<TModelSet>(_Controller_Doors, &TController::FDoors, "FDoors")
        .Object<TControllerGroupSet>(_Controller_Groups, &TController::FGroups, "FGroups")
        .Object<TControllerGroup>(_Controller_ParentGroup, &TController::FParentGroup, "FParentGroup")
        .Object<TControllerGroup>(_Controller_DefaultGroup, &TController::FDefaultGroup, "FDefaultGroup")
        .Boolean(_Controller_IsCardTouchCheck, &TController::FIsCardTouchCheck, "FIsCardTouchCheck")
        .Integer(_Controller_CardTouchToAlarm, &TController::FCardTouchToAlarm, "FCardTouchToAlarm")
        .Byte(_Controller_Options, &TController::FOptions, "FOptions")
        .Integer(_Controller_LoadedCardCount, &TController::FLoadedCardCount, "FLoadedCardCount")
        .Integer(_Controller_PhysicalMaximalTemporaryCardCount,
                 &TController::FPhysicalMaximalTemporaryCardCount, "FPhysicalMaximalTemporaryCardCount")
        .Integer(_Controller_MaximalTemporaryCardCount, &TController::FMaximalTemporaryCardCount,
                 "FMaximalTemporaryCardCount")
        .Byte(_Controller_Indication_Normal, &TController::FIndicationNormal, "FIndication.Normal")
        .Byte(_Controller_Indication_FreePass, &TController::FIndicationFreePass, "FIndication.FreePass")
        .Byte(_Controller_Indication_Blocking, &TController::FIndicationBlocking, "FIndication.Blocking")
        .Byte(_Controller_Indication_Alarm, &TController::FIndicationAlarm, "FIndication.Alarm")
        .Byte(_Controller_Indication_Enrollment, &TController::FIndicationEnrollment,
              "FIndication.Enrollment")
        .Byte(_Controller_Indication_Initialization, &TController::FIndicationInitialization,
              "FIndication.Initialization")
        .Byte(_Controller_Indication_Loading, &TController::FIndicationLoading, "FIndication.Loading")
        .Byte(_Controller_Indication_WaitingPIN, &TController::FIndicationWaitingPIN,
              "FIndication.WaitingPIN")
        .Byte(_Controller_Indication_AccessGranted, &TController::FIndicationAccessGranted,
              "FIndication.AccessGranted")
        .Byte(_Controller_Indication_AccessDenied, &TController::FIndicationAccessDenied,
              "FIndication.AccessDenied")
        .Byte(_Controller_Indication_GroupAccess, &TController::FIndicationGroupAccess,
              "FIndication.GroupAccess")
        .Byte(_Controller_Indication_NormalWithPIN, &TController::FIndicationNormalWithPIN,
              "FIndication.NormalWithPIN")
        .Object<TModelSet>(_Controller_Reactions, &TController::FReactions, "FReactions")
        .Boolean(_Controller_ReactionsEnabled, &TController::FReactionsEnabled, "FReactionsEnabled")
        .Byte(_Controller_BuzzerTimeBlocking, &TController::FBuzzerTimeBlocking, "FBuzzerTimeBlocking")
        .Byte(_Controller_BuzzerTimeAlarm, &TController::FBuzzerTimeAlarm, "FBuzzerTimeAlarm")
        .Word(_Controller_PassageCounterLowerLimit, &TController::FPassageCounterLowerLimit,
              "FPassageCounterLowerLimit")
        .Word(_Controller_PassageCounterUpperLimit, &TController::FPassageCounterUpperLimit,
              "FPassageCounterUpperLimit")
        .Object<TDevice>(_Controller_ApbMaster, &TController::FApbMaster, "FApbMaster")
        .Boolean(_Controller_ApbClmAccessDenied, &TController::FApbClmAccessDenied, "FApbClmAccessDenied")
        .String(_Controller_TimeZone, &TController::FTimeZone, "FTimeZone")
        .String(_Controller_LoadedTimeZone, &TController::FLoadedTimeZone, "FLoadedTimeZone")
        .Cardinal(_Controller_BatteryLevel, &TController::FBatteryLevel, "FBatteryLevel")
        .Integer(_Controller_BatteryVoltage, &TController::FBatteryVoltage, "FBatteryVoltage")
        .Cardinal(_Controller_SignalStrength, &TController::FSignalStrength, "FSignalStrength")
        .Integer(_Controller_SignalLevel1, &TController::FSignalLevel1, "FSignalLevel1")
        .Integer(_Controller_SignalLevel2, &TController::FSignalLevel2, "FSignalLevel2")
        .Object<TInput>(_Controller_FreePassInput, &TController::FFreePassInput, "FFreePassInput")
        .Boolean(_Controller_MainsPowerFailure, &TController::FMainsPowerFailure, "FMainsPowerFailure")
        .Boolean(_Controller_TamperAlarm, &TController::FTamperAlarm, "FTamperAlarm");
}

TController* TController::Create(TModelSet* set, const std::string& name,
                                 std::shared_ptr<IDeviceDriver> driver, TPort* port, int32_t slavePhysicalId,
                                 int32_t logicalId, int32_t version, TOBPersistent* driverSpecific) {
    return CreateDevice<TController>(set, name, std::move(driver), port, slavePhysicalId, logicalId, version,
                                     driverSpecific);
}

void TController::Setup(std::shared_ptr<IDeviceDriver> driver, TPort* port, int32_t slavePhysicalId,
                        int32_t logicalId, int32_t version, TOBPersistent* driverSpecific) {
    // The driver is passed on as a copy, not moved, because the next line still needs it.
    TDevice::Setup(driver, port, slavePhysicalId, logicalId, version, driverSpecific);
    // A driver of another kind gives null. All counts below are then 0 and the options are empty,
    // so the element sets exist but hold nothing, and no groups are created.
    FControllerDriver = std::dynamic_pointer_cast<IControllerDriver>(driver);
    FOptions = FControllerDriver ? FControllerDriver->GetOptions() : 0;
    const IControllerDriver* d = FControllerDriver.get();
    FReaders = CreateElements(_Reader, "Reader #", d ? d->GetReadersCount() : 0,
                              &IControllerDriver::GetReaderCaption);
    FInputs =
        CreateElements(_Input, "Input #", d ? d->GetInputsCount() : 0, &IControllerDriver::GetInputCaption);
    FOutputs = CreateElements(_Output, "Output #", d ? d->GetOutputsCount() : 0,
                              &IControllerDriver::GetOutputCaption);
    FFuses = CreateElements(_Fuse, "Fuse #", d ? d->GetFusesCount() : 0, &IControllerDriver::GetFuseCaption);
    // With an empty prefix and no caption function the access points are named "1", "2" and so on,
    // and have no caption.
    FAccessPoints = CreateElements(_PhysicalAccessPoint, "", d ? d->GetAccessPointsCount() : 0, nullptr);
    // Needs both the readers and the access points, so it comes after the two sets are filled.
    PairReadersWithAccessPoints();
    FDoors = TPhysicalDoorSet::Create(this, false);
    if (FOptions & doSupportGroups) {
        FGroups = TControllerGroupSet::Create(this);
        // The group set's handler numbers the groups; it is installed after construction, so the first
        // group is numbered here.
        FDefaultGroup = TControllerGroup::Create(this, DefaultGroupName);
        FDefaultGroup->SetIsDefault(true);
    }
    FCardTouchToAlarm = MinimalCardTouchToAlarm;
    FPhysicalMaximalTemporaryCardCount = d ? d->GetTemporaryCardMaximalCount() : 0;
    // The floor that the port-change hook gives these models on every load holds from the start: a new
    // controller is stored as its loaders see it, so that loading it records no change (a load in a
    // workstation's transaction would otherwise write the controller and meet the service's state
    // changes of it).
    if (HasTemporaryCardFloor(GetTypeCode()))
        FPhysicalMaximalTemporaryCardCount =
            std::max(FPhysicalMaximalTemporaryCardCount, MinimalTemporaryCardMaximum);
    // Taken after the floor has been applied: a driver figure of 300 on a model with the floor
    // gives 1000 for both values.
    FMaximalTemporaryCardCount = FPhysicalMaximalTemporaryCardCount;
    // Null stands for "had no parent before", so a controller created under a master is grouped at
    // once. FOptions must be set by now, because the choice depends on doGroupedOnly.
    ValidateGrouping(nullptr);
    SetIndication(DefaultIndication);
    if (IsDeviceTypeArveltSlave(GetTypeCode())) FReactions = TModelSet::Create(this, _ArveltReaction, false);
    SetFixedElementUsage();
}

TModelSet* TController::CreateElements(int32_t classId, const std::string& prefix, int32_t count,
                                       TCaptionFunction caption) {
    TModelSet* set = TModelSet::Create(this, classId, false);
    // Sorting is off before the first element is added, so the elements stay in the order of their
    // index and GetReaders(i) or GetInputs(i) finds the one created with index i.
    set->SetSorted(false);
    PopulateElements(set, classId, prefix, count, caption);
    return set;
}

// A locked set refuses new elements. This therefore runs before AfterConstruction locks the sets,
// or between unlocking and locking again, as in FieldChanged.
void TController::PopulateElements(TModelSet* set, int32_t classId, const std::string& prefix, int32_t count,
                                   TCaptionFunction caption) {
    // The readers of an elevator master are lettered: "Reader A", "Reader B".
    const bool lettered = classId == _Reader && IsDeviceTypeElevatorMaster(GetTypeCode());
    // Cuts the trailing "#" off the prefix, so "Reader #" becomes "Reader " and the letter follows
    // the space.
    const std::string stem = lettered ? prefix.substr(0, prefix.size() - 1) : prefix;
    // Names count from 1 while captions and element indexes count from 0: index 1 of the inputs is
    // named "Input #2".
    for (int32_t i = 0; i < count; ++i) {
        const std::string name = lettered ? stem + static_cast<char>('A' + i) : stem + std::to_string(i + 1);
        const std::string text =
            caption && FControllerDriver ? ((*FControllerDriver).*caption)(i) : std::string();
        TDeviceElement::CreateElement(this, classId, set, name, text, i);
    }
}

void TController::PairReadersWithAccessPoints() {
    // Models that read only 42-bit cards get that type whatever the installation's setting says.
    const TReaderType readerType = IsDeviceTypeReader42bitOnly(GetTypeCode()) ? rt42Bit : DefaultReaderType();
    // Only as many pairs as the shorter set allows: with 4 readers and 2 access points, readers 2
    // and 3 stay without a point and keep the reader type they were created with.
    const int32_t pairs = std::min(GetReadersCount(), GetAccessPointsCount());
    for (int32_t i = 0; i < pairs; ++i) {
        TPhysicalAccessPoint* point = GetAccessPoints(i);
        TReader* reader = GetReaders(i);
        point->ClearParameters();
        reader->SetReaderType(readerType);
        // Both ends of the link are written directly, with no change record or notification of
        // their own. They must be set together, so that point and reader name each other.
        point->FReader = reader;
        reader->FAccessPoint = point;
    }
}

void TController::AfterConstruction() {
    TDevice::AfterConstruction();
    // Fetched anew from the base class, since Setup is not the only way here: a controller that
    // was loaded has not run it.
    FControllerDriver = std::dynamic_pointer_cast<IControllerDriver>(GetDriver());
    LockElementSets(true);
    if (FDoors)
        FDoors->SetOnModify([this](TOBSet&, TOBPersistent* object, TOBSetModifyAction action) {
            DoorsModified(object, action);
        });
    // Groups use the handler that is asked about a change, not the one told of it, as
    // GroupsModifying numbers a group by the count at that moment. It leaves the accept flag
    // untouched, so it refuses nothing.
    if (FGroups)
        FGroups->SetOnModifying([this](TOBSet&, TOBPersistent* object, TOBSetModifyAction action, bool&) {
            GroupsModifying(object, action);
        });
    UpgradeIndication();
    // The missing set is created only while the storage has a started transaction. Otherwise
    // FReactions stays null, so code that uses the reactions must be ready for that.
    if (!FReactions && IsDeviceTypeArveltSlave(GetTypeCode()) && GetStorage() &&
        GetStorage()->GetTransaction().GetStarted()) {
        BeforeChange(_Controller_Reactions);
        FReactions = TModelSet::Create(this, _ArveltReaction, false);
    }
}

// The lock is a handler that refuses each change by clearing accept, and unlocking takes the
// handler away. Doors, groups and reactions are not in the list, so their sets stay open to change
// during the controller's life.
void TController::LockElementSets(bool locked) {
    FElementsLocked = locked;
    for (TModelSet* set : {FReaders, FInputs, FOutputs, FFuses, FAccessPoints}) {
        if (!set) continue;
        if (locked)
            set->SetOnModifying(
                [](TOBSet&, TOBPersistent*, TOBSetModifyAction, bool& accept) { accept = false; });
        else
            set->SetOnModifying(nullptr);
    }
}

// The bytes are written without BeforeChange, so the defaults are filled in at each construction
// without being recorded as a change of the controller.
void TController::UpgradeIndication() {
    const std::array<uint8_t*, 12> bytes = IndicationMembers();
    if (GetIndication() == ZeroIndication)
        for (size_t i = 0; i < bytes.size(); ++i)
            *bytes[i] = DefaultIndication[i];
    // Checked separately from the all-zero case: a controller with its first ten bytes set still
    // gets defaults for these two. If only one of them is zero, that zero is kept.
    if (FIndicationGroupAccess == 0 && FIndicationNormalWithPIN == 0) {
        FIndicationGroupAccess = DefaultIndication[10];
        FIndicationNormalWithPIN = DefaultIndication[11];
    }
}

void TController::DoDestroy() {
    // Through the setter, not by clearing the field, so that a master holding an input of this
    // controller as its FFreePassInput lets go of it before the inputs are destroyed.
    SetApbMaster(nullptr);
    // The flag is taken off while FDefaultGroup still leads to the group; the next line drops the
    // link.
    if (FDefaultGroup && FDefaultGroup->GetState() != osDestruction) FDefaultGroup->SetIsDefault(false);
    SetField(_Controller_DefaultGroup, FDefaultGroup, nullptr);
    // Takes the controller out of the group's children. For a doGroupedOnly controller that had a
    // group, this also drops the port and disables it.
    SetParentGroup(nullptr);
    // The doors are detached (their access points and wiring released) while the controller is whole.
    while (FDoors && FDoors->GetState() != osDestruction && FDoors->GetCount() > 0)
        FDoors->Delete(FDoors->GetCount() - 1);
    // Only now, because DoorsModified has to hear of each door deleted in the loop above.
    if (FDoors) FDoors->SetOnModify(nullptr);
    // With the locks still on, the sets would refuse the removal of their elements during the
    // destruction below.
    LockElementSets(false);
    // No group needs a new number while the whole set goes away.
    if (FGroups) FGroups->SetOnModifying(nullptr);
    // The list is typed explicitly because its members are pointers to different set classes, from
    // which no common type is deduced. Sets that are missing or already being destroyed are
    // skipped.
    for (TOBPersistent* set : std::initializer_list<TOBPersistent*>{FFuses, FGroups, FDoors, FAccessPoints,
                                                                    FReaders, FInputs, FOutputs, FReactions})
        if (set && set->GetState() != osDestruction) set->Destroy();
    // Called before the base class takes the device apart, so the collection still gets a usable
    // controller.
    RemoteCallCollection().ControllerDeleted(*this);
    TDevice::DoDestroy();
}

// The fixed element kinds differ only in their set, their class and the driver's caption function.
int32_t TController::ElementCount(TModelSet* TController::*set) const {
    // A missing set counts as empty, which lets callers loop over the elements without testing for
    // it.
    return this->*set ? (this->*set)->GetCount() : 0;
}
template <typename TElement>
TElement* TController::ElementAt(TModelSet* TController::*set, int32_t index) const {
    // No null check here: the set must exist. An index below the matching count guarantees that,
    // as the count is 0 for a missing set.
    return (this->*set)->GetItemsAs<TElement>(index);
}
std::string TController::ElementCaption(TCaptionFunction caption, int32_t index) const {
    // A shared_ptr has no operator for calling through a member pointer, hence the get(). Without
    // a controller driver the caption is empty.
    return FControllerDriver ? (FControllerDriver.get()->*caption)(index) : std::string();
}

int32_t TController::GetReadersCount() const {
    return ElementCount(&TController::FReaders);
}
TReader* TController::GetReaders(int32_t index) const {
    return ElementAt<TReader>(&TController::FReaders, index);
}
int32_t TController::GetInputsCount() const {
    return ElementCount(&TController::FInputs);
}
TInput* TController::GetInputs(int32_t index) const {
    return ElementAt<TInput>(&TController::FInputs, index);
}
int32_t TController::GetOutputsCount() const {
    return ElementCount(&TController::FOutputs);
}
TOutput* TController::GetOutputs(int32_t index) const {
    return ElementAt<TOutput>(&TController::FOutputs, index);
}
int32_t TController::GetFusesCount() const {
    return ElementCount(&TController::FFuses);
}
TFuse* TController::GetFuses(int32_t index) const {
    return ElementAt<TFuse>(&TController::FFuses, index);
}
int32_t TController::GetAccessPointsCount() const {
    return ElementCount(&TController::FAccessPoints);
}
TPhysicalAccessPoint* TController::GetAccessPoints(int32_t index) const {
    return ElementAt<TPhysicalAccessPoint>(&TController::FAccessPoints, index);
}

std::string TController::GetReaderCaption(int32_t index) const {
    return ElementCaption(&IControllerDriver::GetReaderCaption, index);
}
std::string TController::GetInputCaption(int32_t index) const {
    return ElementCaption(&IControllerDriver::GetInputCaption, index);
}
std::string TController::GetOutputCaption(int32_t index) const {
    return ElementCaption(&IControllerDriver::GetOutputCaption, index);
}
std::string TController::GetFuseCaption(int32_t index) const {
    return ElementCaption(&IControllerDriver::GetFuseCaption, index);
}

// The order is shared with IndicationFieldIds, TControllerIndication and DefaultIndication, which
// are matched by position alone: index 0 is Normal, 10 is GroupAccess and 11 is NormalWithPIN. A
// new entry must take the same place in all of them.
std::array<uint8_t*, 12> TController::IndicationMembers() {
    return {&FIndicationNormal,       &FIndicationFreePass,    &FIndicationBlocking,
            &FIndicationAlarm,        &FIndicationEnrollment,  &FIndicationInitialization,
            &FIndicationLoading,      &FIndicationWaitingPIN,  &FIndicationAccessGranted,
            &FIndicationAccessDenied, &FIndicationGroupAccess, &FIndicationNormalWithPIN};
}

// Built on each call, not kept in a static table, because the ids are -1 until InitMetadata has
// registered the class.
std::array<int32_t, 12> TController::IndicationFieldIds() {
    return {_Controller_Indication_Normal,        _Controller_Indication_FreePass,
            _Controller_Indication_Blocking,      _Controller_Indication_Alarm,
            _Controller_Indication_Enrollment,    _Controller_Indication_Initialization,
            _Controller_Indication_Loading,       _Controller_Indication_WaitingPIN,
            _Controller_Indication_AccessGranted, _Controller_Indication_AccessDenied,
            _Controller_Indication_GroupAccess,   _Controller_Indication_NormalWithPIN};
}

TControllerIndication TController::GetIndication() const {
    TControllerIndication indication{};
    // The members are only read through these pointers, so the const promise of the method holds.
    const std::array<uint8_t*, 12> bytes = const_cast<TController*>(this)->IndicationMembers();
    for (size_t i = 0; i < bytes.size(); ++i)
        indication[i] = *bytes[i];
    return indication;
}

void TController::SetIndication(const TControllerIndication& indication) {
    // An equal set changes nothing and notifies nobody. Once a single byte differs, all twelve
    // fields are recorded, followed by one notification for the whole set.
    if (indication == GetIndication()) return;
    const std::array<uint8_t*, 12> bytes = IndicationMembers();
    const std::array<int32_t, 12> fields = IndicationFieldIds();
    for (size_t i = 0; i < bytes.size(); ++i) {
        BeforeChange(fields[i]);
        *bytes[i] = indication[i];
    }
    DoChange(nmChanged);
}

// The setters from here to SetDefaultGroup share one pattern: SetField stores the value, and
// observers are notified only when it returns true.
void TController::SetIsCardTouchCheck(bool value) {
    if (SetField(_Controller_IsCardTouchCheck, FIsCardTouchCheck, value)) DoChange(nmChanged);
}
void TController::SetLoadedCardCount(int32_t value) {
    if (SetField(_Controller_LoadedCardCount, FLoadedCardCount, value)) DoChange(nmChanged);
}
void TController::SetReactionsEnabled(bool value) {
    if (SetField(_Controller_ReactionsEnabled, FReactionsEnabled, value)) DoChange(nmChanged);
}
void TController::SetBuzzerTimeAlarm(uint8_t value) {
    if (SetField(_Controller_BuzzerTimeAlarm, FBuzzerTimeAlarm, value)) DoChange(nmChanged);
}
void TController::SetBuzzerTimeBlocking(uint8_t value) {
    if (SetField(_Controller_BuzzerTimeBlocking, FBuzzerTimeBlocking, value)) DoChange(nmChanged);
}
void TController::SetPassageCounterLowerLimit(uint16_t value) {
    if (SetField(_Controller_PassageCounterLowerLimit, FPassageCounterLowerLimit, value)) DoChange(nmChanged);
}
void TController::SetPassageCounterUpperLimit(uint16_t value) {
    if (SetField(_Controller_PassageCounterUpperLimit, FPassageCounterUpperLimit, value)) DoChange(nmChanged);
}
void TController::SetApbClmAccessDenied(bool value) {
    if (SetField(_Controller_ApbClmAccessDenied, FApbClmAccessDenied, value)) DoChange(nmChanged);
}
void TController::SetTimeZone(const std::string& value) {
    if (SetField(_Controller_TimeZone, FTimeZone, value)) DoChange(nmChanged);
}
void TController::SetLoadedTimeZone(const std::string& value) {
    if (SetField(_Controller_LoadedTimeZone, FLoadedTimeZone, value)) DoChange(nmChanged);
}
void TController::SetBatteryLevel(TControllerBatteryLevel value) {
    if (SetField(_Controller_BatteryLevel, FBatteryLevel, value)) DoChange(nmChanged);
}
void TController::SetBatteryVoltage(int32_t value) {
    if (SetField(_Controller_BatteryVoltage, FBatteryVoltage, value)) DoChange(nmChanged);
}
void TController::SetSignalStrength(TControllerSignalStrength value) {
    if (SetField(_Controller_SignalStrength, FSignalStrength, value)) DoChange(nmChanged);
}
void TController::SetSignalLevel1(int32_t value) {
    if (SetField(_Controller_SignalLevel1, FSignalLevel1, value)) DoChange(nmChanged);
}
void TController::SetSignalLevel2(int32_t value) {
    if (SetField(_Controller_SignalLevel2, FSignalLevel2, value)) DoChange(nmChanged);
}
void TController::SetMainsPowerFailure(bool value) {
    if (SetField(_Controller_MainsPowerFailure, FMainsPowerFailure, value)) DoChange(nmChanged);
}
void TController::SetTamperAlarm(bool value) {
    if (SetField(_Controller_TamperAlarm, FTamperAlarm, value)) DoChange(nmChanged);
}
// Stores the link alone. The group's own default flag is not touched, so a caller has to keep the
// two in step, as Setup does with SetIsDefault.
void TController::SetDefaultGroup(TControllerGroup* group) {
    if (SetField(_Controller_DefaultGroup, FDefaultGroup, group)) DoChange(nmChanged);
}

void TController::SetCardTouchToAlarm(int32_t count) {
    // Values outside the range are pulled to its edge, not refused: 0 becomes 1 and 300 becomes
    // 255.
    const int32_t value = std::clamp(count, MinimalCardTouchToAlarm, MaximalCardTouchToAlarm);
    if (SetField(_Controller_CardTouchToAlarm, FCardTouchToAlarm, value)) DoChange(nmChanged);
}

void TController::SetMaximalTemporaryCardCount(int32_t count) {
    // Here a bad value is ignored and the old one kept. With a physical maximum of 1000, both 0
    // and 1000 are accepted while -1 and 1001 change nothing. The physical maximum must therefore
    // be raised before this limit can follow.
    if (count < 0 || count > FPhysicalMaximalTemporaryCardCount) return;
    if (SetField(_Controller_MaximalTemporaryCardCount, FMaximalTemporaryCardCount, count))
        DoChange(nmChanged);
}

// Refreshes only what the device can hold, and sends no notification. The limit chosen for the
// controller, FMaximalTemporaryCardCount, stays as it is.
void TController::UpgradeTemporaryCardMaximum() {
    if (!FControllerDriver) return;
    BeforeChange(_Controller_PhysicalMaximalTemporaryCardCount);
    FPhysicalMaximalTemporaryCardCount = FControllerDriver->GetTemporaryCardMaximalCount();
}

double TController::Now() const {
    // A clock that has been set replaces the system time, which lets the ten-minute rule of the
    // two status methods run on a given time.
    return FClock ? FClock() : NowDateTime();
}

void TController::UpdateBatteryLevel(TControllerBatteryLevel level, int32_t voltage) {
    // Lives to the end of the method, so the notifications of both setters below fall under one
    // lock.
    TNotificationLock hold(*this);
    const double now = Now();
    // Compares with the last recorded voltage, not the last reported one. After a record of 300, a
    // report of 299 is stored at once; 301 is stored only when the level changes too or more than
    // ten minutes have passed. The absolute difference also covers a clock that was set back.
    if (level != FBatteryLevel || voltage < FBatteryVoltage ||
        std::abs(now - FBatteryRecordTime) > StatusRecordPeriod) {
        SetBatteryVoltage(voltage);
        FBatteryRecordTime = now;
    }
    // Set last, because the test above needs the old level to notice that it changed.
    SetBatteryLevel(level);
}

void TController::UpdateSignalStrength(int32_t level1, int32_t level2) {
    // The class comes from the first level alone; the second only helps to decide whether the
    // figures are recorded.
    const TControllerSignalStrength strength = StrengthOfLevel(level1);
    TNotificationLock hold(*this);
    const double now = Now();
    // Low bytes are compared as signed values, so going from -70 to -72 is weaker and gets
    // recorded, while going from -70 to -68 is not a reason by itself.
    const bool weaker = LowByte(level1) < LowByte(FSignalLevel1) || LowByte(level2) < LowByte(FSignalLevel2);
    // For the second byte the direction is reversed: a rise is the worsening.
    const bool noisier =
        SecondByte(level1) > SecondByte(FSignalLevel1) || SecondByte(level2) > SecondByte(FSignalLevel2);
    if (strength != FSignalStrength || weaker || noisier ||
        std::abs(now - FSignalRecordTime) > StatusRecordPeriod) {
        // Both levels are stored together even if only one worsened, so the recorded pair always
        // comes from one report.
        SetSignalLevel1(level1);
        SetSignalLevel2(level2);
        FSignalRecordTime = now;
    }
    // After the test for the same reason as the battery level: set earlier, strength would always
    // equal FSignalStrength there.
    SetSignalStrength(strength);
}

TController* TController::ApbMasterController() const {
    // Null both when there is no master and when the master is a device but not a controller.
    return dynamic_cast<TController*>(FApbMaster);
}

void TController::SetApbMaster(TDevice* device) {
    // A request on a device of the wrong type is ignored without an error. Null passes the next
    // check as well, so DoDestroy can clear the link with it.
    if (device == FApbMaster || !IsDeviceTypeApbSlave(GetTypeCode())) return;
    if (device && !IsDeviceTypeApbMaster(device->GetTypeCode())) return;
    // If the old master uses an input of this controller as its FFreePassInput, the input is taken
    // from it here and offered to the new master below.
    TInput* freePassInput = nullptr;
    if (TController* old = ApbMasterController();
        old && old->FFreePassInput && old->FFreePassInput->GetDevice() == this) {
        freePassInput = old->FFreePassInput;
        old->SetFreePassInput(nullptr);
    }
    TNotificationLock hold(*this);
    BeforeChange(_Controller_ApbMaster);
    FApbMaster = device;
    // Has to follow the assignment of FApbMaster, since SetFreePassInput accepts only an input
    // whose controller already names it as master. A new master that has an input of its own keeps
    // that one.
    if (TController* master = ApbMasterController(); freePassInput && master && !master->FFreePassInput)
        master->SetFreePassInput(freePassInput);
    DoChange(nmChanged);
}

void TController::SetFreePassInput(TInput* input) {
    if (input == FFreePassInput) return;
    if (input) {
        auto* owner = dynamic_cast<TController*>(input->GetDevice());
        // The input must sit on a controller whose FApbMaster is this one; anything else is
        // ignored. Null skips the check and clears the field.
        if (!owner || owner->FApbMaster != this) return;
        // The usage is set on the controller that owns the input, not on this master.
        input->Wire(iuSoftMonitored, owner);
    }
    if (SetField(_Controller_FreePassInput, FFreePassInput, input)) DoChange(nmChanged);
}

void TController::SetParentGroup(TControllerGroup* group) {
    if (group == FParentGroup) return;
    // Thrown before anything has changed. A group must belong to the controller's parent device,
    // so without a parent no group of a controller can be set; null is accepted in any case.
    if (group && group->GetController() != GetParentDevice()) throw Exception(SCannotSetSpecifiedGroup);
    {
        TNotificationLock hold(*this);
        BeforeChange(_Controller_ParentGroup);
        TControllerGroup* old = FParentGroup;
        // Cleared before the removal, so code reached through Delete finds the controller already
        // without a group, and a call back with null ends at the first line.
        FParentGroup = nullptr;
        if (old && old->GetChildControllers()) old->GetChildControllers()->Delete(this);
        FParentGroup = group;
        if (group && group->GetChildControllers()) group->GetChildControllers()->Add(this);
        DoChange(nmChanged);
    }
    // A doGroupedOnly controller may not stay connected outside a group, so it loses its port and
    // is disabled. This stands outside the block above, after the notification lock has been
    // released. The connection update calls ValidateGrouping again; if that picks no group,
    // SetParentGroup returns at once and the calls end there.
    if (!FParentGroup && (FOptions & doGroupedOnly)) {
        UpdateConnectionParameters(nullptr, GetSlavePhysicalId(), GetLogicalId(), GetVersion());
        SetEnabled(false);
    }
}

TControllerGroup* TController::GetGroupByControllerIndex(int32_t index) const {
    // Searched by the stored index, not by position in the set. A controller without groups gives
    // null, because the loop does not start.
    for (int32_t i = 0; FGroups && i < FGroups->GetCount(); ++i)
        if (TControllerGroup* group = FGroups->GetGroup(i); group && group->GetControllerIndex() == index)
            return group;
    return nullptr;
}

void TController::ValidateGrouping(TDevice* previousParent) {
    TDevice* parent = GetParentDevice();
    // A controller that stays under the same parent keeps the group chosen for it; only a change
    // of parent leads to a new choice.
    if (parent == previousParent) return;
    TControllerGroup* group = nullptr;
    // Under a master with groups, a doGroupedOnly controller goes to the default group. In all
    // other cases group stays null, and the controller leaves the group it had under its former
    // parent.
    if (auto* master = dynamic_cast<TController*>(parent);
        master && master->FGroups && (FOptions & doGroupedOnly))
        group = master->FDefaultGroup;
    SetParentGroup(group);
}

void TController::GroupsModifying(TOBPersistent* object, TOBSetModifyAction action) {
    auto* changed = dynamic_cast<TControllerGroup*>(object);
    if (!changed) return;
    if (action == maAdd) {
        // The count at this call becomes the index: with three groups in the set, the new one gets
        // 3.
        changed->SetControllerIndex(FGroups->GetCount());
        return;
    }
    // Any other action is taken as a removal, and the numbers above the gap move down by one. With
    // indexes 0 to 3, removing 1 turns 2 and 3 into 1 and 2, so the sequence stays without holes.
    for (int32_t i = 0; i < FGroups->GetCount(); ++i)
        if (TControllerGroup* group = FGroups->GetGroup(i);
            group && group->GetControllerIndex() > changed->GetControllerIndex())
            group->SetControllerIndex(group->GetControllerIndex() - 1);
}

TReaderTypes TController::GetConnectedReaderTypes() const {
    TReaderTypes types = 0;
    auto addReaders = [&types](const TController& controller) {
        // Reader types from 8 up are left out of the bit set.
        for (int32_t i = 0; i < controller.GetReadersCount(); ++i)
            if (const TReader* reader = controller.GetReaders(i); reader && reader->GetReaderType() < 8)
                types |= ReaderTypeBit(reader->GetReaderType());
    };
    addReaders(*this);
    // Goes one level down: the readers of controllers in this one's groups count, but groups that
    // those controllers have themselves are not followed.
    for (int32_t g = 0; FGroups && g < FGroups->GetCount(); ++g) {
        const TDeviceSet* members = FGroups->GetGroup(g)->GetChildControllers();
        for (int32_t m = 0; members && m < members->GetCount(); ++m)
            if (const auto* member = dynamic_cast<const TController*>(members->GetDevice(m)))
                addReaders(*member);
    }
    return types;
}

void TController::SetFixedElementUsage() {
    // Both inputs 0 and 1 are needed, so a controller with fewer than two is left alone. That
    // happens when Setup ran without a controller driver; FieldChanged calls this again after it
    // has filled the inputs.
    if (!IsDeviceTypeArveltSlave(GetTypeCode()) || GetInputsCount() <= 1) return;
    GetInputs(0)->Wire(iuSoftMonitored, this);
    GetInputs(1)->Wire(iuSoftMonitored, this);
}

void TController::SetEnabled(bool value) {
    TDevice::SetEnabled(value);
}

void TController::UpdateConnectionParameters(TPort* port, int32_t slavePhysicalId, int32_t logicalId,
                                             int32_t version) {
    // Read before the base call, which may change the parent; ValidateGrouping compares the two.
    TDevice* previousParent = GetParentDevice();
    TDevice::UpdateConnectionParameters(port, slavePhysicalId, logicalId, version);
    ValidateGrouping(previousParent);
}

void TController::FieldChanged(int32_t fieldId) {
    TDevice::FieldChanged(fieldId);
    if (fieldId != _Device_Ports) return;
    const int32_t typeCode = GetTypeCode();
    if (IsPortedModel(typeCode)) CreatePortsOfPortedModels();
    if (HasTemporaryCardFloor(typeCode)) {
        // The physical maximum is raised first, because SetMaximalTemporaryCardCount ignores a
        // count above it. Stored values of 500 and 200 both become 1000, while larger ones are
        // left as they are.
        if (FPhysicalMaximalTemporaryCardCount < MinimalTemporaryCardMaximum) {
            BeforeChange(_Controller_PhysicalMaximalTemporaryCardCount);
            FPhysicalMaximalTemporaryCardCount = MinimalTemporaryCardMaximum;
        }
        if (FMaximalTemporaryCardCount < MinimalTemporaryCardMaximum)
            SetMaximalTemporaryCardCount(MinimalTemporaryCardMaximum);
    }
    // Fills an input set that exists but is empty, once a controller driver is there. The count
    // check keeps a later change of the ports from adding the inputs twice.
    if (IsDeviceTypeArveltSlave(typeCode) && FInputs && FInputs->GetCount() == 0 && FControllerDriver) {
        // The sets are locked after construction, so they are opened just for this step and locked
        // again before the wiring.
        LockElementSets(false);
        PopulateElements(FInputs, _Input, "Input #", FControllerDriver->GetInputsCount(),
                         &IControllerDriver::GetInputCaption);
        LockElementSets(true);
        SetFixedElementUsage();
    }
}

void TController::CreatePortsOfPortedModels() {
    TPortSet* ports = GetPorts();
    if (!ports) return;
    // The two count checks work in sequence: with no ports this creates the first and the code
    // goes on to add the second; with one port only the second is added; with two or more nothing
    // happens, so repeated calls are harmless.
    if (ports->GetCount() == 0) TDevicePort::Create(this, Rs485PortName, PortMediaRs485);
    if (ports->GetCount() != 1) return;
    // The single port may have been there before under another name; it is taken as the RS 485
    // one.
    ports->GetPorts(0)->SetName(Rs485PortName);
    TDevicePort::Create(this, EthernetPortName, PortMediaEthernet);
    // A controller that is itself connected through a port named "Ethernet" has its link to the
    // master on the new second port, so the mark moves from index 0 to index 1.
    if (TPort* own = GetConnectedPort(); own && own->GetName() == EthernetPortName) {
        ports->GetPorts(0)->SetConnectedToMaster(false);
        ports->GetPorts(1)->SetConnectedToMaster(true);
    }
}

void UpgradeControllers() {
    for (int32_t i = 0; Devices && i < Devices->GetCount(); ++i) {
        auto* controller = dynamic_cast<TController*>(Devices->GetDevice(i));
        // Only controllers with a driver and a physical maximum of 0 are refreshed. A maximum that
        // is already known is kept, and a driver that reports 0 is simply asked again on the next
        // run.
        if (!controller || !controller->GetControllerDriver() ||
            controller->GetPhysicalMaximalTemporaryCardCount() != 0)
            continue;
        controller->UpgradeTemporaryCardMaximum();
    }
}

void InitializeControllers() {
    // Comes first, because the loop below goes through Devices without testing it for null.
    Devices = ProvideRootCollection<TDeviceSet>(_Device, [] { return TDeviceSet::Create(nullptr, false); });
    InitializeElevators();
    for (int32_t i = 0; i < Devices->GetCount(); ++i) {
        auto* controller = dynamic_cast<TController*>(Devices->GetDevice(i));
        // Devices that are not controllers, and controllers without groups, give null here and
        // their inner loop does not start.
        TControllerGroupSet* groups = controller ? controller->GetGroups() : nullptr;
        for (int32_t g = 0; groups && g < groups->GetCount(); ++g) {
            TControllerGroup* group = groups->GetGroup(g);
            // Only empty codes are filled, so codes that were already given survive each start.
            if (group->GetEngineerCode().empty()) group->SetEngineerCode(DefaultEngineerCode());
            if (group->GetChiefCode().empty()) group->SetChiefCode(DefaultChiefCode());
        }
    }
}

} // namespace kord
