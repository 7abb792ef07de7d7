#pragma once
// A persistent class with a blob-reference field, for the blob tests.
#include "core/hardware/Blob.h"

namespace kord::test {

inline int32_t _BlobOwner = -1, _BlobOwner_Image = -1;

class TBlobOwner : public TOBPersistent {
public:
    static void InitMetadata() {
        RegisterClass<TBlobOwner, TOBPersistent>(_BlobOwner, "TBlobOwner")
            .ObjectId<TBlob>(_BlobOwner_Image, &TBlobOwner::FImage, "FImage");
    }
    static TBlobOwner* Create(TOBStorage* storage) {
        return New<TBlobOwner>(storage, [](TBlobOwner&) {});
    }
    TObjectId GetImage() const { return FImage; }

    TObjectId FImage;
};

inline TAutoInitMetadata<TBlobOwner> BlobOwnerMetadata;

} // namespace kord::test
