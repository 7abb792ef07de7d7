#include "desk/common/MainThreadDispatcher.h"

#include "rtl/WindowNotifier.h"

namespace kord {

// The deliveries go through the mailbox, whose hand-over between threads the thread sanitizer sees, and
// which runs them in the order posted and drops what another thread posts once it is gone.
TMainThreadDispatcher::TMainThreadDispatcher() {
    WindowNotifier().SetPostDispatcher(
        [sender = FMailbox.Sender()](TWindowNotifier::TPostedCall call) { sender.Post(std::move(call)); });
}

TMainThreadDispatcher::~TMainThreadDispatcher() {
    WindowNotifier().SetPostDispatcher(nullptr);
}

} // namespace kord
