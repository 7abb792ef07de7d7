#include "desk/common/WindowNotificationEvent.h"

#include "rtl/Trace.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QObject>
#include <QtCore/QThread>

namespace kord {

namespace {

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
            QCoreApplication::sendEvent(window, &event);
        } else {
            // No dispatcher brought it to the main thread: the object is not kept alive on this way.
            Trace("Window notification outside the window's thread", tlError);
            QCoreApplication::postEvent(window, new TWindowNotificationEvent(kind, object, sender));
        }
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
