/*
 * Checks how stored objects are read from the database into change lists and from there into an
 * in-memory object storage. Rows are put into the tables directly, a loader fills a list, and
 * applying the list makes the objects live, after which their fields and references are compared
 * with the rows. The tests cover single, multiple, repeated and complete loads, failures on
 * missing objects, and commits by another client during a load. The loader, the storage and each
 * list work together: what is already live in the storage is left out of a later load unless a
 * reload is asked for.
 */
#include "support/QueryModel.h"

#include "core/database/objects/ClassEnumerators.h"
#include "core/database/objects/OBMemoryStorage.h"
#include "core/database/objects/OBModification.h"
#include "core/database/storage/ModificationListReader.h"

#include <cstring>
#include <limits>

using namespace kord;
using namespace kord::test;

namespace {

// Pairs an empty storage with a loader that works on it, on top of the model and connection of the
// base fixture. Every test therefore starts with no live objects, and what a load leaves out
// depends on what the same test loaded before.
class ObjectLoadingTest : public QueryTestBase {
protected:
    void SetUp() override {
        QueryTestBase::SetUp();
        // A skip or a fatal failure in the base set-up merely returns from that function, so it
        // has to be asked for here before Connection and Main are used.
        if (IsSkipped() || HasFatalFailure()) return;
        Storage = std::make_unique<TOBMemoryStorage>();
        Loader = std::make_unique<TModificationListReader>(*Connection, *Main, Storage.get());
    }

    void TearDown() override {
        // The loader was given the storage's plain pointer and references to the connection and
        // the main metadata, so it goes first, then the storage, and the base's tear-down last.
        Loader.reset();
        Storage.reset();
        QueryTestBase::TearDown();
    }

    // Loads into a list and applies it; answers the ids the list held, in list order.
    template <class TLoad>
    std::vector<int64_t> LoadAndApply(TLoad&& load) {
        TOBModificationList list(Storage.get());
        list.PrepareToLoading();
        load(list);
        std::vector<int64_t> ids;
        // The ids are copied before the list is applied, so the answer tells what the load read,
        // apart from what applying makes of it. An empty answer means that nothing was read.
        for (int32_t i = 0; i < list.GetCount(); ++i)
            ids.push_back(list.GetItem(i).GetObjectId().Value);
        Storage->ApplyModificationList(list);
        return ids;
    }

    template <class T = TQlItem>
    T* Object(int64_t id) {
        // The cast gives null both for an id that is not live and for an object of another class,
        // so a check against null proves the two at once.
        return dynamic_cast<T*>(Storage->FindObject(TObjectId(id)));
    }

    static std::vector<int64_t> Sorted(std::vector<int64_t> ids) {
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    std::unique_ptr<TOBMemoryStorage> Storage;
    std::unique_ptr<TModificationListReader> Loader;
};

TEST_F(ObjectLoadingTest, EveryFieldKindRoundTripsExactly) {
    const double when = 45123.000011574074; // a date-time with a fraction of a second
    // The sum 0.1 + 0.2 is not the same double as 0.3, so a value passed through a shortened
    // decimal text would come back different. The comparison below is exact on purpose.
    const double precise = 0.1 + 0.2;
    std::vector<int32_t> words = {-1, 0, std::numeric_limits<int32_t>::min(), 77};
    TSqlBlob wordBytes(words.size() * sizeof(int32_t));
    // The array column holds the raw bytes of the numbers in this machine's order, four for each,
    // so the expected blob is copied from memory.
    std::memcpy(wordBytes.data(), words.data(), wordBytes.size());
    Insert(2, _QlOnDemand, {{_QlOnDemand_Code, 5}});
    // The numbers sit at the ends of their ranges: 4294967295 does not fit a signed 32-bit integer
    // and -2147483648 has no positive twin. The name mixes both kinds of quotes with a letter
    // beyond ASCII, and the note ends in a marker that a cut text would lose.
    Insert(1, _QlItem,
           {{_QlItem_Name, "Zoë \"quoted\" 'name'"},
            {_QlItem_Note, std::string(5000, 'x') + "end"},
            {_QlItem_Flag, 1},
            {_QlItem_Byte, 255},
            {_QlItem_Char, 'Q'},
            {_QlItem_Word, 65535},
            {_QlItem_Integer, std::numeric_limits<int32_t>::min()},
            {_QlItem_Cardinal, int64_t(4294967295u)},
            {_QlItem_Big, int64_t(0x0123456789ABCDEF)},
            {_QlItem_Double, precise},
            {_QlItem_When, when},
            {_QlItem_RefId, 2},
            {_QlItem_Any, 2},
            {_QlItem_Bytes, TSqlBlob{0, 255, 0, 1}},
            {_QlItem_Words, wordBytes}});
    // Order and repeats have to survive, so the ids are unsorted and name 2 twice, and the tags
    // begin with an empty text that must not be dropped.
    AddItems(1, _QlItem_Ids, {2, 1, 2});
    AddItems(1, _QlItem_Tags, {"", "two", "три"});
    // All columns NULL, no items.
    Insert(3, _QlItem);

    LoadAndApply([&](TOBModificationList& list) { Loader->LoadSingleObject(TObjectId(1), _QlItem, list); });
    TQlItem* item = Object(1);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->FName, "Zoë \"quoted\" 'name'");
    EXPECT_EQ(item->FNote, std::string(5000, 'x') + "end");
    EXPECT_TRUE(item->FFlag);
    EXPECT_EQ(item->FByte, 255);
    EXPECT_EQ(item->FChar, 'Q');
    EXPECT_EQ(item->FWord, 65535);
    EXPECT_EQ(item->FInteger, std::numeric_limits<int32_t>::min());
    EXPECT_EQ(item->FCardinal, 4294967295u);
    EXPECT_EQ(item->FBig, 0x0123456789ABCDEFu);
    EXPECT_EQ(item->FDouble, precise);
    EXPECT_EQ(item->FWhen, when);
    EXPECT_EQ(item->FRefId, TObjectId(2));
    ASSERT_NE(item->FAny, nullptr) << "a reference brings its object along";
    EXPECT_EQ(dynamic_cast<TQlOnDemand*>(item->FAny)->FCode, 5);
    EXPECT_EQ(item->FBytes, (std::vector<uint8_t>{0, 255, 0, 1}));
    EXPECT_EQ(item->FWords, words);
    EXPECT_EQ(item->FIds, (TObjectIdDynArray{TObjectId(2), TObjectId(1), TObjectId(2)}));
    EXPECT_EQ(item->FTags, (TStringDynArray{"", "two", "три"}));

    LoadAndApply([&](TOBModificationList& list) { Loader->LoadSingleObject(TObjectId(3), _QlItem, list); });
    TQlItem* empty = Object(3);
    ASSERT_NE(empty, nullptr);
    // A NULL column leaves the field at its empty value: no text, zero, no reference, no elements.
    // Nothing in the object tells a stored NULL from a stored zero.
    EXPECT_EQ(empty->FName, "");
    EXPECT_EQ(empty->FInteger, 0);
    EXPECT_EQ(empty->FBig, 0u);
    EXPECT_EQ(empty->FWhen, 0.0);
    EXPECT_TRUE(empty->FRefId.IsEmpty());
    EXPECT_EQ(empty->FAny, nullptr);
    EXPECT_TRUE(empty->FBytes.empty());
    EXPECT_TRUE(empty->FIds.empty());
}

TEST_F(ObjectLoadingTest, ASingleLoadFollowsReferencesBreadthFirst) {
    // 1 -> 2 -> 3 by Ref; 1 holds 4 and 5 in Items; 4 refers to the child 6; 5 refers back to 1.
    Insert(3, _QlItem, {{_QlItem_Integer, 3}});
    // Rows are inserted so that a referenced object is there before the one that refers to it.
    Insert(2, _QlItem, {{_QlItem_Integer, 2}, {_QlItem_Ref, 3}});
    Insert(6, _QlChild, {{_QlItem_Integer, 6}, {_QlChild_Level, 2.5}});
    Insert(4, _QlItem, {{_QlItem_Integer, 4}, {_QlItem_Ref, 6}});
    Insert(1, _QlItem, {{_QlItem_Integer, 1}, {_QlItem_Ref, 2}});
    Insert(5, _QlItem, {{_QlItem_Integer, 5}, {_QlItem_Ref, 1}});
    AddItems(1, _QlItem_Items, {4, 5});
    Insert(7, _QlItem, {{_QlItem_Integer, 7}}); // nobody refers to it

    const auto ids =
        LoadAndApply([&](TOBModificationList& list) { Loader->LoadSingleObject(TObjectId(1), -1, list); });
    // Level by level: 1; then 2 and the items 4 and 5; then 3 and 6.
    EXPECT_EQ(ids.front(), 1);
    // Within one level the order is left open, so each level is sorted before it is compared. What
    // must hold is that no object of a later level comes before one of an earlier level.
    EXPECT_EQ(Sorted({ids[1], ids[2], ids[3]}), (std::vector<int64_t>{2, 4, 5}));
    EXPECT_EQ(Sorted({ids[4], ids[5]}), (std::vector<int64_t>{3, 6}));
    // Object 5 refers back to 1, and the load still ends with six ids: an object already in the
    // list is not taken a second time.
    EXPECT_EQ(ids.size(), 6u);
    EXPECT_EQ(Storage->FindObject(TObjectId(7)), nullptr);

    TQlItem* first = Object(1);
    ASSERT_NE(first, nullptr);
    // The pointers are compared, not the ids: a reference must lead to the one instance the
    // storage holds for that id.
    EXPECT_EQ(first->FRef, Object(2));
    EXPECT_EQ(first->FRef->FRef, Object(3));
    ASSERT_EQ(first->FItems.size(), 2u);
    EXPECT_EQ(first->FItems[1]->FRef, first) << "a reference back to the first object";
    auto* child = dynamic_cast<TQlChild*>(first->FItems[0]->FRef);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->FLevel, 2.5);
    EXPECT_EQ(child->FInteger, 6);

    // Asked for under an ancestor class, an object of a descendant loads all the same.
    Insert(8, _QlChild, {{_QlChild_Level, 8.0}});
    LoadAndApply([&](TOBModificationList& list) { Loader->LoadSingleObject(TObjectId(8), _QlItem, list); });
    ASSERT_NE(Object<TQlChild>(8), nullptr);
    EXPECT_EQ(Object<TQlChild>(8)->FLevel, 8.0);
}

TEST_F(ObjectLoadingTest, AMissingOrDeletedObjectStopsTheLoad) {
    // The last argument marks the object as deleted while its row stays in the table.
    Insert(1, _QlItem, {{_QlItem_Integer, 1}}, true);
    Insert(2, _QlItem, {{_QlItem_Ref, 1}});
    // The pairs are an unknown id with and without a class, a deleted object, and a live object
    // that refers to the deleted one. In the last case the error must name 1, the object that
    // could not be found, and not 2, the one that was asked for.
    for (const auto& [id, classId] :
         {std::pair<int64_t, int32_t>{99, -1}, {99, _QlItem}, {1, -1}, {2, _QlItem}}) {
        TOBModificationList list(Storage.get());
        try {
            Loader->LoadSingleObject(TObjectId(id), classId, list);
            ADD_FAILURE() << id;
        } catch (const Exception& e) {
            const int64_t missing = id == 2 ? 1 : id;
            EXPECT_EQ(std::string(e.what()), TOBStorage::ObjectIsNotFound(TObjectId(missing)));
        }
        // A failed load has to end the transaction it read in, or the connection would stay in it
        // for the next call.
        EXPECT_FALSE(Connection->InTransaction());
    }
}

// A load of several statements reads one state of the database: another client's commit between two
// of them changes nothing the load sees, be it a change or a deletion of an object referenced.
TEST_F(ObjectLoadingTest, ALoadReadsOneStateWhateverIsCommittedMeanwhile) {
    Insert(1, _QlItem, {{_QlItem_Integer, 1}});
    Insert(2, _QlItem, {{_QlItem_Integer, 2}, {_QlItem_Ref, 1}});
    Insert(3, _QlItem, {{_QlItem_Integer, 3}});
    Insert(4, _QlItem, {{_QlItem_Integer, 4}, {_QlItem_Ref, 3}});
    auto other = Open();
    // Each pair loads an object whose Ref is the id just below its own and commits a change to
    // that referenced object: a new number for 1, a deletion mark for 3. Object 3 must still load,
    // although it is deleted by the time it is read.
    for (const auto& [id, commit] :
         {std::pair<int64_t, std::string>{2, "UPDATE \"QlItem\" SET \"Integer\" = 10 WHERE \"ObjectId\" = 1"},
          {4, "UPDATE \"OBPersistent\" SET \"Deleted\" = 1 WHERE \"ObjectId\" = 3"}}) {
        // The commit comes once the load has read the type of the object it was asked for and
        // before it reads the object's class table.
        bool committed = false;
        Connection->SetStatementLog([&](const std::string& text) {
            // The flag lets the commit happen once, since later statements of the load may name
            // the same table. It also proves afterwards that the commit really fell into the load.
            if (!committed && text.find("\"QlItem\"") != std::string::npos) {
                committed = true;
                other->Execute(commit);
            }
        });
        std::vector<int64_t> ids;
        EXPECT_NO_THROW(ids = LoadAndApply([&](TOBModificationList& list) {
                            Loader->LoadSingleObject(TObjectId(id), -1, list);
                        }))
            << id;
        // The callback refers to variables of this loop pass, so it is taken off before they go.
        Connection->SetStatementLog({});
        EXPECT_TRUE(committed);
        EXPECT_EQ(Sorted(ids), (std::vector<int64_t>{id - 1, id}));
        ASSERT_NE(Object(id - 1), nullptr);
        EXPECT_EQ(Object(id - 1)->FInteger, id - 1) << "the state the load began with";
        EXPECT_FALSE(Connection->InTransaction());
    }
}

TEST_F(ObjectLoadingTest, LoadingSeveralObjectsAndReloading) {
    Insert(1, _QlItem, {{_QlItem_Integer, 1}});
    Insert(2, _QlChild, {{_QlItem_Integer, 2}});
    Insert(3, _QlOnDemand, {{_QlOnDemand_Code, 3}});
    TObjectIdToClassIdMap objects;
    objects.AddItem(TObjectId(1), _QlItem);
    // A class of -1 leaves it to the loader to find the object's class, here the child class.
    objects.AddItem(TObjectId(2), -1);
    objects.AddItem(TObjectId(3), _QlOnDemand);
    EXPECT_EQ(
        Sorted(LoadAndApply([&](TOBModificationList& list) { Loader->LoadMultipleObjects(objects, list); })),
        (std::vector<int64_t>{1, 2, 3}));
    EXPECT_NE(Object<TQlChild>(2), nullptr);
    EXPECT_EQ(Object<TQlOnDemand>(3)->FCode, 3);

    // Live objects are not read again unless a reload is asked for.
    Set(1, _QlItem_Integer, 10);
    Set(1, _QlItem_Ref, 2);
    TObjectIdToClassIdMap first;
    first.AddItem(TObjectId(1), _QlItem);
    // Object 1 is live, so the load gives an empty list and the storage keeps the old number, 1,
    // although the row already holds 10.
    EXPECT_TRUE(
        LoadAndApply([&](TOBModificationList& list) { Loader->LoadMultipleObjects(first, list); }).empty());
    EXPECT_EQ(Object(1)->FInteger, 1);
    TOBModificationList list(Storage.get());
    list.PrepareToLoading();
    Loader->ReloadMultipleObjects(first, list);
    // The reload gives a record for object 1 alone: object 2, which it now refers to, is live
    // already and needs no reading. The record is a change and not a construction, so the existing
    // instance is updated in place.
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.GetItem(0).GetKind(), mkChanging);
    Storage->ApplyModificationList(list);
    EXPECT_EQ(Object(1)->FInteger, 10);
    EXPECT_EQ(Object(1)->FRef, Object(2));
}

TEST_F(ObjectLoadingTest, LoadAllReadsEveryClassButTheOnDemandOnesAndWhatTheyReferTo) {
    Insert(50, _QlOnDemand, {{_QlOnDemand_Code, 50}});
    Insert(51, _QlOnDemand, {{_QlOnDemand_Code, 51}});
    // Items first .. first + count - 1 (every odd one a child), each holding its own id and 50 in Ids
    // and the first item in Items; the first refers to `any`.
    auto addItems = [&](int64_t first, int64_t count, int64_t any) {
        for (int64_t id = first; id < first + count; ++id) {
            TFieldValues values{{_QlItem_Integer, id}};
            // Only the first item gets the Any reference, so each call brings in at most one
            // object from outside the items. The first item is inserted before the others, whose
            // Items refer to it.
            if (id == first) values.emplace_back(_QlItem_Any, any);
            Insert(id, id % 2 ? _QlChild : _QlItem, values);
            AddItems(id, _QlItem_Ids, {id, 50});
            AddItems(id, _QlItem_Items, {first});
        }
    };
    addItems(1, 4, 50);
    AddItems(2, _QlItem_Tags, {"b", "", "a"});
    // A deleted item keeps its side rows until it is purged: nothing of it is read.
    Insert(8, _QlItem, {}, true);
    AddItems(8, _QlItem_Items, {8});
    AddItems(8, _QlItem_Tags, {"gone"});
    // Another client's object of a class this program does not know, referred to by item 2.
    Connection->Execute("INSERT INTO \"OBType\" (\"TableName\") VALUES ('QlUnknown')");
    const int64_t unknownType =
        Connection->QueryValue("SELECT \"TypeId\" FROM \"OBType\" WHERE \"TableName\" = 'QlUnknown'")
            .AsInt64();
    Connection->Execute("INSERT INTO \"OBPersistent\" (\"ObjectId\", \"TypeId\") VALUES (60, $1)",
                        {unknownType});
    Set(2, _QlItem_Any, 60);

    // Counts the statements that begin with SELECT during a complete load and collects the ids
    // read. The list is not applied, so the storage stays as it was; that is why the load after
    // the first count reads the same objects again.
    auto countSelects = [&](std::vector<int64_t>& ids) {
        size_t selects = 0;
        Connection->SetStatementLog(
            [&](const std::string& text) { selects += text.rfind("SELECT", 0) == 0; });
        TOBModificationList list(Storage.get());
        list.PrepareToLoading();
        Loader->LoadAllObjects(list);
        Connection->SetStatementLog(nullptr);
        for (int32_t i = 0; i < list.GetCount(); ++i)
            ids.push_back(list.GetItem(i).GetObjectId().Value);
        return selects;
    };
    std::vector<int64_t> ids;
    const size_t smallLoad = countSelects(ids);
    EXPECT_EQ(Sorted(ids), (std::vector<int64_t>{1, 2, 3, 4, 50}))
        << "51 is on demand and nobody refers to it";

    // This time the list is applied, and the checks below look at the live objects.
    LoadAndApply([&](TOBModificationList& list) { Loader->LoadAllObjects(list); });
    EXPECT_NE(Object<TQlChild>(3), nullptr);
    EXPECT_EQ(Object(4)->FIds, (TObjectIdDynArray{TObjectId(4), TObjectId(50)}));
    EXPECT_EQ(Object(4)->FItems, (std::vector<TQlItem*>{Object(1)}));
    EXPECT_EQ(Object(2)->FTags, (TStringDynArray{"b", "", "a"}));
    EXPECT_EQ(Object(3)->FIds, (TObjectIdDynArray{TObjectId(3), TObjectId(50)})) << "a child's items";
    EXPECT_EQ(Storage->FindObject(TObjectId(8)), nullptr);
    EXPECT_NE(dynamic_cast<TQlOnDemand*>(Object(1)->FAny), nullptr);
    EXPECT_EQ(Object(2)->FAny, nullptr) << "an object of an unknown class stays out";
    EXPECT_EQ(Storage->FindObject(TObjectId(51)), nullptr);

    // Live objects are not read again; ten times the objects, the same statements.
    addItems(100, 40, 51);
    ids.clear();
    // The load reads by class and not by object, so its number of statements must not grow with
    // the rows. The 41 ids are the forty new items, 100 to 139, and object 51, which item 100
    // refers to; 1 to 4 and 50 are live and stay out.
    EXPECT_EQ(countSelects(ids), smallLoad);
    EXPECT_EQ(ids.size(), 41u);
}

// A client's start makes its objects as they are read, without a change record each: the objects,
// their references (also to objects read later, in a later pass or never) and their announcement are
// those a load through records gives; a load that fails leaves nothing behind in the storage.
TEST_F(ObjectLoadingTest, ALoadThatMakesItsObjectsGivesWhatTheRecordsGive) {
    Insert(50, _QlOnDemand, {{_QlOnDemand_Code, 50}});
    Insert(1, _QlItem,
           {{_QlItem_Name, "Tessornet_01 holder"},
            {_QlItem_Note, std::string(100, 'n')},
            {_QlItem_Integer, 1},
            {_QlItem_When, 45123.5},
            {_QlItem_Any, 50},
            {_QlItem_Bytes, TSqlBlob{1, 2, 3}}});
    Insert(6, _QlChild, {{_QlItem_Integer, 6}, {_QlChild_Level, 6.5}, {_QlItem_Ref, 1}});
    // Objects 1 and 6 refer to each other, so one of the two references can be set only after both
    // rows exist. Whichever object is read first refers to one not yet made.
    Set(1, _QlItem_RefId, 6);
    Set(1, _QlItem_Ref, 6);
    // Object 2 refers to itself, the shortest circle there is.
    Insert(2, _QlItem, {{_QlItem_Integer, 2}, {_QlItem_Ref, 2}});
    Insert(3, _QlItem); // every column NULL
    AddItems(1, _QlItem_Items, {6, 2, 6});
    AddItems(1, _QlItem_Ids, {50, 3});
    AddItems(2, _QlItem_Tags, {"a", "", std::string(40, 't')});
    Connection->Execute("INSERT INTO \"OBType\" (\"TableName\") VALUES ('QlUnknown')");
    const int64_t unknownType =
        Connection->QueryValue("SELECT \"TypeId\" FROM \"OBType\" WHERE \"TableName\" = 'QlUnknown'")
            .AsInt64();
    Connection->Execute("INSERT INTO \"OBPersistent\" (\"ObjectId\", \"TypeId\") VALUES (60, $1)",
                        {unknownType});
    Set(3, _QlItem_Any, 60);

    // This load goes through records into Storage and is the measure for the second one, which
    // goes into a storage of its own.
    LoadAndApply([&](TOBModificationList& list) { Loader->LoadAllObjects(list); });
    TOBMemoryStorage made;
    TModificationListReader loader(*Connection, *Main, &made);
    {
        TOBModificationList list(&made);
        list.PrepareToLoading();
        list.SetConstructsObjects(true);
        loader.LoadAllObjects(list);
        EXPECT_EQ(list.GetCount(), 0) << "no record for an object made";
        // The five objects are 1, 2, 3, 6 and 50. Object 60 has an unknown class and is not made,
        // though object 3 refers to it.
        EXPECT_EQ(list.GetConstructedCount(), 5);
        ASSERT_NE(made.FindObject(TObjectId(1)), nullptr);
        // The objects can be found as soon as they are read, but stay in the loading state until
        // the list is applied, even though it holds no records.
        EXPECT_EQ(made.FindObject(TObjectId(1))->GetState(), osLoading) << "unannounced until applied";
        made.ApplyModificationList(list);
    }
    // Each field as ids: the two storages' objects are compared by what they refer to.
    auto fields = [](TOBPersistent& object) {
        std::vector<TFieldValue> values;
        TFieldDefinitionEnumerator enumerator(object.GetClassId(), fcfSimple | fcfComplex);
        while (enumerator.MoveNext()) {
            TFieldValue value = enumerator.GetCurrent().Accessor->Get(object);
            if (auto* single = std::get_if<TOBPersistent*>(&value))
                value = TOBPersistent::GetPersistentObjectId(*single);
            else if (auto* many = std::get_if<TObjectDynArray>(&value)) {
                TObjectIdDynArray ids;
                for (TOBPersistent* item : *many)
                    ids.push_back(TOBPersistent::GetPersistentObjectId(item));
                value = ids;
            }
            values.push_back(std::move(value));
        }
        return values;
    };
    for (int64_t id : {1, 2, 3, 6, 50}) {
        TOBPersistent* recorded = Storage->FindObject(TObjectId(id));
        TOBPersistent* object = made.FindObject(TObjectId(id));
        ASSERT_NE(recorded, nullptr) << id;
        ASSERT_NE(object, nullptr) << id;
        EXPECT_EQ(object->GetClassId(), recorded->GetClassId()) << id;
        EXPECT_EQ(object->GetState(), osStoring) << id;
        EXPECT_EQ(fields(*object), fields(*recorded)) << id;
    }
    auto* first = dynamic_cast<TQlItem*>(made.FindObject(TObjectId(1)));
    ASSERT_NE(first, nullptr);
    // Object 1 is read before 6, so this reference had to be filled in once 6 was made.
    EXPECT_EQ(first->FRef, made.FindObject(TObjectId(6))) << "a reference to an object read after it";
    EXPECT_EQ(first->FItems.size(), 3u);
    EXPECT_EQ(made.FindObject(TObjectId(60)), nullptr);

    // A reference to a deleted object stops the load: what it had made leaves the storage again.
    Insert(7, _QlItem, {}, true);
    Set(2, _QlItem_Ref, 7);
    TOBMemoryStorage failed;
    TModificationListReader failing(*Connection, *Main, &failed);
    {
        TOBModificationList list(&failed);
        list.PrepareToLoading();
        list.SetConstructsObjects(true);
        EXPECT_THROW(failing.LoadAllObjects(list), Exception);
        // The objects made before the failure are still in the storage while the list lives. It is
        // the end of this block, which destroys the list without applying it, that takes them out
        // again.
        EXPECT_NE(failed.FindObject(TObjectId(2)), nullptr);
    }
    for (int64_t id : {1, 2, 3, 6, 50})
        EXPECT_EQ(failed.FindObject(TObjectId(id)), nullptr) << id;
}

} // namespace
