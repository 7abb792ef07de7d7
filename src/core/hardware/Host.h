#pragma once
// The computer that runs the controller service: the device at the top of the tree, with its serial
// ports and its network, and the entry points of a device search started on it.
#include "core/hardware/Device.h"

namespace kord {

extern int32_t _Host;
extern int32_t _Host_EnrollmentDevice;

extern const char* const SNoDeviceSearcher;

class THost : public TDevice {
public:
    static void InitMetadata();

    static THost* Create(TModelSet* set, const std::string& name, std::shared_ptr<IDeviceDriver> driver,
                         TPort* port, int32_t slavePhysicalId, int32_t logicalId, int32_t version);

    TDevice* GetEnrollmentDevice() const { return FEnrollmentDevice; }
    void SetEnrollmentDevice(TDevice* device);

    // Takes a searcher from RequestSearcherProc on the first search and keeps it while it lives. False when a
    // search is already running; "No device searcher is available" when none could be had.
    bool StartSearchDevices(TDeviceSearchMode mode, TSearchProgressEvent progress,
                            TSearchCompleteEvent complete);
    void ApplyFoundCheckedDevices();
    void FinishSearching();

    // Public so that the class registry can make bare instances for the loaders.
    ~THost() override;

protected:
    // The first host built or loaded in the process becomes Host.
    void AfterConstruction() override;

private:
    std::shared_ptr<IDeviceSearcher> Searcher();

    TDevice* FEnrollmentDevice = nullptr;
    // Not stored. Not owned: the searcher goes with whoever installed it (the desktop's proxy deletes
    // its call from the database), which must not wait for the host to be freed.
    std::weak_ptr<IDeviceSearcher> FSearcher;
};

// The first host built or loaded in this process; none until then, and again once it is gone.
extern THost* Host;

} // namespace kord
