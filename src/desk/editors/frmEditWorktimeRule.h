#pragma once
// The editor of a worktime regulation: what a holder must (or may) do in a room on the days of a
// schedule, counted from a start date, and at what tax. A regulation that would fall on the same days
// in the same room as another regulation of its scheme is refused.
#include "desk/editors/PendingBoxSelection.h"
#include "desk/editors/frmEditObject.h"

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;

namespace kord {

class TRoomsBox;
class TScheduleBox;
class TSchedule;

extern const char* const SPleaseSelectSubject; // "Please select subject"

class TfrmEditWorktimeRule : public TfrmEditObject {
public:
    explicit TfrmEditWorktimeRule(QWidget* parent = nullptr);

    // The start date a regulation under a week schedule is given: the Sunday before the Monday that
    // begins the week of the day.
    static double WeeklyStartDate(double today);

    QLabel* lblRoom = nullptr;
    QComboBox* cbRoom = nullptr; // the design box; hidden, its place taken by cbRooms
    TRoomsBox* cbRooms = nullptr;
    QLabel* lblSubject = nullptr;
    QComboBox* cbSubject = nullptr;
    QLabel* lblTax = nullptr;
    QLineEdit* eTax = nullptr;
    QLabel* lblSchedule = nullptr;
    QComboBox* cbSchedule = nullptr; // the design box; hidden, its place taken by cbSchedules
    TScheduleBox* cbSchedules = nullptr;
    QLabel* lblStartDate = nullptr;
    QDateEdit* dtpStartDate = nullptr;
    QLineEdit* edWeekly = nullptr;

protected:
    void ReadObject() override;
    void WriteObject() override;
    void UpdateControls(QObject* changed) override;
    void showEvent(QShowEvent* event) override;

private:
    TSchedule* SelectedSchedule() const;

    TPendingBoxSelection FRoomSelection;
    TPendingBoxSelection FScheduleSelection;
};

} // namespace kord
