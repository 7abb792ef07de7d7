/*
 * Implements two devices that each own exactly one reader element. In both, Setup lets TDevice set
 * itself up and then creates the reader on the device, while DoDestroy goes the opposite way:
 * reader first, base last. The reader is also a registered field of its device, and TPrintReader
 * stores a printer name beside it.
 */
#include "core/hardware/ReaderDevice.h"

#include "core/hardware/Reader.h"

namespace kord {

int32_t _LocalReader = -1;
int32_t _LocalReader_Reader = -1;
int32_t _PrintReader = -1;
int32_t _PrintReader_Reader = -1;
int32_t _PrintReader_PrinterName = -1;

static TAutoInitMetadata<TLocalReader> LocalReaderMetadata;
static TAutoInitMetadata<TPrintReader> PrintReaderMetadata;

namespace {

constexpr const char* ReaderName = "Reader";

// The cast relies on the class id: _Reader is the id TReader is registered under, so another id
// here would make the static_cast invalid.
TReader* CreateOwnReader(TDevice* device) {
    return static_cast<TReader*>(TDeviceElement::CreateElement(device, _Reader, nullptr, ReaderName, "", 0));
}

// Accepts null, which is what FReader holds until Setup has run. A reader already in destruction
// is skipped, so that Destroy is not entered a second time.
void DestroyOwnReader(TReader* reader) {
    if (reader && reader->GetState() != osDestruction) reader->Destroy();
}

} // namespace

void TLocalReader::InitMetadata() {
    RegisterModelClass<TLocalReader, TDevice>(_LocalReader, "TLocalReader")
        .Object<TReader>(_LocalReader_Reader, &TLocalReader::FReader, "FReader");
}

TLocalReader* TLocalReader::Create(TModelSet* set, const std::string& name,
                                   std::shared_ptr<IDeviceDriver> driver, TPort* port,
                                   int32_t slavePhysicalId, int32_t logicalId, int32_t version,
                                   TOBPersistent* driverSpecific) {
    return CreateDevice<TLocalReader>(set, name, std::move(driver), port, slavePhysicalId, logicalId, version,
                                      driverSpecific);
}

// FReader is a plain pointer, so the destructor frees no reader; that is the work of DoDestroy.
TLocalReader::~TLocalReader() = default;

void TLocalReader::Setup(std::shared_ptr<IDeviceDriver> driver, TPort* port, int32_t slavePhysicalId,
                         int32_t logicalId, int32_t version, TOBPersistent* driverSpecific) {
    TDevice::Setup(std::move(driver), port, slavePhysicalId, logicalId, version, driverSpecific);
    // Has to follow TDevice::Setup, because the element is created on this device.
    FReader = CreateOwnReader(this);
}

void TLocalReader::DoDestroy() {
    // The reader goes while the device it belongs to has not yet begun the base class's teardown.
    DestroyOwnReader(FReader);
    TDevice::DoDestroy();
}

void TPrintReader::InitMetadata() {
    RegisterModelClass<TPrintReader, TDevice>(_PrintReader, "TPrintReader")
        .Object<TReader>(_PrintReader_Reader, &TPrintReader::FReader, "FReader")
        .String(_PrintReader_PrinterName, &TPrintReader::FPrinterName, "FPrinterName");
}

TPrintReader* TPrintReader::Create(TModelSet* set, const std::string& name,
                                   std::shared_ptr<IDeviceDriver> driver, TPort* port,
                                   int32_t slavePhysicalId, int32_t logicalId, int32_t version,
                                   TOBPersistent* driverSpecific) {
    return CreateDevice<TPrintReader>(set, name, std::move(driver), port, slavePhysicalId, logicalId, version,
                                      driverSpecific);
}

TPrintReader::~TPrintReader() = default;

void TPrintReader::Setup(std::shared_ptr<IDeviceDriver> driver, TPort* port, int32_t slavePhysicalId,
                         int32_t logicalId, int32_t version, TOBPersistent* driverSpecific) {
    TDevice::Setup(std::move(driver), port, slavePhysicalId, logicalId, version, driverSpecific);
    FReader = CreateOwnReader(this);
}

void TPrintReader::DoDestroy() {
    DestroyOwnReader(FReader);
    TDevice::DoDestroy();
}

void TPrintReader::SetPrinterName(const std::string& name) {
    // DoChange depends on the result of SetField, the same pattern as in TReader::SetReaderType.
    if (SetField(_PrintReader_PrinterName, FPrinterName, name)) DoChange(nmChanged);
}

} // namespace kord
