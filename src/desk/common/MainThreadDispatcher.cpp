#include "desk/common/MainThreadDispatcher.h"

#include "rtl/Trace.h"
#include "rtl/WindowNotifier.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>

#include <mutex>
#include <utility>

namespace kord {

namespace {

const QEvent::Type PostedCallEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

// Destroying a delivery that never ran (a dropped event) releases its object.
class TPostedCallEvent : public QEvent {
public:
    explicit TPostedCallEvent(TWindowNotifier::TPostedCall call)
        : QEvent(PostedCallEventType), Call(std::move(call)) {}
    TWindowNotifier::TPostedCall Call;
};

} // namespace

// The notifier may post from another thread while the dispatcher goes: the target is cleared under the
// mutex first, and a delivery posted after that is dropped.
struct TMainThreadDispatcher::TTarget {
    std::mutex Mutex;
    QObject* Receiver = nullptr;
};

TMainThreadDispatcher::TMainThreadDispatcher() : FTarget(std::make_shared<TTarget>()) {
    FTarget->Receiver = this;
    WindowNotifier().SetPostDispatcher([target = FTarget](TWindowNotifier::TPostedCall call) {
        std::lock_guard lock(target->Mutex);
        if (target->Receiver)
            QCoreApplication::postEvent(target->Receiver, new TPostedCallEvent(std::move(call)));
    });
}

TMainThreadDispatcher::~TMainThreadDispatcher() {
    {
        std::lock_guard lock(FTarget->Mutex);
        FTarget->Receiver = nullptr;
    }
    WindowNotifier().SetPostDispatcher(nullptr);
    QCoreApplication::removePostedEvents(this, PostedCallEventType);
}

bool TMainThreadDispatcher::event(QEvent* event) {
    if (event->type() != PostedCallEventType) return QObject::event(event);
    auto* posted = static_cast<TPostedCallEvent*>(event);
    if (auto call = std::exchange(posted->Call, nullptr)) call();
    return true;
}

} // namespace kord
