#include "desk/controls/ColorBox.h"

#include "desk/common/GraphicsConversion.h"

#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtWidgets/QColorDialog>

namespace kord {

const char* const SCustomColor = "Custom...";

namespace {

struct TNamedColor {
    TColor Color;
    const char* Name;
};

// Standard, extended, then system colours, in the order the operator is used to.
const TNamedColor NamedColors[] = {
    {0x000000, "Black"},
    {0x000080, "Maroon"},
    {0x008000, "Green"},
    {0x008080, "Olive"},
    {0x800000, "Navy"},
    {0x800080, "Purple"},
    {0x808000, "Teal"},
    {0x808080, "Gray"},
    {0xC0C0C0, "Silver"},
    {0x0000FF, "Red"},
    {0x00FF00, "Lime"},
    {0x00FFFF, "Yellow"},
    {0xFF0000, "Blue"},
    {0xFF00FF, "Fuchsia"},
    {0xFFFF00, "Aqua"},
    {0xFFFFFF, "White"},
    {0xC0DCC0, "Money Green"},
    {0xF0CAA6, "Sky Blue"},
    {0xF0FBFF, "Cream"},
    {0xA4A0A0, "Medium Gray"},
    {clSystemColor | 0, "Scroll Bar"},
    {clSystemColor | 1, "Background"},
    {clSystemColor | 2, "Active Caption"},
    {clSystemColor | 3, "Inactive Caption"},
    {clSystemColor | 4, "Menu"},
    {clSystemColor | 5, "Window"},
    {clSystemColor | 6, "Window Frame"},
    {clSystemColor | 7, "Menu Text"},
    {clSystemColor | 8, "Window Text"},
    {clSystemColor | 9, "Caption Text"},
    {clSystemColor | 10, "Active Border"},
    {clSystemColor | 11, "Inactive Border"},
    {clSystemColor | 12, "Application Workspace"},
    {clSystemColor | 13, "Highlight"},
    {clSystemColor | 14, "Highlight Text"},
    {clSystemColor | 15, "Button Face"},
    {clSystemColor | 16, "Button Shadow"},
    {clSystemColor | 17, "Gray Text"},
    {clSystemColor | 18, "Button Text"},
    {clSystemColor | 19, "Inactive Caption Text"},
    {clSystemColor | 20, "Button Highlight"},
    {clSystemColor | 21, "3D Dark Shadow"},
    {clSystemColor | 22, "3D Light"},
    {clSystemColor | 23, "Info Text"},
    {clSystemColor | 24, "Info Background"},
};

QIcon Swatch(TColor color) {
    QPixmap pixmap(16, 12);
    pixmap.fill(ColorToQColor(color));
    QPainter painter(&pixmap);
    painter.setPen(Qt::black);
    painter.drawRect(0, 0, pixmap.width() - 1, pixmap.height() - 1);
    return QIcon(pixmap);
}

bool PickWithDialog(TColor& color, QWidget* parent) {
    const QColor chosen = QColorDialog::getColor(ColorToQColor(color), parent);
    if (!chosen.isValid()) return false;
    color = static_cast<TColor>(static_cast<uint32_t>(chosen.red()) |
                                (static_cast<uint32_t>(chosen.green()) << 8) |
                                (static_cast<uint32_t>(chosen.blue()) << 16));
    return true;
}

std::function<bool(TColor&, QWidget*)>& CustomColorPicker() {
    static std::function<bool(TColor&, QWidget*)> picker = PickWithDialog;
    return picker;
}

} // namespace

TColorBox::TColorBox(QWidget* parent) : QComboBox(parent) {
    setIconSize(QSize(16, 12));
    addItem(Swatch(clBlack), tr(SCustomColor), QVariant::fromValue<int>(clBlack));
    for (const TNamedColor& named : NamedColors)
        addItem(Swatch(named.Color), tr(named.Name), QVariant::fromValue<int>(named.Color));
    SetSelected(clWindowText);
    QObject::connect(this, &QComboBox::activated, this, [this](int index) { ItemActivated(index); });
    QObject::connect(this, &QComboBox::currentIndexChanged, this, [this] {
        if (OnChange) OnChange();
    });
}

void TColorBox::SetCustomColorPicker(std::function<bool(TColor& color, QWidget* parent)> picker) {
    CustomColorPicker() = picker ? std::move(picker) : PickWithDialog;
}

TColor TColorBox::GetSelected() const {
    return currentIndex() < 0 ? clWindowText : static_cast<TColor>(currentData().toInt());
}

void TColorBox::SetSelected(TColor color) {
    for (int i = CustomIndex + 1; i < count(); ++i)
        if (static_cast<TColor>(itemData(i).toInt()) == color) {
            setCurrentIndex(i);
            FLastIndex = i;
            return;
        }
    SetCustomColor(color);
    setCurrentIndex(CustomIndex);
    FLastIndex = CustomIndex;
}

void TColorBox::SetCustomColor(TColor color) {
    setItemData(CustomIndex, QVariant::fromValue<int>(color));
    setItemIcon(CustomIndex, Swatch(color));
}

void TColorBox::ItemActivated(int index) {
    if (index != CustomIndex) {
        FLastIndex = index;
        return;
    }
    TColor color = static_cast<TColor>(itemData(CustomIndex).toInt());
    if (!CustomColorPicker()(color, this)) {
        // Cancelled: the colour selected before stays.
        if (FLastIndex >= 0 && FLastIndex != CustomIndex) setCurrentIndex(FLastIndex);
        return;
    }
    SetCustomColor(color);
    FLastIndex = CustomIndex;
    // The index may be the same as before: the new colour is announced all the same.
    if (OnChange) OnChange();
}

} // namespace kord
