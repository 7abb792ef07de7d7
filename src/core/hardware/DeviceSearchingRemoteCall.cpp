/*
 * Runs a device search in the process that manages the host and mirrors its course into the call's
 * stored fields. Execute gets a searcher from the hook and gives it two callbacks, which write the
 * counters, phase and state. In the other direction, FieldChanged takes a phase written by a
 * client as an order: spApplying has the searcher apply the checked devices, spComplete ends the
 * search. The phase is thus both report and command, so the order in which it is written matters.
 */
#include "core/hardware/DeviceSearchingRemoteCall.h"

#include "core/database/objects/OBStorage.h"
#include "core/database/objects/OBTransaction.h"
#include "core/hardware/Host.h"

namespace kord {

const char* const SDeviceSearchIsRunning = "Device search is already running";

int32_t _DeviceSearchingRemoteCall = -1;
int32_t _DeviceSearchingRemoteCall_FoundCount = -1;
int32_t _DeviceSearchingRemoteCall_SearchCount = -1;
int32_t _DeviceSearchingRemoteCall_Mode = -1;
int32_t _DeviceSearchingRemoteCall_Descriptor = -1;
int32_t _DeviceSearchingRemoteCall_Phase = -1;

static TAutoInitMetadata<TDeviceSearchingRemoteCall> DeviceSearchingRemoteCallMetadata;

void TDeviceSearchingRemoteCall::InitMetadata() {
    // Mode and phase are registered as integers, so the numeric values of their enums are what the
    // fields hold: spApplying is 3, for example. Reordering TSearchPhase would change the meaning
    // of values already stored.
    RegisterModelClass<TDeviceSearchingRemoteCall, TDeviceRemoteCall>(_DeviceSearchingRemoteCall,
                                                                      "TDeviceSearchingRemoteCall")
        .Integer(_DeviceSearchingRemoteCall_FoundCount, &TDeviceSearchingRemoteCall::FFoundCount,
                 "FFoundCount")
        .Integer(_DeviceSearchingRemoteCall_SearchCount, &TDeviceSearchingRemoteCall::FSearchCount,
                 "FSearchCount")
        .Integer(_DeviceSearchingRemoteCall_Mode, &TDeviceSearchingRemoteCall::FMode, "FMode")
        .Integer(_DeviceSearchingRemoteCall_Descriptor, &TDeviceSearchingRemoteCall::FDescriptor,
                 "FDescriptor")
        .Integer(_DeviceSearchingRemoteCall_Phase, &TDeviceSearchingRemoteCall::FPhase, "FPhase");
}

void TDeviceSearchingRemoteCall::SetFoundCount(int32_t value) {
    if (SetField(_DeviceSearchingRemoteCall_FoundCount, FFoundCount, value)) DoChange(nmChanged);
}

void TDeviceSearchingRemoteCall::SetSearchCount(int32_t value) {
    if (SetField(_DeviceSearchingRemoteCall_SearchCount, FSearchCount, value)) DoChange(nmChanged);
}

void TDeviceSearchingRemoteCall::SetMode(TDeviceSearchMode value) {
    if (SetField(_DeviceSearchingRemoteCall_Mode, FMode, value)) DoChange(nmChanged);
}

void TDeviceSearchingRemoteCall::SetDescriptor(int32_t value) {
    if (SetField(_DeviceSearchingRemoteCall_Descriptor, FDescriptor, value)) DoChange(nmChanged);
}

void TDeviceSearchingRemoteCall::SetPhase(TSearchPhase value) {
    if (SetField(_DeviceSearchingRemoteCall_Phase, FPhase, value)) DoChange(nmChanged);
}

THost* TDeviceSearchingRemoteCall::GetHost() const {
    // Null when the handled element is missing or is not a host; the places that request a
    // searcher test for this first.
    return dynamic_cast<THost*>(GetHandledElement());
}

void TDeviceSearchingRemoteCall::Execute() {
    TDevice* device = GetDevice();
    // Leaves before the base Execute, so the call's state is untouched and another process can
    // still take it up.
    if (!device || !device->GetAcceptManagement()) return;
    TOMRemoteCall::Execute();
    THost* host = GetHost();
    auto request = GetRequestSearcherProc();
    std::shared_ptr<IDeviceSearcher> searcher = request && host ? request(host) : nullptr;
    // A missing hook, a device that is not a host and a hook that gives no searcher all end here.
    if (!searcher) throw EOMRemoteCallFailure(SNoDeviceSearcher);
    // A refused search never calls back: without this the call would stay executing for good.
    if (!searcher->StartSearching(
            host, FMode,
            [this](void* sender, int32_t searchCount, int32_t foundCount) {
                // The callbacks hold a bare pointer to this call, so it has to outlive the search
                // it started.
                DeviceSearchingProgress(sender, searchCount, foundCount);
            },
            [this](void* sender) { DeviceSearchingComplete(sender); }))
        throw EOMRemoteCallFailure(SDeviceSearchIsRunning);
    // Reached only once the searcher has accepted; a refusal has already thrown, leaving the phase
    // as it was.
    SetPhase(spSearching);
}

// With 12 searched and 9 found only the counters change; with 12 and 12 the phase also moves to
// spUserEditing. Counts of 0 and 0 are equal as well and have the same effect.
void TDeviceSearchingRemoteCall::DeviceSearchingProgress(void*, int32_t searchCount, int32_t foundCount) {
    TNotificationLock lock(*this);
    SetSearchCount(searchCount);
    SetFoundCount(foundCount);
    // Everything searched: the operator checks what was found.
    if (searchCount == foundCount) SetPhase(spUserEditing);
}

// Two separate signals: the phase is what makes the proxy report completion to its caller, while
// the state closes the call itself.
void TDeviceSearchingRemoteCall::DeviceSearchingComplete(void*) {
    TNotificationLock lock(*this);
    SetPhase(spComplete);
    SetState(rcsCompleted);
}

void TDeviceSearchingRemoteCall::FieldChanged(int32_t fieldId) {
    TDeviceRemoteCall::FieldChanged(fieldId);
    // Acts only where hardware is managed and only on the phase. The storage test also protects
    // the transactions below, which dereference GetStorage().
    if (!EnableDeviceManagement.load() || fieldId != _DeviceSearchingRemoteCall_Phase || !GetStorage())
        return;
    if (FPhase == spComplete) {
        FinishedByClient();
        return;
    }
    if (FPhase != spApplying) return;
    // The change came from another client: its consequences are this process's own transaction.
    TOBTransactionScope scope(*GetStorage());
    // The reset comes before the searcher is asked to apply, so counts it reports meanwhile are
    // not wiped. Leaving spApplying also lets the proxy's FinishSearching see that the apply has
    // been taken up.
    SetSearchCount(0);
    SetFoundCount(0);
    SetPhase(spSearching);
    auto request = GetRequestSearcherProc();
    std::shared_ptr<IDeviceSearcher> searcher = request && GetHost() ? request(GetHost()) : nullptr;
    // With no searcher to report the end, nothing else here would close the call, so its state is
    // completed at once.
    if (searcher)
        searcher->ApplyCheckedDevices();
    else
        SetState(rcsCompleted);
    scope.Commit();
}

void TDeviceSearchingRemoteCall::FinishedByClient() {
    // Only the search this call runs: a refused or ended call has none on the service.
    if (GetState() != rcsExecuting) return;
    TOBTransactionScope scope(*GetStorage());
    auto request = GetRequestSearcherProc();
    // The searcher is optional at this point: the call is completed whether or not one is found to
    // be told.
    if (std::shared_ptr<IDeviceSearcher> searcher = request && GetHost() ? request(GetHost()) : nullptr)
        searcher->FinishSearching();
    SetState(rcsCompleted);
    scope.Commit();
}

} // namespace kord
