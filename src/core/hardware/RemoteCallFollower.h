#pragma once
// A request of a process that does not manage the hardware (the desktop program) posted as a remote
// call that the controller service carries out, and followed through the call's changes. The call is
// made by the first request, reused by later ones, held in memory while it is followed and deleted
// with the follower. A follower runs one request at a time; its callbacks are kept under its lock, since
// the changes arrive on the notifier's thread.
#include "rtl/WindowNotifier.h"

#include <functional>
#include <mutex>
#include <string>

namespace kord {

class TOBStorage;
class TOMRemoteCall;

class TRemoteCallFollowerCore {
public:
    TRemoteCallFollowerCore(const TRemoteCallFollowerCore&) = delete;
    TRemoteCallFollowerCore& operator=(const TRemoteCallFollowerCore&) = delete;

    TOMRemoteCall* GetCall() const { return FCall; }
    bool GetBusy();

    // Whether a notification is a change of the followed call.
    bool IsCallChange(TNotificationMessage kind, TObject* object) const;

    // In one transaction: the call, made by newCall on first use (then held and followed), is
    // prepared by prepare. On failure the error is traced under the heading and raised again; a call
    // made by the rolled-back transaction is forgotten and the follower is no longer busy, so a later
    // request is possible.
    void Post(const std::string& heading, const std::function<TOMRemoteCall*(TOBStorage&)>& newCall,
              const std::function<void(TOMRemoteCall&)>& prepare);
    // Stops following the running request; the service is not told and the call is left to the purge.
    // Nothing when no request runs.
    void Cancel(const std::string& heading);

protected:
    // The handler receives the call's changes; the headings name the failures traced.
    TRemoteCallFollowerCore(IWindowNotificationHandler& handler, std::string destroyHeading);
    // Stops the notifications and deletes the call from the database.
    ~TRemoteCallFollowerCore();

    void SetNotBusy();

    std::mutex FLock; // over the busy flag and the callbacks
    bool FBusy = false;

private:
    IWindowNotificationHandler& FHandler;
    const std::string FDestroyHeading;
    TOMRemoteCall* FCall = nullptr;
};

// The follower with the caller's callbacks of the running request (a struct of std::function).
template <typename TCallbacks>
class TRemoteCallFollower : public TRemoteCallFollowerCore {
public:
    TRemoteCallFollower(IWindowNotificationHandler& handler, std::string destroyHeading)
        : TRemoteCallFollowerCore(handler, std::move(destroyHeading)) {}

    // False while an earlier request runs; else busy with these callbacks.
    bool Begin(TCallbacks callbacks) {
        std::lock_guard lock(FLock);
        if (FBusy) return false;
        FBusy = true;
        FCallbacks = std::move(callbacks);
        return true;
    }
    // A copy, to call outside the lock.
    TCallbacks GetCallbacks() {
        std::lock_guard lock(FLock);
        return FCallbacks;
    }
    // The request is over: not busy; finished also drops the callbacks.
    void End(bool finished = false) {
        std::lock_guard lock(FLock);
        if (finished) FCallbacks = TCallbacks();
        FBusy = false;
    }

private:
    TCallbacks FCallbacks;
};

} // namespace kord
