#pragma once
// The editor of one access right: the access point, the schedule, the date the schedule counts from
// (a week schedule always counts from a Sunday, so its date is not asked for) and, for the groups
// offered to visitors, how many passes the right allows. An access point that another access of the
// same set already covers is refused.
#include "desk/editors/frmEditModelObject.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QSpinBox;

namespace kord {

class TAccessPoint;
class TAccessPointsBox;
class TModelSet;
class TSchedule;

extern const char* const SPleaseSelectSchedule; // "Please select schedule"
extern const char* const SWeekSchedule;         // "Week schedule"

class TfrmEditAccess : public TfrmEditModelObject {
public:
    explicit TfrmEditAccess(QWidget* parent = nullptr);

    void SetObject(TOBPersistent* object) override;

    // The set the edited access belongs to (the base set when it is edited in a mirror); none for none.
    static TModelSet* OwningSet(const TOBPersistent* access);

    QLabel* lblAccessPoint = nullptr;
    QLineEdit* edAccessPoint = nullptr;
    TAccessPointsBox* cbAccessPoint = nullptr;
    QLabel* lblSchedule = nullptr;
    QComboBox* cbSchedule = nullptr;
    QLabel* lblStartDate = nullptr;
    QDateEdit* dtpStartDate = nullptr;
    QLineEdit* edWeekly = nullptr;
    QCheckBox* cbControlPassCount = nullptr;
    QSpinBox* sePassCount = nullptr;

protected:
    void ReadObject() override;
    void WriteObject() override;
    void UpdateControls(QObject* changed) override;
    void showEvent(QShowEvent* event) override;

private:
    TSchedule* SelectedSchedule() const;
    // Selects the point now, or once the box has filled its list.
    void SelectAccessPoint(TAccessPoint* point);

    TAccessPoint* FPendingPoint = nullptr;
    bool FPointPending = false;
};

} // namespace kord
