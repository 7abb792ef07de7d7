#pragma once
// The test program as a workstation of the controller service's database: logged on as the
// administrator the new database got, with the drivers registered as the desktop program has them (the
// hardware is not managed here, so device operations become remote calls).
#include "core/database/OBClient.h"
#include "core/database/objects/OBTransaction.h"
#include "core/hardware/Controller.h"
#include "core/hardware/Host.h"
#include "core/hardware/Port.h"
#include "core/model/Root.h"
#include "link/families/FamilyDrivers.h"
#include "link/framework/DeviceDriver.h"
#include "link/framework/DriverSet.h"
#include "link/framework/DriverTable.h"
#include "link/framework/DriverUnit.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace kord::test {

class TServiceWorkstation {
public:
    // adminFile: the administrator's login and password, one line each. familyDrivers: the controllers get
    // the drivers of their families, as the service has them, so that this program can make their images.
    TServiceWorkstation(const std::string& connectionString, const std::filesystem::path& adminFile,
                        bool familyDrivers = false) {
        std::ifstream in(adminFile);
        std::string name, password;
        std::getline(in, name);
        std::getline(in, password);
        StartDriverUnit();
        if (familyDrivers) InstallFamilyDrivers(*Drivers);
        RegisterStaticDrivers(*Drivers);
        RegisterHostDrivers(*Drivers);
        DatabaseClient().Connect(name, password, connectionString);
        InTransaction([] { Root().Initialize(DatabaseClient().GetStorage()); });
    }
    ~TServiceWorkstation() {
        Root().Reset();
        if (DatabaseClient().GetConnected()) DatabaseClient().Disconnect();
        EndDriverUnit();
    }
    TServiceWorkstation(const TServiceWorkstation&) = delete;
    TServiceWorkstation& operator=(const TServiceWorkstation&) = delete;

    TOBStorage& Storage() { return DatabaseClient().GetStorage(); }

    template <class Fn>
    void InTransaction(Fn&& fn) {
        TOBTransactionScope scope(DatabaseClient().GetStorage());
        fn();
        scope.Commit();
    }

    // The host's port of that name; the host is made with its ports when the database has none.
    TPort* HostPort(const std::string& name) {
        if (!Host) {
            TDeviceDriver::AddNewDevice(255, "Tessornet_01 host", nullptr, 0);
            if (Host) TDeviceDriver::CreatePortsByNames(Host, {"Ethernet"}, {});
        }
        for (int32_t i = 0; Host && i < Host->GetPorts()->GetCount(); ++i)
            if (Host->GetPorts()->GetPorts(i)->GetName() == name) return Host->GetPorts()->GetPorts(i);
        return nullptr;
    }

    // A Corra controller (type 10) on the host's network; in the caller's transaction.
    TController* AddCorra(const std::string& name, const std::string& serial) {
        auto* corra =
            dynamic_cast<TController*>(TDeviceDriver::AddNewDevice(10, name, HostPort("Ethernet"), 0));
        if (corra) {
            corra->SetSerial(serial);
            corra->SetInquiryPeriod(5000);
        }
        return corra;
    }
};

} // namespace kord::test
