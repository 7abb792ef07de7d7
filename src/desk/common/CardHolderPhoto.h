#pragma once
// The desktop's work on cardholder photos, for the cardholder editor, badges and event pop-ups: a
// picture file taken in and stored in the class the holder's photo keeps (a PNG drawn over white and
// stored as JPEG; a JPEG compressed again at the system's JPEG quality when one is set), and the
// stored photo decoded for painting.
#include "core/graphics/GraphicsTypes.h"

#include <QtGui/QImage>

#include <cstdint>
#include <span>

namespace kord {

class TCardHolder;

class TCardHolderPhoto {
public:
    // Stores the picture file (of the given class; no bytes: the empty picture) as the holder's photo,
    // in the caller's transaction. jpegQuality outside 1..100 keeps a JPEG byte for byte. A file that is
    // not a picture of its class raises, and nothing changes.
    static void Assign(TCardHolder& holder, TGraphicClassId sourceClass, std::span<const uint8_t> data,
                       int32_t jpegQuality);
    // The same with the system setting JPEGCompressionQuality.
    static void Assign(TCardHolder& holder, TGraphicClassId sourceClass, std::span<const uint8_t> data);
    // The stored photo; a null image when there is none or it cannot be decoded.
    static QImage Draw(const TCardHolder& holder);
};

} // namespace kord
