#pragma once
// What the desktop program's card activation and deactivation proxies share: each request becomes a
// remote call the controller service carries out, and the changes of that call become the caller's
// progress and completion callbacks.
#include "core/hardware/DeviceDriver.h"
#include "core/hardware/RemoteCallFollower.h"
#include "rtl/WindowNotifier.h"

#include <string>

namespace kord {

class TOBSet;
class TOMRemoteCall;
class ICardCall;

class TCardCallProxy : public IWindowNotificationHandler {
public:
    // Deletes the call from the database.
    ~TCardCallProxy() override;

    // False while an earlier request of this proxy is still running.
    bool Post(TOBSet& cards, TCardProgressEvent onProgress, TCardCompleteEvent onComplete);
    // Stops following the running request; the service is not told. The call is left to the purge.
    void Cancel();
    // Empties the set and adds the failed-controller records of the last request.
    void FillFailedControllers(TOBSet& set);
    bool GetBusy();

    void Notification(TObject* sender, TNotificationMessage kind, TObject* object) override;

protected:
    struct THeadings {
        std::string Post, Cancel, Destroy;
    };
    explicit TCardCallProxy(THeadings headings)
        : FHeadings(std::move(headings)), FFollower(*this, FHeadings.Destroy) {}
    virtual TOMRemoteCall* NewCall() = 0;

private:
    struct TCallbacks {
        TCardProgressEvent OnProgress;
        TCardCompleteEvent OnComplete;
    };
    ICardCall* Call() const;

    THeadings FHeadings;
    // Last: it stops the notifications first when the proxy goes.
    TRemoteCallFollower<TCallbacks> FFollower;
};

} // namespace kord
