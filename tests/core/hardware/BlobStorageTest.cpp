/*
 * Stores a blob field through one database client, reads its bytes through a second, then clears
 * the field there and checks from a third. Each step uses a new client, so the asserted values
 * come from the database and not from objects an earlier client still holds.
 */
#include "support/TestClient.h"

#include "BlobOwner.h"
#include "core/model/ModelSet.h"

using namespace kord;
using namespace kord::test;

namespace {

class BlobStorageTest : public StorageTest {};

TEST_F(BlobStorageTest, ABlobIsSavedWithItsOwnerAndReadByAnotherClient) {
    TClient a(ConnectionString());
    TBlobOwner* owner = nullptr;
    a.InTransaction([&] {
        owner = TBlobOwner::Create(a.Storage);
        TBlob::SetFieldBlobData(*owner, _BlobOwner_Image, {0x00, 0xFF, 0x10, 0x80});
    });
    // Held to the end of the test, because the owner's id is read again inside the transactions of
    // b and c.
    TKeepAlive keepOwner(owner);
    // The save gives the blob its permanent id, and the field follows.
    ASSERT_FALSE(owner->GetImage().IsTemporary());
    ASSERT_FALSE(owner->GetImage().IsEmpty());

    TClient b(ConnectionString());
    TBlobOwner* loaded = nullptr;
    b.InTransaction([&] { loaded = b.Storage->GetObjectAs<TBlobOwner>(owner->GetObjectId()); });
    ASSERT_NE(loaded, nullptr);
    TKeepAlive keepLoaded(loaded);
    TByteDynArray bytes;
    b.InTransaction([&] { bytes = TBlob::GetFieldBlobData(*loaded, loaded->GetImage()); });
    EXPECT_EQ(bytes, (TByteDynArray{0x00, 0xFF, 0x10, 0x80}));

    // The last reference goes in the second client: the blob is deleted from the database.
    const TObjectId blobId = loaded->GetImage();
    b.InTransaction([&] { TBlob::SetFieldBlobId(loaded, _BlobOwner_Image, EmptyObjectId); });
    TClient c(ConnectionString());
    c.InTransaction([&] {
        TBlobOwner* third = c.Storage->GetObjectAs<TBlobOwner>(owner->GetObjectId());
        TKeepAlive keepThird(third);
        EXPECT_TRUE(third->GetImage().IsEmpty());
        // The owner no longer names the blob, so its old id is passed in; no bytes come back.
        EXPECT_TRUE(TBlob::GetFieldBlobData(*third, blobId).empty());
    });
}

} // namespace
