#pragma once
// A port of a device, to which child devices connect (for example "RS 485" or "Ethernet"). The kind of
// port is its class: a port of the computer itself (a serial port or the network) or a port of another
// device with its medium. A device enters a port's device set only when it names the port as its own.
#include "core/model/ModelSet.h"

namespace kord {

class TDevice;
class TDeviceSet;

extern int32_t _Port;
extern int32_t _Port_Devices;
extern int32_t _Port_OwnerDevice;
extern int32_t _Port_ConnectedToMaster;
extern int32_t _PortSet;
extern int32_t _LocalPort;
extern int32_t _CommunicationPort;
extern int32_t _EthernetPort;
extern int32_t _DevicePort;
extern int32_t _DevicePort_Media;

extern const char* const SPortOwnerDeviceRequired;

class TPort : public TModelObject {
public:
    static void InitMetadata();
    // Raises "To create port owner device must be specified" without an owner device.
    static TPort* Create(TDevice* owner, const std::string& name) { return CreatePort<TPort>(owner, name); }

    TDeviceSet* GetDevices() const { return FDevices; }
    TDevice* GetOwnerDevice() const { return FOwnerDevice; }
    bool GetConnectedToMaster() const { return FConnectedToMaster; }
    void SetConnectedToMaster(bool value);

    // SetEnabled(false) on every device of the port, in set order.
    void DisableDevices();
    void SetDisconnected();
    bool IsIndirectMemberOf(const TOBSet* set) const;

protected:
    // A new port of class T in the owner device's port set.
    template <class T>
    static T* CreatePort(TDevice* owner, const std::string& name);

    void DoCreate(TModelSet* set, const std::string& name) override;
    // New or loaded: the device set takes only devices connected to this port.
    void AfterConstruction() override;
    // The devices survive the port, detached and disabled.
    void DoDestroy() override;

private:
    friend class TDevice;
    static TModelSet* PortSetOf(TDevice* owner);

    TDeviceSet* FDevices = nullptr;
    TDevice* FOwnerDevice = nullptr;
    bool FConnectedToMaster = false;
};

// A port of the computer itself.
class TLocalPort : public TPort {
public:
    static void InitMetadata();
    static TLocalPort* Create(TDevice* owner, const std::string& name) {
        return CreatePort<TLocalPort>(owner, name);
    }
};

// A serial port of the computer.
class TCommunicationPort : public TLocalPort {
public:
    static void InitMetadata();
    static TCommunicationPort* Create(TDevice* owner, const std::string& name) {
        return CreatePort<TCommunicationPort>(owner, name);
    }
};

// The computer's network.
class TEthernetPort : public TLocalPort {
public:
    static void InitMetadata();
    static TEthernetPort* Create(TDevice* owner, const std::string& name) {
        return CreatePort<TEthernetPort>(owner, name);
    }
};

// Media of device ports as the model itself uses them; the drivers number the others.
constexpr uint8_t PortMediaRs485 = 1;
constexpr uint8_t PortMediaEthernet = 3;

// A port of a device other than the computer, with its medium.
class TDevicePort : public TPort {
public:
    static void InitMetadata();
    static TDevicePort* Create(TDevice* owner, const std::string& name, uint8_t media);

    uint8_t GetMedia() const { return FMedia; }

private:
    uint8_t FMedia = 0;
};

// The ports of one device.
class TPortSet : public TModelSet {
public:
    static void InitMetadata();
    static TPortSet* Create(TModelObject* owner);

    TPort* GetPorts(int32_t index) const { return GetItemsAs<TPort>(index); }
};

template <class T>
T* TPort::CreatePort(TDevice* owner, const std::string& name) {
    static_assert(std::is_base_of_v<TPort, T>);
    T* port = TModelObject::Create<T>(PortSetOf(owner), name);
    port->FOwnerDevice = owner;
    return port;
}

} // namespace kord
