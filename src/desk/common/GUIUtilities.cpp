#include "desk/common/GUIUtilities.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtWidgets/QFrame>
#include <QtWidgets/QWidget>

#include <cstring>
#include <vector>

namespace kord {

std::string GetComponentPath(const QObject* object) {
    std::string path;
    for (const QObject* current = object; current; current = current->parent()) {
        const std::string name = current->objectName().toStdString();
        if (name.empty()) continue;
        path = path.empty() ? name : name + "." + path;
    }
    return path;
}

void SetPanelBackground(QWidget* panel) {
    if (!panel) return;
    QPalette palette = panel->palette();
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
        const bool panel = std::strcmp(widget->metaObject()->className(), "QFrame") == 0;
        // A panel with its parent's colour keeps the normal background.
        if (panel && widget->testAttribute(Qt::WA_SetPalette)) SetPanelBackground(widget);
    }
}

} // namespace kord
