/*
 * Starts a list of parts in order and stops them in reverse; one counter marks how many are
 * running, so a failed start, an explicit stop and destruction share the same unwinding.
 */
#include "service/ServiceHost.h"

#include "rtl/Trace.h"
#include "rtl/UndoOnFailure.h"

namespace kord {

TServiceHost::~TServiceHost() {
    Stop();
}

void TServiceHost::Add(std::string name, std::function<void()> start, std::function<void()> stop) {
    FParts.push_back({std::move(name), std::move(start), std::move(stop)});
}

void TServiceHost::Start() {
    TUndoOnFailure stopOnFailure([&] { Stop(); });
    while (FStarted < FParts.size()) {
        const auto& part = FParts[FStarted];
        Trace("Starting " + part.Name, tlInformation);
        try {
            part.Start();
        } catch (...) {
            TraceException("Cannot start " + part.Name);
            throw;
        }
        // Counted after its start has returned, so a part that raised is not stopped itself.
        ++FStarted;
    }
}

void TServiceHost::Stop() noexcept {
    while (FStarted > 0) {
        // Decremented before the call, so a part whose stop raises is not tried again.
        const auto& part = FParts[--FStarted];
        if (!part.Stop) continue;
        try {
            Trace("Stopping " + part.Name, tlInformation);
            part.Stop();
        } catch (...) {
            TraceException("Cannot stop " + part.Name);
        }
    }
}

} // namespace kord
