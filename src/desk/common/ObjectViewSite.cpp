/*
 * Stores the registered object view window without owning it; the widget is asked of it anew on
 * each call.
 */
#include "desk/common/ObjectViewSite.h"

namespace kord {

namespace {

IObjectViewSite* CurrentObjectViewSite = nullptr;

} // namespace

IObjectViewSite* ObjectViewSite() {
    return CurrentObjectViewSite;
}

void SetObjectViewSite(IObjectViewSite* site) {
    CurrentObjectViewSite = site;
}

QWidget* ObjectViewWidget() {
    return CurrentObjectViewSite ? CurrentObjectViewSite->GetWindow() : nullptr;
}

} // namespace kord
