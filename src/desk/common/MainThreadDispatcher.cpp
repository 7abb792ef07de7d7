#include "desk/common/MainThreadDispatcher.h"

#include "rtl/Trace.h"
#include "rtl/WindowNotifier.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>

#include <deque>
#include <mutex>
#include <utility>

namespace kord {

namespace {

const QEvent::Type WakeEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

} // namespace

// The deliveries wait in a queue of our own under a std::mutex, and a bare event only wakes the main
// thread: every hand-over between threads is then one that the thread sanitizer sees. The dispatcher may
// go while another thread posts: the receiver is cleared under the mutex, and a later delivery is dropped.
struct TMainThreadDispatcher::TTarget {
    std::mutex Mutex;
    QObject* Receiver = nullptr;
    std::deque<TWindowNotifier::TPostedCall> Queue;
    // A wake-up event waits in Qt's queue.
    bool WakePosted = false;
};

TMainThreadDispatcher::TMainThreadDispatcher() : FTarget(std::make_shared<TTarget>()) {
    FTarget->Receiver = this;
    WindowNotifier().SetPostDispatcher([target = FTarget](TWindowNotifier::TPostedCall call) {
        std::unique_lock lock(target->Mutex);
        if (!target->Receiver) {
            // Dropped outside the mutex: releasing its object may take the storage's locks.
            lock.unlock();
            call = nullptr;
            return;
        }
        target->Queue.push_back(std::move(call));
        if (std::exchange(target->WakePosted, true)) return;
        QCoreApplication::postEvent(target->Receiver, new QEvent(WakeEventType));
    });
}

TMainThreadDispatcher::~TMainThreadDispatcher() {
    std::deque<TWindowNotifier::TPostedCall> dropped;
    {
        std::lock_guard lock(FTarget->Mutex);
        FTarget->Receiver = nullptr;
        dropped.swap(FTarget->Queue);
    }
    WindowNotifier().SetPostDispatcher(nullptr);
    QCoreApplication::removePostedEvents(this, WakeEventType);
    dropped.clear();
}

// Runs what is queued, in the order posted. Before each delivery a wake-up is posted for the rest, so
// that a handler that runs an event loop of its own (a modal dialog) lets the rest through meanwhile.
bool TMainThreadDispatcher::event(QEvent* event) {
    if (event->type() != WakeEventType) return QObject::event(event);
    {
        std::lock_guard lock(FTarget->Mutex);
        FTarget->WakePosted = false;
    }
    for (;;) {
        TWindowNotifier::TPostedCall call;
        {
            std::lock_guard lock(FTarget->Mutex);
            if (FTarget->Queue.empty()) return true;
            call = std::move(FTarget->Queue.front());
            FTarget->Queue.pop_front();
            if (!FTarget->Queue.empty() && !std::exchange(FTarget->WakePosted, true))
                QCoreApplication::postEvent(this, new QEvent(WakeEventType));
        }
        call();
    }
}

} // namespace kord
