/*
 * Starts the model root on a database storage and checks what is stored and what a second client
 * finds. A small model class registers a unit callback, which Root().Initialize runs; the callback
 * leaves its collection in RootTestItems. That global and the root are shared by the tests, so
 * both belong to whichever storage was initialized last, and each test ends with Root().Reset().
 */
#include "support/TestClient.h"

#include "core/database/ADOClient.h"
#include "core/database/objects/OBMemoryStorage.h"
#include "core/database/objects/OBTransaction.h"
#include "core/database/storage/OBADOStorage.h"
#include "core/model/ModelSet.h"
#include "core/model/Root.h"

using namespace kord;
using namespace kord::test;

namespace {

int32_t _RootTestItem = -1;

// A model class whose collection hangs from the root.
class TRootTestItem : public TModelObject {
public:
    static void InitMetadata() { RegisterClass<TRootTestItem, TModelObject>(_RootTestItem, "TRootTestItem"); }
};

TAutoInitMetadata<TRootTestItem> RootTestItemMetadata;

// The unit's global, as a model unit keeps one, and what the unit does at every start: find its
// collection, or create it.
TModelSet* RootTestItems = nullptr;
TRootInitialization RootTestItemsInitialization(
    [] {
        auto* set = Root().GetCollectionSet();
        RootTestItems = set->GetCollectionAs<TModelSet>(_RootTestItem);
        if (!RootTestItems) {
            // The new set must go into its slot as well: without that the next start would find
            // nothing there and create a second collection.
            RootTestItems = TModelSet::Create<TModelSet>(nullptr, _RootTestItem, true);
            set->SetCollection(_RootTestItem, RootTestItems);
        }
    },
    [] { RootTestItems = nullptr; });

class RootTest : public StorageTest {
protected:
    TModelSet* InitializeRoot(TOBStorage& storage) {
        // The callback may create the collection during Initialize, so the transaction is opened
        // first and committed before the global is handed out.
        TOBTransactionScope scope(storage);
        Root().Initialize(storage);
        scope.Commit();
        return RootTestItems;
    }
};

} // namespace

TEST_F(RootTest, ANewDatabaseGetsTheRootAndEveryCollectionAndAnotherClientFindsThem) {
    EXPECT_EQ(GetRequiredDatabaseVersion(), SoftwareVersion) << "required by the root's unit, set by no host";
    TADOClient first(ConnectionString());
    TOBStorage* storage = first.Connect("tester", "secret");
    TModelSet* collection = InitializeRoot(*storage);
    ASSERT_NE(collection, nullptr);
    ASSERT_NE(Root().GetCollectionSet(), nullptr);
    const TObjectId rootId = Root().GetCollectionSet()->GetObjectId();
    // A committed object has its final id. The comparisons with the second client further down
    // rest on that.
    EXPECT_FALSE(rootId.IsTemporary());
    EXPECT_FALSE(collection->GetObjectId().IsTemporary());
    EXPECT_EQ(storage->GetRootId(), rootId);
    // Plain SQL reads the rows themselves, independent of the objects the first client still
    // holds.
    auto check = Open();
    EXPECT_EQ(check->QueryValue("SELECT \"ObjectId\" FROM \"RootObjectId\"").AsInt64(), rootId.Value);
    EXPECT_EQ(
        check->QueryValue("SELECT \"Version\" FROM \"OBDatabaseAttributes\" WHERE \"Name\" = 'Tessornet'")
            .AsText(),
        "3.24.0")
        << "the software's database version, in three parts";
    // The slot array grew to the class's type id.
    EXPECT_GT(Root().GetCollectionSet()->FIdentifiers.size(), static_cast<size_t>(GetTypeId(_RootTestItem)));

    TADOClient second(ConnectionString());
    TOBStorage* other = second.Connect("tester", "secret");
    // The root starts the units for every storage: the global is the second client's own collection.
    TModelSet* found = InitializeRoot(*other);
    ASSERT_NE(found, nullptr);
    // Two clients hold separate objects for one stored collection: the pointers differ, the ids
    // agree.
    EXPECT_NE(found, collection);
    EXPECT_EQ(found->GetStorage(), other);
    EXPECT_EQ(found->GetObjectId(), collection->GetObjectId());
    EXPECT_EQ(Root().GetCollectionSet()->GetObjectId(), rootId);
    Root().Reset();
}

TEST_F(RootTest, ACollectionSlotCanBeEmptied) {
    TADOClient client(ConnectionString());
    TOBStorage* storage = client.Connect("tester", "secret");
    InitializeRoot(*storage);
    {
        TOBTransactionScope scope(*storage);
        Root().GetCollectionSet()->SetCollection(_RootTestItem, nullptr);
        scope.Commit();
    }
    EXPECT_EQ(Root().GetCollectionSet()->GetCollection(_RootTestItem), nullptr);
    Root().Reset();
}

// A set class the stored collection is not of.
class TRootTestOtherSet : public TModelSet {};

TEST_F(RootTest, ACollectionOfAnotherClassIsRefusedNotReplaced) {
    TADOClient client(ConnectionString());
    TOBStorage* storage = client.Connect("tester", "secret");
    TModelSet* stored = InitializeRoot(*storage);
    {
        // This scope is left without a commit, since the call is expected to throw.
        TOBTransactionScope scope(*storage);
        // The creator throws another exception type than the expected one, so a call to it would
        // fail the test.
        EXPECT_THROW(
            ProvideRootCollection<TRootTestOtherSet>(
                _RootTestItem, []() -> TRootTestOtherSet* { throw std::logic_error("must not create"); }),
            EInvalidCast);
    }
    EXPECT_EQ(Root().GetCollectionSet()->GetCollection(_RootTestItem), stored);
    Root().Reset();
}

// Without a database every class's type id is its class id, before anything else of the start-up.
TEST_F(RootTest, OfflineEveryTypeIdIsTheClassId) {
    OfflineMode = true;
    TOBMemoryStorage storage;
    EXPECT_THROW(Root().Initialize(storage), Exception) << "the root needs the database storage";
    // OfflineMode is global, so it is switched back before the checks; EXPECT_THROW has caught the
    // exception, so this line is reached.
    OfflineMode = false;
    for (int32_t classId = LowClassId; classId <= HighClassId(); ++classId)
        EXPECT_EQ(GetTypeId(classId), classId) << GetClassDefPtr(classId)->ClassName;
    Root().Reset();
}
