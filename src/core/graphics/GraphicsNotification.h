#pragma once
// What every persisted graphics object tells the window notifier: changed while it is built or stored,
// destroyed while it goes; the object is its own sender.
#include "core/database/objects/OBPersistent.h"
#include "rtl/WindowNotifier.h"

#include <functional>

namespace kord {

void AnnounceGraphicsObject(TOBPersistent& object, TNotificationMessage kind);

// The owner's change callback of a graphics object of class T.
template <class T>
using TGraphicsChangeEvent = std::function<void(T& sender)>;

} // namespace kord
