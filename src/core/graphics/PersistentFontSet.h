#pragma once
// The fonts a report sheet's cells refer to by index.
#include "core/database/objects/OBShortSet.h"
#include "core/graphics/PersistentFont.h"

namespace kord {

extern int32_t _PersistentFontSet;

class TPersistentFontSet : public TOBShortSet {
public:
    static void InitMetadata();
    static TPersistentFontSet* Create(TOBStorage* storage);

    TPersistentFont* GetFont(int32_t index) const { return GetItemsAs<TPersistentFont>(index); }
};

} // namespace kord
