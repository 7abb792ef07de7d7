/*
 * Edits which room lies on each side of every physical door, as a table between two passes over
 * the model. Load reads doors and rooms under the read lock and stores an id and a text in each
 * cell; the delegates and SetRoom change both together; Apply collects the ids and writes them in
 * one transaction. Cells hold ids instead of pointers, so whatever was deleted while the dialog
 * was open is noticed when Apply looks it up. Load has to run before the rows or the room list are
 * used, as Execute does.
 */
#include "desk/main/frmDoorsAndRoomsIncidence.h"

#include "core/access/Door.h"
#include "core/access/Room.h"
#include "core/access/RoomGroup.h"
#include "core/database/OBClient.h"
#include "core/database/objects/OBStorage.h"
#include "core/hardware/PhysicalDoor.h"
#include "desk/common/GUIUtilities.h"
#include "desk/common/ModelReadLock.h"

#include <QtCore/QCollator>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QTableView>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace kord {

const char* const SDoorsAndRoomsIncidence = "Doors and Rooms Incidence";
const char* const SDoorsAndRoomsIncidenceError = "Doors and rooms incedence window error";
const char* const SOutsideRoom = "<Outside>";

namespace {

// Holds the door's id in the first column and the room's id in the other two, where 0 stands for
// "<Outside>".
constexpr int IncidenceIdRole = Qt::UserRole + 1;

// A room cell drops down the room list while it is edited; the cell keeps the room's id.
class TRoomDelegate : public QStyledItemDelegate {
public:
    // Keeps a reference to the dialog's list rather than a copy. The delegates are made while the
    // list is still empty and see the rooms once Load has filled it.
    TRoomDelegate(const std::vector<std::pair<QString, TObjectId>>& rooms, QObject* parent)
        : QStyledItemDelegate(parent), FRooms(rooms) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override {
        auto* list = new QComboBox(parent);
        list->setObjectName("cbRoom");
        // Items follow the order of FRooms and carry the id as qlonglong, the same type the cells
        // store, so that findData can match them.
        for (const auto& [name, id] : FRooms)
            list->addItem(name, QVariant::fromValue<qlonglong>(id.Value));
        return list;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        auto* list = static_cast<QComboBox*>(editor);
        // findData answers -1 for an id that is not in the list; that is raised to 0, the
        // "<Outside>" entry.
        list->setCurrentIndex(std::max(0, list->findData(index.data(IncidenceIdRole))));
        list->showPopup();
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        auto* list = static_cast<QComboBox*>(editor);
        // The id is what Apply writes and the text is what the operator sees, so both have to be
        // set from the same entry.
        model->setData(index, list->currentData(), IncidenceIdRole);
        model->setData(index, list->currentText(), Qt::DisplayRole);
    }

private:
    const std::vector<std::pair<QString, TObjectId>>& FRooms;
};

// Null for the "<Outside>" id, a disconnected client or an object not found. Callers pass the
// result through dynamic_cast, which keeps null as null.
TOBPersistent* FindIncidenceObject(TObjectId id) {
    if (id.Value == 0 || !DatabaseClient().GetConnected()) return nullptr;
    return DatabaseClient().GetStorage().FindObject(id);
}

// Plain rooms only: a group's sides follow its rooms'.
std::vector<TRoom*> PlainRooms() {
    std::vector<TRoom*> rooms;
    if (!Rooms) return rooms;
    for (int32_t i = 0; i < Rooms->GetCount(); ++i)
        if (TRoom* room = Rooms->GetRoom(i); room && !dynamic_cast<TRoomGroup*>(room)) rooms.push_back(room);
    return rooms;
}

// The point belongs to the chosen room's set (entrances or exits) and to no other room's.
void AssignDoorSide(TAccessPoint* point, TRoom* chosen, bool entrances) {
    // Removal comes first, then the addition. Moving a door's inner side from room A to room B
    // takes the point out of A's entrances and puts it into B's; the IsContain checks leave the
    // sets of other rooms untouched.
    const std::vector<TRoom*> rooms = PlainRooms();
    for (TRoom* room : rooms) {
        TAccessPointSet* set = entrances ? room->GetEntrances() : room->GetExits();
        if (room != chosen && set->IsContain(point)) set->Delete(point);
    }
    // No chosen room means "<Outside>": the point has left every plain room's set and joins none.
    if (!chosen) return;
    TAccessPointSet* set = entrances ? chosen->GetEntrances() : chosen->GetExits();
    if (!set->IsContain(point)) set->Add(point);
}

} // namespace

bool TfrmDoorsAndRoomsIncidence::Execute(QWidget* parent) {
    TfrmDoorsAndRoomsIncidence form(parent);
    form.Load();
    return form.exec() == QDialog::Accepted;
}

TfrmDoorsAndRoomsIncidence::TfrmDoorsAndRoomsIncidence(QWidget* parent) : QDialog(parent) {
    setObjectName("frmDoorsAndRoomsIncidence");
    setWindowTitle(SDoorsAndRoomsIncidence);
    setMinimumSize(630, 161);
    // The three columns and their headings follow the order of TColumn, whose values serve as
    // column indexes throughout.
    FModel = new QStandardItemModel(0, 3, this);
    FModel->setHorizontalHeaderLabels({"Door", "External room", "Internal room"});
    tvDoors = new QTableView(this);
    tvDoors->setObjectName("tvDoors");
    tvDoors->setModel(FModel);
    tvDoors->setItemDelegateForColumn(colExternalRoom, new TRoomDelegate(FRooms, tvDoors));
    tvDoors->setItemDelegateForColumn(colInternalRoom, new TRoomDelegate(FRooms, tvDoors));
    // Any trigger, including a mere change of the current cell, opens the room list; door names
    // are kept out of this by setEditable(false) in Load.
    tvDoors->setEditTriggers(QAbstractItemView::AllEditTriggers);
    tvDoors->setSelectionMode(QAbstractItemView::SingleSelection);
    tvDoors->verticalHeader()->hide();
    // The door column takes what the two room columns leave.
    tvDoors->horizontalHeader()->setSectionResizeMode(colDoor, QHeaderView::Stretch);
    tvDoors->horizontalHeader()->setSectionResizeMode(colExternalRoom, QHeaderView::Interactive);
    tvDoors->horizontalHeader()->setSectionResizeMode(colInternalRoom, QHeaderView::Interactive);
    tvDoors->setColumnWidth(colExternalRoom, 200);
    tvDoors->setColumnWidth(colInternalRoom, 200);

    btnOk = new QPushButton("OK", this);
    btnOk->setObjectName("btnOk");
    btnOk->setDefault(true);
    btnCancel = new QPushButton("Cancel", this);
    btnCancel->setObjectName("btnCancel");
    // OK goes to btnOkClick instead of accept, because the choices must be written before the
    // dialog may close as accepted.
    QObject::connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
    QObject::connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tvDoors);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);
    resize(630, 400);
}

void TfrmDoorsAndRoomsIncidence::Load() {
    // Held for the whole method, since room and door pointers are followed until the last cell is
    // made.
    TModelReadLock model;
    QCollator collator;
    // Digits compare as numbers, so "Door 2" comes before "Door 10".
    collator.setNumericMode(true);
    const auto byName = [&](const auto& a, const auto& b) { return collator.compare(a.first, b.first) < 0; };

    FRooms.clear();
    for (TRoom* room : PlainRooms())
        FRooms.emplace_back(QString::fromStdString(room->GetName()), room->GetObjectId());
    std::stable_sort(FRooms.begin(), FRooms.end(), byName);
    // Inserted after the sort so that it keeps index 0, which setEditorData falls back on.
    FRooms.insert(FRooms.begin(), {QString(SOutsideRoom), TObjectId()});

    // Only doors that are TPhysicalDoor get a row; the pointers are used inside this method alone,
    // and the cells keep ids.
    std::vector<std::pair<QString, TPhysicalDoor*>> doors;
    if (Doors)
        for (int32_t i = 0; i < Doors->GetCount(); ++i)
            if (auto* door = dynamic_cast<TPhysicalDoor*>(Doors->GetDoor(i)))
                doors.emplace_back(QString::fromStdString(door->GetName()), door);
    std::stable_sort(doors.begin(), doors.end(), byName);

    // Drops the old cells so that a repeated Load starts from an empty table.
    FModel->removeRows(0, FModel->rowCount());
    FModel->setRowCount(static_cast<int>(doors.size()));
    const auto roomCell = [](TRoom* room) {
        auto* item =
            new QStandardItem(room ? QString::fromStdString(room->GetName()) : QString(SOutsideRoom));
        item->setData(QVariant::fromValue<qlonglong>(room ? room->GetObjectId().Value : 0), IncidenceIdRole);
        return item;
    };
    for (size_t i = 0; i < doors.size(); ++i) {
        const int row = static_cast<int>(i);
        TPhysicalDoor* door = doors[i].second;
        auto* name = new QStandardItem(doors[i].first);
        name->setData(QVariant::fromValue<qlonglong>(door->GetObjectId().Value), IncidenceIdRole);
        name->setEditable(false);
        FModel->setItem(row, colDoor, name);
        // The entrance leads from the outer room to the inner one: it is an exit of the first and
        // an entrance of the second. A door without an entrance shows "<Outside>" on both sides.
        TAccessPoint* entrance = door->GetEntrance();
        FModel->setItem(row, colExternalRoom,
                        roomCell(entrance && Rooms ? Rooms->GetRoomByExit(entrance) : nullptr));
        FModel->setItem(row, colInternalRoom,
                        roomCell(entrance && Rooms ? Rooms->GetRoomByEntrance(entrance) : nullptr));
    }
}

int TfrmDoorsAndRoomsIncidence::GetRowCount() const {
    return FModel->rowCount();
}

QString TfrmDoorsAndRoomsIncidence::GetDoorName(int row) const {
    return FModel->item(row, colDoor)->text();
}

TObjectId TfrmDoorsAndRoomsIncidence::GetRoom(int row, TColumn column) const {
    // The row must lie below GetRowCount, because the model answers a null item outside the table.
    return TObjectId(FModel->item(row, column)->data(IncidenceIdRole).toLongLong());
}

QString TfrmDoorsAndRoomsIncidence::GetRoomText(int row, TColumn column) const {
    return FModel->item(row, column)->text();
}

bool TfrmDoorsAndRoomsIncidence::SetRoom(int row, TColumn column, TObjectId room) {
    const auto found =
        std::find_if(FRooms.begin(), FRooms.end(), [&](const auto& entry) { return entry.second == room; });
    // A null id is accepted, since "<Outside>" is itself an entry of the list. Before Load the
    // list is empty and every id is refused.
    if (found == FRooms.end() || column == colDoor) return false;
    QStandardItem* item = FModel->item(row, column);
    item->setData(QVariant::fromValue<qlonglong>(room.Value), IncidenceIdRole);
    item->setText(found->first);
    return true;
}

QStringList TfrmDoorsAndRoomsIncidence::GetRoomChoices() const {
    QStringList texts;
    for (const auto& entry : FRooms)
        texts.append(entry.first);
    return texts;
}

void TfrmDoorsAndRoomsIncidence::Apply() {
    struct TRow {
        TObjectId Door, External, Internal;
    };
    // The choices are copied out of the table first, so the transaction works on plain ids and
    // doesn't read the widgets.
    std::vector<TRow> rows;
    for (int row = 0; row < GetRowCount(); ++row)
        rows.push_back({TObjectId(FModel->item(row, colDoor)->data(IncidenceIdRole).toLongLong()),
                        GetRoom(row, colExternalRoom), GetRoom(row, colInternalRoom)});
    DoInTransaction(
        [&] {
            // The inner sides first, then the outer ones: a room chosen on both sides of a door has its
            // entrance among both its entrances and its exits.
            for (const bool entrances : {true, false})
                for (const TRow& row : rows) {
                    auto* door = dynamic_cast<TPhysicalDoor*>(FindIncidenceObject(row.Door));
                    TAccessPoint* entrance = door ? door->GetEntrance() : nullptr;
                    // Skips a door deleted since Load as well as one that has no entrance.
                    if (!entrance) continue;
                    // For a door with A outside and B inside, the first pass puts its entrance
                    // into B's entrances and the second into A's exits.
                    const TObjectId chosen = entrances ? row.Internal : row.External;
                    // Null has two meanings here, told apart by the id: with 0 the side is
                    // cleared, with any other id the room is gone and the side is skipped.
                    auto* room = dynamic_cast<TRoom*>(FindIncidenceObject(chosen));
                    // A room deleted meanwhile leaves that side of the door as it is.
                    if (chosen.Value != 0 && !room) continue;
                    AssignDoorSide(entrance, room, entrances);
                }
        },
        SDoorsAndRoomsIncidenceError, true);
}

void TfrmDoorsAndRoomsIncidence::btnOkClick() {
    try {
        Apply();
        accept();
    } catch (const std::exception& e) {
        ShowErrorBox(e.what());
        // Apply raises after its rollback, so the failure is shown and the dialog closes as
        // rejected, which makes Execute answer false.
        reject();
    }
}

} // namespace kord
