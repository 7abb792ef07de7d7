#pragma once
// The desktop program's card activation: installed as the activation hook at start-up, it posts each request
// as a card activation call for the controller service.
#include "core/events/CardCallProxy.h"

#include <memory>

namespace kord {

class TCardActivationProxy : public TCardCallProxy, public ICardActivator {
public:
    // A new proxy, installed as the hook when the hook is empty.
    static std::shared_ptr<TCardActivationProxy> Create();

    bool Activate(TOBSet* cards, TCardProgressEvent onProgress, TCardCompleteEvent onComplete) override {
        return Post(*cards, std::move(onProgress), std::move(onComplete));
    }
    void GetFailedControllers(TOBSet* set) override { FillFailedControllers(*set); }
    void Cancel() override { TCardCallProxy::Cancel(); }

protected:
    using TCardCallProxy::TCardCallProxy;
    TOMRemoteCall* NewCall() override;
};

} // namespace kord
