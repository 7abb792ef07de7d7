#include "desk/common/WindowNotificationEvent.h"

#include "desk/common/ModelReadLock.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QObject>
#include <QtCore/QThread>

#include <memory>

namespace kord {

namespace {

// A notification raised on another thread with no dispatcher to bring it here: it travels as an event
// of the window's handle, holding its object, and reaches the window only when the object is still
// there (its storage may have let it go meanwhile).
class TForeignNotificationEvent : public QEvent {
public:
    static QEvent::Type EventType() {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }
    TForeignNotificationEvent(TNotificationMessage kind, TObject* object, TObject* sender)
        : QEvent(EventType()), Kind(kind), Hold(WindowNotifier().HoldObject(object)), Sender(sender) {}

    TNotificationMessage Kind;
    std::unique_ptr<TWindowNotifier::TObjectHold> Hold;
    TObject* Sender;
};

// A window's registrations in the notifier: a child of the window, so they go when it goes.
class TWindowHandle : public QObject, public IWindowNotificationHandler {
public:
    explicit TWindowHandle(QObject* window) : QObject(window) {}
    ~TWindowHandle() override { WindowNotifier().UnregisterEvent(this); }

    void Notification(TObject* sender, TNotificationMessage kind, TObject* object) override {
        QObject* window = parent();
        if (!window) return;
        if (QThread::currentThread() == window->thread()) {
            TWindowNotificationEvent event(kind, object, sender);
            TModelReadLock model;
            QCoreApplication::sendEvent(window, &event);
        } else {
            QCoreApplication::postEvent(this, new TForeignNotificationEvent(kind, object, sender));
        }
    }

protected:
    bool event(QEvent* event) override {
        if (event->type() != TForeignNotificationEvent::EventType()) return QObject::event(event);
        auto& foreign = static_cast<TForeignNotificationEvent&>(*event);
        TObject* object = foreign.Hold ? foreign.Hold->GetObject() : nullptr;
        if (foreign.Hold && !object) return true;
        if (QObject* window = parent()) {
            TWindowNotificationEvent notification(foreign.Kind, object, foreign.Sender);
            TModelReadLock model;
            QCoreApplication::sendEvent(window, &notification);
        }
        return true;
    }
};

TWindowHandle* FindWindowHandle(const QObject* window) {
    if (!window) return nullptr;
    for (QObject* child : window->children())
        if (auto* handle = dynamic_cast<TWindowHandle*>(child)) return handle;
    return nullptr;
}

TWindowHandle& ProvideWindowHandle(QObject* window) {
    if (auto* handle = FindWindowHandle(window)) return *handle;
    return *new TWindowHandle(window);
}

} // namespace

QEvent::Type TWindowNotificationEvent::EventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

void RegisterHandle(QObject* window, uint32_t mask) {
    if (window) WindowNotifier().RegisterEvent(mask, nullptr, &ProvideWindowHandle(window), true);
}

void RegisterHandle(QObject* window, uint32_t mask, TObject* object) {
    if (window && object) WindowNotifier().RegisterEvent(mask, object, &ProvideWindowHandle(window), true);
}

void RegisterHandle(QObject* window, uint32_t mask, int32_t classId) {
    if (window) WindowNotifier().RegisterEvent(mask, classId, true, &ProvideWindowHandle(window), true);
}

void UnregisterHandle(QObject* window) {
    delete FindWindowHandle(window);
}

void UnregisterHandle(QObject* window, TObject* object) {
    if (auto* handle = FindWindowHandle(window); handle && object)
        WindowNotifier().UnregisterEvent(handle, object);
}

void UnregisterHandle(QObject* window, int32_t classId) {
    if (auto* handle = FindWindowHandle(window)) WindowNotifier().UnregisterClassEvent(handle, classId);
}

void RenameHandle(QObject* oldWindow, QObject* newWindow) {
    auto* handle = FindWindowHandle(oldWindow);
    if (!handle || !newWindow || oldWindow == newWindow) return;
    // The new window's own registrations, if any, give way to the moved ones.
    delete FindWindowHandle(newWindow);
    handle->setParent(newWindow);
}

} // namespace kord
