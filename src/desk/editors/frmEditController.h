#pragma once
// The editor of a controller: its address on the bus (serial number or ID), time synchronisation,
// card-touch counting, temporary cards, antipassback master, time zone, the readers' indication per
// controller mode with the buzzer times, the free-logic reactions of the Arvelt family, the passage
// counter limits of one model and the general free-pass input of antipassback masters. Which rows and
// pages exist follows the device type code through the device-type predicates.
#include "desk/editors/frmEditDevice.h"

#include "core/hardware/Controller.h"

#include <array>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QWidget;

namespace kord {

class TframeEditArveltFreeLogic;
class TframeEditControllerIndication;
class TframeEditGroupSet;
class TInput;
class TReader;

extern const char* const SInvalidSerialNumber;        // "Invalid serial number"
extern const char* const SSerialNumberIsUsedFmt;      // "Serial number '%0:s' is specified for ..."
extern const char* const SIDIsUsedFmt;                // "ID %0:d is specified for control panel ..."
extern const char* const SUnknownDeviceTypeFmt;       // "Unkown device type: %4.4x"
extern const char* const SSavingDefaultTimeZoneError; // "Saving default time zone error"

class TfrmEditController : public TfrmEditDevice {
public:
    static constexpr size_t IndicationRowCount = 11;

    explicit TfrmEditController(QWidget* parent = nullptr);

    void SetObject(TOBPersistent* object) override;

    void edSerialExit();
    void btnResetIndicationClick();
    void btnSetDefaultClick();
    // Each switches to the General page, focuses its control and raises its refusal.
    void CheckSerialNumber();
    void CheckID();
    void FillTimeSynchronizationPeriodCombo();
    // The item carrying the minutes; -1 for none.
    int GetTimeSynchronizationPeriodComboIndex(int32_t minutes) const;
    // The identifier of the selected time zone; empty for none.
    std::string SelectedTimeZone() const;

    QLabel* lblDeviceType = nullptr;
    QLabel* lblActualDeviceType = nullptr;
    QCheckBox* cbCardTouchToAlarm = nullptr;
    QLabel* lblAttempts = nullptr;
    QSpinBox* seAttempts = nullptr;
    QLabel* lblTemporaryCardCount = nullptr;
    QSpinBox* seMaximalTemporaryCardCount = nullptr;
    QLabel* lblTimeSynchronizationPeriod = nullptr;
    QComboBox* cbTimeSynchronizationPeriod = nullptr;
    QLabel* lblSerial = nullptr;
    QLineEdit* edSerial = nullptr;
    QLabel* lblID = nullptr;
    QSpinBox* seID = nullptr;
    QLabel* lblTestPeriod = nullptr;
    QSpinBox* seTestPeriod = nullptr;
    QGroupBox* gbPassageCounterLimits = nullptr;
    QSpinBox* sePassageCounterLowerLimit = nullptr;
    QSpinBox* sePassageCounterUpperLimit = nullptr;
    QLabel* lblApbMaster = nullptr;
    QComboBox* cbApbMaster = nullptr;
    QCheckBox* cbApbClmAccessDenied = nullptr;
    QLabel* lblTimeZone = nullptr;
    QComboBox* cbTimeZone = nullptr;
    QPushButton* btnSetDefault = nullptr;

    QWidget* tsGroups = nullptr;
    TframeEditGroupSet* frameEditGroupSet1 = nullptr;
    QWidget* tsIndication = nullptr;
    std::array<TframeEditControllerIndication*, IndicationRowCount> IndicationRows{};
    QSpinBox* seBlockedModeBuzzerTime = nullptr;
    QSpinBox* seAlarmModeBuzzerTime = nullptr;
    QPushButton* btnResetIndication = nullptr;

    QWidget* tsArveltReactions = nullptr;
    QCheckBox* cbReactionsEnabled = nullptr;
    QLabel* lblReader = nullptr;
    QComboBox* cbReader = nullptr;
    TframeEditArveltFreeLogic* frameEditArveltFreeLogic1 = nullptr;
    TframeEditArveltFreeLogic* frameEditArveltFreeLogic2 = nullptr;

    QWidget* tsReactions = nullptr;
    QCheckBox* cbSoftMonitoredFreePass = nullptr;
    QLabel* lblFreePassDevice = nullptr;
    QComboBox* cbFreePassDevice = nullptr;
    QLabel* lblFreePassInput = nullptr;
    QComboBox* cbFreePassInput = nullptr;

protected:
    void BeforeApply() override;
    void ReadObject() override;
    void WriteObject() override;
    void WriteDependents() override;
    void UpdateControls(QObject* changed) override;

private:
    // Which rows and pages the controller's type has.
    struct TLayout {
        bool TimeZone = false;
        bool CardTouch = false;
        bool TemporaryCards = false;
        bool TimeSynchronization = false;
        bool Serial = false;
        bool TestPeriod = false;
        bool ID = false;
        bool ApbMaster = false;
        bool ArveltReactions = false;
        bool PassageCounter = false;
        bool FreePass = false;
        bool Indication = false;
        bool Groups = false;
        bool TypeLabels = false;
    };

    TController* Controller() const;
    void BuildGeneralPage();
    void BuildIndicationPage();
    void BuildArveltReactionsPage();
    void BuildFreePassPage();
    void BuildTimeZoneList();
    void ApplyLayout();
    void ShowGeneralProblem(QWidget* control);
    void LoadIndicationRows(const TControllerIndication& indication);
    void FillApbMasterList();
    void FillReaderList(TController* controller);
    void LoadFreePass(TController* controller);
    void FillFreePassInputs();
    void SelectTimeZone(const std::string& id);
    void FreeLogicCopied(TframeEditArveltFreeLogic& frame, TReader* source);
    TController* SelectedFreePassDevice() const;
    TInput* SelectedFreePassInput() const;

    TLayout FLayout;
    // The identifiers of cbTimeZone's items, by the index each item carries.
    std::vector<std::string> FTimeZones;
    uint8_t FGroupAccessIndication = 0;
};

} // namespace kord
