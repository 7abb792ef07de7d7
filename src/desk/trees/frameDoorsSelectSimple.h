#pragma once
// Chooses doors and door groups in one list with check boxes (when the system settings ask for the
// simple door selection): the groups first, then the doors, each by name. Checking a group checks its
// doors; unchecking a door unchecks its group, but not the group's other doors.
#include "desk/controls/frameSelect.h"

class QTreeWidget;
class QTreeWidgetItem;

namespace kord {

extern const char* const SDoorColumn; // "Door"

class TframeDoorsSelectSimple : public TframeSelect {
public:
    explicit TframeDoorsSelectSimple(QWidget* parent = nullptr);
    ~TframeDoorsSelectSimple() override;

    // Lists every door group and door the operator may see, checked when the working selection holds it.
    void FillList();
    // The item of the object; none when it is not listed.
    QTreeWidgetItem* FindItem(const TOBPersistent* object) const;
    // Whether every listed door and group is checked (and one at least is listed).
    bool AllChecked() const;

    QTreeWidget* lvDoors = nullptr;

protected:
    void TargetAssigned() override;

private:
    void lvDoorsChange(QTreeWidgetItem* item);

    // Raised while a door's unchecking unchecks its group: the group's other doors keep their state.
    int32_t FNestedChange = 0;
    bool FFilling = false;
};

} // namespace kord
