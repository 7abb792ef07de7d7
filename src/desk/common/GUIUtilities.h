#pragma once
// Small helpers several windows share: the stable path of a widget (the key of stored window layouts),
// the painting of panels that carry a colour of their own, and the error box.
#include <string>

class QObject;
class QScrollArea;
class QWidget;

namespace kord {

// The object names of the object and of each of its parents, outermost first, joined by ".". Unnamed
// parents are left out, so the path is the same in every run; none gives an empty text.
std::string GetComponentPath(const QObject* object);

// Every panel (a plain QFrame) below root that has a colour of its own, rather than its parent's, has
// its background filled with that colour whatever the style would draw. Widgets added meanwhile are
// not visited.
void SetPanelBackgrounds(QWidget* root);
void SetPanelBackground(QWidget* panel);

// The height that a scroll area needs to show the items of its widget's layout but one (left out
// whether shown or not), whole, with its frame: what a panel keeps in view in a small pane while the
// rest of it scrolls.
int ScrolledHeightWithout(const QScrollArea* scroll, const QWidget* left);

// A modal error box with the product name as its caption.
void ShowErrorBox(const std::string& message, const std::string& caption = {});

} // namespace kord
