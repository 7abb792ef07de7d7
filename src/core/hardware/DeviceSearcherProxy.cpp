/*
 * Hooks a proxy into the searcher request and turns a search into writes on one remote call held
 * by FFollower. StartSearching claims the follower and posts the call; changes to the call come
 * back through Notification, which picks a callback by the call's state and phase.
 * ApplyCheckedDevices and FinishSearching steer the search by writing the phase. After a start
 * that returned true, FinishSearching has to be called before another can begin.
 */
#include "core/hardware/DeviceSearcherProxy.h"

#include "core/database/OBClient.h"
#include "core/database/objects/OBTransaction.h"
#include "core/hardware/DeviceSearchingRemoteCall.h"
#include "core/hardware/Host.h"
#include "rtl/Trace.h"

#include <mutex>
#include <utility>

namespace kord {

std::shared_ptr<TDeviceSearcherProxy> TDeviceSearcherProxy::Create() {
    // The constructor is private, so std::make_shared could not reach it. The proxy must be owned
    // by a shared_ptr because RequestSearcher calls shared_from_this.
    std::shared_ptr<TDeviceSearcherProxy> proxy(new TDeviceSearcherProxy());
    // Read before the new hook goes in: in the other order the proxy would become its own
    // predecessor and RequestSearcher would call itself without end.
    proxy->FPrevious = GetRequestSearcherProc();
    // A shared reference inside the hook would keep the proxy alive for as long as the hook stays
    // installed.
    std::weak_ptr<TDeviceSearcherProxy> weak = proxy;
    SetRequestSearcherProc([weak](THost* host) -> std::shared_ptr<IDeviceSearcher> {
        auto self = weak.lock();
        return self ? self->RequestSearcher(host) : nullptr;
    });
    return proxy;
}

std::shared_ptr<IDeviceSearcher> TDeviceSearcherProxy::RequestSearcher(THost* host) {
    std::shared_ptr<IDeviceSearcher> searcher = FPrevious ? FPrevious(host) : nullptr;
    return searcher ? searcher : shared_from_this();
}

TDeviceSearchingRemoteCall* TDeviceSearcherProxy::GetCall() const {
    // The unchecked cast holds because the factory given to Post creates this class and no other.
    return static_cast<TDeviceSearchingRemoteCall*>(FFollower.GetCall());
}

bool TDeviceSearcherProxy::GetBusy() {
    return FFollower.GetBusy();
}

bool TDeviceSearcherProxy::StartSearching(THost* host, TDeviceSearchMode mode, TSearchProgressEvent progress,
                                          TSearchCompleteEvent complete) {
    // Claiming the follower comes first, so a refused start leaves the running search's counters
    // and phase alone.
    if (!FFollower.Begin({std::move(progress), std::move(complete)})) return false;
    FFollower.Post(
        "Device search initialization error",
        [](TOBStorage& storage) {
            return TModelObject::CreateInStorage<TDeviceSearchingRemoteCall>(&storage, "Searching devices");
        },
        [&](TOMRemoteCall& remoteCall) {
            auto& call = static_cast<TDeviceSearchingRemoteCall&>(remoteCall);
            // Covers the whole reset: a reused call still carries the state, counters and phase of
            // the search before it.
            TNotificationLock hold(call);
            call.SetState(rcsPending);
            call.SetSearchCount(0);
            call.SetFoundCount(0);
            call.SetDevice(host);
            call.SetMode(mode);
            // Notification passes over spNone, so no progress is reported until the service has
            // moved the phase on.
            call.SetPhase(spNone);
        });
    return true;
}

void TDeviceSearcherProxy::SetCallPhase(int32_t phase, const char* heading) {
    TDeviceSearchingRemoteCall* call = GetCall();
    if (!call) return;
    TOBTransactionScope scope(DatabaseClient().GetStorage());
    try {
        call->SetPhase(static_cast<TSearchPhase>(phase));
        scope.Commit();
    } catch (...) {
        TraceException(heading);
        throw;
    }
}

void TDeviceSearcherProxy::ApplyCheckedDevices() {
    SetCallPhase(spApplying, "Device searching error");
}

void TDeviceSearcherProxy::FinishSearching() {
    // An apply the service has not taken up yet must not be overwritten: the service reads the call's
    // stored phase, so it would never see it. It completes the search itself once it has applied.
    bool applying = false;
    if (TDeviceSearchingRemoteCall* call = GetCall()) {
        // the storage's writer thread applies the service's changes under this lock
        std::lock_guard lock(DatabaseClient().GetStorage());
        // The flag carries the answer out of the block, so the lock is released before
        // SetCallPhase opens its transaction.
        applying = call->GetPhase() == spApplying;
    }
    if (!applying) SetCallPhase(spComplete, "Device search finalization error");
    FFollower.End(true);
}

THost* TDeviceSearcherProxy::SearchHost() const {
    return Host;
}

void TDeviceSearcherProxy::Notification(TObject*, TNotificationMessage kind, TObject* object) {
    // The code below uses the call without a null test and relies on this filter.
    if (!FFollower.IsCallChange(kind, object)) return;
    TDeviceSearchingRemoteCall* call = GetCall();
    // A copy, so the callback being run stays intact even if it calls FinishSearching and ends the
    // search in the follower.
    const TCallbacks callbacks = FFollower.GetCallbacks();
    // A search the service refused or that failed there ends as a completed one does: the caller
    // would otherwise wait for good.
    if (call->GetState() == rcsFailed) {
        if (callbacks.OnComplete) callbacks.OnComplete(call->GetHost());
        return;
    }
    // The counters are passed on during editing too, because the last count and the change to
    // spUserEditing are made together on the service.
    switch (call->GetPhase()) {
    case spSearching:
    case spUserEditing:
        if (callbacks.OnProgress)
            callbacks.OnProgress(call->GetHost(), call->GetSearchCount(), call->GetFoundCount());
        break;
    case spComplete:
        if (callbacks.OnComplete) callbacks.OnComplete(call->GetHost());
        break;
    default:
        break;
    }
}

TDeviceSearcherProxy::~TDeviceSearcherProxy() = default;

} // namespace kord
