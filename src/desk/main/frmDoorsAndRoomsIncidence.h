#pragma once
// Which rooms each physical door joins: one row per door, by name, with the room on its outer side and
// the room on its inner side ("<Outside>" for none). OK writes every door's entrance into the chosen
// rooms' exits (outer side) and entrances (inner side), and out of every other room's, in one save.
// The rows are a table whose room cells drop down a list when edited, so that a site with thousands
// of doors opens at once.
#include "core/database/base/ObjectId.h"

#include <QtWidgets/QDialog>

#include <utility>
#include <vector>

class QPushButton;
class QStandardItemModel;
class QTableView;

namespace kord {

extern const char* const SDoorsAndRoomsIncidence;      // "Doors and Rooms Incidence"
extern const char* const SDoorsAndRoomsIncidenceError; // "Doors and rooms incedence window error"
extern const char* const SOutsideRoom;                 // "<Outside>"

class TfrmDoorsAndRoomsIncidence : public QDialog {
public:
    enum TColumn : int {
        colDoor,
        colExternalRoom,
        colInternalRoom
    };

    // Shows the dialog modally and frees it; answers whether OK wrote the choices.
    static bool Execute(QWidget* parent = nullptr);

    explicit TfrmDoorsAndRoomsIncidence(QWidget* parent = nullptr);

    // Fills the rows from the model: the physical doors by name, each side preselected from the rooms'
    // exits and entrances.
    void Load();
    int GetRowCount() const;
    QString GetDoorName(int row) const;
    // The room chosen in a room column; a null id for "<Outside>".
    TObjectId GetRoom(int row, TColumn column) const;
    QString GetRoomText(int row, TColumn column) const;
    // Chooses a room of the list (a null id for "<Outside>"); false when the list has no such room.
    bool SetRoom(int row, TColumn column, TObjectId room);
    // The texts of the room lists, "<Outside>" first, then the rooms by name.
    QStringList GetRoomChoices() const;
    // Writes every row in one transaction; on a failure the transaction is rolled back and the failure
    // raised again (nothing changed).
    void Apply();
    // OK: writes and closes; a failure is shown.
    void btnOkClick();

    QTableView* tvDoors = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;

private:
    QStandardItemModel* FModel = nullptr;
    // "<Outside>" (a null id) and the rooms by name.
    std::vector<std::pair<QString, TObjectId>> FRooms;
};

} // namespace kord
