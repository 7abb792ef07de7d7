/*
 * Reads cards for a dialog from a reader on a serial port or from a device of the model whose mode
 * is switched meanwhile; the port wins when both are set. Start gives each run a new number and
 * Stop ends the run. A serial reader's codes travel from its thread through the mailbox to the
 * main thread, where calls with an outdated number are dropped. A device's codes arrive as change
 * notifications at the receiver, which hands them to ReaderChanged.
 */
#include "desk/common/CardEnroller.h"

#include "core/database/OBClient.h"
#include "core/database/objects/OBTransaction.h"
#include "core/hardware/Controller.h"
#include "core/hardware/Host.h"
#include "core/hardware/Reader.h"
#include "core/hardware/ReaderDevice.h"
#include "core/registry/KordRegistry.h"
#include "desk/common/LocalRsReader.h"
#include "desk/common/ModelReadLock.h"
#include "desk/common/WindowNotificationEvent.h"
#include "rtl/Trace.h"
#include "rtl/WindowNotifier.h"

#include <QtCore/QObject>

#include <atomic>
#include <mutex>
#include <thread>

namespace kord {

const char* const SStartEnrollingCardException = "Start Enrolling Card Exception";
const char* const SFinishEnrollingCardException = "Finish Enrolling Card Exception";

namespace {

const char* const SHaltingPreventionError = "Halting prevention error";

} // namespace

// Follows, on the main thread, the readers' changes and the device's end.
struct TCardEnroller::TReceiver : QObject {
    explicit TReceiver(TCardEnroller& owner) : Owner(owner) {}

    // Takes the notifications and leaves other events to QObject. The model stays locked for
    // reading while the objects they name are examined.
    bool event(QEvent* event) override {
        if (event->type() != TWindowNotificationEvent::EventType()) return QObject::event(event);
        const auto& notification = static_cast<const TWindowNotificationEvent&>(*event);
        TModelReadLock model;
        // The null test comes first because FDevice is null too when no device is chosen, and the
        // two would then compare equal.
        if (notification.GetKind() == nmDestroyed && notification.GetObject() &&
            notification.GetObject() == static_cast<TObject*>(Owner.FDevice))
            Owner.DeviceDestroyed();
        else if (notification.GetKind() == nmChanged)
            if (auto* reader = dynamic_cast<TReader*>(notification.GetObject())) Owner.ReaderChanged(reader);
        return true;
    }

    TCardEnroller& Owner;
};

// What the reader's threads share with the enroller: where to leave calls for the main thread (dropped
// once the enroller is gone), which start is running, and the port's opening.
struct TCardEnroller::TMailbox {
    explicit TMailbox(TMainThreadMailbox::TSender sender) : Sender(std::move(sender)) {}

    void Post(std::function<void()> call) const { Sender.Post(std::move(call)); }

    const TMainThreadMailbox::TSender Sender;
    // The start that is running; an opening of an earlier one has nothing more to do.
    std::atomic<uint64_t> Generation = 0;
    // Held by an opening thread while its reader may hold the port, so that the reader of a later start
    // finds the port free.
    std::mutex Opening;
};

// The thread that opens and identifies the desktop reader.
struct TCardEnroller::TOpening {
    std::thread Thread;
    // Shared with the thread, which sets it as its last step, so that the main thread can tell a
    // finished opening without waiting.
    std::shared_ptr<std::atomic<bool>> Done = std::make_shared<std::atomic<bool>>(false);
};

// The mailbox takes its sender from FCalls, so FCalls has to be declared, and thus constructed,
// before it.
TCardEnroller::TCardEnroller()
    : FReceiver(std::make_unique<TReceiver>(*this)), FMailbox(std::make_shared<TMailbox>(FCalls.Sender())) {}

// An exception must not leave a destructor, so a failing Stop is traced. Stop comes first because
// it cancels a reader that is still opening, which the join then waits for.
TCardEnroller::~TCardEnroller() {
    try {
        Stop();
    } catch (...) {
        TraceException(SFinishEnrollingCardException);
    }
    JoinFinishedOpenings(true);
    UnregisterHandle(FReceiver.get());
}

// A std::thread that is destroyed unjoined ends the program, so each entry is joined before it is
// erased. With all unset, just threads that reported Done are joined, and the wait is short.
void TCardEnroller::JoinFinishedOpenings(bool all) {
    for (auto it = FOpenings.begin(); it != FOpenings.end();) {
        if (all || (*it)->Done->load()) {
            (*it)->Thread.join();
            it = FOpenings.erase(it);
        } else {
            ++it;
        }
    }
}

void TCardEnroller::SetSource(int32_t port, TDevice* device) {
    // Must run while FDevice is still the old device, since that is the one to switch back. If it
    // throws, the source stays unchanged.
    Stop();
    FPort = port;
    if (FDevice) UnregisterHandle(FReceiver.get(), static_cast<TObject*>(FDevice));
    FDevice = device;
    if (FDevice)
        RegisterHandle(FReceiver.get(), NotificationMask(nmDestroyed), static_cast<TObject*>(FDevice));
}

void TCardEnroller::LoadDefaults() {
    // Leaves the enroller inactive, so the Stop inside SetSource returns at once.
    Stop();
    TDevice* device = nullptr;
    {
        TModelReadLock model;
        device = Host ? Host->GetEnrollmentDevice() : nullptr;
    }
    SetSource(KordRegistry().Data()->LocalReaderPort, device);
}

void TCardEnroller::SaveDefaults() {
    TWindowNotifierLock notifications;
    TOBTransactionScope transaction(DatabaseClient().GetStorage());
    // Not being able to keep the port in the registry file costs the operator one choice next time.
    if (!KordRegistry().SetLocalReaderPort(FPort))
        Trace("Cannot store the desktop reader's port in the registry file", tlError);
    // The device is stored just when the registry's port is 0; with port 3 chosen the host keeps
    // the device it had.
    if (KordRegistry().Data()->LocalReaderPort == 0 && Host) Host->SetEnrollmentDevice(FDevice);
    transaction.Commit();
}

void TCardEnroller::Start() {
    Stop();
    JoinFinishedOpenings(false);
    FActive = true;
    // Numbers start at 1 while Stop puts 0 into the mailbox. After a start, a stop and another
    // start, an opening thread still carrying 1 finds 2 there and opens nothing.
    const uint64_t generation = ++FGeneration;
    FMailbox->Generation = generation;
    if (FPort != 0) {
        auto reader = std::make_shared<TLocalRsReader>(FPort);
        const auto registry = KordRegistry().Data();
        reader->SetOnlineIndication(static_cast<uint16_t>(registry->LocalReaderOnlineIndication));
        reader->SetOfflineIndication(static_cast<uint16_t>(registry->LocalReaderOfflineIndication));
        const std::shared_ptr<TMailbox> mailbox = FMailbox;
        // Runs on the reader's thread and merely posts. The run number and FActive are tested
        // later, on the main thread, because the enroller may stop between the two.
        reader->SetOnCardRead([this, mailbox, generation](const std::string& code, int32_t readerType) {
            mailbox->Post([this, generation, code, readerType] {
                if (generation == FGeneration && FActive && FOnCardRead) FOnCardRead(code, readerType);
            });
        });
        FReader = reader;
        auto opening = std::make_unique<TOpening>();
        // The thread has its own share of the reader, so Stop can drop FReader while the port is
        // still being opened. The lambda is mutable because it resets that share.
        opening->Thread = std::thread([this, reader, mailbox, generation, done = opening->Done]() mutable {
            {
                std::lock_guard serial(mailbox->Opening);
                // Tested under the lock, since a newer start or a stop may have come while this
                // thread waited for it. A failure without an error text is not reported.
                if (mailbox->Generation == generation && !reader->Open(false))
                    if (std::string error = reader->GetOpenError(); !error.empty())
                        mailbox->Post([this, generation, error] {
                            if (generation == FGeneration && FActive && FOnFailure) FOnFailure(error);
                        });
                // A reader stopped meanwhile is closed here, before the next opening may begin.
                reader.reset();
            }
            done->store(true);
        });
        FOpenings.push_back(std::move(opening));
        return;
    }
    // With neither port nor device the enroller is active but has nothing to read.
    if (!FDevice) return;

    TWindowNotifierLock notifications;
    TOBStorage& storage = DatabaseClient().GetStorage();
    auto* localReader = dynamic_cast<TLocalReader*>(FDevice);
    auto* controller = dynamic_cast<TController*>(FDevice);
    if (localReader) {
        // Has a transaction of its own: if it fails, that is traced and the start goes on, unlike
        // the switch below.
        try {
            TOBTransactionScope transaction(storage);
            localReader->SetMode(lrmOperation);
            transaction.Commit();
        } catch (...) {
            TraceException(SHaltingPreventionError);
        }
    }
    // Set before the switch is tried, so that Stop also undoes a failed one.
    FDeviceSwitched = true;
    try {
        TOBTransactionScope transaction(storage);
        // Taken before the mode changes. For a desktop reader it is replaced by 0, which Stop then
        // writes back; for a controller Stop picks a mode instead.
        FSavedState = FDevice->GetHardwareState();
        if (controller) {
            controller->SetMode(cmRegister);
        } else if (localReader) {
            localReader->SetMode(lrmEnrollment);
            FSavedState = 0;
        }
        transaction.Commit();
    } catch (...) {
        TraceException(SStartEnrollingCardException);
        throw;
    }
    // Covers changes of any reader; ReaderChanged picks out those of this device.
    RegisterHandle(FReceiver.get(), NotificationMask(nmChanged), _Reader);
}

void TCardEnroller::Stop() {
    if (!FActive) return;
    // The flags are cleared before the transaction, so if that throws, a later Stop, such as the
    // destructor's, does not try again.
    FActive = false;
    FMailbox->Generation = 0;
    UnregisterHandle(FReceiver.get(), _Reader);
    // A reader still opening gives up and is closed by its opening thread.
    if (FReader) FReader->Cancel();
    FReader.reset();
    if (!FDevice || !FDeviceSwitched) return;
    FDeviceSwitched = false;
    TWindowNotifierLock notifications;
    try {
        TOBTransactionScope transaction(DatabaseClient().GetStorage());
        if (auto* controller = dynamic_cast<TController*>(FDevice))
            controller->SetMode(controller->GetParentGroup() ? cmSlave : cmOffline);
        else
            FDevice->SetHardwareState(FSavedState);
        transaction.Commit();
    } catch (...) {
        TraceException(SFinishEnrollingCardException);
        throw;
    }
}

void TCardEnroller::ReaderChanged(TReader* reader) {
    if (!FActive || FPort != 0 || !FDevice || reader->GetDevice() != FDevice) return;
    // Empty when the reader changed for some other reason than a registered card.
    const std::string code = reader->GetRegisteredCard();
    if (!code.empty() && FOnCardRead) FOnCardRead(code, static_cast<int32_t>(reader->GetReaderType()));
}

// With the device gone there is no mode to restore, so Stop must find neither the pointer nor the
// flag.
void TCardEnroller::DeviceDestroyed() {
    UnregisterHandle(FReceiver.get(), static_cast<TObject*>(FDevice));
    FDevice = nullptr;
    FDeviceSwitched = false;
}

} // namespace kord
