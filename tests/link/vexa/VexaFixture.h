/*
 * Builds controllers for three kinds of driver and turns a memory-map controller into a byte image
 * together with a mask of the bytes its driver wrote. A test makes a master with NewMaster if it
 * needs one, adds controllers with NewVexa and passes driver and controller to Generate. Devices
 * and images are made in transactions on the test's storage, so the base fixture must be set up
 * before any of this.
 */
#pragma once
// Memory-map controllers over the access model: a group master whose default group takes lite
// controllers on its bus, and drivers that build the images without a connection manager.
#include "link/tables/LinkAccessFixture.h"

#include "core/hardware/ControllerGroup.h"
#include "core/hardware/Port.h"
#include "core/hardware/Reader.h"
#include "link/framework/DeviceDriverData.h"
#include "link/tables/DriverAccess.h"
#include "link/vexa/VexaLiteDriver.h"

#include <memory>
#include <string>

namespace kord::test {

// A memory-map controller with the base tables only: what the base driver writes.
class TBaseVexaDriver : public TVexaDriver {
public:
    TBaseVexaDriver() : TVexaDriver("Dravo62 device driver", 20, "Dravo62", 0x8000) { FTableStart = 1280; }
    TControllerTableLimits GetMaximalCounts(TDevice*) override { return {}; }
    // Nothing is activated and the callback is not called; count is passed by reference, so it is
    // set to zero explicitly.
    void ActivateCards(TDevice*, const TCardActivationParameter&, TCardOperationFinished,
                       int32_t& count) override {
        count = 0;
    }
    bool DeactivateCard(TDevice*, TCard*, TCardOperationFinished) override { return false; }
};

// The master of a controller group: it takes groups and holds 1000 cards.
class TGroupMasterDriver : public T53Driver {
public:
    TGroupMasterDriver() : T53Driver("Kelm-B5 device driver", 10, "Kelm-B5") {
        FOptions = doSupportGroups;
        FTemporaryCardMaximalCount = 100;
    }
    // The master is no memory-map controller: its own data is a plain record without an image, so
    // it is not a controller to pass to Generate.
    TOBPersistent* CreateDriverSpecific(TOBStorage* storage) override {
        return TControllerDriverSpecific::Create(storage);
    }
    void SetState(TDevice*) override {}
    void StoreString(TDevice*) override {}
    TControllerTableLimits GetMaximalCounts(TDevice*) override {
        TControllerTableLimits limits;
        limits.Cards = 1000;
        return limits;
    }
    void ActivateCards(TDevice*, const TCardActivationParameter&, TCardOperationFinished,
                       int32_t& count) override {
        count = 0;
    }
    bool DeactivateCard(TDevice*, TCard*, TCardOperationFinished) override { return false; }
};

class VexaModelTest : public LinkAccessTest {
protected:
    void SetUp() override {
        LinkAccessTest::SetUp();
        BaseDriver = TDeviceDriver::Create<TBaseVexaDriver>(nullptr);
        LiteDriver =
            TDeviceDriver::Create<TVexaLiteDriver>(nullptr, "Dravo62 Lite device driver", 11, "Dravo62 Lite");
        MasterDriver = TDeviceDriver::Create<TGroupMasterDriver>(nullptr);
    }

    // A device of the driver in Devices, or on the master's bus.
    TController* NewVexa(TDeviceDriver& driver, const std::string& name, TController* master = nullptr) {
        TController* controller = nullptr;
        InTransaction([&] {
            // Controllers of one master share its bus port. The first call creates it, and later
            // calls find it by its media number 2.
            TPort* port = master ? master->GetPortByMedia(2) : nullptr;
            if (master && !port) {
                TDeviceDriver::CreatePortsByNames(master, {"RS 485"}, {2});
                port = master->GetPortByMedia(2);
            }
            // A controller on a bus is placed by its port and gets no parent collection; one
            // without a master goes into Devices.
            controller = TController::Create(master ? nullptr : Devices, name, driver.GetInterface(), port, 3,
                                             1, 0x0320, driver.CreateDriverSpecific(Storage.get()));
            driver.CreatePorts(controller);
            if (master) controller->SetParentGroup(master->GetDefaultGroup());
        });
        return controller;
    }
    TController* NewMaster(const std::string& name = "Tessornet_01") { return NewVexa(*MasterDriver, name); }

    // The image of a generation, with its mask.
    struct TImage {
        // Bytes and Mask have the same length and offsets. Access goes through at(), so a wrong
        // offset throws instead of reading past the end.
        std::vector<uint8_t> Bytes, Mask;
        uint8_t operator[](std::size_t offset) const { return Bytes.at(offset); }
        bool Marked(std::size_t offset) const { return Mask.at(offset) != 0; }
    };
    TImage Generate(TVexaDriver& driver, TController* controller, bool loadAccess) {
        TImage image;
        // InitMemory comes before the generation so that the result shows one generation alone.
        // Both arrays are copied, so the image stays as it was when the controller's map changes
        // later.
        InTransaction([&] {
            TVexaDriverSpecific& map = TVexaDriver::GetVexaMap(controller);
            map.InitMemory();
            driver.GenerateMemoryMap(controller, loadAccess);
            image.Bytes.assign(map.GetMemoryMap(0), map.GetMemoryMap(0) + map.GetMemorySize());
            image.Mask.assign(map.GetMemoryUsage(0), map.GetMemoryUsage(0) + map.GetMemorySize());
        });
        return image;
    }

    std::shared_ptr<TBaseVexaDriver> BaseDriver;
    std::shared_ptr<TVexaLiteDriver> LiteDriver;
    std::shared_ptr<TGroupMasterDriver> MasterDriver;
};

} // namespace kord::test
