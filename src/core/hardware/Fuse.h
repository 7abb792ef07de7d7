#pragma once
// A fuse of a controller, watched for breaking.
#include "core/hardware/DeviceElement.h"

namespace kord {

extern int32_t _Fuse;
extern int32_t _FuseSet;

class TFuse : public TDeviceElement {
public:
    static void InitMetadata();
};

class TFuseSet : public TModelSet {
public:
    static void InitMetadata();
    TFuse* GetFuse(int32_t index) const { return GetItemsAs<TFuse>(index); }
};

} // namespace kord
