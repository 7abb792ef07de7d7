#pragma once
// One entrance and exit pair of a room. Choosing one direction of a two-way door for one side brings the
// door's other direction to the other side; a point the room already uses elsewhere is not offered.
#include "desk/editors/frmEditObject.h"

class QComboBox;
class QLabel;

namespace kord {

class TAccessPoint;

class TfrmEditRoomEntrance : public TfrmEditObject {
public:
    explicit TfrmEditRoomEntrance(QWidget* parent = nullptr);

    // The pair being edited (either may be none), before the dialog runs.
    void SetPair(TAccessPoint* entrance, TAccessPoint* exit);
    TAccessPoint* GetEntrance() const { return FEntrance; }
    TAccessPoint* GetExit() const { return FExit; }

    QLabel* lblEntrance = nullptr;
    QComboBox* cbEntrance = nullptr;
    QLabel* lblExit = nullptr;
    QComboBox* cbExit = nullptr;

protected:
    void ReadObject() override;
    void WriteObject() override;
    void UpdateControls(QObject* changed) override;

private:
    TAccessPoint* FEntrance = nullptr;
    TAccessPoint* FExit = nullptr;
};

} // namespace kord
