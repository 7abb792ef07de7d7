#pragma once
// The Zorvan family: single-door IP controllers with three inputs and one relay, reached over Ethernet
// only. Their memory holds the tables from 1280 on, written in pieces of any size, and only permanent
// cards; the event log lives apart from the tables, so the card room is not checked against it.
#include "link/framework/ModelDriver.h"
#include "link/vexa/VexaFullDriver.h"

namespace kord {

class TZorvanBaseDriver : public TModelDriver<TVexaFullDriver> {
public:
    explicit TZorvanBaseDriver(const char* className);

    // "Ethernet" (media 3), connected to the master.
    void CreatePorts(TDevice* device) override;
    // 31768 cards from firmware 6.00 on, 8192 before.
    int32_t GetMaximalCards(TDevice* device) override;
    int32_t GetMaximalTemporaryCards(TDevice*) override { return IpFamilyTemporaryCards; }
    void UpdateDeviceVersion(TDevice* device, int32_t version) override {
        TControllerDriver::UpdateDeviceVersion(device, version);
    }
};

class TZorvanDriver : public TZorvanBaseDriver {
public:
    TZorvanDriver();
};

class TBriscaDriver : public TZorvanBaseDriver {
public:
    TBriscaDriver();
};

class TYaldenDriver : public TZorvanBaseDriver {
public:
    TYaldenDriver();
};

} // namespace kord
