#pragma once
// A door attached to a controller: its logical entrance and exit are served by one or two physical
// access points of that controller. A physical door can be a turnstile, which fixes the wiring of the
// controller's first inputs and outputs.
#include "core/access/Door.h"
#include "core/hardware/Input.h"
#include "core/hardware/Output.h"

#include <array>

namespace kord {

class TController;
class TDoorConnectionTemplate;
class TPhysicalAccessPoint;

enum TAntipassbackType : uint32_t {
    apbNone,
    apbCommon,
    apbSoft
};

extern int32_t _PhysicalDoor;
extern int32_t _PhysicalDoor_PhysicalEntrance;
extern int32_t _PhysicalDoor_PhysicalExit;
extern int32_t _PhysicalDoor_Antipassback;
extern int32_t _PhysicalDoor_PinEnterTime;
extern int32_t _PhysicalDoor_Controller;
extern int32_t _PhysicalDoor_QuickPassEnabled;
extern int32_t _PhysicalDoor_IsTurnstile;
extern int32_t _PhysicalDoor_ConnectionTemplate;
extern int32_t _PhysicalDoorSet;

extern const char* const SCannotAssignControlPanelToDoor;
extern const char* const STurnstileWithImpulseControl;

// The physical access points a door of each type takes.
inline constexpr std::array<int32_t, 2> PhysicalDoorAccessPointCounts = {1, 2};
// The usage a turnstile gives each of the controller's first inputs (0: left free) and outputs.
inline constexpr std::array<TInputUsage, 8> TurnstileInputConfiguration = {
    iuUnused,        iuTurnstileSensors, iuTurnstileRte,  iuTurnstileFreePassBlocking,
    iuTurnstileLEDs, iuTurnstileLEDs,    iuTurnstileLEDs, iuTurnstileLEDs};
inline constexpr std::array<TOutputUsage, 4> TurnstileOutputConfiguration = {
    ouLock, ouLock, ouTurnstileEmergencyExit, ouTurnstileBlocking};

class TPhysicalDoor : public TDoor {
public:
    static void InitMetadata();

    TPhysicalAccessPoint* GetPhysicalEntrance() const { return FPhysicalEntrance; }
    TPhysicalAccessPoint* GetPhysicalExit() const { return FPhysicalExit; }
    // 0 the entrance, 1 the exit; other indexes raise "Invalid index".
    TPhysicalAccessPoint* GetPhysicalAccessPoint(int32_t index) const;
    TController* GetController() const { return FController; }
    TAntipassbackType GetAntipassback() const { return FAntipassback; }
    int32_t GetPinEnterTime() const { return FPinEnterTime; }
    bool GetQuickPassEnabled() const { return FQuickPassEnabled; }
    bool GetIsTurnstile() const { return FIsTurnstile; }
    // The door connection template last applied.
    TDoorConnectionTemplate* GetConnectionTemplate() const { return FConnectionTemplate; }

    // Attaches the door to the controller (none detaches it) on the access points the controller can
    // give it; "Cannot assign control panel to door" when it has none free.
    void SetController(TController* controller);
    // Whether the controller could take the door with that type.
    bool ValidateController(TController* controller, TDoorType doorType);
    // Takes count access points of the controller (none without one); false when it cannot.
    bool AssignPhysicalAccessPoints(int32_t count);
    void SetPhysicalEntrance(TPhysicalAccessPoint* point);
    void SetPhysicalExit(TPhysicalAccessPoint* point);

    // The logical point that the physical one serves (none when it serves neither side), and back.
    TAccessPoint* GetCorrespondAccessPoint(const TPhysicalAccessPoint* point) const;
    TPhysicalAccessPoint* GetCorrespondPhysicalAccessPoint(const TAccessPoint* point) const;

    void SetAntipassback(TAntipassbackType type);
    // Kept within 0..255.
    void SetPinEnterTime(int32_t value);
    void SetQuickPassEnabled(bool value);
    void SetConnectionTemplate(TDoorConnectionTemplate* connectionTemplate);
    void SetIsTurnstile(bool value);
    // Sets (or resets) the turnstile wiring of the controller's first inputs and outputs.
    void EnableTurnstileConfiguration(bool enable);
    // What a turnstile output of that index drives: 0 the entrance, 1 the exit, else the controller.
    TModelObject* GetConnectedObjectForTurnstile(int32_t outputIndex) const;

    // A floor of an elevator: only elevator masters take floors.
    virtual bool IsFloor() const { return false; }

    std::string GetDoorTypeString() const override;
    void AccessPointNameChanged(TAccessPoint* point) override;
    // An attached door takes or frees its second access point.
    void SetDoorType(TDoorType type) override;

protected:
    void DoDestroy() override;

private:
    friend class TController;

    void SetPhysicalSide(int32_t side, TPhysicalAccessPoint* point);
    // Usage iuUnused on the controller, shunting off.
    void ResetInput(TInput* input);

    TPhysicalAccessPoint* FPhysicalEntrance = nullptr;
    TPhysicalAccessPoint* FPhysicalExit = nullptr;
    TAntipassbackType FAntipassback = apbNone;
    int32_t FPinEnterTime = 0;
    TController* FController = nullptr;
    bool FQuickPassEnabled = false;
    bool FIsTurnstile = false;
    TDoorConnectionTemplate* FConnectionTemplate = nullptr;
};

class TPhysicalDoorSet : public TModelSet {
public:
    static void InitMetadata();
    static TPhysicalDoorSet* Create(TModelObject* owner, bool uniqueNames, int32_t itemClassId = -1);

    TPhysicalDoor* GetDoor(int32_t index) const { return GetItemsAs<TPhysicalDoor>(index); }
};

} // namespace kord
