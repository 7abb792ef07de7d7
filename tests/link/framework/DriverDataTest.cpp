/*
 * Checks what driver records own within one storage: a blob that two records can share by
 * reference count, and the access layout of a T95DriverSpecific. Records are created in one
 * transaction and destroyed in later ones, after which the storage is asked whether the owned
 * object went with them.
 */
#include "support/ModelFixture.h"

#include "link/framework/DeviceDriverData.h"
#include "link/tables/WeekzoneLayout.h"

namespace kord::test {
namespace {

using DriverDataTest = ModelTest;

TEST_F(DriverDataTest, ADestroyedControllerRecordReleasesItsBlob) {
    TControllerDriverSpecific* first = nullptr;
    TVexaDriverSpecific* second = nullptr;
    InTransaction([&] {
        first = TControllerDriverSpecific::Create(Storage.get());
        second = TVexaDriverSpecific::Create(Storage.get());
        TBlob::SetFieldBlobData(*first, _ControllerDriverSpecific_BlobId, {0x95, 0x01});
        // Sharing the blob by its id counts as a reference: the count is 2 here, 1 once the first
        // record is destroyed, and the blob goes with the second.
        second->SetBlobId(first->GetBlobId());
    });
    const TObjectId blobId = first->GetBlobId();
    TByteDynArray data;
    second->GetBlobData(data);
    EXPECT_EQ(data, (TByteDynArray{0x95, 0x01}));
    EXPECT_EQ(Storage->GetObjectAs<TBlob>(blobId)->GetDataRefCount(), 2);

    InTransaction([&] { first->Destroy(); });
    EXPECT_EQ(Storage->GetObjectAs<TBlob>(blobId)->GetDataRefCount(), 1);
    InTransaction([&] { second->Destroy(); });
    EXPECT_EQ(Storage->FindObject(blobId), nullptr);
}

TEST_F(DriverDataTest, RecordsStartWithClearedRuntimeFieldsAndThe95OneOwnsItsLayout) {
    T95DriverSpecific* record = nullptr;
    InTransaction([&] { record = T95DriverSpecific::Create(Storage.get()); });
    EXPECT_EQ(record->GetRuntimeWord(), 0u);
    EXPECT_EQ(record->GetNativeHandle(), 0u);
    EXPECT_FALSE(record->GetInquiry());
    EXPECT_EQ(record->GetConnectedPort(), nullptr);
    TAccessSpecific* layout = record->GetAccessSpecific();
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->GetStorage(), Storage.get());
    // Read while the record exists, because the layout is destroyed along with it.
    const TObjectId layoutId = layout->GetObjectId();
    InTransaction([&] { record->Destroy(); });
    EXPECT_EQ(Storage->FindObject(layoutId), nullptr);
}

} // namespace
} // namespace kord::test
