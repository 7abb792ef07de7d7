#pragma once
// The desktop program's card deactivation: installed as the deactivation hook at start-up, it posts each
// request as a card deactivation call for the controller service.
#include "core/events/CardCallProxy.h"

#include <memory>

namespace kord {

class TCardDeactivationProxy : public TCardCallProxy, public ICardDeactivator {
public:
    // A new proxy, installed as the hook when the hook is empty.
    static std::shared_ptr<TCardDeactivationProxy> Create();

    bool Deactivate(TOBSet* cards, TCardProgressEvent onProgress, TCardCompleteEvent onComplete) override {
        return Post(*cards, std::move(onProgress), std::move(onComplete));
    }
    void GetFailedControllers(TOBSet* set) override { FillFailedControllers(*set); }

protected:
    using TCardCallProxy::TCardCallProxy;
    TOMRemoteCall* NewCall() override;
};

} // namespace kord
