/*
 * Holds the door timing and alarm settings of one side of a physical door and finds the inputs and
 * outputs that serve it. A new point gets its defaults from ClearParameters, which also releases
 * contacts wired to the point or its door. The finders ask the controller for an element by usage,
 * first for the point itself and, for most usages, then for the door that both sides may share.
 * Without a controller they return null.
 */
#include "core/hardware/PhysicalAccessPoint.h"

#include "core/access/AccessPointGroup.h"
#include "core/hardware/Controller.h"
#include "core/hardware/Input.h"
#include "core/hardware/Output.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/hardware/Reader.h"
#include "rtl/DeviceTypes.h"
#include "rtl/Exception.h"
#include "rtl/StringUtils.h"

#include <string>

namespace kord {

int32_t _PhysicalAccessPoint = -1;
int32_t _PhysicalAccessPoint_IsControlOpenTime = -1;
int32_t _PhysicalAccessPoint_OpenTime = -1;
int32_t _PhysicalAccessPoint_TooLongAlarmDisabled = -1;
int32_t _PhysicalAccessPoint_Reader = -1;
int32_t _PhysicalAccessPoint_PhysicalDoor = -1;
int32_t _PhysicalAccessPoint_ForcedOpenedAlarmDisabled = -1;
int32_t _PhysicalAccessPoint_ClosingTime = -1;
int32_t _PhysicalAccessPointSet = -1;

const char* const SOpenTimeOutOfRange = "Open time must lie between 0 and %s";

static TAutoInitMetadata<TPhysicalAccessPoint> PhysicalAccessPointMetadata;
static TAutoInitMetadata<TPhysicalAccessPointSet> PhysicalAccessPointSetMetadata;

namespace {

// The defaults are in the unit of controllers other than Arvelt slaves; ClearParameters scales
// them for those.
constexpr int32_t DefaultOpenTime = 20;
constexpr int32_t DefaultClosingTime = 10;
// Arvelt slaves count the door times in tenths.
constexpr int32_t ArveltTimeFactor = 10;

} // namespace

void TPhysicalAccessPoint::InitMetadata() {
    RegisterModelClass<TPhysicalAccessPoint, TDeviceElement>(_PhysicalAccessPoint, "TPhysicalAccessPoint")
        .Boolean(_PhysicalAccessPoint_IsControlOpenTime, &TPhysicalAccessPoint::FIsControlOpenTime,
                 "FIsControlOpenTime")
        .Integer(_PhysicalAccessPoint_OpenTime, &TPhysicalAccessPoint::FOpenTime, "FOpenTime")
        .Boolean(_PhysicalAccessPoint_TooLongAlarmDisabled, &TPhysicalAccessPoint::FTooLongAlarmDisabled,
                 "FTooLongAlarmDisabled")
        .Object<TReader>(_PhysicalAccessPoint_Reader, &TPhysicalAccessPoint::FReader, "FReader")
        .Object<TPhysicalDoor>(_PhysicalAccessPoint_PhysicalDoor, &TPhysicalAccessPoint::FPhysicalDoor,
                               "FPhysicalDoor")
        .Boolean(_PhysicalAccessPoint_ForcedOpenedAlarmDisabled,
                 &TPhysicalAccessPoint::FForcedOpenedAlarmDisabled, "FForcedOpenedAlarmDisabled")
        .Integer(_PhysicalAccessPoint_ClosingTime, &TPhysicalAccessPoint::FClosingTime, "FClosingTime");
}

void TPhysicalAccessPoint::DoCreate(TModelSet* set, const std::string& name) {
    TDeviceElement::DoCreate(set, name);
    // Runs after the base class because it reads the device and the index of this element.
    ClearParameters();
}

void TPhysicalAccessPoint::SetIsControlOpenTime(bool value) {
    if (SetField(_PhysicalAccessPoint_IsControlOpenTime, FIsControlOpenTime, value)) DoChange(nmChanged);
}

void CheckOpenTime(int32_t value) {
    if (value < 0 || value > MaxOpenTime)
        throw Exception(StrFormat(SOpenTimeOutOfRange, {std::to_string(MaxOpenTime)}));
}

void TPhysicalAccessPoint::SetOpenTime(int32_t value) {
    // A value outside 0..MaxOpenTime raises here, before the field changes.
    CheckOpenTime(value);
    if (SetField(_PhysicalAccessPoint_OpenTime, FOpenTime, value)) DoChange(nmChanged);
}

void TPhysicalAccessPoint::SetClosingTime(int32_t value) {
    if (SetField(_PhysicalAccessPoint_ClosingTime, FClosingTime, value)) DoChange(nmChanged);
}

void TPhysicalAccessPoint::SetTooLongAlarmDisabled(bool value) {
    if (SetField(_PhysicalAccessPoint_TooLongAlarmDisabled, FTooLongAlarmDisabled, value))
        DoChange(nmChanged);
}

void TPhysicalAccessPoint::SetForcedOpenedAlarmDisabled(bool value) {
    if (SetField(_PhysicalAccessPoint_ForcedOpenedAlarmDisabled, FForcedOpenedAlarmDisabled, value))
        DoChange(nmChanged);
}

void TPhysicalAccessPoint::SetReader(TReader* reader) {
    if (SetField(_PhysicalAccessPoint_Reader, FReader, reader)) DoChange(nmChanged);
}

void TPhysicalAccessPoint::SetPhysicalDoor(TPhysicalDoor* door) {
    if (SetField(_PhysicalAccessPoint_PhysicalDoor, FPhysicalDoor, door)) DoChange(nmChanged);
}

// Copies only the timing and alarm settings; name, reader, door and wiring stay this point's own.
// The values are taken as they are, without converting between time units, so a copy between an
// Arvelt slave and another controller keeps the number but not the duration. SetOpenTime can
// raise, and the first setting has then already been changed.
void TPhysicalAccessPoint::AssignParameters(const TPhysicalAccessPoint& other) {
    SetIsControlOpenTime(other.FIsControlOpenTime);
    SetOpenTime(other.FOpenTime);
    SetClosingTime(other.FClosingTime);
    SetTooLongAlarmDisabled(other.FTooLongAlarmDisabled);
    SetForcedOpenedAlarmDisabled(other.FForcedOpenedAlarmDisabled);
}

void TPhysicalAccessPoint::ClearParameters() {
    // On an Arvelt slave the open time becomes 20 * 10 = 200 and the closing time 10 * 10 = 100;
    // elsewhere, or without a device, they are 20 and 10.
    const int32_t factor =
        GetDevice() && IsDeviceTypeArveltSlave(GetDevice()->GetTypeCode()) ? ArveltTimeFactor : 1;
    SetIsControlOpenTime(true);
    SetOpenTime(DefaultOpenTime * factor);
    SetClosingTime(DefaultClosingTime * factor);
    SetTooLongAlarmDisabled(false);
    SetForcedOpenedAlarmDisabled(false);
    // The name is one letter counted from the device index: 0 gives "A", 2 gives "C". A name given
    // earlier is lost.
    SetName(std::string(1, static_cast<char>('A' + GetDeviceIndex())));
    auto* controller = dynamic_cast<TController*>(GetDevice());
    // The settings above are reset in any case; only the release of contacts needs a TController.
    if (!controller) return;
    // An element wired to nothing has a null object, which is ruled out first so that it cannot
    // match a missing door. Contacts of the door count as well, so clearing one side also releases
    // what the other side uses through the same door.
    auto servesThis = [this](const TModelObject* object) {
        return object && (object == this || (FPhysicalDoor && object == FPhysicalDoor));
    };
    // The change goes through the controller rather than through Wire, which would store it
    // without asking the controller. The released input is handed over with the controller itself
    // as its object.
    for (int32_t i = 0; i < controller->GetInputsCount(); ++i)
        if (TInput* input = controller->GetInputs(i); servesThis(input->GetConnectedObject()))
            controller->SetInputUsage(input, iuUnused, controller);
    for (int32_t i = 0; i < controller->GetOutputsCount(); ++i)
        if (TOutput* output = controller->GetOutputs(i); servesThis(output->GetConnectedObject()))
            controller->SetOutputUsage(output, ouUnused, controller);
}

// True when the logical access point that the door assigns to this side is the given one, or is
// contained in the given group. A point without a door is linked to nothing.
bool TPhysicalAccessPoint::IsLinkedTo(const TAccessPoint* point) const {
    if (!FPhysicalDoor || !point) return false;
    TAccessPoint* own = FPhysicalDoor->GetCorrespondAccessPoint(this);
    // The given point is not null here, so a side without an access point of its own cannot match.
    if (own == point) return true;
    const auto* group = dynamic_cast<const TAccessPointGroup*>(point);
    return own && group && group->GetLinkedAccessPoints() && group->GetLinkedAccessPoints()->IsContain(own);
}

namespace {

TInput* InputOf(const TController* controller, TInputUsage usage, TModelObject* object) {
    // Takes null for either pointer, so the finders below can pass a failed cast or a missing door
    // without testing it.
    return controller && object ? controller->FindInputByUsage(usage, object) : nullptr;
}

} // namespace

// The first match wins, from the most specific wiring to the most general: a sensor of this point,
// its combined sensor and RTE contact, the door's sensor, then the door's hall sensor.
TInput* TPhysicalAccessPoint::GetSensor() const {
    const auto* controller = dynamic_cast<const TController*>(GetDevice());
    // The lookup compares against a non-const object pointer; the cast serves only that, and
    // nothing is changed through it here.
    auto* self = const_cast<TPhysicalAccessPoint*>(this);
    if (TInput* input = InputOf(controller, iuSensor, self)) return input;
    if (TInput* input = InputOf(controller, iuSensorAndRTE, self)) return input;
    if (TInput* input = InputOf(controller, iuSensor, FPhysicalDoor)) return input;
    return InputOf(controller, iuHallSensor, FPhysicalDoor);
}

// Looks only at contacts wired to this point and never falls back to the door. A combined contact
// is returned both here and by GetSensor when no separate ones exist.
TInput* TPhysicalAccessPoint::GetRTE() const {
    const auto* controller = dynamic_cast<const TController*>(GetDevice());
    auto* self = const_cast<TPhysicalAccessPoint*>(this);
    if (TInput* input = InputOf(controller, iuRTE, self)) return input;
    return InputOf(controller, iuSensorAndRTE, self);
}

// An input wired to this point takes precedence over one wired to the whole door, which both sides
// would find.
TInput* TPhysicalAccessPoint::GetFire() const {
    const auto* controller = dynamic_cast<const TController*>(GetDevice());
    if (TInput* input = InputOf(controller, iuFire, const_cast<TPhysicalAccessPoint*>(this))) return input;
    return InputOf(controller, iuFire, FPhysicalDoor);
}

TInput* TPhysicalAccessPoint::GetBurglary() const {
    const auto* controller = dynamic_cast<const TController*>(GetDevice());
    if (TInput* input = InputOf(controller, iuBurglary, const_cast<TPhysicalAccessPoint*>(this)))
        return input;
    return InputOf(controller, iuBurglary, FPhysicalDoor);
}

TOutput* TPhysicalAccessPoint::GetLockOut() const {
    const auto* controller = dynamic_cast<const TController*>(GetDevice());
    // Outputs have no helper like InputOf, so the controller is tested here and the door before
    // its own lookup.
    if (!controller) return nullptr;
    if (TOutput* output = controller->FindOutputByUsage(ouLock, const_cast<TPhysicalAccessPoint*>(this)))
        return output;
    return FPhysicalDoor ? controller->FindOutputByUsage(ouLock, FPhysicalDoor) : nullptr;
}

void TPhysicalAccessPointSet::InitMetadata() {
    RegisterClass<TPhysicalAccessPointSet, TModelSet>(_PhysicalAccessPointSet, "TPhysicalAccessPointSet");
}

} // namespace kord
