/*
 * Ties remote calls to the handled element they address and tells which elements still have
 * unfinished ones. Both busy queries read recent calls of one class and pass over the completed;
 * IsHandledElementBusy stops at the first match, while GetBusyHandledElements collects the
 * elements in a single pass. DeleteHandledElementCalls instead selects calls by their target
 * alone, with no test of age or state.
 */
#include "core/hardware/HardwareRemoteCall.h"

#include "core/hardware/DeviceElement.h"
#include "core/hardware/HandledElement.h"
#include "core/hardware/RemoteCallCollection.h"

namespace kord {

int32_t _HardwareRemoteCall = -1;
int32_t _HandledElementRemoteCall = -1;
int32_t _HandledElementRemoteCall_HandledElement = -1;

static TAutoInitMetadata<THardwareRemoteCall> HardwareRemoteCallMetadata;
static TAutoInitMetadata<THandledElementRemoteCall> HandledElementRemoteCallMetadata;

void THardwareRemoteCall::InitMetadata() {
    RegisterModelClass<THardwareRemoteCall, TOMRemoteCall>(_HardwareRemoteCall, "THardwareRemoteCall");
}

void THandledElementRemoteCall::InitMetadata() {
    RegisterModelClass<THandledElementRemoteCall, THardwareRemoteCall>(_HandledElementRemoteCall,
                                                                       "THandledElementRemoteCall")
        .Object<THandledElement>(_HandledElementRemoteCall_HandledElement,
                                 &THandledElementRemoteCall::FHandledElement, "FHandledElement");
}

void THandledElementRemoteCall::SetHandledElement(THandledElement* element) {
    if (SetField(_HandledElementRemoteCall_HandledElement, FHandledElement, element)) DoChange(nmChanged);
}

bool THandledElementRemoteCall::GetAcceptManagement() const {
    return FHandledElement && FHandledElement->GetAcceptManagement();
}

namespace {

// Older calls are taken as lost, whatever their state.
constexpr int32_t BusyCallMaxAgeSeconds = 570;

} // namespace

std::unordered_set<const THandledElement*> GetBusyHandledElements(TOBStorage* storage) {
    std::unordered_set<const THandledElement*> busy;
    // The age limit of 570 seconds, nine and a half minutes, keeps a call that was never finished
    // from marking its element busy for good.
    auto calls =
        storage
            ? RemoteCallCollection().GetEnumerator(*storage, _HandledElementRemoteCall, BusyCallMaxAgeSeconds)
            : RemoteCallCollection().GetEnumerator(_HandledElementRemoteCall, BusyCallMaxAgeSeconds);
    // Several unfinished calls to one element leave a single entry in the set, and calls without
    // an element are skipped.
    while (calls->MoveNext())
        if (auto* call = dynamic_cast<THandledElementRemoteCall*>(calls->GetCurrent());
            call && call->GetHandledElement() && !call->GetCompleted())
            busy.insert(call->GetHandledElement());
    return busy;
}

bool IsHandledElementBusy(const THandledElement* element) {
    if (!element) return false;
    auto calls = element->GetStorage()
                     ? RemoteCallCollection().GetEnumerator(*element->GetStorage(), _HandledElementRemoteCall,
                                                            BusyCallMaxAgeSeconds)
                     : RemoteCallCollection().GetEnumerator(_HandledElementRemoteCall, BusyCallMaxAgeSeconds);
    while (calls->MoveNext())
        if (auto* call = dynamic_cast<THandledElementRemoteCall*>(calls->GetCurrent());
            call && call->GetHandledElement() == element && !call->GetCompleted())
            return true;
    return false;
}

void DeleteHandledElementCalls(const TDevice& device) {
    // Calls are deleted through the device's storage, so without one there is nothing to search.
    if (!device.GetStorage()) return;
    DeleteRemoteCalls(*device.GetStorage(), _HandledElementRemoteCall, [&](TOMRemoteCall& call) {
        // The cast relies on the class id passed above, which limits the calls to this class.
        const THandledElement* element = static_cast<THandledElementRemoteCall&>(call).GetHandledElement();
        // Gives null for a missing element and for one that is no device element, such as the
        // device itself. The device is therefore matched by address, and its elements through
        // GetDevice.
        const auto* deviceElement = dynamic_cast<const TDeviceElement*>(element);
        return element == &device || (deviceElement && deviceElement->GetDevice() == &device);
    });
}

} // namespace kord
