#pragma once
// A drop-down list of named colours with a swatch each: the standard and extended colours, the system
// colours (which follow the palette), and a custom colour that the operator picks in the colour dialog.
// Values are stored colours (0x00BBGGRR, or a system colour's code).
#include "core/graphics/GraphicsTypes.h"

#include <QtWidgets/QComboBox>

#include <functional>

namespace kord {

extern const char* const SCustomColor; // "Custom..."

class TColorBox : public QComboBox {
public:
    explicit TColorBox(QWidget* parent = nullptr);

    // The selected colour; the window-text colour until something is selected.
    TColor GetSelected() const;
    // Selects the colour's named item, else the custom item holding it.
    void SetSelected(TColor color);
    // Where the custom colour comes from; the colour dialog unless a test answers it (none: cancelled).
    static void SetCustomColorPicker(std::function<bool(TColor& color, QWidget* parent)> picker);

    // Raised when the selected colour changes: another item, or a new custom colour.
    std::function<void()> OnChange;

    // The index of the custom item; the named colours follow it.
    static constexpr int CustomIndex = 0;

private:
    void SetCustomColor(TColor color);
    void ItemActivated(int index);

    int FLastIndex = -1;
};

} // namespace kord
