#pragma once
// A cardholder's photo as its file bytes: stored into the persistent picture the photo id names, and
// read back for badges, pop-ups and editors. Decoding and encoding are the desktop's and the web
// service's; here the bytes are checked against their class, stored and found.
#include "core/graphics/GraphicsTypes.h"

#include <cstdint>
#include <vector>

namespace kord {

class TCardHolder;

// The bytes of a picture file and the class they are of; no bytes: the empty picture.
struct TStoredPicture {
    TGraphicClassId GraphicClass = gcBitmap;
    std::vector<uint8_t> Data;
    bool IsEmpty() const { return Data.empty(); }
};

class TCardHolderEx {
public:
    // The class the next AssignPhoto stores in: that of the holder's present photo when it is a stored
    // graphic (a bitmap-class graphic stays one), else JPEG.
    static TGraphicClassId GetPhotoClass(const TCardHolder& holder);
    // Stores the bytes (of GetPhotoClass's class; none: the empty picture) as the holder's photo, in the
    // caller's transaction. A photo stored as a plain bitmap object is replaced by a new JPEG graphic;
    // the photo it replaces is deleted. Bytes that are not of the class raise, and nothing changes.
    static void AssignPhoto(TCardHolder& holder, std::vector<uint8_t> data);
    // The stored photo; the empty picture when the holder has none.
    static TStoredPicture DrawPhoto(const TCardHolder& holder);
};

} // namespace kord
