#include "core/video/GenericDvrDriver.h"

#include <mutex>

namespace kord {

namespace {

std::mutex ObserverLock;
TGenericDvrDriver::TStatusHandlingObserver Observer;

} // namespace

void TGenericDvrDriver::UpdateStatusHandling(TDvrTypes types) {
    TStatusHandlingObserver observer;
    {
        std::lock_guard lock(ObserverLock);
        observer = Observer;
    }
    if (observer) observer(types);
}

void TGenericDvrDriver::SetStatusHandlingObserver(TStatusHandlingObserver observer) {
    std::lock_guard lock(ObserverLock);
    Observer = std::move(observer);
}

} // namespace kord
