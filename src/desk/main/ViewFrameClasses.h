#pragma once
// Which view frame shows an object of which class. The rows are tried in order, each matching its class
// and every class derived from it, so that the specific classes come before their bases. A row whose
// frame is not part of the program yet shows its objects in the base frame: the set frame for sets,
// the listed frame (with the additional fields where the object has them) for other objects.
#include <QtCore/QString>

#include <cstdint>
#include <string>
#include <vector>

class QWidget;

namespace kord {

class TOBPersistent;
class TframeViewObject;

struct TViewFrameClassRow {
    // The model class and the frame meant for it.
    const char* ClassName;
    const char* FrameName;
};

// Every row in the order they are tried.
const std::vector<TViewFrameClassRow>& ViewFrameClassTable();
// The first row whose class the object belongs to; none for none, for an object being deleted and for
// one of no listed class.
const TViewFrameClassRow* FindViewFrameClass(const TOBPersistent* object);
// The frame that the program builds for the row: its own, or the base frame standing in for it.
std::string BuiltViewFrameName(const TViewFrameClassRow& row);
// A new frame of that name (one that BuiltViewFrameName gives); none for an unknown name.
TframeViewObject* CreateViewFrame(const std::string& frameName, QWidget* parent);

} // namespace kord
