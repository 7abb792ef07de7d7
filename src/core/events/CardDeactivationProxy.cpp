/*
 * Supplies the card deactivation variant of the shared call proxy: its own error texts and the
 * call type that a posted request is stored as.
 */
#include "core/events/CardDeactivationProxy.h"

#include "core/database/OBClient.h"
#include "core/events/CardDeactivationCall.h"

namespace kord {

std::shared_ptr<TCardDeactivationProxy> TCardDeactivationProxy::Create() {
    std::shared_ptr<TCardDeactivationProxy> proxy(
        new TCardDeactivationProxy({"Card deactivation error", "Card deactivation proxy cancel exception",
                                    "Card deactivation proxy destruction error"}));
    // The first proxy installed stays the hook; a later Create returns its new proxy without
    // replacing it.
    if (!GetCardDeactivator()) SetCardDeactivator(proxy);
    return proxy;
}

TOMRemoteCall* TCardDeactivationProxy::NewCall() {
    return TModelObject::CreateInStorage<TCardDeactivationCall>(&DatabaseClient().GetStorage(),
                                                                "Card deactivation");
}

} // namespace kord
