/*
 * Serves pictures from a list ordered by last use, matching class, hash and then the bytes
 * themselves, and decodes only when nothing matches. The returned reference points into the front
 * entry, so it holds only until later calls push that entry out.
 */
#include "desk/controls/PictureCache.h"

#include "desk/common/GraphicsConversion.h"

#include <QtCore/QByteArrayView>
#include <QtCore/QHashFunctions>

#include <algorithm>

namespace kord {

const QImage& TPictureCache::Get(TGraphicClassId graphicClass, std::span<const uint8_t> data) {
    const std::size_t hash = qHash(QByteArrayView(data.data(), static_cast<qsizetype>(data.size())));
    const auto match = std::find_if(FEntries.begin(), FEntries.end(), [&](const TEntry& entry) {
        return entry.GraphicClass == graphicClass && entry.Hash == hash &&
               std::equal(entry.Bytes.begin(), entry.Bytes.end(), data.begin(), data.end());
    });
    if (match != FEntries.end()) {
        // Splicing relinks the node, so neither bytes nor image are copied.
        FEntries.splice(FEntries.begin(), FEntries, match);
        return FEntries.front().Image;
    }
    ++FDecodeCount;
    FEntries.push_front({graphicClass, hash, std::vector<uint8_t>(data.begin(), data.end()),
                         DecodePicture(graphicClass, data)});
    // A capacity of 0 counts as 1, because the entry just added is the one returned.
    while (FEntries.size() > std::max<std::size_t>(FCapacity, 1))
        FEntries.pop_back();
    return FEntries.front().Image;
}

} // namespace kord
