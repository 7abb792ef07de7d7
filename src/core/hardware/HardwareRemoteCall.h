#pragma once
// The bases of the remote calls that carry hardware operations: a call the controller service runs only
// where it manages the hardware, and a call addressed to one handled element.
#include "core/hardware/OMRemoteCall.h"

#include <unordered_set>

namespace kord {

class TDevice;
class THandledElement;

extern int32_t _HardwareRemoteCall;
extern int32_t _HandledElementRemoteCall;
extern int32_t _HandledElementRemoteCall_HandledElement;

class THardwareRemoteCall : public TOMRemoteCall {
public:
    static void InitMetadata();
    // Whether this process may carry out the call itself.
    virtual bool GetAcceptManagement() const = 0;
};

class THandledElementRemoteCall : public THardwareRemoteCall {
public:
    static void InitMetadata();

    THandledElement* GetHandledElement() const { return FHandledElement; }
    void SetHandledElement(THandledElement* element);
    // The element's answer; none without an element.
    bool GetAcceptManagement() const override;

private:
    THandledElement* FHandledElement = nullptr;
};

// A call addressed to the element, posted at most 570 seconds ago by the database server's clock, is
// not finished yet.
bool IsHandledElementBusy(const THandledElement* element);
// The same for many elements at once: every element with such a call, found with one read of the calls
// (of the storage's, or the default's when none).
std::unordered_set<const THandledElement*> GetBusyHandledElements(TOBStorage* storage);

// Before the device is deleted, in the deleting transaction: the stored calls aimed at the device or at
// one of its elements go, finished or not, so that none is left naming an object that is gone.
void DeleteHandledElementCalls(const TDevice& device);

} // namespace kord
