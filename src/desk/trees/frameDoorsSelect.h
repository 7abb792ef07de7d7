#pragma once
// Chooses doors and door groups in two door trees or, when the system settings ask for the simple door
// selection as the frame is made, in a list with check boxes. In category mode (an operator account's
// visibility) all doors can be held as one flag instead of a list.
#include "desk/controls/frameSelect.h"

class QLabel;
class QToolButton;

namespace kord {

class TDoor;
class TframeDoorsSelectSimple;
class TframePersonnelView;

extern const char* const SAvailableDoors; // "Available doors"
extern const char* const SSelectedDoors;  // "Selected doors"

class TframeDoorsSelect : public TframeSelect {
public:
    explicit TframeDoorsSelect(QWidget* parent = nullptr);
    ~TframeDoorsSelect() override;

    void SetTargetSet(TModelSet* set) override;
    void ApplySelection() override;
    void RefreshViews() override;

    bool GetCategoryMode() const { return FCategoryMode; }
    void SetCategoryMode(bool mode) { FCategoryMode = mode; }
    bool GetAllDoors() const { return FAllDoors; }
    void SetAllDoors(bool value) { FAllDoors = value; }

    // A group's doors first, then the door or group itself.
    void SelectDoor(TDoor* door, bool select);
    // Every door group and door the operator may see.
    void SelectAllDoors();

    // sender: the select-one button or the available tree's control selects, anything else unselects.
    void btnSelectOneDoorClick(QObject* sender);
    void btnSelectAllDoorsClick();
    void btnUnselectAllDoorsClick();
    void btnInvertSelectionClick();

    TframePersonnelView* frameDoorsUnselected = nullptr;
    TframePersonnelView* frameDoorsSelected = nullptr;
    QLabel* stAvailableDoors = nullptr;
    QLabel* stSelectedDoors = nullptr;
    QToolButton* btnSelectOneDoor = nullptr;
    QToolButton* btnSelectAllDoors = nullptr;
    QToolButton* btnUnselectOneDoor = nullptr;
    QToolButton* btnUnselectAllDoors = nullptr;
    QToolButton* btnInvertSelection = nullptr;
    // Present only when the simple door selection was set as the frame was made.
    TframeDoorsSelectSimple* frameDoorsSelectSimple = nullptr;

protected:
    void TargetAssigned() override;
    void TargetCleared() override;

private:
    void AcceptNode(TOBPersistent* object, bool& accept, bool selectedTree);
    void ExpandTrees();
    // All doors may be held as a flag only by an operator who sees all of them.
    bool AllDoorsAllowed() const;

    bool FCategoryMode = false;
    bool FAllDoors = false;
};

} // namespace kord
