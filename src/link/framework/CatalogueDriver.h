#pragma once
// The driver of a device model known by its row of the driver table alone, which serves the model until
// its family's protocol driver takes the row over: it names the model, creates its devices (a
// controller with the element counts of its type and the driver-specific object of its family, the
// serial enrolment reader as a local reader) and has no hardware operations of its own. It is what the
// desktop needs of a driver (names, counts, placing new devices), and as a controller driver it takes
// the controllers' log records and states.
#include "link/framework/ControllerDriver.h"
#include "link/framework/DriverTable.h"

namespace kord {

struct TDeviceTypeInfo;

class TCatalogueDriver : public TControllerDriver {
public:
    explicit TCatalogueDriver(const TDriverTableRow& row);

    const TDriverTableRow& GetRow() const { return FRow; }
    // Whether the model is a controller (every family but the enrolment reader's).
    bool IsController() const;

    TOBPersistent* CreateDriverSpecific(TOBStorage* storage) override;
    TDevice* CreateDevice(const std::string& name, TPort* port, int32_t address, int32_t logicalId,
                          int32_t version) override;
    // The ports come with the family's driver.
    void CreatePorts(TDevice*) override {}
    // Itself, or for a device on a bus of another device, the service device of that device.
    TDevice* GetServiceDevice(TDevice* device) override;
    void SetState(TDevice*) override {}
    void StoreString(TDevice*) override {}
    // The version stays as the tree has it until the family's driver reads it.
    void UpdateDeviceVersion(TDevice*, int32_t) override {}
    // No tables are loaded through the row alone: no limits, no memory usage, no cards.
    TControllerTableLimits GetMaximalCounts(TDevice*) override { return {}; }
    void CalculateMemoryUsage(TDevice*, TDeviceMemoryUsageObject*) override {}
    // One operation, failed at once: the controller does not get the cards it should hold.
    void ActivateCards(TDevice* device, const TCardActivationParameter&, TCardOperationFinished finished,
                       int32_t& count) override;
    bool DeactivateCard(TDevice*, TCard*, TCardOperationFinished) override { return false; }

protected:
    IDeviceDriver& InterfaceObject() override;

private:
    TDriverTableRow FRow;
    const TDeviceTypeInfo* FTypeInfo;
};

} // namespace kord
