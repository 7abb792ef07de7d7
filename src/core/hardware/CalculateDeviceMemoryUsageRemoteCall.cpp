/*
 * Carries a request for memory figures and its answers in one object. CalculateMemoryUsage fills
 * the owned set with a record per controller, marks the call pending and registers it. Execute
 * walks the same records, lets each device's driver write into its own, and marks the call
 * completed after the last one.
 */
#include "core/hardware/CalculateDeviceMemoryUsageRemoteCall.h"

#include "core/hardware/Controller.h"
#include "core/hardware/DeviceMemoryUsageObject.h"

namespace kord {

int32_t _CalculateDeviceMemoryUsageRemoteCall = -1;
int32_t _CalculateDeviceMemoryUsageRemoteCall_UsageObjects = -1;

static TAutoInitMetadata<TCalculateDeviceMemoryUsageRemoteCall> CalculateDeviceMemoryUsageRemoteCallMetadata;

void TCalculateDeviceMemoryUsageRemoteCall::InitMetadata() {
    RegisterModelClass<TCalculateDeviceMemoryUsageRemoteCall, THardwareRemoteCall>(
        _CalculateDeviceMemoryUsageRemoteCall, "TCalculateDeviceMemoryUsageRemoteCall")
        .Object<TDeviceMemoryUsageObjectSet>(_CalculateDeviceMemoryUsageRemoteCall_UsageObjects,
                                             &TCalculateDeviceMemoryUsageRemoteCall::FUsageObjects,
                                             "FUsageObjects");
}

void TCalculateDeviceMemoryUsageRemoteCall::DoCreate(TModelSet* set, const std::string& name) {
    THardwareRemoteCall::DoCreate(set, name);
    // CalculateMemoryUsage and Execute use this set without a null check, so it has to exist
    // before either runs.
    FUsageObjects = TDeviceMemoryUsageObjectSet::Create(this, false);
    FUsageObjects->SetSharedObjects(false);
}

void TCalculateDeviceMemoryUsageRemoteCall::DoDestroy() {
    // A set that is already being destroyed is left alone.
    if (FUsageObjects && FUsageObjects->GetState() != osDestruction) {
        FUsageObjects->Clear();
        FUsageObjects->Destroy();
    }
    THardwareRemoteCall::DoDestroy();
}

void TCalculateDeviceMemoryUsageRemoteCall::CalculateMemoryUsage(const TModelSet& devices) {
    // Drops the records of an earlier request, which would otherwise be mixed with the new ones.
    FUsageObjects->Clear();
    for (int32_t i = 0; i < devices.GetCount(); ++i)
        if (auto* controller = dynamic_cast<TController*>(devices.GetItemsAs<TModelObject>(i))) {
            auto* usage = TModelObject::Create<TDeviceMemoryUsageObject>(FUsageObjects, "");
            usage->SetDevice(controller);
        }
    // The records are complete before the call becomes pending and is registered, because Execute
    // works from them.
    SetState(rcsPending);
    // A call already attached to a storage is posted there.
    if (GetStorage())
        RegisterSelf(*GetStorage());
    else
        RegisterSelf();
}

void TCalculateDeviceMemoryUsageRemoteCall::Execute() {
    THardwareRemoteCall::Execute();
    for (int32_t i = 0; i < FUsageObjects->GetCount(); ++i) {
        TDeviceMemoryUsageObject* usage = FUsageObjects->GetDeviceMemoryUsageObject(i);
        // A record without a device or driver is passed over and does not stop the others.
        if (TDevice* device = usage ? usage->GetDevice() : nullptr; device && device->GetDriver())
            device->GetDriver()->CalculateMemoryUsage(device, usage);
    }
    SetState(rcsCompleted);
}

} // namespace kord
