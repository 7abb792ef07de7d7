// TController: its doors and the wiring rules of its inputs and outputs.
#include "core/hardware/Controller.h"
#include "core/hardware/Elevator.h"
#include "core/hardware/PhysicalAccessPoint.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/hardware/Reader.h"
#include "rtl/DeviceTypes.h"
#include "rtl/Exception.h"

#include <algorithm>

namespace kord {

// The texts from here down to the lock messages are thrown by CheckInputUsage and
// CheckOutputUsage, one for each kind of refusal, so the text tells which rule stopped the wiring.
const char* const SCanHandleOnlyOwnInputs = "Control panel can handle only it's own inputs";
const char* const SCanHandleOnlyOwnOutputs = "Control panel can handle only it's own outputs";
const char* const SObjectCannotBeConnectedToInput =
    "Specified object cannot be connected to control panel input";
const char* const SObjectCannotBeConnectedToOutput =
    "Specified object cannot be connected to control panel output";
const char* const STurnstileInputUsage =
    "If the turnstile is connected, the input can not be used in such a way";
const char* const STurnstileOutputUsage =
    "If the turnstile is connected, the output can not be used in such a way";
const char* const SAccessPointAndInputOnOtherPanel =
    "Access point and input must be connected to the same control panel";
const char* const SOnlyAccessPointInputs =
    "Only access point Sensor, RTE, Free pass or Blocking can be connected to control panel input";
const char* const SDoorAndInputOnOtherPanel = "Door and input must be connected to the same control panel";
const char* const SOnlyDoorSensor = "Only door sensor can be connected to control panel input";
const char* const SSensorWithoutAccessPoint =
    "Sensor and RTE cannot be connected to control panel input without access point specification";
const char* const SAccessPointAndOutputOnOtherPanel =
    "Access point and output must be connected to the same control panel";
const char* const SOnlyAccessPointLock = "Only access point lock can be connected to control panel output";
const char* const SDoorAndOutputOnOtherPanel = "Door and output must be connected to the same control panel";
const char* const SOnlyDoorLock = "Only door lock can be connected to control panel output";
const char* const SLockWithoutDoor =
    "Lock cannot be connected to control panel output without door specification";

namespace {

// Type codes with a fixed door layout.
constexpr int32_t TwoSidedOnlyModel = 586;
// ValidateDoor refuses a door of this type unless access points 0 and 1 both exist and are free or
// already belong to that door, even if the door needs only one of them.
constexpr int32_t FirstTwoPointsModel = 77;

// Usages of the controller's own contacts (not of a door): 0, 3 to 7, 9 to 12.
bool IsControllerInputUsage(TInputUsage usage) {
    // Both tests are ranges over the enum order, so a usage inserted between their ends would
    // count as a controller usage without any change here. Tamper is not covered: callers that
    // accept it test for iuTamper themselves.
    return usage == iuUnused || (usage >= iuFire && usage <= iuSoftMonitored) ||
           (usage >= iuCardCollectorFull75 && usage <= iuAccPower);
}

// The lock and the three card-collector outputs, which serve a door or access point.
bool IsDoorOutputUsage(TOutputUsage usage) {
    // This is also a range over the enum order. CheckOutputUsage uses it both ways round: a door
    // or access point takes only these usages, the controller itself takes only the others.
    return usage == ouLock || (usage >= ouCardCollectorPass && usage <= ouCardCollectorReturnCard);
}

// The turnstile usage of an element index; 0 (free) past the table.
TInputUsage TurnstileInputUsage(int32_t index) {
    // The bounds test comes first because the index is the position of an arbitrary input and may
    // lie past the table.
    return index >= 0 && index < static_cast<int32_t>(TurnstileInputConfiguration.size())
               ? TurnstileInputConfiguration[index]
               : iuUnused;
}

bool IsTurnstileOutput(int32_t index) {
    // Callers index TurnstileOutputConfiguration directly after this test, so it has to hold
    // before the table is read.
    return index >= 0 && index < static_cast<int32_t>(TurnstileOutputConfiguration.size());
}

} // namespace

int32_t TController::GetDoorsCount() const {
    // The set may be null, which counts as no doors. Loops bounded by this count therefore never
    // reach GetDoor without a set.
    return FDoors ? FDoors->GetCount() : 0;
}

TPhysicalDoor* TController::GetDoor(int32_t index) const {
    // FDoors is used without a null test, so callers must first know from GetDoorsCount that the
    // index exists.
    return FDoors->GetItemsAs<TPhysicalDoor>(index);
}

TPhysicalDoor* TController::GetFirstDoor() const {
    return GetDoorsCount() > 0 ? GetDoor(0) : nullptr;
}

bool TController::HasTurnstile() const {
    // Only door 0 decides. A turnstile at a later position would not switch on the fixed wiring
    // tables, and the code that applies them also takes GetFirstDoor as the turnstile.
    const TPhysicalDoor* first = GetFirstDoor();
    return first && first->GetIsTurnstile();
}

bool TController::GetIsApbMasterUsed() const {
    // A master alone is not enough: at least one door must have antipassback set to something
    // other than apbNone.
    if (!FApbMaster) return false;
    for (int32_t i = 0; i < GetDoorsCount(); ++i)
        if (GetDoor(i)->GetAntipassback() != apbNone) return true;
    return false;
}

void TController::DoorsModified(TOBPersistent* object, TOBSetModifyAction action) {
    auto* door = dynamic_cast<TPhysicalDoor*>(object);
    if (!door) return;
    if (action == maAdd) {
        // The door learns its controller here, and CheckInputUsage and CheckOutputUsage compare
        // against that link. A door without it is refused as belonging to another panel.
        door->SetController(this);
        return;
    }
    // A floor that leaves takes its whole elevator along; a floor its elevator let go leaves alone.
    auto* floor = dynamic_cast<TFloor*>(door);
    if (TElevator* elevator = floor ? floor->GetElevator() : nullptr;
        elevator && elevator->GetController() == this)
        elevator->SetController(nullptr);
    // The door's own link is cleared after the elevator's. The parent group is dropped only if
    // this controller is in a group itself.
    door->SetController(nullptr);
    if (FParentGroup) door->SetParentGroup(nullptr);
}

int32_t TController::FloorCount() const {
    // The access point count is tested before point 0 is read. The answer comes from that point
    // alone: its door must be a floor with an elevator, and the elevator gives the number. A
    // missing link anywhere on the way yields 0.
    if (!IsDeviceTypeElevatorMaster(GetTypeCode()) || GetAccessPointsCount() == 0) return 0;
    const auto* floor = dynamic_cast<const TFloor*>(GetAccessPoints(0)->GetPhysicalDoor());
    const TElevator* elevator = floor ? floor->GetElevator() : nullptr;
    return elevator ? elevator->GetFloorCount() : 0;
}

bool TController::ValidateDoor(TPhysicalDoor* door, int32_t count, TPhysicalAccessPoint*& entrance,
                               TPhysicalAccessPoint*& exit) {
    // Both results are cleared first and set only on success, so a refused door leaves them null.
    // A one-sided request that succeeds sets the entrance and leaves the exit null.
    entrance = nullptr;
    exit = nullptr;
    const int32_t typeCode = GetTypeCode();
    const int32_t points = GetAccessPointsCount();
    auto usable = [&](int32_t index) {
        const TPhysicalAccessPoint* point = GetAccessPoints(index);
        // A point already held by this same door counts as free, so an existing door can be
        // validated again without being blocked by itself.
        return !point->GetPhysicalDoor() || point->GetPhysicalDoor() == door;
    };
    if (typeCode == TwoSidedOnlyModel && count != 2) return false;
    // The count is tested before usable(0) and usable(1), which read those points and need them to
    // exist.
    if (typeCode == FirstTwoPointsModel && !(points >= 2 && usable(0) && usable(1))) return false;
    if (IsDeviceTypeElevatorMaster(typeCode) && !door->IsFloor()) return false;
    auto find = [&](int32_t from) {
        for (int32_t i = std::max(from, 0); i < points; ++i)
            if (usable(i)) return i;
        return -1;
    };
    int32_t first = find(0);
    if (first < 0) return false;
    // One point is enough here, so the lowest usable one becomes the entrance. With points 0 and 1
    // taken by other doors, the entrance is point 2.
    if (count < 2) {
        entrance = GetAccessPoints(first);
        return true;
    }
    int32_t second = find(first + 1);
    // Paired readers serve a door from an even access point and the one after it.
    while (second >= 0 && (FOptions & doPairedReaders) && (second != first + 1 || first % 2 != 0)) {
        first = find(second + 1);
        second = first < 0 ? -1 : find(first + 1);
    }
    if (second < 0) return false;
    entrance = GetAccessPoints(first);
    exit = GetAccessPoints(second);
    return true;
}

void TController::AccessPointUpdated(TPhysicalAccessPoint* point) {
    // On these slaves the lock wiring is not chosen by hand: it follows the access points.
    // GetPossibleConnectedObjectsForOutput accordingly offers nothing beyond the present
    // connection for them.
    if (!point || !IsDeviceTypeArveltSlave(GetTypeCode())) return;
    const TReader* reader = point->GetReader();
    if (!reader) return;
    const int32_t index = reader->GetDeviceIndex();
    // The reader's index picks the output of the same index, so reader 1 drives output 1. A reader
    // with no matching output is left alone.
    if (index < 0 || index >= GetOutputsCount()) return;
    // The output is wired directly, without CheckOutputUsage. A one-sided door is connected as a
    // whole, otherwise the access point is, so that each side can have its own lock output. A
    // point without a door returns the output to unused on the controller.
    TOutput* output = GetOutputs(index);
    if (TPhysicalDoor* door = point->GetPhysicalDoor())
        output->Wire(ouLock, door->GetDoorType() == dtOneSided ? static_cast<TModelObject*>(door) : point);
    else
        output->Wire(ouUnused, this);
    output->SetWorkingMode(owmImpulse);
}

TInput* TController::FindInputByUsage(TInputUsage usage, const TModelObject* object) const {
    // Usage and object must both match, and the lowest index wins if several inputs share them.
    // Null means that nobody holds the pair.
    for (int32_t i = 0; i < GetInputsCount(); ++i)
        if (TInput* input = GetInputs(i); input->GetUsage() == usage && input->GetConnectedObject() == object)
            return input;
    return nullptr;
}

TOutput* TController::FindOutputByUsage(TOutputUsage usage, const TModelObject* object) const {
    for (int32_t i = 0; i < GetOutputsCount(); ++i)
        if (TOutput* output = GetOutputs(i);
            output->GetUsage() == usage && output->GetConnectedObject() == object)
            return output;
    return nullptr;
}

bool TController::IsInputUsageFree(const TInput* input, TInputUsage usage, const TModelObject* object) const {
    // A null object counts as free, so callers can pass the exit of a door that has none. The
    // input being edited does not block itself, which keeps its present wiring among the choices.
    if (!object) return true;
    const TInput* holder = FindInputByUsage(usage, object);
    return !holder || holder == input;
}

bool TController::IsOutputUsageFree(const TOutput* output, TOutputUsage usage,
                                    const TModelObject* object) const {
    // The same two rules hold as for inputs: a missing object blocks nothing, and an output never
    // competes with itself.
    if (!object) return true;
    const TOutput* holder = FindOutputByUsage(usage, object);
    return !holder || holder == output;
}

void TController::CheckInputUsage(const TInput* input, TInputUsage usage, const TModelObject* object) const {
    // The checks run from the outside in: ownership, limits of the device type, the turnstile
    // table, then the kind of object. The turnstile, access point and door branches each return
    // when satisfied, so the lines at the end deal only with the controller itself.
    if (input->GetDevice() != this) throw Exception(SCanHandleOnlyOwnInputs);
    const int32_t typeCode = GetTypeCode();
    const int32_t index = input->GetDeviceIndex();
    const bool unusedOrRte = usage == iuUnused || usage == iuRTE;
    if (IsDeviceTypeZorvan(typeCode) && index == 2 && !unusedOrRte)
        throw Exception(SObjectCannotBeConnectedToInput);
    if (IsDeviceTypeKessa(typeCode) && index == 1 && !unusedOrRte)
        throw Exception(SObjectCannotBeConnectedToInput);
    // With the test above, this leaves input 0 of this type for door sensors and input 1 for RTE.
    // Either may also be unused.
    if (IsDeviceTypeKessa(typeCode) && index == 0 && usage != iuUnused && usage != iuSensor &&
        usage != iuHallSensor)
        throw Exception(SObjectCannotBeConnectedToInput);
    if (IsDeviceTypeArveltSlave(typeCode) && usage != iuSoftMonitored)
        throw Exception(SObjectCannotBeConnectedToInput);
    // A turnstile fixes the wiring of the inputs its table covers.
    if (HasTurnstile() && index < static_cast<int32_t>(TurnstileInputConfiguration.size())) {
        const TInputUsage fixed = TurnstileInputUsage(index);
        // Where the table says unused, the input is left for the controller's own contacts.
        // Elsewhere the usage must equal the table entry and the object must be the turnstile
        // door.
        const bool allowed = fixed == iuUnused ? IsControllerInputUsage(usage) && object == this
                                               : usage == fixed && object == GetFirstDoor();
        if (!allowed) throw Exception(STurnstileInputUsage);
        return;
    }
    if (const auto* point = dynamic_cast<const TPhysicalAccessPoint*>(object)) {
        // A point belongs to a controller through its door, so a point without a door is refused
        // like one on another panel.
        if (!point->GetPhysicalDoor() || point->GetPhysicalDoor()->GetController() != this)
            throw Exception(SAccessPointAndInputOnOtherPanel);
        if (usage != iuSensor && usage != iuRTE && usage != iuFire && usage != iuBurglary &&
            usage != iuSensorAndRTE)
            throw Exception(SOnlyAccessPointInputs);
        return;
    }
    if (const auto* door = dynamic_cast<const TPhysicalDoor*>(object)) {
        if (door->GetController() != this) throw Exception(SDoorAndInputOnOtherPanel);
        if (usage != iuSensor && usage != iuHallSensor) throw Exception(SOnlyDoorSensor);
        return;
    }
    // Only the controller itself is left, and null fails here too. Freeing an input therefore
    // means passing iuUnused together with the controller, not with null or the old door.
    if (object != this) throw Exception(SObjectCannotBeConnectedToInput);
    if (usage == iuAccPower) {
        if (!IsDeviceTypeZorvan(typeCode)) throw Exception(SObjectCannotBeConnectedToInput);
        return;
    }
    if (!IsControllerInputUsage(usage) && usage != iuTamper) throw Exception(SSensorWithoutAccessPoint);
}

void TController::SetInputUsage(TInput* input, TInputUsage usage, TModelObject* connectedObject) {
    // The check throws before Wire is reached, so a refused request leaves the input as it was.
    CheckInputUsage(input, usage, connectedObject);
    input->Wire(usage, connectedObject);
}

void TController::CheckOutputUsage(const TOutput* output, TOutputUsage usage,
                                   const TModelObject* object) const {
    if (output->GetDevice() != this) throw Exception(SCanHandleOnlyOwnOutputs);
    const int32_t index = output->GetDeviceIndex();
    if (IsDeviceTypeKessa(GetTypeCode()) && index == 2 && usage != ouUnused && usage != ouBell &&
        usage != ouAlarm)
        throw Exception(SObjectCannotBeConnectedToOutput);
    // A turnstile fixes the wiring of the outputs its table covers.
    if (HasTurnstile() && IsTurnstileOutput(index)) {
        // The table gives the usage, and the first door names the object for this index.
        // HasTurnstile has already proved that the first door exists.
        if (usage != TurnstileOutputConfiguration[index] ||
            object != GetFirstDoor()->GetConnectedObjectForTurnstile(index))
            throw Exception(STurnstileOutputUsage);
        return;
    }
    if (const auto* point = dynamic_cast<const TPhysicalAccessPoint*>(object)) {
        // As for inputs, the door links the point to its controller, so a point without one cannot
        // be wired.
        if (!point->GetPhysicalDoor() || point->GetPhysicalDoor()->GetController() != this)
            throw Exception(SAccessPointAndOutputOnOtherPanel);
        if (!IsDoorOutputUsage(usage)) throw Exception(SOnlyAccessPointLock);
        return;
    }
    if (const auto* door = dynamic_cast<const TPhysicalDoor*>(object)) {
        if (door->GetController() != this) throw Exception(SDoorAndOutputOnOtherPanel);
        if (!IsDoorOutputUsage(usage)) throw Exception(SOnlyDoorLock);
        return;
    }
    // Only the controller is accepted from here on. Since ouUnused is not a door usage, an output
    // is freed by wiring ouUnused to the controller; with a door or access point it would throw.
    if (object != this) throw Exception(SObjectCannotBeConnectedToOutput);
    if (IsDoorOutputUsage(usage)) throw Exception(SLockWithoutDoor);
}

void TController::SetOutputUsage(TOutput* output, TOutputUsage usage, TModelObject* connectedObject) {
    // Checking first keeps the old wiring when the request is refused.
    CheckOutputUsage(output, usage, connectedObject);
    output->Wire(usage, connectedObject);
}

void TController::GetPossibleConnectedObjectsForInput(TInput* input, TInputUsage usage, TOBSet& set) {
    set.Clear();
    // The present connection is offered before any filter, so the current choice stays in the list
    // even where the rules below would not offer it.
    if (input->GetUsage() == usage && input->GetConnectedObject()) set.Add(input->GetConnectedObject());
    const int32_t typeCode = GetTypeCode();
    if (IsDeviceTypeArveltSlave(typeCode)) return;
    const int32_t index = input->GetDeviceIndex();
    if (HasTurnstile() && index < static_cast<int32_t>(TurnstileInputConfiguration.size())) {
        // This mirrors the turnstile rule of CheckInputUsage, so a covered input gets at most one
        // further object: the controller or the turnstile door.
        const TInputUsage fixed = TurnstileInputUsage(index);
        if (fixed == iuUnused && IsControllerInputUsage(usage))
            set.Add(this);
        else if (fixed != iuUnused && usage == fixed)
            set.Add(GetFirstDoor());
        return;
    }
    const bool zorvanIndex2 = IsDeviceTypeZorvan(typeCode) && index == 2;
    const bool kessa = IsDeviceTypeKessa(typeCode);
    const bool ownUsage = IsControllerInputUsage(usage) || usage == iuTamper;
    if (usage == iuUnused || (ownUsage && !IsDeviceTypeJorvel(typeCode))) {
        const bool unused = usage == iuUnused;
        // Unused is always offered, and soft monitoring may sit on several inputs at once. The
        // other own usages are offered for one input per controller, and tamper only at index 2 of
        // the Kessa types.
        if ((unused || usage == iuSoftMonitored || IsInputUsageFree(input, usage, this)) &&
            (unused || !zorvanIndex2) && (unused || !(kessa && (index == 0 || index == 1))) &&
            (usage != iuTamper || (kessa && index == 2)))
            set.Add(this);
    }
    // A tourniquet output wired to the controller rules out a fire input on an access point. The
    // controller may already have been added above and stays in the set.
    // GetPossibleConnectedObjectsForOutput applies the same exclusion from the other side.
    if (usage == iuFire) {
        for (int32_t i = 0; i < GetOutputsCount(); ++i)
            if (GetOutputs(i)->GetUsage() == ouTourniquet && GetOutputs(i)->GetConnectedObject() == this)
                return;
    }
    if (GetDoorsCount() == 0) return;
    auto freeOn = [&](TInputUsage u, const TModelObject* object) {
        return IsInputUsageFree(input, u, object);
    };
    if (usage == iuSensor || usage == iuHallSensor) {
        if (usage == iuHallSensor && !IsDeviceTypeWithHallSensor(typeCode)) return;
        const bool blockedIndex = zorvanIndex2 || (kessa && index == 1);
        const TInputUsage other = usage == iuSensor ? iuHallSensor : iuSensor;
        for (int32_t d = 0; d < GetDoorsCount(); ++d) {
            TPhysicalDoor* door = GetDoor(d);
            const TPhysicalAccessPoint* entrance = door->GetPhysicalEntrance();
            const TPhysicalAccessPoint* exit = door->GetPhysicalExit();
            // A sensor on the whole door excludes sensors on its sides. If the entrance already
            // has iuSensor from input 0, input 1 is not offered the door, but it can still get the
            // exit of a two-sided door in the loop below.
            if (blockedIndex || !freeOn(usage, door) || !freeOn(usage, entrance) || !freeOn(usage, exit))
                continue;
            // The other sensor kind and the combined sensor and RTE usage would also report this
            // door, so each of them blocks it.
            if (!freeOn(other, door) || !freeOn(iuSensorAndRTE, entrance) || !freeOn(iuSensorAndRTE, exit))
                continue;
            if (usage == iuHallSensor && (!freeOn(iuSensor, entrance) || !freeOn(iuSensor, exit))) continue;
            set.Add(door);
        }
    }
    if (IsDeviceTypeJorvel(typeCode)) return;
    if (usage != iuSensor && usage != iuRTE && usage != iuFire && usage != iuBurglary &&
        usage != iuSensorAndRTE)
        return;
    for (int32_t a = 0; a < GetAccessPointsCount(); ++a) {
        TPhysicalAccessPoint* point = GetAccessPoints(a);
        TPhysicalDoor* door = point->GetPhysicalDoor();
        if (!door || !freeOn(usage, point) || !freeOn(usage, door)) continue;
        // A separate sensor per side makes sense only for a two-sided door. For other doors the
        // sensor is offered on the door itself, in the loop above.
        if (usage == iuSensor && door->GetDoorType() != dtTwoSided) continue;
        if (zorvanIndex2 && usage != iuRTE) continue;
        if (kessa && index == 1 && usage != iuRTE) continue;
        if (kessa && index == 0 && usage != iuSensor) continue;
        if (usage == iuSensor && (!freeOn(iuSensorAndRTE, point) || !freeOn(iuHallSensor, door))) continue;
        // The combined usage already contains a sensor, so no plain or hall sensor may be present
        // on the point or its door.
        if (usage == iuSensorAndRTE &&
            (!freeOn(iuSensor, point) || !freeOn(iuSensor, door) || !freeOn(iuHallSensor, door)))
            continue;
        set.Add(point);
    }
}

void TController::GetPossibleConnectedObjectsForOutput(TOutput* output, TOutputUsage usage, TOBSet& set) {
    set.Clear();
    if (output->GetUsage() == usage && output->GetConnectedObject()) set.Add(output->GetConnectedObject());
    const int32_t typeCode = GetTypeCode();
    if (IsDeviceTypeArveltSlave(typeCode)) return;
    const int32_t index = output->GetDeviceIndex();
    if (HasTurnstile() && IsTurnstileOutput(index)) {
        // The door may name no object for this index, and then nothing is added.
        if (usage == TurnstileOutputConfiguration[index])
            if (TModelObject* object = GetFirstDoor()->GetConnectedObjectForTurnstile(index)) set.Add(object);
        return;
    }
    auto freeOn = [&](TOutputUsage u, const TModelObject* object) {
        return IsOutputUsageFree(output, u, object);
    };
    // This is the counterpart of the fire rule for inputs: while a fire input is wired to an
    // access point, the tourniquet usage is not offered on the controller.
    bool pointFirePass = false;
    if (usage == ouTourniquet)
        for (int32_t i = 0; i < GetInputsCount(); ++i)
            if (GetInputs(i)->GetUsage() == iuFire &&
                dynamic_cast<TPhysicalAccessPoint*>(GetInputs(i)->GetConnectedObject()))
                pointFirePass = true;
    const bool kessaIndex2 = IsDeviceTypeKessa(typeCode) && index == 2;
    if (!pointFirePass) {
        // Unused is always offered on the controller. Another own usage is offered only while no
        // other output has it, and door usages are left to the loops below.
        if ((usage == ouUnused || (!IsDoorOutputUsage(usage) && freeOn(usage, this))) &&
            !(usage != ouUnused && kessaIndex2))
            set.Add(this);
        if (kessaIndex2) {
            if (usage == ouBell || usage == ouAlarm) set.Add(this);
            return;
        }
    }
    if (GetDoorsCount() == 0 || !IsDoorOutputUsage(usage)) return;
    for (int32_t d = 0; d < GetDoorsCount(); ++d) {
        TPhysicalDoor* door = GetDoor(d);
        // A usage held by either side blocks the door as a whole. A lock suits every door type,
        // while the card-collector outputs are offered only for one-sided doors.
        if (freeOn(usage, door) && freeOn(usage, door->GetPhysicalEntrance()) &&
            freeOn(usage, door->GetPhysicalExit()) && (usage == ouLock || door->GetDoorType() == dtOneSided))
            set.Add(door);
    }
    for (int32_t a = 0; a < GetAccessPointsCount(); ++a) {
        TPhysicalAccessPoint* point = GetAccessPoints(a);
        TPhysicalDoor* door = point->GetPhysicalDoor();
        // Separate outputs per side are for two-sided doors. Once output 0 has the lock of the
        // whole door, output 1 is offered neither the door nor its entrance or exit for ouLock.
        if (door && freeOn(usage, point) && freeOn(usage, door) && door->GetDoorType() == dtTwoSided)
            set.Add(point);
    }
}

} // namespace kord
