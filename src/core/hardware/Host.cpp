/*
 * Keeps the process-wide pointer to the first host and hands device-search commands on to a
 * searcher obtained on demand. Starting, applying and finishing a search each go through
 * Searcher(), which reuses the remembered searcher or requests a new one, so each of them can
 * raise when none is to be had.
 */
#include "core/hardware/Host.h"

#include "rtl/Exception.h"

namespace kord {

int32_t _Host = -1;
int32_t _Host_EnrollmentDevice = -1;

const char* const SNoDeviceSearcher = "No device searcher is available";

THost* Host = nullptr;

static TAutoInitMetadata<THost> HostMetadata;

void THost::InitMetadata() {
    RegisterModelClass<THost, TDevice>(_Host, "THost")
        .Object<TDevice>(_Host_EnrollmentDevice, &THost::FEnrollmentDevice, "FEnrollmentDevice");
}

THost* THost::Create(TModelSet* set, const std::string& name, std::shared_ptr<IDeviceDriver> driver,
                     TPort* port, int32_t slavePhysicalId, int32_t logicalId, int32_t version) {
    return CreateDevice<THost>(set, name, std::move(driver), port, slavePhysicalId, logicalId, version,
                               nullptr);
}

THost::~THost() {
    // Only the host that Host points to clears it; destroying another one leaves it as it is.
    if (Host == this) Host = nullptr;
}

void THost::AfterConstruction() {
    // Set before the base class runs, so code called from there already finds Host filled.
    if (!Host) Host = this;
    TDevice::AfterConstruction();
}

void THost::SetEnrollmentDevice(TDevice* device) {
    if (SetField(_Host_EnrollmentDevice, FEnrollmentDevice, device)) DoChange(nmChanged);
}

std::shared_ptr<IDeviceSearcher> THost::Searcher() {
    // The strong reference from lock() keeps the searcher alive during the call; it is empty once
    // the searcher's owners have let go.
    std::shared_ptr<IDeviceSearcher> searcher = FSearcher.lock();
    if (!searcher)
        if (auto request = GetRequestSearcherProc()) searcher = request(this);
    if (!searcher) throw EInvalidOperation(SNoDeviceSearcher);
    FSearcher = searcher;
    return searcher;
}

bool THost::StartSearchDevices(TDeviceSearchMode mode, TSearchProgressEvent progress,
                               TSearchCompleteEvent complete) {
    return Searcher()->StartSearching(this, mode, std::move(progress), std::move(complete));
}

void THost::ApplyFoundCheckedDevices() {
    Searcher()->ApplyCheckedDevices();
}

void THost::FinishSearching() {
    Searcher()->FinishSearching();
}

} // namespace kord
