#pragma once
// The entrance and exit pairs of a room, one door to a row. The operator edits a scratch room that
// holds copies of the room's two point sets; only the owning editor's apply writes them into the room,
// so cancelling the editor leaves the room as it is stored.
#include "desk/editors/frameEditObject.h"

class QPushButton;

namespace kord {

class TAccessPoint;
class TRoom;
class TframeViewRoomAccessPointSet;

class TframeEditRoomAccessPointSet : public TframeEditObject {
public:
    explicit TframeEditRoomAccessPointSet(QWidget* parent = nullptr);
    ~TframeEditRoomAccessPointSet() override;

    void SetObject(TOBPersistent* object) override;
    TRoom* GetScratchRoom() const { return FScratchRoom; }
    // The entrance and exit of the selected row (either may be none); false without a selected row.
    bool GetSelectedPair(TAccessPoint*& entrance, TAccessPoint*& exit) const;

    TframeViewRoomAccessPointSet* frameViewRoomAccessPointSet1 = nullptr;
    QPushButton* btnAdd = nullptr;
    QPushButton* btnEdit = nullptr;
    QPushButton* btnDelete = nullptr;

    void btnAddClick();
    void btnEditClick();
    void btnDeleteClick();

protected:
    void ReadObject() override;
    void WriteObject() override;
    void UpdateControls(QObject* changed) override;
    bool event(QEvent* event) override;

private:
    // Runs the pair dialog on the scratch room; true when it applied.
    bool EditPair(TAccessPoint* entrance, TAccessPoint* exit);
    void ShowScratchRoom();
    void UpdateButtons();

    TRoom* FScratchRoom = nullptr;
};

} // namespace kord
