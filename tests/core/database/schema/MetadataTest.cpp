/*
 * Runs the schema check against live databases and examines what it leaves behind: tables,
 * columns, keys, indexes, registration rows and the version row. Three classes in one line of
 * descent supply the fields on which the mapping is tried. A typical test builds the schema with a
 * first check, alters the database by SQL into some other state, then opens a second client and
 * checks again, judging by the logged statements, the catalog or the exception. A check also
 * brings the type and column ids held in the class definitions into line with the database, and
 * several tests compare the two.
 */
#include "rtl/SoftwareVersion.h"
#include "support/EngineFixture.h"
#include "support/KeptModelSchema.h"

#include "core/database/base/OBCommon.h"
#include "core/database/base/OBException.h"
#include "core/database/objects/OBPersistent.h"
#include "core/database/schema/Metadata.h"

#include <algorithm>

using namespace kord;
using namespace kord::test;

namespace {

// The registration in InitMetadata receives these ids, and the tests use them afterwards to look
// up class and field definitions. They mean nothing before that registration has run.
int32_t _SchemaBase = -1, _SchemaBase_Name = -1, _SchemaBase_Count = -1, _SchemaBase_Bytes = -1,
        _SchemaBase_Ids = -1, _SchemaBase_Ref = -1, _SchemaBase_Moved = -1;
int32_t _SchemaChild = -1, _SchemaChild_Extra = -1;
int32_t _SchemaEvent = -1, _SchemaEvent_When = -1, _SchemaEvent_Subject = -1;

// Has one field for each kind of mapping under test: plain columns, a byte array kept in one
// column, an id array kept in a side table, an indexed reference and a field with a dot in its
// name.
class TSchemaBase : public TOBPersistent {
public:
    static void InitMetadata() {
        // The table and column names come from the names given here without their first letter:
        // TSchemaBase becomes SchemaBase and FName becomes Name. Indexed applies to the field just
        // before it, which gives I_SchemaBase_Ref, and ComplexIndex spans two columns, which gives
        // I_SchemaBase_Name_Count. Tests rely on these exact names.
        RegisterClass<TSchemaBase, TOBPersistent>(_SchemaBase, "TSchemaBase")
            .String(_SchemaBase_Name, &TSchemaBase::FName, "FName")
            .Integer(_SchemaBase_Count, &TSchemaBase::FCount, "FCount")
            .SimpleArray(_SchemaBase_Bytes, &TSchemaBase::FBytes, "FBytes")
            .ObjectIdArray<TSchemaBase>(_SchemaBase_Ids, &TSchemaBase::FIds, "FIds")
            .Object(_SchemaBase_Ref, &TSchemaBase::FRef, "FRef")
            .Indexed()
            .Integer(_SchemaBase_Moved, &TSchemaBase::FMoved, "FMoved.Value")
            .ComplexIndex(_SchemaBase_Name, _SchemaBase_Count);
    }
    std::string FName;
    int32_t FCount = 0;
    std::vector<uint8_t> FBytes;
    TObjectIdDynArray FIds;
    TSchemaBase* FRef = nullptr;
    int32_t FMoved = 0;
};

// The middle of the line of descent: an ordinary class whose table has a foreign key to its
// parent, in contrast to the flat table of the class below it.
class TSchemaChild : public TSchemaBase {
public:
    static void InitMetadata() {
        RegisterClass<TSchemaChild, TSchemaBase>(_SchemaChild, "TSchemaChild")
            .Double(_SchemaChild_Extra, &TSchemaChild::FExtra, "FExtra");
    }
    double FExtra = 0;
};

// Kept in every database part: a flat table, no foreign keys.
class TSchemaEvent : public TSchemaChild {
public:
    static void InitMetadata() {
        RegisterClass<TSchemaEvent, TSchemaChild>(_SchemaEvent, "TSchemaEvent")
            .DateTime(_SchemaEvent_When, &TSchemaEvent::FWhen, "FWhen")
            .Object(_SchemaEvent_Subject, &TSchemaEvent::FSubject, "FSubject")
            .InDatabaseParts();
    }
    double FWhen = 0;
    TSchemaBase* FSubject = nullptr;
};

// Naming the most derived class is enough: nothing else here registers its two parents, yet their
// tables are expected too.
TAutoInitMetadata<TSchemaEvent> SchemaEventMetadata;

class MetadataTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // A skip or fatal failure in the base SetUp returns from that function only, so it has to
        // be asked for here before going on.
        if (IsSkipped() || HasFatalFailure()) return;
        // The version checks compare the database with this required version, which the tests
        // expect to be 3.24.0.0.
        SetRequiredDatabaseVersion(SoftwareVersion);
    }

    // A schema check as a client runs it at connection; answers the statements it ran.
    std::vector<std::string> Check(TSqlConnection& connection) {
        // The log is attached just around the check, so the list holds the check's own statements
        // in the order they ran.
        std::vector<std::string> statements;
        connection.SetStatementLog([&](const std::string& text) { statements.push_back(text); });
        TMetadata metadata(connection, false);
        metadata.SetDatabaseName("Tessornet");
        metadata.SetMetadata();
        connection.SetStatementLog(nullptr);
        return statements;
    }

    // Ignores the case of the statement but not of the prefix, which must be given in capitals.
    // Only the first 40 characters are looked at, so a longer prefix could not match.
    static bool StartsWith(const std::string& text, const char* prefix) {
        std::string upper;
        for (char c : text.substr(0, 40))
            upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // Searching backwards from position 0 can match at the start of the text and nowhere else.
        return upper.rfind(prefix, 0) == 0;
    }

    static size_t Count(const std::vector<std::string>& statements, const char* prefix) {
        return std::count_if(statements.begin(), statements.end(),
                             [&](const std::string& s) { return StartsWith(s, prefix); });
    }

    // Reads through the fixture's connection, so after a check by another client it shows what
    // that client has committed.
    int64_t Scalar(const std::string& sql) { return Connection->QueryValue(sql).AsInt64(); }

    // The comparison is exact, including case, because the schema uses quoted mixed-case names.
    bool HasColumn(const char* table, const char* column) {
        for (const auto& info : Connection->GetColumns("", table))
            if (info.Name == column) return true;
        return false;
    }
};

} // namespace

TEST_F(MetadataTest, ANewDatabaseGetsTheSystemTablesAndTheirFirstRows) {
    Check(*Connection);
    for (const char* table :
         {"OBType", "FieldDefinitions", "OBPersistent", "OBUser", "RootObjectId", "OBConnection",
          "OBClientProcess", "OBModification", "OBLock", "OBArchive", "OBObjectIdGenerator", "OBVersion",
          "SchemaBase", "SchemaChild", "SchemaEvent", "SchemaBase_Ids"})
        EXPECT_TRUE(Connection->TableExists("", table)) << table;
    // The two counts together say that the table has a single row and that its value is 0.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM \"OBLock\" WHERE \"LockColumn2\" = 0"), 1);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM \"OBLock\""), 1);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM \"OBArchive\" WHERE \"ArchiveMark\" = 0"), 1);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM \"OBVersion\""), 1);
    // The three numbers are packed into one to compare them at once: 3 * 10000 + 24 * 100 + 0 =
    // 32400.
    EXPECT_EQ(
        Scalar("SELECT \"MajorVersion\" * 10000 + \"MinorVersion\" * 100 + \"Release\" FROM \"OBVersion\""),
        32400);
    EXPECT_GT(Connection->QueryValue("SELECT \"UpgradeDate\" FROM \"OBVersion\"").AsDouble(), 45000.0);
    EXPECT_TRUE(HasColumn("OBPersistent", "Deleted"));
    EXPECT_TRUE(Connection->TableExists("", "SchemaBase_Ids"));

    // Every class and field is registered, with the class tree.
    const int64_t baseType = Scalar("SELECT \"TypeId\" FROM \"OBType\" WHERE \"TableName\" = 'SchemaBase'");
    // A class directly under the root is registered with no base type, although it has a parent in
    // C++.
    EXPECT_TRUE(
        Connection->QueryValue("SELECT \"BaseTypeId2\" FROM \"OBType\" WHERE \"TableName\" = 'SchemaBase'")
            .IsNull());
    EXPECT_EQ(Scalar("SELECT \"BaseTypeId2\" FROM \"OBType\" WHERE \"TableName\" = 'SchemaChild'"), baseType);
    // The definition in memory must have taken over the id that the database gave.
    EXPECT_EQ(GetClassDefPtr(_SchemaBase)->TypeId, baseType);
    // The six are Name, Count, Bytes, Ids, Ref and Moved. The id array counts as a field although
    // SchemaBase has no column for it.
    EXPECT_EQ(
        Scalar("SELECT COUNT(*) FROM \"FieldDefinitions\" WHERE \"TypeId\" = " + std::to_string(baseType)),
        6);
    EXPECT_GT(GetFieldDefPtr(_SchemaBase_Name)->ColumnId, 0);
    EXPECT_TRUE(HasColumn("SchemaBase", "Moved_Value")) << "a dot in a field name becomes an underscore";

    // Indexes made after the check.
    bool refIndex = false, complexIndex = false;
    for (const auto& index : Connection->GetIndexes("", "SchemaBase")) {
        refIndex = refIndex || index.Name == "I_SchemaBase_Ref";
        complexIndex = complexIndex || index.Name == "I_SchemaBase_Name_Count";
    }
    EXPECT_TRUE(refIndex);
    EXPECT_TRUE(complexIndex);
}

// Registering every class and field one row at a time cost a new PostgreSQL database hundreds of round
// trips; the rows go out many to a statement, with the ids one row at a time gave.
TEST_F(MetadataTest, ANewDatabaseRegistersInFewStatementsWithIdsInClassOrder) {
    const auto statements = Check(*Connection);
    size_t registrations = 0;
    for (const auto& statement : statements)
        if (statement.rfind("INSERT INTO \"OBType\"", 0) == 0 ||
            statement.rfind("INSERT INTO \"FieldDefinitions\"", 0) == 0)
            ++registrations;
    // The bound covers both tables together and does not grow with the number of classes or
    // fields.
    EXPECT_LE(registrations, 4u);
    // Both ends of the id range count, hence the 1: ids 0 to 9, for example, would make 10 rows.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM \"OBType\""), HighClassId() - LowClassId + 1);
    // Starting from 0 also demands that the first ids be positive. The last column id is carried
    // from one class to the next, so column ids must rise across the whole walk and not just
    // within a class.
    int32_t lastType = 0, lastColumn = 0;
    for (int32_t classId = LowClassId; classId <= HighClassId(); ++classId) {
        const std::string name = TMetadata::GetClassName(classId);
        const int64_t typeId =
            Connection->QueryValue("SELECT \"TypeId\" FROM \"OBType\" WHERE \"TableName\" = $1", {name})
                .AsInt64();
        EXPECT_EQ(GetTypeId(classId), typeId) << name;
        EXPECT_GT(typeId, lastType) << name;
        lastType = static_cast<int32_t>(typeId);
        const int32_t parentId = GetClassDefPtr(classId)->ParentClassId;
        const TSqlValue baseTypeId =
            Connection->QueryValue("SELECT \"BaseTypeId2\" FROM \"OBType\" WHERE \"TypeId\" = $1", {typeId});
        // The root's type is not stored as a base: its direct children have NULL, and deeper
        // classes have the id of their parent.
        if (parentId == _OBPersistent)
            EXPECT_TRUE(baseTypeId.IsNull()) << name;
        else
            EXPECT_EQ(baseTypeId.AsInt64(), GetTypeId(parentId)) << name;
        for (int32_t fieldId : GetClassDefPtr(classId)->Fields) {
            const TFieldDefinition* field = GetFieldDefPtr(fieldId);
            // The row is looked up by container and field type as well as by name, so a field
            // registered with the wrong type is not found.
            const int64_t columnId =
                Connection
                    ->QueryValue("SELECT \"ColumnId\" FROM \"FieldDefinitions\" WHERE \"TypeId\" = $1 AND "
                                 "\"FieldName\" = $2 AND \"ContainerType\" = $3 AND \"FieldTypeEx\" = $4",
                                 {typeId, field->Name, static_cast<int64_t>(field->ContainerType),
                                  static_cast<int64_t>(field->FieldTypeEx)})
                    .AsInt64();
            EXPECT_EQ(GetColumnId(fieldId), columnId) << field->Name;
            EXPECT_GT(columnId, lastColumn) << field->Name;
            lastColumn = static_cast<int32_t>(columnId);
        }
    }
}

// A database that lacks some classes (an older build's) registers them between those it has.
TEST_F(MetadataTest, ClassesMissingFromAnOlderDatabaseAreRegisteredUnderTheirParents) {
    Check(*Connection);
    // The field rows go first, because the subquery finds their types through the OBType rows that
    // the next statement deletes.
    Connection->Execute("DELETE FROM \"FieldDefinitions\" WHERE \"TypeId\" IN (SELECT \"TypeId\" FROM "
                        "\"OBType\" WHERE \"TableName\" IN ('SchemaChild', 'SchemaEvent'))");
    Connection->Execute("DELETE FROM \"OBType\" WHERE \"TableName\" IN ('SchemaChild', 'SchemaEvent')");
    auto client = Open();
    Check(*client);
    // The id is read back from the database, since a class registered again need not get the
    // number it had before.
    const int64_t child = Scalar("SELECT \"TypeId\" FROM \"OBType\" WHERE \"TableName\" = 'SchemaChild'");
    EXPECT_EQ(GetTypeId(_SchemaChild), child);
    EXPECT_EQ(Scalar("SELECT \"BaseTypeId2\" FROM \"OBType\" WHERE \"TableName\" = 'SchemaChild'"),
              GetTypeId(_SchemaBase));
    // The event class hangs under a parent registered in the same check, so the parent's new id
    // must be known by the time this row is written.
    EXPECT_EQ(Scalar("SELECT \"BaseTypeId2\" FROM \"OBType\" WHERE \"TableName\" = 'SchemaEvent'"), child);
    // The one row is for FExtra; the inherited fields are registered under the type of SchemaBase.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM \"FieldDefinitions\" WHERE \"TypeId\" = " + std::to_string(child)),
              1);
    EXPECT_EQ(GetColumnId(_SchemaEvent_When),
              Scalar("SELECT \"ColumnId\" FROM \"FieldDefinitions\" WHERE \"FieldName\" = 'FWhen'"));
}

TEST_F(MetadataTest, ASecondCheckRunsNoDdlAndRegistersNothing) {
    Check(*Connection);
    auto second = Open();
    const auto statements = Check(*second);
    for (const auto& statement : statements) {
        const bool ddl = StartsWith(statement, "CREATE") || StartsWith(statement, "ALTER") ||
                         StartsWith(statement, "INSERT") || StartsWith(statement, "DROP");
        // Statements on DeletedObjects are exempt: it is a temporary table, which belongs to one
        // connection, so each new client has to create its own.
        const bool scratch = statement.find("DeletedObjects") != std::string::npos;
        EXPECT_TRUE(!ddl || scratch) << statement;
    }
    EXPECT_EQ(Count(statements, "CREATE TEMPORARY TABLE"), 1u);
}

TEST_F(MetadataTest, ByteArraysAreOneColumnAndIdArraysASideTableWithKeys) {
    Check(*Connection);
    EXPECT_TRUE(HasColumn("SchemaBase", "Bytes"));
    EXPECT_FALSE(HasColumn("SchemaBase", "Ids"));
    const auto columns = Connection->GetColumns("", "SchemaBase_Ids");
    // The size is asserted fatally because the lines below index the three columns, whose order is
    // part of the expectation.
    ASSERT_EQ(columns.size(), 3u);
    EXPECT_EQ(columns[0].Name, "Owner");
    EXPECT_FALSE(columns[0].Nullable);
    EXPECT_EQ(columns[1].Name, "Index");
    EXPECT_FALSE(columns[1].Nullable);
    EXPECT_EQ(columns[2].Name, "Item");
    EXPECT_TRUE(columns[2].Nullable);
    bool ownerKey = false, itemKey = false;
    for (const auto& key : Connection->GetForeignKeys("", "SchemaBase_Ids")) {
        // The whole column list is compared, so a key over Owner together with another column
        // would not pass for this one.
        if (key.Columns == std::vector<std::string>{"Owner"}) {
            ownerKey = true;
            EXPECT_EQ(key.ReferencedTable, "SchemaBase");
            EXPECT_EQ(key.OnDelete, "CASCADE");
        }
        if (key.Columns == std::vector<std::string>{"Item"}) {
            itemKey = true;
            // The rows of a list go away with their owner, whereas deleting an object that other
            // lists merely mention does not silently remove it from them.
            EXPECT_EQ(key.OnDelete, "NO ACTION");
        }
    }
    EXPECT_TRUE(ownerKey);
    EXPECT_TRUE(itemKey);

    // The primary key is (Owner, Index): a second row for the same place is refused.
    Connection->Execute("INSERT INTO \"OBPersistent\" (\"ObjectId\", \"TypeId\") VALUES (1, $1)",
                        {GetTypeId(_SchemaBase)});
    // An object's rows go in from the root table downwards, since the row in each table refers to
    // the one before it.
    Connection->Execute("INSERT INTO \"SchemaBase\" (\"ObjectId\") VALUES (1)");
    // Object 1 is put into its own list. Deleting it below still works, because the cascade has
    // removed this row by the time the NO ACTION key on Item is checked at the end of the
    // statement.
    Connection->Execute("INSERT INTO \"SchemaBase_Ids\" (\"Owner\", \"Index\", \"Item\") VALUES (1, 0, 1)");
    EXPECT_THROW(Connection->Execute(
                     "INSERT INTO \"SchemaBase_Ids\" (\"Owner\", \"Index\", \"Item\") VALUES (1, 0, 1)"),
                 ESqlError);
    // Deleting the owner's root row removes its class rows and its side-table rows.
    Connection->Execute("DELETE FROM \"OBPersistent\" WHERE \"ObjectId\" = 1");
    // The delete named the root table alone, so empty tables here show that the cascade runs
    // through SchemaBase into SchemaBase_Ids.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM \"SchemaBase_Ids\""), 0);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM \"SchemaBase\""), 0);
}

TEST_F(MetadataTest, AClassInTheDatabasePartsIsFlatWithoutForeignKeys) {
    Check(*Connection);
    // The flat table repeats the inherited columns: the first five come from the base class, Extra
    // from the child, and the last two are its own.
    for (const char* column : {"Name", "Count", "Bytes", "Ref", "Moved_Value", "Extra", "When", "Subject"})
        EXPECT_TRUE(HasColumn("SchemaEvent", column)) << column;
    EXPECT_TRUE(Connection->GetForeignKeys("", "SchemaEvent").empty());
    EXPECT_FALSE(Connection->GetForeignKeys("", "SchemaChild").empty())
        << "an ordinary class keys to its parent";
}

TEST_F(MetadataTest, ANewFieldAddsOneNullableColumnAndOneRegistration) {
    Check(*Connection);
    // The database as an older build left it: without the field Extra.
    Connection->Execute("DELETE FROM \"FieldDefinitions\" WHERE \"FieldName\" = 'FExtra'");
    // The column has to go as well as its registration, so that the check finds both missing and
    // has to restore both.
    Connection->Execute("ALTER TABLE \"SchemaChild\" DROP COLUMN \"Extra\"");
    auto client = Open();
    const auto statements = Check(*client);
    // With exactly one ALTER TABLE and one INSERT INTO, the check cannot have touched another
    // table or registered other fields again.
    EXPECT_EQ(Count(statements, "ALTER TABLE"), 1u);
    EXPECT_EQ(Count(statements, "INSERT INTO"), 1u);
    const auto columns = Connection->GetColumns("", "SchemaChild");
    auto extra =
        std::find_if(columns.begin(), columns.end(), [](const auto& c) { return c.Name == "Extra"; });
    ASSERT_NE(extra, columns.end());
    // Rows that already exist have no value for a new field, so its column must accept NULL.
    EXPECT_TRUE(extra->Nullable);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM \"FieldDefinitions\" WHERE \"FieldName\" = 'FExtra'"), 1);
}

TEST_F(MetadataTest, AClassMovedInTheHierarchyStopsTheConnection) {
    Check(*Connection);
    // The database says SchemaChild derives from SchemaEvent's type.
    Connection->Execute("UPDATE \"OBType\" SET \"BaseTypeId2\" = (SELECT \"TypeId\" FROM \"OBType\" WHERE "
                        "\"TableName\" = 'SchemaEvent') WHERE \"TableName\" = 'SchemaChild'");
    // The classes are registered and their tables stand; the link between them is the one thing
    // wrong. The check must refuse it, not rewrite it to suit the model.
    auto client = Open();
    try {
        Check(*client);
        // Reached only when the check accepts the database, which fails the test.
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(),
                     "Invalid base type for class SchemaChild: expected - SchemaBase, actual - SchemaEvent");
    }
}

TEST_F(MetadataTest, TheVersionCheckRefusesOtherVersions) {
    Check(*Connection);
    // The cases run in turn on one database, each on what the last one left. It starts with a row
    // for 3.24.0. Adding 3.1.0 changes nothing, as the highest version counts; adding 3.25.0 makes
    // the software too old. Deleting minor versions from 24 up removes both 3.24 and 3.25 and
    // leaves 3.1, so now the database is too old. Without the table it counts as too old as well.
    struct Case {
        const char* statement;
        const char* message; // empty: accepted
    } cases[] = {
        {"INSERT INTO \"OBVersion\" (\"MajorVersion\", \"MinorVersion\", \"Release\") VALUES (3, 1, 0)", ""},
        {"INSERT INTO \"OBVersion\" (\"MajorVersion\", \"MinorVersion\", \"Release\") VALUES (3, 25, 0)",
         "Database is incompatible with this software: software must be upgraded to version 3.25.0.0"},
        {"DELETE FROM \"OBVersion\" WHERE \"MinorVersion\" >= 24",
         "Database is incompatible with this software: database must be upgraded to version 3.24.0.0"},
        {"DROP TABLE \"OBVersion\"",
         "Database is incompatible with this software: database must be upgraded to version 3.24.0.0"},
    };
    for (const auto& c : cases) {
        Connection->Execute(c.statement);
        auto client = Open();
        try {
            Check(*client);
            // Reached when the check accepted the database: a case that expected a refusal has a
            // message, so it fails here.
            EXPECT_STREQ(c.message, "") << c.statement;
        } catch (const TOBIncompatibleDatabaseVersionException& e) {
            EXPECT_STREQ(e.what(), c.message) << c.statement;
        }
    }
}

// A database of the older generation drew its object ids from the engine (an identity or a sequence
// default; AUTOINCREMENT in SQLite): this software would hand out ids of its own over them.
TEST_F(MetadataTest, ADatabaseWhoseObjectIdsComeFromTheEngineIsRefused) {
    Check(*Connection);
    // Each inner list is a series of statements that together turn the database into one of the
    // refused forms.
    std::vector<std::vector<std::string>> cases;
    if (IsPostgres()) {
        // The second case starts from the first one's result, so it drops the identity before
        // giving the column a sequence default.
        cases = {
            {"ALTER TABLE \"OBPersistent\" ALTER COLUMN \"ObjectId\" ADD GENERATED BY DEFAULT AS IDENTITY"},
            {"ALTER TABLE \"OBPersistent\" ALTER COLUMN \"ObjectId\" DROP IDENTITY",
             "CREATE SEQUENCE \"OldObjectIds\"",
             "ALTER TABLE \"OBPersistent\" ALTER COLUMN \"ObjectId\" SET DEFAULT "
             "nextval('\"OldObjectIds\"')"}};
    } else {
        // Other tables refer to OBPersistent, so SQLite must stop enforcing foreign keys before
        // the table can be dropped and made anew with AUTOINCREMENT.
        cases = {{"PRAGMA foreign_keys = OFF", "DROP TABLE \"OBPersistent\"",
                  "CREATE TABLE \"OBPersistent\" (\"ObjectId\" INTEGER PRIMARY KEY AUTOINCREMENT, \"TypeId\" "
                  "integer NOT NULL)"}};
    }
    for (const auto& statements : cases) {
        for (const auto& statement : statements)
            Connection->Execute(statement);
        auto client = Open();
        try {
            Check(*client);
            ADD_FAILURE() << "accepted after " << statements.back();
        } catch (const TOBIncompatibleDatabaseVersionException& e) {
            EXPECT_STREQ(e.what(),
                         "Database is incompatible with this software: database must be upgraded to "
                         "version 3.24.0.0")
                << statements.back();
        }
    }
}

// A test's model schema goes back to the next test only when its structure is as made: any DDL must
// show, rows, sequences and the server's own upkeep must not.
TEST_F(MetadataTest, TheKeptSchemaTellsChangesOfStructureFromChangesOfRows) {
    if (!IsPostgres()) GTEST_SKIP() << "schemas are PostgreSQL's";
    Check(*Connection);
    // The structure is read through a separate connection, so it reflects what the statements
    // below have committed.
    auto admin = OpenAdmin();
    // The order matters: Extra is added before it is altered, indexed and dropped, and Scratch is
    // created before it is truncated. The first three statements add, change and remove a row of
    // their own, leaving the original row alone. TRUNCATE is expected to show as a change,
    // although it too only removes rows.
    struct Case {
        const char* statement;
        bool changes;
    } cases[] = {
        {"INSERT INTO \"OBLock\" (\"LockColumn2\") VALUES (-7)", false},
        {"UPDATE \"OBLock\" SET \"LockColumn2\" = -8 WHERE \"LockColumn2\" = -7", false},
        {"DELETE FROM \"OBLock\" WHERE \"LockColumn2\" = -8", false},
        {"SELECT setval('\"OBObjectIdGenerator_ObjectId_seq\"', 500)", false},
        {"VACUUM ANALYZE \"OBLock\"", false},
        {"ALTER TABLE \"OBLock\" ADD COLUMN \"Extra\" integer", true},
        {"UPDATE \"OBLock\" SET \"Extra\" = 1", false},
        {"ALTER TABLE \"OBLock\" ALTER COLUMN \"Extra\" SET DEFAULT 3", true},
        {"ALTER TABLE \"OBLock\" ALTER COLUMN \"Extra\" SET NOT NULL", true},
        {"ALTER TABLE \"OBLock\" ALTER COLUMN \"Extra\" TYPE bigint", true},
        {"CREATE INDEX \"I_OBLock_Extra\" ON \"OBLock\" (\"Extra\")", true},
        {"ALTER TABLE \"OBLock\" DROP COLUMN \"Extra\"", true},
        {"CREATE TABLE \"Scratch\" (\"Id\" integer)", true},
        {"CREATE FUNCTION \"Scratch\"() RETURNS integer LANGUAGE sql AS 'SELECT 1'", true},
        {"TRUNCATE \"Scratch\"", true},
    };
    std::string before = TKeptModelSchema::StructureOf(*admin, Schema());
    for (const auto& c : cases) {
        Connection->Execute(c.statement);
        const std::string after = TKeptModelSchema::StructureOf(*admin, Schema());
        EXPECT_EQ(after != before, c.changes) << c.statement;
        // Each statement is measured against the state just before it. That is why the UPDATE of
        // Extra can count as no change right after the ALTER TABLE that did.
        before = after;
    }
}

TEST(MetadataNames, QuotingAndNames) {
    EXPECT_EQ(QuoteIdentifier("Door"), "\"Door\"");
    // Quoting a quoted name changes nothing, so callers may pass either form.
    EXPECT_EQ(QuoteIdentifier("\"Door\""), "\"Door\"");
    // An empty name stays empty and does not become a pair of quotes.
    EXPECT_EQ(QuoteIdentifier(""), "");
    // With no schema the name has no prefix and no dot.
    EXPECT_EQ(MakeFullTableName("", "OBModification"), "\"OBModification\"");
    EXPECT_EQ(MakeFullTableName("Tessornet_01", "Door"), "\"Tessornet_01\".\"Door\"");
    // The schema and the quotes are both removed; a bare name and one with an empty schema before
    // the dot are accepted too.
    for (const char* name : {"\"Tessornet_01\".\"Door\"", "\"Door\"", "Door", ".\"Door\""})
        EXPECT_EQ(DequoteTableName(name), "Door") << name;
    EXPECT_EQ(DequoteTableName("\"DeletedObjects\""), "DeletedObjects");
    EXPECT_EQ(GetColumnsAbbreviature("\"A\", \"B\""), "A_B");
    // The name takes the arguments in the order third, first, fourth, second, without their
    // quotes.
    EXPECT_EQ(CreateForeignKeyName("\"AccessPoint\"", "ObjectId", "\"Door\"", "\"Entrance\""),
              "FK_Door_AccessPoint_Entrance_ObjectId");
    const std::string longName(100, 'x');
    // PostgreSQL keeps at most 63 bytes of an identifier by default.
    EXPECT_EQ(LimitIdentifier(longName).size(), 63u);
    EXPECT_EQ(LimitIdentifier(longName), LimitIdentifier(longName));
    // The two names agree in their first 100 characters, so merely cutting them at 63 would make
    // them equal. The shortened form has to depend on the whole name, and the line above requires
    // it to be the same each time.
    EXPECT_NE(LimitIdentifier(longName), LimitIdentifier(longName + "y"));
    EXPECT_EQ(TMetadata::GetClassName(-1), "OBPersistent");
}
