/*
 * Runs the query classes against rows the tests insert themselves and compares what the readers
 * give back with ids and values worked out by hand. A test selects a class, adds conditions, an
 * order or a limit, executes, and steps a reader until ReadNext returns false. One query object is
 * often run several times in a test, so the results also depend on what closing, re-selecting and
 * changing a limit or parameter keep or drop. The readers turn rows into modifications, item
 * arrays or live objects, and some queries also read a class spread over several database parts.
 */
#include "support/QueryModel.h"

#include "core/database/objects/OBMemoryStorage.h"
#include "core/database/storage/OBADOQuery.h"
#include "core/database/storage/OBADOQueryReader.h"
#include "core/model/ModelUtils.h"

#include <algorithm>

using namespace kord;
using namespace kord::test;

namespace {

class QueryTest : public QueryTestBase {
protected:
    // Items 1..6: Integer = id, When = 45000 + id, Name "n<id>" except item 3, whose name is NULL; a
    // descendant (7) and a deleted item (8).
    void InsertItems() {
        for (int64_t id = 1; id <= 6; ++id) {
            TFieldValues values{{_QlItem_Integer, id}, {_QlItem_When, 45000.0 + id}};
            // Leaving the field out is what makes the name NULL. Item 3 is therefore the one match
            // of the "null" case and is missing from the "like" case, since NULL matches no
            // pattern.
            if (id != 3) values.emplace_back(_QlItem_Name, "n" + std::to_string(id));
            Insert(id, _QlItem, values);
        }
        Insert(7, _QlChild, {{_QlItem_Integer, 7}, {_QlChild_Level, 1.5}});
        // The last argument marks the row as deleted. Its Integer of 8 would satisfy conditions
        // such as "not equal 2", so it turns up in a result if deleted rows stop being filtered
        // out.
        Insert(8, _QlItem, {{_QlItem_Integer, 8}}, true);
    }

    // Runs the query to its end and returns the ids in the order the rows came. Closing it lets
    // the same query be executed again, while its conditions, order and parameters stay in place
    // for the next run.
    static std::vector<int64_t> ReadIds(TOBADOQuery& query) {
        std::vector<int64_t> ids;
        TOBADOQueryReader& reader = query.Execute();
        while (reader.ReadNext())
            ids.push_back(reader.GetCurrentObjectId().Value);
        query.Close();
        return ids;
    }

    // For queries without an OrderBy: SQL promises no row order then, so the ids are sorted before
    // they are compared. Tests that check the order use ReadIds directly.
    static std::vector<int64_t> Sorted(std::vector<int64_t> ids) {
        std::sort(ids.begin(), ids.end());
        return ids;
    }
};

TEST_F(QueryTest, ConditionsSelectTheirRows) {
    InsertItems();
    const auto integer = TSqlColumnRef::Field(_QlItem_Integer);
    // The expected ids leave out child 7 and deleted item 8, which "not equal" would otherwise
    // match. Between includes both ends: 45002 to 45004 gives items 2, 3 and 4. An empty In list
    // selects nothing instead of failing or dropping the condition. The text with quotes is
    // compared as one whole name, so no row equals it.
    const struct {
        const char* Name;
        TSqlCondition Condition;
        std::vector<int64_t> Expected;
    } cases[] = {
        {"equal", TSqlCondition::Field(_QlItem_Integer, soEqual, 2), {2}},
        {"not equal", TSqlCondition::Field(_QlItem_Integer, soNotEqual, 2), {1, 3, 4, 5, 6}},
        {"in", TSqlCondition::In(integer, {1, 3, 5}), {1, 3, 5}},
        {"empty in", TSqlCondition::In(TSqlColumnRef::ObjectId(), TObjectIdDynArray{}), {}},
        {"date-time between",
         TSqlCondition::Between(TSqlColumnRef::Field(_QlItem_When), 45002.0, 45004.0),
         {2, 3, 4}},
        {"null", TSqlCondition::IsNull(TSqlColumnRef::Field(_QlItem_Name)), {3}},
        {"and",
         !TSqlCondition::IsNull(TSqlColumnRef::Field(_QlItem_Name)) &&
             TSqlCondition::Field(_QlItem_Integer, soLess, 3),
         {1, 2}},
        {"or",
         TSqlCondition::Field(_QlItem_Integer, soEqual, 1) ||
             TSqlCondition::Field(_QlItem_Integer, soEqual, 6),
         {1, 6}},
        {"like", TSqlCondition::Field(_QlItem_Name, soLike, "n%"), {1, 2, 4, 5, 6}},
        {"object id", TSqlCondition::ObjectId(soGreater, 4), {5, 6}},
        {"a quote is a value", TSqlCondition::Field(_QlItem_Name, soEqual, "n1' OR '1' = '1"), {}},
    };
    TSelectModificationsQuery query(*Connection, *Main);
    for (const auto& item : cases) {
        query.SelectObjects(_QlItem);
        query.Where(item.Condition);
        EXPECT_EQ(Sorted(ReadIds(query)), item.Expected) << item.Name;
        // Conditions add up, so the query has to be bare before the next case: a leftover "equal
        // 2" would leave "in 1, 3, 5" without a row.
        query.Initialize();
    }
    // Conditions given one after the other all hold.
    query.SelectObjects(_QlItem);
    query.Where(TSqlCondition::Field(_QlItem_Integer, soGreater, 1));
    query.Where(TSqlCondition::Field(_QlItem_Integer, soLess, 4));
    EXPECT_EQ(Sorted(ReadIds(query)), (std::vector<int64_t>{2, 3}));
}

TEST_F(QueryTest, OrderLimitDescendantsAndNamedParameters) {
    InsertItems();
    TSelectModificationsQuery query(*Connection, *Main);
    query.SelectObjects(_QlItem);
    query.Where(TSqlCondition::Field(_QlItem_Integer, soGreaterOrEqual, 2));
    query.OrderBy(_QlItem_When, true);
    // The limit applies after sorting. When grows with the id, so descending order gives 6, 5, 4,
    // 3, 2 and the limit keeps the first three; cutting first could keep other rows.
    query.SetTopRowCount(3);
    EXPECT_EQ(ReadIds(query), (std::vector<int64_t>{6, 5, 4}));
    // Zero lifts the limit, and it takes effect on a query that has already run; the condition and
    // the order remain.
    query.SetTopRowCount(0);
    EXPECT_EQ(ReadIds(query), (std::vector<int64_t>{6, 5, 4, 3, 2})) << "the deleted item 8 is left out";

    // With descendants: the child's row, found through a column of its ancestor's table and its own.
    query.SelectObjects(_QlItem, true);
    query.Where(TSqlCondition::Field(_QlItem_Integer, soGreater, 5));
    EXPECT_EQ(Sorted(ReadIds(query)), (std::vector<int64_t>{6, 7}));
    query.SelectObjects(_QlChild);
    query.Where(TSqlCondition::Field(_QlChild_Level, soGreater, 1.0) &&
                TSqlCondition::Field(_QlItem_Integer, soEqual, 7));
    EXPECT_EQ(ReadIds(query), (std::vector<int64_t>{7}));

    // A prepared query runs again with a new value of its named parameter.
    query.SelectObjects(_QlItem);
    // The condition holds a name instead of a value, which SetParam supplies before each run. The
    // expected 1 and 2 also show that SelectObjects drops earlier conditions: the previous
    // "Integer equals 7" would leave no row.
    query.Where(TSqlCondition::Field(_QlItem_Integer, soLess, TSqlParamRef{"Max"}));
    query.OrderBy(TSqlColumnRef::ObjectId());
    query.SetParam("Max", 3);
    EXPECT_EQ(ReadIds(query), (std::vector<int64_t>{1, 2}));
    EXPECT_TRUE(query.GetPrepared());
    // Only the value changes here. The query is still prepared after ReadIds closed it, and the
    // upper bound moves from below 3 to below 5.
    query.SetParam("Max", 5);
    EXPECT_EQ(ReadIds(query), (std::vector<int64_t>{1, 2, 3, 4}));
}

TEST_F(QueryTest, TheModificationReaderGivesTheSimpleFieldsOfEachRow) {
    Insert(1, _QlItem, {{_QlItem_Name, "first"}, {_QlItem_Integer, -5}, {_QlItem_Bytes, TSqlBlob{1, 0, 2}}});
    Insert(2, _QlItem, {{_QlItem_Ref, 1}});
    TSelectModificationsQuery query(*Connection, *Main);
    query.SelectObjects(_QlItem);
    query.OrderBy(TSqlColumnRef::ObjectId());
    TModificationReader& reader = query.GetModificationReader();
    query.Execute();
    TOBModificationList list(nullptr);
    ASSERT_TRUE(reader.ReadNext());
    EXPECT_EQ(reader.GetCurrentClassId(), _QlItem);
    // Appends the current row to the list as a modification of the given kind and returns the
    // appended entry. The second row is read but not added, which is why the list still counts one
    // at the end.
    TOBModification& first = reader.AddCurrentModificationToList(list, mkConstruction);
    EXPECT_EQ(first.GetObjectId(), TObjectId(1));
    EXPECT_EQ(first.GetKind(), mkConstruction);
    // Looks the field up by its id and dereferences the stored value, so it is meant for fields
    // the modification really carries.
    auto value = [](const TOBModification& m, int32_t fieldId) {
        return *m.Records().at(m.IndexOfField(fieldId)).Value;
    };
    EXPECT_EQ(value(first, _QlItem_Name), TFieldValue(std::string("first")));
    EXPECT_EQ(value(first, _QlItem_Integer), TFieldValue(int64_t(-5)));
    // The zero byte in the middle must survive: the value is compared by its full length, not up
    // to the first zero.
    EXPECT_EQ(value(first, _QlItem_Bytes), TFieldValue(TByteArray{1, 0, 2}));
    EXPECT_EQ(value(first, _QlItem_Ids), TFieldValue(TObjectIdDynArray{}))
        << "items are not read by this query";
    EXPECT_EQ(reader.GetCurrentReferencedIdentifiers().GetCount(), 0);
    ASSERT_TRUE(reader.ReadNext());
    // The references belong to the current row: none for the first, one for the second. The class
    // given is the general _OBPersistent although object 1 is a _QlItem, so callers cannot take it
    // for the object's actual class.
    const TObjectIdToClassIdMap& references = reader.GetCurrentReferencedIdentifiers();
    ASSERT_EQ(references.GetCount(), 1);
    EXPECT_EQ(references.GetObjectId(0), TObjectId(1));
    EXPECT_EQ(references.GetClassId(0), _OBPersistent);
    EXPECT_FALSE(reader.ReadNext());
    EXPECT_EQ(list.GetCount(), 1);
}

// Object 2 has no items and so forms no group. The items of object 1 keep their stored order 3, 2,
// 4 instead of being sorted, and the repeated 2 of object 4 is kept twice.
TEST_F(QueryTest, FieldItemsComeGroupedByOwnerInIndexOrder) {
    for (int64_t id = 1; id <= 4; ++id)
        Insert(id, _QlItem);
    AddItems(1, _QlItem_Ids, {3, 2, 4});
    AddItems(3, _QlItem_Ids, {1});
    AddItems(4, _QlItem_Ids, {2, 2});
    TSelectFieldItemsQuery query(*Connection, *Main);
    query.SelectFieldItems(_QlItem, _QlItem_Ids);
    TFieldItemsReader& reader = query.GetFieldItemsReader();
    query.Execute();
    // A query that is still open refuses a second Execute; it has to be closed, or its reader
    // reset, first.
    EXPECT_THROW(query.Execute(), EInvalidOperation);
    try {
        reader.CheckValidPosition();
        ADD_FAILURE() << "no position before the first row";
    } catch (const EInvalidOperation& e) {
        EXPECT_STREQ(e.what(), "Read error: position is not initialized");
    }
    std::vector<std::pair<int64_t, TObjectIdDynArray>> groups;
    while (reader.ReadNext()) {
        // Asked for after the reader has read past the owner's rows (the last owner's at the end).
        EXPECT_EQ(reader.GetCurrentClassId(), _QlItem);
        // The items come as a variant whose type follows the field. _QlItem_Ids holds object ids,
        // and std::get throws if the variant holds anything else.
        groups.emplace_back(reader.GetCurrentObjectId().Value,
                            std::get<TObjectIdDynArray>(reader.GetCurrentItems()));
    }
    const std::vector<std::pair<int64_t, TObjectIdDynArray>> expected = {
        {1, {TObjectId(3), TObjectId(2), TObjectId(4)}},
        {3, {TObjectId(1)}},
        {4, {TObjectId(2), TObjectId(2)}}};
    EXPECT_EQ(groups, expected);
    try {
        reader.GetCurrentObjectId();
        ADD_FAILURE() << "no position after the last row";
    } catch (const EInvalidOperation& e) {
        EXPECT_STREQ(e.what(), "Read error: end of data reached");
    }

    // Reset runs the query again from its first owner.
    reader.Reset();
    ASSERT_TRUE(reader.ReadNext());
    EXPECT_EQ(reader.GetCurrentObjectId(), TObjectId(1));

    TSelectFieldItemsQuery simple(*Connection, *Main);
    try {
        simple.SelectFieldItems(_QlItem, _QlItem_Name);
        ADD_FAILURE() << "a simple field has no items";
    } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()), "Read error: cannot read items of simple field \"QlItem\".\"Name\"");
    }
}

TEST_F(QueryTest, AClassOfTheDatabasePartsIsReadFromEveryEnabledPart) {
    const TMetadata& older = AddPart("_01");
    const TMetadata& newer = AddPart("_02");
    // Older part: ids 100..104, newer part: ids 200..204; times interleave.
    for (int i = 0; i < 5; ++i) {
        // Codes run from 0 to 4 in both parts, and the times alternate: 100 at 45000, 200 at
        // 45001, 101 at 45002, 201 at 45003. Reading one part after the other would therefore give
        // a wrong order.
        InsertEvent(older, 100 + i, 45000.0 + 2 * i, i, "old");
        InsertEvent(newer, 200 + i, 45001.0 + 2 * i, i, "new");
    }
    TSelectModificationsQuery query(*Connection, *Main, {&newer, &older});
    query.SelectObjects(_QlEvent);
    EXPECT_TRUE(query.IsAdditionalObjectsSelected());
    EXPECT_EQ(query.GetFirstEnabledAdditionalPartName(), newer.GetDatabaseName());
    query.Where(TSqlCondition::Field(_QlEvent_Code, soGreaterOrEqual, TSqlParamRef{"MinCode"}));
    query.Where(TSqlCondition::Field(_QlEvent_Text, soNotEqual, "none"));
    // Drops the events with code 0, which are 100 and 200, in both parts.
    query.SetParam("MinCode", 1);
    query.OrderBy(_QlEvent_When, true);
    query.SetTopRowCount(3);
    // Newest events first across both parts, each part within its bounds; the limit holds for the union.
    const TSelectionBoundsList bounds = {{newer.GetDatabaseName(), {200, 202}},
                                         {older.GetDatabaseName(), {100, 104}}};
    std::vector<int64_t> ids;
    TModificationReader& reader = query.GetModificationReader();
    query.ExecuteWithBounds(bounds);
    while (reader.ReadNext()) {
        ids.push_back(reader.GetCurrentObjectId().Value);
        EXPECT_EQ(reader.GetCurrentClassId(), _QlEvent);
    }
    query.Close();
    // The bounds leave 201 and 202 in the newer part and 101 to 104 in the older. Their latest
    // times are 45008 for 104, 45006 for 103 and 45005 for 202.
    EXPECT_EQ(ids, (std::vector<int64_t>{104, 103, 202}));

    // Without bounds and limit: every matching event, in order.
    query.SetTopRowCount(0);
    EXPECT_EQ(ReadIds(query), (std::vector<int64_t>{204, 104, 203, 103, 202, 102, 201, 101}));

    int64_t count = 0;
    // Gives the lowest and highest matching id per part, in the order the parts were passed, and
    // the total count. With code 0 excluded that is 201 to 204 and 101 to 104, four events each.
    const TSelectionBoundsList found = query.GetBounds(true, count);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].PartName, newer.GetDatabaseName());
    EXPECT_EQ(found[0].Bounds.MinObjectId, 201);
    EXPECT_EQ(found[0].Bounds.MaxObjectId, 204);
    EXPECT_EQ(found[1].Bounds.MinObjectId, 101);
    EXPECT_EQ(count, 8);
    EXPECT_EQ(query.GetCount(), 8);

    // An object written to both parts comes once.
    InsertEvent(older, 300, 46000.0, 9, "both");
    InsertEvent(newer, 300, 46000.0, 9, "both");
    query.SetTopRowCount(2);
    // The duplicate must not use up a place in the limit: if it were removed after the cut, 300
    // would come back alone without 204.
    EXPECT_EQ(ReadIds(query), (std::vector<int64_t>{300, 204}));

    // Sorting by a column the query does not select.
    TSelectObjectTypesQuery types(*Connection, *Main, {&newer, &older});
    types.SelectTypes(_QlEvent);
    types.Where(TSqlCondition::Field(_QlEvent_Code, soLess, 2));
    types.OrderBy(_QlEvent_When);
    EXPECT_EQ(ReadIds(types), (std::vector<int64_t>{100, 200, 101, 201}));

    TSelectModificationsQuery noPart(*Connection, *Main);
    noPart.SelectObjects(_QlEvent);
    // Without parts passed to the query, a class stored in the parts yields no rows and no error.
    EXPECT_TRUE(ReadIds(noPart).empty());
}

// A deletion is ordered with the clients' saves by the storage's locks: a query without a storage
// deletes nothing (the deletions themselves are tested with storages, ADOStorageTest and
// DatabasePartsTest).
TEST_F(QueryTest, DeleteObjectsNeedsTheStorage) {
    InsertItems();
    TSelectObjectTypesQuery query(*Connection, *Main);
    query.SelectTypes(_QlItem);
    EXPECT_THROW(query.DeleteObjects(), EInvalidOperation);
    // All eight rows are still there, counting the child and item 8, whose deletion is a mark on a
    // row that stays in the table. The refusal also leaves no transaction open.
    EXPECT_EQ(Connection->QueryValue("SELECT COUNT(*) FROM \"OBPersistent\"").AsInt64(), 8);
    EXPECT_FALSE(Connection->InTransaction());
}

TEST_F(QueryTest, TheObjectReaderMakesLiveObjectsWithTheirItemsAndReferences) {
    // Objects 10 and 11 have an Integer above 3, so the query does not select them. They can reach
    // the storage only through the references and items of objects 1 to 3.
    Insert(10, _QlItem, {{_QlItem_Integer, 10}});
    Insert(11, _QlChild, {{_QlItem_Integer, 11}});
    for (int64_t id = 1; id <= 3; ++id)
        Insert(id, _QlItem, {{_QlItem_Integer, id}, {_QlItem_Ref, 10}});
    AddItems(1, _QlItem_Items, {11, 10});
    AddItems(2, _QlItem_Ids, {3, 1});
    AddItems(3, _QlItem_Tags, {"b", "a"});
    // Declared outside the block so that it outlives the query that fills it with objects.
    TOBMemoryStorage storage;
    {
        TSelectObjectsQuery query(*Connection, *Main, storage);
        query.SelectObjects(_QlItem);
        query.Where(TSqlCondition::Field(_QlItem_Integer, soLessOrEqual, 3));
        // Rows in any order still find their items.
        query.OrderBy(_QlItem_Integer, true);
        TObjectReader& reader = query.GetObjectReader();
        query.Execute();
        std::vector<TQlItem*> objects;
        while (reader.ReadNext())
            objects.push_back(dynamic_cast<TQlItem*>(reader.GetCurrentObject()));
        ASSERT_EQ(objects.size(), 3u);
        EXPECT_EQ(objects[0]->GetObjectId(), TObjectId(3));
        EXPECT_EQ(objects[0]->FTags, (TStringDynArray{"b", "a"}));
        EXPECT_EQ(objects[1]->FIds, (TObjectIdDynArray{TObjectId(3), TObjectId(1)}));
        ASSERT_EQ(objects[2]->FItems.size(), 2u);
        // The item is the very object the storage holds under that id, not a second copy. It is
        // also built as its own class, TQlChild, although the query selects _QlItem.
        EXPECT_EQ(objects[2]->FItems[0], storage.FindObject(TObjectId(11)));
        EXPECT_NE(dynamic_cast<TQlChild*>(objects[2]->FItems[0]), nullptr);
        EXPECT_EQ(objects[2]->FItems[1]->FInteger, 10);
        // Three rows refer to object 10, and all of them must share one live object.
        for (TQlItem* object : objects)
            EXPECT_EQ(object->FRef, storage.FindObject(TObjectId(10)));
    }
    EXPECT_FALSE(Connection->InTransaction()) << "the query's own read transaction ends with it";
}

} // namespace
