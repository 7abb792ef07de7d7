/*
 * Draws a radio button with the style's push button look and swaps such a button in for an
 * existing one. One style option, built from the button's state, serves both painting and
 * measuring, so the size fits what is drawn. The replaced button stays alive but hidden, because
 * its signals remain the ones that listeners are connected to.
 */
#include "desk/controls/PushLikeRadioButton.h"

#include <QtWidgets/QLayout>
#include <QtWidgets/QStyleOptionButton>
#include <QtWidgets/QStylePainter>

namespace kord {

namespace {

// A button held down but not checked is sunken yet still off, so it looks pressed before the click
// has taken effect.
QStyleOptionButton PushButtonOption(const QRadioButton& button) {
    QStyleOptionButton option;
    option.initFrom(&button);
    option.text = button.text();
    option.icon = button.icon();
    option.iconSize = button.iconSize();
    option.features = QStyleOptionButton::None;
    if (button.isDown() || button.isChecked()) option.state |= QStyle::State_Sunken;
    option.state |= button.isChecked() ? QStyle::State_On : QStyle::State_Off;
    if (!button.isDown() && !button.isChecked()) option.state |= QStyle::State_Raised;
    return option;
}

} // namespace

TPushLikeRadioButton::TPushLikeRadioButton(QWidget* parent) : QRadioButton(parent) {}

void TPushLikeRadioButton::ReplaceRadioButton(QRadioButton*& radioButton) {
    QRadioButton* old = radioButton;
    if (!old) return;
    // A button on a form that is not on screen yet is not visible, but not hidden either, so it
    // counts as shown here.
    const bool shown = !old->isHidden();
    QWidget* parent = old->parentWidget();
    auto* button = new TPushLikeRadioButton(parent);
    button->setObjectName(old->objectName());
    button->setGeometry(old->geometry());
    button->setSizePolicy(old->sizePolicy());
    button->setText(old->text());
    button->setToolTip(old->toolTip());
    button->setEnabled(old->isEnabled());
    button->setFocusPolicy(old->focusPolicy());
    // replaceWidget hands the old layout item over to the caller, so it is deleted here; the old
    // widget itself stays.
    if (parent && parent->layout())
        if (QLayoutItem* item = parent->layout()->replaceWidget(old, button, Qt::FindChildrenRecursively))
            delete item;
    // The new button comes right after the old one, whose hidden state makes Tab pass over it.
    QWidget::setTabOrder(old, button);
    // The old button is the receiver, so these links end with it.
    QObject::connect(button, &QRadioButton::clicked, old,
                     [old](bool checked) { emit old->clicked(checked); });
    QObject::connect(button, &QRadioButton::toggled, old,
                     [old](bool checked) { emit old->toggled(checked); });
    // Must come before the unchecking: the checked button of an auto-exclusive group ignores
    // setChecked(false).
    old->setAutoExclusive(false);
    old->setChecked(false);
    old->setObjectName(old->objectName() + "_replaced");
    old->hide();
    button->setVisible(shown);
    radioButton = button;
}

// An empty caption is measured as XXXX, so the button keeps a usable size.
QSize TPushLikeRadioButton::sizeHint() const {
    const QStyleOptionButton option = PushButtonOption(*this);
    const QFontMetrics metrics = fontMetrics();
    const QSize caption =
        metrics.size(Qt::TextShowMnemonic, text().isEmpty() ? QStringLiteral("XXXX") : text());
    return style()->sizeFromContents(QStyle::CT_PushButton, &option, caption, this);
}

QSize TPushLikeRadioButton::minimumSizeHint() const {
    return sizeHint();
}

void TPushLikeRadioButton::paintEvent(QPaintEvent* /*event*/) {
    QStylePainter painter(this);
    painter.drawControl(QStyle::CE_PushButton, PushButtonOption(*this));
}

bool TPushLikeRadioButton::hitButton(const QPoint& pos) const {
    return rect().contains(pos);
}

} // namespace kord
