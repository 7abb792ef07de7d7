#pragma once
// The desktop's side of the stored graphics values: colours (and the system-colour codes) as Qt colours,
// and stored picture bytes decoded as the class they are stored as, refusing what would take more
// memory than a picture on a plan or badge may.
#include "core/graphics/GraphicsTypes.h"
#include "core/graphics/PersistentGraphic.h"

#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QImage>

#include <span>

namespace kord {

// 0x00BBGGRR as that colour; a system colour as the application palette's matching role; clNone as
// transparent.
QColor ColorToQColor(TColor color);

// The stored font as a Qt font: family, point size (at least 1) and style; its colour is drawn apart.
QFont FontToQFont(const TFont& font);

// Decoded pictures hold at most this many bytes of pixels (about 8192 x 8192 in 32-bit colour).
inline constexpr qint64 MaxDecodedPictureBytes = qint64(256) * 1024 * 1024;

// The picture in the format of its class; a null image for no bytes, bytes of another format, a damaged
// picture, or one whose pixels would take more than maxBytes (told by its header, before decoding).
QImage DecodePicture(TGraphicClassId graphicClass, std::span<const uint8_t> data,
                     qint64 maxBytes = MaxDecodedPictureBytes);

// Stores the picture in the target as a JPEG image: drawn over a white bitmap of its size (JPEG keeps
// no transparency), then encoded. A null picture leaves the target without a picture.
void AssignPngToJpeg(const QImage& source, TPersistentGraphic& target);

} // namespace kord
