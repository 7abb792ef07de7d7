#pragma once
// The device search of the controller service. A search goes over the host's ports: on the network it
// finds the devices that announce themselves (the found-device records the announces leave, and the
// devices of the tree heard under the installation key, matched to them by serial); a serial bus has
// nothing its drivers can enumerate and counts as searched at once. Progress counts the host's ports:
// how many there are and how many are searched, equal once the search is done. A manual search then
// waits for the operator to check the found devices; an automatic one applies them at once.
#include "core/hardware/DeviceDriver.h"

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kord {

class TCheckedDevice;
class TIntervalTimer;
class TPort;

extern const char* const SDeviceSearchError; // "Device searching error"

class TDeviceSearcher : public IDeviceSearcher, public std::enable_shared_from_this<TDeviceSearcher> {
public:
    // The new searcher becomes the process's current one (the one the announces reach).
    static std::shared_ptr<TDeviceSearcher> Create();
    // Stops listening; a listen under way is waited for.
    ~TDeviceSearcher() override;
    static std::shared_ptr<TDeviceSearcher> GetCurrent();

    // A search listens on the network this long for devices that announce themselves; devices that
    // announced within the announce window before count as well.
    static constexpr std::chrono::milliseconds ListenPeriod{5000};
    // Announces older than this are no longer a device present (300 s).
    static constexpr double AnnounceWindowSeconds = 300;

    // False while another search runs. The callbacks come on the listening thread, in a transaction of
    // its own, under the window-notifier and database-client locks.
    bool StartSearching(THost* host, TDeviceSearchMode mode, TSearchProgressEvent progress,
                        TSearchCompleteEvent complete) override;
    // In the caller's transaction: creates the found devices marked to be created (with their ports) and
    // binds those matched to a device of the tree (serial and connection); then the search completes.
    // Nothing while no search runs.
    void ApplyCheckedDevices() override;
    // In the caller's transaction: ends the search without applying anything; the records made for
    // devices of the tree go. Nothing while no search runs.
    void FinishSearching() override;
    THost* SearchHost() const override;

    bool GetSearching();
    // A device of the tree announced itself under the installation key (the announce handler's thread).
    void DeviceHeard(const std::string& serial);

private:
    TDeviceSearcher();
    // The timer's end of listening: the found devices are recorded and the progress reaches its end.
    void ListenEnded();
    // Under the caller's transaction: the records of the search, found devices of the tree included.
    void CollectFound();
    // Under the caller's transaction; answers the completion callback to call.
    TSearchCompleteEvent Apply();
    void DeleteMatchedRecords();
    bool IsUnderHost(const TPort* port) const;

    std::mutex FMutex;
    bool FSearching = false;
    // Bumped by every start and end, so that a listen that ends late finds its search gone.
    uint64_t FGeneration = 0;
    THost* FHost = nullptr;
    TDeviceSearchMode FMode = dsmAutomatic;
    TSearchProgressEvent FOnProgress;
    TSearchCompleteEvent FOnComplete;
    // The found-device records of the running search, and those it made for devices of the tree; only
    // compared with the records of CheckedDevices, never followed.
    std::vector<const TCheckedDevice*> FFound;
    std::vector<const TCheckedDevice*> FMatched;
    // The serials of devices of the tree and when they were last heard (day fractions).
    std::map<std::string, double> FHeard;
    int32_t FPortCount = 0;
    // Last: its thread calls back into the searcher.
    std::unique_ptr<TIntervalTimer> FListen;
};

} // namespace kord
