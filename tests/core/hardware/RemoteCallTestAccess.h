#pragma once
// Stands in for what a posting on another workstation, or at another time, leaves in the storage.
#include "core/hardware/OMRemoteCall.h"

#include <string>

namespace kord {

class TRemoteCallTestAccess {
public:
    static void SetSender(TOMRemoteCall& call, const std::string& workstation) {
        call.FSenderHostName = workstation;
    }
    static void SetDateTime(TOMRemoteCall& call, double value) { call.FDateTime = value; }
    static const std::string& First(const TOMRemoteCall& call) { return call.FMessage; }
    static const std::string& Rest(const TOMRemoteCall& call) { return call.FMessageRest; }
};

} // namespace kord
