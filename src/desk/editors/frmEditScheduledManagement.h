#pragma once
// The editor of a scheduled management: which element of which controller is put into which state
// while its schedule's intervals run and into which outside them, with an optional one-day holiday
// schedule and the day the schedule starts from. A controller with a single element to offer has it
// chosen at once; another controller empties the element and the states until an element is chosen.
#include "desk/editors/frmEditModelObject.h"

#include <cstdint>
#include <utility>
#include <vector>

class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;

namespace kord {

class TDeviceScheduledManagement;
class TModelObject;

extern const char* const SYouHaveToSpecifyControlPanel;        // "You have to specify control panel"
extern const char* const SYouHaveToSpecifyControlPanelElement; // "... control panel element"
extern const char* const SYouHaveToSpecifySchedule;            // "You have to specify schedule"
extern const char* const SYouHaveToSpecifyActionWithin;        // "... action within schedule intervals"
extern const char* const SYouHaveToSpecifyActionOutside;       // "... action outside schedule intervals"

// The states an element of the class may be put in, in the order offered: the text and the state word
// the element class packs for it. None for a class that cannot be managed by schedule.
std::vector<std::pair<const char*, int32_t>> ScheduledStateChoices(const TModelObject* element);

class TfrmEditScheduledManagement : public TfrmEditModelObject {
public:
    explicit TfrmEditScheduledManagement(QWidget* parent = nullptr);

    // Typing a date is a change like choosing one.
    void dtpStartDateKeyPress();

    QLabel* lblControlPanel = nullptr;
    QComboBox* cbControlPanel = nullptr;
    QLabel* lblControlPanelElement = nullptr;
    QComboBox* cbControlPanelElement = nullptr;
    QLabel* lblSchedule = nullptr;
    QComboBox* cbSchedule = nullptr;
    QLabel* lblHolidaySchedule = nullptr;
    QComboBox* cbHolidaySchedule = nullptr;
    QLabel* lblStartDate = nullptr;
    QDateEdit* dtpStartDate = nullptr;
    QGroupBox* gbState = nullptr;
    QLabel* lblActionWithinInterval = nullptr;
    QComboBox* cbActionWithinInterval = nullptr;
    QLabel* lblActionOutsideInterval = nullptr;
    QComboBox* cbActionOutsideInterval = nullptr;

protected:
    void ReadObject() override;
    void WriteObject() override;
    void UpdateControls(QObject* changed) override;

private:
    TDeviceScheduledManagement* Management() const;
    void FillElements();
    void FillStates();
    // Raises the message with the box focused when it has no selection.
    void Require(QComboBox* box, const char* message);
};

} // namespace kord
