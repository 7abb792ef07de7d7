#pragma once
// A list of rooms with a "Change..." button that picks them in the model-set dialog. The operator edits
// a scratch set; the owning editor's apply writes it into the bound room set.
#include "desk/editors/frameEditObject.h"

class QPushButton;

namespace kord {

class TRoomSet;
class TframeViewRoomSet;

class TframeEditRoomSet : public TframeEditObject {
public:
    explicit TframeEditRoomSet(QWidget* parent = nullptr);
    ~TframeEditRoomSet() override;

    TRoomSet* GetScratchRooms() const { return FScratchRooms; }

    TframeViewRoomSet* frameViewRooms = nullptr;
    QPushButton* btChangeAdjoiningTerritory = nullptr;

    void btChangeAdjoiningTerritoryClick();

protected:
    void ReadObject() override;
    void WriteObject() override;
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void ShowScratchRooms();

    TRoomSet* FScratchRooms = nullptr;
};

} // namespace kord
