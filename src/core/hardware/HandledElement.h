#pragma once
// Every piece of the installation with a hardware state (a device, or a reader, input, output, fuse or
// access point of a controller): a model object with a hardware state word and an inquired state.
//
// Requests for a new state queue up in the process that drives the hardware: the driver takes them
// oldest first (GetChangingState) and reports each one back as loaded or failed (UpdateHardwareState);
// only a loaded request becomes the stored state word. A restart forgets the queue.
#include "core/model/ModelSet.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace kord {

enum TInquiredState : uint32_t {
    isUnknown,
    isNormal,
    isDisconnected
};

enum TStateUpdateFlag : uint8_t {
    sufInquired,     // the driver read the state from the device
    sufLoaded,       // the device confirmed the oldest requested state
    sufLoadingFailed // the device refused or did not take the oldest requested state
};

// True only in the process that drives the hardware (the controller service's device manager sets it).
extern std::atomic<bool> EnableDeviceManagement;

extern int32_t _HandledElement;
extern int32_t _HandledElement_HardwareState;
extern int32_t _HandledElement_InquiredState;

class THandledElement : public TModelObject {
public:
    static void InitMetadata();

    int32_t GetHardwareState() const { return FHardwareState; }
    TInquiredState GetInquiredState() const { return FInquiredState; }
    void SetInquiredState(TInquiredState state);

    // Whether this process carries out the element's hardware operations itself.
    virtual bool GetAcceptManagement() const { return EnableDeviceManagement.load(); }
    // Requests a new state word: queued and handed to the driver here when managed, else posted as a
    // remote call for the controller service (every request, equal to the present state or not).
    void SetHardwareState(int32_t state);
    // The driver's report about the element.
    void UpdateHardwareState(int32_t state, TStateUpdateFlag flag);
    // Stores a state word at once (announced when it differs) and marks the state current.
    void ChangeHardwareState(int32_t state);

    bool GetActiveUpdatingState() const { return !FStateQueue.empty(); }
    bool GetActiveChangingState() const { return FChangingCount > 0; }
    // The oldest request the driver has not taken; only while GetActiveChangingState.
    int32_t GetNextChangingState() const;
    // For the driver: takes the oldest untaken request (newState) and the state it changes from (the
    // request before it, else the stored word). False, and nothing taken, when none is left.
    bool GetChangingState(int32_t& oldState, int32_t& newState);
    // The requested words, oldest first, and how many of the newest the driver has not taken.
    const std::vector<int32_t>& GetStateQueue() const { return FStateQueue; }
    size_t GetChangingCount() const { return FChangingCount; }

    virtual void SetDisconnected() { SetInquiredState(isDisconnected); }
    void SetUnknown();
    // Hands the queued requests to the driver.
    virtual void ApplyHardwareStateChanges() = 0;

protected:
    // Outside device management: posts the request as a remote call.
    virtual void PostHardwareState(int32_t state);

private:
    int32_t FHardwareState = 0;
    TInquiredState FInquiredState = isUnknown;
    // Not stored.
    std::vector<int32_t> FStateQueue;
    size_t FChangingCount = 0;
};

} // namespace kord
