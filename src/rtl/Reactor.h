#pragma once
// The event reactor: one thread per process that waits with epoll on file descriptors and calls the
// handler bound to each descriptor that becomes readable.
#include "rtl/FileDescriptor.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace kord {

class TReactor {
public:
    // The process-wide reactor; its thread starts with the first call and stops at process exit.
    static TReactor& GetInstance();

    TReactor();
    // Stops the thread. Reactions that outlive the reactor stay safe to deactivate and destroy.
    ~TReactor();
    TReactor(const TReactor&) = delete;
    TReactor& operator=(const TReactor&) = delete;

    struct TCore;

private:
    friend class TEventReaction;
    std::shared_ptr<TCore> FCore;
};

// Calls Handler on the reactor thread each time Fd becomes readable while the reaction is active; the
// handler drains the descriptor itself. Exceptions from the handler are traced and swallowed.
// The reaction watches its own duplicate of Fd, so the caller may close Fd at any time.
class TEventReaction {
public:
    TEventReaction(TReactor& reactor, std::function<void()> handler, int fd);
    // Deactivates first; safe from any thread, the handler itself included.
    ~TEventReaction();
    TEventReaction(const TEventReaction&) = delete;
    TEventReaction& operator=(const TEventReaction&) = delete;

    // SetActive(false) returns only when the handler is not running and will not run again, unless it is
    // called from the reactor thread (a handler cannot wait for itself).
    void SetActive(bool active);
    bool GetActive() const;

private:
    std::shared_ptr<TReactor::TCore> FCore;
    std::shared_ptr<std::function<void()>> FHandler;
    std::uint64_t FId;
    TFileDescriptor FFd;
};

} // namespace kord
