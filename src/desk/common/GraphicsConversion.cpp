/*
 * Translates stored colours, fonts and picture bytes into their Qt counterparts, and encodes a Qt
 * image back into a stored JPEG. The functions share no state and can be called in any order.
 * System colours are looked up in the palette at the time of the call, so a result does not follow
 * a later palette change. Decoding answers a failure with a null image, while encoding throws.
 */
#include "desk/common/GraphicsConversion.h"

#include "rtl/Exception.h"

#include <QtCore/QBuffer>
#include <QtCore/QByteArray>
#include <QtGui/QGuiApplication>
#include <QtGui/QImageReader>
#include <QtGui/QPainter>
#include <QtGui/QPalette>

#include <algorithm>
#include <limits>

namespace kord {

namespace {

// The palette roles that stand for the system colours, by their index.
QPalette::ColorRole SystemColorRole(int index, QPalette::ColorGroup& group) {
    // Only grey text leaves the active group, because the palette has no role of its own for
    // disabled text.
    group = QPalette::Active;
    switch (index) {
    case 0:  // scroll bar
    case 15: // button face
        return QPalette::Button;
    case 1:  // desktop
    case 3:  // inactive caption
    case 4:  // menu
    case 12: // application workspace
        return QPalette::Window;
    case 2:  // active caption
    case 13: // highlight
        return QPalette::Highlight;
    case 5: // window
        return QPalette::Base;
    case 6:  // window frame
    case 10: // active border
    case 11: // inactive border
        return QPalette::Mid;
    case 9:  // caption text
    case 14: // highlighted text
        return QPalette::HighlightedText;
    case 16: // button shadow
        return QPalette::Dark;
    case 17: // grey text
        group = QPalette::Disabled;
        return QPalette::Text;
    case 18: // button text
        return QPalette::ButtonText;
    case 20: // button highlight
        return QPalette::Light;
    case 21: // 3D dark shadow
        return QPalette::Shadow;
    case 22: // 3D light
        return QPalette::Midlight;
    case 23: // tool tip text
        return QPalette::ToolTipText;
    case 24: // tool tip background
        return QPalette::ToolTipBase;
    case 8: // window text
        return QPalette::Text;
    default: // menu text, inactive caption text and the rest
        return QPalette::WindowText;
    }
}

} // namespace

QFont FontToQFont(const TFont& font) {
    QFont result(QString::fromStdString(font.Name));
    // Qt accepts only point sizes above 0, so a stored size of 0 or less becomes 1.
    result.setPointSize(std::max<int32_t>(font.Size, 1));
    result.setBold(font.Style.test(fsBold));
    result.setItalic(font.Style.test(fsItalic));
    result.setUnderline(font.Style.test(fsUnderline));
    result.setStrikeOut(font.Style.test(fsStrikeOut));
    return result;
}

QColor ColorToQColor(TColor color) {
    if (color == clNone) return QColor(Qt::transparent);
    const uint32_t value = static_cast<uint32_t>(color);
    // The top byte marks a system colour and the low byte is its index. Otherwise red is the
    // lowest byte: 0x000080FF gives red 255, green 128, blue 0.
    if ((value & 0xFF000000u) == static_cast<uint32_t>(clSystemColor)) {
        QPalette::ColorGroup group = QPalette::Active;
        const QPalette::ColorRole role = SystemColorRole(static_cast<int>(value & 0xFFu), group);
        // Without an application object there is no application palette to ask, so a default one
        // serves.
        const QPalette palette = QGuiApplication::instance() ? QGuiApplication::palette() : QPalette();
        return palette.color(group, role);
    }
    return QColor(static_cast<int>(value & 0xFFu), static_cast<int>((value >> 8) & 0xFFu),
                  static_cast<int>((value >> 16) & 0xFFu));
}

QImage DecodePicture(TGraphicClassId graphicClass, std::span<const uint8_t> data, qint64 maxBytes) {
    if (data.empty() || data.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return {};
    const char* format = GraphicClassFormat(graphicClass);
    if (!*format) return {};
    // The byte array refers to the caller's data without copying it, so the data must stay alive
    // and unchanged until the reader is done.
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data.data()),
                                               static_cast<qsizetype>(data.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setDecideFormatFromContent(false);
    if (!reader.canRead()) return {};
    const QSize size = reader.size();
    // Four bytes are reckoned per pixel, in 64 bits so that large header values do not overflow an
    // int. At the default limit 8192 x 8192 takes exactly 268435456 bytes and passes; 8193 x 8192
    // is refused. A picture whose header gives no size is refused too.
    if (!size.isValid() || qint64(size.width()) * size.height() * 4 > maxBytes) return {};
    return reader.read();
}

void AssignPngToJpeg(const QImage& source, TPersistentGraphic& target) {
    if (source.isNull()) {
        target.SetGraphic(gcJPEGImage, {});
        return;
    }
    QImage canvas(source.size(), QImage::Format_RGB32);
    canvas.fill(Qt::white);
    {
        // The block ends the painter before the canvas is saved; an image should not be read while
        // a painter is still active on it.
        QPainter painter(&canvas);
        painter.drawImage(canvas.rect(), source);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The throw comes before the target is touched, so a failed encoding leaves its former picture
    // in place.
    if (!canvas.save(&buffer, "JPEG")) throw Exception("The picture cannot be stored as a JPEG image");
    target.SetGraphic(gcJPEGImage, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

} // namespace kord
