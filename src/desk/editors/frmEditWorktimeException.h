#pragma once
// The editor of a worktime exception (one interval in a room for chosen personnel, with tax, subject
// and, for a legal absence, the blocking of their cards) and, in a reduced layout, of an exception type:
// the template whose default period, room, tax and subject a new exception takes when the type is
// chosen.
#include "desk/editors/PendingBoxSelection.h"
#include "desk/editors/frmEditObject.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QTimeEdit;

namespace kord {

class TCardHolderSet;
class TRoomsBox;
class TframeViewCardHolderSet;
class TWorktimeExceptionType;

extern const char* const SNameShouldNotBeEmpty;        // "Name should not be empty"
extern const char* const SPleaseSelectDefaultInterval; // "Please, select default interval"
extern const char* const SPleaseSelectExceptionType;   // "Please, select worktime exception type"
extern const char* const SSelectEmployeeOrGroup;       // "You should select employee or group"
extern const char* const SOnlyFutureIntervalAllowed;   // "Only future interval is allowed"
extern const char* const SFinishShouldBeGreater;       // "Finish of interval should be greater then start"
extern const char* const SPleaseSelectTax;             // "Please, select tax"

// A date picker and a time picker together as one model moment.
double PickedMoment(const QDateEdit* date, const QTimeEdit* time);
void ShowMoment(QDateEdit* date, QTimeEdit* time, double moment);

class TfrmEditWorktimeException : public TfrmEditObject {
public:
    explicit TfrmEditWorktimeException(QWidget* parent = nullptr);
    ~TfrmEditWorktimeException() override;

    void SetObject(TOBPersistent* object) override;
    bool GetTypeLayout() const { return FTypeLayout; }
    TCardHolderSet* GetPersonnel() const { return FCardHolders; }

    QLabel* lblType = nullptr;
    QComboBox* cbType = nullptr;
    QLabel* lblName = nullptr;
    QLineEdit* ledName = nullptr;
    QGroupBox* gbInterval = nullptr;
    QLabel* lblFrom = nullptr;
    QDateEdit* dtStart = nullptr;
    QTimeEdit* tmStart = nullptr;
    QLabel* lblTo = nullptr;
    QDateEdit* dtFinish = nullptr;
    QTimeEdit* tmFinish = nullptr;
    QLabel* lblDefaultPeriod = nullptr;
    QComboBox* cbDefaultPeriod = nullptr;
    QLabel* lblDays = nullptr;
    QSpinBox* seDays = nullptr;
    QLabel* lblRoom = nullptr;
    QComboBox* cbRoomsPlace = nullptr; // the design box; hidden, its place taken by cbRooms
    TRoomsBox* cbRooms = nullptr;
    QLabel* lblTax = nullptr;
    QLineEdit* eTax = nullptr;
    QLabel* lblSubject = nullptr;
    QComboBox* cbSubject = nullptr;
    QCheckBox* cbBlockCards = nullptr;
    QLabel* lblChanged = nullptr;
    QLabel* stLastModified = nullptr;
    QGroupBox* gbPersonnel = nullptr;
    QPushButton* btChangePersonnel = nullptr;
    TframeViewCardHolderSet* frameViewCardHolderSet1 = nullptr;

    void btChangePersonnelClick();
    void cbTypeChange();
    void ledNameChange();
    void cbSubjectChange();
    void cbDefaultPeriodChange();

protected:
    void ReadObject() override;
    void WriteObject() override;
    void WriteDependents() override;
    void UpdateControls(QObject* changed) override;
    void showEvent(QShowEvent* event) override;

private:
    void ApplyTypeLayout();
    // "Block cards" only for a legal absence; cleared otherwise.
    void ApplyBlockCardsRule();
    void SelectSubject(int32_t subject);
    [[noreturn]] void Fail(QWidget* control, const char* message);

    TCardHolderSet* FCardHolders = nullptr;
    TPendingBoxSelection FRoomSelection;
    bool FTypeLayout = false;
    bool FNameTyped = false;
};

} // namespace kord
