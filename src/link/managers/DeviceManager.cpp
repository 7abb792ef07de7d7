/*
 * Brings device handling up when the manager is constructed and takes it down when it is
 * destroyed. The start installs the process-wide card, searcher and inquiry hooks, prepares the
 * host and the protocol keys, activates the devices and only then registers for change
 * notifications. From there on, a changed device is activated or deactivated again, while recorder
 * changes are gathered until a timer hands them on together. FInquiryEnabled and
 * FTimeSynchronizationEnabled hold the overall switches that the per-device methods combine with
 * each device's own state, so they are set before the devices are walked.
 */
#include "link/managers/DeviceManager.h"

#include "core/database/OBClient.h"
#include "core/database/objects/OBTransaction.h"
#include "core/hardware/Controller.h"
#include "core/hardware/DeviceManagerCall.h"
#include "core/hardware/DoorConnectionTemplate.h"
#include "core/hardware/HandledElement.h"
#include "core/hardware/Host.h"
#include "core/model/Root.h"
#include "core/registry/KordRegistry.h"
#include "core/settings/Settings.h"
#include "core/video/GenericDvrDriver.h"
#include "link/framework/ControllerDriver.h"
#include "link/framework/DeviceDriver.h"
#include "link/framework/DriverConnection.h"
#include "link/framework/DriverSet.h"
#include "link/framework/Packet95.h"
#include "link/managers/CardActivationServer.h"
#include "link/managers/CardDeactivationServer.h"
#include "link/managers/DeviceSearcher.h"
#include "link/managers/IntervalTimer.h"
#include "link/managers/WatchDog.h"
#include "link/wire/QhxConnectionManager.h"
#include "rtl/DeviceTypes.h"
#include "rtl/Hash.h"
#include "rtl/Trace.h"
#include "rtl/UndoOnFailure.h"

#include <algorithm>
#include <atomic>
#include <future>
#include <unistd.h>

namespace kord {

const char* const SCannotUpdateDeviceTypeInformation = "Cannot update device type information";
const char* const SCannotCreateHost = "Cannot create host";
const char* const SE1FatalError = "E1 fatal error ";
const char* const SWatchDogResetApplication = "Watch dog reset application";
const char* const SLocalHostName = "Local host";

namespace {

constexpr int32_t ManagedHostTypeCode = 255;
std::atomic<int64_t> DeactivationPauseMs{1000};
std::atomic<int64_t> DvrTimerIntervalMs{5000};
// Guards the shared pointer below, which one thread may replace while another copies it.
std::mutex DvrTimerClockLock;
std::shared_ptr<TWakeClock> DvrTimerClock;

std::shared_ptr<TWakeClock> DvrTimerClockSetting() {
    std::lock_guard lock(DvrTimerClockLock);
    return DvrTimerClock ? DvrTimerClock : TWakeClock::System();
}

// Serial-line devices that talk for themselves are activated only where serial devices are enabled.
bool IsSerialLineType(int32_t typeCode) {
    return typeCode == 2 || typeCode == 20 || typeCode == 23 || typeCode == 27 || typeCode == 30;
}

// The connection manager's thread carries out the queued deactivations with the devices they name: the
// caller waits until it has (a fixed pause could end first, and a device freed afterwards would be used
// there). A thread that holds a lock the connection manager's thread waits for gives up after a while.
void PauseForDeactivations() {
    auto* manager = dynamic_cast<TQhxConnectionManager*>(QhxConnectionManager());
    // On the manager's own thread a wait would block the very queue it waits for, and a manager
    // that is not alive would not answer; both cases fall back to the fixed pause.
    if (!manager || manager->IsOnThread() || !manager->IsAlive()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(DeactivationPauseMs.load()));
        return;
    }
    // Shared with the queued call: after a timeout this function returns, and the call may still
    // run later and needs a promise to set.
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    manager->CallAsync("DeactivationsDone", [done] { done->set_value(); });
    if (finished.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
        Trace("The connection manager did not finish the deactivations in time", tlError);
}

std::vector<TDevice*> AllDevices() {
    // A copy of the pointers, so callers do not index into Devices while their calls may change
    // it. It does not keep the devices alive.
    std::vector<TDevice*> devices;
    for (int32_t i = 0; Devices && i < Devices->GetCount(); ++i)
        devices.push_back(Devices->GetDevice(i));
    return devices;
}

} // namespace

std::array<uint8_t, 9> DerivePacket95HeaderKey(const std::array<uint8_t, 32>& installationKey) {
    std::array<uint8_t, 9> key{};
    // The derivation is deterministic: one installation key gives the same nine bytes at every
    // start. Both labels are part of the input, so changing either changes the header key of
    // existing installations.
    HkdfSha256(installationKey, "kord-packet95", "95 header key", key,
               "Cannot derive the 95-protocol header key");
    return key;
}

void TDeviceManager::SetDeactivationPause(std::chrono::milliseconds pause) {
    // Read at each fixed pause, so a new value counts from the next one, also for a manager
    // already running.
    DeactivationPauseMs = pause.count();
}

void TDeviceManager::SetDvrTimerInterval(std::chrono::milliseconds interval) {
    // Read once, when a manager makes its timer; an existing manager keeps its interval. The same
    // holds for the clock below.
    DvrTimerIntervalMs = interval.count();
}

void TDeviceManager::SetDvrTimerClock(std::shared_ptr<TWakeClock> clock) {
    std::lock_guard lock(DvrTimerClockLock);
    DvrTimerClock = std::move(clock);
}

TDeviceManager::TDeviceManager() {
    {
        // A constructor that throws gets no destructor call, so the hooks installed below have to
        // be taken back here.
        TUndoOnFailure undoOnFailure([&] {
            // A failed start gives back what it took; the host treats it as fatal.
            WindowNotifier().UnregisterEvent(this);
            SetInquiryDevicesProc(nullptr);
            SetRequestSearcherProc(FPreviousSearcherProc);
            SetCardDeactivator(FPreviousDeactivator);
            SetCardActivator(FPreviousActivator);
            EnableDeviceManagement = false;
        });
        FDvrTimer = std::make_unique<TIntervalTimer>(
            std::chrono::milliseconds(DvrTimerIntervalMs.load()), [this] { DvrTimerEvent(); },
            DvrTimerClockSetting());
        FActivationServer = TCardActivationServer::Create();
        // The previous hook is read before it is replaced, so the destructor can put it back; the
        // deactivator and the searcher routine follow the same order.
        FPreviousActivator = GetCardActivator();
        SetCardActivator(FActivationServer);
        FDeactivationServer = TCardDeactivationServer::Create();
        FPreviousDeactivator = GetCardDeactivator();
        SetCardDeactivator(FDeactivationServer);
        FSearcher = TDeviceSearcher::Create();
        FPreviousSearcherProc = GetRequestSearcherProc();
        // The installed routine holds the searcher weakly: it does not prolong its life, and
        // callers get null once the searcher is gone or when they name no host.
        std::weak_ptr<TDeviceSearcher> searcher = FSearcher;
        SetRequestSearcherProc([searcher](THost* host) -> std::shared_ptr<IDeviceSearcher> {
            return host ? searcher.lock() : nullptr;
        });
        EnableDeviceManagement = true;
        UpdateDevices();
        InitializeHost();
        InitializePacketE1();
        // After the installation key is known: the header key is derived from it.
        InitializePacket95();
        InquiryDevices(true);
        // Installed after the first direct call, so requests through the hook find the host and
        // the keys prepared.
        SetInquiryDevicesProc([this](bool enable) { InquiryDevices(enable); });
        SetDevicesTimeSynchronization(true);
        if (Settings) {
            FPrintingControl = Settings->GetPrintingControlEnabled();
            WindowNotifier().RegisterEvent(NotificationMask(nmChanged), Settings, this);
        }
        WindowNotifier().RegisterEvent(NotificationMask(nmCreated) | NotificationMask(nmDestroyed) |
                                           NotificationMask(nmChanged),
                                       _Controller, true, this);
        // Recorders are no controllers: their changes reach the same handler, for the DVR timer.
        TDvr::InitMetadata();
        WindowNotifier().RegisterEvent(NotificationMask(nmCreated) | NotificationMask(nmDestroyed) |
                                           NotificationMask(nmChanged),
                                       _Dvr, true, this);
    }
}

TDeviceManager::~TDeviceManager() {
    // The timer goes first and calls nothing more; its thread is joined outside the lock that its
    // handler takes.
    std::unique_ptr<TIntervalTimer> timer;
    {
        // DvrModified and DvrTimerEvent test the pointer under this lock, so once it is moved out
        // they do nothing.
        std::lock_guard lock(FDvrLock);
        timer = std::move(FDvrTimer);
    }
    timer.reset();
    // An exception leaving a destructor would end the process; caught here, it still lets the
    // hooks below be restored.
    try {
        InquiryDevices(false);
    } catch (...) {
        TraceException("Device manager shut-down error");
    }
    WindowNotifier().UnregisterEvent(this);
    SetRequestSearcherProc(FPreviousSearcherProc);
    FSearcher.reset();
    SetCardDeactivator(FPreviousDeactivator);
    SetCardActivator(FPreviousActivator);
    SetInquiryDevicesProc(nullptr);
    EnableDeviceManagement = false;
    std::fill(FInstallationKey.begin(), FInstallationKey.end(), 0);
}

void TDeviceManager::UpdateDevices() {
    TOBStorage& storage = DatabaseClient().GetStorage();
    TOBTransactionScope transaction(storage);
    try {
        for (TDevice* device : AllDevices())
            device->ChangeDeviceType(device->GetTypeCode());
        UpgradeControllers();
        transaction.Commit();
    } catch (...) {
        // Not rethrown, unlike in the other initialization steps: the start goes on with the type
        // information not updated.
        TraceException(SCannotUpdateDeviceTypeInformation);
    }
}

void TDeviceManager::InitializeHost() {
    for (TDevice* device : AllDevices())
        if (auto* host = dynamic_cast<THost*>(device)) {
            if (!KordRegistry().SetHostName(host->GetName()))
                Trace("The host name cannot be stored", tlError);
            // Only the first host found gives its name to the registry, and a failure to store it
            // does not stop the start.
            break;
        }
    TOBStorage& storage = DatabaseClient().GetStorage();
    TOBTransactionScope transaction(storage);
    try {
        TDeviceDriver* driver = Drivers ? Drivers->GetDriverByType(ManagedHostTypeCode) : nullptr;
        if (!driver) throw Exception("The host driver is not registered");
        // The driver's result is not used: creation is expected to set the global Host, which is
        // why it is tested again on the next line.
        if (!Host) driver->CreateDevice(SLocalHostName, nullptr, 0, 0, 2);
        if (!Host) throw Exception("The host device cannot be made");
        // Runs at every start, for a host that already existed as well as for a new one.
        driver->CreatePorts(Host);
        InitializeDoorConnectionTemplates();
        transaction.Commit();
    } catch (...) {
        TraceException(SCannotCreateHost);
        throw;
    }
}

void TDeviceManager::InitializeDoorConnectionTemplates() {
    TOBStorage& storage = DatabaseClient().GetStorage();
    // Works in the caller's transaction and does not commit; InitializeHost does that after the
    // last driver type.
    for (int32_t i = 0; Drivers && i < Drivers->GetCount(); ++i)
        TDoorConnectionTemplate::InitializeTemplates(storage, Drivers->GetDriver(i)->GetTypeCode());
}

void TDeviceManager::InitializePacketE1() {
    TOBStorage& storage = DatabaseClient().GetStorage();
    TOBTransactionScope transaction(storage);
    try {
        auto* manager = dynamic_cast<TQhxConnectionManager*>(QhxConnectionManager());
        if (!manager) throw Exception("There is no connection manager");
        if (!Settings) throw Exception("The settings are not loaded");
        const std::vector<uint8_t> guid = Settings->GetSystemGUID();
        TQhxNativeMdDeviceSerial serial{};
        // A GUID shorter than the serial leaves the remaining bytes zero, and a longer one is cut
        // to the serial's size.
        std::copy_n(guid.begin(), std::min(guid.size(), sizeof(serial.Bytes)), serial.Bytes);
        // Opened here only, from its sealed form; it never reaches the trace.
        const TQhxKey key = Settings->GetSystemKey();
        manager->Initialize(serial, key);
        // Taken after Initialize and kept in the member, because InitializePacket95 derives its
        // key from it.
        FInstallationKey = manager->GetInstallationKey();
        // Only in this case is there something to store: the installation key becomes the system
        // key and is committed. Otherwise the settings stay as they were and no commit is needed.
        if (key == ZeroGostKey) {
            Settings->SetSystemKey(FInstallationKey);
            transaction.Commit();
        }
    } catch (...) {
        TraceException(SE1FatalError);
        throw;
    }
}

void TDeviceManager::InitializePacket95() {
    SetPacket95HeaderKey(DerivePacket95HeaderKey(FInstallationKey));
}

void TDeviceManager::InquiryDevices(bool enable) {
    TWatchDog& watchDog = TWatchDog::GetSingleton();
    // The watch dog stops before the devices are deactivated and starts, further down, only after
    // they have been activated.
    if (!enable) watchDog.SetActive(false);
    // Must precede the loop: DeviceConnectionParametersChanged reads it to decide whether each
    // device may be active.
    FInquiryEnabled = enable;
    bool anyEnabled = false;
    for (TDevice* device : AllDevices()) {
        // A device served by another one is skipped here; those behind an E1 device are reached
        // through that device.
        if (device->GetServiceDevice() != device) continue;
        TDeviceDriver* driver = GetDriverObject(device->GetDriver().get());
        if (!driver || driver->GetNoInquiry()) continue;
        DeviceConnectionParametersChanged(device);
        anyEnabled = anyEnabled || (enable && device->GetEnabled());
    }
    // Deactivations may still be queued with pointers to the devices, so the call returns only
    // after the wait.
    if (!enable) PauseForDeactivations();
    if (anyEnabled) {
        watchDog.SetOnReset([this](TWatchDog&) { WatchDogReset(); });
        watchDog.SetActive(true);
    }
}

void TDeviceManager::DeviceConnectionParametersChanged(TDevice* device) {
    if (!device || !device->GetDriver()) return;
    // The device's own switch is not enough. An enabled device under destruction gives false, and
    // so does any device while inquiry is off.
    bool activate =
        device->TOBPersistent::GetState() != osDestruction && device->GetEnabled() && FInquiryEnabled;
    // The registry setting applies only to a serial device that is its own service device. With
    // the setting off, an enabled device of type 20 stays inactive.
    if (IsSerialLineType(device->GetTypeCode()) && device->GetServiceDevice() == device)
        activate = activate && KordRegistry().Data()->SerialDeviceEnabled;
    // A false result ends the work here, so the devices behind this one are left as they are.
    if (!TDeviceDriver::InquiryDevice(device, activate)) return;
    if (!IsDeviceTypeE1(static_cast<uint32_t>(device->GetTypeCode()))) return;
    // The devices behind an E1 device use its connection: they follow it.
    for (TDevice* other : AllDevices()) {
        if (other == device || !other->GetDriver() || other->GetServiceDevice() != device) continue;
        // Stopped first even when activation follows, so each starts anew after its E1 device.
        // With B and C behind A, activating A gives A on, B off, B on, C off, C on; deactivating
        // it gives A off, B off, C off.
        TDeviceDriver::InquiryDevice(other, false);
        if (activate) TDeviceDriver::InquiryDevice(other, true);
    }
}

void TDeviceManager::SetDevicesTimeSynchronization(bool enable) {
    FTimeSynchronizationEnabled = enable;
    for (TDevice* device : AllDevices()) {
        if (!device->GetDriver()) continue;
        TDevice* service = device->GetServiceDevice();
        if (!service || !service->GetDriver()) continue;
        // Only devices with a controller driver take part. Several may share one service device,
        // which is then set once for each of them.
        if (!dynamic_cast<TControllerDriver*>(GetDriverObject(device->GetDriver().get()))) continue;
        DeviceTimeSyncronizationChanged(device);
    }
    if (!enable) PauseForDeactivations();
}

void TDeviceManager::DeviceTimeSyncronizationChanged(TDevice* device) {
    TDevice* service = device->GetServiceDevice();
    if (!service) return;
    // The state of the service device decides, not that of the device passed in, because the
    // synchronization is switched on the service device.
    const bool on = service->TOBPersistent::GetState() != osDestruction && FTimeSynchronizationEnabled;
    TDeviceDriver::SetDeviceTimeSynchronization(service, on);
    if (on)
        device->OnTimeSynchronizationChanged = [this](TDevice* changed) {
            DeviceTimeSyncronizationChanged(changed);
        };
    else
        device->OnTimeSynchronizationChanged = nullptr;
}

void TDeviceManager::Notification(TObject*, TNotificationMessage, TObject* object) {
    // The message kind is not looked at: created, changed and destroyed objects take the same
    // path, and a device being destroyed is recognized by its state.
    if (object == Settings)
        SettingsModified();
    else
        DeviceModified(object);
}

void TDeviceManager::SettingsModified() {
    if (Settings) FPrintingControl = Settings->GetPrintingControlEnabled();
}

void TDeviceManager::DeviceModified(TObject* object) {
    if (auto* dvr = dynamic_cast<TDvr*>(object)) {
        DvrModified(dvr);
        return;
    }
    auto* device = dynamic_cast<TDevice*>(object);
    // Only the model this manager drives: another client in the same process (a tool, a test's
    // workstation) announces its own copies of the devices, which go with that client's storage.
    if (!device || !Root().GetCollectionSet() ||
        device->GetStorage() != Root().GetCollectionSet()->GetStorage())
        return;
    DeviceConnectionParametersChanged(device);
}

void TDeviceManager::DvrModified(TDvr* dvr) {
    const int32_t type = dvr->GetDvrType();
    std::lock_guard lock(FDvrLock);
    if (!FDvrTimer) return;
    // Repeated changes of one type set the same bit. Two changes of type 2 and one of type 5, both
    // in range, lead to a single update for types 2 and 5. A type out of range sets no bit.
    if (type >= 0 && static_cast<size_t>(type) < FPendingDvrTypes.size())
        FPendingDvrTypes.set(static_cast<size_t>(type));
    FDvrTimer->SetEnabled(true);
}

void TDeviceManager::DvrTimerEvent() {
    TDvrTypes types;
    {
        std::lock_guard lock(FDvrLock);
        // Shutting down: nothing more is handed on.
        if (!FDvrTimer) return;
        // Stopping the timer and taking the types happen under one lock: a change that comes later
        // sets its bit in the emptied set and enables the timer again, so it is not lost.
        FDvrTimer->SetEnabled(false);
        types = std::exchange(FPendingDvrTypes, TDvrTypes());
    }
    // Called outside the lock, so recorder notifications need not wait for the update. An empty
    // set, as after an out-of-range type, calls nothing.
    if (types.any()) TGenericDvrDriver::UpdateStatusHandling(types);
}

void TDeviceManager::WatchDogReset() {
    // Without the lock the process is not ended, and the method returns with nothing done.
    if (!LockDatabaseClient()) return;
    // The lock stays held: nothing else may write while the process ends.
    Trace(SWatchDogResetApplication, tlInformation);
    // The exit below runs no destructors or exit handlers, so the trace has to be written out
    // explicitly first.
    TTracer::GetInstance().Flush();
    _exit(3);
}

} // namespace kord
