#pragma once
// Decoded stored pictures, kept while their bytes stay the same, so that painting a drawing again
// decodes nothing. Whoever paints repeatedly (a drawing control) keeps one and hands it to its canvases.
#include "core/graphics/GraphicsTypes.h"

#include <QtGui/QImage>

#include <cstddef>
#include <list>
#include <span>

namespace kord {

class TPictureCache {
public:
    explicit TPictureCache(std::size_t capacity = 32) : FCapacity(capacity) {}

    // The picture decoded (through the checked reader); a null image for bytes that are none.
    const QImage& Get(TGraphicClassId graphicClass, std::span<const uint8_t> data);
    // How many pictures were decoded so far.
    std::size_t GetDecodeCount() const { return FDecodeCount; }

private:
    struct TEntry {
        TGraphicClassId GraphicClass;
        std::size_t Hash;
        std::vector<uint8_t> Bytes;
        QImage Image;
    };
    // Most recently used first.
    std::list<TEntry> FEntries;
    std::size_t FCapacity;
    std::size_t FDecodeCount = 0;
};

} // namespace kord
