#pragma once
// Turns the process that loaded the drivers into the one that drives the hardware (the controller
// service). While the manager exists, model operations on devices reach the drivers directly, card loads
// and blocks go to the card servers, the computer is the host device with its ports, the connection
// manager knows the installation's identity and key, every enabled device with its own connection is
// activated, device searches run on the host's ports, device clocks are kept in step and the watchdog
// guards the process.
//
// The installation key stays sealed in the settings and is opened only here, to hand it to the
// connection manager; the 95-protocol header key is derived from it, never taken from the system's
// public identifier.
#include "core/hardware/DeviceDriver.h"
#include "core/video/Dvr.h"
#include "rtl/Object.h"
#include "rtl/WindowNotifier.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

namespace kord {

class TCardActivationServer;
class TCardDeactivationServer;
class TDeviceSearcher;
class TDevice;
class TDvr;
class TIntervalTimer;
class TWakeClock;
class TWatchDog;

extern const char* const SCannotUpdateDeviceTypeInformation;
extern const char* const SCannotCreateHost;
extern const char* const SE1FatalError;
extern const char* const SWatchDogResetApplication;

// The name the host device gets when the database has none.
extern const char* const SLocalHostName;

// The 95-protocol header key of an installation key (HKDF-SHA256).
std::array<uint8_t, 9> DerivePacket95HeaderKey(const std::array<uint8_t, 32>& installationKey);

class TDeviceManager : public TObject, private IWindowNotificationHandler {
public:
    // The start-up steps, on the calling thread, which has connected the database client and
    // initialised the root. Raises when the host device or the connection manager cannot be set up.
    TDeviceManager();
    // The shut-down steps: devices deactivated, hooks given back.
    ~TDeviceManager() override;
    TDeviceManager(const TDeviceManager&) = delete;
    TDeviceManager& operator=(const TDeviceManager&) = delete;

    // Activation of every device that talks for itself, on or off (the model's InquiryDevicesProc).
    void InquiryDevices(bool enable);
    // Periodic clock setting of every controller, on or off.
    void SetDevicesTimeSynchronization(bool enable);
    // (Re)activates or deactivates one device in the connection manager.
    void DeviceConnectionParametersChanged(TDevice* device);
    void DeviceTimeSyncronizationChanged(TDevice* device);
    // The watchdog's reset: ends the process with a non-zero status while the client is connected.
    void WatchDogReset();

    bool GetInquiryEnabled() const { return FInquiryEnabled; }
    bool GetPrintingControl() const { return FPrintingControl; }
    // The pause after deactivations where no connection manager thread can be waited for (tests shorten
    // it); otherwise the manager waits until that thread has carried them out.
    static void SetDeactivationPause(std::chrono::milliseconds pause);
    // The DVR timer's interval (5000 ms) and clock (the system's) for managers made afterwards.
    static void SetDvrTimerInterval(std::chrono::milliseconds interval);
    static void SetDvrTimerClock(std::shared_ptr<TWakeClock> clock);

private:
    void Notification(TObject* sender, TNotificationMessage kind, TObject* object) override;
    void DeviceModified(TObject* object);
    void SettingsModified();
    // A recorder changed: its type waits for the DVR timer, which runs out one interval after the
    // first such change and hands every type collected meanwhile to the recorder drivers at once.
    void DvrModified(TDvr* dvr);
    void DvrTimerEvent();
    void UpdateDevices();
    void InitializeHost();
    void InitializeDoorConnectionTemplates();
    void InitializePacketE1();
    void InitializePacket95();

    std::shared_ptr<TCardActivationServer> FActivationServer;
    std::shared_ptr<ICardActivator> FPreviousActivator;
    std::shared_ptr<TCardDeactivationServer> FDeactivationServer;
    std::shared_ptr<ICardDeactivator> FPreviousDeactivator;
    std::shared_ptr<TDeviceSearcher> FSearcher;
    TRequestSearcherProcedure FPreviousSearcherProc;
    // Set by the host's thread, read by the notifier handlers on whatever thread raised them.
    std::atomic<bool> FInquiryEnabled{false};
    std::atomic<bool> FTimeSynchronizationEnabled{false};
    bool FPrintingControl = false;
    std::array<uint8_t, 32> FInstallationKey{};
    // The DVR timer is a thread of its own (this process has no message loop); the notifier handlers
    // reach it from whatever thread changed a recorder.
    std::mutex FDvrLock;
    std::unique_ptr<TIntervalTimer> FDvrTimer;
    TDvrTypes FPendingDvrTypes;
};

} // namespace kord
