#pragma once
// The modules on the RS-485 bus of an elevator master: relay modules that switch the floor buttons and
// the readers in the cars. They hold no tables of their own; the connection manager reaches them in
// transit through their master.
#include "link/framework/ControllerDriver.h"

namespace kord {

struct TDriverTableRow;

extern const char* const SElevatorSlavePortName;

class TElevatorSlaveDriver : public TControllerDriver {
public:
    // The model's element counts are those of its device type.
    explicit TElevatorSlaveDriver(const TDriverTableRow& row);

    // A memory image of 0x80000 bytes.
    TOBPersistent* CreateDriverSpecific(TOBStorage* storage) override;
    // "RS 485" (media 2), connected to the master.
    void CreatePorts(TDevice* device) override;
    // The owner of the device port the module is connected to, else the module itself.
    TDevice* GetServiceDevice(TDevice* device) override;
    TControllerTableLimits GetMaximalCounts(TDevice*) override { return {}; }
    void ActivateCards(TDevice*, const TCardActivationParameter&, TCardOperationFinished,
                       int32_t& count) override {
        count = 0;
    }
    bool DeactivateCard(TDevice*, TCard*, TCardOperationFinished) override { return false; }
    void SetState(TDevice* device) override;
    void StoreString(TDevice*) override {}
};

class TElevatorRelayModuleDriver : public TElevatorSlaveDriver {
public:
    TElevatorRelayModuleDriver();
};

class TElevatorReaderMiniDriver : public TElevatorSlaveDriver {
public:
    TElevatorReaderMiniDriver();
};

class TElevatorReaderWiegandDriver : public TElevatorSlaveDriver {
public:
    TElevatorReaderWiegandDriver();
};

} // namespace kord
