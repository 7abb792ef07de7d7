/*
 * Lets an operator add, edit and delete entrance and exit pairs on a scratch room instead of on
 * the bound one. ReadObject fills the scratch room from the bound room, the pair dialog and the
 * Delete button change it, and WriteObject assigns its two sets back. After each change the view
 * is reloaded through ShowScratchRoom and the frame is marked modified, and from then on event
 * swallows change notices so that no reload overwrites the edits. The view holds a pointer to the
 * scratch room, so it has to let go before that room is freed.
 */
#include "desk/editors/frameEditRoomAccessPointSet.h"

#include "core/access/AccessPoint.h"
#include "core/access/Door.h"
#include "core/access/Room.h"
#include "desk/editors/EditorControls.h"
#include "desk/editors/frmEditRoomEntrance.h"
#include "desk/views/frameViewRoom.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeView>
#include <QtWidgets/QVBoxLayout>

#include <memory>

namespace kord {

TframeEditRoomAccessPointSet::TframeEditRoomAccessPointSet(QWidget* parent) : TframeEditObject(parent) {
    setObjectName("frameEditRoomAccessPointSet");
    FScratchRoom = TModelObject::Create<TRoom>(nullptr, std::string());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    frameViewRoomAccessPointSet1 = new TframeViewRoomAccessPointSet(this);
    frameViewRoomAccessPointSet1->setObjectName("frameViewRoomAccessPointSet1");
    layout->addWidget(frameViewRoomAccessPointSet1, 1);
    auto* buttons = new QHBoxLayout();
    btnAdd = new QPushButton(tr("&Add..."), this);
    btnAdd->setObjectName("btnAdd");
    btnEdit = new QPushButton(tr("&Edit..."), this);
    btnEdit->setObjectName("btnEdit");
    btnDelete = new QPushButton(tr("&Delete"), this);
    btnDelete->setObjectName("btnDelete");
    buttons->addWidget(btnAdd);
    buttons->addWidget(btnEdit);
    buttons->addWidget(btnDelete);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    // The rows are the pairs being edited: selecting one neither goes to its door nor makes it the main
    // window's current object, and a double click edits the pair.
    QTreeView* list = frameViewRoomAccessPointSet1->GetListControl();
    list->setContextMenuPolicy(Qt::NoContextMenu);
    QObject::disconnect(list, &QAbstractItemView::doubleClicked, frameViewRoomAccessPointSet1, nullptr);
    // Passing nullptr as the slot drops every connection from this signal to the view frame. The
    // connections made below have this frame as receiver and are not touched. They belong to the
    // selection model the list has now, so giving the list another model later would leave them
    // behind.
    QObject::disconnect(list->selectionModel(), &QItemSelectionModel::currentChanged,
                        frameViewRoomAccessPointSet1, nullptr);
    // click() does nothing on a disabled button, so a double click follows the same rule as the
    // Edit button and is ignored while no pair is selected.
    QObject::connect(list, &QAbstractItemView::doubleClicked, this, [this] { btnEdit->click(); });
    QObject::connect(list->selectionModel(), &QItemSelectionModel::currentChanged, this,
                     [this] { UpdateButtons(); });
    QObject::connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                     [this] { UpdateButtons(); });
    QObject::connect(btnAdd, &QPushButton::clicked, this, [this] { btnAddClick(); });
    QObject::connect(btnEdit, &QPushButton::clicked, this, [this] { btnEditClick(); });
    QObject::connect(btnDelete, &QPushButton::clicked, this, [this] { btnDeleteClick(); });
    UpdateButtons();
}

TframeEditRoomAccessPointSet::~TframeEditRoomAccessPointSet() {
    // The view is a child widget and is destroyed only after this body, in the QWidget destructor.
    // It must drop the scratch room before the room is freed on the next line.
    frameViewRoomAccessPointSet1->SetRoom(nullptr);
    TOBPersistent::FreeDetached(FScratchRoom);
}

// Tests GetObject() after the base class has taken the object, and empties the view when nothing
// is bound, so no rows of the former room stay behind and all three buttons go grey.
void TframeEditRoomAccessPointSet::SetObject(TOBPersistent* object) {
    TframeEditObject::SetObject(object);
    if (!GetObject()) {
        frameViewRoomAccessPointSet1->SetRoom(nullptr);
        UpdateButtons();
    }
}

void TframeEditRoomAccessPointSet::ReadObject() {
    TframeEditObject::ReadObject();
    // A load takes the room's pairs afresh; edits not yet applied are never loaded over (event).
    FScratchRoom->UnbindEntrancesAndExits();
    // Binds the scratch room again when the function is left, by return or by exception, so a
    // failure while the sets are filled cannot leave it unbound.
    struct TRebind {
        TRoom* Room;
        ~TRebind() { Room->BindEntrancesAndExits(); }
    } rebind{FScratchRoom};
    FScratchRoom->GetEntrances()->Clear();
    FScratchRoom->GetExits()->Clear();
    // Both scratch sets are already empty here, so an object that is not a room leaves an empty
    // list instead of the previous room's pairs.
    if (auto* room = dynamic_cast<TRoom*>(GetObject())) {
        FScratchRoom->GetEntrances()->AddSet(*room->GetEntrances());
        FScratchRoom->GetExits()->AddSet(*room->GetExits());
    }
    ShowScratchRoom();
}

void TframeEditRoomAccessPointSet::ShowScratchRoom() {
    // The scratch room is the same pointer on every call. Taking it away first means the refresh
    // does not depend on how the view treats a room it already shows.
    frameViewRoomAccessPointSet1->SetRoom(nullptr);
    if (GetObject()) frameViewRoomAccessPointSet1->SetRoom(FScratchRoom);
    UpdateButtons();
}

void TframeEditRoomAccessPointSet::WriteObject() {
    TframeEditObject::WriteObject();
    auto* room = dynamic_cast<TRoom*>(GetObject());
    if (!room) return;
    AssignSetItems(*room->GetEntrances(), *FScratchRoom->GetEntrances());
    AssignSetItems(*room->GetExits(), *FScratchRoom->GetExits());
}

void TframeEditRoomAccessPointSet::UpdateControls(QObject* changed) {
    TframeEditObject::UpdateControls(changed);
    UpdateButtons();
}

bool TframeEditRoomAccessPointSet::event(QEvent* event) {
    // The scratch room holds the operator's edits until the editor applies or is cancelled.
    if (IsChangeNotice(event) && GetModified()) return true;
    return TframeEditObject::event(event);
}

bool TframeEditRoomAccessPointSet::GetSelectedPair(TAccessPoint*& entrance, TAccessPoint*& exit) const {
    entrance = nullptr;
    exit = nullptr;
    const QTreeView* list = frameViewRoomAccessPointSet1->GetListControl();
    const QModelIndex current = list->currentIndex();
    // A list can have a current row that is not selected, for example after a Ctrl+click has
    // deselected it. Such a row does not count, which keeps Edit and Delete from acting on a pair
    // that is not highlighted.
    if (!current.isValid() || !list->selectionModel()->isRowSelected(current.row(), QModelIndex()))
        return false;
    // The view has one row per door, and the pair is looked up from that door. On every false
    // return both output pointers are null.
    const auto* door = dynamic_cast<const TDoor*>(frameViewRoomAccessPointSet1->GetRowObject(current.row()));
    if (!door) return false;
    entrance = frameViewRoomAccessPointSet1->GetEntranceOf(*door);
    exit = frameViewRoomAccessPointSet1->GetExitOf(*door);
    return true;
}

void TframeEditRoomAccessPointSet::UpdateButtons() {
    TAccessPoint* entrance = nullptr;
    TAccessPoint* exit = nullptr;
    const bool selected = GetObject() && GetSelectedPair(entrance, exit);
    btnAdd->setEnabled(GetObject() != nullptr);
    btnEdit->setEnabled(selected);
    btnDelete->setEnabled(selected);
}

bool TframeEditRoomAccessPointSet::EditPair(TAccessPoint* entrance, TAccessPoint* exit) {
    // The dialog has this frame as parent, yet it is freed at the end of the call rather than
    // piling up until the frame is destroyed.
    std::unique_ptr<TfrmEditRoomEntrance> dialog(new TfrmEditRoomEntrance(this));
    dialog->SetPair(entrance, exit);
    return dialog->Execute(FScratchRoom, false);
}

void TframeEditRoomAccessPointSet::btnAddClick() {
    // Two null pointers open the dialog without an existing pair. When it returns false, the frame
    // is neither refreshed nor marked modified.
    if (!GetObject() || !EditPair(nullptr, nullptr)) return;
    ShowScratchRoom();
    MarkModified(btnAdd);
}

void TframeEditRoomAccessPointSet::btnEditClick() {
    TAccessPoint* entrance = nullptr;
    TAccessPoint* exit = nullptr;
    if (!GetSelectedPair(entrance, exit) || !EditPair(entrance, exit)) return;
    ShowScratchRoom();
    MarkModified(btnEdit);
}

void TframeEditRoomAccessPointSet::btnDeleteClick() {
    TAccessPoint* entrance = nullptr;
    TAccessPoint* exit = nullptr;
    if (!GetSelectedPair(entrance, exit)) return;
    // A door may have only one side in this room, so each point is checked on its own. The pair
    // was read before any deletion because it comes from the view's rows.
    if (entrance) FScratchRoom->GetEntrances()->Delete(entrance);
    if (exit) FScratchRoom->GetExits()->Delete(exit);
    ShowScratchRoom();
    MarkModified(btnDelete);
}

} // namespace kord
