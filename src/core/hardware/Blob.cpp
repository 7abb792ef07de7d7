/*
 * Keeps byte blocks as separate persistent objects that owners name by id, and counts the
 * references to them. SetFieldBlobData and SetFieldBlobId work from the owner's side: they check
 * the field, read the id it holds, look the blob up in the owner's storage, and then change the
 * blob or the field. A new blob starts with a count of zero, so whoever puts its id into a field
 * must also count that reference.
 */
#include "core/hardware/Blob.h"

#include "core/database/objects/ClassDefinitions.h"
#include "core/database/objects/OBStorage.h"
#include "rtl/Exception.h"

#include <cstring>

namespace kord {

int32_t _Blob = -1;
int32_t _Blob_Data = -1;
int32_t _Blob_DataRefCount = -1;

const char* const SBlobFieldOfOtherClass = "The blob field does not belong to the object's class";

static TAutoInitMetadata<TBlob> BlobMetadata;

namespace {

// The field must be one of the object's class or of an ancestor.
void CheckBlobField(const TOBPersistent& object, int32_t fieldId) {
    const TFieldDefinition* field = GetFieldDefPtr(fieldId);
    if (!field || !object.InheritsFrom(field->OwnerClassId) || field->FieldType != ftObjectId)
        throw EInvalidOperation(SBlobFieldOfOtherClass);
}

// A field that holds another kind of value reads as the empty id, which FindBlob answers with no
// blob.
TObjectId FieldBlobId(const TOBPersistent& object, int32_t fieldId) {
    const TFieldValue value = GetFieldValue(object, fieldId);
    const auto* id = std::get_if<TObjectId>(&value);
    return id ? *id : EmptyObjectId;
}

} // namespace

TByteDynArray ByteDynArray(const void* source, size_t count) {
    TByteDynArray bytes(count);
    // memcpy must not get a null pointer even for zero bytes, and source may be null when count is
    // 0.
    if (count) std::memcpy(bytes.data(), source, count);
    return bytes;
}

void TBlob::InitMetadata() {
    RegisterClass<TBlob, TOBPersistent>(_Blob, "TBlob")
        .SimpleArray(_Blob_Data, &TBlob::FData, "FData")
        .Integer(_Blob_DataRefCount, &TBlob::FDataRefCount, "FDataRefCount");
}

TBlob* TBlob::Create(TOBStorage* storage) {
    return New<TBlob>(storage, [](TBlob&) {});
}

void TBlob::SetData(TByteDynArray bytes) {
    BeforeChange(_Blob_Data);
    FData = std::move(bytes);
}

void TBlob::SetDataRefCount(int32_t count) {
    SetField(_Blob_DataRefCount, FDataRefCount, count);
}

void TBlob::AddDataRef() {
    SetDataRefCount(FDataRefCount + 1);
}

void TBlob::ReleaseDataRef() {
    SetDataRefCount(FDataRefCount - 1);
    // A blob fresh from Create has count 0, so releasing it gives -1 and destroys it as well.
    if (FDataRefCount <= 0) Destroy();
}

TBlob* TBlob::FindBlob(TOBStorage* storage, TObjectId id) {
    if (!storage || id.IsEmpty()) return nullptr;
    if (TOBPersistent* object = storage->FindObject(id)) return dynamic_cast<TBlob*>(object);
    // An absent object is told from other failures by the message text alone, which must therefore
    // equal ObjectIsNotFound for the same id.
    try {
        return dynamic_cast<TBlob*>(storage->GetObjectOfClass(id, _Blob));
    } catch (const Exception& e) {
        // A deleted blob reads as none; any other failure of the storage goes on.
        if (e.what() != TOBStorage::ObjectIsNotFound(id)) throw;
        return nullptr;
    }
}

TByteDynArray TBlob::GetFieldBlobData(const TOBPersistent& object, TObjectId blobId) {
    TBlob* blob = FindBlob(object.GetStorage(), blobId);
    if (!blob || blob->GetState() == osDestruction) return {};
    TOBUseGuard use(blob);
    return blob->FData;
}

void TBlob::SetFieldBlobData(TOBPersistent& object, int32_t fieldId, TByteDynArray bytes) {
    CheckBlobField(object, fieldId);
    TBlob* blob = FindBlob(object.GetStorage(), FieldBlobId(object, fieldId));
    // A blob already on its way out is replaced, not refilled. A living one is written in place,
    // so each field that names it sees the new bytes.
    if (!blob || blob->GetState() == osDestruction) {
        blob = Create(object.GetStorage());
        blob->SetDataRefCount(1);
        object.BeforeChange(fieldId);
        SetFieldValue(object, fieldId, TFieldValue(blob->GetObjectId()));
    }
    TOBUseGuard use(blob);
    blob->SetData(std::move(bytes));
}

void TBlob::SetFieldBlobId(TOBPersistent* object, int32_t fieldId, TObjectId blobId) {
    if (!object) return;
    CheckBlobField(*object, fieldId);
    const TObjectId old = FieldBlobId(*object, fieldId);
    // Without this return, setting the same id again would release a sole reference, destroy the
    // blob and leave the field naming a deleted object.
    if (old == blobId) return;
    if (TBlob* blob = FindBlob(object->GetStorage(), old); blob && blob->GetState() != osDestruction) {
        TOBUseGuard use(blob);
        blob->ReleaseDataRef();
    }
    object->BeforeChange(fieldId);
    SetFieldValue(*object, fieldId, TFieldValue(blobId));
    // An empty id finds no blob, so the field is then just cleared.
    if (TBlob* blob = FindBlob(object->GetStorage(), blobId)) {
        TOBUseGuard use(blob);
        blob->AddDataRef();
    }
}

} // namespace kord
