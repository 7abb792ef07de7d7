#pragma once
// The window notifier's messages as Qt events. A window (any QObject of the main thread) registers for
// every object, for one object, or for a class and its subclasses; each matching announcement reaches
// it as a TWindowNotificationEvent sent to its event(), on the main thread, after the announcing code has
// returned (through TMainThreadDispatcher; without one, an announcement of another thread is posted to
// the window in the same way, and one of the main thread comes at once). While the event waits, its
// object is kept alive; an object whose storage let it go meanwhile is not announced. The window handles
// it under the model's read lock (ModelReadLock.h). The registrations go with the window.
#include "rtl/WindowNotifier.h"

#include <QtCore/QEvent>

#include <cstdint>

class QObject;

namespace kord {

class TWindowNotificationEvent : public QEvent {
public:
    static QEvent::Type EventType();

    TWindowNotificationEvent(TNotificationMessage kind, TObject* object, TObject* sender)
        : QEvent(EventType()), FKind(kind), FObject(object), FSender(sender) {}

    TNotificationMessage GetKind() const { return FKind; }
    // WM_OBJECT_CREATED, WM_OBJECT_DESTROYED, WM_OBJECT_CHANGED or WM_OBJECT_SHOW (select and go-to).
    uint32_t GetMessage() const { return NotificationWindowMessage(FKind); }
    TObject* GetObject() const { return FObject; }
    // The announcing window or frame; none for the model's own announcements.
    TObject* GetSender() const { return FSender; }

private:
    TNotificationMessage FKind;
    TObject* FObject;
    TObject* FSender;
};

// Registering a window again for the same target adds the kinds of the new mask.
void RegisterHandle(QObject* window, uint32_t mask);
void RegisterHandle(QObject* window, uint32_t mask, TObject* object);
void RegisterHandle(QObject* window, uint32_t mask, int32_t classId);
// Every registration of the window; or the one for that object; or those for that class.
void UnregisterHandle(QObject* window);
void UnregisterHandle(QObject* window, TObject* object);
void UnregisterHandle(QObject* window, int32_t classId);
// Moves the registrations of a window to another that takes its place.
void RenameHandle(QObject* oldWindow, QObject* newWindow);

} // namespace kord
