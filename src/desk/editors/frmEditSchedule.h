#pragma once
// The editor of access schedules and of work schedules: the kind of cycle (a week or a number of days)
// on the general page; an access schedule's intervals on the time scale of each day, a work schedule's
// work and break times in a grid of days (a day without both work times is a day off).
#include "desk/editors/frmEditModelObject.h"

class QComboBox;
class QDateEdit;
class QLabel;
class QRadioButton;
class QSpinBox;
class QTableWidget;

namespace kord {

class TStringGridTimeHelper;
class TframeEditTimeLineSet;

extern const char* const SScheduleNever;   // "Never"
extern const char* const SScheduleDayOnly; // "Day only"
extern const char* const SScheduleAlways;  // "Always"

class TfrmEditSchedule : public TfrmEditModelObject {
public:
    explicit TfrmEditSchedule(QWidget* parent = nullptr);

    void SetObject(TOBPersistent* object) override;

    void rbWeekClick();
    void rbPeriodicClick();

    QRadioButton* rbWeek = nullptr;
    QRadioButton* rbPeriodic = nullptr;
    QSpinBox* sePeriod = nullptr;
    QLabel* lblCLMSchedule = nullptr;
    QComboBox* cbCLMSchedule = nullptr;
    QLabel* lblStartDate = nullptr;
    QDateEdit* dtpStartDate = nullptr;
    QWidget* tsSchedule = nullptr;
    TframeEditTimeLineSet* frameEditTimeLineSet1 = nullptr;
    QWidget* tsWorkDays = nullptr;
    QLabel* lblWorktime = nullptr;
    QLabel* lblBreak = nullptr;
    QTableWidget* sgWorkDays = nullptr;

protected:
    void ReadObject() override;
    void WriteObject() override;
    void UpdateControls(QObject* changed) override;

private:
    // The work-day grid: one row per day of the cycle, the work's start and finish, then the break's.
    void FillWorkDays();
    void WriteWorkDays();
    void UpdateDayTitles();
    // Moves a day's row of times to another day, the days between shifting by one.
    void MoveWorkDay(int from, int to);
    // A periodic work schedule of more than one day counts from its start date.
    void UpdateStartDateVisibility();

    TStringGridTimeHelper* FGridHelper = nullptr;
};

} // namespace kord
