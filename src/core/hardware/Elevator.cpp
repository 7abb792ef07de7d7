/*
 * Keeps an elevator as a list of one-sided doors that are created, renamed, attached to a
 * controller and destroyed along with it. The floor list refuses changes unless FFloorsUnlocked is
 * set, so creation, SetFloorCount and destruction set it around their own edits. A floor caches a
 * pointer back to its elevator, and code that takes a floor off the list clears that pointer too.
 * The selection timeout is written to the first floor's entrance when either the timeout or the
 * controller changes.
 */
#include "core/hardware/Elevator.h"

#include "core/hardware/Controller.h"
#include "core/hardware/PhysicalAccessPoint.h"
#include "core/model/Root.h"
#include "rtl/DeviceTypes.h"
#include "rtl/Exception.h"

#include <cstdio>

namespace kord {

int32_t _Elevator = -1;
int32_t _Elevator_Floors = -1;
int32_t _Elevator_Controller = -1;
int32_t _Elevator_FloorSelectionTimeout = -1;
int32_t _Floor = -1;

const char* const SCannotAssignElevatorToControlPanel = "Cannot assign elevator to control panel";

TModelSet* Elevators = nullptr;

static TAutoInitMetadata<TFloor> FloorMetadata;
static TAutoInitMetadata<TElevator> ElevatorMetadata;

namespace {

constexpr int32_t DefaultFloorCount = 2;
constexpr int32_t DefaultFloorSelectionTimeout = 5;
constexpr int32_t NoFloorSelectionTimeout = -1;
// One relay module serves eight floors.
constexpr int32_t FloorsPerModule = 8;

} // namespace

void TFloor::InitMetadata() {
    RegisterModelClass<TFloor, TPhysicalDoor>(_Floor, "TFloor");
}

TElevator* TFloor::GetElevator() const {
    // The back pointer is not among the registered fields, so while it is null the owner is looked
    // up in the root collection and then remembered. A search that finds nothing is not remembered
    // and runs again on the next call.
    if (FElevator) return FElevator;
    for (int32_t i = 0; Elevators && i < Elevators->GetCount(); ++i)
        if (auto* elevator = Elevators->GetItemsAs<TElevator>(i);
            elevator && elevator->GetFloors() &&
            elevator->GetFloors()->IsContain(const_cast<TFloor*>(this))) {
            FElevator = elevator;
            break;
        }
    return FElevator;
}

int32_t TFloor::GetFloorIndex() const {
    const TElevator* elevator = GetElevator();
    return elevator ? elevator->GetFloors()->IndexOf(const_cast<TFloor*>(this)) : -1;
}

std::string TFloor::GetFloorCaption() const {
    const int32_t index = GetFloorIndex();
    // Index 9 reads "RM1-R2", since 9 / 8 is 1 and 9 % 8 + 1 is 2. Without an elevator the index
    // is -1, which reads "RM0-R0".
    return "RM" + std::to_string(index / FloorsPerModule) + "-R" +
           std::to_string(index % FloorsPerModule + 1);
}

void TFloor::SetDoorType(TDoorType type) {
    if (type == dtOneSided) TPhysicalDoor::SetDoorType(type);
}

void TFloor::SetName(const std::string& name) {
    TPhysicalDoor::SetName(name);
    if (GetEntrance()) GetEntrance()->SetName(name);
}

void TElevator::InitMetadata() {
    RegisterModelClass<TElevator, TModelObject>(_Elevator, "TElevator")
        .Object<TPhysicalDoorSet>(_Elevator_Floors, &TElevator::FFloors, "FFloors")
        .Object<TController>(_Elevator_Controller, &TElevator::FController, "FController")
        .Integer(_Elevator_FloorSelectionTimeout, &TElevator::FFloorSelectionTimeout,
                 "FFloorSelectionTimeout");
}

std::string TElevator::FloorName(const std::string& elevatorName, int32_t index) {
    char number[16];
    // At least two digits are written: index 0 gives "01" and index 99 gives "100".
    std::snprintf(number, sizeof number, "%.2d", index + 1);
    return elevatorName + " - output " + number;
}

void TElevator::DoCreate(TModelSet* set, const std::string& name) {
    TModelObject::DoCreate(set, name);
    // _Floor must hold the class id before the floor set is created with it on the next line.
    TFloor::InitMetadata();
    FFloors = TPhysicalDoorSet::Create(this, true, _Floor);
    // SetFloorCount puts back the value it found, so the list stays open until AfterConstruction
    // locks it.
    FFloorsUnlocked = true;
    SetFloorCount(DefaultFloorCount);
    FFloorSelectionTimeout = DefaultFloorSelectionTimeout;
}

void TElevator::AfterConstruction() {
    TModelObject::AfterConstruction();
    LockFloors(true);
    // Fills in the back pointers of the floors already listed, which spares GetElevator its
    // search.
    for (int32_t i = 0; i < GetFloorCount(); ++i)
        if (TFloor* floor = GetFloor(i)) floor->FElevator = this;
}

void TElevator::LockFloors(bool locked) {
    FFloorsUnlocked = !locked;
    if (!FFloors) return;
    // The handler reads the flag at the time of each change, so setting the flag is enough to open
    // or close the list. A refusal already present in accept is kept.
    FFloors->SetOnModifying([this](TOBSet&, TOBPersistent*, TOBSetModifyAction, bool& accept) {
        accept = accept && FFloorsUnlocked;
    });
}

void TElevator::DoDestroy() {
    FFloorsUnlocked = true;
    if (FFloors && FFloors->GetState() != osDestruction) {
        // Walking from the end keeps the remaining indexes valid while entries are deleted.
        for (int32_t i = FFloors->GetCount() - 1; i >= 0; --i) {
            TFloor* floor = GetFloor(i);
            FFloors->Delete(i);
            floor->FElevator = nullptr;
            if (floor->GetState() != osDestruction) floor->Destroy();
        }
        // The handler captures this elevator, so it is taken off before the set is destroyed.
        FFloors->SetOnModifying(nullptr);
        FFloors->Destroy();
    }
    TModelObject::DoDestroy();
}

int32_t TElevator::GetFloorCount() const {
    return FFloors ? FFloors->GetCount() : 0;
}

TFloor* TElevator::GetFloor(int32_t index) const {
    return FFloors->GetItemsAs<TFloor>(index);
}

void TElevator::SetFloorCount(int32_t count) {
    if (count < 0) count = 0;
    const bool wasUnlocked = FFloorsUnlocked;
    FFloorsUnlocked = true;
    // Restores the earlier flag on every way out, including an exception thrown while a floor is
    // created or attached.
    struct TRelock {
        bool& Flag;
        bool Value;
        ~TRelock() { Flag = Value; }
    } relock{FFloorsUnlocked, wasUnlocked};
    TNotificationLock hold(*this);
    // Going from 5 floors to 3 removes indexes 4 and 3, and the second loop then has nothing to
    // do. Going from 2 to 4 skips this loop and creates indexes 2 and 3.
    for (int32_t i = GetFloorCount() - 1; i >= count; --i) {
        TFloor* floor = GetFloor(i);
        // Out of the list first, so that leaving the controller detaches this floor only.
        FFloors->Delete(i);
        floor->FElevator = nullptr;
        floor->Destroy();
    }
    for (int32_t k = GetFloorCount(); k < count; ++k) {
        // The root door collection is used only when it lives in the elevator's storage. Otherwise
        // the floor is created without a set and its generated name is not made unique.
        TDoorSet* doors = Doors && Doors->GetStorage() == GetStorage() ? Doors : nullptr;
        const std::string name =
            doors ? doors->MakeUniqueName(FloorName(GetName(), k)) : FloorName(GetName(), k);
        auto* floor = TModelObject::Create<TFloor>(doors, name);
        FFloors->Add(floor);
        floor->FElevator = this;
        if (FController) floor->SetController(FController);
        if (floor->GetEntrance()) floor->GetEntrance()->SetName(floor->GetName());
    }
    DoChange(nmChanged);
}

bool TElevator::ValidateController(TController* controller) const {
    // Detaching and naming the current controller again need no further test; the current one
    // would fail below because its access points already carry these floors.
    if (!controller || controller == FController) return true;
    if (!IsDeviceTypeElevatorMaster(controller->GetTypeCode())) return false;
    if (controller->GetAccessPointsCount() < GetFloorCount()) return false;
    for (int32_t i = 0; i < controller->GetAccessPointsCount(); ++i)
        if (controller->GetAccessPoints(i)->GetPhysicalDoor()) return false;
    return true;
}

void TElevator::SetController(TController* controller) {
    if (controller == FController) return;
    // Checked before anything is touched, so a refused controller leaves the elevator and its
    // floors as they were.
    if (!ValidateController(controller)) throw Exception(SCannotAssignElevatorToControlPanel);
    TNotificationLock hold(*this);
    BeforeChange(_Elevator_Controller);
    // Cleared first, so that a floor leaving the controller's doors does not detach the elevator again.
    FController = nullptr;
    for (int32_t i = 0; i < GetFloorCount(); ++i)
        GetFloor(i)->SetController(nullptr);
    FController = controller;
    for (int32_t i = 0; i < GetFloorCount(); ++i)
        GetFloor(i)->SetController(controller);
    // The first floor's entrance may now be another access point, which has not received the
    // timeout yet.
    UpdateOpenTime();
    DoChange(nmChanged);
}

void TElevator::SetFloorSelectionTimeout(int32_t value) {
    if (value == FFloorSelectionTimeout) return;
    // It becomes the open time of the floors' access point.
    if (value != NoFloorSelectionTimeout) CheckOpenTime(value);
    TNotificationLock hold(*this);
    SetField(_Elevator_FloorSelectionTimeout, FFloorSelectionTimeout, value);
    UpdateOpenTime();
    DoChange(nmChanged);
}

void TElevator::UpdateOpenTime() {
    TPhysicalAccessPoint* point = GetFloorCount() > 0 ? GetFloor(0)->GetPhysicalEntrance() : nullptr;
    if (!point) return;
    // A timeout of 5 switches the control on and sets an open time of 5. With -1 the control goes
    // off and the access point keeps its last open time.
    const bool controlled = FFloorSelectionTimeout != NoFloorSelectionTimeout;
    point->SetIsControlOpenTime(controlled);
    if (controlled) point->SetOpenTime(FFloorSelectionTimeout);
}

void TElevator::SetName(const std::string& name) {
    if (name == GetName()) return;
    // Generated names are recognised by the old elevator name, so it is copied before anything
    // changes.
    const std::string old = GetName();
    // The elevator's own name is checked first: a refused name leaves the floors as they were.
    if (auto* owner = dynamic_cast<TModelSet*>(GetOwner()); owner && owner->GetUniqueNames())
        owner->CheckName(this, name);
    // Renaming "A" to "B" turns "A - output 01" into "B - output 01". A floor whose name differs
    // in any way, even only because it was made unique, keeps it.
    for (int32_t i = 0; i < GetFloorCount(); ++i)
        if (TFloor* floor = GetFloor(i); floor->GetName() == FloorName(old, i))
            floor->SetName(FloorName(name, i));
    TModelObject::SetName(name);
}

void InitializeElevators() {
    // Assigns _Elevator first, since the root collection is looked up and created by that id.
    TElevator::InitMetadata();
    Elevators = ProvideRootCollection<TModelSet>(_Elevator,
                                                 [] { return TModelSet::Create(nullptr, _Elevator, true); });
}

} // namespace kord
