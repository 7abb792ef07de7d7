/*
 * Runs one card request at a time through a remote call and its follower. Post claims the follower
 * with Begin before any call is made; Notification then reads state and counts from the followed
 * call and ends the request once it has completed or failed.
 */
#include "core/events/CardCallProxy.h"

#include "core/database/objects/OBShortSet.h"
#include "core/events/CardActivationCall.h"

#include <utility>

namespace kord {

ICardCall* TCardCallProxy::Call() const {
    return dynamic_cast<ICardCall*>(FFollower.GetCall());
}

bool TCardCallProxy::GetBusy() {
    return FFollower.GetBusy();
}

bool TCardCallProxy::Post(TOBSet& cards, TCardProgressEvent onProgress, TCardCompleteEvent onComplete) {
    if (!FFollower.Begin({std::move(onProgress), std::move(onComplete)})) return false;
    FFollower.Post(
        FHeadings.Post, [this](TOBStorage&) { return NewCall(); },
        [&](TOMRemoteCall& call) { dynamic_cast<ICardCall&>(call).Prepare(cards); });
    return true;
}

void TCardCallProxy::Notification(TObject*, TNotificationMessage kind, TObject* object) {
    if (!FFollower.IsCallChange(kind, object)) return;
    TOMRemoteCall* remoteCall = FFollower.GetCall();
    ICardCall* call = Call();
    // A copy, so that a callback that cancels the request does not destroy the function being run.
    const TCallbacks callbacks = FFollower.GetCallbacks();
    switch (remoteCall->GetState()) {
    case rcsExecuting:
        if (callbacks.OnProgress) callbacks.OnProgress(object, call->GetCount(), call->GetCompleteCount());
        break;
    case rcsCompleted:
    case rcsFailed:
        // A further change to a finished call must not report completion again.
        if (!GetBusy()) break;
        if (callbacks.OnComplete) callbacks.OnComplete(object, remoteCall->GetState() == rcsCompleted);
        FFollower.End();
        break;
    default:
        break;
    }
}

void TCardCallProxy::Cancel() {
    FFollower.Cancel(FHeadings.Cancel);
}

void TCardCallProxy::FillFailedControllers(TOBSet& set) {
    set.Clear();
    if (ICardCall* call = Call()) set.AddSet(*call->GetFailedControllers());
}

TCardCallProxy::~TCardCallProxy() = default;

} // namespace kord
