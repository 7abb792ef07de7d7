#pragma once
// The editor of a room: its name, free access by a schedule while one of its owners is inside (with
// the date a schedule longer than a day counts from), and on a page of their own the entrance and exit
// pairs through which the room is entered and left. A room group has no free access of its own.
#include "desk/editors/frmEditModelObject.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;

namespace kord {

class TSchedule;
class TframeEditRoomAccessPointSet;

class TfrmEditRoom : public TfrmEditModelObject {
public:
    explicit TfrmEditRoom(QWidget* parent = nullptr);

    void SetObject(TOBPersistent* object) override;

    QCheckBox* cbFreeAccess = nullptr;
    QLabel* lblSchedule = nullptr;
    QComboBox* cbSchedule = nullptr;
    QLabel* lblStartDate = nullptr;
    QDateEdit* dtpStartDate = nullptr;
    QWidget* tsAccessPoints = nullptr;
    TframeEditRoomAccessPointSet* frameEditRoomAccessPointSet1 = nullptr;

protected:
    void ReadObject() override;
    void WriteObject() override;
    void UpdateControls(QObject* changed) override;

private:
    TSchedule* SelectedSchedule() const;
};

} // namespace kord
