#include "core/hardware/DeviceSearcherProxy.h"

#include "core/database/OBClient.h"
#include "core/database/objects/OBTransaction.h"
#include "core/hardware/DeviceSearchingRemoteCall.h"
#include "core/hardware/Host.h"
#include "rtl/Trace.h"

#include <utility>

namespace kord {

std::shared_ptr<TDeviceSearcherProxy> TDeviceSearcherProxy::Create() {
    std::shared_ptr<TDeviceSearcherProxy> proxy(new TDeviceSearcherProxy());
    proxy->FPrevious = GetRequestSearcherProc();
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

bool TDeviceSearcherProxy::GetBusy() {
    std::lock_guard lock(FLock);
    return FBusy;
}

bool TDeviceSearcherProxy::StartSearching(THost* host, TDeviceSearchMode mode, TSearchProgressEvent progress,
                                          TSearchCompleteEvent complete) {
    {
        std::lock_guard lock(FLock);
        if (FBusy) return false;
        FBusy = true;
        FOnProgress = std::move(progress);
        FOnComplete = std::move(complete);
    }
    bool created = false;
    try {
        TOBStorage& storage = DatabaseClient().GetStorage();
        TOBTransactionScope scope(storage);
        if (!FCall) {
            FCall = TModelObject::CreateInStorage<TDeviceSearchingRemoteCall>(&storage, "Searching devices");
            created = true;
            // Held in memory while this proxy follows it.
            FCall->_AddRef();
            FCall->RegisterSelf(storage);
            FCall->SetManualDestruction(true);
            WindowNotifier().RegisterEvent(NotificationMask(nmChanged), FCall, this, true);
        }
        {
            TNotificationLock hold(*FCall);
            FCall->SetState(rcsPending);
            FCall->SetSearchCount(0);
            FCall->SetFoundCount(0);
            FCall->SetDevice(host);
            FCall->SetMode(mode);
            FCall->SetPhase(spNone);
        }
        scope.Commit();
    } catch (...) {
        TraceException("Device search initialization error");
        // A call made by the rolled-back transaction does not exist: the next search makes one.
        if (created) {
            WindowNotifier().UnregisterEvent(this, FCall);
            std::exchange(FCall, nullptr)->_Release();
        }
        // Nothing was posted: a later search must be possible.
        std::lock_guard lock(FLock);
        FBusy = false;
        throw;
    }
    return true;
}

void TDeviceSearcherProxy::SetCallPhase(int32_t phase, const char* heading) {
    if (!FCall) return;
    TOBTransactionScope scope(DatabaseClient().GetStorage());
    try {
        FCall->SetPhase(static_cast<TSearchPhase>(phase));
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
    SetCallPhase(spComplete, "Device search finalization error");
    std::lock_guard lock(FLock);
    FOnProgress = nullptr;
    FOnComplete = nullptr;
    FBusy = false;
}

THost* TDeviceSearcherProxy::SearchHost() const {
    return Host;
}

void TDeviceSearcherProxy::Notification(TObject*, TNotificationMessage kind, TObject* object) {
    if (kind != nmChanged || !FCall || object != FCall) return;
    TSearchProgressEvent progress;
    TSearchCompleteEvent complete;
    {
        std::lock_guard lock(FLock);
        progress = FOnProgress;
        complete = FOnComplete;
    }
    switch (FCall->GetPhase()) {
    case spSearching:
    case spUserEditing:
        if (progress) progress(FCall->GetHost(), FCall->GetSearchCount(), FCall->GetFoundCount());
        break;
    case spComplete:
        if (complete) complete(FCall->GetHost());
        break;
    default:
        break;
    }
}

TDeviceSearcherProxy::~TDeviceSearcherProxy() {
    WindowNotifier().UnregisterEvent(this);
    if (!FCall) return;
    try {
        TOBTransactionScope scope(DatabaseClient().GetStorage());
        FCall->Destroy();
        scope.Commit();
    } catch (...) {
        // A destructor cannot raise: the call is left to the purge of this workstation's next start.
        TraceException("Device searcher proxy destruction error");
    }
    std::exchange(FCall, nullptr)->_Release();
}

} // namespace kord
