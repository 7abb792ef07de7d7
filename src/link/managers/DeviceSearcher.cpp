/*
 * Runs one device search at a time and turns what it finds into devices of the tree.
 * StartSearching arms a timer; when that runs out, ListenEnded gathers the records through
 * CollectFound and, for an automatic search, applies them at once. Any other mode leaves the
 * search open until ApplyCheckedDevices or FinishSearching closes it. DeviceHeard feeds the search
 * from outside, whether or not one is running. FMutex covers only the searcher's own state and is
 * let go before the model is walked or a callback is called, so the lists are copied out first.
 */
#include "link/managers/DeviceSearcher.h"

#include "core/database/OBClient.h"
#include "core/database/objects/OBTransaction.h"
#include "core/hardware/CheckedDevice.h"
#include "core/hardware/Host.h"
#include "core/hardware/Port.h"
#include "core/model/Comment.h"
#include "link/framework/DeviceDriver.h"
#include "link/managers/IntervalTimer.h"
#include "rtl/Trace.h"
#include "rtl/WindowNotifier.h"

#include <algorithm>

namespace kord {

const char* const SDeviceSearchError = "Device searching error";

namespace {

std::mutex CurrentSearcherLock;
// Weak, so that being the current searcher does not keep one alive. Once its last owner lets go,
// GetCurrent answers null.
std::weak_ptr<TDeviceSearcher> CurrentSearcher;

constexpr double SecondsPerDay = 86400;

// The record when it is still one of CheckedDevices (new records have no object id before their commit).
TCheckedDevice* FindRecord(const TCheckedDevice* wanted) {
    for (int32_t i = 0; CheckedDevices && i < CheckedDevices->GetCount(); ++i)
        if (TCheckedDevice* record = CheckedDevices->GetCheckedDevices(i); record && record == wanted)
            return record;
    return nullptr;
}

// The first host port with the Ethernet name. Null without a host, without a port set or when no
// port bears that name.
TPort* HostEthernetPort(const THost* host) {
    TPortSet* ports = host ? host->GetPorts() : nullptr;
    for (int32_t i = 0; ports && i < ports->GetCount(); ++i)
        if (TPort* port = ports->GetPorts(i); port && port->GetName() == SEthernetPortName) return port;
    return nullptr;
}

} // namespace

std::shared_ptr<TDeviceSearcher> TDeviceSearcher::Create() {
    // The constructor is private, which rules out make_shared.
    std::shared_ptr<TDeviceSearcher> searcher(new TDeviceSearcher());
    // The destructor joins the timer's thread before anything of the searcher goes.
    TDeviceSearcher* self = searcher.get();
    // The callback holds a plain pointer on purpose: the searcher owns the timer and the timer
    // owns the callback, so a shared pointer here would be a cycle and the destructor would never
    // run.
    searcher->FListen = std::make_unique<TIntervalTimer>(ListenPeriod, [self] { self->ListenEnded(); });
    std::lock_guard lock(CurrentSearcherLock);
    CurrentSearcher = searcher;
    return searcher;
}

TDeviceSearcher::TDeviceSearcher() = default;

TDeviceSearcher::~TDeviceSearcher() {
    FListen.reset();
}

std::shared_ptr<TDeviceSearcher> TDeviceSearcher::GetCurrent() {
    std::lock_guard lock(CurrentSearcherLock);
    return CurrentSearcher.lock();
}

bool TDeviceSearcher::StartSearching(THost* host, TDeviceSearchMode mode, TSearchProgressEvent progress,
                                     TSearchCompleteEvent complete) {
    if (!host) return false;
    int32_t ports = host->GetPorts() ? host->GetPorts()->GetCount() : 0;
    int32_t searched = 0;
    // Every port but the Ethernet one counts as searched already. A host with one Ethernet and two
    // serial ports gives ports = 3 and searched = 2, so the first progress is 2 of 3 and
    // ListenEnded later reports 3 of 3.
    for (int32_t i = 0; i < ports; ++i)
        if (host->GetPorts()->GetPorts(i) != HostEthernetPort(host)) ++searched;
    {
        std::lock_guard lock(FMutex);
        // Checked and set under one lock, so of two callers at the same moment only one gets the
        // search.
        if (FSearching) return false;
        FSearching = true;
        ++FGeneration;
        FHost = host;
        FMode = mode;
        // Copied and not moved, because the same callback is called below after the lock is gone.
        FOnProgress = progress;
        FOnComplete = std::move(complete);
        FFound.clear();
        FMatched.clear();
        FPortCount = ports;
    }
    // The serial buses are searched at once; the network takes the listen period.
    if (progress && searched < ports) progress(host, ports, searched);
    // Last, when the search state is complete: ListenEnded gives up at once if it finds FSearching
    // unset.
    FListen->SetEnabled(true);
    return true;
}

void TDeviceSearcher::ListenEnded() {
    // Makes the periodic timer run once per search; the next StartSearching enables it again.
    FListen->SetEnabled(false);
    // Notifier lock first, then the client lock, the same order as in the device synchronizer.
    // Taking them the other way round in one place could deadlock the two threads.
    TWindowNotifierLock notifications;
    TDatabaseClientLock client;
    if (!client.Locked()) return;
    uint64_t generation = 0;
    TSearchProgressEvent progress;
    THost* host = nullptr;
    int32_t ports = 0;
    TDeviceSearchMode mode = dsmAutomatic;
    {
        std::lock_guard lock(FMutex);
        if (!FSearching) return;
        generation = FGeneration;
        progress = FOnProgress;
        host = FHost;
        ports = FPortCount;
        mode = FMode;
    }
    TOBStorage& storage = DatabaseClient().GetStorage();
    try {
        {
            // The records get a transaction of their own, so they remain when applying them fails
            // in the second one below.
            TOBTransactionScope transaction(storage);
            CollectFound();
            if (progress) progress(host, ports, ports);
            transaction.Commit();
        }
        if (mode != dsmAutomatic) return;
        // Nobody checks an automatic search: what it found is applied as found.
        TOBTransactionScope transaction(storage);
        TSearchCompleteEvent complete;
        {
            std::lock_guard lock(FMutex);
            // The search may have ended between the two transactions. The flag alone would not
            // tell: if search 1 was finished (generation 2) and another started (generation 3),
            // FSearching is true again, but 3 is not the 1 remembered above.
            if (!FSearching || FGeneration != generation) return;
        }
        complete = Apply();
        // Called before the commit, so an exception from the callback also keeps the changes from
        // being committed.
        if (complete) complete(host);
        transaction.Commit();
    } catch (...) {
        TraceException(SDeviceSearchError);
    }
}

bool TDeviceSearcher::IsUnderHost(const TPort* port) const {
    // The host's own ports, and the ports of devices below them (sub-devices announce through their master).
    for (int guard = 0; port && guard < 16; ++guard) {
        const TDevice* owner = port->GetOwnerDevice();
        if (!owner) return false;
        if (owner == FHost) return true;
        port = owner->GetConnectedPort();
    }
    return false;
}

void TDeviceSearcher::CollectFound() {
    std::map<std::string, double> heard;
    {
        std::lock_guard lock(FMutex);
        heard = FHeard;
    }
    // Times are in days, so the window of 300 s is 300 / 86400, about 0.00347.
    const double since = NowDateTime() - AnnounceWindowSeconds / SecondsPerDay;
    std::vector<const TCheckedDevice*> found, matched;
    for (int32_t i = 0; CheckedDevices && i < CheckedDevices->GetCount(); ++i) {
        TCheckedDevice* record = CheckedDevices->GetCheckedDevices(i);
        if (record && record->GetLastAnnounceTime() >= since && IsUnderHost(record->GetPort()))
            found.push_back(record);
    }
    // Devices of the tree that announced: a record matched to the device, one per serial.
    for (const auto& [serial, time] : heard) {
        if (time < since || !Devices) continue;
        TDevice* device = Devices->FindDeviceBySerial(_Device, serial);
        if (!device || !IsUnderHost(device->GetConnectedPort())) continue;
        TCheckedDevice* record = CheckedDevices ? CheckedDevices->FindDeviceBySerial(serial) : nullptr;
        if (!record) {
            if (!CheckedDevices) continue;
            record = TCheckedDevice::Create(CheckedDevices->GetStorage(), device->GetTypeCode(),
                                            device->GetVersion(), device->GetTypeName(),
                                            device->GetConnectedPort(), device->GetSlavePhysicalId(),
                                            device->GetName(), nullptr, false);
            record->SetSerial(serial);
            record->SetLastAnnounceTime(time);
            CheckedDevices->Add(record);
            // The loop above ran before this record existed, so it has to be added here for Apply
            // to see it.
            found.push_back(record);
        }
        if (CheckedDevices->ValidateCorrespondDevice(record, device)) record->SetCorrespondDevice(device);
        // Sends the record down the binding branch of Apply; left marked, it would ask for a new
        // device although the tree has one.
        record->SetShouldCreate(false);
        matched.push_back(record);
    }
    std::lock_guard lock(FMutex);
    FFound = std::move(found);
    FMatched = std::move(matched);
}

void TDeviceSearcher::ApplyCheckedDevices() {
    TSearchCompleteEvent complete;
    THost* host = nullptr;
    {
        std::lock_guard lock(FMutex);
        if (!FSearching) return;
        host = FHost;
    }
    complete = Apply();
    // Called after Apply has reset the state and released FMutex, so the callback may start the
    // next search.
    if (complete) complete(host);
}

// Works through copies of the lists and must be entered without FMutex, which it and
// DeleteMatchedRecords take themselves. A found record that is neither marked for creation nor
// bound to a device stays in CheckedDevices.
TSearchCompleteEvent TDeviceSearcher::Apply() {
    std::vector<const TCheckedDevice*> found, matched;
    THost* host = nullptr;
    {
        std::lock_guard lock(FMutex);
        found = FFound;
        matched = FMatched;
        host = FHost;
    }
    const TRequestDriverProcedure requestDriver = GetRequestDriverProc();
    for (const TCheckedDevice* item : found) {
        // The operator may have removed records since they were collected, so the stored pointer
        // is looked up before it is used.
        TCheckedDevice* record = FindRecord(item);
        if (!record) continue;
        // One try per record: a device that fails is traced and the remaining ones are still
        // applied.
        try {
            const std::string& serial = record->GetSerial();
            TDevice* existing =
                serial.empty() || !Devices ? nullptr : Devices->FindDeviceBySerial(_Device, serial);
            if (record->GetShouldCreate()) {
                // A device of that serial is in the tree already (added meanwhile): never a second one.
                if (!existing) {
                    const auto driver = requestDriver ? requestDriver(record->GetTypeCode()) : nullptr;
                    TDeviceDriver* object = driver ? GetDriverObject(driver.get()) : nullptr;
                    TPort* port = record->GetPort() ? record->GetPort() : HostEthernetPort(host);
                    if (!object || !port) {
                        Trace("No driver or port for the found device " + record->GetName(), tlError);
                        continue;
                    }
                    const std::string name =
                        record->GetName().empty() ? record->GetTypeName() : record->GetName();
                    TDevice* created =
                        object->CreateDevice(Devices->MakeUniqueName(name), port,
                                             record->GetSlavePhysicalId(), 0, record->GetVersion());
                    if (!created) continue;
                    if (!serial.empty()) created->SetSerial(serial);
                    object->CreatePorts(created);
                }
                record->Destroy();
            } else if (TDevice* device = record->GetCorrespondDevice()) {
                // The device found stands for the one of the tree: that one takes its serial and place.
                if (!serial.empty() && device->GetSerial() != serial && !existing) device->SetSerial(serial);
                // The connection is touched only when port or physical id differ. The logical id
                // stays the device's own; the version comes from the record.
                if (record->GetPort() && (device->GetConnectedPort() != record->GetPort() ||
                                          device->GetSlavePhysicalId() != record->GetSlavePhysicalId()))
                    device->UpdateConnectionParameters(record->GetPort(), record->GetSlavePhysicalId(),
                                                       device->GetLogicalId(), record->GetVersion());
                record->Destroy();
            }
        } catch (...) {
            TraceException(SDeviceSearchError);
        }
    }
    // Records already destroyed in the loop are no longer found and are passed over.
    DeleteMatchedRecords();
    std::lock_guard lock(FMutex);
    FSearching = false;
    ++FGeneration;
    FOnProgress = nullptr;
    FFound.clear();
    FMatched.clear();
    // Hands the callback out and empties the member in one step, so a search completes at most
    // once.
    return std::exchange(FOnComplete, nullptr);
}

void TDeviceSearcher::DeleteMatchedRecords() {
    std::vector<const TCheckedDevice*> matched;
    {
        std::lock_guard lock(FMutex);
        matched = FMatched;
    }
    // Records of devices of the tree stand for nothing once the search is over.
    for (const TCheckedDevice* item : matched)
        if (TCheckedDevice* record = FindRecord(item)) record->Destroy();
}

void TDeviceSearcher::FinishSearching() {
    {
        std::lock_guard lock(FMutex);
        if (!FSearching) return;
    }
    // A listen that has already begun is not stopped by this; the generation bumped below makes it
    // drop its results before applying them.
    FListen->SetEnabled(false);
    DeleteMatchedRecords();
    std::lock_guard lock(FMutex);
    FSearching = false;
    ++FGeneration;
    FOnProgress = nullptr;
    FOnComplete = nullptr;
    FFound.clear();
    FMatched.clear();
}

THost* TDeviceSearcher::SearchHost() const {
    // The process's host, not the FHost of a running search.
    return Host;
}

bool TDeviceSearcher::GetSearching() {
    std::lock_guard lock(FMutex);
    return FSearching;
}

void TDeviceSearcher::DeviceHeard(const std::string& serial) {
    if (serial.empty()) return;
    const double now = NowDateTime();
    std::lock_guard lock(FMutex);
    // Keeps the latest time per serial. Entries outlive a search, which is how an announce made
    // shortly before StartSearching still counts.
    FHeard[serial] = now;
}

} // namespace kord
