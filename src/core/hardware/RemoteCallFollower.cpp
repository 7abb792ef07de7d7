/*
 * Keeps hold of one remote call on behalf of a notification handler. Post creates the call, or
 * uses the one already held, and commits it; Cancel lets go of it without destroying it, while the
 * destructor destroys it. FCall carries a counted reference, taken in Post and released wherever
 * the pointer is cleared. FBusy is read and cleared under FLock.
 */
#include "core/hardware/RemoteCallFollower.h"

#include "core/database/OBClient.h"
#include "core/database/objects/OBTransaction.h"
#include "core/hardware/OMRemoteCall.h"
#include "rtl/Trace.h"
#include "rtl/UndoOnFailure.h"

#include <utility>

namespace kord {

TRemoteCallFollowerCore::TRemoteCallFollowerCore(IWindowNotificationHandler& handler,
                                                 std::string destroyHeading)
    : FHandler(handler), FDestroyHeading(std::move(destroyHeading)) {}

TRemoteCallFollowerCore::~TRemoteCallFollowerCore() {
    // First of all, so that the handler is no longer registered when the call is destroyed below.
    WindowNotifier().UnregisterEvent(&FHandler);
    if (!FCall) return;
    try {
        TOBTransactionScope scope(DatabaseClient().GetStorage());
        FCall->Destroy();
        scope.Commit();
    } catch (...) {
        // A destructor cannot raise: the call is left to the purge of this workstation's next start.
        TraceException(FDestroyHeading);
    }
    // Runs after a failed destruction too, since the reference has to be given back either way.
    std::exchange(FCall, nullptr)->_Release();
}

bool TRemoteCallFollowerCore::IsCallChange(TNotificationMessage kind, TObject* object) const {
    // Compares identity, so a late notification from a call already let go is ignored.
    return kind == nmChanged && FCall && object == FCall;
}

bool TRemoteCallFollowerCore::GetBusy() {
    std::lock_guard lock(FLock);
    return FBusy;
}

void TRemoteCallFollowerCore::SetNotBusy() {
    std::lock_guard lock(FLock);
    FBusy = false;
}

void TRemoteCallFollowerCore::Post(const std::string& heading,
                                   const std::function<TOMRemoteCall*(TOBStorage&)>& newCall,
                                   const std::function<void(TOMRemoteCall&)>& prepare) {
    // Tells the undo whose call it is: one held since an earlier Post survives a failure and stays
    // followed.
    bool created = false;
    try {
        // Declared before the transaction scope and so destroyed after it: the undo runs once the
        // transaction has ended.
        TUndoOnFailure undoOnFailure([&] {
            // A call made by the rolled-back transaction does not exist: the next request makes one.
            if (created) {
                WindowNotifier().UnregisterEvent(&FHandler, FCall);
                std::exchange(FCall, nullptr)->_Release();
            }
            // Nothing was posted: a later request must be possible.
            SetNotBusy();
        });
        TOBStorage& storage = DatabaseClient().GetStorage();
        TOBTransactionScope scope(storage);
        if (!FCall) {
            FCall = newCall(storage);
            created = true;
            // Held in memory while it is followed.
            FCall->_AddRef();
            FCall->RegisterSelf(storage);
            // Keeps the purges after a process's first from deleting the call once it is finished,
            // while its result may still be read.
            FCall->SetManualDestruction(true);
            WindowNotifier().RegisterEvent(NotificationMask(nmChanged), FCall, &FHandler, true);
        }
        // Runs for a new and a reused call alike, inside the transaction, so its changes are
        // committed together with the call.
        prepare(*FCall);
        scope.Commit();
    } catch (...) {
        TraceException(heading);
        throw;
    }
}

void TRemoteCallFollowerCore::Cancel(const std::string& heading) {
    if (!GetBusy()) return;
    if (FCall) {
        TOBTransactionScope scope(DatabaseClient().GetStorage());
        try {
            TUndoOnFailure undoOnFailure([&] {
                WindowNotifier().RegisterEvent(NotificationMask(nmChanged), FCall, &FHandler, true);
                SetNotBusy();
            });
            WindowNotifier().UnregisterEvent(&FHandler, FCall);
            // From here on a purge may delete the call once it is finished.
            FCall->SetManualDestruction(false);
            scope.Commit();
            // Only after the commit, because the undo needs FCall to register the handler again.
            std::exchange(FCall, nullptr)->_Release();
        } catch (...) {
            TraceException(heading);
            throw;
        }
    }
    SetNotBusy();
}

} // namespace kord
