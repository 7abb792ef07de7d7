#include "link/framework/DriverConnection.h"

#include <atomic>

namespace kord {

namespace {

// Set at the framework's start, before the threads that read it run.
std::atomic<IDriverConnection*> DriverConnectionManager{nullptr};

} // namespace

IDriverConnection* QhxConnectionManager() {
    return DriverConnectionManager.load();
}

void SetQhxConnectionManager(IDriverConnection* manager) {
    DriverConnectionManager.store(manager);
}

} // namespace kord
