#pragma once
// The base of every driver: one object per device model that names the model, creates its devices and
// their ports, and carries out the hardware operations the model asks for. The model holds a driver
// only through IDeviceDriver (the interface object each driver hands out, which forwards every call to
// the driver and keeps it alive); code of the drivers reaches the driver behind an interface with
// GetDriverObject.
#include "core/hardware/DeviceDriver.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

namespace kord {

class TDevice;
class TDeviceDriver;
class TDriverSet;
class TModelObject;
class TOBPersistent;
class TOBStorage;
class TPort;

extern const char* const SIncorrectCall;
// The name of the computer's network port and of the ports that the model reaches over IP.
extern const char* const SEthernetPortName;

// What every forwarding interface of a driver shares: the driver behind it.
class TDriverInterfaceBase {
public:
    explicit TDriverInterfaceBase(TDeviceDriver& driver) : FDriver(driver) {}
    virtual ~TDriverInterfaceBase() = default;
    TDeviceDriver& GetDriverObject() const { return FDriver; }

protected:
    TDeviceDriver& FDriver;
};

// The IDeviceDriver (or a descendant interface) of a driver, forwarding to its operations.
template <class I = IDeviceDriver>
class TDeviceDriverInterface : public I, public TDriverInterfaceBase {
public:
    using TDriverInterfaceBase::TDriverInterfaceBase;
    std::string GetName() const override;
    int32_t GetTypeCode() const override;
    std::string GetTypeName() const override;
    TDevice* GetServiceDevice(TDevice* device) override;
    void Synchronize(TDevice* device, int32_t retryCountByCrcCheck, bool generateEventIfFailed,
                     bool loadAccess) override;
    void SpecialCommand(TDevice* device, int32_t commandCode, const std::vector<uint8_t>& data) override;
    void SetState(TDevice* device) override;
    void CalculateMemoryUsage(TDevice* device, TDeviceMemoryUsageObject* usage) override;
    bool ElementCommand(TDevice* device, TModelObject* element, TPhysicalDoorCommand command,
                        TObjectId call) override;
};

class TDeviceDriver : public std::enable_shared_from_this<TDeviceDriver> {
public:
    // Makes a driver of class T and, when a set is given, appends it to the set.
    template <class T, class... TArgs>
    static std::shared_ptr<T> Create(TDriverSet* driverSet, TArgs&&... args);

    TDeviceDriver(std::string name, int32_t typeCode, std::string typeName);
    virtual ~TDeviceDriver() = default;
    TDeviceDriver(const TDeviceDriver&) = delete;
    TDeviceDriver& operator=(const TDeviceDriver&) = delete;

    TDriverSet* GetDriverSet() const { return FDriverSet; }
    const std::string& GetName() const { return FName; }
    int32_t GetTypeCode() const { return FTypeCode; }
    const std::string& GetTypeName() const { return FTypeName; }
    int32_t GetCardCodeLength() const { return FCardCodeLength; }
    // Devices of this driver are not activated by the device manager.
    bool GetNoInquiry() const { return FNoInquiry; }
    // The interface the model holds; it keeps the driver alive.
    std::shared_ptr<IDeviceDriver> GetInterface();

    // A new persistent driver-specific object for a new device in the storage, or none.
    virtual TOBPersistent* CreateDriverSpecific(TOBStorage* storage) = 0;
    virtual void UpdateDeviceVersion(TDevice*, int32_t) {}
    // A new device of this model in Devices, connected to the port when one is given.
    virtual TDevice* CreateDevice(const std::string& name, TPort* port, int32_t address, int32_t logicalId,
                                  int32_t version) = 0;
    virtual void CreatePorts(TDevice* device) = 0;
    virtual TDevice* GetServiceDevice(TDevice* device) = 0;
    virtual void Synchronize(TDevice*, int32_t, bool, bool) {}
    // Command 5 of every family writes the data as the device's new firmware.
    virtual void SpecialCommand(TDevice* device, int32_t commandCode, const std::vector<uint8_t>& data);
    virtual void SetState(TDevice* device) = 0;
    virtual bool ElementCommand(TDevice* device, TModelObject* element, TPhysicalDoorCommand command,
                                TObjectId call);
    // Stores the device's name where the model keeps it outside the database (the device, the settings).
    virtual void StoreString(TDevice* device) = 0;
    virtual void CalculateMemoryUsage(TDevice*, TDeviceMemoryUsageObject*) {}

    // The first card-code-length bytes as upper-case hexadecimal text, first byte first.
    std::string EncodeCard(std::span<const uint8_t> data) const;
    // Creates the ports of the names that the device lacks: local ports without medias, device ports
    // with the media at the same index otherwise. An empty list removes every port. Raises
    // SIncorrectCall when medias is neither empty nor as long as names.
    static void CreatePortsByNames(TDevice* device, const std::vector<std::string>& names,
                                   const std::vector<uint8_t>& medias);
    // The smallest logical identifier from 0 up that no device of Devices uses.
    static int32_t GetUniqueLogicalId();
    // Hand-overs to the connection manager; nothing happens without one.
    static bool InquiryDevice(TDevice* device, bool enable);
    static void SetDate(TDevice* device);
    // Only for a device that is its own service device.
    static void SetDeviceTimeSynchronization(TDevice* device, bool enable);
    // A new device of the type with its ports, named uniquely among Devices; none when no driver is
    // registered for the type. Inside the caller's transaction.
    static TDevice* AddNewDevice(int32_t typeCode, const std::string& name, TPort* port, int32_t address);
    // The port under which a new device of the type goes when the operator selected the object in the
    // hardware tree (a device, a port or a port's device list); none when it may not go there.
    static TPort* GetPortForDevice(int32_t typeCode, TOBPersistent* selected);

protected:
    // The interface object that GetInterface hands out; controller drivers give a richer one.
    virtual IDeviceDriver& InterfaceObject() { return FInterface; }
    void SetNoInquiry(bool value) { FNoInquiry = value; }

private:
    TDriverSet* FDriverSet = nullptr;
    std::string FName;
    int32_t FTypeCode;
    std::string FTypeName;
    int32_t FCardCodeLength = 5;
    bool FNoInquiry = false;
    TDeviceDriverInterface<> FInterface{*this};
};

// The driver behind an interface that a driver handed out; none for any other implementation.
TDeviceDriver* GetDriverObject(const IDeviceDriver* driver);

void AddDriverToSet(TDriverSet& set, std::shared_ptr<TDeviceDriver> driver);

template <class T, class... TArgs>
std::shared_ptr<T> TDeviceDriver::Create(TDriverSet* driverSet, TArgs&&... args) {
    static_assert(std::is_base_of_v<TDeviceDriver, T>);
    auto driver = std::make_shared<T>(std::forward<TArgs>(args)...);
    if (driverSet) {
        driver->FDriverSet = driverSet;
        AddDriverToSet(*driverSet, driver);
    }
    return driver;
}

template <class I>
std::string TDeviceDriverInterface<I>::GetName() const {
    return FDriver.GetName();
}
template <class I>
int32_t TDeviceDriverInterface<I>::GetTypeCode() const {
    return FDriver.GetTypeCode();
}
template <class I>
std::string TDeviceDriverInterface<I>::GetTypeName() const {
    return FDriver.GetTypeName();
}
template <class I>
TDevice* TDeviceDriverInterface<I>::GetServiceDevice(TDevice* device) {
    return FDriver.GetServiceDevice(device);
}
template <class I>
void TDeviceDriverInterface<I>::Synchronize(TDevice* device, int32_t retryCountByCrcCheck,
                                            bool generateEventIfFailed, bool loadAccess) {
    FDriver.Synchronize(device, retryCountByCrcCheck, generateEventIfFailed, loadAccess);
}
template <class I>
void TDeviceDriverInterface<I>::SpecialCommand(TDevice* device, int32_t commandCode,
                                               const std::vector<uint8_t>& data) {
    FDriver.SpecialCommand(device, commandCode, data);
}
template <class I>
void TDeviceDriverInterface<I>::SetState(TDevice* device) {
    FDriver.SetState(device);
}
template <class I>
void TDeviceDriverInterface<I>::CalculateMemoryUsage(TDevice* device, TDeviceMemoryUsageObject* usage) {
    FDriver.CalculateMemoryUsage(device, usage);
}
template <class I>
bool TDeviceDriverInterface<I>::ElementCommand(TDevice* device, TModelObject* element,
                                               TPhysicalDoorCommand command, TObjectId call) {
    return FDriver.ElementCommand(device, element, command, call);
}

} // namespace kord
