#pragma once
// A device of the installation (the computer, a controller, a hub, a desktop reader): a handled element
// with its type, firmware version, bus addresses and polling parameters, bound to the driver of its type.
// Devices form a tree: each owns ports, and each device but the top-level ones is connected to one port
// of its parent. A disabled device has only disabled devices below it.
#include "core/hardware/DeviceDriver.h"
#include "core/hardware/HandledElement.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kord {

class TPort;
class TPortSet;
class TDeviceSet;

extern int32_t _Device;
extern int32_t _Device_TypeCode;
extern int32_t _Device_TypeName;
extern int32_t _Device_Version;
extern int32_t _Device_Ports;
extern int32_t _Device_ConnectedPort;
extern int32_t _Device_Enabled;
extern int32_t _Device_DriverSpecificInfo;
extern int32_t _Device_LogicalId;
extern int32_t _Device_SlavePhysicalId;
extern int32_t _Device_MasterPhysicalId;
extern int32_t _Device_State;
extern int32_t _Device_LastSynchronizationTime;
extern int32_t _Device_InquiryPeriod;
extern int32_t _Device_TimeSynchronizationPeriod;
extern int32_t _Device_Serial;
extern int32_t _Device_ActualTypeCode;
extern int32_t _Device_LastSynchronizationFailure;
extern int32_t _DeviceSet;

// The root collection of every device; set by the initialization of the device collections.
extern TDeviceSet* Devices;

class TDevice : public THandledElement {
public:
    static void InitMetadata();

    // A new device in the set (none: free-standing, in the port's storage when a port is given),
    // connected to the port when one is given.
    static TDevice* Create(TModelSet* set, const std::string& name, std::shared_ptr<IDeviceDriver> driver,
                           TPort* port, int32_t slavePhysicalId, int32_t logicalId, int32_t version,
                           TOBPersistent* driverSpecific = nullptr);

    int32_t GetTypeCode() const { return FTypeCode; }
    const std::string& GetTypeName() const { return FTypeName; }
    int32_t GetVersion() const { return FVersion; }
    // "Unknown version" for -1, else major.minor with three digits ("1.005").
    std::string GetVersionString() const;
    TPortSet* GetPorts() const { return FPorts; }
    // The first device port with the medium; none without one.
    TPort* GetPortByMedia(uint8_t media) const;
    TPort* GetConnectedPort() const { return FConnectedPort; }
    bool GetEnabled() const { return FEnabled; }
    TOBPersistent* GetDriverSpecificInfo() const { return FDriverSpecificInfo; }
    int32_t GetLogicalId() const { return FLogicalId; }
    int32_t GetSlavePhysicalId() const { return FSlavePhysicalId; }
    int32_t GetMasterPhysicalId() const { return FMasterPhysicalId; }
    int32_t GetDeviceState() const { return FState; }
    double GetLastSynchronizationTime() const { return FLastSynchronizationTime; }
    // Never below 10000 ms.
    int32_t GetInquiryPeriod() const;
    void SetInquiryPeriod(int32_t milliseconds);
    int32_t GetTimeSynchronizationPeriod() const { return FTimeSynchronizationPeriod; }
    const std::string& GetSerial() const { return FSerial; }
    int32_t GetActualTypeCode() const { return FActualTypeCode; }
    bool GetLastSynchronizationFailure() const { return FLastSynchronizationFailure; }
    const std::shared_ptr<IDeviceDriver>& GetDriver() const { return FDriver; }

    void SetActualTypeCode(int32_t value);
    void SetLastSynchronizationFailure(bool value);
    void SetLastSynchronizationTime(double value);
    void SetSerial(const std::string& value);
    void SetSlavePhysicalId(int32_t value);
    void SetDeviceState(int32_t value);
    // Also tells the time synchroniser (DoTimeSynchronizationChanged).
    void SetTimeSynchronizationPeriod(int32_t minutes);

    // Takes the driver of the code (RequestDriverProc); with one, stores the code and its type name.
    void ChangeDeviceType(int32_t typeCode);
    // Disabling also disables every device below.
    virtual void SetEnabled(bool value);
    // Moves the device to the port (none: detached and disabled) with new addresses and version.
    virtual void UpdateConnectionParameters(TPort* port, int32_t slavePhysicalId, int32_t logicalId,
                                            int32_t version);

    // Loads the device's configuration: through the driver where the device is managed here, else
    // posted as a synchronisation call for the controller service.
    void Synchronize(bool automatic, int32_t retryCountByCrcCheck, bool generateEventIfFailed,
                     bool loadAccess);
    // A device-specific command with its data: through the driver where the device is managed here,
    // else posted as a special-command call (in the device's storage) for the controller service.
    virtual void SpecialCommand(int32_t commandCode, const std::vector<uint8_t>& data);
    // A command to one element (a door command): through the driver where the device is managed here,
    // else posted as an element call (in the device's storage). call is the stored call that carries
    // it, if any; true when the driver settles that call once the controller answered.
    bool ElementCommand(TModelObject* element, TPhysicalDoorCommand command, TObjectId call = {});

    // Managed here only with a driver.
    bool GetAcceptManagement() const override;
    // The device that talks for this one; none without a driver.
    TDevice* GetServiceDevice();

    TDevice* GetParentDevice() const;
    bool IsParentForDevice(const TDevice* device) const;
    bool IsParentForDeviceOrEqual(const TDevice* device) const {
        return device == this || IsParentForDevice(device);
    }
    bool IsIndirectMemberOf(const TOBSet* set) const;

    // Marks the device and everything below it disconnected.
    void SetDisconnected() override;

    // Installed by the time synchroniser of the device manager.
    std::function<void(TDevice*)> OnTimeSynchronizationChanged;
    void DoTimeSynchronizationChanged();
    void FieldChanged(int32_t fieldId) override;

    void ApplyHardwareStateChanges() override;

    // Public so that the class registry can make bare instances for the loaders.
    ~TDevice() override;

protected:
    // Create for a device class T.
    template <class T>
    static T* CreateDevice(TModelSet* set, const std::string& name, std::shared_ptr<IDeviceDriver> driver,
                           TPort* port, int32_t slavePhysicalId, int32_t logicalId, int32_t version,
                           TOBPersistent* driverSpecific);

    void DoCreate(TModelSet* set, const std::string& name) override;
    // The body of Create after the model object exists; descendants add their construction steps.
    virtual void Setup(std::shared_ptr<IDeviceDriver> driver, TPort* port, int32_t slavePhysicalId,
                       int32_t logicalId, int32_t version, TOBPersistent* driverSpecific);
    void AfterConstruction() override;
    void DoDestroy() override;

private:
    static TOBStorage* StorageFor(TModelSet* set, TPort* port);

    int32_t FTypeCode = 0;
    std::string FTypeName;
    int32_t FVersion = -1;
    TPortSet* FPorts = nullptr;
    TPort* FConnectedPort = nullptr;
    bool FEnabled = true;
    TOBPersistent* FDriverSpecificInfo = nullptr;
    int32_t FLogicalId = 0;
    int32_t FSlavePhysicalId = 0;
    int32_t FMasterPhysicalId = 0;
    int32_t FState = 0;
    double FLastSynchronizationTime = 0;
    int32_t FInquiryPeriod = 0;
    int32_t FTimeSynchronizationPeriod = 60;
    std::string FSerial;
    int32_t FActualTypeCode = 0;
    bool FLastSynchronizationFailure = false;
    // Not stored.
    std::shared_ptr<IDeviceDriver> FDriver;
    // Keeps a deleted device's driver-specific object in memory as long as the device instance lives, so
    // the driver can still read it while it lets go of the device.
    TOBPersistent* FDriverSpecificHold = nullptr;
};

template <class T>
T* TDevice::CreateDevice(TModelSet* set, const std::string& name, std::shared_ptr<IDeviceDriver> driver,
                         TPort* port, int32_t slavePhysicalId, int32_t logicalId, int32_t version,
                         TOBPersistent* driverSpecific) {
    static_assert(std::is_base_of_v<TDevice, T>);
    return New<T>(StorageFor(set, port), [&](T& device) {
        device.Construct(set, name);
        static_cast<TDevice&>(device).Setup(std::move(driver), port, slavePhysicalId, logicalId, version,
                                            driverSpecific);
    });
}

// Devices; the root collection is made without unique names.
class TDeviceSet : public TModelSet {
public:
    static void InitMetadata();
    static TDeviceSet* Create(TModelObject* owner, bool uniqueNames);

    TDevice* GetDevice(int32_t index) const { return GetItemsAs<TDevice>(index); }
    // The first device of the class (or a descendant) with exactly this serial text.
    TDevice* FindDeviceBySerial(int32_t classId, const std::string& serial) const;
    // The first device of the class (or a descendant) whose type is addressed by physical identifiers
    // and whose slave physical identifier is this one.
    TDevice* FindDeviceBySlavePhysicalId(int32_t classId, int32_t slavePhysicalId) const;
};

} // namespace kord
