/*
 * Registers seven graphics classes at load time and makes sets whose items are TPersistentFont.
 * C++ initialises such static objects in their order of definition only within one source file, so
 * moving one elsewhere would lose the fixed order.
 */
#include "core/graphics/PersistentFontSet.h"

#include "core/graphics/PersistentBitmap.h"
#include "core/graphics/PersistentBrush.h"
#include "core/graphics/PersistentGraphic.h"
#include "core/graphics/PersistentPen.h"
#include "core/graphics/PersistentRect.h"

namespace kord {

int32_t _PersistentFontSet = -1;

// The classes register in this order when the library loads.
static TAutoInitMetadata<TPersistentBitmap> PersistentBitmapMetadata;
static TAutoInitMetadata<TPersistentGraphic> PersistentGraphicMetadata;
static TAutoInitMetadata<TPersistentBrush> PersistentBrushMetadata;
static TAutoInitMetadata<TPersistentPen> PersistentPenMetadata;
static TAutoInitMetadata<TPersistentFont> PersistentFontMetadata;
static TAutoInitMetadata<TPersistentFontSet> PersistentFontSetMetadata;
static TAutoInitMetadata<TPersistentRect> PersistentRectMetadata;

void TPersistentFontSet::InitMetadata() {
    RegisterClass<TPersistentFontSet, TOBShortSet>(_PersistentFontSet, "TPersistentFontSet");
}

TPersistentFontSet* TPersistentFontSet::Create(TOBStorage* storage) {
    // SetItemClass below needs the id of TPersistentFont, which is -1 until that class is
    // registered.
    TPersistentFont::InitMetadata();
    return New<TPersistentFontSet>(storage,
                                   [](TPersistentFontSet& set) { set.SetItemClass(_PersistentFont); });
}

} // namespace kord
