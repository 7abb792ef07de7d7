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
    if (Host == this) Host = nullptr;
}

void THost::AfterConstruction() {
    if (!Host) Host = this;
    TDevice::AfterConstruction();
}

void THost::SetEnrollmentDevice(TDevice* device) {
    if (SetField(_Host_EnrollmentDevice, FEnrollmentDevice, device)) DoChange(nmChanged);
}

IDeviceSearcher& THost::Searcher() {
    if (!FSearcher)
        if (auto request = GetRequestSearcherProc()) FSearcher = request(this);
    if (!FSearcher) throw EInvalidOperation(SNoDeviceSearcher);
    return *FSearcher;
}

bool THost::StartSearchDevices(TDeviceSearchMode mode, TSearchProgressEvent progress,
                               TSearchCompleteEvent complete) {
    return Searcher().StartSearching(this, mode, std::move(progress), std::move(complete));
}

void THost::ApplyFoundCheckedDevices() {
    Searcher().ApplyCheckedDevices();
}

void THost::FinishSearching() {
    Searcher().FinishSearching();
}

} // namespace kord
