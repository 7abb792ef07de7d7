/*
 * Sets up the activation variant of the card call proxy: its error headings, its place in the
 * activation hook and the kind of call it posts.
 */
#include "core/events/CardActivationProxy.h"

#include "core/database/OBClient.h"
#include "core/events/CardActivationCall.h"

namespace kord {

std::shared_ptr<TCardActivationProxy> TCardActivationProxy::Create() {
    // std::make_shared cannot reach the protected constructor.
    std::shared_ptr<TCardActivationProxy> proxy(
        new TCardActivationProxy({"Card activation error", "Card activation proxy cancel exception",
                                  "Card activation proxy destroy exception"}));
    // An activator installed earlier stays; the new proxy is still returned.
    if (!GetCardActivator()) SetCardActivator(proxy);
    return proxy;
}

TOMRemoteCall* TCardActivationProxy::NewCall() {
    return TModelObject::CreateInStorage<TCardActivationCall>(&DatabaseClient().GetStorage(),
                                                              "Card activation");
}

} // namespace kord
