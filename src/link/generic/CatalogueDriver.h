#pragma once
// The driver of a device model known by its row of the driver table alone, which serves the model until
// its family's protocol driver takes the row over: it names the model, creates its devices (a
// controller with the element counts of its type and the driver-specific object of its family, the
// serial enrolment reader as a local reader) and has no hardware operations of its own. It is what the
// desktop needs of a driver (names, counts, placing new devices).
#include "link/generic/DeviceDriver.h"
#include "link/generic/DriverTable.h"

namespace kord {

struct TDeviceTypeInfo;

class TCatalogueDriver : public TDeviceDriver {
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

    // The element counts of the model's type.
    int32_t GetReadersCount() const;
    int32_t GetAccessPointsCount() const;
    int32_t GetInputsCount() const;
    int32_t GetOutputsCount() const;
    int32_t GetFusesCount() const;

protected:
    IDeviceDriver& InterfaceObject() override;

private:
    class TControllerInterface : public TDeviceDriverInterface<IControllerDriver> {
    public:
        using TDeviceDriverInterface<IControllerDriver>::TDeviceDriverInterface;
        int32_t GetReadersCount() const override { return Catalogue().GetReadersCount(); }
        int32_t GetAccessPointsCount() const override { return Catalogue().GetAccessPointsCount(); }
        int32_t GetInputsCount() const override { return Catalogue().GetInputsCount(); }
        int32_t GetOutputsCount() const override { return Catalogue().GetOutputsCount(); }
        int32_t GetFusesCount() const override { return Catalogue().GetFusesCount(); }
        uint64_t GetInputUsages() const override { return 0; }
        uint64_t GetOutputUsages() const override { return 0; }
        TControllerDriverOptions GetOptions() const override { return 0; }
        std::string GetInputCaption(int32_t) const override { return {}; }
        std::string GetFuseCaption(int32_t) const override { return {}; }
        std::string GetOutputCaption(int32_t) const override { return {}; }
        std::string GetReaderCaption(int32_t) const override { return {}; }
        int32_t GetTemporaryCardMaximalCount() const override { return 0; }

    private:
        const TCatalogueDriver& Catalogue() const { return static_cast<const TCatalogueDriver&>(FDriver); }
    };

    TDriverTableRow FRow;
    const TDeviceTypeInfo* FTypeInfo;
    TControllerInterface FControllerInterface{*this};
};

} // namespace kord
