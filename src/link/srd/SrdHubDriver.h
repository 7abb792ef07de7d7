#pragma once
// A hub of a radio-bus installation: it extends the radio network of its master and holds no access data
// of its own, so it takes no cards.
#include "link/framework/ControllerDriver.h"

namespace kord {

struct TDriverTableRow;

class TSrdHubDriver : public TControllerDriver {
public:
    explicit TSrdHubDriver(const TDriverTableRow& row);

    // A memory image of the hub's memory size.
    TOBPersistent* CreateDriverSpecific(TOBStorage* storage) override;
    // "Ethernet" (medium 3, connected to the master).
    void CreatePorts(TDevice* device) override;
    // The owner of the device port the hub is connected to, else the hub itself.
    TDevice* GetServiceDevice(TDevice* device) override;
    // The device on the radio port at the address.
    TDevice* GetSubDevice_2012(TDevice* device, int32_t busAddress) override;
    TControllerTableLimits GetMaximalCounts(TDevice*) override { return {}; }
    void ActivateCards(TDevice*, const TCardActivationParameter&, TCardOperationFinished,
                       int32_t& count) override {
        count = 0;
    }
    bool DeactivateCard(TDevice*, TCard*, TCardOperationFinished) override { return false; }
    void SetState(TDevice*) override {}
    void StoreString(TDevice*) override {}
};

// "Tessor HB E", "Tessor HB W", "Galvor-Hub-Ethernet" and "Galvor-Hub-WiFi".
class TLunetDriver : public TSrdHubDriver {
public:
    TLunetDriver();
};

class TRovanDriver : public TSrdHubDriver {
public:
    TRovanDriver();
};

class TMorvaDriver : public TSrdHubDriver {
public:
    TMorvaDriver();
};

class TOlvarDriver : public TSrdHubDriver {
public:
    TOlvarDriver();
};

} // namespace kord
