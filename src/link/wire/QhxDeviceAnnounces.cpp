// Devices that announce themselves on the network. The library tells by the listener which key sealed
// an announce: the installation key (a device of this installation) or the factory key (a device never
// paired). Only the first may change the device tree; the second only proposes a found device for the
// operator to accept, and never for a serial that a device of the tree already carries.
#include "core/database/OBClient.h"
#include "core/database/objects/OBTransaction.h"
#include "core/hardware/CheckedDevice.h"
#include "core/hardware/Device.h"
#include "core/hardware/Host.h"
#include "core/hardware/Port.h"
#include "core/model/Comment.h"
#include "link/framework/DeviceDriver.h"
#include "link/managers/DeviceSearcher.h"
#include "link/wire/QhxConnectionManager.h"
#include "rtl/DeviceTypes.h"
#include "rtl/HexText.h"
#include "rtl/Trace.h"
#include "rtl/WindowNotifier.h"

#include <algorithm>
#include <cstring>

namespace kord {

namespace {

constexpr uint16_t QhxAnnounceListenerType = 577;

// The same text form is used for lookups among the tree's devices and the found devices and is
// stored in their records. A change of format here would stop known devices from matching.
std::string QhxAnnounceSerialText(const uint8_t* serial) {
    return HexEncode(std::span(serial, 6));
}

// Returns the first host port named exactly "Ethernet", or null when there is no host, no port set
// or no such port. Callers must check the result.
TPort* QhxAnnounceHostEthernetPort() {
    TPortSet* ports = Host ? Host->GetPorts() : nullptr;
    for (int32_t i = 0; ports && i < ports->GetCount(); ++i)
        if (TPort* port = ports->GetPorts(i); port && port->GetName() == "Ethernet") return port;
    return nullptr;
}

} // namespace

// Both connections share one UDP port and one listening device, and only their handles tell them
// apart later in DeviceAnnounce. A key that is not loaded has handle zero, gets no connection, and
// so leaves that kind of announce unheard.
void TQhxConnectionManager::InitializeAnnounceHandling() {
    AssertOnThread();
    const TQhxNativeMdDeviceSerial zero{};
    FAnnounceDevice = QhxApiNativeMcDevice_Create(&zero, QhxAnnounceListenerType);
    if (FAnnounceDevice == 0) {
        Trace("Cannot listen for device announces", tlError);
        return;
    }
    // one listener per key, so an announce tells which key sealed it
    const QhxHandle udpPort = FUdpPort.load();
    const QhxHandle announceDevice = FAnnounceDevice;
    auto listen = [&](QhxHandle key) -> QhxHandle {
        if (key == 0) return 0;
        const QhxHandle transport = QhxApiTE1McProtocol_Create(&key, 1, 2, 0, 2, 1048);
        const QhxHandle command = QhxApiAbrinMcProtocol_Create();
        if (transport == 0 || command == 0) return 0;
        return QhxApiMcConnectionUDP_Create(udpPort, announceDevice, transport, command, 0, 0, 0);
    };
    FAnnounceConnection = listen(FInstallationKeyHandle);
    FFactoryAnnounceConnection = listen(FFactoryKeyHandle);
}

// The connections are closed before the device handle they were created on. Each handle is zeroed,
// so a second call does nothing and DeviceAnnounce can no longer match a closed connection.
void TQhxConnectionManager::FinalizeAnnounceHandling() {
    AssertOnThread();
    for (QhxHandle* handle : {&FAnnounceConnection, &FFactoryAnnounceConnection, &FAnnounceDevice})
        if (*handle != 0) {
            QhxApiMcHandle_Close(*handle);
            *handle = 0;
        }
}

// Fills the parameters as the library would and takes the same path through DeviceAnnounce,
// including its key checks. The version is never marked as assigned, so it is read there as 0.
void TQhxConnectionManager::TestDeviceAnnounce(QhxHandle connection, QhxHandle masterDevice,
                                               const std::string& name, uint8_t busId,
                                               const TQhxNativeMdDeviceSerial& serial, uint16_t typeId) {
    TQhxNativeMcDeviceAnnounceParameters p{};
    // Field number n is marked by bit n, and DeviceAnnounce ignores a field whose bit is clear. A
    // new field must therefore set both its value and its bit.
    p.AssignedValues = 1u << qhxNativeMcDeviceAnnounceName | 1u << qhxNativeMcDeviceAnnounceBusId |
                       1u << qhxNativeMcDeviceAnnounceTypeId;
    // A longer name is cut to the size of the array. No terminator is written, so readers must go
    // by NameLength.
    p.NameLength = static_cast<uint8_t>(std::min<std::size_t>(name.size(), sizeof p.Name));
    std::memcpy(p.Name, name.data(), p.NameLength);
    p.BusId = busId;
    p.TypeId = typeId;
    // An all-zero serial counts as no serial: its bit stays clear and the announce is identified
    // by master and bus address instead.
    if (std::any_of(std::begin(serial.Bytes), std::end(serial.Bytes), [](uint8_t b) { return b != 0; })) {
        p.AssignedValues |= 1u << qhxNativeMcDeviceAnnounceSerial;
        std::memcpy(p.Serial, serial.Bytes, 6);
    }
    DeviceAnnounce(connection, masterDevice, p);
}

// Identifies the announcing device by its serial, or else by its master's port and bus address. It
// then refreshes the found device already recorded, places an elevator reader in the tree, or adds
// a new found device. Exits before the commit leave the transaction uncommitted.
void TQhxConnectionManager::DeviceAnnounce(QhxHandle connection, QhxHandle masterDevice,
                                           const TQhxNativeMcDeviceAnnounceParameters& p) {
    AssertOnThread();
    // The test against zero matters because a listener that was not opened also has handle zero,
    // and a zero connection would otherwise pass as sealed with its key.
    const bool installationKey = connection != 0 && connection == FAnnounceConnection;
    const bool factoryKey = connection != 0 && connection == FFactoryAnnounceConnection;
    // The shift binds tighter than the mask. With AssignedValues 5, binary 101, fields 0 and 2 are
    // present and field 1 is not.
    const auto has = [&](int bit) { return (p.AssignedValues >> bit & 1) != 0; };
    // Under the factory key a serial is required, since only a serial can be compared with the
    // devices of the tree. An announce with a bus address alone needs the installation key.
    if (!installationKey && (!factoryKey || !has(qhxNativeMcDeviceAnnounceSerial))) {
        ++FRefusedAnnounces;
        Trace("Device announce refused: not sealed with the installation key", tlError);
        return;
    }
    // The notifier lock is taken before the database client lock, the same order as in the device
    // commands. Keep that order, as opposite orders in two threads could deadlock.
    TWindowNotifierLock notifications;
    TDatabaseClientLock client;
    if (!client.Locked()) return;
    TOBStorage& storage = DatabaseClient().GetStorage();
    TOBTransactionScope transaction(storage);
    try {
        // This is the port of a device that stands directly on the network. It is replaced below
        // when the announce names a known master.
        TPort* port = QhxAnnounceHostEthernetPort();
        if (!port) {
            Trace("Ethernet port is not found", tlError);
            return;
        }
        if (!has(qhxNativeMcDeviceAnnounceTypeId)) {
            Trace("TypeId is not assinged", tlError);
            return;
        }
        const int32_t type = p.TypeId;
        // The name need not be terminated, so its length is taken from NameLength and bounded by
        // the array.
        const std::string name = has(qhxNativeMcDeviceAnnounceName)
                                     ? std::string(p.Name, std::min<std::size_t>(p.NameLength, sizeof p.Name))
                                     : std::string();
        const int32_t version = has(qhxNativeMcDeviceAnnounceVersion) ? p.Version : 0;
        int32_t busId = 0;
        TDevice* master = nullptr;
        // A known master moves the device from the Ethernet port to the master's own port for the
        // medium. That port can be null, which only the branch without a serial checks. The bus
        // address is taken only here, so without a known master it stays 0.
        if (masterDevice > 0 && FSessions.IsKnownHandle(masterDevice)) {
            master = FSessions.DeviceOf(masterDevice);
            if (master) {
                const auto masterType = static_cast<uint32_t>(master->GetTypeCode());
                port = master->GetPortByMedia(master->GetTypeCode() == 10         ? 2
                                              : IsDeviceTypeSrdMaster(masterType) ? 4
                                                                                  : 1);
            }
            if (has(qhxNativeMcDeviceAnnounceBusId)) busId = p.BusId;
        } else if (masterDevice != 0) {
            // An unknown master does not end the announce: with a serial it goes on against the
            // Ethernet port, and without one it stops below because there is no master.
            Trace("Invalid AMasterDevice = " + std::to_string(masterDevice), tlError);
        }
        std::string serial;
        TCheckedDevice* found = nullptr;
        if (has(qhxNativeMcDeviceAnnounceSerial)) {
            serial = QhxAnnounceSerialText(p.Serial);
            if (Devices && Devices->FindDeviceBySerial(_Device, serial)) {
                // a device of the tree: its own connection hears it; under the factory key it is an impostor
                if (factoryKey) {
                    ++FRefusedAnnounces;
                    Trace("Device announce refused: the factory key for the paired device " + serial,
                          tlError);
                } else if (auto searcher = TDeviceSearcher::GetCurrent()) {
                    // a device search finds it present, matched to its device
                    searcher->DeviceHeard(serial);
                }
                return;
            }
            // A serial already recorded as found leads to an update of that record further down,
            // not to a second proposal.
            found = CheckedDevices ? CheckedDevices->FindDeviceBySerial(serial) : nullptr;
        } else {
            if (!has(qhxNativeMcDeviceAnnounceBusId)) {
                Trace("BusId is not assinged", tlError);
                return;
            }
            if (!master) {
                Trace("Master device is not found", tlError);
                return;
            }
            if (!port) {
                Trace("Master port is not found", tlError);
                return;
            }
            // A device of the tree already holds this address on the port, so there is nothing to
            // propose.
            if (port->GetDevices() && port->GetDevices()->FindDeviceBySlavePhysicalId(_Device, busId)) return;
            found = CheckedDevices ? CheckedDevices->FindDeviceBySlavePhysicalId(port, busId) : nullptr;
        }
        const TRequestDriverProcedure requestDriver = GetRequestDriverProc();
        const std::shared_ptr<IDeviceDriver> driver = requestDriver ? requestDriver(type) : nullptr;
        // A type that no driver serves is dropped without a trace.
        if (!driver) return;
        if (found) {
            found->SetLastAnnounceTime(NowDateTime());
            found->SetTypeCode(type);
            found->SetTypeName(driver->GetTypeName());
            found->SetVersion(version);
            found->SetPort(port);
            found->SetSlavePhysicalId(busId);
            found->SetName(name);
            found->SetSerial(serial);
        } else if (installationKey && IsDeviceTypeElevatorReader(static_cast<uint32_t>(type))) {
            TDeviceSet* onPort = port ? port->GetDevices() : nullptr;
            TDevice* reader = nullptr;
            for (int32_t i = 0; onPort && i < onPort->GetCount() && !reader; ++i)
                if (TDevice* device = onPort->GetDevice(i);
                    device && IsDeviceTypeElevatorReader(static_cast<uint32_t>(device->GetTypeCode())))
                    reader = device;
            if (reader) {
                reader->ChangeDeviceType(type);
            } else if (TDeviceDriver* object = GetDriverObject(driver.get())) {
                TDevice* created =
                    object->CreateDevice(Devices->MakeUniqueName(name), port, busId, 0, version);
                if (created) created->SetSerial(serial);
            }
        } else if (CheckedDevices) {
            TCheckedDevice* record = TCheckedDevice::Create(&storage, type, version, driver->GetTypeName(),
                                                            port, busId, name, nullptr, true);
            record->SetSerial(serial);
            record->SetLastAnnounceTime(NowDateTime());
            CheckedDevices->Add(record);
        }
        transaction.Commit();
    } catch (const std::exception& e) {
        // Failures end here with a trace and do not reach the caller that delivered the announce.
        Trace(std::string("Device autodiscovery error: ") + e.what(), tlError);
    }
}

} // namespace kord
