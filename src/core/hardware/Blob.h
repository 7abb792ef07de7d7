#pragma once
// A block of raw bytes stored as an object of its own (the data of a special command, a controller's
// memory image). The owner keeps only the blob's id in a field; several fields may name one blob, which
// counts them and deletes itself when the last lets go.
#include "core/database/objects/OBPersistent.h"

#include <cstdint>
#include <vector>

namespace kord {

extern int32_t _Blob;
extern int32_t _Blob_Data;
extern int32_t _Blob_DataRefCount;

extern const char* const SBlobFieldOfOtherClass;

using TByteDynArray = std::vector<uint8_t>;

// A new array holding a copy of count bytes from source.
TByteDynArray ByteDynArray(const void* source, size_t count);

class TBlob : public TOBPersistent {
public:
    static void InitMetadata();
    // A new blob in the storage with no bytes and no reference.
    static TBlob* Create(TOBStorage* storage);

    const TByteDynArray& GetData() const { return FData; }
    void SetData(TByteDynArray bytes);
    int32_t GetDataRefCount() const { return FDataRefCount; }
    void SetDataRefCount(int32_t count);
    void AddDataRef();
    // The blob is deleted when no reference is left.
    void ReleaseDataRef();

    // The bytes of the blob with the id in the object's storage; empty when there is no such blob.
    static TByteDynArray GetFieldBlobData(const TOBPersistent& object, TObjectId blobId);
    // Stores the bytes under the object's blob-reference field: in the blob it names, else in a new blob
    // with one reference that the field then names.
    static void SetFieldBlobData(TOBPersistent& object, int32_t fieldId, TByteDynArray bytes);
    // Points the field at another blob (or none): the old blob loses a reference, the new one gains one.
    static void SetFieldBlobId(TOBPersistent* object, int32_t fieldId, TObjectId blobId);

private:
    // The blob with the id in the storage, none when it has none.
    static TBlob* FindBlob(TOBStorage* storage, TObjectId id);

    TByteDynArray FData;
    int32_t FDataRefCount = 0;
};

} // namespace kord
