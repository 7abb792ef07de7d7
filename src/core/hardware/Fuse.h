#pragma once
// A fuse of a controller, watched for breaking.
#include "core/hardware/DeviceElement.h"

namespace kord {

// The whole state word: no flags.
enum TFuseMode : uint8_t {
    fmNormal,
    fmBreaked
};

extern int32_t _Fuse;
extern int32_t _FuseSet;

class TFuse : public TDeviceElement {
public:
    static void InitMetadata();

    static TFuseMode DecodeMode(int32_t word) { return static_cast<TFuseMode>(ElementStateMode(word)); }
    static int32_t StateToHardwareState(TFuseMode mode) { return ElementStateWord(mode, 0, 0); }
    TFuseMode GetFuseMode() const { return DecodeMode(GetHardwareState()); }
    void UpdateState(TFuseMode mode, TStateUpdateFlag flag) {
        UpdateHardwareState(StateToHardwareState(mode), flag);
    }
};

class TFuseSet : public TModelSet {
public:
    static void InitMetadata();
    TFuse* GetFuse(int32_t index) const { return GetItemsAs<TFuse>(index); }
};

} // namespace kord
