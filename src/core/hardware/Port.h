#pragma once
// A port of a device, to which child devices connect (for example "RS 485" or "Ethernet").
#include "core/model/ModelSet.h"

namespace kord {

class TDevice;
class TDeviceSet;

extern int32_t _Port;
extern int32_t _Port_Devices;
extern int32_t _Port_OwnerDevice;
extern int32_t _Port_ConnectedToMaster;
extern int32_t _PortSet;

extern const char* const SPortOwnerDeviceRequired;

class TPort : public TModelObject {
public:
    static void InitMetadata();
    // Raises "To create port owner device must be specified" without an owner device.
    static TPort* Create(TDevice* owner, const std::string& name);

    TDeviceSet* GetDevices() const { return FDevices; }
    TDevice* GetOwnerDevice() const { return FOwnerDevice; }
    bool GetConnectedToMaster() const { return FConnectedToMaster; }
    void SetConnectedToMaster(bool value);

    // SetEnabled(false) on every device of the port, in set order.
    void DisableDevices();
    void SetDisconnected();
    bool IsIndirectMemberOf(const TOBSet* set) const;

protected:
    void DoCreate(TModelSet* set, const std::string& name) override;
    void DoDestroy() override;

private:
    friend class TDevice;

    TDeviceSet* FDevices = nullptr;
    TDevice* FOwnerDevice = nullptr;
    bool FConnectedToMaster = false;
};

// The ports of one device.
class TPortSet : public TModelSet {
public:
    static void InitMetadata();
    static TPortSet* Create(TModelObject* owner);

    TPort* GetPorts(int32_t index) const { return GetItemsAs<TPort>(index); }
};

} // namespace kord
