/*
 * Registers the stored classes that keep driver data with a device, and implements their creation,
 * their destruction and the memory image of a synchronisation. Each InitMetadata ties a class to
 * its base and to its stored fields. Destruction runs from the derived class down to the base and
 * releases the layout record and the blob on the way. An image starts with InitMemory; writes then
 * set bytes and usage marks together, GetUsedBlock finds the runs to upload, and FreeMemory ends
 * it.
 */
#include "link/framework/DeviceDriverData.h"

#include "link/tables/WeekzoneLayout.h"
#include "rtl/Exception.h"

#include <algorithm>
#include <string>

namespace kord {

// Metadata identifiers of the classes and their stored fields, holding -1 until InitMetadata hands
// them to the registration.
int32_t _DeviceDriverSpecific = -1;
int32_t _ControllerDriverSpecific = -1;
int32_t _ControllerDriverSpecific_BlobId = -1;
int32_t _95DriverSpecific = -1;
int32_t _95DriverSpecific_AccessSpecific = -1;
int32_t _QuessaDriverSpecific = -1;
int32_t _VexaDriverSpecific = -1;
int32_t _VexaDriverSpecific_MemorySize = -1;

// Registered when the library loads, in this order, so that stored objects of every class load.
static TAutoInitMetadata<TDeviceDriverSpecific> DeviceDriverSpecificMetadata;
// Statics of one source file are initialised from top to bottom, so keep a base class above the
// classes derived from it.
static TAutoInitMetadata<TControllerDriverSpecific> ControllerDriverSpecificMetadata;
static TAutoInitMetadata<T95DriverSpecific> Driver95SpecificMetadata;
static TAutoInitMetadata<TQuessaDriverSpecific> QuessaDriverSpecificMetadata;
static TAutoInitMetadata<TVexaDriverSpecific> VexaDriverSpecificMetadata;

void TDeviceDriverSpecific::InitMetadata() {
    RegisterClass<TDeviceDriverSpecific, TOBPersistent>(_DeviceDriverSpecific, "TDeviceDriverSpecific");
}

TDeviceDriverSpecific* TDeviceDriverSpecific::Create(TOBStorage* storage) {
    return New<TDeviceDriverSpecific>(storage);
}

void TDeviceDriverSpecific::AfterConstruction() {
    FRuntimeWord = 0;
    TOBPersistent::AfterConstruction();
}

void TControllerDriverSpecific::InitMetadata() {
    RegisterClass<TControllerDriverSpecific, TDeviceDriverSpecific>(_ControllerDriverSpecific,
                                                                    "TControllerDriverSpecific")
        .ObjectId<TBlob>(_ControllerDriverSpecific_BlobId, &TControllerDriverSpecific::FBlobId, "FBlobId");
}

TControllerDriverSpecific* TControllerDriverSpecific::Create(TOBStorage* storage) {
    return New<TControllerDriverSpecific>(storage);
}

void TControllerDriverSpecific::GetBlobData(TByteDynArray& data) const {
    data = TBlob::GetFieldBlobData(*this, FBlobId);
}

// Goes through TBlob with the field's identifier, because a plain assignment to FBlobId would
// leave the reference counts of both blobs unchanged.
void TControllerDriverSpecific::SetBlobId(TObjectId id) {
    TBlob::SetFieldBlobId(this, _ControllerDriverSpecific_BlobId, id);
}

// The reference is given up while the object is still intact, before the base class carries on
// with the destruction.
void TControllerDriverSpecific::DoDestroy() {
    SetBlobId(EmptyObjectId);
    TDeviceDriverSpecific::DoDestroy();
}

void T95DriverSpecific::InitMetadata() {
    RegisterClass<T95DriverSpecific, TControllerDriverSpecific>(_95DriverSpecific, "T95DriverSpecific")
        .Object<TAccessSpecific>(_95DriverSpecific_AccessSpecific, &T95DriverSpecific::FAccessSpecific,
                                 "FAccessSpecific");
}

T95DriverSpecific* T95DriverSpecific::Create(TOBStorage* storage) {
    return New<T95DriverSpecific>(storage, [storage](T95DriverSpecific& object) {
        object.FAccessSpecific = TAccessSpecific::Create(storage);
    });
}

void T95DriverSpecific::DoDestroy() {
    // The state test keeps a layout record that is already being destroyed from being destroyed a
    // second time.
    if (FAccessSpecific && FAccessSpecific->GetState() != osDestruction) FAccessSpecific->Destroy();
    TControllerDriverSpecific::DoDestroy();
}

void TQuessaDriverSpecific::InitMetadata() {
    RegisterClass<TQuessaDriverSpecific, TDeviceDriverSpecific>(_QuessaDriverSpecific,
                                                                "TQuessaDriverSpecific");
}

void TVexaDriverSpecific::InitMetadata() {
    RegisterClass<TVexaDriverSpecific, TControllerDriverSpecific>(_VexaDriverSpecific, "TVexaDriverSpecific")
        .Integer(_VexaDriverSpecific_MemorySize, &TVexaDriverSpecific::FMemorySize, "FMemorySize");
}

TVexaDriverSpecific* TVexaDriverSpecific::Create(TOBStorage* storage) {
    return New<TVexaDriverSpecific>(storage);
}

// Records the size only; the image stays unallocated until InitMemory or AllocateMemory.
TVexaDriverSpecific* TVexaDriverSpecific::Create(TOBStorage* storage, int32_t memorySize) {
    TVexaDriverSpecific* specific = Create(storage);
    specific->FMemorySize = memorySize;
    return specific;
}

// Image and mask get the same length here, which is why CheckRange can test the image alone for
// both.
void TVexaDriverSpecific::AllocateMemory() {
    if (FMemorySize <= 0) throw EAssertionFailed("The memory image has no size");
    FImage.assign(static_cast<std::size_t>(FMemorySize), 0);
    FUsage.assign(static_cast<std::size_t>(FMemorySize), 0);
}

void TVexaDriverSpecific::InitMemory() {
    // The lengths differ when nothing is allocated yet or when SetMemorySize changed the size
    // since; new buffers come zeroed, so the fills below are needed only for reuse.
    if (FImage.size() != static_cast<std::size_t>(FMemorySize)) {
        AllocateMemory();
        return;
    }
    std::fill(FImage.begin(), FImage.end(), 0);
    std::fill(FUsage.begin(), FUsage.end(), 0);
}

void TVexaDriverSpecific::FreeMemory() {
    // Swapping with a temporary gives the storage back, whereas clear would keep the capacity.
    std::vector<uint8_t>().swap(FImage);
    std::vector<uint8_t>().swap(FUsage);
}

// The sum is formed in size_t, so a large offset plus count cannot overflow int32_t. With 16
// bytes, offset 12 and count 4 pass, while count 5 raises.
void TVexaDriverSpecific::CheckRange(int32_t offset, int32_t count) const {
    if (FImage.empty()) throw EAssertionFailed("The memory image is not allocated");
    if (offset < 0 || count < 0 ||
        static_cast<std::size_t>(offset) + static_cast<std::size_t>(count) > FImage.size())
        throw EAssertionFailed("Offset " + std::to_string(offset) + " lies outside the memory image");
}

// Count 0 also admits the offset just past the last byte. Writing through the pointer sets no
// usage mark, so the caller must call MarkMemoryAsUsed.
uint8_t* TVexaDriverSpecific::GetMemoryMap(int32_t offset) {
    CheckRange(offset, 0);
    return FImage.data() + offset;
}

uint8_t* TVexaDriverSpecific::GetMemoryUsage(int32_t offset) {
    CheckRange(offset, 0);
    return FUsage.data() + offset;
}

uint8_t TVexaDriverSpecific::GetMemoryMapBytes(int32_t offset) const {
    CheckRange(offset, 1);
    return FImage[static_cast<std::size_t>(offset)];
}

void TVexaDriverSpecific::SetMemoryMapBytes(int32_t offset, uint8_t value) {
    CheckRange(offset, 1);
    FImage[static_cast<std::size_t>(offset)] = value;
    // Marked whatever the value, so a zero that was written is told apart from a byte never
    // touched.
    FUsage[static_cast<std::size_t>(offset)] = 1;
}

void TVexaDriverSpecific::WriteMemory(int32_t offset, std::span<const uint8_t> bytes) {
    CheckRange(offset, static_cast<int32_t>(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), FImage.begin() + offset);
    std::fill_n(FUsage.begin() + offset, bytes.size(), 1);
}

void TVexaDriverSpecific::FillMemory(int32_t offset, int32_t count, uint8_t value) {
    CheckRange(offset, count);
    std::fill_n(FImage.begin() + offset, count, value);
    std::fill_n(FUsage.begin() + offset, count, 1);
}

// Value 0 takes bytes out of the upload again without changing the image.
void TVexaDriverSpecific::MarkMemoryAsUsed(int32_t offset, int32_t count, uint8_t value) {
    CheckRange(offset, count);
    std::fill_n(FUsage.begin() + offset, count, value);
}

// Both parameters are inclusive and are overwritten on success, so a caller that walks all runs
// must keep its own limit and restart at end + 1. With mask 0 0 1 1 0 1 and the range 0 to 5 the
// result is 2 to 3; the range 4 to 5 then gives 5 to 5. On false both stay as they were.
bool TVexaDriverSpecific::GetUsedBlock(int32_t& start, int32_t& end) const {
    if (FImage.empty()) throw EAssertionFailed("The memory image is not allocated");
    const int32_t last = std::min(end, static_cast<int32_t>(FUsage.size()) - 1);
    int32_t first = std::max(start, 0);
    while (first <= last && FUsage[static_cast<std::size_t>(first)] == 0)
        ++first;
    if (first > last) return false;
    int32_t runEnd = first;
    while (runEnd < last && FUsage[static_cast<std::size_t>(runEnd) + 1] != 0)
        ++runEnd;
    start = first;
    end = runEnd;
    return true;
}

} // namespace kord
