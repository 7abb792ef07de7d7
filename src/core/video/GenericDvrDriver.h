#pragma once
// The recorder drivers' common class: so far its class routines that the device manager calls.
#include "core/video/Dvr.h"

#include <functional>

namespace kord {

class TGenericDvrDriver {
public:
    using TStatusHandlingObserver = std::function<void(TDvrTypes types)>;

    // The device manager's DVR timer hands over the DVR types whose recorders changed since its last
    // call. No driver keeps a status handling to refresh: nothing happens.
    static void UpdateStatusHandling(TDvrTypes types);
    // Sees every call of UpdateStatusHandling (tests watch the device manager through it); an empty
    // observer removes it.
    static void SetStatusHandlingObserver(TStatusHandlingObserver observer);
};

} // namespace kord
