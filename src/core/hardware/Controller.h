#pragma once
// A controller: a device that controls doors. It owns the readers, inputs, outputs, fuses and physical
// access points that its driver counts and names (fixed at creation), the physical doors attached to
// it, optionally the groups of the controllers below it, and the controller-wide parameters that the
// drivers load into the hardware. It also keeps the last reported battery, signal, mains and tamper
// status.
#include "core/hardware/Device.h"
#include "core/hardware/Input.h"
#include "core/hardware/Output.h"
#include "core/hardware/ReaderType.h"

#include <array>
#include <functional>

namespace kord {

class TReader;
class TInput;
class TOutput;
class TFuse;
class TPhysicalAccessPoint;
class TPhysicalDoor;
class TControllerGroup;
class TControllerGroupSet;

// The whole low byte of the state word, no flags.
enum TControllerMode : uint8_t {
    cmVirgin,
    cmLoading,
    cmOffline,
    cmRegister,
    cmSlave
};

enum TControllerBatteryLevel : uint32_t {
    cblUnknown,
    cblLowCritical,
    cblLow,
    cblNormal,
    cblAbsent
};

enum TControllerSignalStrength : uint32_t {
    cssUnknown,
    cssWeek,
    cssNormal,
    cssGood
};

// The light and sound pattern of each controller mode, loaded into the controller unchanged, in the
// order Normal, FreePass, Blocking, Alarm, Enrollment, Initialization, Loading, WaitingPIN,
// AccessGranted, AccessDenied, GroupAccess, NormalWithPIN.
using TControllerIndication = std::array<uint8_t, 12>;
inline constexpr TControllerIndication DefaultIndication = {0x44, 0x42, 0x24, 0x04, 0x22, 0x00,
                                                            0x04, 0x66, 0x02, 0x05, 0x06, 0x64};
inline constexpr TControllerIndication ZeroIndication = {};

enum TControllerIndicationMode : uint8_t {
    cimNormal,
    cimNormalWithPIN,
    cimFreePass,
    cimBlocking,
    cimAlarm,
    cimEnrollment,
    cimInitialization,
    cimLoading,
    cimWaitingPIN,
    cimAccessGranted,
    cimAccessDenied,
    cimGroupAccess
};
// The byte of the indication table that holds each mode.
inline constexpr std::array<uint8_t, 12> IndicationModePosition = {0, 11, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

extern int32_t _Controller;
extern int32_t _Controller_AccessPoints;
extern int32_t _Controller_Readers;
extern int32_t _Controller_Inputs;
extern int32_t _Controller_Outputs;
extern int32_t _Controller_Fuses;
extern int32_t _Controller_Doors;
extern int32_t _Controller_Groups;
extern int32_t _Controller_ParentGroup;
extern int32_t _Controller_DefaultGroup;
extern int32_t _Controller_IsCardTouchCheck;
extern int32_t _Controller_CardTouchToAlarm;
extern int32_t _Controller_Options;
extern int32_t _Controller_LoadedCardCount;
extern int32_t _Controller_PhysicalMaximalTemporaryCardCount;
extern int32_t _Controller_MaximalTemporaryCardCount;
extern int32_t _Controller_Indication_Normal;
extern int32_t _Controller_Indication_FreePass;
extern int32_t _Controller_Indication_Blocking;
extern int32_t _Controller_Indication_Alarm;
extern int32_t _Controller_Indication_Enrollment;
extern int32_t _Controller_Indication_Initialization;
extern int32_t _Controller_Indication_Loading;
extern int32_t _Controller_Indication_WaitingPIN;
extern int32_t _Controller_Indication_AccessGranted;
extern int32_t _Controller_Indication_AccessDenied;
extern int32_t _Controller_Indication_GroupAccess;
extern int32_t _Controller_Indication_NormalWithPIN;
extern int32_t _Controller_Reactions;
extern int32_t _Controller_ReactionsEnabled;
extern int32_t _Controller_BuzzerTimeBlocking;
extern int32_t _Controller_BuzzerTimeAlarm;
extern int32_t _Controller_PassageCounterLowerLimit;
extern int32_t _Controller_PassageCounterUpperLimit;
extern int32_t _Controller_ApbMaster;
extern int32_t _Controller_ApbClmAccessDenied;
extern int32_t _Controller_TimeZone;
extern int32_t _Controller_LoadedTimeZone;
extern int32_t _Controller_BatteryLevel;
extern int32_t _Controller_BatteryVoltage;
extern int32_t _Controller_SignalStrength;
extern int32_t _Controller_SignalLevel1;
extern int32_t _Controller_SignalLevel2;
extern int32_t _Controller_FreePassInput;
extern int32_t _Controller_MainsPowerFailure;
extern int32_t _Controller_TamperAlarm;

extern const char* const SCannotSetSpecifiedGroup;
extern const char* const SCanHandleOnlyOwnInputs;
extern const char* const SCanHandleOnlyOwnOutputs;
extern const char* const SObjectCannotBeConnectedToInput;
extern const char* const SObjectCannotBeConnectedToOutput;
extern const char* const STurnstileInputUsage;
extern const char* const STurnstileOutputUsage;
extern const char* const SAccessPointAndInputOnOtherPanel;
extern const char* const SOnlyAccessPointInputs;
extern const char* const SDoorAndInputOnOtherPanel;
extern const char* const SOnlyDoorSensor;
extern const char* const SSensorWithoutAccessPoint;
extern const char* const SAccessPointAndOutputOnOtherPanel;
extern const char* const SOnlyAccessPointLock;
extern const char* const SDoorAndOutputOnOtherPanel;
extern const char* const SOnlyDoorLock;
extern const char* const SLockWithoutDoor;

class TController : public TDevice {
public:
    using TClock = std::function<double()>;

    static void InitMetadata();

    static TController* Create(TModelSet* set, const std::string& name, std::shared_ptr<IDeviceDriver> driver,
                               TPort* port, int32_t slavePhysicalId, int32_t logicalId, int32_t version,
                               TOBPersistent* driverSpecific = nullptr);

    // The driver as a controller driver; none without one.
    const std::shared_ptr<IControllerDriver>& GetControllerDriver() const { return FControllerDriver; }
    TControllerDriverOptions GetOptions() const { return FOptions; }

    // Elements, in index order.
    int32_t GetReadersCount() const;
    TReader* GetReaders(int32_t index) const;
    int32_t GetInputsCount() const;
    TInput* GetInputs(int32_t index) const;
    int32_t GetOutputsCount() const;
    TOutput* GetOutputs(int32_t index) const;
    int32_t GetFusesCount() const;
    TFuse* GetFuses(int32_t index) const;
    int32_t GetAccessPointsCount() const;
    TPhysicalAccessPoint* GetAccessPoints(int32_t index) const;
    TModelSet* GetReaderSet() const { return FReaders; }
    TModelSet* GetInputSet() const { return FInputs; }
    TModelSet* GetOutputSet() const { return FOutputs; }
    TModelSet* GetFuseSet() const { return FFuses; }
    TModelSet* GetAccessPointSet() const { return FAccessPoints; }
    // The attached physical doors (the doors belong to the root door collection).
    TModelSet* GetDoors() const { return FDoors; }
    int32_t GetDoorsCount() const;
    TPhysicalDoor* GetDoor(int32_t index) const;
    // The first attached door; none without one.
    TPhysicalDoor* GetFirstDoor() const;
    bool HasTurnstile() const;
    TModelSet* GetReactions() const { return FReactions; }

    // The driver's captions; empty without a controller driver.
    std::string GetReaderCaption(int32_t index) const;
    std::string GetInputCaption(int32_t index) const;
    std::string GetOutputCaption(int32_t index) const;
    std::string GetFuseCaption(int32_t index) const;

    static TControllerMode DecodeMode(int32_t state) { return static_cast<TControllerMode>(state & 0xFF); }
    static int32_t StateToHardwareState(TControllerMode mode) { return mode; }
    TControllerMode GetMode() const { return DecodeMode(GetHardwareState()); }
    void SetMode(TControllerMode mode) { SetHardwareState(StateToHardwareState(mode)); }
    void UpdateState(TControllerMode mode, TStateUpdateFlag flag) {
        UpdateHardwareState(StateToHardwareState(mode), flag);
    }

    bool GetIsCardTouchCheck() const { return FIsCardTouchCheck; }
    int32_t GetCardTouchToAlarm() const { return FCardTouchToAlarm; }
    int32_t GetLoadedCardCount() const { return FLoadedCardCount; }
    int32_t GetPhysicalMaximalTemporaryCardCount() const { return FPhysicalMaximalTemporaryCardCount; }
    int32_t GetMaximalTemporaryCardCount() const { return FMaximalTemporaryCardCount; }
    TControllerIndication GetIndication() const;
    bool GetReactionsEnabled() const { return FReactionsEnabled; }
    uint8_t GetBuzzerTimeBlocking() const { return FBuzzerTimeBlocking; }
    uint8_t GetBuzzerTimeAlarm() const { return FBuzzerTimeAlarm; }
    uint16_t GetPassageCounterLowerLimit() const { return FPassageCounterLowerLimit; }
    uint16_t GetPassageCounterUpperLimit() const { return FPassageCounterUpperLimit; }
    TDevice* GetApbMaster() const { return FApbMaster; }
    bool GetApbClmAccessDenied() const { return FApbClmAccessDenied; }
    const std::string& GetTimeZone() const { return FTimeZone; }
    const std::string& GetLoadedTimeZone() const { return FLoadedTimeZone; }
    TControllerBatteryLevel GetBatteryLevel() const { return FBatteryLevel; }
    int32_t GetBatteryVoltage() const { return FBatteryVoltage; }
    TControllerSignalStrength GetSignalStrength() const { return FSignalStrength; }
    int32_t GetSignalLevel1() const { return FSignalLevel1; }
    int32_t GetSignalLevel2() const { return FSignalLevel2; }
    TInput* GetFreePassInput() const { return FFreePassInput; }
    bool GetMainsPowerFailure() const { return FMainsPowerFailure; }
    bool GetTamperAlarm() const { return FTamperAlarm; }

    // Each stores and announces only a different value.
    void SetIsCardTouchCheck(bool value);
    void SetLoadedCardCount(int32_t value);
    void SetReactionsEnabled(bool value);
    void SetBuzzerTimeAlarm(uint8_t value);
    void SetBuzzerTimeBlocking(uint8_t value);
    void SetPassageCounterLowerLimit(uint16_t value);
    void SetPassageCounterUpperLimit(uint16_t value);
    void SetApbClmAccessDenied(bool value);
    void SetTimeZone(const std::string& value);
    void SetLoadedTimeZone(const std::string& value);
    void SetBatteryLevel(TControllerBatteryLevel value);
    void SetBatteryVoltage(int32_t value);
    void SetSignalStrength(TControllerSignalStrength value);
    void SetSignalLevel1(int32_t value);
    void SetSignalLevel2(int32_t value);
    void SetMainsPowerFailure(bool value);
    void SetTamperAlarm(bool value);
    void SetDefaultGroup(TControllerGroup* group);
    // Kept within 1..255.
    void SetCardTouchToAlarm(int32_t count);
    // Ignored when negative or above the physical maximum.
    void SetMaximalTemporaryCardCount(int32_t count);
    // Takes the driver's temporary-card maximum as the physical one (change recorded).
    void UpgradeTemporaryCardMaximum();
    // All twelve bytes recorded, one change announced, when any differs.
    void SetIndication(const TControllerIndication& indication);

    // Status reports of the drivers. A falling voltage (or weaker signal) is recorded at once, a steady or
    // rising one at most every 10 minutes.
    void UpdateBatteryLevel(TControllerBatteryLevel level, int32_t voltage);
    void UpdateSignalStrength(int32_t level1, int32_t level2);
    // The clock of the status records (the local time by default).
    void SetClock(TClock clock) { FClock = std::move(clock); }

    // Antipassback: a slave's master (an antipassback master type, or none), and on a master the input
    // of one of its slaves that switches free pass.
    void SetApbMaster(TDevice* device);
    void SetFreePassInput(TInput* input);

    // A master is set and one of the doors has antipassback.
    bool GetIsApbMasterUsed() const;
    // An elevator master serving a floor on its first access point: the floors of that elevator; else 0.
    int32_t FloorCount() const;

    // Doors: the access points a door of count access points would take (searched in index order,
    // each free or the door's own; on paired readers an even-odd pair); false when there are none.
    bool ValidateDoor(TPhysicalDoor* door, int32_t count, TPhysicalAccessPoint*& entrance,
                      TPhysicalAccessPoint*& exit);
    // An access point got a reader or a door: on an Arvelt slave the output of its reader follows it.
    void AccessPointUpdated(TPhysicalAccessPoint* point);

    // Wiring of inputs and outputs: each refused wiring raises its message and changes nothing.
    void SetInputUsage(TInput* input, TInputUsage usage, TModelObject* connectedObject);
    void SetOutputUsage(TOutput* output, TOutputUsage usage, TModelObject* connectedObject);
    // The first element, in index order, with the usage on the object; none without one.
    TInput* FindInputByUsage(TInputUsage usage, const TModelObject* object) const;
    TOutput* FindOutputByUsage(TOutputUsage usage, const TModelObject* object) const;
    // The objects the element may be connected to for the usage, in the set (emptied first).
    void GetPossibleConnectedObjectsForInput(TInput* input, TInputUsage usage, TOBSet& set);
    void GetPossibleConnectedObjectsForOutput(TOutput* output, TOutputUsage usage, TOBSet& set);

    // Groups of the controllers below this one; none without group support.
    TControllerGroupSet* GetGroups() const { return FGroups; }
    TControllerGroup* GetParentGroup() const { return FParentGroup; }
    TControllerGroup* GetDefaultGroup() const { return FDefaultGroup; }
    // A group of another controller than the parent device: "Cannot set specified group". A grouped-only
    // controller left without a group is detached and disabled.
    void SetParentGroup(TControllerGroup* group);
    TControllerGroup* GetGroupByControllerIndex(int32_t index) const;

    // The reader types of this controller's readers and of the readers of its groups' members.
    TReaderTypes GetConnectedReaderTypes() const;

    void SetEnabled(bool value) override;
    // Moving the controller also re-checks its group.
    void UpdateConnectionParameters(TPort* port, int32_t slavePhysicalId, int32_t logicalId,
                                    int32_t version) override;
    void FieldChanged(int32_t fieldId) override;

protected:
    void Setup(std::shared_ptr<IDeviceDriver> driver, TPort* port, int32_t slavePhysicalId, int32_t logicalId,
               int32_t version, TOBPersistent* driverSpecific) override;
    // New or loaded: fixed element sets, the handlers of the doors and groups, the indication upgrade.
    void AfterConstruction() override;
    void DoDestroy() override;

private:
    using TCaptionFunction = std::string (IControllerDriver::*)(int32_t) const;

    int32_t ElementCount(TModelSet* TController::*set) const;
    template <typename TElement>
    TElement* ElementAt(TModelSet* TController::*set, int32_t index) const;
    std::string ElementCaption(TCaptionFunction caption, int32_t index) const;
    TModelSet* CreateElements(int32_t classId, const std::string& prefix, int32_t count,
                              TCaptionFunction caption);
    void PopulateElements(TModelSet* set, int32_t classId, const std::string& prefix, int32_t count,
                          TCaptionFunction caption);
    void PairReadersWithAccessPoints();
    void ValidateGrouping(TDevice* previousParent);
    void SetFixedElementUsage();
    void LockElementSets(bool locked);
    void GroupsModifying(TOBPersistent* object, TOBSetModifyAction action);
    void DoorsModified(TOBPersistent* object, TOBSetModifyAction action);
    // The usage on the object is taken by no input (output) but the given one.
    bool IsInputUsageFree(const TInput* input, TInputUsage usage, const TModelObject* object) const;
    bool IsOutputUsageFree(const TOutput* output, TOutputUsage usage, const TModelObject* object) const;
    void CheckInputUsage(const TInput* input, TInputUsage usage, const TModelObject* object) const;
    void CheckOutputUsage(const TOutput* output, TOutputUsage usage, const TModelObject* object) const;
    void CreatePortsOfPortedModels();
    TController* ApbMasterController() const;
    double Now() const;
    // The indication bytes and their field ids, in table order.
    std::array<uint8_t*, 12> IndicationMembers();
    static std::array<int32_t, 12> IndicationFieldIds();
    // The stored bytes upgraded in place, without change records: an all-zero table becomes the
    // default, and a table from before the last two modes existed gets their default bytes.
    void UpgradeIndication();

    TModelSet* FAccessPoints = nullptr;
    TModelSet* FReaders = nullptr;
    TModelSet* FInputs = nullptr;
    TModelSet* FOutputs = nullptr;
    TModelSet* FFuses = nullptr;
    TModelSet* FDoors = nullptr;
    TControllerGroupSet* FGroups = nullptr;
    TControllerGroup* FParentGroup = nullptr;
    TControllerGroup* FDefaultGroup = nullptr;
    bool FIsCardTouchCheck = false;
    int32_t FCardTouchToAlarm = 0;
    uint8_t FOptions = 0;
    int32_t FLoadedCardCount = 0;
    int32_t FPhysicalMaximalTemporaryCardCount = 0;
    int32_t FMaximalTemporaryCardCount = 0;
    // The indication table, one stored byte per mode.
    uint8_t FIndicationNormal = 0;
    uint8_t FIndicationFreePass = 0;
    uint8_t FIndicationBlocking = 0;
    uint8_t FIndicationAlarm = 0;
    uint8_t FIndicationEnrollment = 0;
    uint8_t FIndicationInitialization = 0;
    uint8_t FIndicationLoading = 0;
    uint8_t FIndicationWaitingPIN = 0;
    uint8_t FIndicationAccessGranted = 0;
    uint8_t FIndicationAccessDenied = 0;
    uint8_t FIndicationGroupAccess = 0;
    uint8_t FIndicationNormalWithPIN = 0;
    TModelSet* FReactions = nullptr;
    bool FReactionsEnabled = false;
    uint8_t FBuzzerTimeBlocking = 0;
    uint8_t FBuzzerTimeAlarm = 0;
    uint16_t FPassageCounterLowerLimit = 0;
    uint16_t FPassageCounterUpperLimit = 0;
    TDevice* FApbMaster = nullptr;
    bool FApbClmAccessDenied = false;
    std::string FTimeZone;
    std::string FLoadedTimeZone;
    TControllerBatteryLevel FBatteryLevel = cblUnknown;
    int32_t FBatteryVoltage = 0;
    TControllerSignalStrength FSignalStrength = cssUnknown;
    int32_t FSignalLevel1 = 0;
    int32_t FSignalLevel2 = 0;
    TInput* FFreePassInput = nullptr;
    bool FMainsPowerFailure = false;
    bool FTamperAlarm = false;
    // Not stored.
    std::shared_ptr<IControllerDriver> FControllerDriver;
    double FBatteryRecordTime = 0;
    double FSignalRecordTime = 0;
    bool FElementsLocked = false;
    TClock FClock;
};

// Gives every controller whose driver knows its temporary-card maximum and which has none stored that
// maximum. Run by the device manager at start-up.
void UpgradeControllers();
// Finds or creates Devices and gives the groups their default codes where a code is empty. Registered
// with the root at load time.
void InitializeControllers();

} // namespace kord
