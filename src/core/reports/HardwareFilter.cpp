/*
 * Decides whether one object of the hardware tree passes. THardwareFilter::Accept applies the
 * inherited filter type and name test, then finds the object's class by a chain of casts and hands
 * the object to the matching part. Each part lets Custom settle ftAll and ftNone, and weighs its
 * own criteria only under ftCustom. Checked criteria are joined by "and", and an unchecked one is
 * skipped.
 */
#include "core/reports/HardwareFilter.h"

#include "core/access/AccessPoint.h"
#include "core/hardware/Device.h"
#include "core/hardware/PhysicalAccessPoint.h"
#include "core/hardware/Port.h"
#include "core/hardware/Reader.h"

namespace kord {

bool TDeviceFilter::Accept(const TDevice& device) const {
    bool verdict = false;
    if (!Custom(verdict)) return verdict;
    if (FConnectionChecked) {
        const TPort* port = device.GetConnectedPort();
        // The first two cases judge the inquired state and the last two the port, so the state
        // plays no role in whether a device counts as plugged.
        switch (FConnection) {
        case dvfConnected:
            if (device.GetInquiredState() == isDisconnected) return false;
            break;
        case dvfDisconnected:
            if (device.GetInquiredState() != isDisconnected) return false;
            break;
        case dvfPlugged:
            // The whole name must match exactly, unlike the partial, case-blind match of the name
            // text.
            if (!port || port->GetName() != FPluggedToPort) return false;
            break;
        case dvfUnplugged:
            if (port) return false;
            break;
        }
    }
    return !FDeviceTypeChecked || device.GetTypeCode() == FDeviceType;
}

bool TPortFilter::Accept(const TPort& /*port*/) const {
    bool verdict = false;
    // Custom is true for ftCustom, and otherwise verdict is true for ftAll, so ftNone is what
    // rejects.
    return Custom(verdict) || verdict;
}

bool TInputFilter::Accept(const TInput& input) const {
    return AcceptUsage(input.GetUsage());
}

bool TOutputFilter::Accept(const TOutput& output) const {
    return AcceptUsage(output.GetUsage());
}

bool TReaderFilter::Accept(const TReader& reader) const {
    bool verdict = false;
    if (!Custom(verdict)) return verdict;
    // Two booleans are compared: under rfUnplugged the right side is false, so a reader without an
    // access point passes.
    return !FConnectionChecked || (reader.GetAccessPoint() != nullptr) == (FConnection == rfPlugged);
}

bool TAccessPointFilter::Accept(const TModelObject& /*point*/) const {
    bool verdict = false;
    return Custom(verdict) || verdict;
}

bool TDoorFilter::Accept(const TPhysicalDoor& door) const {
    bool verdict = false;
    if (!Custom(verdict)) return verdict;
    if (FConnectionChecked && (door.GetController() != nullptr) != (FConnection == dfPlugged)) return false;
    if (FDoorTypeChecked && door.GetDoorType() != FDoorType) return false;
    return !FAntipassbackChecked || door.GetAntipassback() == FAntipassback;
}

bool THardwareFilter::Accept(const TOBPersistent* object) const {
    if (!TModelObjectFilter::Accept(object)) return false;
    if (const auto* device = dynamic_cast<const TDevice*>(object)) return DeviceFilter.Accept(*device);
    if (const auto* port = dynamic_cast<const TPort*>(object)) return PortFilter.Accept(*port);
    if (const auto* input = dynamic_cast<const TInput*>(object)) return InputFilter.Accept(*input);
    if (const auto* output = dynamic_cast<const TOutput*>(object)) return OutputFilter.Accept(*output);
    if (const auto* reader = dynamic_cast<const TReader*>(object)) return ReaderFilter.Accept(*reader);
    if (const auto* point = dynamic_cast<const TPhysicalAccessPoint*>(object))
        return AccessPointFilter.Accept(*point);
    if (const auto* door = dynamic_cast<const TPhysicalDoor*>(object)) return DoorFilter.Accept(*door);
    // The tree shows a physical door's entrance and exit, not the controller's points behind them.
    if (const auto* point = dynamic_cast<const TAccessPoint*>(object);
        point && dynamic_cast<const TPhysicalDoor*>(point->GetDoor()))
        return AccessPointFilter.Accept(*point);
    // An object that no cast above claims has already passed the base test, and no part narrows it
    // further.
    return true;
}

} // namespace kord
