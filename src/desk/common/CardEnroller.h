#pragma once
// One way for the card dialogs to read cards, whatever reads them: the desktop reader on a serial port,
// a controller switched into its card-registration mode, or a desktop enrolment reader device. The
// owner picks the source, starts, receives every code through one event and stops; stopping returns
// the device to the mode it works in. The operator's last choice is kept: the port in the registry
// file, the device on the host computer's object.
//
// Threads: made, used and destroyed on the main thread, which also gets every event. The desktop
// reader's port is opened and identified on a thread of its own (half a second at most) and its codes
// come from the reader's thread; both reach the owner through queued calls, so a dialog stays
// responsive and may close meanwhile.
#include "desk/common/MainThreadMailbox.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kord {

class TDevice;
class TLocalRsReader;

extern const char* const SStartEnrollingCardException;  // "Start Enrolling Card Exception"
extern const char* const SFinishEnrollingCardException; // "Finish Enrolling Card Exception"

class TCardEnroller {
public:
    // The code (10 hexadecimal digits) and the TReaderType ordinal of the reader that read it.
    using TCardReadEvent = std::function<void(const std::string& code, int32_t readerType)>;
    // The desktop reader's port could not be opened: the port, its device and the system's reason.
    using TFailureEvent = std::function<void(const std::string& message)>;

    TCardEnroller();
    // Stops first.
    ~TCardEnroller();
    TCardEnroller(const TCardEnroller&) = delete;
    TCardEnroller& operator=(const TCardEnroller&) = delete;

    void SetOnCardRead(TCardReadEvent handler) { FOnCardRead = std::move(handler); }
    void SetOnFailure(TFailureEvent handler) { FOnFailure = std::move(handler); }

    // Stops; the port from the registry file, the device from the host.
    void LoadDefaults();
    // In one transaction: the port into the registry file (a failure to write it is ignored) and, when
    // no port is chosen, the device onto the host. Other failures are raised.
    void SaveDefaults();
    // Stops and takes both; a port (not 0) wins over the device while running.
    void SetSource(int32_t port, TDevice* device);

    // Stops what runs and starts reading from the source. A device's mode change failing is traced,
    // rolled back and raised (the enroller stays active, so Stop restores the device).
    void Start();
    // Does nothing unless active. The desktop reader is closed; a device switched by Start goes back:
    // a controller to slave mode in a controller group, else offline; another device to its state of
    // before. A failure there is traced, rolled back and raised.
    void Stop();

    int32_t GetPort() const { return FPort; }
    TDevice* GetDevice() const { return FDevice; }
    bool GetActive() const { return FActive; }
    // The desktop reader while running on a port (its port may still be opening); none otherwise.
    TLocalRsReader* GetReader() const { return FReader.get(); }

private:
    struct TReceiver;
    struct TMailbox;
    struct TOpening;

    void ReaderChanged(class TReader* reader);
    void DeviceDestroyed();
    void JoinFinishedOpenings(bool all);

    int32_t FPort = 0;
    TDevice* FDevice = nullptr;
    bool FActive = false;
    // Start switched the device's mode, so Stop switches it back.
    bool FDeviceSwitched = false;
    int32_t FSavedState = 0;
    // Counts the starts: what a stopped source still sends is dropped.
    uint64_t FGeneration = 0;
    TCardReadEvent FOnCardRead;
    TFailureEvent FOnFailure;
    std::shared_ptr<TLocalRsReader> FReader;
    std::unique_ptr<TReceiver> FReceiver;
    // What the reader's threads hand to the main thread; it goes before the members its calls use.
    TMainThreadMailbox FCalls;
    std::shared_ptr<TMailbox> FMailbox;
    std::vector<std::unique_ptr<TOpening>> FOpenings;
};

} // namespace kord
