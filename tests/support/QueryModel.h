/*
 * Registers four persistent classes and gives tests a fixture that fills their tables without
 * going through the object layer. SetUp registers the classes, lends the schema and builds Main on
 * the engine fixture's connection; AddPart hangs further database parts on Main. The row writers
 * take class and field ids and ask the metadata which table and column each belongs to, so SetUp
 * must have run before them. TearDown lets go in reverse order: parts, Main, connection, then the
 * part schemas.
 */
#pragma once
// The model of the query and loading tests: a class with a field of every kind, a descendant, a class
// loaded only on demand and a class kept in the database parts; and a fixture that creates the schema
// and writes rows with plain SQL, as another client's save would leave them.
#include "support/EngineFixture.h"

#include "core/database/objects/OBPersistent.h"
#include "core/database/schema/Metadata.h"

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kord::test {

// Each id starts at -1 and is handed to the registration beside the member it stands for. The
// fixture's writers look up tables and columns by these ids, so they are of no use before
// InitMetadata has run.
inline int32_t _QlItem = -1, _QlItem_Name = -1, _QlItem_Note = -1, _QlItem_Flag = -1, _QlItem_Byte = -1,
               _QlItem_Char = -1, _QlItem_Word = -1, _QlItem_Integer = -1, _QlItem_Cardinal = -1,
               _QlItem_Big = -1, _QlItem_Double = -1, _QlItem_When = -1, _QlItem_RefId = -1, _QlItem_Ref = -1,
               _QlItem_Any = -1, _QlItem_Bytes = -1, _QlItem_Words = -1, _QlItem_Ids = -1, _QlItem_Items = -1,
               _QlItem_Tags = -1;
inline int32_t _QlChild = -1, _QlChild_Level = -1;
inline int32_t _QlOnDemand = -1, _QlOnDemand_Code = -1;
inline int32_t _QlEvent = -1, _QlEvent_When = -1, _QlEvent_Code = -1, _QlEvent_Text = -1;

// FRef and FItems point to the same class, so rows can refer to each other in a circle, while FAny
// can point to an object of any persistent class. FRefId holds an id without a pointer.
class TQlItem : public TOBPersistent {
public:
    static void InitMetadata() {
        // FBig goes through the same Cardinal call as FCardinal although it is 64 bits wide, and
        // FWhen is a plain double that the DateTime call alone marks as a time.
        RegisterClass<TQlItem, TOBPersistent>(_QlItem, "TQlItem")
            .String(_QlItem_Name, &TQlItem::FName, "FName")
            .Text(_QlItem_Note, &TQlItem::FNote, "FNote")
            .Boolean(_QlItem_Flag, &TQlItem::FFlag, "FFlag")
            .Byte(_QlItem_Byte, &TQlItem::FByte, "FByte")
            .Char(_QlItem_Char, &TQlItem::FChar, "FChar")
            .Word(_QlItem_Word, &TQlItem::FWord, "FWord")
            .Integer(_QlItem_Integer, &TQlItem::FInteger, "FInteger")
            .Cardinal(_QlItem_Cardinal, &TQlItem::FCardinal, "FCardinal")
            .Cardinal(_QlItem_Big, &TQlItem::FBig, "FBig")
            .Double(_QlItem_Double, &TQlItem::FDouble, "FDouble")
            .DateTime(_QlItem_When, &TQlItem::FWhen, "FWhen")
            .ObjectId(_QlItem_RefId, &TQlItem::FRefId, "FRefId")
            .Object(_QlItem_Ref, &TQlItem::FRef, "FRef")
            .Object(_QlItem_Any, &TQlItem::FAny, "FAny")
            .SimpleArray(_QlItem_Bytes, &TQlItem::FBytes, "FBytes")
            .SimpleArray(_QlItem_Words, &TQlItem::FWords, "FWords")
            .ObjectIdArray(_QlItem_Ids, &TQlItem::FIds, "FIds")
            .ObjectArray(_QlItem_Items, &TQlItem::FItems, "FItems")
            .StringArray(_QlItem_Tags, &TQlItem::FTags, "FTags");
    }
    std::string FName;
    std::string FNote;
    bool FFlag = false;
    uint8_t FByte = 0;
    char FChar = 0;
    uint16_t FWord = 0;
    int32_t FInteger = 0;
    uint32_t FCardinal = 0;
    uint64_t FBig = 0;
    double FDouble = 0;
    double FWhen = 0;
    TObjectId FRefId;
    TQlItem* FRef = nullptr;
    TOBPersistent* FAny = nullptr;
    std::vector<uint8_t> FBytes;
    std::vector<int32_t> FWords;
    TObjectIdDynArray FIds;
    std::vector<TQlItem*> FItems;
    TStringDynArray FTags;
};

// An object of this class has its values spread over two class tables, TQlItem's and its own,
// besides the root row.
class TQlChild : public TQlItem {
public:
    static void InitMetadata() {
        RegisterClass<TQlChild, TQlItem>(_QlChild, "TQlChild")
            .Double(_QlChild_Level, &TQlChild::FLevel, "FLevel");
    }
    double FLevel = 0;
};

class TQlOnDemand : public TOBPersistent {
public:
    static void InitMetadata() {
        RegisterClass<TQlOnDemand, TOBPersistent>(_QlOnDemand, "TQlOnDemand")
            .Integer(_QlOnDemand_Code, &TQlOnDemand::FCode, "FCode")
            .LoadOnDemandOnly();
    }
    int32_t FCode = 0;
};

// Its rows go into a part's table through InsertEvent; Insert would address the table that Main
// names.
class TQlEvent : public TOBPersistent {
public:
    static void InitMetadata() {
        RegisterClass<TQlEvent, TOBPersistent>(_QlEvent, "TQlEvent")
            .DateTime(_QlEvent_When, &TQlEvent::FWhen, "FWhen")
            .Integer(_QlEvent_Code, &TQlEvent::FCode, "FCode")
            .String(_QlEvent_Text, &TQlEvent::FText, "FText")
            .InDatabaseParts();
    }
    double FWhen = 0;
    int32_t FCode = 0;
    std::string FText;
};

using TFieldValues = std::vector<std::pair<int32_t, TSqlValue>>;

class QueryTestBase : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that call, so it is checked
        // here before the connection is used.
        if (IsSkipped() || HasFatalFailure()) return;
        TQlChild::InitMetadata();
        TQlOnDemand::InitMetadata();
        TQlEvent::InitMetadata();
        // Comes before SetMetadata, so that the kept tables are already there when the metadata
        // looks at the database.
        LendKeptModelSchema(ConnectionString());
        Main = std::make_unique<TMetadata>(*Connection, false);
        Main->SetDatabaseName("Tessornet");
        Main->SetMetadata();
    }

    void TearDown() override {
        // The parts were given a pointer to Main, and Main a reference to the connection, so each
        // goes before what it refers to.
        Parts.clear();
        Main.reset();
        // Must precede the drops: in PostgreSQL a transaction still open on this connection could
        // hold locks that DROP SCHEMA would wait for.
        Connection.reset();
        for (const auto& schema : FPartSchemas)
            WithAdmin([&](TSqlConnection& admin) {
                admin.Execute("DROP SCHEMA IF EXISTS \"" + schema + "\" CASCADE");
            });
        EngineTest::TearDown();
    }

    // A new additional part: an attached file in SQLite, a schema in PostgreSQL.
    const TMetadata& AddPart(const std::string& suffix) {
        // With the suffix "_a" the part is "Tessornet_a" in SQLite, kept in Tessornet_a.db in the
        // test's folder, and the test's own schema name plus "_a" in PostgreSQL. A suffix can be
        // used once per test, since the name would already be taken.
        std::string name = "Tessornet" + suffix;
        if (IsPostgres()) {
            name = Schema() + suffix;
            // Noted before the schema is made; the drop says IF EXISTS, so a failed CREATE leaves
            // nothing for TearDown to trip over.
            FPartSchemas.push_back(name);
            Connection->Execute("CREATE SCHEMA \"" + name + "\"");
        } else {
            Connection->Execute("ATTACH DATABASE $1 AS \"" + name + "\"",
                                {(Folder() / (name + ".db")).string()});
        }
        auto part = std::make_unique<TMetadata>(*Connection, true, Main.get());
        part->SetDatabaseName(name);
        part->SetMetadata();
        Parts.push_back(std::move(part));
        // The reference stays valid when later parts make the vector grow, because the vector
        // moves the pointers and not the metadata. It ends with TearDown.
        return *Parts.back();
    }

    // The rows of a live object: the root row and one row per class of its chain, with the values
    // given (by field, each in the table of the class that declares it).
    void Insert(int64_t id, int32_t classId, const TFieldValues& values = {}, bool deleted = false) {
        Connection->Execute(
            "INSERT INTO \"OBPersistent\" (\"ObjectId\", \"TypeId\", \"Deleted\") VALUES ($1, $2, $3)",
            {id, GetTypeId(classId), deleted ? 1 : 0});
        // Walks from the class up to the root and puts each parent in front: for _QlChild the
        // chain is _QlItem, _QlChild. The root is left out because its row is written above.
        std::vector<int32_t> chain;
        for (int32_t c = classId; c != _OBPersistent; c = GetClassDefPtr(c)->ParentClassId)
            chain.insert(chain.begin(), c);
        for (int32_t c : chain) {
            std::string columns = "\"ObjectId\"", placeholders = "$1";
            TSqlParams params{id};
            // The id is already $1, so the first value pushed makes the size 2 and gets $2. A
            // class without values still gets its row with the id alone, and a value whose field
            // belongs to no class of the chain is left out silently.
            for (const auto& [fieldId, value] : values)
                if (GetFieldDefPtr(fieldId)->OwnerClassId == c) {
                    params.push_back(value);
                    columns += ", " + QuoteIdentifier(TMetadata::GetColumnNameForField(fieldId));
                    placeholders += ", $" + std::to_string(params.size());
                }
            Connection->Execute("INSERT INTO " + Main->GetTableNameForClass(c) + " (" + columns +
                                    ") VALUES (" + placeholders + ")",
                                params);
        }
    }

    // A value set after the rows exist (references that run in a circle).
    void Set(int64_t id, int32_t fieldId, TSqlValue value) {
        // The field's owner class decides the table, so an inherited field of a TQlChild is
        // updated in TQlItem's table. An id without a row there changes nothing.
        const TFieldDefinition* field = GetFieldDefPtr(fieldId);
        Connection->Execute("UPDATE " + Main->GetTableNameForClass(field->OwnerClassId) + " SET " +
                                QuoteIdentifier(TMetadata::GetColumnNameForField(fieldId)) +
                                " = $1 WHERE \"ObjectId\" = $2",
                            {std::move(value), id});
    }

    // Array elements live in a table of the field's own, one row each, numbered from 0: items 5
    // and 6 for owner 7 become (7, 0, 5) and (7, 1, 6). An empty list writes nothing, and a second
    // call for the same owner starts at 0 again.
    void AddItems(int64_t owner, int32_t fieldId, const std::vector<TSqlValue>& items) {
        for (size_t i = 0; i < items.size(); ++i)
            Connection->Execute("INSERT INTO " + Main->GetTableNameForComplexField(fieldId) +
                                    " (\"Owner\", \"Index\", \"Item\") VALUES ($1, $2, $3)",
                                {owner, static_cast<int64_t>(i), items[i]});
    }

    // An event in a part's flat table.
    void InsertEvent(const TMetadata& part, int64_t id, double when, int32_t code, const std::string& text) {
        // One row holds the whole event: no root row and no chain of class tables, unlike Insert.
        // The column names are written out here, so they must follow the fields of TQlEvent.
        Connection->Execute("INSERT INTO " + part.GetTableNameForClass(_QlEvent) +
                                " (\"ObjectId\", \"When\", \"Code\", \"Text\") VALUES ($1, $2, $3, $4)",
                            {id, when, code, text});
    }

    std::unique_ptr<TMetadata> Main;
    std::vector<std::unique_ptr<TMetadata>> Parts;

private:
    // Filled in PostgreSQL alone; in SQLite it stays empty and TearDown has no schema to drop.
    std::vector<std::string> FPartSchemas;
};

} // namespace kord::test
