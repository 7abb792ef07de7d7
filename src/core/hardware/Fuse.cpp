/*
 * Registers the fuse and its set with the object model; neither registration adds fields of its
 * own.
 */
#include "core/hardware/Fuse.h"

namespace kord {

int32_t _Fuse = -1;
int32_t _FuseSet = -1;

static TAutoInitMetadata<TFuse> FuseMetadata;
static TAutoInitMetadata<TFuseSet> FuseSetMetadata;

void TFuse::InitMetadata() {
    RegisterModelClass<TFuse, TDeviceElement>(_Fuse, "TFuse");
}

void TFuseSet::InitMetadata() {
    RegisterClass<TFuseSet, TModelSet>(_FuseSet, "TFuseSet");
}

} // namespace kord
