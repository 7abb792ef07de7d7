#pragma once
// A device found by a device search or announced on the network: what it is, where it was found, the
// name proposed for it, whether the operator wants it created, and which device of the model it
// corresponds to. The records are shared through the database in the root collection CheckedDevices.
#include "core/database/objects/OBShortSet.h"

#include <string>

namespace kord {

class TDevice;
class TPort;

extern int32_t _CheckedDevice;
extern int32_t _CheckedDevice_TypeCode;
extern int32_t _CheckedDevice_TypeName;
extern int32_t _CheckedDevice_Version;
extern int32_t _CheckedDevice_Port;
extern int32_t _CheckedDevice_SlavePhysicalId;
extern int32_t _CheckedDevice_Name;
extern int32_t _CheckedDevice_CorrespondDevice;
extern int32_t _CheckedDevice_ShouldCreate;
extern int32_t _CheckedDevice_Serial;
extern int32_t _CheckedDevice_LastAnnounceTime;
extern int32_t _CheckedDeviceSet;

extern const char* const SCannotSetSpecifiedDevice;

// Not a model object: its setters record changes but announce nothing.
class TCheckedDevice : public TOBPersistent {
public:
    static void InitMetadata();
    // The serial and the announce time start empty.
    static TCheckedDevice* Create(TOBStorage* storage, int32_t typeCode, int32_t version,
                                  const std::string& typeName, TPort* port, int32_t slavePhysicalId,
                                  const std::string& name, TDevice* correspondDevice, bool shouldCreate);

    int32_t GetTypeCode() const { return FTypeCode; }
    const std::string& GetTypeName() const { return FTypeName; }
    int32_t GetVersion() const { return FVersion; }
    TPort* GetPort() const { return FPort; }
    int32_t GetSlavePhysicalId() const { return FSlavePhysicalId; }
    const std::string& GetName() const { return FName; }
    TDevice* GetCorrespondDevice() const { return FCorrespondDevice; }
    bool GetShouldCreate() const { return FShouldCreate; }
    const std::string& GetSerial() const { return FSerial; }
    double GetLastAnnounceTime() const { return FLastAnnounceTime; }

    void SetTypeCode(int32_t value);
    void SetTypeName(const std::string& value);
    void SetVersion(int32_t value);
    void SetPort(TPort* value);
    void SetSlavePhysicalId(int32_t value);
    void SetName(const std::string& value);
    void SetSerial(const std::string& value);
    // Recorded every time.
    void SetShouldCreate(bool value);
    void SetLastAnnounceTime(double value);

    // None, or a device of the record's type code.
    bool ValidateCorrespondDevice(const TDevice* device) const;
    // "Cannot set specified device" for a device of another type.
    void SetCorrespondDevice(TDevice* device);

private:
    int32_t FTypeCode = 0;
    std::string FTypeName;
    int32_t FVersion = 0;
    TPort* FPort = nullptr;
    int32_t FSlavePhysicalId = 0;
    std::string FName;
    TDevice* FCorrespondDevice = nullptr;
    bool FShouldCreate = false;
    std::string FSerial;
    double FLastAnnounceTime = 0;
};

class TCheckedDeviceSet : public TOBShortSet {
public:
    static void InitMetadata();
    static TCheckedDeviceSet* Create(TOBStorage* storage);

    TCheckedDevice* GetCheckedDevices(int32_t index) const { return GetItemsAs<TCheckedDevice>(index); }
    // The first record with exactly this serial text; none without one.
    TCheckedDevice* FindDeviceBySerial(const std::string& serial) const;
    // The first record found on the port at the bus address; none without one.
    TCheckedDevice* FindDeviceBySlavePhysicalId(const TPort* port, int32_t slavePhysicalId) const;

    // The record's own check, and no other record of the set corresponds to the device already.
    bool ValidateCorrespondDevice(const TCheckedDevice* record, const TDevice* device) const;
    // "Cannot set specified device" when that fails.
    void SetCorrespondDevice(TCheckedDevice* record, TDevice* device);
};

// The root collection of the found devices; set by InitializeCheckedDevices.
extern TCheckedDeviceSet* CheckedDevices;
// Finds or creates CheckedDevices. Registered with the root at load time.
void InitializeCheckedDevices();

} // namespace kord
