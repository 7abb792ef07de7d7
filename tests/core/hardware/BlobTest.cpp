/*
 * Checks blob fields within a single storage: storing bytes, sharing a blob by id, counting its
 * references, and refusing fields that do not belong to the object's class. Changes run inside
 * InTransaction, and the asserts look at the objects after it has ended.
 */
#include "support/ModelFixture.h"

#include "BlobOwner.h"

using namespace kord;
using namespace kord::test;

namespace {

class BlobTest : public ModelTest {
protected:
    // Looks the blob up on each call. Callers dereference the result, so the owner's field must
    // name an existing blob.
    TBlob* BlobOf(const TBlobOwner& owner) { return Storage->GetObjectAs<TBlob>(owner.GetImage()); }
};

TEST_F(BlobTest, BytesGoIntoOneBlobPerFieldWhichCountsItsReferencesAndGoesWithTheLast) {
    TBlobOwner* first = nullptr;
    TBlobOwner* second = nullptr;
    InTransaction([&] {
        first = TBlobOwner::Create(Storage.get());
        second = TBlobOwner::Create(Storage.get());
        TBlob::SetFieldBlobData(*first, _BlobOwner_Image, {0x10, 0x20});
    });
    const TObjectId blobId = first->GetImage();
    ASSERT_FALSE(blobId.IsEmpty());
    EXPECT_EQ(BlobOf(*first)->GetDataRefCount(), 1);
    EXPECT_EQ(TBlob::GetFieldBlobData(*first, blobId), (TByteDynArray{0x10, 0x20}));

    // Storing again replaces the bytes of the same blob.
    InTransaction([&] { TBlob::SetFieldBlobData(*first, _BlobOwner_Image, {0x30}); });
    EXPECT_EQ(first->GetImage(), blobId);
    EXPECT_EQ(TBlob::GetFieldBlobData(*first, blobId), (TByteDynArray{0x30}));

    // The second owner takes the blob by id, not by bytes, so the count goes from 1 to 2 and no
    // new blob is made.
    InTransaction([&] { TBlob::SetFieldBlobId(second, _BlobOwner_Image, blobId); });
    EXPECT_EQ(BlobOf(*first)->GetDataRefCount(), 2);
    // Pointing at the blob it already names changes nothing.
    InTransaction([&] { TBlob::SetFieldBlobId(second, _BlobOwner_Image, blobId); });
    EXPECT_EQ(BlobOf(*first)->GetDataRefCount(), 2);

    InTransaction([&] { TBlob::SetFieldBlobId(first, _BlobOwner_Image, EmptyObjectId); });
    EXPECT_TRUE(first->GetImage().IsEmpty());
    EXPECT_EQ(BlobOf(*second)->GetDataRefCount(), 1);
    InTransaction([&] { TBlob::SetFieldBlobId(second, _BlobOwner_Image, EmptyObjectId); });
    // The count went 2, 1, 0 as the two fields were cleared, and with the last reference the
    // object left the storage.
    EXPECT_EQ(Storage->FindObject(blobId), nullptr);
    // An id that names no blob reads as no bytes.
    EXPECT_TRUE(TBlob::GetFieldBlobData(*first, blobId).empty());
    EXPECT_TRUE(TBlob::GetFieldBlobData(*first, EmptyObjectId).empty());
}

TEST_F(BlobTest, AFieldOfAnotherClassIsRefusedAndARolledBackStoreLeavesNoBlob) {
    TBlobOwner* owner = nullptr;
    InTransaction([&] { owner = TBlobOwner::Create(Storage.get()); });
    TTestItem* item = CreateSaved("Tessornet_01");
    // Both mismatches are tried: a test item with the blob owner's field, then a blob owner with
    // the test item's number field.
    EXPECT_EQ(
        MessageOf([&] { InTransaction([&] { TBlob::SetFieldBlobData(*item, _BlobOwner_Image, {1}); }); }),
        SBlobFieldOfOtherClass);
    EXPECT_EQ(
        MessageOf([&] { InTransaction([&] { TBlob::SetFieldBlobData(*owner, _TestItem_Number, {1}); }); }),
        SBlobFieldOfOtherClass);
    // The throw comes after the bytes were stored, so the field must return to its value from
    // before the transaction.
    EXPECT_EQ(MessageOf([&] {
                  InTransaction([&] {
                      TBlob::SetFieldBlobData(*owner, _BlobOwner_Image, {1, 2, 3});
                      throw EInvalidOperation("Cannot store device configuration");
                  });
              }),
              "Cannot store device configuration");
    EXPECT_TRUE(owner->GetImage().IsEmpty());
}

} // namespace
