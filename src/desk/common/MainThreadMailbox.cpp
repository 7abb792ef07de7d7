#include "desk/common/MainThreadMailbox.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QObject>

#include <deque>
#include <mutex>
#include <utility>

namespace kord {

namespace {

const QEvent::Type MailboxWakeEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

} // namespace

struct TMainThreadMailbox::TSender::TTarget {
    std::mutex Mutex;
    // Cleared under the mutex when the mailbox goes.
    QObject* Receiver = nullptr;
    std::deque<TCall> Queue;
    // A wake-up event waits in Qt's queue.
    bool WakePosted = false;
};

struct TMainThreadMailbox::TReceiver : QObject {
    explicit TReceiver(std::shared_ptr<TSender::TTarget> target) : Target(std::move(target)) {}

    // Runs what is queued, in order. A wake-up for the rest is posted before each call, so that a call
    // that runs an event loop of its own (a modal dialog) lets the others through meanwhile.
    bool event(QEvent* event) override {
        if (event->type() != MailboxWakeEventType) return QObject::event(event);
        // A call may end the mailbox, and this receiver with it: only the shared queue is used after one.
        const std::shared_ptr<TSender::TTarget> target = Target;
        QObject* const self = this;
        {
            std::lock_guard lock(target->Mutex);
            target->WakePosted = false;
        }
        for (;;) {
            TCall call;
            {
                std::lock_guard lock(target->Mutex);
                if (target->Receiver != self || target->Queue.empty()) return true;
                call = std::move(target->Queue.front());
                target->Queue.pop_front();
                if (!target->Queue.empty() && !std::exchange(target->WakePosted, true))
                    QCoreApplication::postEvent(self, new QEvent(MailboxWakeEventType));
            }
            call();
        }
    }

    std::shared_ptr<TSender::TTarget> Target;
};

void TMainThreadMailbox::TSender::Post(TCall call) const {
    if (!FTarget) return;
    std::unique_lock lock(FTarget->Mutex);
    if (!FTarget->Receiver) {
        // Released outside the mutex: what the call holds may take locks of its own.
        lock.unlock();
        call = nullptr;
        return;
    }
    FTarget->Queue.push_back(std::move(call));
    if (std::exchange(FTarget->WakePosted, true)) return;
    QCoreApplication::postEvent(FTarget->Receiver, new QEvent(MailboxWakeEventType));
}

TMainThreadMailbox::TMainThreadMailbox()
    : FTarget(std::make_shared<TSender::TTarget>()), FReceiver(std::make_unique<TReceiver>(FTarget)) {
    FTarget->Receiver = FReceiver.get();
}

TMainThreadMailbox::~TMainThreadMailbox() {
    std::deque<TCall> dropped;
    {
        std::lock_guard lock(FTarget->Mutex);
        FTarget->Receiver = nullptr;
        dropped.swap(FTarget->Queue);
    }
    // Qt drops the wake-up events still posted to the receiver when it is deleted.
    FReceiver.reset();
    dropped.clear();
}

} // namespace kord
