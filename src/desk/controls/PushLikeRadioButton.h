#pragma once
// A radio button drawn as a push button: it stays pressed while it is the checked one of its group.
// ReplaceRadioButton puts one in the place of a radio button made on a form.
#include <QtWidgets/QRadioButton>

namespace kord {

class TPushLikeRadioButton : public QRadioButton {
public:
    explicit TPushLikeRadioButton(QWidget* parent = nullptr);

    // A push-like button with the radio button's parent, place (its layout slot too), caption, tab
    // order, enabled state and tip takes its place, and goes into the caller's variable. The radio
    // button is hidden and leaves the group; what was connected to its clicked and toggled signals
    // hears of the new button's. The checked state is not taken over.
    static void ReplaceRadioButton(QRadioButton*& radioButton);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    // The whole button answers the mouse, not only the indicator and the caption.
    bool hitButton(const QPoint& pos) const override;
};

} // namespace kord
