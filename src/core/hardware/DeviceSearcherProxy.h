#pragma once
// The device searcher of a process that does not manage the hardware (the desktop program): a search
// started on a host becomes one device-search call that the controller service drives, and the changes
// of that call become the caller's progress and completion callbacks. The call is made on the first
// search, reused by later ones, and deleted with the proxy.
#include "core/hardware/DeviceDriver.h"
#include "core/hardware/RemoteCallFollower.h"
#include "rtl/WindowNotifier.h"

#include <memory>

namespace kord {

class TDeviceSearchingRemoteCall;

class TDeviceSearcherProxy : public IDeviceSearcher,
                             public IWindowNotificationHandler,
                             public std::enable_shared_from_this<TDeviceSearcherProxy> {
public:
    // A proxy chained into RequestSearcherProc: a searcher installed before it is asked first, and the
    // proxy answers when that one gives none. Once the proxy is gone the hook answers none.
    static std::shared_ptr<TDeviceSearcherProxy> Create();
    // Deletes the call from the database.
    ~TDeviceSearcherProxy() override;

    // The searcher for the host: the one installed before the proxy, else the proxy.
    std::shared_ptr<IDeviceSearcher> RequestSearcher(THost* host);

    // False while an earlier search of this proxy has not been finished (FinishSearching).
    bool StartSearching(THost* host, TDeviceSearchMode mode, TSearchProgressEvent progress,
                        TSearchCompleteEvent complete) override;
    // The operator has checked the found devices: the service applies them.
    void ApplyCheckedDevices() override;
    // Ends the search and frees the proxy for the next one. Right after an apply the service ends the
    // search itself once it has applied.
    void FinishSearching() override;
    // This computer's host.
    THost* SearchHost() const override;

    TDeviceSearchingRemoteCall* GetCall() const;
    bool GetBusy();

    void Notification(TObject* sender, TNotificationMessage kind, TObject* object) override;

private:
    TDeviceSearcherProxy() : FFollower(*this, "Device searcher proxy destruction error") {}
    // Sets the call's phase in a transaction of its own; traced with the heading and raised again.
    void SetCallPhase(int32_t phase, const char* heading);

    struct TCallbacks {
        TSearchProgressEvent OnProgress;
        TSearchCompleteEvent OnComplete;
    };
    TRequestSearcherProcedure FPrevious;
    // Last: it stops the notifications first when the proxy goes.
    TRemoteCallFollower<TCallbacks> FFollower;
};

} // namespace kord
