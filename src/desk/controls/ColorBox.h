#pragma once
// A drop-down list of stored colours (0x00BBGGRR, system colour codes, clNone), each with a swatch and
// its name: a custom colour first ("Custom...", which asks for a colour), the sixteen standard colours,
// four extended ones, the system colours and, where the caller offers it, "None". A colour outside the list
// shows as the custom entry.
#include "core/graphics/GraphicsTypes.h"

#include <QtGui/QColor>
#include <QtWidgets/QComboBox>

#include <functional>
#include <optional>

namespace kord {

class TColorBox : public QComboBox {
public:
    explicit TColorBox(QWidget* parent = nullptr, bool offerNone = true);

    // The index of the custom entry; the named colours follow it.
    static constexpr int CustomIndex = 0;

    TColor GetSelected() const;
    // Selects the colour's entry (the custom entry takes a colour the list lacks) without announcing it.
    void SetSelected(TColor color);
    // Called after the operator chose a colour.
    void SetOnChange(std::function<void()> handler) { FOnChange = std::move(handler); }

    // The colour picker behind "Custom..."; none when cancelled. Tests answer it instead of the operator.
    using TAskColor = std::function<std::optional<QColor>(const QColor& current)>;
    void SetAskColor(TAskColor ask) { FAskColor = std::move(ask); }

    // The name the list shows for the colour; empty for one it does not name.
    static QString ColorName(TColor color);

private:
    void IndexChanged(int index);
    void SetCustomColor(TColor color);

    int FLastIndex = -1;
    std::function<void()> FOnChange;
    TAskColor FAskColor;
};

} // namespace kord
