/*
 * Shows a list of rooms and lets the operator choose them in a dialog, working on a scratch set
 * until the frame is applied. ReadObject copies the bound set's items into the scratch set, the
 * button passes the scratch set to the dialog, and WriteObject assigns the result back. While the
 * frame is modified, event swallows change notices so that a reload cannot discard the choice. The
 * list is detached from the scratch set whenever that set is refilled or freed.
 */
#include "desk/editors/frameEditRoomSet.h"

#include "core/access/Room.h"
#include "desk/editors/EditorControls.h"
#include "desk/editors/frmEditModelSet.h"
#include "desk/views/frameViewRoom.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeView>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <vector>

namespace kord {

TframeEditRoomSet::TframeEditRoomSet(QWidget* parent) : TframeEditObject(parent) {
    setObjectName("frameEditRoomSet");
    FScratchRooms = TRoomSet::Create(nullptr, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    frameViewRooms = new TframeViewRoomSet(this);
    frameViewRooms->setObjectName("frameViewRooms");
    layout->addWidget(frameViewRooms, 1);
    btChangeAdjoiningTerritory = new QPushButton(tr("Change..."), this);
    btChangeAdjoiningTerritory->setObjectName("btChangeAdjoiningTerritory");
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    buttons->addWidget(btChangeAdjoiningTerritory);
    layout->addLayout(buttons);
    // The list only shows the choice: no pop-up, and a double click goes nowhere.
    QTreeView* list = frameViewRooms->GetListControl();
    list->setContextMenuPolicy(Qt::NoContextMenu);
    QObject::disconnect(list, &QAbstractItemView::doubleClicked, frameViewRooms, nullptr);
    // Selecting a row would otherwise still reach the view frame's own handlers. The disconnect
    // applies to the selection model the list has at this moment.
    QObject::disconnect(list->selectionModel(), &QItemSelectionModel::currentChanged, frameViewRooms,
                        nullptr);
    QObject::connect(btChangeAdjoiningTerritory, &QPushButton::clicked, this,
                     [this] { btChangeAdjoiningTerritoryClick(); });
}

TframeEditRoomSet::~TframeEditRoomSet() {
    // The child view outlives this body, so it is detached before the set it shows is cleared and
    // freed.
    frameViewRooms->SetObject(nullptr);
    FScratchRooms->Clear();
    TOBPersistent::FreeDetached(FScratchRooms);
}

void TframeEditRoomSet::ReadObject() {
    TframeEditObject::ReadObject();
    // A load takes the set's rooms afresh; edits not yet applied are never loaded over (event).
    frameViewRooms->SetObject(nullptr);
    FScratchRooms->Clear();
    // The scratch set has just been cleared, so an object that is not a room set leaves it empty.
    if (auto* rooms = dynamic_cast<TRoomSet*>(GetObject())) FScratchRooms->AddSet(*rooms);
    ShowScratchRooms();
}

void TframeEditRoomSet::ShowScratchRooms() {
    // The scratch set is the same pointer each time, so it is taken away and given back to have
    // its present content shown.
    frameViewRooms->SetObject(nullptr);
    if (GetObject()) frameViewRooms->SetObject(FScratchRooms);
}

void TframeEditRoomSet::WriteObject() {
    TframeEditObject::WriteObject();
    if (auto* rooms = dynamic_cast<TRoomSet*>(GetObject())) AssignSetItems(*rooms, *FScratchRooms);
}

bool TframeEditRoomSet::event(QEvent* event) {
    // The scratch set holds the operator's choice until the editor applies or is cancelled.
    if (IsChangeNotice(event) && GetModified()) return true;
    return TframeEditObject::event(event);
}

void TframeEditRoomSet::resizeEvent(QResizeEvent* event) {
    TframeEditObject::resizeEvent(event);
    QTreeView* list = frameViewRooms->GetListControl();
    // Keeps the first column 4 pixels narrower than the view, so a width of 200 gives 196. The
    // lower bound of 0 covers a view less than 4 pixels wide, where the difference would be
    // negative.
    list->header()->resizeSection(0, std::max(0, frameViewRooms->width() - 4));
}

void TframeEditRoomSet::btChangeAdjoiningTerritoryClick() {
    if (!GetObject()) return;
    // This snapshot has to be taken before the dialog runs, because the dialog works on the
    // scratch set itself. The later comparison is by pointer and position, so it notices rooms
    // added, removed or reordered, but not a change inside a room.
    const std::vector<TModelObject*> before = SetObjects(*FScratchRooms);
    const bool chosen = TfrmEditModelSet::EditSet(FScratchRooms, nullptr, false, this);
    ShowScratchRooms();
    // An Apply in the dialog followed by Cancel has changed the choice as well.
    if (chosen || SetObjects(*FScratchRooms) != before) MarkModified(btChangeAdjoiningTerritory);
}

} // namespace kord
