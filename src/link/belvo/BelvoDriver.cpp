/*
 * Creates the enrolment reader on a host port and switches it between enrolment and operation.
 * SetState reads the pending mode from the reader, sends the state through the connection manager
 * and wraps that command in the activation or deactivation of the reader.
 */
#include "link/belvo/BelvoDriver.h"

#include "core/hardware/Port.h"
#include "core/hardware/ReaderDevice.h"
#include "link/framework/DeviceDriverData.h"
#include "link/framework/ModelDriver.h"
#include "link/wire/QhxConnectionManager.h"

namespace kord {

const char* const SBelvoPortName = "RS232";

namespace belvo_driver {
namespace {

const TDriverTableRow& BelvoRow() {
    return ModelDriverRow("TBelvoDriver");
}

// Null when there is no connection manager or it is of another kind, so the caller has to test it.
TQhxConnectionManager* Manager() {
    return dynamic_cast<TQhxConnectionManager*>(QhxConnectionManager());
}

} // namespace
} // namespace belvo_driver

TBelvoDriver::TBelvoDriver()
    : TDeviceDriver(belvo_driver::BelvoRow().Description, belvo_driver::BelvoRow().TypeCode,
                    belvo_driver::BelvoRow().TypeName) {
    // The device manager leaves the reader alone: it is connected while it enrols.
    SetNoInquiry(true);
}

TOBPersistent* TBelvoDriver::CreateDriverSpecific(TOBStorage* storage) {
    return TDeviceDriverSpecific::Create(storage);
}

TDevice* TBelvoDriver::CreateDevice(const std::string& name, TPort* port, int32_t, int32_t logicalId,
                                    int32_t version) {
    TOBStorage* storage = Devices ? Devices->GetStorage() : nullptr;
    return TLocalReader::Create(Devices, name, GetInterface(), port, BelvoBusAddress, logicalId, version,
                                CreateDriverSpecific(storage));
}

void TBelvoDriver::CreatePorts(TDevice* device) {
    if (!device) return;
    CreatePortsByNames(device, {SBelvoPortName}, {});
    TPortSet* ports = device->GetPorts();
    // The port set is tested in the loop condition, so a device without one is passed over.
    for (int32_t i = 0; ports && i < ports->GetCount(); ++i)
        if (TPort* port = ports->GetPorts(i); port && port->GetName() == SBelvoPortName)
            port->SetConnectedToMaster(true);
}

void TBelvoDriver::SetState(TDevice* device) {
    auto* reader = dynamic_cast<TLocalReader*>(device);
    // Only a local reader with a state change in progress goes on; the mode below is that of the
    // state it is changing to.
    if (!reader || !reader->GetActiveChangingState()) return;
    TQhxConnectionManager* manager = belvo_driver::Manager();
    const TLocalReaderMode mode = TLocalReader::DecodeMode(reader->GetNextChangingState());
    // The reader has to be active to receive the command, hence activation before it and
    // deactivation after it. A mode other than these two sends the state alone.
    if (mode == lrmEnrollment) InquiryDevice(reader, true);
    if (manager) manager->Commands().SetDeviceState(reader);
    if (mode == lrmOperation) InquiryDevice(reader, false);
}

} // namespace kord
