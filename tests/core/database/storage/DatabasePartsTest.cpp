#include "support/TestClient.h"

#include "core/database/ADOClient.h"
#include "core/database/objects/OBPersistent.h"
#include "core/database/objects/OBTransaction.h"
#include "core/database/sql/SqliteConnection.h"
#include "core/database/storage/ADOStorageNotifier.h"
#include "core/database/storage/MergedPartsReader.h"
#include "core/database/storage/OBADOQuery.h"
#include "core/database/storage/OBADOQueryReader.h"
#include "core/database/storage/OBADOStorage.h"
#include "core/database/storage/OBAdditionalDatabaseGuid.h"
#include "core/database/storage/OBDatabase.h"
#include "core/database/storage/OBDatabaseAttributes.h"
#include "rtl/StringUtils.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sqlite3.h>
#include <sys/wait.h>
#include <utility>

using namespace kord;
using namespace kord::test;

namespace {

int32_t _PartEvent = -1, _PartEvent_Text = -1, _PartEvent_Related = -1;

// A class kept in the database parts.
class TPartEvent : public TOBPersistent {
public:
    static void InitMetadata() {
        RegisterClass<TPartEvent, TOBPersistent>(_PartEvent, "TPartEvent")
            .String(_PartEvent_Text, &TPartEvent::FText, "FText")
            .ObjectIdArray(_PartEvent_Related, &TPartEvent::FRelated, "FRelated")
            .InDatabaseParts();
    }
    void SetText(std::string text) { SetField(_PartEvent_Text, FText, std::move(text)); }
    std::string FText;
    TObjectIdDynArray FRelated;
};

TAutoInitMetadata<TPartEvent> PartEventMetadata;

// Parts are named Tessornet_01, ... whatever the main database: in PostgreSQL each test works in a
// database of its own, so that the parts' schemas of tests running side by side never meet.
// SQL inside a part: on a server the test's inspection connection, which reaches the part's schema by
// name; in SQLite a connection to the part's file.
class TPartConnection {
public:
    explicit TPartConnection(TSqlConnection& shared) : FConnection(&shared) {}
    explicit TPartConnection(std::unique_ptr<TSqlConnection> own)
        : FOwn(std::move(own)), FConnection(FOwn.get()) {}
    TSqlConnection* operator->() const { return FConnection; }
    TSqlConnection& operator*() const { return *FConnection; }

private:
    std::unique_ptr<TSqlConnection> FOwn;
    TSqlConnection* FConnection;
};

class DatabasePartsTest : public StorageTest {
protected:
    void SetUp() override {
        StorageTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        FMain = OwnDatabase();
    }

    void TearDown() override {
        Db.reset();
        StorageTest::TearDown();
    }

    const std::string& Main() const { return FMain; }

    // A database of the name unknown to the main database, holding something of its own.
    void MakeLeftover(const std::string& name) {
        if (IsPostgres()) {
            Db->Execute("CREATE SCHEMA \"" + name + "\"");
            Db->Execute("CREATE TABLE \"" + name + "\".t (a int)");
        } else
            OpenSqlConnection("sqlite:" + (Folder() / (name + ".db")).string())
                ->Execute("CREATE TABLE t (a int)");
    }

    bool PartExists(const std::string& name) {
        if (IsPostgres())
            return !Db->QueryValue("SELECT 1 FROM pg_namespace WHERE nspname = $1", {name}).IsNull();
        return std::filesystem::exists(Folder() / (name + ".db"));
    }

    // How the message of a damaged part begins: the schema on a server, the file on SQLite.
    std::string DamagedPartMessage(const std::string& name) {
        return IsPostgres()
                   ? "The database part " + name + " is damaged: "
                   : "The database part file " + (Folder() / (name + ".db")).string() + " is damaged: ";
    }

    // Runs SQL inside the part's database (the file itself in SQLite).
    TPartConnection OpenPart(const std::string& name, std::string& table) {
        if (IsPostgres()) {
            table = "\"" + name + "\"." + table;
            return TPartConnection(*Db);
        }
        return TPartConnection(OpenSqlConnection("sqlite:" + (Folder() / (name + ".db")).string()));
    }

    std::string PartGuid(const std::string& name) {
        std::string table = "\"OBAdditionalDatabaseGuid\"";
        auto part = OpenPart(name, table);
        return part->QueryValue("SELECT \"DatabaseGuid\" FROM " + table + " WHERE \"Name\" = $1", {name})
            .AsText();
    }

    // The databases of a part's name: files (with their logs) in SQLite, schemas in PostgreSQL.
    std::set<std::string> PartDatabases() {
        std::set<std::string> names;
        if (IsPostgres()) {
            for (auto reader = Db->Query("SELECT nspname FROM pg_namespace WHERE nspname LIKE 'Tessornet_%'");
                 reader->Next();)
                names.insert(reader->GetText(0));
        } else {
            for (const auto& entry : std::filesystem::directory_iterator(Folder()))
                if (entry.path().filename().string().starts_with("Tessornet_"))
                    names.insert(entry.path().filename().string());
        }
        return names;
    }

    std::string MainGuid() {
        return Db
            ->QueryValue("SELECT \"DatabaseGuid\" FROM \"OBDatabaseAttributes\" WHERE \"Name\" = 'Tessornet'")
            .AsText();
    }

    // Makes parts one after another, each in a transaction of its own, in one client of their own;
    // answers their names.
    std::vector<std::string> MakeParts(int count) {
        TClient client(Main());
        std::vector<std::string> names;
        for (int i = 0; i < count; ++i) {
            TOBTransactionScope scope(*client.Storage);
            names.push_back(client.Database().CreateAdditionalPart().GetName());
            scope.Commit();
        }
        return names;
    }

    std::string MakePart() { return MakeParts(1).front(); }

    // Opened when first used: until then the test's first client may be given the kept model database.
    TLazySqlConnection Db{[this] { return OpenSqlConnection(FMain); }};

private:
    std::string FMain;
};

} // namespace

TEST_F(DatabasePartsTest, ANewPartGetsItsTablesAndTheMainGuidAndSkipsALeftoverName) {
    MakeLeftover("Tessornet_01");
    TClient a(Main());
    EXPECT_EQ(a.Database().GetAdditionalPartCount(), 0u);
    const std::string guid = MainGuid();
    ASSERT_EQ(guid.size(), 38u) << guid;
    EXPECT_EQ(guid.front(), '{');

    std::string name;
    {
        TOBTransactionScope scope(*a.Storage);
        TOBDatabasePart& part = a.Database().CreateAdditionalPart();
        name = part.GetName();
        EXPECT_FALSE(part.IsMainPart());
        EXPECT_EQ(part.GetMetadata().GetDatabaseName(), name);
        scope.Commit();
    }
    EXPECT_EQ(name, "Tessornet_02");
    // The storage's connection is shared with its notifier thread, under the storage's lock.
    std::unique_lock storageLock(*a.Storage);
    EXPECT_TRUE(a.Storage->GetConnection().TableExists(name, "PartEvent"));
    EXPECT_TRUE(a.Storage->GetConnection().TableExists(name, "OBAdditionalDatabaseGuid"));
    // Classes of the main database have no tables in a part.
    EXPECT_FALSE(a.Storage->GetConnection().TableExists(name, "OBDatabaseAttributes"));
    storageLock.unlock();
    EXPECT_EQ(PartGuid(name), guid);
    EXPECT_EQ(
        Db->QueryValue(
              "SELECT COUNT(*) FROM \"OBDatabaseAttributes\" WHERE \"Name\" = $1 AND \"Enabled\" = 1", {name})
            .AsInt64(),
        1);
    // The next part after it.
    {
        TOBTransactionScope scope(*a.Storage);
        EXPECT_EQ(a.Database().CreateAdditionalPart().GetName(), "Tessornet_03");
        scope.Commit();
    }
    EXPECT_EQ(a.Database().GetAdditionalPart(0).GetName(), "Tessornet_03") << "newest first";

    // Another client finds both parts when it connects, newest first, and the main part by its name;
    // loading the structure again changes nothing.
    TClient b(Main());
    b.Database().LoadDatabaseStructure();
    ASSERT_EQ(b.Database().GetAdditionalPartCount(), 2u);
    EXPECT_EQ(b.Database().GetAdditionalPart(0).GetName(), "Tessornet_03");
    EXPECT_EQ(b.Database().GetAdditionalPart(1).GetName(), "Tessornet_02");
    EXPECT_EQ(b.Database().FindPartByName("Tessornet"), &b.Database().GetMainPart());
    EXPECT_EQ(b.Database().FindPartByName("Tessornet_02"), &b.Database().GetAdditionalPart(1));
    EXPECT_EQ(b.Database().FindPartByName("Tessornet_01"), nullptr);
    EXPECT_EQ(b.Database().FindPartByName("tessornet_02"), nullptr);
    EXPECT_EQ(b.Database().GetMainPart().GetAttributes()->GetDatabaseGuid(), guid);
}

TEST_F(DatabasePartsTest, TheNextPartSkipsKnownPartsAndLeftoversAlike) {
    EXPECT_EQ(MakePart(), "Tessornet_01");
    MakeLeftover("Tessornet_02");
    EXPECT_EQ(MakePart(), "Tessornet_03");
    EXPECT_EQ(MakePart(), "Tessornet_04");
}

TEST_F(DatabasePartsTest, APartOfAnotherMainDatabaseIsRefusedAndMissingGuidsAreGivenOne) {
    const auto made = MakeParts(2);
    const std::string first = made[0];
    const std::string second = made[1];
    ASSERT_EQ(second, "Tessornet_02");
    {
        std::string table = "\"OBAdditionalDatabaseGuid\"";
        auto part = OpenPart(second, table);
        part->Execute("UPDATE " + table + " SET \"DatabaseGuid\" = $1",
                      {std::string("{00000000-0000-4000-8000-000000000000}")});
    }
    try {
        TClient c(Main());
        ADD_FAILURE() << "a foreign part was linked";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(),
                     "Additional database(s) Tessornet_02 cannot be linked to main database Tessornet");
    }

    // Parts and a main database from before GUIDs existed are all given one new GUID.
    for (const std::string& name : {first, second}) {
        std::string table = "\"OBAdditionalDatabaseGuid\"";
        OpenPart(name, table)->Execute("UPDATE " + table + " SET \"DatabaseGuid\" = ''");
    }
    const std::string old = MainGuid();
    Db->Execute("UPDATE \"OBDatabaseAttributes\" SET \"DatabaseGuid\" = ''");
    {
        TClient c(Main());
        EXPECT_EQ(c.Database().GetAdditionalPartCount(), 2u);
    }
    const std::string fresh = MainGuid();
    EXPECT_EQ(fresh.size(), 38u);
    EXPECT_NE(fresh, old);
    EXPECT_EQ(PartGuid(first), fresh);
    EXPECT_EQ(PartGuid(second), fresh);
}

TEST_F(DatabasePartsTest, AnObjectBoundToAPartIsWrittenThereAndReadBackOverTheParts) {
    const std::string first = MakePart();
    TClient a(Main());
    TOBDatabasePart* part = a.Database().FindPartByName(first);
    ASSERT_NE(part, nullptr);
    TPartEvent* bound = nullptr;
    TPartEvent* inMain = nullptr;
    {
        TOBTransactionScope scope(*a.Storage);
        bound = TOBPersistent::New<TPartEvent>(a.Storage, [](TPartEvent& e) { e.FText = "in the part"; });
        inMain = TOBPersistent::New<TPartEvent>(a.Storage, [](TPartEvent& e) { e.FText = "in the main"; });
        part->BindObject(bound);
        EXPECT_EQ(&a.Database().GetObjectBinding(bound), part);
        EXPECT_EQ(&a.Database().GetObjectBinding(inMain), &a.Database().GetMainPart());
        scope.Commit();
    }
    EXPECT_FALSE(part->IsObjectBound(bound)) << "bindings last until the save";
    const TObjectId boundId = bound->GetObjectId();
    const TObjectId mainId = inMain->GetObjectId();
    ASSERT_FALSE(boundId.IsTemporary());

    std::string table = "\"PartEvent\"";
    auto partDb = OpenPart(first, table);
    EXPECT_EQ(
        partDb->QueryValue("SELECT \"Text\" FROM " + table + " WHERE \"ObjectId\" = $1", {boundId.Value})
            .AsText(),
        "in the part");
    // An object of the main database is written into every part as well as into the main database.
    EXPECT_EQ(partDb->QueryValue("SELECT \"Text\" FROM " + table + " WHERE \"ObjectId\" = $1", {mainId.Value})
                  .AsText(),
              "in the main");
    EXPECT_TRUE(
        Db->QueryValue("SELECT 1 FROM \"PartEvent\" WHERE \"ObjectId\" = $1", {boundId.Value}).IsNull());
    EXPECT_EQ(
        Db->QueryValue("SELECT \"Text\" FROM \"PartEvent\" WHERE \"ObjectId\" = $1", {mainId.Value}).AsText(),
        "in the main");

    // A query over the enabled parts finds both, once each.
    TOBADOStorage& storage = *a.Storage;
    std::unique_lock storageLock(storage);
    TSelectObjectTypesQuery query(storage.GetConnection(), storage.GetMainMetadata(),
                                  a.Database().GetEnabledAdditionalParts());
    query.SelectTypes(_PartEvent);
    TOBADOQueryReader& reader = query.Execute();
    std::multiset<int64_t> ids;
    while (reader.ReadNext())
        ids.insert(reader.GetCurrentObjectId().Value);
    query.SetPrepared(false);
    storageLock.unlock();
    EXPECT_EQ(ids, (std::multiset<int64_t>{boundId.Value, mainId.Value}));

    // Another client loads the object from its part.
    TClient b(Main());
    auto* loaded = dynamic_cast<TPartEvent*>(b.Storage->GetObject(boundId));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->FText, "in the part");
}

TEST_F(DatabasePartsTest, ADeletedPartIsDroppedOnlyOnceItsTransactionHasCommitted) {
    const std::string name = MakeParts(2)[1];
    TClient a(Main());
    ASSERT_EQ(a.Database().GetAdditionalPartCount(), 2u);
    TOBDatabasePart* part = a.Database().FindPartByName(name);
    ASSERT_NE(part, nullptr);

    // Rolled back: nothing is dropped and the part stays.
    {
        TOBTransactionScope scope(*a.Storage);
        a.Database().DeleteAdditionalPart(*part);
        EXPECT_TRUE(PartExists(name));
        EXPECT_EQ(a.Database().FindPartByName(name), part);
    }
    EXPECT_TRUE(PartExists(name));
    ASSERT_EQ(a.Database().FindPartByName(name), part);
    EXPECT_EQ(a.Database().GetEnabledAdditionalParts().size(), 2u);

    // Committed: the part goes with its database.
    {
        TOBTransactionScope scope(*a.Storage);
        a.Database().DeleteAdditionalPart(*part);
        EXPECT_TRUE(PartExists(name)) << "not before the commit";
        EXPECT_NE(a.Database().FindPartByName(name), nullptr);
        scope.Commit();
    }
    EXPECT_FALSE(PartExists(name));
    EXPECT_EQ(a.Database().FindPartByName(name), nullptr);
    ASSERT_EQ(a.Database().GetAdditionalPartCount(), 1u);
    EXPECT_EQ(a.Database().GetAdditionalPart(0).GetName(), "Tessornet_01");
    if (!IsPostgres()) {
        std::lock_guard storageLock(*a.Storage);
        EXPECT_FALSE(dynamic_cast<TSqliteConnection&>(a.Storage->GetConnection()).IsAttached(name));
    }

    // Another client knows only the remaining part.
    TClient b(Main());
    ASSERT_EQ(b.Database().GetAdditionalPartCount(), 1u);
    EXPECT_EQ(b.Database().GetAdditionalPart(0).GetName(), "Tessornet_01");
}

TEST_F(DatabasePartsTest, AClientOpensAndClosesThePartsThatAnotherClientMakesAndDeletes) {
    TClient a(Main());
    TClient b(Main());
    std::string name;
    TPartEvent* event = nullptr;
    a.InTransaction([&] {
        TOBDatabasePart& part = a.Database().CreateAdditionalPart();
        name = part.GetName();
        event = TOBPersistent::New<TPartEvent>(a.Storage, [](TPartEvent& e) { e.FText = "news"; });
        part.BindObject(event);
    });
    ASSERT_TRUE(WaitInStorage(*b.Storage, [&] { return b.Database().FindPartByName(name) != nullptr; }))
        << "the new part reaches the other client";
    EXPECT_EQ(b.Database().GetEnabledAdditionalParts().size(), 1u);
    auto* seen = dynamic_cast<TPartEvent*>(b.Storage->GetObject(event->GetObjectId()));
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(seen->FText, "news");

    TOBDatabasePart* part = a.Database().FindPartByName(name);
    ASSERT_NE(part, nullptr);
    a.InTransaction([&] { a.Database().DeleteAdditionalPart(*part); });
    ASSERT_TRUE(WaitInStorage(*b.Storage, [&] { return b.Database().FindPartByName(name) == nullptr; }))
        << "the deleted part is closed in the other client";
    EXPECT_FALSE(PartExists(name));
    if (!IsPostgres()) {
        std::lock_guard storageLock(*b.Storage);
        EXPECT_FALSE(dynamic_cast<TSqliteConnection&>(b.Storage->GetConnection()).IsAttached(name));
    }
}

TEST_F(DatabasePartsTest, ARolledBackCreationLeavesNoPartBehind) {
    TClient a(Main());
    std::string name;
    {
        TOBTransactionScope scope(*a.Storage);
        name = a.Database().CreateAdditionalPart().GetName();
        EXPECT_TRUE(PartExists(name));
    }
    EXPECT_EQ(a.Database().GetAdditionalPartCount(), 0u);
    EXPECT_FALSE(PartExists(name));
    EXPECT_EQ(
        Db->QueryValue("SELECT COUNT(*) FROM \"OBDatabaseAttributes\" WHERE \"Name\" = $1", {name}).AsInt64(),
        0);
    // The name is free again.
    a.InTransaction([&] { EXPECT_EQ(a.Database().CreateAdditionalPart().GetName(), name); });
}

TEST_F(DatabasePartsTest, APartKeepsArrayItemsAndForgetsDeletedObjects) {
    const std::string name = MakePart();
    TClient a(Main());
    TOBDatabasePart* part = a.Database().FindPartByName(name);
    ASSERT_NE(part, nullptr);
    TPartEvent* event = nullptr;
    a.InTransaction([&] {
        event = TOBPersistent::New<TPartEvent>(a.Storage, [](TPartEvent& e) {
            e.FText = "with items";
            e.FRelated = {TObjectId(7), TObjectId(8), TObjectId(9)};
        });
        part->BindObject(event);
    });
    const TObjectId id = event->GetObjectId();
    std::string side = "\"PartEvent_Related\"";
    auto partDb = OpenPart(name, side);
    EXPECT_EQ(
        partDb->QueryValue("SELECT COUNT(*) FROM " + side + " WHERE \"Owner\" = $1", {id.Value}).AsInt64(), 3)
        << "the part has a side table of its own";

    // Read back by the loader and by a query over the parts.
    const TObjectIdDynArray items{TObjectId(7), TObjectId(8), TObjectId(9)};
    {
        TClient b(Main());
        auto* loaded = dynamic_cast<TPartEvent*>(b.Storage->GetObject(id));
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->FRelated, items);
    }
    {
        TClient b(Main());
        // On a connection of its own, with the parts attached as in the storage's.
        TSelectObjectsQuery query(*b.Storage);
        query.SelectObjects(_PartEvent);
        query.Execute();
        EXPECT_FALSE(b.Storage->GetConnection().InTransaction()) << "the storage's connection stays free";
        TObjectReader& reader = query.GetObjectReader();
        ASSERT_TRUE(reader.ReadNext());
        auto* read = dynamic_cast<TPartEvent*>(reader.GetCurrentObject());
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->FRelated, items);
        query.SetPrepared(false);
    }

    a.InTransaction([&] { event->Destroy(); });
    std::string table = "\"PartEvent\"";
    auto rows = OpenPart(name, table);
    EXPECT_EQ(
        rows->QueryValue("SELECT COUNT(*) FROM " + table + " WHERE \"ObjectId\" = $1", {id.Value}).AsInt64(),
        0)
        << "no emptied row is left to be loaded again";
    EXPECT_EQ(
        partDb->QueryValue("SELECT COUNT(*) FROM " + side + " WHERE \"Owner\" = $1", {id.Value}).AsInt64(),
        0);
    EXPECT_EQ(
        Db->QueryValue("SELECT COUNT(*) FROM \"OBModification\" WHERE \"ObjectId\" = $1 AND \"Kind\" = 2",
                       {id.Value})
            .AsInt64(),
        1);
    TClient c(Main());
    std::lock_guard storageLock(*c.Storage);
    EXPECT_EQ(c.Storage->FindObject(id), nullptr);
    TSelectObjectTypesQuery query(c.Storage->GetConnection(), c.Storage->GetMainMetadata(),
                                  c.Database().GetEnabledAdditionalParts());
    query.SelectTypes(_PartEvent);
    TOBADOQueryReader& reader = query.Execute();
    EXPECT_FALSE(reader.ReadNext()) << "the deleted object is found nowhere";
    query.SetPrepared(false);
}

TEST_F(DatabasePartsTest, APartsSizeIsCountedInWholeMegabytes) {
    const std::string name = MakePart();
    TClient a(Main());
    TOBDatabasePart* part = a.Database().FindPartByName(name);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->GetFileSizeMB(), 0) << "a new part is small";
    // About 2 MB of rows.
    std::string table = "\"PartEvent\"";
    auto partDb = OpenPart(name, table);
    partDb->Execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 8000) "
                    "INSERT INTO " +
                        table + " (\"ObjectId\", \"Text\") SELECT i + 1000000, $1 FROM n",
                    {std::string(250, 'x')});
    const int64_t size = part->GetFileSizeMB();
    EXPECT_GE(size, 1);
    EXPECT_LE(size, 8);
    EXPECT_GE(a.Database().GetMainPart().GetFileSizeMB(), 0);
}

// A disabled part leaves the queries but stays linked: later clients still connect and know it.
TEST_F(DatabasePartsTest, ADisabledPartStillLetsClientsConnect) {
    const std::string disabled = MakeParts(2)[1];
    {
        TClient a(Main());
        TOBDatabasePart* part = a.Database().FindPartByName(disabled);
        ASSERT_NE(part, nullptr);
        a.InTransaction([&] { part->GetAttributes()->SetEnabled(false); });
        EXPECT_EQ(a.Database().GetEnabledAdditionalParts().size(), 1u);
    }
    TClient b(Main());
    ASSERT_EQ(b.Database().GetAdditionalPartCount(), 2u);
    EXPECT_EQ(b.Database().GetEnabledAdditionalParts().size(), 1u);
    ASSERT_NE(b.Database().FindPartByName(disabled), nullptr);
    ASSERT_NE(b.Database().FindPartByName(disabled)->GetAdditionalGuid(), nullptr);
    EXPECT_EQ(b.Database().FindPartByName(disabled)->GetAdditionalGuid()->GetDatabaseGuid(), MainGuid());
    EXPECT_EQ(PartGuid(disabled), MainGuid());
}

// A bulk deletion of a class kept in the parts removes every row of the selected objects, their side
// tables' rows included, in every part (a disabled one too) and in the main database.
TEST_F(DatabasePartsTest, ABulkDeletionRemovesEveryRowOfTheObjectsInEveryPart) {
    const auto made = MakeParts(2);
    const std::string older = made[0];
    const std::string newer = made[1];
    TClient a(Main());
    std::vector<TPartEvent*> doomedEvents, keptEvents;
    a.InTransaction([&] {
        for (const std::string& name : {older, newer}) {
            for (const char* text : {"doomed", "kept"}) {
                auto* event = TOBPersistent::New<TPartEvent>(a.Storage, [&](TPartEvent& e) {
                    e.FText = text;
                    e.FRelated = {TObjectId(7), TObjectId(8)};
                });
                a.Database().FindPartByName(name)->BindObject(event);
                (std::string(text) == "doomed" ? doomedEvents : keptEvents).push_back(event);
            }
        }
        // An object of the main database has rows in the main database and in every part.
        doomedEvents.push_back(TOBPersistent::New<TPartEvent>(a.Storage, [](TPartEvent& e) {
            e.FText = "doomed";
            e.FRelated = {TObjectId(9)};
        }));
    });
    std::vector<TObjectId> doomed, kept;
    for (TPartEvent* event : doomedEvents)
        doomed.push_back(event->GetObjectId());
    for (TPartEvent* event : keptEvents)
        kept.push_back(event->GetObjectId());
    a.InTransaction([&] { a.Database().FindPartByName(older)->GetAttributes()->SetEnabled(false); });
    auto rows = [&](const std::string& part, std::string table, const char* column, TObjectId id) {
        auto db = part.empty() ? TPartConnection(*Db) : OpenPart(part, table);
        return db->QueryValue("SELECT COUNT(*) FROM " + table + " WHERE \"" + column + "\" = $1", {id.Value})
            .AsInt64();
    };
    ASSERT_EQ(rows(older, "\"PartEvent_Related\"", "Owner", kept[0]), 2);
    ASSERT_EQ(rows(older, "\"PartEvent_Related\"", "Owner", doomed[0]), 2);

    TSelectObjectTypesQuery query(*a.Storage);
    query.SelectTypes(_PartEvent);
    query.Where(TSqlCondition::Field(_PartEvent_Text, soEqual, TSqlValue("doomed")));
    query.DeleteObjects();

    for (const std::string& part : {std::string(), older, newer}) {
        for (TObjectId id : doomed) {
            EXPECT_EQ(rows(part, "\"PartEvent\"", "ObjectId", id), 0) << part << " " << id.Value;
            EXPECT_EQ(rows(part, "\"PartEvent_Related\"", "Owner", id), 0) << part << " " << id.Value;
        }
    }
    EXPECT_EQ(rows(older, "\"PartEvent_Related\"", "Owner", kept[0]), 2) << "the others keep theirs";
    EXPECT_EQ(rows(newer, "\"PartEvent_Related\"", "Owner", kept[1]), 2);
}

namespace {

// More parts than SQLite attaches to one connection (ten in common builds).
constexpr int ManyParts = 12;

class ManyDatabasePartsTest : public DatabasePartsTest {
protected:
    // One part after another, each with an event bound to it in the transaction that creates it, as
    // the event log starts a new part; answers the parts' names, oldest first, and the events' ids.
    void MakeParts(TClient& client, std::vector<std::string>& names, std::vector<TObjectId>& events) {
        for (int i = 0; i < ManyParts; ++i) {
            TPartEvent* event = nullptr;
            client.InTransaction([&] {
                TOBDatabasePart& part = client.Database().CreateAdditionalPart();
                names.push_back(part.GetName());
                event = TOBPersistent::New<TPartEvent>(client.Storage, [&](TPartEvent& e) {
                    e.FText = "event in " + part.GetName();
                    e.FRelated = {TObjectId(i + 1), TObjectId(100)};
                });
                part.BindObject(event);
            });
            events.push_back(event->GetObjectId());
        }
    }

    // The events' ids read by a query over the enabled parts on the storage's connection.
    std::vector<int64_t> QueryIds(TClient& client, bool descending = false, int32_t limit = 0) {
        TOBADOStorage& storage = *client.Storage;
        std::lock_guard storageLock(storage);
        TSelectObjectTypesQuery query(storage.GetConnection(), storage.GetMainMetadata(),
                                      client.Database().GetEnabledAdditionalParts());
        query.SelectTypes(_PartEvent);
        query.OrderBy(TSqlColumnRef::ObjectId(), descending);
        query.SetTopRowCount(limit);
        TOBADOQueryReader& reader = query.Execute();
        std::vector<int64_t> ids;
        while (reader.ReadNext())
            ids.push_back(reader.GetCurrentObjectId().Value);
        query.SetPrepared(false);
        return ids;
    }

    int64_t RowsInPart(const std::string& part, const char* column, TObjectId id,
                       std::string table = "\"PartEvent\"") {
        return OpenPart(part, table)
            ->QueryValue("SELECT COUNT(*) FROM " + table + " WHERE \"" + std::string(column) + "\" = $1",
                         {id.Value})
            .AsInt64();
    }

    // The texts of the events a limited query sorted by text reads, as live objects.
    static std::vector<std::string> ReadTexts(TSelectObjectsQuery& query, bool descending, int32_t limit) {
        query.SelectObjects(_PartEvent);
        query.OrderBy(_PartEvent_Text, descending);
        query.SetTopRowCount(limit);
        TObjectReader& reader = query.GetObjectReader();
        query.Execute();
        std::vector<std::string> found;
        while (reader.ReadNext())
            found.push_back(dynamic_cast<TPartEvent*>(reader.GetCurrentObject())->FText);
        query.SetPrepared(false);
        return found;
    }

    // SQLite: the storage's connection keeps a place free for the next part.
    void ExpectAttachedWithinTheLimit(TClient& client) {
        if (IsPostgres()) return;
        std::lock_guard storageLock(*client.Storage);
        auto& sqlite = dynamic_cast<TSqliteConnection&>(client.Storage->GetConnection());
        EXPECT_LT(static_cast<int>(sqlite.GetAttachedNames().size()), sqlite.GetAttachLimit());
    }
};

std::vector<int64_t> Values(const std::vector<TObjectId>& ids) {
    std::vector<int64_t> values;
    for (TObjectId id : ids)
        values.push_back(id.Value);
    return values;
}

} // namespace

// Parts are created, written and read in any number: the newest stay attached in SQLite, the others
// are reached through connections of their own, and a query over all of them gives what one union
// would.
TEST_F(ManyDatabasePartsTest, MorePartsThanOneConnectionAttachesAreWrittenAndQueriedTogether) {
    TClient a(Main());
    std::vector<std::string> names;
    std::vector<TObjectId> events;
    MakeParts(a, names, events);
    ASSERT_EQ(a.Database().GetAdditionalPartCount(), static_cast<size_t>(ManyParts));
    EXPECT_EQ(names.front(), "Tessornet_01");
    EXPECT_EQ(names.back(), "Tessornet_12");
    ExpectAttachedWithinTheLimit(a);
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(RowsInPart(names[i], "ObjectId", events[i]), 1) << names[i];
        EXPECT_EQ(RowsInPart(names[i], "Owner", events[i], "\"PartEvent_Related\""), 2) << names[i];
    }

    // Another event written into the oldest part, and one of the main database, which goes into every
    // part as well.
    TPartEvent* late = nullptr;
    TPartEvent* everywhere = nullptr;
    a.InTransaction([&] {
        late = TOBPersistent::New<TPartEvent>(a.Storage, [](TPartEvent& e) { e.FText = "late"; });
        a.Database().FindPartByName(names.front())->BindObject(late);
        everywhere = TOBPersistent::New<TPartEvent>(a.Storage, [](TPartEvent& e) {
            e.FText = "everywhere";
            e.FRelated = {TObjectId(5)};
        });
    });
    ExpectAttachedWithinTheLimit(a);
    EXPECT_EQ(RowsInPart(names.front(), "ObjectId", late->GetObjectId()), 1);
    for (const std::string& name : names) {
        EXPECT_EQ(RowsInPart(name, "ObjectId", everywhere->GetObjectId()), 1) << name;
        EXPECT_EQ(RowsInPart(name, "Owner", everywhere->GetObjectId(), "\"PartEvent_Related\""), 1) << name;
    }

    // Every event once, in order, across all parts; a limit counts the merged rows.
    std::vector<int64_t> all = Values(events);
    all.push_back(late->GetObjectId().Value);
    all.push_back(everywhere->GetObjectId().Value);
    std::sort(all.begin(), all.end());
    EXPECT_EQ(QueryIds(a), all);
    const std::vector<int64_t> newest(all.rbegin(), all.rbegin() + 5);
    EXPECT_EQ(QueryIds(a, true, 5), newest);

    // Another client knows every part, loads an event of the oldest with its items, reads them all
    // on a connection of its own and counts them.
    TClient b(Main());
    ASSERT_EQ(b.Database().GetAdditionalPartCount(), static_cast<size_t>(ManyParts));
    ExpectAttachedWithinTheLimit(b);
    auto* oldest = dynamic_cast<TPartEvent*>(b.Storage->GetObject(events.front()));
    ASSERT_NE(oldest, nullptr);
    EXPECT_EQ(oldest->FText, "event in Tessornet_01");
    EXPECT_EQ(oldest->FRelated, (TObjectIdDynArray{TObjectId(1), TObjectId(100)}));
    TSelectObjectsQuery query(*b.Storage);
    query.SelectObjects(_PartEvent);
    query.OrderBy(_PartEvent_Text);
    TObjectReader& reader = query.GetObjectReader();
    query.Execute();
    std::vector<std::string> texts;
    while (reader.ReadNext()) {
        auto* event = dynamic_cast<TPartEvent*>(reader.GetCurrentObject());
        ASSERT_NE(event, nullptr);
        texts.push_back(event->FText);
        if (event->FText == "event in Tessornet_02") {
            EXPECT_EQ(event->FRelated, (TObjectIdDynArray{TObjectId(2), TObjectId(100)}));
        }
    }
    query.SetPrepared(false);
    ASSERT_EQ(texts.size(), all.size());
    EXPECT_TRUE(std::is_sorted(texts.begin(), texts.end()));
    // Counted part by part: the main database's event once in each.
    EXPECT_EQ(query.GetCount(), static_cast<int64_t>(all.size()) - 1 + ManyParts);
}

// A limited query sorted by a field opens the parts that can hold its rows only, reading the bounds
// of the detached ones once; a row this program writes later into the oldest part still comes first.
TEST_F(ManyDatabasePartsTest, ALimitedQueryFindsARowWrittenLaterIntoAnOldPart) {
    TClient a(Main());
    std::vector<std::string> names;
    std::vector<TObjectId> events;
    MakeParts(a, names, events);
    const auto newestTexts = [&] {
        TSelectObjectsQuery query(*a.Storage);
        return ReadTexts(query, true, 2);
    };
    const std::vector<std::string> before{"event in Tessornet_12", "event in Tessornet_11"};
    EXPECT_EQ(newestTexts(), before);
    EXPECT_EQ(newestTexts(), before);
    // The part written into is detached again when a new part comes.
    for (const char* text : {"late 1", "late 2"}) {
        a.InTransaction([&] {
            auto* late = TOBPersistent::New<TPartEvent>(a.Storage, [&](TPartEvent& e) { e.FText = text; });
            a.Database().FindPartByName(names.front())->BindObject(late);
        });
        EXPECT_EQ(newestTexts().front(), text);
        a.InTransaction([&] { a.Database().CreateAdditionalPart(); });
        EXPECT_EQ(newestTexts().front(), text);
    }
}

// The newest part is read first whatever its rows; the older parts that its bounds put after the rows
// at hand are read only once the newest runs short of the limit, in order, oldest first too, and the
// same once their bounds are kept.
TEST_F(ManyDatabasePartsTest, ALimitedQueryReadsOlderPartsOnceTheNewestRunsShort) {
    TClient a(Main());
    std::vector<std::string> names;
    std::vector<TObjectId> events;
    MakeParts(a, names, events);
    a.InTransaction([&] {
        for (const char* suffix : {" a", " b", " c"}) {
            auto* more = TOBPersistent::New<TPartEvent>(
                a.Storage, [&](TPartEvent& e) { e.FText = "event in " + names.back() + suffix; });
            a.Database().FindPartByName(names.back())->BindObject(more);
        }
    });
    const auto texts = [&](bool descending, int32_t limit) {
        TSelectObjectsQuery query(*a.Storage);
        return ReadTexts(query, descending, limit);
    };
    const std::vector<std::string> newest{"event in Tessornet_12 c", "event in Tessornet_12 b",
                                          "event in Tessornet_12 a"};
    const std::vector<std::string> beyond{"event in Tessornet_12 c", "event in Tessornet_12 b",
                                          "event in Tessornet_12 a", "event in Tessornet_12",
                                          "event in Tessornet_11",   "event in Tessornet_10",
                                          "event in Tessornet_09"};
    const std::vector<std::string> oldest{"event in Tessornet_01", "event in Tessornet_02",
                                          "event in Tessornet_03"};
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_EQ(texts(true, 3), newest) << pass;
        EXPECT_EQ(texts(true, 7), beyond) << pass;
        EXPECT_EQ(texts(false, 3), oldest) << pass;
        EXPECT_EQ(texts(true, 100).size(), events.size() + 3) << pass;
    }
}

// A query without a limit streams: its first row comes with the newest part alone read, and as the
// rows come it holds the part it is in (SQLite: and the connection of that part's group), not every
// part it has passed, so that neither the first row's time nor what is held grows with the log.
TEST_F(ManyDatabasePartsTest, AQueryWithoutALimitReadsThePartsOneByOneAsItsRowsAreAskedFor) {
    TClient a(Main());
    std::vector<std::string> names;
    std::vector<TObjectId> events;
    MakeParts(a, names, events);
    for (const bool descending : {true, false}) {
        SCOPED_TRACE(descending ? "newest first" : "oldest first");
        TSelectObjectsQuery query(*a.Storage);
        query.SelectObjects(_PartEvent);
        query.OrderBy(_PartEvent_Text, descending);
        TObjectReader& reader = query.GetObjectReader();
        query.Execute();
        ASSERT_FALSE(query.IsEof());
        // The first row: the first part in the order asked for, read alone.
        auto* merged = dynamic_cast<TMergedPartsReader*>(&query.GetRecordset());
        ASSERT_NE(merged, nullptr) << "the parts are read each on its own";
        EXPECT_EQ(merged->GetOpenedCount(), 1u);
        std::vector<std::string> found;
        size_t mostLive = 0, mostConnections = 0;
        while (reader.ReadNext()) {
            found.push_back(dynamic_cast<TPartEvent*>(reader.GetCurrentObject())->FText);
            mostConnections = std::max(mostConnections, query.GetSideConnectionCount());
            if (!query.IsEof()) mostLive = std::max(mostLive, merged->GetLiveCount());
        }
        query.SetPrepared(false);
        std::vector<std::string> expected;
        for (const std::string& name : names)
            expected.push_back("event in " + name);
        if (descending) std::reverse(expected.begin(), expected.end());
        EXPECT_EQ(found, expected);
        EXPECT_LE(mostLive, 1u) << "the parts passed are let go";
        EXPECT_LE(mostConnections, 1u);
    }
}

// SQLite: a read without a limit lets go of the pages it read in a part as it leaves it, so that the
// connection it ran on, which outlives it, does not end up holding pages of every part.
TEST_F(ManyDatabasePartsTest, AReadWithoutALimitLetsGoOfThePagesOfEachPartItPassed) {
    if (IsPostgres()) GTEST_SKIP() << "the server keeps the pages";
    TClient a(Main());
    std::vector<std::string> names;
    std::vector<TObjectId> events;
    MakeParts(a, names, events);
    // Each part some pages of rows.
    constexpr int Rows = 200;
    constexpr size_t TextSize = 230;
    for (const std::string& name : names)
        a.InTransaction([&] {
            for (int i = 0; i < Rows; ++i) {
                auto* event = TOBPersistent::New<TPartEvent>(a.Storage, [&](TPartEvent& e) {
                    e.FText = name + " " + std::to_string(i) + " " + std::string(TextSize, 'x');
                });
                a.Database().FindPartByName(name)->BindObject(event);
            }
        });
    TSelectObjectsQuery query(*a.Storage);
    auto& sqlite = dynamic_cast<TSqliteConnection&>(query.GetConnection());
    const auto cacheUsed = [&] {
        int current = 0, highwater = 0;
        sqlite3_db_status(sqlite.GetHandleForTests(), SQLITE_DBSTATUS_CACHE_USED, &current, &highwater, 0);
        return current;
    };
    query.SelectObjects(_PartEvent);
    query.OrderBy(_PartEvent_Text, true);
    TObjectReader& reader = query.GetObjectReader();
    const int before = cacheUsed();
    query.Execute();
    size_t found = 0;
    while (reader.ReadNext())
        ++found;
    const int held = cacheUsed() - before;
    query.SetPrepared(false);
    EXPECT_EQ(found, events.size() + Rows * names.size());
    // Pages of one part at most, and of the main database.
    EXPECT_LT(held, static_cast<int>(2 * Rows * TextSize));
}

// A limited query run again over the same parts gives the same rows, a row repeated in every part
// once, whichever parts a statement reads together; on a server the run after the first reads with one
// statement the parts its last run needed.
TEST_F(ManyDatabasePartsTest, ALimitedQueryRunAgainGivesTheSameRowsWithOneStatement) {
    TClient a(Main());
    std::vector<std::string> names;
    std::vector<TObjectId> events;
    MakeParts(a, names, events);
    // Saved from the main database: a row in every part, sorted among the older parts' own.
    a.InTransaction([&] {
        TOBPersistent::New<TPartEvent>(a.Storage,
                                       [](TPartEvent& e) { e.FText = "event in Tessornet_06 everywhere"; });
    });
    TSelectObjectsQuery query(*a.Storage);
    int selects = 0;
    query.GetConnection().SetStatementLog([&](const std::string& text) {
        // The rows' statements, not those of their items.
        if (text.starts_with("SELECT") && text.find("PartEvent_Related") == std::string::npos) ++selects;
    });
    const auto texts = [&](int32_t limit) {
        selects = 0;
        return ReadTexts(query, true, limit);
    };
    const std::vector<std::string> nine{"event in Tessornet_12",
                                        "event in Tessornet_11",
                                        "event in Tessornet_10",
                                        "event in Tessornet_09",
                                        "event in Tessornet_08",
                                        "event in Tessornet_07",
                                        "event in Tessornet_06 everywhere",
                                        "event in Tessornet_06",
                                        "event in Tessornet_05"};
    const std::vector<std::string> three(nine.begin(), nine.begin() + 3);
    for (int pass = 0; pass < 3; ++pass) {
        EXPECT_EQ(texts(9), nine) << pass;
        if (pass > 0 && IsPostgres()) {
            EXPECT_EQ(selects, 1) << pass;
        }
        EXPECT_EQ(texts(3), three) << pass;
    }
    // A new row in the newest part: the parts read together last time still give the right rows.
    a.InTransaction([&] {
        auto* newer = TOBPersistent::New<TPartEvent>(
            a.Storage, [](TPartEvent& e) { e.FText = "event in Tessornet_13"; });
        a.Database().FindPartByName(names.back())->BindObject(newer);
    });
    std::vector<std::string> shifted{"event in Tessornet_13"};
    shifted.insert(shifted.end(), nine.begin(), nine.end() - 1);
    EXPECT_EQ(texts(9), shifted);
}

// A limited read whose first statement gives all its rows is that statement alone, outside any
// transaction on a server; one that needs more statements reads every part in one snapshot, taken
// before the rows it gives: a row deleted as the snapshot begins is not given, though the first
// statement had read it.
TEST_F(ManyDatabasePartsTest, ALimitedReadOfSeveralStatementsReadsOneSnapshot) {
    TClient a(Main());
    std::vector<std::string> names;
    std::vector<TObjectId> events;
    MakeParts(a, names, events);
    TSelectObjectsQuery query(*a.Storage);
    // The events are live already: their items need not be read, which would take statements of their own.
    query.SetLoadComplexFields(false);
    int selects = 0, begins = 0;
    std::function<void()> atBegin;
    query.GetConnection().SetStatementLog([&](const std::string& text) {
        if (text.starts_with("SELECT") && text.find("PartEvent_Related") == std::string::npos) ++selects;
        if (text.starts_with("BEGIN")) {
            ++begins;
            if (atBegin) std::exchange(atBegin, nullptr)();
        }
    });
    const auto texts = [&](int32_t limit) {
        selects = begins = 0;
        return ReadTexts(query, true, limit);
    };
    const std::vector<std::string> two{"event in Tessornet_12", "event in Tessornet_11"};
    EXPECT_EQ(texts(2), two);
    EXPECT_EQ(texts(2), two);
    if (IsPostgres()) {
        EXPECT_EQ(selects, 1);
        EXPECT_EQ(begins, 0) << "one statement needs no transaction";
    }

    // Another shape: its first statement reads the newest part alone, which runs short.
    atBegin = [&] {
        std::string table = "\"PartEvent\"";
        auto part = OpenPart(names.back(), table);
        part->Execute("DELETE FROM " + table + " WHERE \"ObjectId\" = $1", {events.back().Value});
    };
    // SQLite reads in its snapshot from the start: the row goes before the read.
    if (!IsPostgres()) std::exchange(atBegin, nullptr)();
    const std::vector<std::string> older{"event in Tessornet_11", "event in Tessornet_10",
                                         "event in Tessornet_09"};
    EXPECT_EQ(texts(3), older);
    if (IsPostgres()) {
        EXPECT_EQ(begins, 1);
    }
}

// A limited read takes its first statement's rows as the whole answer only while the last of them goes
// before the next part's rows, also in a run that takes the last run's order of the parts: here the
// newest part's rows run below the second newest part's once another client changed one of them.
TEST_F(ManyDatabasePartsTest, ALimitedReadGoesOnToTheNextPartWhenTheNewestRunsBelowIt) {
    TClient a(Main());
    std::vector<std::string> names;
    std::vector<TObjectId> events;
    MakeParts(a, names, events);
    std::vector<TPartEvent*> added;
    a.InTransaction([&] {
        TOBDatabasePart* newest = a.Database().FindPartByName(names.back());
        ASSERT_NE(newest, nullptr);
        // One above every other part's rows, one below them all (kept by a controller while offline).
        for (const char* text : {"event in Tessornet_12, second", "event in Tessornet_00"}) {
            added.push_back(
                TOBPersistent::New<TPartEvent>(a.Storage, [&](TPartEvent& e) { e.FText = text; }));
            newest->BindObject(added.back());
        }
    });
    TSelectObjectsQuery query(*a.Storage);
    query.SetLoadComplexFields(false);
    EXPECT_EQ(ReadTexts(query, true, 2),
              (std::vector<std::string>{"event in Tessornet_12, second", "event in Tessornet_12"}));
    // By another client, as the service writes the events that a window then reads.
    {
        TClient b(Main());
        auto* changed = dynamic_cast<TPartEvent*>(b.Storage->GetObject(added.front()->GetObjectId()));
        ASSERT_NE(changed, nullptr);
        b.InTransaction([&] {
            changed->BeforeChange(_PartEvent_Text);
            changed->FText = "event in Tessornet_00, second";
        });
    }
    EXPECT_EQ(ReadTexts(query, true, 2),
              (std::vector<std::string>{"event in Tessornet_12", "event in Tessornet_11"}));
}

// Changes, deletions and dropping the oldest part reach the parts that are not attached too.
TEST_F(ManyDatabasePartsTest, MorePartsThanOneConnectionAttachesAreChangedAndDeleted) {
    TClient a(Main());
    std::vector<std::string> names;
    std::vector<TObjectId> events;
    MakeParts(a, names, events);

    // An event of the oldest part, loaded by another client, is changed and one of the second oldest
    // is destroyed.
    {
        TClient b(Main());
        auto* changed = dynamic_cast<TPartEvent*>(b.Storage->GetObject(events[0]));
        auto* destroyed = dynamic_cast<TPartEvent*>(b.Storage->GetObject(events[1]));
        ASSERT_NE(changed, nullptr);
        ASSERT_NE(destroyed, nullptr);
        b.InTransaction([&] {
            changed->BeforeChange(_PartEvent_Text);
            changed->FText = "changed";
            changed->BeforeChange(_PartEvent_Related);
            changed->FRelated = {TObjectId(42)};
            destroyed->Destroy();
        });
    }
    std::string table = "\"PartEvent\"";
    EXPECT_EQ(
        OpenPart(names[0], table)
            ->QueryValue("SELECT \"Text\" FROM " + table + " WHERE \"ObjectId\" = $1", {events[0].Value})
            .AsText(),
        "changed");
    EXPECT_EQ(RowsInPart(names[0], "Owner", events[0], "\"PartEvent_Related\""), 1);
    EXPECT_EQ(RowsInPart(names[1], "ObjectId", events[1]), 0);
    EXPECT_EQ(RowsInPart(names[1], "Owner", events[1], "\"PartEvent_Related\""), 0);

    // A bulk deletion reaches every part.
    {
        TSelectObjectTypesQuery query(*a.Storage);
        query.SelectTypes(_PartEvent);
        query.Where(TSqlCondition::In(
            TSqlColumnRef::Field(_PartEvent_Text),
            {TSqlValue("changed"), TSqlValue("event in Tessornet_03"), TSqlValue("event in Tessornet_12")}));
        EXPECT_EQ(query.DeleteObjects(), 3);
    }
    for (size_t i : {size_t{0}, size_t{2}, names.size() - 1}) {
        EXPECT_EQ(RowsInPart(names[i], "ObjectId", events[i]), 0) << names[i];
        EXPECT_EQ(RowsInPart(names[i], "Owner", events[i], "\"PartEvent_Related\""), 0) << names[i];
    }
    EXPECT_EQ(RowsInPart(names[3], "ObjectId", events[3]), 1);

    // The oldest part is deleted with its database.
    a.InTransaction([&] { a.Database().DeleteAdditionalPart(*a.Database().FindPartByName(names.front())); });
    EXPECT_FALSE(PartExists(names.front()));
    EXPECT_EQ(a.Database().GetAdditionalPartCount(), static_cast<size_t>(ManyParts - 1));
    ExpectAttachedWithinTheLimit(a);
    TClient c(Main());
    EXPECT_EQ(c.Database().GetAdditionalPartCount(), static_cast<size_t>(ManyParts - 1));
    EXPECT_EQ(c.Database().FindPartByName(names.front()), nullptr);
    std::vector<int64_t> left;
    for (size_t i = 3; i + 1 < events.size(); ++i)
        left.push_back(events[i].Value);
    EXPECT_EQ(QueryIds(c), left);
}

// A save whose writes into a part on a connection of its own cannot commit fails as a whole: the main
// database keeps none of it, and neither does any part.
TEST_F(ManyDatabasePartsTest, ASaveFailsWhenItsWritesIntoADetachedPartCannotCommit) {
    if (IsPostgres()) GTEST_SKIP() << "PostgreSQL reaches every part on the storage's connection";
    TClient a(Main());
    std::vector<std::string> names;
    std::vector<TObjectId> events;
    MakeParts(a, names, events);
    ASSERT_FALSE(a.Database().IsPartAttached(names.front()));
    auto countText = [&](const std::string& part, const char* text) {
        std::string table = "\"PartEvent\"";
        return OpenPart(part, table)
            ->QueryValue("SELECT COUNT(*) FROM " + table + " WHERE \"Text\" = $1", {std::string(text)})
            .AsInt64();
    };

    a.Database().SetBeforeDetachedCommit([] { throw Exception("disk I/O error"); });
    try {
        a.InTransaction([&] {
            auto* late = TOBPersistent::New<TPartEvent>(a.Storage, [](TPartEvent& e) { e.FText = "late"; });
            a.Database().FindPartByName(names.front())->BindObject(late);
            TOBPersistent::New<TPartEvent>(a.Storage, [](TPartEvent& e) { e.FText = "everywhere"; });
        });
        ADD_FAILURE() << "the save reported success";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "disk I/O error");
    }
    EXPECT_EQ(Db->QueryValue("SELECT COUNT(*) FROM \"PartEvent\" WHERE \"Text\" = 'everywhere'").AsInt64(),
              0);
    for (const std::string& name : names) {
        EXPECT_EQ(countText(name, "late"), 0) << name;
        EXPECT_EQ(countText(name, "everywhere"), 0) << name;
    }

    // Nothing stays locked: the next save writes there.
    a.Database().SetBeforeDetachedCommit(nullptr);
    a.InTransaction([&] {
        auto* late = TOBPersistent::New<TPartEvent>(a.Storage, [](TPartEvent& e) { e.FText = "late"; });
        a.Database().FindPartByName(names.front())->BindObject(late);
    });
    EXPECT_EQ(countText(names.front(), "late"), 1);
}

// A save whose parts committed before the main database's commit failed leaves nothing in them: the
// controller's records, offered again, are each stored once, in the main database and in every part.
TEST_F(ManyDatabasePartsTest, RecordsOfASaveWhoseMainCommitFailedAreStoredOnceWhenOfferedAgain) {
    TClient a(Main());
    std::vector<std::string> names;
    std::vector<TObjectId> events;
    MakeParts(a, names, events);
    if (!IsPostgres()) {
        ASSERT_FALSE(a.Database().IsPartAttached(names.front()));
    }
    const std::vector<std::string> records = {"Access granted: Front door", "Door forced open: Store room",
                                              "Access denied: Server room"};
    auto offer = [&] {
        a.InTransaction([&] {
            for (const std::string& text : records)
                TOBPersistent::New<TPartEvent>(a.Storage, [&](TPartEvent& e) { e.FText = text; });
        });
    };
    bool failed = false;
    a.Database().SetBeforeMainCommit([&] {
        if (!std::exchange(failed, true)) throw Exception("disk I/O error");
    });
    auto count = [&](const std::string& part, const std::string& text) {
        std::string table = "\"PartEvent\"";
        auto db = part.empty() ? TPartConnection(*Db) : OpenPart(part, table);
        return db->QueryValue("SELECT COUNT(*) FROM " + table + " WHERE \"Text\" = $1", {text}).AsInt64();
    };
    auto expectStored = [&](int64_t times) {
        for (const std::string& text : records) {
            EXPECT_EQ(count("", text), times) << text;
            for (const std::string& name : names)
                EXPECT_EQ(count(name, text), times) << name << ": " << text;
        }
    };
    EXPECT_THROW(offer(), Exception);
    ASSERT_TRUE(failed);
    // Readers meet none of them meanwhile.
    expectStored(0);
    offer();
    a.Database().SetBeforeMainCommit(nullptr);
    expectStored(1);
    // Another client reading over every part finds each record once.
    TClient b(Main());
    std::lock_guard storageLock(*b.Storage);
    TSelectObjectTypesQuery query(b.Storage->GetConnection(), b.Storage->GetMainMetadata(),
                                  b.Database().GetEnabledAdditionalParts());
    query.SelectTypes(_PartEvent);
    query.Where(TSqlCondition::In(TSqlColumnRef::Field(_PartEvent_Text), {TSqlValue(records[1])}));
    TOBADOQueryReader& reader = query.Execute();
    int found = 0;
    while (reader.ReadNext())
        ++found;
    query.SetPrepared(false);
    EXPECT_EQ(found, 1);
}

// Rows a part kept of a transaction whose main commit never came (the program ended in between) go
// with the next write into the part; those of a transaction the main database holds stay.
TEST_F(ManyDatabasePartsTest, TheNextWriteIntoAPartSettlesRowsLeftByAnUnfinishedSave) {
    if (IsPostgres()) GTEST_SKIP() << "PostgreSQL writes every part in the main database's transaction";
    TClient a(Main());
    std::vector<std::string> names;
    std::vector<TObjectId> events;
    MakeParts(a, names, events);
    ASSERT_FALSE(a.Database().IsPartAttached(names.front()));
    const struct {
        const char* Text;
        int64_t Id;
        int64_t Token;
        bool Committed;
    } cases[] = {{"left by a failed save", 900001, 7001, false}, {"of a committed save", 900002, 7002, true}};
    {
        std::string table = "\"PartEvent\"";
        auto part = OpenPart(names.front(), table);
        part->Execute("CREATE TABLE IF NOT EXISTS \"OBInsertedRows\" (\"Token\" INTEGER NOT NULL, "
                      "\"ObjectId\" INTEGER NOT NULL)");
        Db->Execute(
            "CREATE TABLE IF NOT EXISTS \"OBDetachedCommit\" (\"Token\" INTEGER NOT NULL PRIMARY KEY)");
        for (const auto& c : cases) {
            part->Execute("INSERT INTO " + table + " (\"ObjectId\", \"Text\") VALUES ($1, $2)",
                          {c.Id, std::string(c.Text)});
            part->Execute("INSERT INTO \"OBInsertedRows\" VALUES ($1, $2)", {c.Token, c.Id});
            if (c.Committed) Db->Execute("INSERT INTO \"OBDetachedCommit\" VALUES ($1)", {c.Token});
        }
    }
    a.InTransaction(
        [&] { TOBPersistent::New<TPartEvent>(a.Storage, [](TPartEvent& e) { e.FText = "next"; }); });
    for (const auto& c : cases)
        EXPECT_EQ(RowsInPart(names.front(), "ObjectId", TObjectId(c.Id)), c.Committed ? 1 : 0) << c.Text;
    std::string notes = "\"OBInsertedRows\"";
    EXPECT_EQ(OpenPart(names.front(), notes)->QueryValue("SELECT COUNT(*) FROM " + notes).AsInt64(), 0);
}

// Two clients that create a part at the same moment each get a part of their own, and a rollback in
// one leaves the other's part alone. The first client is held after taking its name, before it makes
// its part, while the second makes and commits one.
TEST_F(DatabasePartsTest, TwoClientsCreatingAPartAtOnceEachGetTheirOwn) {
    TClient a(Main());
    TClient b(Main());
    std::string theirs;
    bool held = false;
    a.Database().SetOnPartNameReserved([&](const std::string&) {
        if (std::exchange(held, true)) return;
        b.InTransaction([&] {
            TOBDatabasePart& part = b.Database().CreateAdditionalPart();
            theirs = part.GetName();
            auto* event =
                TOBPersistent::New<TPartEvent>(b.Storage, [](TPartEvent& e) { e.FText = "theirs"; });
            part.BindObject(event);
        });
    });
    std::string mine;
    {
        TOBTransactionScope scope(*a.Storage);
        mine = a.Database().CreateAdditionalPart().GetName();
        EXPECT_TRUE(held);
        EXPECT_TRUE(PartExists(mine));
        // Rolled back.
    }
    ASSERT_FALSE(theirs.empty());
    EXPECT_NE(mine, theirs);
    EXPECT_FALSE(PartExists(mine));
    EXPECT_TRUE(PartExists(theirs)) << "the rollback left the other client's part alone";
    EXPECT_EQ(a.Database().FindPartByName(mine), nullptr);

    // The other client's part and its event stand for everybody.
    TClient c(Main());
    ASSERT_EQ(c.Database().GetAdditionalPartCount(), 1u);
    EXPECT_EQ(c.Database().GetAdditionalPart(0).GetName(), theirs);
    std::lock_guard storageLock(*c.Storage);
    TSelectObjectTypesQuery query(c.Storage->GetConnection(), c.Storage->GetMainMetadata(),
                                  c.Database().GetEnabledAdditionalParts());
    query.SelectTypes(_PartEvent);
    EXPECT_EQ(query.GetCount(), 1);
}

// Programs starting together on an empty event log each need its first part: they make one between
// them, and every one of them writes into it. Each program waits, once it has taken a part's name, for
// the others to take theirs (while none comes, at most two seconds): programs that do not agree would
// all be there at once.
TEST_F(DatabasePartsTest, ProgramsStartingTogetherOnAnEmptyLogMakeOnePart) {
    { TClient first(Main()); }
    const std::filesystem::path meet =
        std::filesystem::temp_directory_path() / ("kord-first-part-" + std::to_string(::getpid()));
    std::filesystem::remove_all(meet);
    std::filesystem::create_directories(meet);
    constexpr int Programs = 8;
    std::vector<pid_t> started;
    for (int i = 0; i < Programs; ++i)
        started.push_back(StartClientProcess(
            {Main(), "tester", "secret", "--first-part", meet.string(), std::to_string(Programs)}));
    for (pid_t pid : started)
        EXPECT_TRUE(ClientProcessSucceeded(pid));
    std::filesystem::remove_all(meet);
    TClient a(Main());
    ASSERT_EQ(a.Database().GetAdditionalPartCount(), 1u);
    const std::set<std::string> databases = PartDatabases();
    EXPECT_EQ(std::count_if(databases.begin(), databases.end(),
                            [&](const std::string& name) { return IsPostgres() || name.ends_with(".db"); }),
              1)
        << "no part was made and left unused";
}

// A program that stops dead at a step of making a part, as a crash would, leaves no part and nothing
// of one behind, or a complete part; the next client opens the database, and the name is used again.
TEST_F(DatabasePartsTest, ACrashAtAnyStepOfMakingAPartLeavesADatabaseThatOpens) {
    { TClient first(Main()); }
    const struct {
        const char* Step;
        bool Kept;
    } cases[] = {
        {"name reserved", false}, {"tables made", false}, {"registered", false}, {"committed", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Step);
        const pid_t pid = StartClientProcess({Main(), "tester", "secret", "--crash-making-part", c.Step});
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << "the client did not stop at the step";
        // The server ends the session of the stopped program (and its locks) a moment later.
        if (IsPostgres()) {
            ASSERT_TRUE(WaitFor([&] {
                return Db->QueryValue(
                             "SELECT COUNT(*) FROM pg_stat_activity WHERE datname = current_database() "
                             "AND pid <> pg_backend_pid()")
                           .AsInt64() == 0;
            }));
        }
        TClient next(Main());
        if (!c.Kept) {
            EXPECT_EQ(next.Database().GetAdditionalPartCount(), 0u);
            EXPECT_EQ(PartDatabases(), std::set<std::string>{});
            continue;
        }
        ASSERT_EQ(next.Database().GetAdditionalPartCount(), 1u);
        EXPECT_EQ(next.Database().GetAdditionalPart(0).GetName(), "Tessornet_01");
        EXPECT_EQ(PartGuid("Tessornet_01"), MainGuid());
        next.InTransaction([&] {
            auto* event =
                TOBPersistent::New<TPartEvent>(next.Storage, [](TPartEvent& e) { e.FText = "after"; });
            next.Database().GetAdditionalPart(0).BindObject(event);
        });
    }
}

// SQLite commits the main file and an attached part's file one after the other: a crash between them
// leaves a part the main database lists without its link record. It is linked again, not refused.
TEST_F(DatabasePartsTest, APartListedWithoutItsLinkRecordIsLinkedAgain) {
    const std::string name = MakePart();
    {
        std::string table = "\"OBAdditionalDatabaseGuid\"";
        OpenPart(name, table)->Execute("DELETE FROM " + table);
    }
    {
        TClient a(Main());
        EXPECT_EQ(a.Database().GetAdditionalPartCount(), 1u);
    }
    EXPECT_EQ(PartGuid(name), MainGuid());
    TClient b(Main());
    EXPECT_EQ(b.Database().GetAdditionalPartCount(), 1u);
}

// A listed part whose file is cut in half or missing (a schema dropped in PostgreSQL) is left out with
// a message naming it; the main database and the other parts keep working, nothing is made in place
// of the missing one, and its name is not given to a new part.
TEST_F(DatabasePartsTest, ADamagedOrMissingPartIsLeftOutAndNamed) {
    const auto made = MakeParts(3);
    const std::string damaged = made[0];
    const std::string missing = made[1];
    const std::string healthy = made[2];
    {
        TClient a(Main());
        a.InTransaction([&] {
            auto* event = TOBPersistent::New<TPartEvent>(a.Storage, [](TPartEvent& e) { e.FText = "kept"; });
            a.Database().FindPartByName(healthy)->BindObject(event);
        });
    }
    std::map<std::string, std::string> expected;
    const auto missingFile = Folder() / (missing + ".db");
    if (IsPostgres()) {
        Db->Execute("DROP SCHEMA \"" + missing + "\" CASCADE");
        expected[missing] = "The database part " + missing + " is missing: its schema does not exist";
    } else {
        std::filesystem::remove(missingFile);
        expected[missing] = "The database part file " + missingFile.string() + " is missing";
        const auto damagedFile = Folder() / (damaged + ".db");
        const auto size = std::filesystem::file_size(damagedFile);
        std::filesystem::resize_file(damagedFile, size / 2);
        // Told by its header when that still holds its size (a file written in WAL mode may not), else
        // by the check of its pages.
        expected[damaged] = "The database part file " + damagedFile.string() + " is damaged: ";
    }

    TClient b(Main());
    const auto unavailable = b.Database().GetUnavailableParts();
    ASSERT_EQ(unavailable.size(), expected.size());
    for (const auto& [name, text] : expected) {
        ASSERT_EQ(unavailable.count(name), 1u) << name;
        if (name == missing)
            EXPECT_EQ(unavailable.at(name), text);
        else
            EXPECT_TRUE(unavailable.at(name).starts_with(text)) << unavailable.at(name);
    }
    EXPECT_EQ(b.Database().FindPartByName(missing), nullptr);
    if (!IsPostgres()) {
        EXPECT_FALSE(std::filesystem::exists(missingFile)) << "no empty file in its place";
    }
    {
        std::lock_guard storageLock(*b.Storage);
        TSelectObjectTypesQuery query(b.Storage->GetConnection(), b.Storage->GetMainMetadata(),
                                      b.Database().GetEnabledAdditionalParts());
        query.SelectTypes(_PartEvent);
        EXPECT_EQ(query.GetCount(), 1);
    }
    b.InTransaction([&] {
        EXPECT_EQ(b.Database().CreateAdditionalPart().GetName(), "Tessornet_04");
        TOBPersistent::New<TPartEvent>(b.Storage, [](TPartEvent& e) { e.FText = "saved"; });
    });
    EXPECT_EQ(Db->QueryValue("SELECT COUNT(*) FROM \"PartEvent\" WHERE \"Text\" = 'saved'").AsInt64(), 1);
}

// A part whose pages are damaged, its header whole, is left out where it is met and named with what to
// do: when it is opened (a small file is checked page by page) or, in a file too large for that, by the
// query that reads the damaged page, which answers from the other parts. Restored, it is taken in again.
TEST_F(DatabasePartsTest, APartWithDamagedPagesIsLeftOutWhereItIsMetAndTakenInOnceRestored) {
    if (IsPostgres()) GTEST_SKIP() << "a schema has no pages of its own to damage";
    const std::vector<std::string> names = MakeParts(3);
    std::map<int64_t, std::string> partOf;
    {
        TClient a(Main());
        std::vector<std::pair<TPartEvent*, std::string>> made;
        a.InTransaction([&] {
            for (size_t p = 0; p < names.size(); ++p)
                for (int i = 0; i < 50; ++i) {
                    auto* event = TOBPersistent::New<TPartEvent>(a.Storage, [&](TPartEvent& e) {
                        e.FText = names[p] + " event " + std::to_string(100 + i);
                    });
                    a.Database().FindPartByName(names[p])->BindObject(event);
                    made.emplace_back(event, names[p]);
                }
        });
        for (const auto& [event, name] : made)
            partOf[event->GetObjectId().Value] = name;
    }
    // Turns the first page of the events' table of a part into garbage, the part's file kept as it
    // was; the file's header and its list of tables stay whole.
    auto damage = [&](const std::string& name) {
        const auto file = Folder() / (name + ".db");
        std::filesystem::copy_file(file, Folder() / (name + ".whole"));
        auto part = OpenSqlConnection("sqlite:" + file.string());
        const int64_t page =
            part->QueryValue("SELECT rootpage FROM sqlite_master WHERE name = 'PartEvent'").AsInt64();
        const int64_t size = part->QueryValue("PRAGMA page_size").AsInt64();
        part.reset();
        std::fstream bytes(file, std::ios::in | std::ios::out | std::ios::binary);
        const std::string garbage(static_cast<size_t>(size), '\xA5');
        bytes.seekp((page - 1) * size);
        bytes.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    };
    // The parts whose events a client's query over the parts finds, newest first, with or without a
    // limit; on a connection of its own, as the event enumerations read.
    auto partsRead = [&](TClient& client, int32_t limit) {
        TSelectObjectTypesQuery query(*client.Storage);
        query.SelectTypes(_PartEvent);
        query.OrderBy(_PartEvent_Text, true);
        query.SetTopRowCount(limit);
        TTypeReader& reader = query.GetTypeReader();
        query.Execute();
        std::set<std::string> found;
        while (reader.ReadNext())
            found.insert(partOf.at(reader.GetCurrentObjectId().Value));
        query.SetPrepared(false);
        return found;
    };
    auto namedAsDamaged = [&](TClient& client, const std::string& name) {
        const auto unavailable = client.Database().GetUnavailableParts();
        const auto found = unavailable.find(name);
        return found != unavailable.end() &&
               found->second.starts_with("The database part file " + (Folder() / (name + ".db")).string() +
                                         " is damaged: ") &&
               found->second.ends_with("restore it from the backup");
    };
    auto openedUnchecked = [&] {
        TOBDatabase::QuickCheckLimit = 0;
        auto client = std::make_unique<TClient>(Main());
        TOBDatabase::QuickCheckLimit = TOBDatabase::DefaultQuickCheckLimit;
        return client;
    };

    // The newest part: a small file is found damaged when it is opened; one too large for that check,
    // by the query that opens it first.
    damage(names[2]);
    TClient b(Main());
    EXPECT_TRUE(namedAsDamaged(b, names[2]));
    EXPECT_EQ(partsRead(b, 0), (std::set<std::string>{names[0], names[1]}));
    auto c = openedUnchecked();
    ASSERT_NE(c->Database().FindPartByName(names[2]), nullptr);
    EXPECT_EQ(partsRead(*c, 0), (std::set<std::string>{names[0], names[1]}));
    EXPECT_TRUE(namedAsDamaged(*c, names[2]));
    EXPECT_EQ(partsRead(*c, 0), (std::set<std::string>{names[0], names[1]})) << "left out, not met again";
    // An older one too: a query meets it as it looks for that part's bound.
    damage(names[1]);
    auto d = openedUnchecked();
    EXPECT_EQ(partsRead(*d, 120), (std::set<std::string>{names[0]}));
    EXPECT_TRUE(namedAsDamaged(*d, names[1]));
    EXPECT_TRUE(namedAsDamaged(*d, names[2]));

    // Restored from the backup: taken in again, whenever it was found.
    for (size_t p : {1, 2})
        std::filesystem::copy_file(Folder() / (names[p] + ".whole"), Folder() / (names[p] + ".db"),
                                   std::filesystem::copy_options::overwrite_existing);
    const std::set<std::string> all(names.begin(), names.end());
    for (TClient* client : {&b, c.get(), d.get()}) {
        client->Database().SetRecheckInterval(std::chrono::milliseconds(0));
        EXPECT_TRUE(WaitInStorage(*client->Storage,
                                  [&] { return client->Database().GetUnavailableParts().empty(); }));
        EXPECT_EQ(partsRead(*client, 0), all);
    }
}

// On a server, a part whose events' table is gone (as a damaged one reads) is left out by the query that
// meets it wherever it does: in the first statement outside the read's snapshot, inside the snapshot
// (the read goes back to before the failed statement and goes on), in a statement over several parts
// (each read alone then) or in a read without a limit; the query answers from the other parts and the
// part is named with what to do. Restored, it is taken in again.
TEST_F(DatabasePartsTest, AServersPartFoundGoneByAQueryIsLeftOutAndTheQueryAnswersFromTheOthers) {
    if (!IsPostgres())
        GTEST_SKIP() << "SQLite: see APartWithDamagedPagesIsLeftOutWhereItIsMetAndTakenInOnceRestored";
    const std::vector<std::string> names = MakeParts(4);
    std::map<int64_t, std::string> partOf;
    {
        TClient a(Main());
        std::vector<std::pair<TPartEvent*, std::string>> made;
        a.InTransaction([&] {
            for (const std::string& name : names)
                for (int i = 0; i < 50; ++i) {
                    auto* event = TOBPersistent::New<TPartEvent>(a.Storage, [&](TPartEvent& e) {
                        e.FText = name + " event " + std::to_string(100 + i);
                    });
                    a.Database().FindPartByName(name)->BindObject(event);
                    made.emplace_back(event, name);
                }
        });
        for (const auto& [event, name] : made)
            partOf[event->GetObjectId().Value] = name;
    }
    // The parts whose events a query finds, newest first, and how many: a query on a connection of its
    // own, as the event enumerations read, whose first statement runs outside the read's snapshot. One
    // kept from run to run reads at once as many parts as its last run needed.
    auto partsRead = [&](TClient& client, TSelectObjectTypesQuery* kept, int32_t limit) {
        std::unique_ptr<TSelectObjectTypesQuery> fresh;
        if (!kept) fresh = std::make_unique<TSelectObjectTypesQuery>(*client.Storage);
        TSelectObjectTypesQuery& query = kept ? *kept : *fresh;
        query.SetAdditionalParts(client.Database().GetEnabledAdditionalParts());
        query.SelectTypes(_PartEvent);
        query.OrderBy(_PartEvent_Text, true);
        query.SetTopRowCount(limit);
        TTypeReader& reader = query.GetTypeReader();
        query.Execute();
        std::map<std::string, int> found;
        while (reader.ReadNext())
            ++found[partOf.at(reader.GetCurrentObjectId().Value)];
        query.SetPrepared(false);
        return found;
    };
    auto namedAsDamaged = [&](TClient& client, const std::string& name) {
        const auto unavailable = client.Database().GetUnavailableParts();
        const auto found = unavailable.find(name);
        return found != unavailable.end() &&
               found->second.starts_with("The database part " + name + " is damaged: ") &&
               found->second.ends_with("restore it from the backup");
    };
    const std::string table = "\"" + names[2] + "\".\"PartEvent\"";
    using TFound = std::map<std::string, int>;
    struct TCase {
        bool Kept;
        int32_t Limit;
        TFound Whole, WithoutThePart;
    };
    // Newest first by text: names[3] holds the newest events, names[2] the next ones.
    const TFound first120{{names[3], 50}, {names[2], 50}, {names[1], 20}};
    const TFound without120{{names[3], 50}, {names[1], 50}, {names[0], 20}};
    const std::vector<TCase> cases = {
        // The newest part alone, too few: the snapshot begins, and the next part alone meets the damage.
        {false, 120, first120, without120},
        // The same, then the next two parts in one statement.
        {false,
         170,
         {{names[3], 50}, {names[2], 50}, {names[1], 50}, {names[0], 20}},
         {{names[3], 50}, {names[1], 50}, {names[0], 50}}},
        // The first statement, outside the snapshot, reads as many parts as the last run needed.
        {true, 120, first120, without120},
        // Without a limit: each part through a cursor of its own.
        {false,
         0,
         {{names[3], 50}, {names[2], 50}, {names[1], 50}, {names[0], 50}},
         {{names[3], 50}, {names[1], 50}, {names[0], 50}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.Limit) + (c.Kept ? ", the query kept" : ""));
        TClient b(Main());
        std::unique_ptr<TSelectObjectTypesQuery> kept;
        if (c.Kept) kept = std::make_unique<TSelectObjectTypesQuery>(*b.Storage);
        // Once whole: the parts' bounds and the number of parts a statement needs are known.
        EXPECT_EQ(partsRead(b, kept.get(), c.Limit), c.Whole);
        Db->Execute("ALTER TABLE " + table + " RENAME TO \"PartEventAway\"");
        EXPECT_EQ(partsRead(b, kept.get(), c.Limit), c.WithoutThePart);
        EXPECT_TRUE(namedAsDamaged(b, names[2]));
        EXPECT_EQ(partsRead(b, kept.get(), c.Limit), c.WithoutThePart) << "left out, not met again";
        Db->Execute("ALTER TABLE \"" + names[2] + "\".\"PartEventAway\" RENAME TO \"PartEvent\"");
        b.Database().SetRecheckInterval(std::chrono::milliseconds(0));
        EXPECT_TRUE(WaitInStorage(*b.Storage, [&] { return b.Database().GetUnavailableParts().empty(); }));
        EXPECT_EQ(partsRead(b, kept.get(), c.Limit), c.Whole);
    }
}

// A query on the storage's own connection, the one its saves use, meets a damaged part as a query on a
// connection of its own does: the part is left out and named, and the query answers from the other
// parts, whether it reads that part alone or beside another, with a row limit or without, selecting ids
// or whole objects (whose items are read first); its count leaves the part out too.
TEST_F(DatabasePartsTest, AQueryOnTheStoragesConnectionLeavesADamagedPartOut) {
    const auto madeParts = MakeParts(2);
    const std::string whole = madeParts[0], damaged = madeParts[1];
    std::map<int64_t, std::string> partOf;
    {
        TClient a(Main());
        std::vector<std::pair<TPartEvent*, std::string>> made;
        a.InTransaction([&] {
            for (const std::string& name : {whole, damaged})
                for (int i = 0; i < 10; ++i) {
                    auto* event = TOBPersistent::New<TPartEvent>(a.Storage, [&](TPartEvent& e) {
                        e.FText = name + " event " + std::to_string(100 + i);
                    });
                    a.Database().FindPartByName(name)->BindObject(event);
                    made.emplace_back(event, name);
                }
        });
        for (const auto& [event, name] : made)
            partOf[event->GetObjectId().Value] = name;
    }
    // A table gone reads as damage on a server: it is taken away once the client has opened, which
    // would make it anew.
    const std::string schema = "\"" + damaged + "\".";
    if (!IsPostgres()) {
        // The first page of the events' table turned into garbage, the file's header and its list of
        // tables whole.
        const auto file = Folder() / (damaged + ".db");
        auto part = OpenSqlConnection("sqlite:" + file.string());
        part->QueryValue("PRAGMA wal_checkpoint(TRUNCATE)");
        const int64_t page =
            part->QueryValue("SELECT rootpage FROM sqlite_master WHERE name = 'PartEvent'").AsInt64();
        const int64_t size = part->QueryValue("PRAGMA page_size").AsInt64();
        part.reset();
        std::fstream bytes(file, std::ios::in | std::ios::out | std::ios::binary);
        const std::string garbage(static_cast<size_t>(size), '\xA5');
        bytes.seekp((page - 1) * size);
        bytes.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    }

    using TFound = std::map<std::string, int>;
    struct TCase {
        bool BothParts;
        int32_t Limit;
        bool Objects;
        TFound Expected;
    };
    const std::vector<TCase> cases = {
        {false, 5, false, {}},          {false, 0, false, {}},           {false, 5, true, {}},
        {true, 5, false, {{whole, 5}}}, {true, 0, false, {{whole, 10}}}, {true, 0, true, {{whole, 10}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.BothParts ? "both parts" : "the damaged part alone") + ", limit " +
                     std::to_string(c.Limit) + (c.Objects ? ", whole objects" : ", ids"));
        // Opened as a large file would be, unchecked: the query is the first to meet the damage.
        TOBDatabase::QuickCheckLimit = 0;
        TClient b(Main());
        TOBDatabase::QuickCheckLimit = TOBDatabase::DefaultQuickCheckLimit;
        if (IsPostgres()) Db->Execute("ALTER TABLE " + schema + "\"PartEvent\" RENAME TO \"PartEventAway\"");
        std::vector<const TMetadata*> parts{&b.Database().FindPartByName(damaged)->GetMetadata()};
        if (c.BothParts) parts.push_back(&b.Database().FindPartByName(whole)->GetMetadata());

        std::lock_guard storageLock(*b.Storage);
        TSqlConnection& connection = b.Storage->GetConnection();
        TFound found;
        int64_t counted = -1;
        if (c.Objects) {
            TSelectObjectsQuery query(connection, b.Storage->GetMainMetadata(), *b.Storage, parts);
            query.SelectObjects(_PartEvent);
            query.OrderBy(_PartEvent_Text, true);
            query.SetTopRowCount(c.Limit);
            TObjectReader& reader = query.GetObjectReader();
            ASSERT_NO_THROW(query.Execute());
            while (reader.ReadNext())
                ++found[partOf.at(reader.GetCurrentObject()->GetObjectId().Value)];
        } else {
            TSelectObjectTypesQuery query(connection, b.Storage->GetMainMetadata(), parts, &b.Database());
            query.SelectTypes(_PartEvent);
            query.OrderBy(_PartEvent_Text, true);
            query.SetTopRowCount(c.Limit);
            TTypeReader& reader = query.GetTypeReader();
            ASSERT_NO_THROW(query.Execute());
            while (reader.ReadNext())
                ++found[partOf.at(reader.GetCurrentObjectId().Value)];
            query.SetPrepared(false);
            ASSERT_NO_THROW(counted = query.GetCount());
        }
        EXPECT_EQ(found, c.Expected);
        if (!c.Objects) {
            EXPECT_EQ(counted, c.BothParts ? 10 : 0);
        }
        const auto unavailable = b.Database().GetUnavailableParts();
        const auto named = unavailable.find(damaged);
        ASSERT_NE(named, unavailable.end());
        EXPECT_TRUE(named->second.starts_with(DamagedPartMessage(damaged))) << named->second;
        EXPECT_TRUE(named->second.ends_with("restore it from the backup")) << named->second;
        if (IsPostgres()) Db->Execute("ALTER TABLE " + schema + "\"PartEventAway\" RENAME TO \"PartEvent\"");
    }
}

// A read of every row from a lone part on the storage's connection: outside a transaction a server runs
// it as its one statement, without a transaction begun and ended around it (a round trip and two
// statements fewer); a part found damaged by it is left out and named, inside a transaction or outside
// one, and the connection goes on as it was.
TEST_F(DatabasePartsTest, AReadOfEveryRowOfALonePartIsOneStatement) {
    const std::string name = MakePart();
    std::set<int64_t> made;
    {
        TClient a(Main());
        std::vector<TPartEvent*> events;
        a.InTransaction([&] {
            for (int i = 0; i < 10; ++i) {
                auto* event = TOBPersistent::New<TPartEvent>(
                    a.Storage, [&](TPartEvent& e) { e.FText = "event " + std::to_string(100 + i); });
                a.Database().FindPartByName(name)->BindObject(event);
                events.push_back(event);
            }
        });
        for (const TPartEvent* event : events)
            made.insert(event->GetObjectId().Value);
    }
    const std::string table = "\"" + name + "\".\"PartEvent\"";
    for (const bool damaged : {false, true})
        for (const bool inTransaction : {false, true}) {
            // A table gone reads as damage on a server; SQLite reads the same way in a transaction or out.
            if (damaged && !IsPostgres()) continue;
            SCOPED_TRACE(std::string(damaged ? "damaged" : "whole") +
                         (inTransaction ? ", in a transaction" : ", outside a transaction"));
            TClient b(Main());
            if (damaged) Db->Execute("ALTER TABLE " + table + " RENAME TO \"PartEventAway\"");
            std::lock_guard storageLock(*b.Storage);
            TSqlConnection& connection = b.Storage->GetConnection();
            if (inTransaction) connection.BeginRead();
            std::vector<std::string> log;
            connection.SetStatementLog([&](const std::string& text) { log.push_back(text); });
            std::set<int64_t> found;
            {
                TSelectObjectTypesQuery query(connection, b.Storage->GetMainMetadata(),
                                              {&b.Database().FindPartByName(name)->GetMetadata()},
                                              &b.Database());
                query.SelectTypes(_PartEvent);
                query.OrderBy(_PartEvent_Text);
                query.OrderBy(TSqlColumnRef::ObjectId());
                query.SetReadsEveryRow(true);
                TTypeReader& reader = query.GetTypeReader();
                ASSERT_NO_THROW(query.Execute());
                while (reader.ReadNext())
                    found.insert(reader.GetCurrentObjectId().Value);
            }
            connection.SetStatementLog({});
            EXPECT_EQ(found, damaged ? std::set<int64_t>() : made);
            if (IsPostgres() && !inTransaction) {
                ASSERT_EQ(log.size(), 1u) << StrJoin(log, "; ");
                EXPECT_TRUE(log[0].starts_with("SELECT ")) << log[0];
            }
            const auto unavailable = b.Database().GetUnavailableParts();
            EXPECT_EQ(unavailable.contains(name), damaged);
            EXPECT_EQ(connection.InTransaction(), inTransaction);
            EXPECT_EQ(connection.QueryValue("SELECT 7").AsInt64(), 7);
            if (inTransaction) connection.Commit();
            if (damaged)
                Db->Execute("ALTER TABLE \"" + name + "\".\"PartEventAway\" RENAME TO \"PartEvent\"");
        }
}

// A part damaged deep inside, met by a query over several parts after it has given rows: the rows given
// stay, the rest of that part is left out and the part named, and the query goes on with the other
// parts, in order, each row once, up to its limit; on the storage's connection or one of its own, ids
// or whole objects.
TEST_F(DatabasePartsTest, AQueryThatMeetsADamagedPageAfterItsFirstRowsGoesOnWithTheOtherParts) {
    const auto madeParts = MakeParts(2);
    const std::string whole = madeParts[0], damaged = madeParts[1];
    constexpr int PerPart = 300;
    std::map<std::string, std::vector<int64_t>> idsOf; // newest first
    {
        TClient a(Main());
        std::vector<std::pair<TPartEvent*, std::string>> made;
        a.InTransaction([&] {
            // Interleaved: the read by id goes from one part to the other and back.
            for (int i = 0; i < 2 * PerPart; ++i) {
                const std::string& name = i % 2 ? damaged : whole;
                auto* event = TOBPersistent::New<TPartEvent>(a.Storage, [&](TPartEvent& e) {
                    e.FText = name + " event " + std::to_string(1000 + i) + std::string(80, '.');
                });
                a.Database().FindPartByName(name)->BindObject(event);
                made.emplace_back(event, name);
            }
        });
        for (const auto& [event, name] : made)
            idsOf[name].insert(idsOf[name].begin(), event->GetObjectId().Value);
    }
    const std::vector<int64_t>& wholeIds = idsOf[whole];
    const std::vector<int64_t>& damagedIds = idsOf[damaged];
    const std::string schema = "\"" + damaged + "\".";
    if (IsPostgres()) {
        // Rows below the middle of the part fail to read as a damaged page does.
        Db->Execute("CREATE FUNCTION \"DamagedBelow\"(id bigint, bound bigint) RETURNS bigint AS $$ BEGIN "
                    "IF id < bound THEN RAISE EXCEPTION 'invalid page in block' USING ERRCODE = 'XX001'; "
                    "END IF; RETURN id; END $$ LANGUAGE plpgsql");
    } else {
        // A leaf page in the middle of the events' table turned into garbage: its newer rows read.
        const auto file = Folder() / (damaged + ".db");
        auto part = OpenSqlConnection("sqlite:" + file.string());
        part->QueryValue("PRAGMA wal_checkpoint(TRUNCATE)");
        std::vector<int64_t> leaves;
        for (auto rows = part->Query(
                 "SELECT pageno FROM dbstat WHERE name = 'PartEvent' AND pagetype = 'leaf' ORDER BY path");
             rows->Next();)
            leaves.push_back(rows->GetInt64(0));
        const int64_t size = part->QueryValue("PRAGMA page_size").AsInt64();
        part.reset();
        ASSERT_GE(leaves.size(), 4u);
        std::fstream bytes(file, std::ios::in | std::ios::out | std::ios::binary);
        const std::string garbage(static_cast<size_t>(size), '\xA5');
        bytes.seekp((leaves[leaves.size() / 2] - 1) * size);
        bytes.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    }
    auto damage = [&] {
        if (!IsPostgres()) return;
        // The rows read by id from the newest on, up to the middle of the part: its first page reads.
        Db->Execute("ALTER TABLE " + schema + "\"PartEvent\" RENAME TO \"PartEventWhole\"");
        Db->Execute("CREATE VIEW " + schema + "\"PartEvent\" AS SELECT * FROM " + schema +
                    "\"PartEventWhole\" WHERE \"DamagedBelow\"(\"ObjectId\", " +
                    std::to_string(damagedIds[PerPart / 2]) + ") IS NOT NULL");
    };
    auto restore = [&] {
        if (!IsPostgres()) return;
        Db->Execute("DROP VIEW " + schema + "\"PartEvent\"");
        Db->Execute("ALTER TABLE " + schema + "\"PartEventWhole\" RENAME TO \"PartEvent\"");
    };

    struct TCase {
        bool OwnConnection;
        int32_t Limit;
        bool Objects;
    };
    const std::vector<TCase> cases = {
        {false, 0, false}, {false, 450, false}, {false, 0, true}, {false, 450, true},
        {true, 0, false},  {true, 450, false},  {true, 0, true},  {true, 450, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.OwnConnection ? "a connection of its own" : "the storage's connection") +
                     ", limit " + std::to_string(c.Limit) + (c.Objects ? ", whole objects" : ", ids"));
        // Opened unchecked, as a large file is: the query is the first to meet the damage.
        TOBDatabase::QuickCheckLimit = 0;
        TClient b(Main());
        TOBDatabase::QuickCheckLimit = TOBDatabase::DefaultQuickCheckLimit;
        damage();
        const std::vector<const TMetadata*> parts{&b.Database().FindPartByName(damaged)->GetMetadata(),
                                                  &b.Database().FindPartByName(whole)->GetMetadata()};
        std::vector<int64_t> found;
        {
            std::lock_guard storageLock(*b.Storage);
            TSqlConnection& connection = b.Storage->GetConnection();
            std::unique_ptr<TSelectObjectsQuery> objects;
            std::unique_ptr<TSelectObjectTypesQuery> ids;
            TOBADOQuery* query = nullptr;
            if (c.Objects) {
                objects = c.OwnConnection ? std::make_unique<TSelectObjectsQuery>(*b.Storage)
                                          : std::make_unique<TSelectObjectsQuery>(
                                                connection, b.Storage->GetMainMetadata(), *b.Storage, parts);
                objects->SelectObjects(_PartEvent);
                query = objects.get();
            } else {
                ids = c.OwnConnection ? std::make_unique<TSelectObjectTypesQuery>(*b.Storage)
                                      : std::make_unique<TSelectObjectTypesQuery>(
                                            connection, b.Storage->GetMainMetadata(), parts, &b.Database());
                ids->SelectTypes(_PartEvent);
                query = ids.get();
            }
            query->OrderBy(TSqlColumnRef::ObjectId(), true);
            query->SetTopRowCount(c.Limit);
            if (c.Objects) {
                TObjectReader& reader = objects->GetObjectReader();
                ASSERT_NO_THROW(query->Execute());
                ASSERT_NO_THROW(while (reader.ReadNext())
                                    found.push_back(reader.GetCurrentObject()->GetObjectId().Value));
            } else {
                TTypeReader& reader = ids->GetTypeReader();
                ASSERT_NO_THROW(query->Execute());
                ASSERT_NO_THROW(while (reader.ReadNext()) found.push_back(reader.GetCurrentObjectId().Value));
            }
            query->SetPrepared(false);
        }
        // In order, each once; of the damaged part its newest rows only, read before the damage; of the
        // other, every row up to the limit.
        EXPECT_TRUE(std::is_sorted(found.begin(), found.end(), std::greater<>()));
        EXPECT_EQ(std::adjacent_find(found.begin(), found.end()), found.end());
        std::vector<int64_t> fromDamaged, fromWhole;
        for (int64_t id : found)
            (std::find(damagedIds.begin(), damagedIds.end(), id) != damagedIds.end() ? fromDamaged
                                                                                     : fromWhole)
                .push_back(id);
        // Met in the middle of the file's rows by a read without a limit (a limited one, and a server's
        // statement, sort what they read before their first row).
        if (!IsPostgres() && !c.Limit) {
            EXPECT_FALSE(fromDamaged.empty());
        }
        EXPECT_LT(fromDamaged.size(), damagedIds.size());
        EXPECT_TRUE(std::equal(fromDamaged.begin(), fromDamaged.end(), damagedIds.begin()));
        const size_t wholeCount =
            c.Limit ? std::min<size_t>(wholeIds.size(), c.Limit - fromDamaged.size()) : wholeIds.size();
        EXPECT_EQ(fromWhole, std::vector<int64_t>(wholeIds.begin(), wholeIds.begin() + wholeCount));
        const auto unavailable = b.Database().GetUnavailableParts();
        const auto named = unavailable.find(damaged);
        ASSERT_NE(named, unavailable.end());
        EXPECT_TRUE(named->second.starts_with(DamagedPartMessage(damaged))) << named->second;
        restore();
    }
}

// A change of another client's to an object in a part that is found damaged when this client reloads
// it: the pass fails naming the part, and the object stays as it was, not taken for deleted, while the
// part is left out; restored, the part is taken in and the change arrives.
TEST_F(DatabasePartsTest, AnObjectInADamagedPartIsKeptAsItIsUntilThePartIsRestored) {
    const auto madeParts = MakeParts(2);
    const std::string whole = madeParts[0], damaged = madeParts[1];
    TObjectId id;
    std::unique_ptr<TClient> a = std::make_unique<TClient>(Main());
    TPartEvent* event = nullptr;
    a->InTransaction([&] {
        for (const std::string& name : {whole, damaged}) {
            event = TOBPersistent::New<TPartEvent>(a->Storage, [&](TPartEvent& e) { e.FText = name; });
            a->Database().FindPartByName(name)->BindObject(event);
        }
    });
    id = event->GetObjectId();
    TADOStorageNotifier::BackgroundCheckingEnabled = false;
    TClient b(Main());
    TADOStorageNotifier::BackgroundCheckingEnabled = true;
    TPartEvent* const held = dynamic_cast<TPartEvent*>(b.Storage->GetObject(id));
    ASSERT_NE(held, nullptr);
    a->InTransaction([&] { event->SetText("changed"); });
    a.reset();

    const std::string schema = "\"" + damaged + "\".";
    const auto file = Folder() / (damaged + ".db");
    if (IsPostgres()) {
        Db->Execute("ALTER TABLE " + schema + "\"PartEvent\" RENAME TO \"PartEventAway\"");
    } else {
        // The events' table's first page turned into garbage; the file as it was kept as the backup.
        auto part = OpenSqlConnection("sqlite:" + file.string());
        part->QueryValue("PRAGMA wal_checkpoint(TRUNCATE)");
        const int64_t page =
            part->QueryValue("SELECT rootpage FROM sqlite_master WHERE name = 'PartEvent'").AsInt64();
        const int64_t size = part->QueryValue("PRAGMA page_size").AsInt64();
        part.reset();
        std::filesystem::copy_file(file, Folder() / (damaged + ".whole"));
        std::fstream bytes(file, std::ios::in | std::ios::out | std::ios::binary);
        const std::string garbage(static_cast<size_t>(size), '\xA5');
        bytes.seekp((page - 1) * size);
        bytes.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    }
    const std::string problem = DamagedPartMessage(damaged);
    // The pass that meets the damage fails with the part named; the ones after it go on without it.
    try {
        b.Storage->GetNotifier().ProcessNewModifications();
        ADD_FAILURE() << "the pass met no damage";
    } catch (const ESqlError& error) {
        EXPECT_TRUE(std::string(error.what()).starts_with(problem)) << error.what();
    }
    const auto unavailable = b.Database().GetUnavailableParts();
    ASSERT_TRUE(unavailable.count(damaged));
    EXPECT_TRUE(unavailable.at(damaged).starts_with(problem)) << unavailable.at(damaged);
    for (int pass = 0; pass < 2; ++pass)
        EXPECT_NO_THROW(b.Storage->GetNotifier().ProcessNewModifications());
    // What the passes queued is applied.
    EXPECT_TRUE(WaitInStorage(*b.Storage, [&] { return b.Storage->GetRestoringQueueSize() == 0; }));
    {
        std::lock_guard storageLock(*b.Storage);
        EXPECT_EQ(b.Storage->FindObject(id), held) << "taken for deleted";
        EXPECT_EQ(held->FText, damaged);
    }

    if (IsPostgres())
        Db->Execute("ALTER TABLE " + schema + "\"PartEventAway\" RENAME TO \"PartEvent\"");
    else
        std::filesystem::copy_file(Folder() / (damaged + ".whole"), file,
                                   std::filesystem::copy_options::overwrite_existing);
    b.Database().SetRecheckInterval(std::chrono::milliseconds(0));
    EXPECT_TRUE(WaitInStorage(*b.Storage, [&] { return b.Database().GetUnavailableParts().empty(); }));
    EXPECT_TRUE(WaitInStorage(*b.Storage, [&] {
        b.Storage->GetNotifier().ProcessNewModifications();
        auto* found = dynamic_cast<TPartEvent*>(b.Storage->FindObject(id));
        return found && found->FText == "changed";
    }));
}

// A part that was missing when the program started is taken in while it runs, once it is back.
TEST_F(DatabasePartsTest, AMissingPartIsTakenInOnceItIsRestored) {
    const std::string name = MakePart();
    {
        TClient a(Main());
        a.InTransaction([&] {
            auto* event = TOBPersistent::New<TPartEvent>(a.Storage, [](TPartEvent& e) { e.FText = "kept"; });
            a.Database().FindPartByName(name)->BindObject(event);
        });
    }
    const auto file = Folder() / (name + ".db");
    const auto away = Folder() / (name + ".away");
    if (IsPostgres())
        Db->Execute("ALTER SCHEMA \"" + name + "\" RENAME TO \"" + name + "_away\"");
    else
        std::filesystem::rename(file, away);

    TClient b(Main());
    ASSERT_EQ(b.Database().GetUnavailableParts().count(name), 1u);
    auto events = [&] {
        std::lock_guard storageLock(*b.Storage);
        TSelectObjectTypesQuery query(b.Storage->GetConnection(), b.Storage->GetMainMetadata(),
                                      b.Database().GetEnabledAdditionalParts());
        query.SelectTypes(_PartEvent);
        return query.GetCount();
    };
    EXPECT_EQ(events(), 0);
    b.Database().SetRecheckInterval(std::chrono::milliseconds(0));
    // Still missing: looked at again, left out again.
    b.InTransaction([] {});
    EXPECT_EQ(b.Database().GetUnavailableParts().count(name), 1u);

    if (IsPostgres())
        Db->Execute("ALTER SCHEMA \"" + name + "_away\" RENAME TO \"" + name + "\"");
    else
        std::filesystem::rename(away, file);
    EXPECT_TRUE(WaitInStorage(*b.Storage, [&] { return b.Database().FindPartByName(name) != nullptr; }));
    EXPECT_TRUE(b.Database().GetUnavailableParts().empty());
    EXPECT_EQ(events(), 1);
}
