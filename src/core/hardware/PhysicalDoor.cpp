/*
 * Attaches doors to controllers and keeps both sides of that link in step. SetController is the
 * main path: it tests the new controller with a trial, releases the old one's access points and
 * wiring, then takes points from the new one. Each change of a side goes through SetPhysicalSide,
 * which moves times, name and back reference between points. The turnstile wiring needs
 * FController and, for the locks, both sides, so it is set after the sides are taken and reset
 * before they are released. Setters announce a change through DoChange.
 */
#include "core/hardware/PhysicalDoor.h"

#include "core/hardware/Controller.h"
#include "core/hardware/DoorConnectionTemplate.h"
#include "core/hardware/PhysicalAccessPoint.h"
#include "rtl/Exception.h"
#include "rtl/StringUtils.h"
#include "rtl/Trace.h"

#include <algorithm>

namespace kord {

int32_t _PhysicalDoor = -1;
int32_t _PhysicalDoor_PhysicalEntrance = -1;
int32_t _PhysicalDoor_PhysicalExit = -1;
int32_t _PhysicalDoor_Antipassback = -1;
int32_t _PhysicalDoor_PinEnterTime = -1;
int32_t _PhysicalDoor_Controller = -1;
int32_t _PhysicalDoor_QuickPassEnabled = -1;
int32_t _PhysicalDoor_IsTurnstile = -1;
int32_t _PhysicalDoor_ConnectionTemplate = -1;
int32_t _PhysicalDoorSet = -1;

const char* const SCannotAssignControlPanelToDoor = "Cannot assign control panel to door";
const char* const STurnstileWithImpulseControl = "Turnstile with impulse control";

static TAutoInitMetadata<TPhysicalDoor> PhysicalDoorMetadata;
static TAutoInitMetadata<TPhysicalDoorSet> PhysicalDoorSetMetadata;

namespace {

// Both texts take the door's name, then the name of the access point that no longer refers to the
// door. They are only traced, so the change of side goes on.
constexpr const char* SInvalidPhysicalEntrance = "TPhysicalDoor(%s).PhysicalEntrance(%s) is invalid";
constexpr const char* SInvalidPhysicalExit = "TPhysicalDoor(%s).PhysicalExit(%s) is invalid";
constexpr int32_t MaximalPinEnterTime = 255;

// Usages a turnstile leaves to the operator on its free inputs.
bool IsFreeTurnstileInputUsage(TInputUsage usage) {
    // The two range tests depend on the order of the TInputUsage enumerators: a usage inserted
    // inside either range becomes one that a turnstile leaves in place.
    return usage == iuUnused || (usage >= iuFire && usage <= iuSoftMonitored) ||
           (usage >= iuCardCollectorFull75 && usage <= iuAccPower);
}

// Puts the door's controller back after a trial attachment, also when the trial raised.
class TControllerTrial {
public:
    // Saves the old controller before writing the trial one into the referenced field. The write
    // bypasses the setter, so nothing is recorded or announced.
    TControllerTrial(TController*& field, TController* trial) : FField(field), FSaved(field) {
        field = trial;
    }
    ~TControllerTrial() { FField = FSaved; }
    TControllerTrial(const TControllerTrial&) = delete;
    TControllerTrial& operator=(const TControllerTrial&) = delete;

private:
    // A reference to the door's own field, so the door must outlive the trial.
    TController*& FField;
    TController* FSaved;
};

} // namespace

void TPhysicalDoor::InitMetadata() {
    RegisterModelClass<TPhysicalDoor, TDoor>(_PhysicalDoor, "TPhysicalDoor")
        .Object<TPhysicalAccessPoint>(_PhysicalDoor_PhysicalEntrance, &TPhysicalDoor::FPhysicalEntrance,
                                      "FPhysicalEntrance")
        .Object<TPhysicalAccessPoint>(_PhysicalDoor_PhysicalExit, &TPhysicalDoor::FPhysicalExit,
                                      "FPhysicalExit")
        .Cardinal(_PhysicalDoor_Antipassback, &TPhysicalDoor::FAntipassback, "FAntipassback")
        .Integer(_PhysicalDoor_PinEnterTime, &TPhysicalDoor::FPinEnterTime, "FPinEnterTime")
        .Object<TController>(_PhysicalDoor_Controller, &TPhysicalDoor::FController, "FController")
        .Boolean(_PhysicalDoor_QuickPassEnabled, &TPhysicalDoor::FQuickPassEnabled, "FQuickPassEnabled")
        .Boolean(_PhysicalDoor_IsTurnstile, &TPhysicalDoor::FIsTurnstile, "FIsTurnstile")
        .Object<TDoorConnectionTemplate>(_PhysicalDoor_ConnectionTemplate,
                                         &TPhysicalDoor::FConnectionTemplate, "FConnectionTemplate");
}

TPhysicalAccessPoint* TPhysicalDoor::GetPhysicalAccessPoint(int32_t index) const {
    if (index == 0) return FPhysicalEntrance;
    if (index == 1) return FPhysicalExit;
    throw Exception(ModelString(seInvalidIndex));
}

// Detaches while the door is still whole: SetController resets the turnstile wiring, frees both
// access points and leaves the controller's door set before the base class tears down.
void TPhysicalDoor::DoDestroy() {
    SetController(nullptr);
    TDoor::DoDestroy();
}

bool TPhysicalDoor::ValidateController(TController* controller, TDoorType doorType) {
    if (!controller) return true;
    // The present controller with an unchanged type needs no test, as the door already has its
    // points there. The same controller with another type is asked again, since the count may go
    // from 1 to 2.
    if (controller == FController && doorType == GetDoorType()) return true;
    // During the question FController already names the candidate, so ValidateDoor sees the door
    // as if attached. The two points it finds are dropped here; AssignPhysicalAccessPoints asks
    // again for the real attachment.
    TControllerTrial trial(FController, controller);
    TPhysicalAccessPoint* entrance = nullptr;
    TPhysicalAccessPoint* exit = nullptr;
    return controller->ValidateDoor(this, PhysicalDoorAccessPointCounts.at(doorType), entrance, exit);
}

// Without a controller both points stay null, so the call clears both sides and returns true. When
// the controller refuses, it returns before either side is touched.
bool TPhysicalDoor::AssignPhysicalAccessPoints(int32_t count) {
    TPhysicalAccessPoint* entrance = nullptr;
    TPhysicalAccessPoint* exit = nullptr;
    if (FController && !FController->ValidateDoor(this, count, entrance, exit)) return false;
    SetPhysicalEntrance(entrance);
    SetPhysicalExit(exit);
    return true;
}

void TPhysicalDoor::SetController(TController* controller) {
    if (controller == FController) return;
    // Tested before anything is changed, so a refusal leaves the door on its old controller with
    // its wiring intact.
    if (!ValidateController(controller, GetDoorType())) throw Exception(SCannotAssignControlPanelToDoor);
    TNotificationLock hold(*this);
    BeforeChange(_PhysicalDoor_Controller);
    if (TController* old = FController) {
        // Must come before FController is cleared, because EnableTurnstileConfiguration returns at
        // once without a controller.
        if (FIsTurnstile) EnableTurnstileConfiguration(false);
        SetPhysicalEntrance(nullptr);
        SetPhysicalExit(nullptr);
        // Cleared first, so that the door set's handler finds the door detached already.
        FController = nullptr;
        if (TModelSet* doors = old->GetDoors(); doors && doors->IsContain(this)) doors->Delete(this);
    }
    FController = controller;
    if (controller) {
        // The points are taken before the turnstile wiring below, which connects outputs 0 and 1
        // to the entrance and exit found here.
        AssignPhysicalAccessPoints(GetAccessPointCount());
        if (TModelSet* doors = controller->GetDoors(); doors && !doors->IsContain(this)) doors->Add(this);
        if (FIsTurnstile) EnableTurnstileConfiguration(true);
    }
    DoChange(nmChanged);
}

void TPhysicalDoor::SetPhysicalEntrance(TPhysicalAccessPoint* point) {
    SetPhysicalSide(0, point);
}

void TPhysicalDoor::SetPhysicalExit(TPhysicalAccessPoint* point) {
    SetPhysicalSide(1, point);
}

// Shared by both sides, 0 for the entrance and 1 for the exit. It hands the settings of the old
// point to the new one, releases the old one, then binds and names the new one. A null point just
// empties the side.
void TPhysicalDoor::SetPhysicalSide(int32_t side, TPhysicalAccessPoint* point) {
    TPhysicalAccessPoint*& current = side == 0 ? FPhysicalEntrance : FPhysicalExit;
    if (point == current) return;
    TNotificationLock hold(*this);
    if (TPhysicalAccessPoint* old = current) {
        // Copied before the old point is cleared; the other way round the new point would receive
        // the defaults.
        if (point) point->AssignParameters(*old);
        // Only a point that still refers to this door is cleared. One that refers to another door,
        // or to none, keeps its settings and is only reported. ClearParameters runs while the door
        // is still set, since it also resets what is wired to that door.
        if (old->GetPhysicalDoor() == this) {
            old->ClearParameters();
            old->SetPhysicalDoor(nullptr);
        } else {
            Trace(StrFormat(side == 0 ? SInvalidPhysicalEntrance : SInvalidPhysicalExit,
                            {GetName(), old->GetName()}),
                  tlError);
        }
    }
    // current is a reference to the member itself, so this stores the new point in the chosen
    // side.
    SetField(side == 0 ? _PhysicalDoor_PhysicalEntrance : _PhysicalDoor_PhysicalExit, current, point);
    if (point) {
        point->SetPhysicalDoor(this);
        if (TAccessPoint* logical = side == 0 ? GetEntrance() : GetExit()) point->SetName(logical->GetName());
        if (auto* controller = dynamic_cast<TController*>(point->GetDevice()))
            controller->AccessPointUpdated(point);
    }
    DoChange(nmChanged);
}

TAccessPoint* TPhysicalDoor::GetCorrespondAccessPoint(const TPhysicalAccessPoint* point) const {
    // An empty side is null too, so without this test a null point would match it and yield a
    // logical point.
    if (!point) return nullptr;
    if (point == FPhysicalEntrance) return GetEntrance();
    if (point == FPhysicalExit) return GetExit();
    return nullptr;
}

TPhysicalAccessPoint* TPhysicalDoor::GetCorrespondPhysicalAccessPoint(const TAccessPoint* point) const {
    if (!point) return nullptr;
    if (point == GetEntrance()) return FPhysicalEntrance;
    if (point == GetExit()) return FPhysicalExit;
    return nullptr;
}

void TPhysicalDoor::SetAntipassback(TAntipassbackType type) {
    if (SetField(_PhysicalDoor_Antipassback, FAntipassback, type)) DoChange(nmChanged);
}

void TPhysicalDoor::SetPinEnterTime(int32_t value) {
    // Out-of-range values are clamped, not refused: 300 is stored as 255 and -5 as 0.
    if (SetField(_PhysicalDoor_PinEnterTime, FPinEnterTime, std::clamp(value, 0, MaximalPinEnterTime)))
        DoChange(nmChanged);
}

void TPhysicalDoor::SetQuickPassEnabled(bool value) {
    if (SetField(_PhysicalDoor_QuickPassEnabled, FQuickPassEnabled, value)) DoChange(nmChanged);
}

void TPhysicalDoor::SetConnectionTemplate(TDoorConnectionTemplate* connectionTemplate) {
    if (SetField(_PhysicalDoor_ConnectionTemplate, FConnectionTemplate, connectionTemplate))
        DoChange(nmChanged);
}

void TPhysicalDoor::SetIsTurnstile(bool value) {
    if (value == FIsTurnstile) return;
    TNotificationLock hold(*this);
    SetField(_PhysicalDoor_IsTurnstile, FIsTurnstile, value);
    // A detached door only keeps the flag; SetController applies the wiring once a controller is
    // attached.
    if (FController) EnableTurnstileConfiguration(value);
    DoChange(nmChanged);
}

void TPhysicalDoor::ResetInput(TInput* input) {
    input->Wire(iuUnused, FController);
    input->SetShuntingEnabled(false);
}

// Walks the two wiring tables over the controller's first inputs and outputs. The shorter of table
// and controller sets the limit: with 2 outputs only the two locks are wired, and inputs from
// index 8 on are untouched.
void TPhysicalDoor::EnableTurnstileConfiguration(bool enable) {
    TController* controller = FController;
    if (!controller) return;
    // The turnstile's own wiring is set directly: the operator's wiring rules would refuse the reset of
    // a turnstile input while the turnstile is still the first door.
    const int32_t inputs =
        std::min<int32_t>(controller->GetInputsCount(), TurnstileInputConfiguration.size());
    for (int32_t i = 0; i < inputs; ++i) {
        TInput* input = controller->GetInputs(i);
        const TInputUsage usage = TurnstileInputConfiguration[i];
        if (enable && usage != iuUnused) {
            input->Wire(usage, this);
            if (usage == iuTurnstileRte || usage == iuTurnstileFreePassBlocking)
                input->SetShuntingEnabled(true);
        } else if (enable) {
            // Reached for input 0, whose table entry is iuUnused. A usage the operator may keep
            // there, such as iuFire, stays; others are reset.
            if (!IsFreeTurnstileInputUsage(input->GetUsage())) ResetInput(input);
        } else if (usage != iuUnused) {
            // On disabling, only inputs the table had claimed are reset, so input 0 keeps the
            // operator's usage.
            ResetInput(input);
        }
    }
    const int32_t outputs =
        std::min<int32_t>(controller->GetOutputsCount(), TurnstileOutputConfiguration.size());
    for (int32_t i = 0; i < outputs; ++i) {
        TOutput* output = controller->GetOutputs(i);
        if (enable)
            output->Wire(TurnstileOutputConfiguration[i], GetConnectedObjectForTurnstile(i));
        else
            output->Wire(ouUnused, controller);
    }
}

TModelObject* TPhysicalDoor::GetConnectedObjectForTurnstile(int32_t outputIndex) const {
    if (outputIndex == 0) return FPhysicalEntrance;
    if (outputIndex == 1) return FPhysicalExit;
    return FController;
}

std::string TPhysicalDoor::GetDoorTypeString() const {
    return FIsTurnstile ? STurnstileWithImpulseControl : TDoor::GetDoorTypeString();
}

void TPhysicalDoor::AccessPointNameChanged(TAccessPoint* point) {
    TDoor::AccessPointNameChanged(point);
    // Keeps the physical name equal to the logical one after a rename, as SetPhysicalSide does on
    // binding. A point with no physical counterpart is skipped.
    if (TPhysicalAccessPoint* physical = GetCorrespondPhysicalAccessPoint(point))
        physical->SetName(point->GetName());
}

void TPhysicalDoor::SetDoorType(TDoorType type) {
    TDoor::SetDoorType(type);
    // The type is read back after the base call, so the count follows what was stored: 1 point for
    // the first type, 2 for the second.
    if (FController) AssignPhysicalAccessPoints(PhysicalDoorAccessPointCounts.at(GetDoorType()));
}

void TPhysicalDoorSet::InitMetadata() {
    RegisterClass<TPhysicalDoorSet, TModelSet>(_PhysicalDoorSet, "TPhysicalDoorSet");
}

TPhysicalDoorSet* TPhysicalDoorSet::Create(TModelObject* owner, bool uniqueNames, int32_t itemClassId) {
    // Registers the door class before _PhysicalDoor is read below, since the variable starts at
    // -1. A negative itemClassId selects that class.
    TPhysicalDoor::InitMetadata();
    return TModelSet::Create<TPhysicalDoorSet>(owner, itemClassId < 0 ? _PhysicalDoor : itemClassId,
                                               uniqueNames);
}

} // namespace kord
