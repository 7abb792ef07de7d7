#include "core/hardware/PhysicalAccessPoint.h"

#include "core/hardware/Device.h"
#include "core/hardware/Reader.h"
#include "rtl/DeviceTypes.h"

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

static TAutoInitMetadata<TPhysicalAccessPoint> PhysicalAccessPointMetadata;
static TAutoInitMetadata<TPhysicalAccessPointSet> PhysicalAccessPointSetMetadata;

namespace {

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
        .Object<TModelObject>(_PhysicalAccessPoint_PhysicalDoor, &TPhysicalAccessPoint::FPhysicalDoor,
                              "FPhysicalDoor")
        .Boolean(_PhysicalAccessPoint_ForcedOpenedAlarmDisabled,
                 &TPhysicalAccessPoint::FForcedOpenedAlarmDisabled, "FForcedOpenedAlarmDisabled")
        .Integer(_PhysicalAccessPoint_ClosingTime, &TPhysicalAccessPoint::FClosingTime, "FClosingTime");
}

void TPhysicalAccessPoint::DoCreate(TModelSet* set, const std::string& name) {
    TDeviceElement::DoCreate(set, name);
    ClearParameters();
}

void TPhysicalAccessPoint::SetIsControlOpenTime(bool value) {
    if (SetField(_PhysicalAccessPoint_IsControlOpenTime, FIsControlOpenTime, value)) DoChange(nmChanged);
}

void TPhysicalAccessPoint::SetOpenTime(int32_t value) {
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

void TPhysicalAccessPoint::ClearParameters() {
    const int32_t factor =
        GetDevice() && IsDeviceTypeArveltSlave(GetDevice()->GetTypeCode()) ? ArveltTimeFactor : 1;
    SetIsControlOpenTime(true);
    SetOpenTime(DefaultOpenTime * factor);
    SetClosingTime(DefaultClosingTime * factor);
    SetTooLongAlarmDisabled(false);
    SetForcedOpenedAlarmDisabled(false);
    SetName(std::string(1, static_cast<char>('A' + GetDeviceIndex())));
}

void TPhysicalAccessPointSet::InitMetadata() {
    RegisterClass<TPhysicalAccessPointSet, TModelSet>(_PhysicalAccessPointSet, "TPhysicalAccessPointSet");
}

} // namespace kord
