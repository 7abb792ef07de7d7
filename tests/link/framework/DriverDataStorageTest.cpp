/*
 * Writes driver records through one database client and checks them through two others. Client a
 * creates three records, client b loads them and destroys one, and client c confirms that the
 * destroyed one is gone. Each client works in its own transaction, and each step relies on the one
 * before it having finished.
 */
#include "support/TestClient.h"

#include "core/model/ModelSet.h"
#include "link/framework/DeviceDriverData.h"
#include "link/tables/WeekzoneLayout.h"

namespace kord::test {
namespace {

class DriverDataStorageTest : public StorageTest {};

TEST_F(DriverDataStorageTest, StoredRecordsOfEveryClassLoadInAnotherClient) {
    TClient a(ConnectionString());
    T95DriverSpecific* packet = nullptr;
    TVexaDriverSpecific* vexa = nullptr;
    TQuessaDriverSpecific* quessa = nullptr;
    a.InTransaction([&] {
        packet = T95DriverSpecific::Create(a.Storage);
        packet->GetAccessSpecific()->SetDaysPerWeekCount(8);
        TBlob::SetFieldBlobData(*packet, _ControllerDriverSpecific_BlobId, {0x01, 0x02, 0x03});
        vexa = TVexaDriverSpecific::Create(a.Storage);
        // 0x80000 is 524288, more than 16 bits can hold, so a narrowed field would show up on
        // loading.
        vexa->SetMemorySize(0x80000);
        // No driver makes these; a database may still hold them.
        quessa = TOBPersistent::New<TQuessaDriverSpecific>(a.Storage);
    });
    // Client a's objects are used after its transaction, as the keys for loading in client b and
    // for the ids below, so they are kept alive until the test ends.
    TKeepAlive keepPacket(packet), keepVexa(vexa), keepQuessa(quessa);

    TClient b(ConnectionString());
    b.InTransaction([&] {
        auto* loadedQuessa = b.LoadIn(quessa);
        ASSERT_NE(loadedQuessa, nullptr);
        TKeepAlive keep(loadedQuessa);
        EXPECT_EQ(loadedQuessa->GetNativeHandle(), 0u);

        auto* loadedVexa = b.LoadIn(vexa);
        ASSERT_NE(loadedVexa, nullptr);
        TKeepAlive keepV(loadedVexa);
        EXPECT_EQ(loadedVexa->GetMemorySize(), 0x80000);

        auto* loaded = b.LoadIn(packet);
        ASSERT_NE(loaded, nullptr);
        TKeepAlive keepP(loaded);
        ASSERT_NE(loaded->GetAccessSpecific(), nullptr);
        EXPECT_EQ(loaded->GetAccessSpecific()->GetDaysPerWeekCount(), 8);
        TByteDynArray data;
        loaded->GetBlobData(data);
        EXPECT_EQ(data, (TByteDynArray{0x01, 0x02, 0x03}));
        // Deleting the record here deletes its blob for every client.
        loaded->Destroy();
    });
    // Client a's own copy still gives the ids after client b has destroyed the record.
    const TObjectId blobId = packet->GetBlobId();
    TClient c(ConnectionString());
    c.InTransaction([&] {
        EXPECT_ANY_THROW(c.Storage->GetObject(packet->GetObjectId()));
        EXPECT_ANY_THROW(c.Storage->GetObject(blobId));
    });
}

} // namespace
} // namespace kord::test
