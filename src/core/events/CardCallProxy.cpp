#include "core/events/CardCallProxy.h"

#include "core/database/OBClient.h"
#include "core/database/objects/OBShortSet.h"
#include "core/database/objects/OBTransaction.h"
#include "core/events/CardActivationCall.h"
#include "rtl/Trace.h"

#include <utility>

namespace kord {

ICardCall* TCardCallProxy::Call() const {
    return dynamic_cast<ICardCall*>(FCall);
}

void TCardCallProxy::SetBusy(bool value) {
    std::lock_guard lock(FBusyLock);
    FBusy = value;
}

bool TCardCallProxy::GetBusy() {
    std::lock_guard lock(FBusyLock);
    return FBusy;
}

bool TCardCallProxy::Post(TOBSet& cards, TCardProgressEvent onProgress, TCardCompleteEvent onComplete) {
    {
        std::lock_guard lock(FBusyLock);
        if (FBusy) return false;
        FBusy = true;
    }
    FOnProgress = std::move(onProgress);
    FOnComplete = std::move(onComplete);
    bool created = false;
    try {
        TOBStorage& storage = DatabaseClient().GetStorage();
        TOBTransactionScope scope(storage);
        if (!FCall) {
            FCall = NewCall();
            created = true;
            // Held in memory while this proxy follows it.
            FCall->_AddRef();
            FCall->RegisterSelf(storage);
            FCall->SetManualDestruction(true);
            WindowNotifier().RegisterEvent(NotificationMask(nmChanged), FCall, this, true);
        }
        Call()->Prepare(cards);
        scope.Commit();
    } catch (...) {
        TraceException(FHeadings.Post);
        // A call made by the rolled-back transaction does not exist: the next request makes one.
        if (created) {
            WindowNotifier().UnregisterEvent(this, FCall);
            std::exchange(FCall, nullptr)->_Release();
        }
        // Nothing was posted: a later request must be possible.
        SetBusy(false);
        throw;
    }
    return true;
}

void TCardCallProxy::Notification(TObject*, TNotificationMessage kind, TObject* object) {
    if (kind != nmChanged || !FCall || object != FCall) return;
    ICardCall* call = Call();
    switch (FCall->GetState()) {
    case rcsExecuting:
        if (FOnProgress) FOnProgress(object, call->GetCount(), call->GetCompleteCount());
        break;
    case rcsCompleted:
    case rcsFailed:
        if (!GetBusy()) break;
        if (FOnComplete) FOnComplete(object, FCall->GetState() == rcsCompleted);
        SetBusy(false);
        break;
    default:
        break;
    }
}

void TCardCallProxy::Cancel() {
    if (!GetBusy()) return;
    if (FCall) {
        TOBTransactionScope scope(DatabaseClient().GetStorage());
        try {
            WindowNotifier().UnregisterEvent(this, FCall);
            FCall->SetManualDestruction(false);
            scope.Commit();
            std::exchange(FCall, nullptr)->_Release();
        } catch (...) {
            TraceException(FHeadings.Cancel);
            WindowNotifier().RegisterEvent(NotificationMask(nmChanged), FCall, this, true);
            SetBusy(false);
            throw;
        }
    }
    SetBusy(false);
}

void TCardCallProxy::FillFailedControllers(TOBSet& set) {
    set.Clear();
    if (ICardCall* call = Call()) set.AddSet(*call->GetFailedControllers());
}

TCardCallProxy::~TCardCallProxy() {
    WindowNotifier().UnregisterEvent(this);
    if (!FCall) return;
    try {
        TOBTransactionScope scope(DatabaseClient().GetStorage());
        FCall->Destroy();
        scope.Commit();
    } catch (...) {
        // A destructor cannot raise: the call is left to the purge of this workstation's next start.
        TraceException(FHeadings.Destroy);
    }
    std::exchange(FCall, nullptr)->_Release();
}

} // namespace kord
