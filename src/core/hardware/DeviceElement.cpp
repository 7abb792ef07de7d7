/*
 * Creates the elements of a device and ties their management to it. CreateElement checks the
 * class, makes the object, settles its storage and fills in device, index and caption; afterwards
 * the element passes management questions and state changes on to its device.
 */
#include "core/hardware/DeviceElement.h"

#include "core/hardware/Device.h"
#include "rtl/Exception.h"

namespace kord {

int32_t _DeviceElement = -1;
int32_t _DeviceElement_Device = -1;
int32_t _DeviceElement_DeviceIndex = -1;
int32_t _DeviceElement_Caption = -1;

static TAutoInitMetadata<TDeviceElement> DeviceElementMetadata;

void TDeviceElement::InitMetadata() {
    RegisterModelClass<TDeviceElement, THandledElement>(_DeviceElement, "TDeviceElement")
        .Object<TDevice>(_DeviceElement_Device, &TDeviceElement::FDevice, "FDevice")
        .Integer(_DeviceElement_DeviceIndex, &TDeviceElement::FDeviceIndex, "FDeviceIndex")
        .String(_DeviceElement_Caption, &TDeviceElement::FCaption, "FCaption");
}

TDeviceElement* TDeviceElement::CreateElement(TDevice* device, int32_t classId, TModelSet* set,
                                              const std::string& name, const std::string& caption,
                                              int32_t index) {
    // The check must come before the static_cast below, which would accept an object of an
    // unrelated class without complaint.
    if (!ClassInheritsFrom(classId, _DeviceElement)) {
        // An id without a definition gives null here, and the message then ends with an empty
        // class name.
        const TClassDefinition* definition = GetClassDefPtr(classId);
        throw EInvalidOperation("Not a device element class: " +
                                (definition ? definition->ClassName : std::string()));
    }
    auto* element = static_cast<TDeviceElement*>(TModelObject::CreateOfClass(classId, set, name));
    // An element outside any set (the single reader of a reader device) lives with its device.
    if (!set && device && device->GetStorage()) element->SetStorage(device->GetStorage());
    element->SetField(_DeviceElement_Device, element->FDevice, device);
    element->SetField(_DeviceElement_DeviceIndex, element->FDeviceIndex, index);
    element->SetField(_DeviceElement_Caption, element->FCaption, caption);
    return element;
}

void TDeviceElement::DoCreate(TModelSet* set, const std::string& name) {
    THandledElement::DoCreate(set, name);
    // A new element has no position yet; CreateElement overwrites the -1 with the index it was
    // given.
    FDeviceIndex = -1;
}

bool TDeviceElement::GetAcceptManagement() const {
    // An element without a device is not managed here.
    return FDevice && FDevice->GetAcceptManagement();
}

void TDeviceElement::ApplyHardwareStateChanges() {
    if (FDevice) FDevice->ApplyHardwareStateChanges();
}

} // namespace kord
