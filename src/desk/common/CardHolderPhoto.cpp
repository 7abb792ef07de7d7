/*
 * Turns a picture file into the bytes kept as a cardholder's photo, and those bytes back into an
 * image for painting. Assign checks and decodes the data first, then encodes it for the class the
 * holder's photo keeps. The result is handed over in the last step, so an exception before that
 * leaves the photo as it was.
 */
#include "desk/common/CardHolderPhoto.h"

#include "core/personnel/CardHolderEx.h"
#include "core/settings/Settings.h"
#include "desk/common/GraphicsConversion.h"
#include "rtl/Exception.h"

#include <QtCore/QBuffer>
#include <QtGui/QImageWriter>
#include <QtGui/QPainter>

#include <vector>

namespace kord {

namespace {

std::vector<uint8_t> Encoded(const QImage& image, const char* format, int32_t quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    // Outside 1 to 100 the writer keeps its default, as with bitmaps, which pass 0.
    if (quality >= 1 && quality <= 100) writer.setQuality(quality);
    if (!writer.write(image))
        throw Exception(std::string("The picture cannot be stored as ") + format + ": " +
                        writer.errorString().toStdString());
    return {bytes.begin(), bytes.end()};
}

// JPEG and bitmaps keep no transparency: the picture is drawn over white first.
QImage Opaque(const QImage& image) {
    QImage canvas(image.size(), QImage::Format_RGB32);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    painter.drawImage(canvas.rect(), image);
    return canvas;
}

bool InQualityRange(int32_t quality) {
    return quality >= 1 && quality <= 100;
}

} // namespace

void TCardHolderPhoto::Assign(TCardHolder& holder, TGraphicClassId sourceClass, std::span<const uint8_t> data,
                              int32_t jpegQuality) {
    if (data.empty()) {
        TCardHolderEx::AssignPhoto(holder, {});
        return;
    }
    CheckGraphicData(sourceClass, data);
    const QImage image = DecodePicture(sourceClass, data);
    if (image.isNull())
        throw Exception(std::string("The picture cannot be read as ") + GraphicClassFormat(sourceClass));
    const TGraphicClassId target = TCardHolderEx::GetPhotoClass(holder);
    // The target class decides first, then the source. For a target other than bitmap, a PNG is
    // encoded anew, a JPEG at quality 80 is compressed again, and a JPEG at quality 0 or 101 keeps
    // its own bytes.
    std::vector<uint8_t> stored;
    if (target == gcBitmap)
        stored = Encoded(Opaque(image), "BMP", 0);
    else if (sourceClass != gcJPEGImage)
        stored = Encoded(Opaque(image), "JPEG", jpegQuality);
    else if (InQualityRange(jpegQuality))
        stored = Encoded(image, "JPEG", jpegQuality);
    else
        stored.assign(data.begin(), data.end());
    TCardHolderEx::AssignPhoto(holder, std::move(stored));
}

void TCardHolderPhoto::Assign(TCardHolder& holder, TGraphicClassId sourceClass,
                              std::span<const uint8_t> data) {
    // Without Settings the quality is 0, which leaves a JPEG uncompressed again unless the target
    // is a bitmap.
    Assign(holder, sourceClass, data, Settings ? Settings->GetJPEGCompressionQuality() : 0);
}

QImage TCardHolderPhoto::Draw(const TCardHolder& holder) {
    const TStoredPicture photo = TCardHolderEx::DrawPhoto(holder);
    if (photo.IsEmpty()) return {};
    return DecodePicture(photo.GraphicClass, photo.Data);
}

} // namespace kord
