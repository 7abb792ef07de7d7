#pragma once
// A working territory: the rooms adjoining it and its working rooms, each a room list of its own that
// this frame writes when its owner applies.
#include "desk/editors/frameEditObject.h"

class QGroupBox;

namespace kord {

class TframeEditRoomSet;

class TframeEditWorkingTerritory : public TframeEditObject {
public:
    explicit TframeEditWorkingTerritory(QWidget* parent = nullptr);

    void SetObject(TOBPersistent* object) override;

    QGroupBox* gbAdjoiningTerritory = nullptr;
    TframeEditRoomSet* frameEditAdjoiningTerritory = nullptr;
    QGroupBox* gbWorkingRooms = nullptr;
    TframeEditRoomSet* frameEditWorkingRooms = nullptr;

protected:
    void WriteObject() override;
    bool event(QEvent* event) override;
};

} // namespace kord
