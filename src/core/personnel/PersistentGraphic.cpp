/*
 * Registers the picture classes with the database layer: the base class stores the picture's bytes
 * as one array field, and the bitmap class adds no field of its own.
 */
#include "core/personnel/PersistentGraphic.h"

namespace kord {

int32_t _PersistentGraphic = -1;
int32_t _PersistentGraphic_Data = -1;
int32_t _PersistentBitmap = -1;

static TAutoInitMetadata<TPersistentBitmap> PersistentBitmapMetadata;

void TPersistentGraphic::InitMetadata() {
    RegisterClass<TPersistentGraphic, TOBPersistent>(_PersistentGraphic, "TPersistentGraphic")
        .SimpleArray(_PersistentGraphic_Data, &TPersistentGraphic::FData, "FData");
}

void TPersistentBitmap::InitMetadata() {
    RegisterClass<TPersistentBitmap, TPersistentGraphic>(_PersistentBitmap, "TPersistentBitmap");
}

} // namespace kord
