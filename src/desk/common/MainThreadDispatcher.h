#pragma once
// Brings the window notifier's posted deliveries to the Qt main thread: while it lives, every posted
// delivery, whatever thread raised it, runs when the main thread's event loop reaches it, after the
// notifying code has returned. Deleting it drops the deliveries still queued, which releases the objects
// they keep alive: it goes before the storage of those objects.
#include "desk/common/MainThreadMailbox.h"

namespace kord {

class TMainThreadDispatcher {
public:
    // Made on the main thread; installs itself in the process's window notifier.
    TMainThreadDispatcher();
    ~TMainThreadDispatcher();
    TMainThreadDispatcher(const TMainThreadDispatcher&) = delete;
    TMainThreadDispatcher& operator=(const TMainThreadDispatcher&) = delete;

private:
    TMainThreadMailbox FMailbox;
};

} // namespace kord
