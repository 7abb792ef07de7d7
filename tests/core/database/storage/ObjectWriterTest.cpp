/*
 * Checks how objects are written to the database: their creation, changes, lists of items,
 * deletion and bulk insertion, each against the rows that result and often against the very
 * statements that were sent. Small model classes are registered first, and the fixture turns them
 * into tables and sets up a constructor, a writer and a destructor on one shared metadata object.
 * An object gets its id and rows from the constructor, its column values from the writer, and is
 * retired by the destructor. The tests run inside an open write transaction that is rolled back at
 * the end, so a test that commits has to begin a new one.
 */
#include "rtl/SoftwareVersion.h"
#include "support/EngineFixture.h"

#include "core/database/base/OBCommon.h"
#include "core/database/base/OBException.h"
#include "core/database/objects/OBPersistent.h"
#include "core/database/storage/ADOObjectConstructor.h"
#include "core/database/storage/ADOObjectDestructor.h"
#include "core/database/storage/ADOObjectWriter.h"

#include <algorithm>
#include <bitset>
#include <cfloat>
#include <climits>
#include <cstring>

using namespace kord;
using namespace kord::test;

namespace {

// Class and field ids stay at -1 until the registration below fills them in. They are plain
// variables, so their values must not be read before that, nor be taken as fixed from one model to
// the next.
int32_t _WriterBase = -1, _WriterBase_Name = -1, _WriterBase_Count = -1, _WriterBase_Items = -1;
int32_t _WriterChild = -1, _WriterChild_Weight = -1, _WriterChild_Partner = -1;
int32_t _WriterLeaf = -1, _WriterLeaf_Level = -1, _WriterLeaf_Members = -1;
int32_t _WriterKinds = -1, _WriterKinds_Flag = -1, _WriterKinds_Small = -1, _WriterKinds_Letter = -1,
        _WriterKinds_Word = -1, _WriterKinds_Number = -1, _WriterKinds_Cardinal = -1, _WriterKinds_Ratio = -1,
        _WriterKinds_When = -1, _WriterKinds_Name = -1, _WriterKinds_Notes = -1, _WriterKinds_Target = -1,
        _WriterKinds_Link = -1, _WriterKinds_Samples = -1;
int32_t _WriterNode = -1, _WriterNode_Next = -1;
int32_t _WriterHolder = -1, _WriterHolder_Tag = -1;
int32_t _WriterTag = -1, _WriterTag_Label = -1, _WriterTag_Back = -1;
int32_t _WriterEventBase = -1, _WriterEventBase_Source = -1;
int32_t _WriterEvent = -1, _WriterEvent_When = -1, _WriterEvent_Subject = -1;

// The root of a chain of three classes. Each class of the chain has its own table, named without
// the leading T, with columns named without the leading F: FName is the column Name of WriterBase.
// The array goes to a side table, WriterBase_Items, with one row per item.
class TWriterBase : public TOBPersistent {
public:
    static void InitMetadata() {
        RegisterClass<TWriterBase, TOBPersistent>(_WriterBase, "TWriterBase")
            .String(_WriterBase_Name, &TWriterBase::FName, "FName")
            .Integer(_WriterBase_Count, &TWriterBase::FCount, "FCount")
            .ObjectIdArray<TWriterBase>(_WriterBase_Items, &TWriterBase::FItems, "FItems");
    }
    std::string FName;
    int32_t FCount = 0;
    TObjectIdDynArray FItems;
};

class TWriterChild : public TWriterBase {
public:
    static void InitMetadata() {
        RegisterClass<TWriterChild, TWriterBase>(_WriterChild, "TWriterChild")
            .Double(_WriterChild_Weight, &TWriterChild::FWeight, "FWeight")
            .Object(_WriterChild_Partner, &TWriterChild::FPartner, "FPartner");
    }
    double FWeight = 0;
    TWriterBase* FPartner = nullptr;
};

// The last class of the chain: one object has a row in WriterBase, WriterChild and WriterLeaf
// under the same id. Its members are pointers where the base's items are ids, yet both are stored
// the same way, as ids in a side table.
class TWriterLeaf : public TWriterChild {
public:
    static void InitMetadata() {
        RegisterClass<TWriterLeaf, TWriterChild>(_WriterLeaf, "TWriterLeaf")
            .Word(_WriterLeaf_Level, &TWriterLeaf::FLevel, "FLevel")
            .ObjectArray(_WriterLeaf_Members, &TWriterLeaf::FMembers, "FMembers");
    }
    uint16_t FLevel = 0;
    std::vector<TWriterBase*> FMembers;
};

// Holds a field of many different kinds, to check how each is stored. The array of plain numbers
// goes into one column of the object's row as bytes, unlike the arrays of references, which have
// side tables.
class TWriterKinds : public TOBPersistent {
public:
    static void InitMetadata() {
        RegisterClass<TWriterKinds, TOBPersistent>(_WriterKinds, "TWriterKinds")
            .Boolean(_WriterKinds_Flag, &TWriterKinds::FFlag, "FFlag")
            .Byte(_WriterKinds_Small, &TWriterKinds::FSmall, "FSmall")
            .Char(_WriterKinds_Letter, &TWriterKinds::FLetter, "FLetter")
            .Word(_WriterKinds_Word, &TWriterKinds::FWord, "FWord")
            .Integer(_WriterKinds_Number, &TWriterKinds::FNumber, "FNumber")
            .Cardinal(_WriterKinds_Cardinal, &TWriterKinds::FCardinal, "FCardinal")
            .Double(_WriterKinds_Ratio, &TWriterKinds::FRatio, "FRatio")
            .DateTime(_WriterKinds_When, &TWriterKinds::FWhen, "FWhen")
            .String(_WriterKinds_Name, &TWriterKinds::FName, "FName")
            .Text(_WriterKinds_Notes, &TWriterKinds::FNotes, "FNotes")
            .ObjectId<TWriterBase>(_WriterKinds_Target, &TWriterKinds::FTarget, "FTarget")
            .Object(_WriterKinds_Link, &TWriterKinds::FLink, "FLink")
            .SimpleArray(_WriterKinds_Samples, &TWriterKinds::FSamples, "FSamples");
    }
    bool FFlag = false;
    uint8_t FSmall = 0;
    char FLetter = 0;
    uint16_t FWord = 0;
    int32_t FNumber = 0;
    uint32_t FCardinal = 0;
    double FRatio = 0;
    double FWhen = 0;
    std::string FName;
    std::string FNotes;
    TObjectId FTarget;
    TWriterBase* FLink = nullptr;
    std::vector<int32_t> FSamples;
};

// Refers to objects of its own class: a new one's row may come after the row that refers to it.
class TWriterNode : public TOBPersistent {
public:
    static void InitMetadata() {
        RegisterClass<TWriterNode, TOBPersistent>(_WriterNode, "TWriterNode")
            .Object(_WriterNode_Next, &TWriterNode::FNext, "FNext");
    }
    TWriterNode* FNext = nullptr;
};

class TWriterTag;

// Refers to objects of a class registered after it, whose table comes later in class order.
class TWriterHolder : public TOBPersistent {
public:
    static void InitMetadata() {
        RegisterClass<TWriterHolder, TOBPersistent>(_WriterHolder, "TWriterHolder")
            .Object(_WriterHolder_Tag, &TWriterHolder::FTag, "FTag");
    }
    TWriterTag* FTag = nullptr;
};

// Refers back to its holder, so a holder and a tag can form a circle in which neither row can be
// complete before the other exists.
class TWriterTag : public TOBPersistent {
public:
    static void InitMetadata() {
        RegisterClass<TWriterTag, TOBPersistent>(_WriterTag, "TWriterTag")
            .String(_WriterTag_Label, &TWriterTag::FLabel, "FLabel")
            .Object(_WriterTag_Back, &TWriterTag::FBack, "FBack");
    }
    std::string FLabel;
    TWriterHolder* FBack = nullptr;
};

class TWriterEventBase : public TOBPersistent {
public:
    static void InitMetadata() {
        RegisterClass<TWriterEventBase, TOBPersistent>(_WriterEventBase, "TWriterEventBase")
            .Integer(_WriterEventBase_Source, &TWriterEventBase::FSource, "FSource");
    }
    int32_t FSource = 0;
};

// Kept in the database parts: one flat table there, with the base's column.
class TWriterEvent : public TWriterEventBase {
public:
    static void InitMetadata() {
        RegisterClass<TWriterEvent, TWriterEventBase>(_WriterEvent, "TWriterEvent")
            .DateTime(_WriterEvent_When, &TWriterEvent::FWhen, "FWhen")
            .ObjectId(_WriterEvent_Subject, &TWriterEvent::FSubject, "FSubject")
            .InDatabaseParts();
    }
    double FWhen = 0;
    TObjectId FSubject;
};

// Not every class has a line here: the base and child classes come in with the leaf, the event's
// base with the event, and the tag through the holder's reference to it.
TAutoInitMetadata<TWriterLeaf> WriterLeafMetadata;
TAutoInitMetadata<TWriterKinds> WriterKindsMetadata;
TAutoInitMetadata<TWriterEvent> WriterEventMetadata;
TAutoInitMetadata<TWriterNode> WriterNodeMetadata;
TAutoInitMetadata<TWriterHolder> WriterHolderMetadata;

using TValues = std::vector<std::pair<int32_t, TFieldValue>>;
using TIds = TObjectIdDynArray;

// Brings up the tables for the registered classes and the three objects that write them. Records
// made by a test are kept in List until the end, so a test may hold pointers to them.
class ObjectWriterTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // The base set-up may have skipped or failed, and then there is no connection to work on.
        if (IsSkipped() || HasFatalFailure()) return;
        SetRequiredDatabaseVersion(SoftwareVersion);
        LendKeptModelSchema(ConnectionString());
        Metadata = std::make_unique<TMetadata>(*Connection, false);
        Metadata->SetDatabaseName("Tessornet");
        Metadata->SetMetadata();
        Constructor = std::make_unique<TADOObjectConstructor>(*Metadata);
        Writer = std::make_unique<TADOObjectWriter>(*Metadata);
        Destructor = std::make_unique<TADOObjectDestructor>(*Metadata);
        // Begun last, after the schema is in place. Everything a test writes without committing is
        // undone by the rollback in TearDown.
        Connection->BeginWrite();
    }

    void TearDown() override {
        // A skipped set-up may have left no connection. The log is taken off before the rollback,
        // as a test that ended early may have left a callback that refers to its own gone
        // variables.
        if (Connection) {
            Connection->SetStatementLog(nullptr);
            Connection->Rollback();
        }
        List.Clear();
        // The three writers use the metadata, and the part's metadata was given a pointer to the
        // main one, so they go in this order.
        Destructor.reset();
        Writer.reset();
        Constructor.reset();
        PartMetadata.reset();
        Metadata.reset();
        // Set only on PostgreSQL, where the part is a schema that outlives the connection. This
        // connection is closed before the schema is dropped through another one.
        if (!PartSchema.empty()) {
            Connection.reset();
            OpenAdmin()->Execute("DROP SCHEMA IF EXISTS \"" + PartSchema + "\" CASCADE");
        }
        EngineTest::TearDown();
    }

    // A record as a committed list holds it: the new values.
    const TOBModification& Record(TModificationKind kind, TObjectId id, int32_t classId,
                                  const TValues& values) {
        // The list owns the record. Some tests gather pointers to many records, 300 in one of
        // them, and rely on a record staying in place while others are added.
        TOBModification& modification = List.AddModification();
        modification.PrepareToLoading(kind, id, classId);
        for (const auto& [fieldId, value] : values)
            modification.SetFieldValue(fieldId, value);
        return modification;
    }

    // A saved new object: its rows, then its columns.
    TObjectId Construct(int32_t classId, const TValues& values) {
        // The order matters: CreateObject inserts the rows under a new id, and UpdateObject then
        // fills their columns. Values not given stay as the insertion left them.
        const TObjectId id = Constructor->CreateObject(classId);
        Writer->UpdateObject(Record(mkConstruction, id, classId, values));
        return id;
    }

    TObjectId NewBase(const std::string& name) {
        return Construct(
            _WriterBase,
            {{_WriterBase_Name, name}, {_WriterBase_Count, int64_t{0}}, {_WriterBase_Items, TIds{}}});
    }

    void Destroy(TObjectId id, int32_t classId) {
        // The steps of a destruction in their needed order: Prepare empties the table of ids left
        // from the last one, ClearObject registers this id, the destruction record is written, and
        // DeleteClearedObjects carries the deletion out.
        Destructor->Prepare();
        Destructor->ClearObject(id, classId);
        Writer->UpdateObject(Record(mkDestruction, id, classId, {}));
        Destructor->DeleteClearedObjects();
    }

    // The statements run while `action` runs.
    template <class TAction>
    std::vector<std::string> Log(TAction&& action) {
        std::vector<std::string> statements;
        // The log collects into a local vector and is taken off before that vector is returned.
        // Calls do not nest, since the inner one would end the log of the outer.
        Connection->SetStatementLog([&](const std::string& text) { statements.push_back(text); });
        action();
        Connection->SetStatementLog(nullptr);
        return statements;
    }

    static std::vector<std::string> Starting(const std::vector<std::string>& statements,
                                             const std::string& prefix) {
        std::vector<std::string> result;
        for (const auto& statement : statements)
            if (statement.rfind(prefix, 0) == 0) result.push_back(statement);
        return result;
    }

    // Rows of a multi-row INSERT: each row binds its first value as "($n".
    static size_t RowsOf(const std::string& insert) {
        size_t rows = 0;
        // In VALUES ($1, $2), ($3, $4) the text "($" occurs twice, which gives 2 rows. A parameter
        // that follows a comma has no bracket before it and is not counted.
        for (size_t at = insert.find("($"); at != std::string::npos; at = insert.find("($", at + 2))
            ++rows;
        return rows;
    }

    TSqlValue Value(const std::string& sql, const TSqlParams& params = {}) {
        return Connection->QueryValue(sql, params);
    }

    // Reads any single integer, not only a COUNT: many tests use it for a type id, a reference or
    // the Deleted mark.
    int64_t Count(const std::string& sql, const TSqlParams& params = {}) {
        return Value(sql, params).AsInt64();
    }

    // The items of a side table for one owner, checking that their indexes run 0, 1, 2...
    TIds Items(const char* table, TObjectId owner) {
        TIds items;
        auto reader = Connection->Query(std::string("SELECT \"Index\", \"Item\" FROM \"") + table +
                                            "\" WHERE \"Owner\" = $1 ORDER BY \"Index\"",
                                        {owner.Value});
        while (reader->Next()) {
            // The number of items read so far is the index the next row must have, so a gap or a
            // repeated index fails here even when the items themselves are right.
            EXPECT_EQ(reader->GetInt64(0), static_cast<int64_t>(items.size())) << table;
            items.push_back(TObjectId(reader->GetInt64(1)));
        }
        return items;
    }

    // Attaches an additional part and runs its schema check.
    std::string AddPart() {
        std::string part = "Tessornet_01";
        // SQLite refuses to attach a database inside a transaction, so what the test has written
        // so far is committed here and will not be rolled back. A new transaction is begun at the
        // end.
        Connection->Commit();
        if (IsPostgres()) {
            // Remembering the name here is what makes TearDown drop the schema.
            part = PartSchema = Schema() + "_01";
            Connection->Execute("CREATE SCHEMA \"" + part + "\"");
        } else {
            Connection->Execute("ATTACH DATABASE $1 AS \"" + part + "\"",
                                {(Folder() / (part + ".db")).string()});
        }
        // The part's metadata is tied to the main one, from which its objects take their ids.
        PartMetadata = std::make_unique<TMetadata>(*Connection, true, Metadata.get());
        PartMetadata->SetDatabaseName(part);
        PartMetadata->SetMetadata();
        Connection->BeginWrite();
        return part;
    }

    // The number under which the database knows a class, as stored in the TypeId columns. It is
    // not the class id used inside the program, and the two must not be mixed in a query.
    static int32_t TypeOf(int32_t classId) { return GetClassDefPtr(classId)->TypeId; }

    std::unique_ptr<TMetadata> Metadata;
    std::unique_ptr<TMetadata> PartMetadata;
    std::unique_ptr<TADOObjectConstructor> Constructor;
    std::unique_ptr<TADOObjectWriter> Writer;
    std::unique_ptr<TADOObjectDestructor> Destructor;
    // There is no storage behind this list: the records serve as input for the writer and are not
    // applied to live objects.
    TOBModificationList List{nullptr};
    std::string PartSchema;
};

} // namespace

TEST_F(ObjectWriterTest, IdsComeFromTheGeneratorAndADeletedObjectsIdIsNeverHandedOutAgain) {
    const TObjectId first = NewBase("first");
    const TObjectId second = NewBase("second");
    EXPECT_GT(second.Value, first.Value);
    Destroy(second, _WriterBase);
    EXPECT_EQ(Count("SELECT \"Deleted\" FROM \"OBPersistent\" WHERE \"ObjectId\" = $1", {second.Value}), 1);

    // Every client has applied the destruction: its change row is gone, the retired row remains.
    Connection->Execute("DELETE FROM \"OBModification\"");
    TObjectId third;
    // The statements of the creation are kept so that they can be searched below: taking an id
    // must not involve a search among deleted objects.
    const auto statements = Log([&] { third = NewBase("third"); });
    EXPECT_GT(third.Value, second.Value);
    EXPECT_EQ(Count("SELECT \"TypeId\" FROM \"OBPersistent\" WHERE \"ObjectId\" = $1", {third.Value}),
              TypeOf(_WriterBase));
    EXPECT_EQ(Count("SELECT \"Deleted\" FROM \"OBPersistent\" WHERE \"ObjectId\" = $1", {second.Value}), 1);
    // The two are first and third; second keeps its row, with the mark.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"OBPersistent\" WHERE \"Deleted\" = 0"), 2);
    for (const auto& statement : statements)
        EXPECT_EQ(statement.find("Deleted"), std::string::npos) << "no look for reusable ids: " << statement;

    // The generator keeps only its newest row.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"OBObjectIdGenerator\""), 1);
    EXPECT_EQ(Count("SELECT \"ObjectId\" FROM \"OBObjectIdGenerator\""), third.Value);

    // Another client continues after the newest id, also once the generator's last row is gone.
    auto other = Open();
    TMetadata otherMetadata(*other, false);
    otherMetadata.SetDatabaseName("Tessornet");
    // The other connection can see the schema and the three objects only once they are committed.
    Connection->Commit();
    otherMetadata.SetMetadata();
    // With the generator empty the next id can no longer be taken from it. The new constructor has
    // to find its place from the ids already stored, or it would hand out one in use.
    Connection->Execute("DELETE FROM \"OBObjectIdGenerator\"");
    TADOObjectConstructor otherConstructor(otherMetadata);
    other->BeginWrite();
    const TObjectId fourth = otherConstructor.CreateObject(_WriterBase);
    // Committed before this connection begins to write again, since SQLite admits one writer at a
    // time. The transaction begun below is the one TearDown expects.
    other->Commit();
    EXPECT_GT(fourth.Value, third.Value);
    Connection->BeginWrite();
}

TEST_F(ObjectWriterTest, AConstructionWritesEveryTableOfTheClassChain) {
    const TObjectId a = NewBase("a");
    const TObjectId b = NewBase("b");
    TObjectId leaf;
    const auto creation = Log([&] { leaf = Constructor->CreateObject(_WriterLeaf); });
    // The rows in this order (the root's table first); PostgreSQL sends them as one statement.
    std::string all;
    // The statements are joined into one text, so the same search works whether the rows were sent
    // in one statement or in several.
    for (const std::string& statement : creation)
        all += statement + "\n";
    size_t at = 0;
    for (const char* table : {"OBObjectIdGenerator", "OBPersistent", "WriterBase", "WriterChild",
                              "WriterLeaf", "OBModification"}) {
        // Each search starts where the last table was found, so a table inserted too early is not
        // found and fails the test. The order matters because a row must not come before the row
        // it refers to.
        const size_t found = all.find(std::string("INSERT INTO \"") + table + "\"", at);
        ASSERT_NE(found, std::string::npos) << table << " in order in:\n" << all;
        at = found;
    }
    if (IsPostgres()) {
        EXPECT_EQ(creation.size(), 1u) << "one round trip";
    }

    // The fields are given leaf first and mixed, to show that the writer sorts them by table
    // itself. The repeated b in the members must be kept.
    const auto writing = Log([&] {
        Writer->UpdateObject(Record(mkConstruction, leaf, _WriterLeaf,
                                    {{_WriterLeaf_Level, int64_t{3}},
                                     {_WriterLeaf_Members, TIds{b, a, b}},
                                     {_WriterChild_Weight, 2.5},
                                     {_WriterChild_Partner, a},
                                     {_WriterBase_Name, std::string("Leaf")},
                                     {_WriterBase_Count, int64_t{7}},
                                     {_WriterBase_Items, TIds{a, b}}}));
    });
    EXPECT_EQ(Starting(writing, "UPDATE").size(), 3u) << "one UPDATE per class table";
    EXPECT_EQ(Starting(writing, "SELECT").size(), 0u) << "a new object has no stored items to compare";
    EXPECT_EQ(Starting(writing, "DELETE").size(), 0u);

    EXPECT_EQ(Count("SELECT \"TypeId\" FROM \"OBPersistent\" WHERE \"ObjectId\" = $1 AND \"Deleted\" = 0",
                    {leaf.Value}),
              TypeOf(_WriterLeaf));
    EXPECT_EQ(Value("SELECT \"Name\" FROM \"WriterBase\" WHERE \"ObjectId\" = $1", {leaf.Value}).AsText(),
              "Leaf");
    EXPECT_EQ(Count("SELECT \"Count\" FROM \"WriterBase\" WHERE \"ObjectId\" = $1", {leaf.Value}), 7);
    EXPECT_EQ(
        Value("SELECT \"Weight\" FROM \"WriterChild\" WHERE \"ObjectId\" = $1", {leaf.Value}).AsDouble(),
        2.5);
    EXPECT_EQ(Count("SELECT \"Partner\" FROM \"WriterChild\" WHERE \"ObjectId\" = $1", {leaf.Value}),
              a.Value);
    EXPECT_EQ(Count("SELECT \"Level\" FROM \"WriterLeaf\" WHERE \"ObjectId\" = $1", {leaf.Value}), 3);
    EXPECT_EQ(Items("WriterBase_Items", leaf), (TIds{a, b}));
    EXPECT_EQ(Items("WriterLeaf_Members", leaf), (TIds{b, a, b}));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"OBModification\" WHERE \"ObjectId\" = $1 AND \"TypeId\" = $2 AND "
                    "\"Kind\" = 0",
                    {leaf.Value, TypeOf(_WriterLeaf)}),
              1);
    // Counted without the kind this time: the creation has already written the change row, so
    // filling in the columns must not add a second one.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"OBModification\" WHERE \"ObjectId\" = $1", {leaf.Value}), 1);
}

TEST_F(ObjectWriterTest, AChangeUpdatesOnlyTheTablesThatHoldTheChangedFields) {
    struct TCase {
        TValues Changes;
        std::vector<const char*> Tables;
    };
    // Tables lists the expected updates from the root class down, whatever the order of the
    // changes: in the fourth case the leaf's field is given first, but WriterBase is updated
    // first. The last case sets an empty list on an object that has none, so no table is updated,
    // yet the change row is still expected.
    const std::vector<TCase> cases = {
        {{{_WriterChild_Weight, 9.75}}, {"\"WriterChild\""}},
        {{{_WriterBase_Name, std::string("renamed")}}, {"\"WriterBase\""}},
        {{{_WriterLeaf_Level, int64_t{12}}}, {"\"WriterLeaf\""}},
        {{{_WriterLeaf_Level, int64_t{13}},
          {_WriterBase_Count, int64_t{-4}},
          {_WriterBase_Name, std::string("x")}},
         {"\"WriterBase\"", "\"WriterLeaf\""}},
        {{{_WriterLeaf_Members, TIds{}}}, {}},
    };
    const TObjectId leaf = Construct(_WriterLeaf, {{_WriterBase_Name, std::string("leaf")}});
    for (const TCase& test : cases) {
        // Emptied for every case, so that the count below belongs to this change alone.
        Connection->Execute("DELETE FROM \"OBModification\"");
        const auto statements =
            Log([&] { Writer->UpdateObject(Record(mkChanging, leaf, _WriterLeaf, test.Changes)); });
        const auto updates = Starting(statements, "UPDATE");
        ASSERT_EQ(updates.size(), test.Tables.size()) << test.Tables.size();
        for (size_t i = 0; i < updates.size(); ++i)
            EXPECT_EQ(updates[i].rfind(std::string("UPDATE ") + test.Tables[i], 0), 0u) << updates[i];
        EXPECT_EQ(
            Count("SELECT COUNT(*) FROM \"OBModification\" WHERE \"ObjectId\" = $1 AND \"TypeId\" = $2 AND "
                  "\"Kind\" = 1",
                  {leaf.Value, TypeOf(_WriterLeaf)}),
            1);
        EXPECT_EQ(Count("SELECT COUNT(*) FROM \"OBModification\""), 1);
    }
    // The cases work on the same object one after the other, so the last value given for each
    // field is the one stored: 13 for the level, not 12.
    EXPECT_EQ(
        Value("SELECT \"Weight\" FROM \"WriterChild\" WHERE \"ObjectId\" = $1", {leaf.Value}).AsDouble(),
        9.75);
    EXPECT_EQ(Value("SELECT \"Name\" FROM \"WriterBase\" WHERE \"ObjectId\" = $1", {leaf.Value}).AsText(),
              "x");
    EXPECT_EQ(Count("SELECT \"Count\" FROM \"WriterBase\" WHERE \"ObjectId\" = $1", {leaf.Value}), -4);
    EXPECT_EQ(Count("SELECT \"Level\" FROM \"WriterLeaf\" WHERE \"ObjectId\" = $1", {leaf.Value}), 13);

    // An object written through several parts gets its change row once.
    Connection->Execute("DELETE FROM \"OBModification\"");
    // The second argument leaves out the change row while the columns are written as usual. A
    // caller that writes one object in several steps must pass true in exactly one of them.
    Writer->UpdateObject(Record(mkChanging, leaf, _WriterLeaf, {{_WriterChild_Weight, 1.0}}), false);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"OBModification\""), 0);
    EXPECT_EQ(
        Value("SELECT \"Weight\" FROM \"WriterChild\" WHERE \"ObjectId\" = $1", {leaf.Value}).AsDouble(),
        1.0);
}

TEST_F(ObjectWriterTest, ASideTableKeepsTheCommonHeadAndRewritesOnlyTheTail) {
    const TObjectId a = NewBase("a"), b = NewBase("b"), c = NewBase("c"), d = NewBase("d"), e = NewBase("e");
    // Deletes counts statements and not rows; InsertedRows has one entry for each INSERT, with its
    // number of rows.
    struct TCase {
        TIds Before;
        TIds After;
        size_t Deletes;
        std::vector<size_t> InsertedRows;
    };
    // In the first case a and b are common, so one DELETE removes c and one INSERT adds d and e.
    // In the last case the first item differs, so there is no common head and all three are
    // written again, although b and c have not moved.
    const std::vector<TCase> cases = {
        {{a, b, c}, {a, b, d, e}, 1, {2}}, {{a, b}, {a, b}, 0, {}}, {{a, b, c}, {a, b}, 1, {}},
        {{a, b}, {a, b, c}, 0, {1}},       {{}, {a}, 0, {1}},       {{a, b, c}, {}, 1, {}},
        {{a, b, c}, {d, b, c}, 1, {3}},
    };
    for (const TCase& test : cases) {
        const TObjectId owner = Construct(_WriterBase, {{_WriterBase_Items, test.Before}});
        const auto statements = Log([&] {
            Writer->UpdateObject(Record(mkChanging, owner, _WriterBase, {{_WriterBase_Items, test.After}}));
        });
        EXPECT_EQ(Items("WriterBase_Items", owner), test.After);
        EXPECT_EQ(Starting(statements, "DELETE").size(), test.Deletes)
            << test.Before.size() << test.After.size();
        const auto inserts = Starting(statements, "INSERT INTO \"WriterBase_Items\"");
        std::vector<size_t> rows;
        for (const auto& insert : inserts)
            rows.push_back(RowsOf(insert));
        EXPECT_EQ(rows, test.InsertedRows) << test.Before.size() << test.After.size();
        // The object's own row holds nothing about its items, so a change of items alone must not
        // touch it.
        EXPECT_EQ(Starting(statements, "UPDATE").size(), 0u);
    }
    // Other owners' items are untouched.
    EXPECT_TRUE(Items("WriterBase_Items", a).empty());
    // The sum of the lengths after each case, in order, 15 in all. Rows left behind or written for
    // another owner would change it.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"WriterBase_Items\""), 4 + 2 + 2 + 3 + 1 + 0 + 3);
}

// A committed record whose source holds the items before the change: only the stored rows from the
// last common item on are read, and every row when they are not the believed ones.
TEST_F(ObjectWriterTest, AChangeWithTheItemsBeforeReadsOnlyTheRowsItTouches) {
    const TObjectId a = NewBase("a"), b = NewBase("b"), c = NewBase("c"), d = NewBase("d");
    TIds many;
    // The list alternates b and a and ends in a, so any place in it can be told from its
    // neighbours but no item is unique. It is long enough that reading all of it would be a waste
    // for a change at its end.
    for (size_t i = 0; i < 300; ++i)
        many.push_back(i % 2 ? a : b);
    // Takes the list by value, so the shared one is not changed.
    const auto with = [](TIds items, std::initializer_list<TObjectId> tail) {
        items.insert(items.end(), tail);
        return items;
    };
    TIds shorter = many;
    shorter.pop_back();
    // The last item a becomes d, so the stored list has the believed length but other content at
    // the very place where the writer checks.
    TIds replaced = many;
    replaced.back() = d;
    struct TCase {
        const char* Name;
        TIds Stored;   // what the database holds
        TIds Believed; // the items before the change, as the client holds them
        TIds After;
        size_t Selects;
    };
    // One SELECT is enough when the stored rows from the last common item on are as believed. A
    // second one reads everything when they are not. In the fourth case the database already holds
    // 301 items with c at the end, and only d is missing; taking the believed list as true would
    // store c twice.
    const std::vector<TCase> cases = {
        {"appended", many, many, with(many, {c, d}), 1},
        {"cut and replaced", many, many, with(TIds(many.begin(), many.begin() + 150), {d}), 1},
        {"all removed", many, many, {}, 1},
        {"another client's item after the believed", with(many, {c}), many, with(many, {c, d}), 2},
        {"the last believed row changed", replaced, many, with(many, {c}), 2},
        {"a believed row missing", shorter, many, with(many, {c}), 2},
        {"nothing in common", many, many, {c}, 1},
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Name);
        const TObjectId owner = Construct(_WriterBase, {{_WriterBase_Items, test.Stored}});
        TOBModificationList running(nullptr);
        TOBModification& before = running.AddModification();
        before.PrepareToLoading(mkChanging, owner, _WriterBase);
        before.SetFieldValue(_WriterBase_Items, test.Believed);
        TOBModification& committed = List.AddModification();
        // The committed record is made from the one with the old items and then given the new
        // ones, so the writer can see both. The source must still exist when the record is
        // written, which is why its list lives for the whole pass.
        committed.AssignWithoutRecords(before);
        committed.SetFieldValue(_WriterBase_Items, test.After);
        const auto statements = Log([&] { Writer->UpdateObject(committed); });
        EXPECT_EQ(Items("WriterBase_Items", owner), test.After);
        EXPECT_EQ(Starting(statements, "SELECT").size(), test.Selects);
        size_t inserted = 0;
        for (const auto& insert : Starting(statements, "INSERT INTO \"WriterBase_Items\""))
            inserted += RowsOf(insert);
        // The head is measured against what was really stored and not against what the client
        // believed. With the last row changed, 299 items are common and the last two of the 301
        // new ones are inserted.
        const size_t common =
            std::mismatch(test.Stored.begin(), test.Stored.end(), test.After.begin(), test.After.end())
                .first -
            test.Stored.begin();
        EXPECT_EQ(inserted, test.After.size() - common) << "only the tail is written again";
    }
}

// Rows after a gap in the stored indexes are not where their indexes say: they are written again, so
// that the items end up exactly the new ones.
TEST_F(ObjectWriterTest, StoredItemsWithAGapAreRewrittenFromTheGapOn) {
    const TObjectId a = NewBase("a"), b = NewBase("b"), c = NewBase("c");
    const TObjectId owner = Construct(_WriterBase, {{_WriterBase_Items, TIds{a, b, c, a}}});
    // The rows left have the indexes 0, 2 and 3 and the items a, c and a. Compared by position
    // alone they equal the first three new items, and just b would be added, with the gap still
    // there. Comparing the indexes too ends the common head after the first row.
    Connection->Execute("DELETE FROM \"WriterBase_Items\" WHERE \"Owner\" = $1 AND \"Index\" = 1",
                        {owner.Value});
    Writer->UpdateObject(Record(mkChanging, owner, _WriterBase, {{_WriterBase_Items, TIds{a, c, a, b}}}));
    // Items also checks that the indexes run without a gap again.
    EXPECT_EQ(Items("WriterBase_Items", owner), (TIds{a, c, a, b}));
}

TEST_F(ObjectWriterTest, ManyItemsAreInsertedAtMostAHundredRowsPerStatement) {
    const TIds targets = {NewBase("a"), NewBase("b"), NewBase("c")};
    TIds items;
    // As 7 leaves 1 when divided by 3, the items run a, b, c over and over. Neighbours always
    // differ, so a shifted row would be seen.
    for (size_t i = 0; i < 250; ++i)
        items.push_back(targets[(i * 7) % 3]);
    TObjectId owner;
    const auto statements = Log([&] { owner = Construct(_WriterBase, {{_WriterBase_Items, items}}); });
    std::vector<size_t> rows;
    for (const auto& insert : Starting(statements, "INSERT INTO \"WriterBase_Items\""))
        rows.push_back(RowsOf(insert));
    EXPECT_EQ(rows, (std::vector<size_t>{100, 100, 50}));
    EXPECT_EQ(Items("WriterBase_Items", owner), items);

    // A change behind the head rewrites from the first difference on: 250 - 120 = 130 items.
    TIds changed = items;
    // The new item must differ from the old one, or there would be no change: position 120 holds a
    // and gets b. The 130 items from there on make one statement of 100 rows and one of 30,
    // although 129 of them are the same as before.
    changed[120] = changed[120] == targets[0] ? targets[1] : targets[0];
    const auto changing = Log([&] {
        Writer->UpdateObject(Record(mkChanging, owner, _WriterBase, {{_WriterBase_Items, changed}}));
    });
    rows.clear();
    for (const auto& insert : Starting(changing, "INSERT INTO \"WriterBase_Items\""))
        rows.push_back(RowsOf(insert));
    EXPECT_EQ(rows, (std::vector<size_t>{100, 30}));
    EXPECT_EQ(Items("WriterBase_Items", owner), changed);
}

TEST_F(ObjectWriterTest, ADestructionClearsTheObjectAndRetiresItsRow) {
    const TObjectId a = NewBase("a");
    const TObjectId leaf = Construct(_WriterLeaf, {{_WriterLeaf_Level, int64_t{3}},
                                                   {_WriterLeaf_Members, TIds{a, a}},
                                                   {_WriterChild_Weight, 2.5},
                                                   {_WriterChild_Partner, a},
                                                   {_WriterBase_Name, std::string("Leaf")},
                                                   {_WriterBase_Count, int64_t{7}},
                                                   {_WriterBase_Items, TIds{a}}});
    // Has an item of its own that is the same object as the leaf's, in the same side table.
    // Deleting by item instead of by owner would take it along.
    const TObjectId other =
        Construct(_WriterBase, {{_WriterBase_Name, std::string("other")}, {_WriterBase_Items, TIds{a}}});
    Connection->Execute("DELETE FROM \"OBModification\"");

    Destroy(leaf, _WriterLeaf);

    // Every column of the three class tables must read as NULL, so that the deleted object keeps
    // no value and no reference to another object.
    EXPECT_TRUE(Value("SELECT \"Name\" FROM \"WriterBase\" WHERE \"ObjectId\" = $1", {leaf.Value}).IsNull());
    EXPECT_TRUE(Value("SELECT \"Count\" FROM \"WriterBase\" WHERE \"ObjectId\" = $1", {leaf.Value}).IsNull());
    EXPECT_TRUE(
        Value("SELECT \"Weight\" FROM \"WriterChild\" WHERE \"ObjectId\" = $1", {leaf.Value}).IsNull());
    EXPECT_TRUE(
        Value("SELECT \"Partner\" FROM \"WriterChild\" WHERE \"ObjectId\" = $1", {leaf.Value}).IsNull());
    EXPECT_TRUE(Value("SELECT \"Level\" FROM \"WriterLeaf\" WHERE \"ObjectId\" = $1", {leaf.Value}).IsNull());
    EXPECT_TRUE(Items("WriterBase_Items", leaf).empty());
    EXPECT_TRUE(Items("WriterLeaf_Members", leaf).empty());
    // The row in OBPersistent stays with its mark, which keeps the id from being given to a new
    // object.
    EXPECT_EQ(Count("SELECT \"Deleted\" FROM \"OBPersistent\" WHERE \"ObjectId\" = $1", {leaf.Value}), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"OBModification\" WHERE \"ObjectId\" = $1 AND \"TypeId\" = $2 AND "
                    "\"Kind\" = 2",
                    {leaf.Value, TypeOf(_WriterLeaf)}),
              1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"OBModification\""), 1);

    // Nothing else is touched.
    EXPECT_EQ(Items("WriterBase_Items", other), (TIds{a}));
    EXPECT_EQ(Value("SELECT \"Name\" FROM \"WriterBase\" WHERE \"ObjectId\" = $1", {other.Value}).AsText(),
              "other");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"OBPersistent\" WHERE \"Deleted\" = 1"), 1);
}

// The storage's order for one saved list: deleted ids registered, new objects created, every record
// written, deletions carried out.
TEST_F(ObjectWriterTest, ASaveWritesOneChangeRowPerObjectWithItsKind) {
    const TObjectId changed = NewBase("changed");
    const TObjectId deleted = NewBase("deleted");
    Connection->Execute("DELETE FROM \"OBModification\"");

    // The deletion is registered first but carried out last, so the creation and the changes
    // happen while the deleted object's row is still unmarked.
    Destructor->Prepare();
    Destructor->ClearObject(deleted, _WriterBase);
    const TObjectId created = Constructor->CreateObject(_WriterChild);
    Writer->UpdateObject(Record(mkConstruction, created, _WriterChild, {{_WriterChild_Partner, changed}}));
    Writer->UpdateObject(Record(mkChanging, changed, _WriterBase, {{_WriterBase_Count, int64_t{5}}}));
    Writer->UpdateObject(Record(mkDestruction, deleted, _WriterBase, {}));
    Destructor->DeleteClearedObjects();

    std::vector<std::tuple<int64_t, int64_t, int64_t>> rows;
    auto reader = Connection->Query(
        "SELECT \"ObjectId\", \"TypeId\", \"Kind\" FROM \"OBModification\" ORDER BY \"ModificationId\"");
    while (reader->Next())
        rows.emplace_back(reader->GetInt64(0), reader->GetInt64(1), reader->GetInt64(2));
    // The rows are read in the order of their writing. The deletion comes last although it was
    // registered first, and the created object has one row although it went through both the
    // constructor and the writer.
    const std::vector<std::tuple<int64_t, int64_t, int64_t>> expected = {
        {created.Value, TypeOf(_WriterChild), mkConstruction},
        {changed.Value, TypeOf(_WriterBase), mkChanging},
        {deleted.Value, TypeOf(_WriterBase), mkDestruction},
    };
    EXPECT_EQ(rows, expected);

    // The scratch table is emptied for the next save.
    Destructor->Prepare();
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"DeletedObjects\""), 0);
}

TEST_F(ObjectWriterTest, EveryFieldKindIsStoredExactly) {
    const TObjectId target = NewBase("target");
    // Long enough to go beyond a short text column, with both kinds of quotes and line breaks, so
    // that any quoting or cutting on the way would show.
    std::string longText;
    for (int i = 0; i < 2000; ++i)
        longText += "line " + std::to_string(i) + " 'quoted' \"double\"\n";
    const std::vector<int32_t> samples = {1, -2, INT32_MAX, INT32_MIN};
    // The array is handed over as its raw bytes, four for each number, and has to come back as the
    // same bytes.
    TByteArray sampleBytes(samples.size() * sizeof(int32_t));
    std::memcpy(sampleBytes.data(), samples.data(), sampleBytes.size());

    // Value is what the record carries and Stored what the column must hold. They differ in kind
    // for a flag, which is stored as 0 or 1, and for references, which are stored as the plain id.
    struct TCase {
        const char* Column;
        int32_t FieldId;
        TFieldValue Value;
        TSqlValue Stored;
    };
    const std::vector<TCase> cases = {
        {"Flag", _WriterKinds_Flag, true, int64_t{1}},
        {"Small", _WriterKinds_Small, int64_t{255}, int64_t{255}},
        {"Letter", _WriterKinds_Letter, int64_t{'x'}, int64_t{'x'}},
        {"Word", _WriterKinds_Word, int64_t{65535}, int64_t{65535}},
        {"Number", _WriterKinds_Number, int64_t{INT32_MIN}, int64_t{INT32_MIN}},
        {"Cardinal", _WriterKinds_Cardinal, int64_t{UINT32_MAX}, int64_t{UINT32_MAX}},
        {"Ratio", _WriterKinds_Ratio, 0.1, 0.1},
        {"When", _WriterKinds_When, 45123.987654321, 45123.987654321},
        {"Name", _WriterKinds_Name, std::string("Zoë O'Neil \"N\""), std::string("Zoë O'Neil \"N\"")},
        {"Notes", _WriterKinds_Notes, longText, longText},
        {"Target", _WriterKinds_Target, target, target.Value},
        {"Link", _WriterKinds_Link, target, target.Value},
        {"Samples", _WriterKinds_Samples, sampleBytes, TSqlBlob(sampleBytes)},
    };
    // Empty values: no text is an empty text; no reference and no array are NULL.
    const std::vector<TCase> empty = {
        {"Flag", _WriterKinds_Flag, false, int64_t{0}},
        {"Ratio", _WriterKinds_Ratio, DBL_MAX, DBL_MAX},
        {"Name", _WriterKinds_Name, std::string(), std::string()},
        {"Target", _WriterKinds_Target, EmptyObjectId, TSqlValue()},
        {"Link", _WriterKinds_Link, EmptyObjectId, TSqlValue()},
        {"Samples", _WriterKinds_Samples, TByteArray{}, TSqlValue()},
        {"Number", _WriterKinds_Number, std::monostate{}, TSqlValue()},
    };
    // Each table of cases makes one object with all its values at once, and every column is then
    // read by itself, so a value written to its neighbour's column would be noticed. The second
    // object leaves out the fields it has no case for.
    for (const auto* table : {&cases, &empty}) {
        TValues values;
        for (const TCase& test : *table)
            values.emplace_back(test.FieldId, test.Value);
        const TObjectId id = Construct(_WriterKinds, values);
        for (const TCase& test : *table)
            EXPECT_EQ(Value(std::string("SELECT \"") + test.Column +
                                "\" FROM \"WriterKinds\" WHERE \"ObjectId\" = $1",
                            {id.Value}),
                      test.Stored)
                << test.Column;
    }
}

TEST_F(ObjectWriterTest, RecordsThatDoNotFitTheClassAreRefused) {
    const TObjectId base = NewBase("base");
    // The weight belongs to a descendant, so an object of the base class has no table to hold it.
    // It must be refused, not silently left out.
    EXPECT_THROW(Writer->UpdateObject(Record(mkChanging, base, _WriterBase, {{_WriterChild_Weight, 1.0}})),
                 TOBException);
    // The text "7" is not turned into a number: a value of the wrong kind is an error even if it
    // could be converted.
    EXPECT_THROW(
        Writer->UpdateObject(Record(mkChanging, base, _WriterBase, {{_WriterBase_Count, std::string("7")}})),
        Exception);
}

TEST_F(ObjectWriterTest, AnAdditionalPartKeepsItsObjectsInAFlatTableAndDeletesThem) {
    // Comes first because it commits and begins a new transaction; everything after it is rolled
    // back.
    const std::string part = AddPart();
    TADOObjectConstructor partConstructor(*PartMetadata);
    TADOObjectWriter partWriter(*PartMetadata);
    TADOObjectDestructor partDestructor(*PartMetadata);
    const TObjectId subject = NewBase("subject");
    // The part has a table of the same name as the main database, so the name must be given with
    // the part in front. Without it a query reads the main one, as a check below does on purpose.
    const std::string table = "\"" + part + "\".\"WriterEvent\"";

    const TObjectId event = partConstructor.CreateObject(_WriterEvent);
    EXPECT_GT(event.Value, subject.Value) << "ids come from the main database's generator";
    const auto writing = Log([&] {
        partWriter.UpdateObject(Record(mkConstruction, event, _WriterEvent,
                                       {{_WriterEvent_When, 45000.5},
                                        {_WriterEvent_Subject, subject},
                                        {_WriterEventBase_Source, int64_t{4}}}));
    });
    // Source belongs to the base class, but in a part it is a column of the same table, so one
    // UPDATE covers all three fields.
    ASSERT_EQ(Starting(writing, "UPDATE").size(), 1u) << "one flat table";
    EXPECT_EQ(Count("SELECT \"Source\" FROM " + table + " WHERE \"ObjectId\" = $1", {event.Value}), 4);
    EXPECT_EQ(Value("SELECT \"When\" FROM " + table + " WHERE \"ObjectId\" = $1", {event.Value}).AsDouble(),
              45000.5);
    EXPECT_EQ(Count("SELECT \"Subject\" FROM " + table + " WHERE \"ObjectId\" = $1", {event.Value}),
              subject.Value);
    // The main database has no row for the object itself, but its change row is there, since that
    // is where other clients look for changes.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"OBPersistent\" WHERE \"ObjectId\" = $1", {event.Value}), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"WriterEvent\" WHERE \"ObjectId\" = $1", {event.Value}), 0)
        << "nothing in the main database's table";
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"OBModification\" WHERE \"ObjectId\" = $1 AND \"TypeId\" = $2 AND "
                    "\"Kind\" = 0",
                    {event.Value, TypeOf(_WriterEvent)}),
              1);

    // As the storage does it: ids registered through the main part, every part deleting its rows.
    const TObjectId kept = partConstructor.CreateObject(_WriterEvent);
    // The ids are registered once, through the main destructor, and both destructors then delete
    // by them. Both have to be prepared before the first id is registered, as preparing empties
    // the table of ids. The event named kept is not registered and has to survive.
    Destructor->Prepare();
    partDestructor.Prepare();
    Destructor->ClearObject(event, _WriterEvent);
    Destructor->DeleteClearedObjects();
    partDestructor.DeleteClearedObjects();
    EXPECT_EQ(Count("SELECT COUNT(*) FROM " + table + " WHERE \"ObjectId\" = $1", {event.Value}), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM " + table + " WHERE \"ObjectId\" = $1", {kept.Value}), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"OBModification\" WHERE \"ObjectId\" = $1 AND \"TypeId\" = $2 AND "
                    "\"Kind\" = 2",
                    {event.Value, TypeOf(_WriterEvent)}),
              1)
        << "other clients learn of the deletion";
}

TEST_F(ObjectWriterTest, ABlockOfIdsComesFromOneStatementAndNoIdIsHandedOutTwice) {
    const TObjectId before = NewBase("before");
    std::vector<TObjectId> block;
    // Takes the database's type id, not the class id.
    const auto statements = Log([&] { block = Constructor->ReserveObjectIds(TypeOf(_WriterBase), 5); });
    // The statement begins with INSERT or with WITH, depending on the database, and there must be
    // exactly one of them.
    EXPECT_EQ(Starting(statements, "INSERT").size() + Starting(statements, "WITH").size(), 1u);
    ASSERT_EQ(block.size(), 5u);
    EXPECT_GT(block.front().Value, before.Value);
    // Strictly rising ids are also distinct ones, and callers may pair them with their records in
    // order.
    for (size_t i = 1; i < block.size(); ++i)
        EXPECT_GT(block[i].Value, block[i - 1].Value);
    // The generator keeps the block's highest id; the next object, and the next block after its
    // generator rows are gone, come after it.
    EXPECT_EQ(Count("SELECT MAX(\"ObjectId\") FROM \"OBObjectIdGenerator\""), block.back().Value);
    const TObjectId after = NewBase("after");
    EXPECT_GT(after.Value, block.back().Value);
    // With the generator empty, the object called after is the highest one stored, and the next
    // block must begin above it.
    Connection->Execute("DELETE FROM \"OBObjectIdGenerator\"");
    const std::vector<TObjectId> next = Constructor->ReserveObjectIds(TypeOf(_WriterBase), 2);
    ASSERT_EQ(next.size(), 2u);
    EXPECT_GT(next.front().Value, after.Value);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"OBObjectIdGenerator\""), 1);
}

TEST_F(ObjectWriterTest, NewObjectsGoInWithTheirValuesInMultiRowStatementsAndMayReferToEachOther) {
    const TObjectId existing = NewBase("existing");
    // 300 leaves, each one's partner the next one (a later row of the same table), its items the
    // existing object and itself, its members the previous leaf.
    constexpr int Count300 = 300;
    const std::vector<TObjectId> ids = Constructor->ReserveObjectIds(TypeOf(_WriterLeaf), Count300);
    std::vector<const TOBModification*> records;
    // The last leaf has no next one and takes the existing object as its partner; the first has no
    // previous one and gets no members. That is why there are 299 members but 600 items.
    for (int i = 0; i < Count300; ++i)
        records.push_back(&Record(mkConstruction, ids[i], _WriterLeaf,
                                  {{_WriterBase_Name, "Leaf " + std::to_string(i)},
                                   {_WriterBase_Count, int64_t{i}},
                                   {_WriterBase_Items, TIds{existing, ids[i]}},
                                   {_WriterChild_Weight, i + 0.5},
                                   {_WriterChild_Partner, i + 1 < Count300 ? ids[i + 1] : existing},
                                   {_WriterLeaf_Level, int64_t{i % 7}},
                                   {_WriterLeaf_Members, i ? TIds{ids[i - 1]} : TIds{}}}));
    const auto statements = Log([&] {
        Writer->InsertObjects(records);
        // The flush belongs to the logged action, so that statements the connection still holds
        // back are counted as well.
        Connection->Flush();
    });
    // Full statements of 128 rows, the rest in halving sizes: root, three class tables, two side
    // tables (600 and 299 items) and the change rows.
    const auto statementsFor = [](size_t rows) {
        return rows / TADOObjectWriter::MaxRowsPerStatement +
               std::bitset<8>(rows % TADOObjectWriter::MaxRowsPerStatement).count();
    };
    const auto inserts = Starting(statements, "INSERT");
    // The five tables with 300 rows each are the root, the three class tables and the change rows:
    // 25 + 7 + 6 = 38 statements.
    EXPECT_EQ(inserts.size(), 5 * statementsFor(Count300) + statementsFor(600) + statementsFor(299));
    for (const auto& insert : inserts)
        EXPECT_LE(RowsOf(insert), TADOObjectWriter::MaxRowsPerStatement);
    // A partner is a later row of WriterChild, but the reference is to a base object, and the rows
    // of WriterBase for all the leaves are in before the first row of WriterChild.
    EXPECT_EQ(Starting(statements, "UPDATE").size(), 0u) << "every reference's row came first";
    // The first, the second, one from the second full statement and the last, which are the places
    // where a shift between rows and values would show.
    for (int i : {0, 1, 150, Count300 - 1}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Count("SELECT \"TypeId\" FROM \"OBPersistent\" WHERE \"ObjectId\" = $1", {ids[i].Value}),
                  TypeOf(_WriterLeaf));
        EXPECT_EQ(
            Value("SELECT \"Name\" FROM \"WriterBase\" WHERE \"ObjectId\" = $1", {ids[i].Value}).AsText(),
            "Leaf " + std::to_string(i));
        EXPECT_EQ(Count("SELECT \"Count\" FROM \"WriterBase\" WHERE \"ObjectId\" = $1", {ids[i].Value}), i);
        EXPECT_EQ(Value("SELECT \"Weight\" FROM \"WriterChild\" WHERE \"ObjectId\" = $1", {ids[i].Value})
                      .AsDouble(),
                  i + 0.5);
        EXPECT_EQ(Count("SELECT \"Partner\" FROM \"WriterChild\" WHERE \"ObjectId\" = $1", {ids[i].Value}),
                  (i + 1 < Count300 ? ids[i + 1] : existing).Value);
        EXPECT_EQ(Count("SELECT \"Level\" FROM \"WriterLeaf\" WHERE \"ObjectId\" = $1", {ids[i].Value}),
                  i % 7);
        EXPECT_EQ(Items("WriterBase_Items", ids[i]), (TIds{existing, ids[i]}));
        EXPECT_EQ(Items("WriterLeaf_Members", ids[i]), i ? TIds{ids[i - 1]} : TIds{});
        EXPECT_EQ(Count("SELECT COUNT(*) FROM \"OBModification\" WHERE \"ObjectId\" = $1 AND \"Kind\" = 0",
                        {ids[i].Value}),
                  1);
    }
}

TEST_F(ObjectWriterTest, ABadValueAmongNewObjectsFailsTheWholeInsert) {
    const std::vector<TObjectId> ids = Constructor->ReserveObjectIds(TypeOf(_WriterBase), 2);
    // The length 8 is given because the text would otherwise end at its zero character and be a
    // good value. The bad record comes second, so a good one stands before it.
    std::vector<const TOBModification*> records = {
        &Record(mkConstruction, ids[0], _WriterBase, {{_WriterBase_Name, std::string("fine")}}),
        &Record(mkConstruction, ids[1], _WriterBase, {{_WriterBase_Name, std::string("bad\0text", 8)}})};
    EXPECT_THROW(Writer->InsertObjects(records), TOBException);
    // The failed insert leaves the transaction unusable on PostgreSQL, so it is rolled back before
    // the count, and a new one is begun for TearDown.
    Connection->Rollback();
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"WriterBase\""), 0);
    Connection->BeginWrite();
}

TEST_F(ObjectWriterTest, ANewObjectsReferenceToANewObjectOfALaterRowIsWrittenOnceThatRowIsThere) {
    const std::vector<TObjectId> ids = Constructor->ReserveObjectIds(TypeOf(_WriterNode), 3);
    // A chain 0 -> 1 -> 2 -> none, and a ring would do as well.
    std::vector<const TOBModification*> records;
    // The last node gets an empty id, which is stored as NULL and needs no second step.
    for (size_t i = 0; i < ids.size(); ++i)
        records.push_back(&Record(mkConstruction, ids[i], _WriterNode,
                                  {{_WriterNode_Next, i + 1 < ids.size() ? ids[i + 1] : TObjectId()}}));
    const auto statements = Log([&] {
        Writer->InsertObjects(records);
        Connection->Flush();
    });
    // Nodes 0 and 1 each refer to a row that comes after their own, so these two references are
    // set by an UPDATE once the rows are in. Node 2 refers to nothing.
    EXPECT_EQ(Starting(statements, "UPDATE").size(), 2u) << "the two references to new objects";
    for (size_t i = 0; i < ids.size(); ++i) {
        const TSqlValue next =
            Value("SELECT \"Next\" FROM \"WriterNode\" WHERE \"ObjectId\" = $1", {ids[i].Value});
        if (i + 1 < ids.size())
            EXPECT_EQ(next.AsInt64(), ids[i + 1].Value);
        else
            EXPECT_TRUE(next.IsNull());
    }
}

// The new objects' ids may leave a gap that a stored object's id fills: a reference to that object is
// no reference to a new one and goes in with its row.
TEST_F(ObjectWriterTest, AReferenceToAStoredObjectAmongTheNewOnesIdsGoesInWithItsRow) {
    const std::vector<TObjectId> ids = Constructor->ReserveObjectIds(TypeOf(_WriterNode), 3);
    // Only the middle id is stored, so the two inserted next enclose it: it lies between ids[0]
    // and ids[2] without being one of them. Taking every id within that range as new would make
    // its reference wait for nothing.
    Writer->InsertObjects({&Record(mkConstruction, ids[1], _WriterNode, {})});
    const auto statements = Log([&] {
        Writer->InsertObjects({&Record(mkConstruction, ids[0], _WriterNode, {{_WriterNode_Next, ids[1]}}),
                               &Record(mkConstruction, ids[2], _WriterNode, {{_WriterNode_Next, ids[0]}})});
        Connection->Flush();
    });
    EXPECT_EQ(Starting(statements, "UPDATE").size(), 1u) << "only the reference to the new later row waits";
    EXPECT_EQ(Count("SELECT \"Next\" FROM \"WriterNode\" WHERE \"ObjectId\" = $1", {ids[0].Value}),
              ids[1].Value);
    EXPECT_EQ(Count("SELECT \"Next\" FROM \"WriterNode\" WHERE \"ObjectId\" = $1", {ids[2].Value}),
              ids[0].Value);
}

TEST_F(ObjectWriterTest, ARowAReferenceToANewObjectPointsIntoGoesInFirstUnlessTheyReferToEachOther) {
    // The test rests on this order: going by class id alone, the holders' rows would come before
    // the tags they refer to.
    ASSERT_LT(_WriterHolder, _WriterTag);
    const std::vector<TObjectId> holders = Constructor->ReserveObjectIds(TypeOf(_WriterHolder), 3);
    const std::vector<TObjectId> tags = Constructor->ReserveObjectIds(TypeOf(_WriterTag), 3);
    // Each holder with its new tag; the last tag refers back to its holder, which closes a circle.
    std::vector<const TOBModification*> records;
    // The records 0 to 2 are the holders and 3 to 5 their tags, so holder i and its tag are
    // records i and i + 3.
    for (size_t i = 0; i < holders.size(); ++i)
        records.push_back(&Record(mkConstruction, holders[i], _WriterHolder, {{_WriterHolder_Tag, tags[i]}}));
    for (size_t i = 0; i < tags.size(); ++i) {
        TValues values{{_WriterTag_Label, "Tessornet_01 tag " + std::to_string(i)}};
        if (i == 2) values.push_back({_WriterTag_Back, holders[i]});
        records.push_back(&Record(mkConstruction, tags[i], _WriterTag, values));
    }
    const auto statements = Log([&] {
        // These two pairs have no reference back. Writing the tags' table first satisfies every
        // reference, so no UPDATE is needed.
        Writer->InsertObjects({records[0], records[1], records[3], records[4]});
        Connection->Flush();
    });
    EXPECT_EQ(Starting(statements, "UPDATE").size(), 0u) << "the tags' rows came first";
    const auto circle = Log([&] {
        // Holder 2 and tag 2 refer to each other, so no order of the tables will do. One row goes
        // in without its reference, which is set afterwards; which of the two it is does not
        // matter here.
        Writer->InsertObjects({records[2], records[5]});
        Connection->Flush();
    });
    EXPECT_EQ(Starting(circle, "UPDATE").size(), 1u) << "one of the two references waits for the other row";
    for (size_t i = 0; i < holders.size(); ++i) {
        SCOPED_TRACE(i);
        // The end result must be the same for all three pairs, whether the reference went in with
        // its row or was set later.
        EXPECT_EQ(Count("SELECT \"Tag\" FROM \"WriterHolder\" WHERE \"ObjectId\" = $1", {holders[i].Value}),
                  tags[i].Value);
        EXPECT_EQ(
            Value("SELECT \"Label\" FROM \"WriterTag\" WHERE \"ObjectId\" = $1", {tags[i].Value}).AsText(),
            "Tessornet_01 tag " + std::to_string(i));
    }
    EXPECT_EQ(Count("SELECT \"Back\" FROM \"WriterTag\" WHERE \"ObjectId\" = $1", {tags[2].Value}),
              holders[2].Value);
}
