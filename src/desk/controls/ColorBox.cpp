/*
 * Fills a combo box with named colours, where an entry's item data holds its colour as an int, and
 * keeps the first entry for a colour without a name. SetSelected and GetSelected work on that
 * data. A choice by the operator goes through IndexChanged, which may ask for a custom colour,
 * records the settled index in FLastIndex and then calls FOnChange. Selections made by the code
 * itself run under signal blockers, so they do not come back as a choice of the operator.
 */
#include "desk/controls/ColorBox.h"

#include "desk/common/GraphicsConversion.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtWidgets/QColorDialog>

#include <array>
#include <utility>

namespace kord {

namespace {

// Name is the untranslated source text: the tables are compile-time constants, so the translation
// is looked up when a name is shown.
struct TNamedColor {
    TColor Color;
    const char* Name;
};

// Joins the system colour marker with an index: SystemColor(15) is the marker with 15 in its low
// byte. The OR is done on unsigned values and cast back.
constexpr TColor SystemColor(int index) {
    return static_cast<TColor>(static_cast<uint32_t>(clSystemColor) | static_cast<uint32_t>(index));
}

// Standard, then extended colours, as 0x00BBGGRR.
constexpr std::array<TNamedColor, 20> PlainColors = {{
    {0x000000, QT_TRANSLATE_NOOP("TColorBox", "Black")},
    {0x000080, QT_TRANSLATE_NOOP("TColorBox", "Maroon")},
    {0x008000, QT_TRANSLATE_NOOP("TColorBox", "Green")},
    {0x008080, QT_TRANSLATE_NOOP("TColorBox", "Olive")},
    {0x800000, QT_TRANSLATE_NOOP("TColorBox", "Navy")},
    {0x800080, QT_TRANSLATE_NOOP("TColorBox", "Purple")},
    {0x808000, QT_TRANSLATE_NOOP("TColorBox", "Teal")},
    {0x808080, QT_TRANSLATE_NOOP("TColorBox", "Gray")},
    {0xC0C0C0, QT_TRANSLATE_NOOP("TColorBox", "Silver")},
    {0x0000FF, QT_TRANSLATE_NOOP("TColorBox", "Red")},
    {0x00FF00, QT_TRANSLATE_NOOP("TColorBox", "Lime")},
    {0x00FFFF, QT_TRANSLATE_NOOP("TColorBox", "Yellow")},
    {0xFF0000, QT_TRANSLATE_NOOP("TColorBox", "Blue")},
    {0xFF00FF, QT_TRANSLATE_NOOP("TColorBox", "Fuchsia")},
    {0xFFFF00, QT_TRANSLATE_NOOP("TColorBox", "Aqua")},
    {0xFFFFFF, QT_TRANSLATE_NOOP("TColorBox", "White")},
    {0xC0DCC0, QT_TRANSLATE_NOOP("TColorBox", "Money Green")},
    {0xF0CAA6, QT_TRANSLATE_NOOP("TColorBox", "Sky Blue")},
    {0xF0FBFF, QT_TRANSLATE_NOOP("TColorBox", "Cream")},
    {0xA4A0A0, QT_TRANSLATE_NOOP("TColorBox", "Medium Gray")},
}};

// The system colours by name; the index is the one stored drawings keep in the low byte.
constexpr std::array<TNamedColor, 30> SystemColors = {{
    {SystemColor(21), QT_TRANSLATE_NOOP("TColorBox", "3D Dark Shadow")},
    {SystemColor(22), QT_TRANSLATE_NOOP("TColorBox", "3D Light")},
    {SystemColor(10), QT_TRANSLATE_NOOP("TColorBox", "Active Border")},
    {SystemColor(2), QT_TRANSLATE_NOOP("TColorBox", "Active Caption")},
    {SystemColor(12), QT_TRANSLATE_NOOP("TColorBox", "Application Workspace")},
    {SystemColor(1), QT_TRANSLATE_NOOP("TColorBox", "Background")},
    {SystemColor(15), QT_TRANSLATE_NOOP("TColorBox", "Button Face")},
    {SystemColor(20), QT_TRANSLATE_NOOP("TColorBox", "Button Highlight")},
    {SystemColor(16), QT_TRANSLATE_NOOP("TColorBox", "Button Shadow")},
    {SystemColor(18), QT_TRANSLATE_NOOP("TColorBox", "Button Text")},
    {SystemColor(9), QT_TRANSLATE_NOOP("TColorBox", "Caption Text")},
    {SystemColor(27), QT_TRANSLATE_NOOP("TColorBox", "Gradient Active Caption")},
    {SystemColor(28), QT_TRANSLATE_NOOP("TColorBox", "Gradient Inactive Caption")},
    {SystemColor(17), QT_TRANSLATE_NOOP("TColorBox", "Gray Text")},
    {SystemColor(13), QT_TRANSLATE_NOOP("TColorBox", "Highlight")},
    {SystemColor(14), QT_TRANSLATE_NOOP("TColorBox", "Highlight Text")},
    {SystemColor(26), QT_TRANSLATE_NOOP("TColorBox", "Hot Light")},
    {SystemColor(11), QT_TRANSLATE_NOOP("TColorBox", "Inactive Border")},
    {SystemColor(3), QT_TRANSLATE_NOOP("TColorBox", "Inactive Caption")},
    {SystemColor(19), QT_TRANSLATE_NOOP("TColorBox", "Inactive Caption Text")},
    {SystemColor(24), QT_TRANSLATE_NOOP("TColorBox", "Info Background")},
    {SystemColor(23), QT_TRANSLATE_NOOP("TColorBox", "Info Text")},
    {SystemColor(4), QT_TRANSLATE_NOOP("TColorBox", "Menu")},
    {SystemColor(30), QT_TRANSLATE_NOOP("TColorBox", "Menu Bar")},
    {SystemColor(29), QT_TRANSLATE_NOOP("TColorBox", "Menu Highlight")},
    {SystemColor(7), QT_TRANSLATE_NOOP("TColorBox", "Menu Text")},
    {SystemColor(0), QT_TRANSLATE_NOOP("TColorBox", "Scroll Bar")},
    {SystemColor(5), QT_TRANSLATE_NOOP("TColorBox", "Window")},
    {SystemColor(6), QT_TRANSLATE_NOOP("TColorBox", "Window Frame")},
    {SystemColor(8), QT_TRANSLATE_NOOP("TColorBox", "Window Text")},
}};

const char* const SCustomColor = QT_TRANSLATE_NOOP("TColorBox", "Custom...");
const char* const SNoColor = QT_TRANSLATE_NOOP("TColorBox", "None");

// The context has to be the one used in the QT_TRANSLATE_NOOP marks; under another one the lookup
// finds nothing and returns the source text.
QString Translated(const char* source) {
    return QCoreApplication::translate("TColorBox", source);
}

// A swatch of the colour with a dark frame; no colour is a white square crossed out.
QIcon Swatch(TColor color) {
    QPixmap pixmap(16, 16);
    // A new pixmap has undefined contents, so it is filled before anything is drawn.
    pixmap.fill(Qt::white);
    QPainter painter(&pixmap);
    const QRect frame(1, 1, 13, 13);
    if (color == clNone) {
        painter.setPen(Qt::darkGray);
        painter.drawLine(frame.topLeft(), frame.bottomRight());
        painter.drawLine(frame.topRight(), frame.bottomLeft());
    } else {
        painter.fillRect(frame, ColorToQColor(color));
    }
    // Drawn last, over the fill or the cross. A one-pixel outline reaches one pixel further right
    // and down than the fill: it runs from 1 to 14 and leaves a white margin of one pixel in the
    // 16-pixel square.
    painter.setPen(Qt::black);
    painter.drawRect(frame);
    return QIcon(pixmap);
}

// Red goes into the low byte and alpha is dropped: red 255, green 128, blue 0 becomes 0x0080FF.
TColor ToStoredColor(const QColor& color) {
    return static_cast<TColor>(static_cast<uint32_t>(color.red()) |
                               (static_cast<uint32_t>(color.green()) << 8) |
                               (static_cast<uint32_t>(color.blue()) << 16));
}

} // namespace

TColorBox::TColorBox(QWidget* parent, bool offerNone) : QComboBox(parent) {
    setObjectName("ColorBox");
    // Has to be added first to stand at CustomIndex. It starts out black, which the named entry
    // Black also stands for.
    addItem(Swatch(clBlack), Translated(SCustomColor), QVariant::fromValue<int>(clBlack));
    for (const TNamedColor& named : PlainColors)
        addItem(Swatch(named.Color), Translated(named.Name), QVariant::fromValue<int>(named.Color));
    for (const TNamedColor& named : SystemColors)
        addItem(Swatch(named.Color), Translated(named.Name), QVariant::fromValue<int>(named.Color));
    if (offerNone) addItem(Swatch(clNone), Translated(SNoColor), QVariant::fromValue<int>(clNone));
    setMaxVisibleItems(16);
    FAskColor = [this](const QColor& current) -> std::optional<QColor> {
        const QColor chosen = QColorDialog::getColor(current, this);
        // The dialog answers a cancel with an invalid colour.
        if (!chosen.isValid()) return std::nullopt;
        return chosen;
    };
    // Connected after the filling: the first entry added to an empty combo box becomes current,
    // and with the connection in place that would open the colour dialog.
    QObject::connect(this, &QComboBox::currentIndexChanged, this, [this](int index) { IndexChanged(index); });
}

// Searches the same tables the constructor lists, so the name agrees with the entry's text.
QString TColorBox::ColorName(TColor color) {
    if (color == clNone) return Translated(SNoColor);
    for (const TNamedColor& named : PlainColors)
        if (named.Color == color) return Translated(named.Name);
    for (const TNamedColor& named : SystemColors)
        if (named.Color == color) return Translated(named.Name);
    return {};
}

// No selection also reads as clNone, so a caller cannot tell it from the entry for no colour.
TColor TColorBox::GetSelected() const {
    const int index = currentIndex();
    return index < 0 ? clNone : static_cast<TColor>(itemData(index).toInt());
}

void TColorBox::SetSelected(TColor color) {
    // Without this, selecting the custom entry from code would reach IndexChanged and ask the
    // operator for a colour.
    const QSignalBlocker blocker(this);
    int index = -1;
    // The search starts behind the custom entry, so a named colour shows under its name even when
    // the custom entry holds the same value. 0x0000FF stops at index 10, Red; 0x123456 is not
    // found and goes into the custom entry, as clNone does in a box that does not offer it.
    for (int i = CustomIndex + 1; i < count() && index < 0; ++i)
        if (itemData(i).toInt() == color) index = i;
    if (index < 0) {
        SetCustomColor(color);
        index = CustomIndex;
    }
    setCurrentIndex(index);
    // IndexChanged did not run, so the index to return to after a cancelled dialog is recorded
    // here.
    FLastIndex = index;
}

// The entry's text stays as it is; its value and swatch change together.
void TColorBox::SetCustomColor(TColor color) {
    setItemData(CustomIndex, QVariant::fromValue<int>(color));
    setItemIcon(CustomIndex, Swatch(color));
}

void TColorBox::IndexChanged(int index) {
    if (index == CustomIndex) {
        // The picker starts from the colour the custom entry holds at the moment. A box without a
        // picker behaves as if the operator had cancelled.
        const std::optional<QColor> chosen =
            FAskColor ? FAskColor(ColorToQColor(static_cast<TColor>(itemData(CustomIndex).toInt())))
                      : std::nullopt;
        if (!chosen) {
            // Cancelled: the previous colour stays.
            const QSignalBlocker blocker(this);
            // The combo box has already moved to the custom entry by now. Going back is blocked
            // from signalling, since otherwise FOnChange would report a change that did not
            // happen.
            setCurrentIndex(FLastIndex);
            return;
        }
        // Stored before FOnChange runs, so a handler that calls GetSelected reads the new colour.
        SetCustomColor(ToStoredColor(*chosen));
    }
    FLastIndex = index;
    if (FOnChange) FOnChange();
}

} // namespace kord
