/*
 * Sends a destruction notice only in state osDestruction and other kinds only in osConstruction or
 * osStoring; in other states the call does nothing.
 */
#include "core/graphics/GraphicsNotification.h"

namespace kord {

void AnnounceGraphicsObject(TOBPersistent& object, TNotificationMessage kind) {
    const TOBPersistentState state = object.GetState();
    const bool send =
        kind == nmDestroyed ? state == osDestruction : state == osConstruction || state == osStoring;
    if (send) WindowNotifier().Notify(kind, &object, &object);
}

} // namespace kord
