/*
 * Registers the driver-specific classes with the object storage and implements how their objects
 * are created, read and destroyed. The classes form a chain from the device's data through the
 * controller's to the 95 and Vexa data, and each destruction step releases what its own class
 * holds before it calls the base. Creation goes through New with the storage, so an object and the
 * parts made with it belong to the same storage.
 */
#include "link/generic/DeviceDriverData.h"

#include "link/access/WeekzoneLayout.h"

namespace kord {

// Constant initialisers: these are set before the metadata objects below are constructed and the
// registrations use them.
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
// Static objects of one source file are constructed from top to bottom, so a base class stands
// above the classes registered on it. Put a new class below its base.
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
    // Not among the registered fields, so it starts from zero with each constructed object.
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

void TControllerDriverSpecific::SetBlobId(TObjectId id) {
    // The change goes through TBlob with the field's metadata id instead of a plain assignment to
    // FBlobId.
    TBlob::SetFieldBlobId(this, _ControllerDriverSpecific_BlobId, id);
}

void TControllerDriverSpecific::DoDestroy() {
    // The blob link is emptied first, while the object is still whole, and the base's destruction
    // follows.
    SetBlobId(EmptyObjectId);
    TDeviceDriverSpecific::DoDestroy();
}

void T95DriverSpecific::InitMetadata() {
    RegisterClass<T95DriverSpecific, TControllerDriverSpecific>(_95DriverSpecific, "T95DriverSpecific")
        .Object<TAccessSpecific>(_95DriverSpecific_AccessSpecific, &T95DriverSpecific::FAccessSpecific,
                                 "FAccessSpecific");
}

T95DriverSpecific* T95DriverSpecific::Create(TOBStorage* storage) {
    // The access tables' object is made inside the initialiser given to New, in the same storage
    // as its owner.
    return New<T95DriverSpecific>(storage, [storage](T95DriverSpecific& object) {
        object.FAccessSpecific = TAccessSpecific::Create(storage);
    });
}

void T95DriverSpecific::DoDestroy() {
    // Skips an object whose own destruction is already under way, so it is not destroyed a second
    // time from here.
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

} // namespace kord
