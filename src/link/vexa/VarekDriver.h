#pragma once
// The Varek family: two-door IP controllers with eight inputs and four relays. Like the Zorvan family
// their memory holds the tables from 1280 on, written in pieces of any size, and only permanent cards,
// and they take up to 1000 temporary cards. Most models have an RS-485 bus beside their Ethernet port;
// the Cendra and the Tessor NX41 are reached over Ethernet only.
#include "link/framework/ModelDriver.h"
#include "link/vexa/VexaFullDriver.h"

namespace kord {

class TVarekBaseDriver : public TModelDriver<TVexaFullDriver> {
public:
    TVarekBaseDriver(const char* className, bool ethernetOnly);

    // "RS485" (media 1) and "Ethernet" (media 3); the Ethernet port is connected to the master when the
    // controller itself is connected through a port of that name, else the RS485 port. The models on
    // Ethernet only have just that port, connected to the master.
    void CreatePorts(TDevice* device) override;
    // The device on the RS485 bus at the address.
    TDevice* GetSubDevice_2012(TDevice* device, int32_t busAddress) override;
    // 31768 cards from firmware 6.00 on, 8192 before.
    int32_t GetMaximalCards(TDevice* device) override;
    int32_t GetMaximalTemporaryCards(TDevice*) override { return IpFamilyTemporaryCards; }

private:
    bool FEthernetOnly;
};

class TVarekDriver : public TVarekBaseDriver {
public:
    TVarekDriver();
};

class TGalvorNet10PDriver : public TVarekBaseDriver {
public:
    TGalvorNet10PDriver();
};

class TGalvorNet10M3Driver : public TVarekBaseDriver {
public:
    TGalvorNet10M3Driver();
};

class TUstelDriver : public TVarekBaseDriver {
public:
    TUstelDriver();
};

class TCendraDriver : public TVarekBaseDriver {
public:
    TCendraDriver();
};

class TTessorNX41Driver : public TVarekBaseDriver {
public:
    TTessorNX41Driver();
};

} // namespace kord
