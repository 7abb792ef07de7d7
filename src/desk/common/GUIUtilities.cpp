/*
 * Walks widget trees and layouts for several windows, and shows a modal error message. No state is
 * kept between calls: the results come from the live widgets passed in, and a null widget, object
 * or scroll area gives an empty result or does nothing. The panel walk only picks the panels; the
 * painting of each is left to the single-panel function.
 */
#include "desk/common/GUIUtilities.h"

#include "core/model/ModelStrings.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtWidgets/QFrame>
#include <QtWidgets/QLayout>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QWidget>

#include <algorithm>
#include <cstring>
#include <vector>

namespace kord {

std::string GetComponentPath(const QObject* object) {
    std::string path;
    for (const QObject* current = object; current; current = current->parent()) {
        const std::string name = current->objectName().toStdString();
        if (name.empty()) continue;
        // The walk runs from the inside out, so each parent's name goes in front of the path
        // gathered so far.
        path = path.empty() ? name : name + "." + path;
    }
    return path;
}

void SetPanelBackground(QWidget* panel) {
    if (!panel) return;
    QPalette palette = panel->palette();
    // The colour is read from the panel's current colour group but written to all groups, so the
    // panel keeps it when disabled or in an inactive window.
    palette.setBrush(panel->backgroundRole(), palette.color(panel->backgroundRole()));
    panel->setPalette(palette);
    panel->setAutoFillBackground(true);
}

void SetPanelBackgrounds(QWidget* root) {
    if (!root) return;
    // The walk covers the widgets that exist now; a panel a handler adds meanwhile is left alone.
    std::vector<QPointer<QWidget>> widgets;
    for (QWidget* widget : root->findChildren<QWidget*>(Qt::FindChildrenRecursively))
        widgets.emplace_back(widget);
    for (const QPointer<QWidget>& widget : widgets) {
        if (!widget) continue;
        // The class name must match exactly: labels and scroll areas also derive from QFrame, and
        // a cast would paint them too.
        const bool panel = std::strcmp(widget->metaObject()->className(), "QFrame") == 0;
        // A panel with its parent's colour keeps the normal background.
        if (panel && widget->testAttribute(Qt::WA_SetPalette)) SetPanelBackground(widget);
    }
}

int ScrolledHeightWithout(const QScrollArea* scroll, const QWidget* left) {
    const QWidget* box = scroll ? scroll->widget() : nullptr;
    const QLayout* layout = box ? box->layout() : nullptr;
    if (!layout) return 0;
    const QMargins margins = layout->contentsMargins();
    int height = 2 * scroll->frameWidth() + margins.top() + margins.bottom();
    int items = 0;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (item->isEmpty() || (left && item->widget() == left)) continue;
        height += item->sizeHint().height();
        ++items;
    }
    // Gaps lie between items only: three items with a spacing of 6 add 12. A negative spacing
    // counts as 0.
    return height + std::max(items - 1, 0) * std::max(layout->spacing(), 0);
}

void ShowErrorBox(const std::string& message, const std::string& caption) {
    QMessageBox box(QMessageBox::Critical,
                    caption.empty() ? QString::fromUtf8(sProductName) : QString::fromStdString(caption),
                    QString::fromStdString(message), QMessageBox::Ok);
    box.exec();
}

} // namespace kord
