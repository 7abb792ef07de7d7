/*
 * Builds devices and their driver-specific objects from a driver table row. The row's BaseClass
 * text decides between controller and local reader and picks the kind of specific object, while
 * its type code looks up the element counts. CreateDevice makes the specific object first, because
 * the device takes it as an argument.
 */
#include "link/framework/CatalogueDriver.h"

#include "core/events/FailedController.h"
#include "core/hardware/Controller.h"
#include "core/hardware/Port.h"
#include "core/hardware/ReaderDevice.h"
#include "link/framework/DeviceDriverData.h"
#include "rtl/DeviceTypes.h"

#include <cstring>

namespace kord {

namespace {

bool BaseIs(const TDriverTableRow& row, const char* base) {
    return std::strcmp(row.BaseClass, base) == 0;
}

} // namespace

TCatalogueDriver::TCatalogueDriver(const TDriverTableRow& row)
    : TControllerDriver(row.Description, row.TypeCode, row.TypeName), FRow(row),
      FTypeInfo(FindDeviceType(static_cast<uint32_t>(row.TypeCode))) {
    // An unknown type code gives no type info, and the counts then keep the values the base class
    // set.
    if (FTypeInfo) {
        FReadersCount = FTypeInfo->Readers;
        FAccessPointsCount = FTypeInfo->AccessPoints;
        FInputsCount = FTypeInfo->Inputs;
        FOutputsCount = FTypeInfo->Outputs;
        FFusesCount = FTypeInfo->Fuses;
    }
    // The enrolment reader is activated only while it enrols.
    SetNoInquiry(!IsController());
}

bool TCatalogueDriver::IsController() const {
    return !BaseIs(FRow, "TDeviceDriver");
}

// The tests go from special to general: a controller class not named here gets the memory-map
// object, so a family with its own object needs a test before that point. Without type info the
// memory size is 0.
TOBPersistent* TCatalogueDriver::CreateDriverSpecific(TOBStorage* storage) {
    if (!IsController()) return TDeviceDriverSpecific::Create(storage);
    if (BaseIs(FRow, "T95Driver")) return T95DriverSpecific::Create(storage);
    if (BaseIs(FRow, "TSrdHubDriver")) return TControllerDriverSpecific::Create(storage);
    // The memory-map families keep the memory size of their type.
    TVexaDriverSpecific* specific = TVexaDriverSpecific::Create(storage);
    specific->SetMemorySize(FTypeInfo ? static_cast<int32_t>(FTypeInfo->MemorySize) : 0);
    return specific;
}

TDevice* TCatalogueDriver::CreateDevice(const std::string& name, TPort* port, int32_t address,
                                        int32_t logicalId, int32_t version) {
    TOBStorage* storage = Devices ? Devices->GetStorage() : nullptr;
    TOBPersistent* specific = CreateDriverSpecific(storage);
    if (!IsController())
        return TLocalReader::Create(Devices, name, GetInterface(), port, address, logicalId, version,
                                    specific);
    return TController::Create(Devices, name, GetInterface(), port, address, logicalId, version, specific);
}

// Goes from a bus device to the owner of the bus and lets that one answer in turn, so nested buses
// can resolve to the outermost device. The test for owner equal to device prevents endless
// recursion; a null device comes back as null.
TDevice* TCatalogueDriver::GetServiceDevice(TDevice* device) {
    TPort* port = device ? device->GetConnectedPort() : nullptr;
    TDevice* owner = dynamic_cast<TDevicePort*>(port) ? port->GetOwnerDevice() : nullptr;
    if (!owner || owner == device) return device;
    TDevice* service = owner->GetServiceDevice();
    return service ? service : owner;
}

IDeviceDriver& TCatalogueDriver::InterfaceObject() {
    if (IsController()) return TControllerDriver::InterfaceObject();
    return TDeviceDriver::InterfaceObject();
}

void TCatalogueDriver::ActivateCards(TDevice* device, const TCardActivationParameter&,
                                     TCardOperationFinished finished, int32_t& count) {
    // the failure is counted like any operation, or it would end its caller's count early
    count = 1;
    // Runs before this method returns, with count already set and no card passed.
    if (finished) finished(device, nullptr, false, ccftFail);
}

} // namespace kord
