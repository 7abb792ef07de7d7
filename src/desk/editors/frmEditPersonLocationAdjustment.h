#pragma once
// The editor of a person location adjustment: the stated reason, the period, the room and the
// cardholders who are to be taken as being in that room during the period, whatever the events say.
// The cardholders are chosen into a working set that only the editor's apply writes.
#include "desk/editors/frmEditObject.h"

class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimeEdit;

namespace kord {

class TCardHolderSet;
class TRoom;
class TRoomsBox;
class TframeViewCardHolderSet;

class TfrmEditPersonLocationAdjustment : public TfrmEditObject {
public:
    explicit TfrmEditPersonLocationAdjustment(QWidget* parent = nullptr);
    ~TfrmEditPersonLocationAdjustment() override;

    void SetObject(TOBPersistent* object) override;
    TCardHolderSet* GetPersonnel() const { return FPersonnel; }

    QLabel* lblName = nullptr;
    QLineEdit* ledName = nullptr;
    QGroupBox* gbPersonnel = nullptr;
    TframeViewCardHolderSet* frameViewCardHolderSet1 = nullptr;
    QPushButton* btChangePersonnel = nullptr;
    QGroupBox* gbPeriod = nullptr;
    QDateEdit* dtpValidFromDate = nullptr;
    QTimeEdit* dtpValidFromTime = nullptr;
    QDateEdit* dtpExpiresDate = nullptr;
    QTimeEdit* dtpExpiresTime = nullptr;
    QLabel* lblRoom = nullptr;
    // The rooms box, with "<None>" first, in the place of the design list.
    QComboBox* cbRoom = nullptr;

    void btChangePersonnelClick();

protected:
    void ReadObject() override;
    void WriteObject() override;
    void WriteDependents() override;
    void showEvent(QShowEvent* event) override;

private:
    TRoomsBox* RoomsBox() const;
    // Selects the room now, or once the box has filled its list.
    void SelectRoom(TRoom* room);

    TCardHolderSet* FPersonnel = nullptr;
    TRoom* FPendingRoom = nullptr;
    bool FRoomPending = false;
};

} // namespace kord
