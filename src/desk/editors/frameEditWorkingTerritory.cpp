/*
 * Edits a working territory by joining two room list frames, each bound to one of the territory's
 * own room sets. SetObject hands the sets down, and WriteObject applies both lists after the base
 * class has written. The lists keep their own scratch sets, so nothing chosen in them reaches the
 * territory until that apply.
 */
#include "desk/editors/frameEditWorkingTerritory.h"

#include "core/access/Room.h"
#include "core/personnel/WorkingTerritory.h"
#include "desk/editors/EditorControls.h"
#include "desk/editors/frameEditRoomSet.h"

#include <QtWidgets/QGroupBox>
#include <QtWidgets/QVBoxLayout>

namespace kord {

namespace {

// Builds a titled box with a room list inside and returns the box, while the list comes back
// through the frame reference. The name given here replaces the one the list's constructor sets,
// so the two instances can be told apart. Qt's parent chain owns both widgets.
QGroupBox* TerritoryRoomsGroup(QWidget* parent, const char* name, const QString& caption,
                               TframeEditRoomSet*& frame, const char* frameName) {
    auto* group = new QGroupBox(caption, parent);
    group->setObjectName(name);
    auto* layout = new QVBoxLayout(group);
    frame = new TframeEditRoomSet(group);
    frame->setObjectName(frameName);
    layout->addWidget(frame);
    return group;
}

} // namespace

TframeEditWorkingTerritory::TframeEditWorkingTerritory(QWidget* parent) : TframeEditObject(parent) {
    setObjectName("frameEditWorkingTerritory");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    gbAdjoiningTerritory = TerritoryRoomsGroup(this, "gbAdjoiningTerritory", tr("Adjoining territory"),
                                               frameEditAdjoiningTerritory, "frameEditAdjoiningTerritory");
    gbWorkingRooms = TerritoryRoomsGroup(this, "gbWorkingRooms", tr("Working rooms"), frameEditWorkingRooms,
                                         "frameEditWorkingRooms");
    layout->addWidget(gbAdjoiningTerritory, 1);
    layout->addWidget(gbWorkingRooms, 1);
}

void TframeEditWorkingTerritory::SetObject(TOBPersistent* object) {
    TframeEditObject::SetObject(object);
    // An object that is not a working territory gives null here, and both lists are then unbound
    // rather than left on the sets of the previous territory.
    auto* territory = dynamic_cast<TWorkingTerritory*>(GetObject());
    frameEditAdjoiningTerritory->SetObject(territory ? territory->GetAdjoiningTerritory() : nullptr);
    frameEditWorkingRooms->SetObject(territory ? territory->GetWorkingRooms() : nullptr);
}

void TframeEditWorkingTerritory::WriteObject() {
    TframeEditObject::WriteObject();
    frameEditAdjoiningTerritory->Apply();
    frameEditWorkingRooms->Apply();
}

// Returning true ends the handling of the notice, so the base class never sees it while edits are
// pending. An unmodified frame passes it on.
bool TframeEditWorkingTerritory::event(QEvent* event) {
    // Loading again would clear the flag that has the room lists written.
    if (IsChangeNotice(event) && GetModified()) return true;
    return TframeEditObject::event(event);
}

} // namespace kord
