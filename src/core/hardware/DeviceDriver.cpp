/*
 * Holds the process-wide hooks for driver lookup, device search and the two card services, each
 * empty until its setter runs. One mutex guards all four, and a getter copies its hook out under
 * that lock.
 */
#include "core/hardware/DeviceDriver.h"

#include <mutex>

namespace kord {

namespace {

// The hooks are installed at start-up and read by the model's threads.
std::mutex HooksLock;
TRequestDriverProcedure RequestDriverProc;
TRequestSearcherProcedure RequestSearcherProc;
std::shared_ptr<ICardActivator> CardActivator;
std::shared_ptr<ICardDeactivator> CardDeactivator;

} // namespace

TRequestDriverProcedure GetRequestDriverProc() {
    std::lock_guard lock(HooksLock);
    // The return value is copied before the lock is released, so the caller runs its own copy
    // unlocked, even if another procedure is installed meanwhile.
    return RequestDriverProc;
}

void SetRequestDriverProc(TRequestDriverProcedure procedure) {
    std::lock_guard lock(HooksLock);
    RequestDriverProc = std::move(procedure);
}

TRequestSearcherProcedure GetRequestSearcherProc() {
    std::lock_guard lock(HooksLock);
    return RequestSearcherProc;
}

void SetRequestSearcherProc(TRequestSearcherProcedure procedure) {
    std::lock_guard lock(HooksLock);
    RequestSearcherProc = std::move(procedure);
}

std::shared_ptr<ICardActivator> GetCardActivator() {
    std::lock_guard lock(HooksLock);
    // The copied shared_ptr keeps the service alive for the caller after SetCardActivator has
    // replaced it here.
    return CardActivator;
}

void SetCardActivator(std::shared_ptr<ICardActivator> activator) {
    std::lock_guard lock(HooksLock);
    CardActivator = std::move(activator);
}

std::shared_ptr<ICardDeactivator> GetCardDeactivator() {
    std::lock_guard lock(HooksLock);
    return CardDeactivator;
}

void SetCardDeactivator(std::shared_ptr<ICardDeactivator> deactivator) {
    std::lock_guard lock(HooksLock);
    CardDeactivator = std::move(deactivator);
}

} // namespace kord
