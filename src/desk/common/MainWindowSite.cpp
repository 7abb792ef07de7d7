/*
 * Keeps the one registered main window as a pointer it does not own, and answers null while none
 * is registered.
 */
#include "desk/common/MainWindowSite.h"

namespace kord {

namespace {

IMainWindowSite* CurrentMainWindowSite = nullptr;

} // namespace

IMainWindowSite* MainWindowSite() {
    return CurrentMainWindowSite;
}

void SetMainWindowSite(IMainWindowSite* site) {
    CurrentMainWindowSite = site;
}

QWidget* MainWindowWidget() {
    return CurrentMainWindowSite ? CurrentMainWindowSite->GetWindow() : nullptr;
}

} // namespace kord
