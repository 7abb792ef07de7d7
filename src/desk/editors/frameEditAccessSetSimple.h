#pragma once
// The simple access editor: a check list of access points (door groups first) sharing one schedule, one
// start date and at most one exception. Checking a door group's point checks the same side of its
// doors; unchecking a door's point unchecks its group's, which no longer covers every door. It edits
// the access set directly: its apply empties the set and writes one access per checked point that no
// checked group covers, all inside the owner's transaction.
#include "desk/editors/frameEditObject.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QTreeWidget;
class QTreeWidgetItem;

namespace kord {

class TAccessPoint;
class TDoor;

extern const char* const SPleaseSpecifySchedule;          // "Please specify schedule"
extern const char* const SPleaseSpecifyExceptionDayList;  // "Please specify exception day list"
extern const char* const SPleaseSpecifyExceptionSchedule; // "Please specify exception schedule"

class TframeEditAccessSetSimple : public TframeEditObject {
public:
    explicit TframeEditAccessSetSimple(QWidget* parent = nullptr);

    // The row of the point; none when it is not listed.
    QTreeWidgetItem* FindRow(const TAccessPoint* point) const;
    static TAccessPoint* RowPoint(const QTreeWidgetItem* item);

    QTreeWidget* lvAccessPoints = nullptr;
    QLabel* lblSchedule = nullptr;
    QComboBox* cbSchedule = nullptr;
    QLabel* lblStartDate = nullptr;
    QDateEdit* dtpStartDate = nullptr;
    QCheckBox* cbEnableExceptions = nullptr;
    QLabel* lblDayList = nullptr;
    QComboBox* cbDayList = nullptr;
    QLabel* lblExceptionSchedule = nullptr;
    QComboBox* cbExceptionSchedule = nullptr;

protected:
    void ReadObject() override;
    void WriteObject() override;
    void UpdateControls(QObject* changed) override;

private:
    QTreeWidgetItem* AddRow(TAccessPoint* point);
    void AddDoorRows(const TDoor* door);
    void SortRows();
    void lvAccessPointsChange(QTreeWidgetItem* item);
    // The same side of the door group the point's door belongs to; none without a group.
    static TAccessPoint* GroupPointOf(const TAccessPoint* point);

    int FCascade = 0;
};

} // namespace kord
