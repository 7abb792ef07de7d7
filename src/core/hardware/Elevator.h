#pragma once
// An elevator: a set of floors, each a one-sided physical door on an access point of an elevator-master
// controller. Floors live in the root door collection and change only through the floor count.
#include "core/hardware/PhysicalDoor.h"

namespace kord {

class TElevator;

extern int32_t _Elevator;
extern int32_t _Elevator_Floors;
extern int32_t _Elevator_Controller;
extern int32_t _Elevator_FloorSelectionTimeout;
extern int32_t _Floor;

extern const char* const SCannotAssignElevatorToControlPanel;

// The root collection of elevators (unique names); none before the root is initialised.
extern TModelSet* Elevators;

class TFloor : public TPhysicalDoor {
public:
    static void InitMetadata();

    // The elevator that lists the floor (searched in Elevators when not known yet); none without one.
    TElevator* GetElevator() const;
    // The position in its elevator's floors; -1 without an elevator.
    int32_t GetFloorIndex() const;
    // "RM<index div 8>-R<index mod 8 + 1>".
    std::string GetFloorCaption() const;

    bool IsFloor() const override { return true; }
    // Floors are one-sided: any other type is ignored.
    void SetDoorType(TDoorType type) override;
    // The entrance takes the same name.
    void SetName(const std::string& name) override;

private:
    friend class TElevator;

    mutable TElevator* FElevator = nullptr;
};

class TElevator : public TModelObject {
public:
    static void InitMetadata();

    TPhysicalDoorSet* GetFloors() const { return FFloors; }
    int32_t GetFloorCount() const;
    TFloor* GetFloor(int32_t index) const;
    TController* GetController() const { return FController; }
    int32_t GetFloorSelectionTimeout() const { return FFloorSelectionTimeout; }

    // New floors are named "<elevator> - output NN" (made unique among the doors) and attached to the
    // elevator's controller; floors past the count are deleted, last first.
    void SetFloorCount(int32_t count);
    // -1 switches the open-time control of the first floor off.
    void SetFloorSelectionTimeout(int32_t value);
    // "Cannot assign elevator to control panel" when the controller cannot take every floor.
    void SetController(TController* controller);
    // None, the current one, or an elevator master with an access point per floor and no door yet.
    bool ValidateController(TController* controller) const;
    // Floors that still carry their generated names follow the new name.
    void SetName(const std::string& name) override;

    // "<elevator> - output NN" for the floor index.
    static std::string FloorName(const std::string& elevatorName, int32_t index);

protected:
    void DoCreate(TModelSet* set, const std::string& name) override;
    void AfterConstruction() override;
    void DoDestroy() override;

private:
    void LockFloors(bool locked);
    void UpdateOpenTime();

    TPhysicalDoorSet* FFloors = nullptr;
    TController* FController = nullptr;
    int32_t FFloorSelectionTimeout = 0;
    // Not stored: while set, the floor set takes additions and deletions.
    bool FFloorsUnlocked = false;
};

// Finds or creates the root collection Elevators. Run at load time with the controllers.
void InitializeElevators();

} // namespace kord
