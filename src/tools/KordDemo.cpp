// Fills a database with a small demonstration building, for trying the desktop program and drawing its
// windows: this computer with its ports, two controllers, doors, rooms and a few cardholders with
// cards. A database that already holds devices is left as it is.
//   kord-demo DATA-SOURCE LOGIN PASSWORD
#include "core/access/Door.h"
#include "core/access/Room.h"
#include "core/database/OBClient.h"
#include "core/database/objects/OBTransaction.h"
#include "core/hardware/Device.h"
#include "core/hardware/Port.h"
#include "core/model/Root.h"
#include "core/personnel/Card.h"
#include "core/personnel/CardHolder.h"
#include "core/personnel/Person.h"
#include "core/personnel/PersonGroup.h"
#include "link/generic/DeviceDriver.h"
#include "link/generic/DriverSet.h"
#include "link/generic/DriverTable.h"
#include "link/generic/DriverUnit.h"
#include "link/vexa/FamilyDrivers.h"

#include <iostream>
#include <string>

using namespace kord;

namespace {

TPort* PortNamed(const TDevice* device, const std::string& name) {
    for (int32_t i = 0; i < device->GetPorts()->GetCount(); ++i)
        if (device->GetPorts()->GetPorts(i)->GetName() == name) return device->GetPorts()->GetPorts(i);
    return nullptr;
}

void MakeDemoBuilding() {
    TDevice* host = Drivers->GetDriverByType(255)->CreateDevice("Tessornet_01 host", nullptr, 0, 0, 2);
    TDeviceDriver::CreatePortsByNames(host, {"COM1", "Ethernet"}, {});
    TPort* network = PortNamed(host, "Ethernet");
    TDeviceDriver::AddNewDevice(10, "Tessornet_01", network, 1);
    TDeviceDriver::AddNewDevice(10, "Tessornet_02", network, 2);
    for (const char* name : {"Main entrance", "Office door", "Server room door", "Goods gate"})
        TModelObject::Create<TDoor>(Doors, name);
    for (const char* name : {"Lobby", "Office", "Server room"})
        TModelObject::Create<TRoom>(Rooms, name);
    auto* staff = TCardHolder::Create<TPersonGroup>(Personnel, "Staff", nullptr);
    const struct {
        const char* Name;
        const char* Card;
    } people[] = {{"Anna Berg", "AB00001001"}, {"Boris Lind", "AB00001002"}, {"Clara Holm", "AB00001003"}};
    for (const auto& person : people) {
        auto* holder = TCardHolder::Create<TPerson>(Personnel, person.Name, staff);
        TCard::Create(Cards, std::string(person.Name) + " card", person.Card)->SetCardHolder(holder);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: kord-demo DATA-SOURCE LOGIN PASSWORD\n";
        return 2;
    }
    try {
        StartDriverUnit(nullptr);
        InstallFamilyDrivers(*Drivers);
        RegisterStaticDrivers(*Drivers);
        RegisterHostDrivers(*Drivers);
        DatabaseClient().Connect(argv[2], argv[3], argv[1]);
        {
            TOBTransactionScope transaction(DatabaseClient().GetStorage());
            Root().Initialize(DatabaseClient().GetStorage());
            if (Devices->GetCount() == 0) MakeDemoBuilding();
            transaction.Commit();
        }
        Root().Reset();
        DatabaseClient().Disconnect();
        EndDriverUnit();
    } catch (const std::exception& e) {
        std::cerr << "kord-demo: " << e.what() << std::endl;
        return 1;
    }
    return 0;
}
