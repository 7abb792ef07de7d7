/*
 * Lets the operator choose the door points that form one way in and out of a room, and keeps the
 * two lists in step. The caller hands over the pair first; loading then fills both lists with the
 * same points, leaving out those the room uses outside this pair. A choice on one side moves the
 * other side to the opposite point of the same door or clears it. Writing takes the old pair out
 * of the room, puts the chosen points in and remembers them for the next write.
 */
#include "desk/editors/frmEditRoomEntrance.h"

#include "core/access/AccessPoint.h"
#include "core/access/Door.h"
#include "core/access/Room.h"
#include "desk/common/ObjectImages.h"
#include "desk/common/OperatorRights.h"
#include "desk/editors/EditorControls.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QLabel>

#include <algorithm>
#include <utility>
#include <vector>

namespace kord {

namespace {

constexpr int EntranceListRows = 16;

TAccessPoint* SelectedEntrancePoint(const QComboBox* list) {
    return dynamic_cast<TAccessPoint*>(SelectedListObject(list));
}

// The door's access point on the other side of the point's; none for a one-way door.
TAccessPoint* OppositePointOf(const TAccessPoint& point) {
    // With the points of a two-way door at indexes 0 and 1, 1 - 0 gives 1 and 1 - 1 gives 0. A
    // door with a single point at index 0 has no index 1, so the result is null, as it is for a
    // point without a door.
    const TDoor* door = point.GetDoor();
    const int32_t index = 1 - point.GetDoorIndex();
    if (!door || index < 0 || index >= door->GetAccessPointCount()) return nullptr;
    return door->GetAccessPoint(index);
}

} // namespace

TfrmEditRoomEntrance::TfrmEditRoomEntrance(QWidget* parent) : TfrmEditObject(parent) {
    setObjectName("frmEditRoomEntrance");
    setWindowTitle(tr("Edit room entrance"));
    auto* form = new QFormLayout();
    lblEntrance = new QLabel(tr("Entrance"), this);
    lblEntrance->setObjectName("lblEntrance");
    cbEntrance = new QComboBox(this);
    cbEntrance->setObjectName("cbEntrance");
    lblExit = new QLabel(tr("Exit"), this);
    lblExit->setObjectName("lblExit");
    cbExit = new QComboBox(this);
    cbExit->setObjectName("cbExit");
    for (QComboBox* list : {cbEntrance, cbExit}) {
        list->setMaxVisibleItems(EntranceListRows);
        list->setMinimumContentsLength(24);
    }
    lblEntrance->setBuddy(cbEntrance);
    lblExit->setBuddy(cbExit);
    form->addRow(lblEntrance, cbEntrance);
    form->addRow(lblExit, cbExit);
    GetBodyLayout()->addLayout(form);
    GetBodyLayout()->addStretch(1);
    QObject::connect(cbEntrance, &QComboBox::currentIndexChanged, this,
                     [this] { ControlChanged(cbEntrance); });
    QObject::connect(cbExit, &QComboBox::currentIndexChanged, this, [this] { ControlChanged(cbExit); });
    resize(380, 140);
}

// Stores the pair without touching the lists, so it has to come before ReadObject, which selects
// these points and lets them through its filter of used ones.
void TfrmEditRoomEntrance::SetPair(TAccessPoint* entrance, TAccessPoint* exit) {
    FEntrance = entrance;
    FExit = exit;
}

void TfrmEditRoomEntrance::ReadObject() {
    TfrmEditObject::ReadObject();
    auto* room = dynamic_cast<TRoom*>(GetObject());
    // Clearing and refilling a combo box changes its current index, which would otherwise be
    // reported as an edit by the operator. Both blocks last until the method returns.
    const QSignalBlocker entranceBlocker(cbEntrance);
    const QSignalBlocker exitBlocker(cbExit);
    cbEntrance->clear();
    cbExit->clear();
    if (!room) return;
    // Doors in order of name, each door's points in index order; the lists show them sorted by text.
    std::vector<TDoor*> doors;
    for (int32_t i = 0; Doors && i < Doors->GetCount(); ++i)
        if (auto* door = Doors->GetItemsAs<TDoor>(i); door && IsObjectPermitted(door)) doors.push_back(door);
    std::stable_sort(doors.begin(), doors.end(), [](const TDoor* a, const TDoor* b) {
        return QString::fromStdString(a->GetName()).localeAwareCompare(QString::fromStdString(b->GetName())) <
               0;
    });
    std::vector<std::pair<QString, TAccessPoint*>> points;
    for (TDoor* door : doors)
        for (int32_t index = 0; index < door->GetAccessPointCount(); ++index) {
            TAccessPoint* point = door->GetAccessPoint(index);
            if (!point) continue;
            // Use in either direction counts. The pair's own points are in the room's lists as
            // well, so they are exempt; otherwise the dialog could not show what it edits.
            const bool used = room->GetEntrances()->IsContain(point) || room->GetExits()->IsContain(point);
            if (used && point != FEntrance && point != FExit) continue;
            points.emplace_back(QString::fromStdString(point->GetName()), point);
        }
    std::stable_sort(points.begin(), points.end(),
                     [](const auto& a, const auto& b) { return a.first.localeAwareCompare(b.first) < 0; });
    for (QComboBox* list : {cbEntrance, cbExit}) {
        // The blank row carries a null object, which lets a side be left without a point.
        list->addItem(QString(), ListData(nullptr));
        for (const auto& [name, point] : points)
            list->addItem(ImageIcon(GetObjectImageIndex(point)), name, ListData(point));
    }
    // A point that is not listed, for example because its door is not permitted to the operator,
    // gives -1 and leaves the list without a selection.
    cbEntrance->setCurrentIndex(cbEntrance->findData(ListData(FEntrance)));
    cbExit->setCurrentIndex(cbExit->findData(ListData(FExit)));
    if (cbEntrance->currentIndex() >= 0)
        UpdateControls(cbEntrance);
    else if (cbExit->currentIndex() >= 0)
        UpdateControls(cbExit);
}

void TfrmEditRoomEntrance::UpdateControls(QObject* changed) {
    TfrmEditObject::UpdateControls(changed);
    QComboBox* list = changed == cbEntrance ? cbEntrance : changed == cbExit ? cbExit : nullptr;
    if (!list || list->currentIndex() < 0) return;
    QComboBox* other = list == cbEntrance ? cbExit : cbEntrance;
    // The other list follows without announcing it: the operator's own choice has marked the change.
    const QSignalBlocker blocker(other);
    // Choosing point 0 of a two-way door here selects its point 1 on the other side; if that one
    // was left out of the list, findData gives -1 and the other side is emptied. For a one-way
    // door the other side is emptied too, unless it already shows this same point.
    if (const TAccessPoint* point = SelectedEntrancePoint(list)) {
        if (const TAccessPoint* opposite = OppositePointOf(*point))
            other->setCurrentIndex(other->findData(ListData(opposite)));
        else if (SelectedEntrancePoint(other) != point)
            other->setCurrentIndex(-1);
        return;
    }
    // No point on this side: a two-way door's point on the other side would bring its pair back.
    if (const TAccessPoint* shown = SelectedEntrancePoint(other); shown && OppositePointOf(*shown))
        other->setCurrentIndex(-1);
}

void TfrmEditRoomEntrance::WriteObject() {
    TfrmEditObject::WriteObject();
    auto* room = dynamic_cast<TRoom*>(GetObject());
    if (!room) return;
    // The old pair leaves before the new one enters, so an unchanged point is not added beside
    // itself. With nothing chosen on either side the pair simply disappears from the room.
    if (FEntrance) room->GetEntrances()->Delete(FEntrance);
    if (FExit) room->GetExits()->Delete(FExit);
    TAccessPoint* entrance = SelectedEntrancePoint(cbEntrance);
    TAccessPoint* exit = SelectedEntrancePoint(cbExit);
    if (entrance) room->GetEntrances()->Add(entrance);
    if (exit) room->GetExits()->Add(exit);
    // A further apply edits the pair as it now stands.
    FEntrance = entrance;
    FExit = exit;
}

} // namespace kord
