#include "../reports/EventModelFixture.h"
#include "core/access/AccessPoint.h"
#include "core/access/Door.h"
#include "core/access/DoorGroup.h"
#include "core/access/Room.h"
#include "core/access/RoomGroup.h"
#include "core/database/OBClient.h"
#include "core/database/objects/OBShortSet.h"
#include "core/database/objects/PersistentMonitor.h"
#include "core/database/schema/DatabaseLocker.h"
#include "core/database/schema/Metadata.h"
#include "core/database/sql/PgNotificationListener.h"
#include "core/database/sql/SqliteConnection.h"
#include "core/database/storage/ADOStorageNotifier.h"
#include "core/database/storage/DetachedParts.h"
#include "core/database/storage/OBADOQuery.h"
#include "core/database/storage/OBADOQueryReader.h"
#include "core/database/storage/OBDatabase.h"
#include "core/database/storage/OBDatabaseAttributes.h"
#include "core/events/ADOEventCollection.h"
#include "core/events/ADOEventLogStorage.h"
#include "core/events/CardHolderLocation.h"
#include "core/events/EventBatch.h"
#include "core/events/EventLogSettings.h"
#include "core/events/EventMessage.h"
#include "core/events/HardwareEvent.h"
#include "core/hardware/Controller.h"
#include "core/hardware/Input.h"
#include "core/hardware/PhysicalAccessPoint.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/hardware/Reader.h"
#include "core/model/Root.h"
#include "core/personnel/Card.h"
#include "core/personnel/CardHolder.h"
#include "core/personnel/Person.h"
#include "core/personnel/PersonGroup.h"
#include "core/personnel/Personnel.h"
#include "core/registry/KordRegistry.h"
#include "core/settings/Settings.h"
#include "core/time/DateTime.h"
#include "core/time/Schedule.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <unistd.h>

using namespace kord;
using namespace kord::test;

namespace {

class EventLogTest : public EventModelTest {
protected:
    void ConfigureDriver(TTestControllerDriver& driver) override {
        driver.InputCaptions = {"1", "2", "3", "4"};
    }

    void TearDown() override {
        HeldEvents.clear();
        EventModelTest::TearDown();
    }

    TADOEventLogStorage& Logs() { return ADOEventLogStorage(); }

    // The rows of the event table of a part.
    int64_t StoredEvents(TADOEventLog& log) {
        std::lock_guard lock(*Client->Storage);
        return Client->Storage->GetConnection()
            .QueryValue("SELECT count(*) FROM " +
                        log.GetPart().GetMetadata().GetTableNameForClass(_HardwareEvent))
            .AsInt64();
    }

    void StoreBatch(size_t count, double dateTime, const std::string& comment = {}) {
        TEventBatch decoded(*Client->Storage), batch(*Client->Storage);
        decoded.Add(dateTime, Controller, 8, "0000012345", 0);
        TEventBatchRow row = decoded.GetRows().back();
        row.Comment = comment;
        for (size_t i = 0; i < count; ++i)
            batch.Add(row);
        batch.Store();
    }

    // One event of each holder in turn from `day` on, a second apart (events alike within a
    // millisecond are read as one), told apart by their comments; their times go to the front of
    // `stored` (newest first).
    using THolderTimes = std::map<TCardHolder*, std::vector<double>>;
    TCardHolder* NewPerson(const std::string& name) {
        TCardHolder* holder = nullptr;
        Client->InTransaction([&] { holder = TCardHolder::Create<TPerson>(Personnel, name, nullptr); });
        return holder;
    }
    void StoreHoldersEvents(double day, const std::vector<TCardHolder*>& holders, THolderTimes& stored) {
        TEventBatch decoded(*Client->Storage), batch(*Client->Storage);
        decoded.Add(day, Controller, 8, "0000012345", 0);
        TEventBatchRow row = decoded.GetRows().back();
        int second = 0;
        for (TCardHolder* holder : holders) {
            row.DateTime = day + ++second / 86400.0;
            stored[holder].insert(stored[holder].begin(), row.DateTime);
            row.CardHolder = holder;
            row.Comment = holder->GetName();
            batch.Add(row);
        }
        batch.Store();
    }

    // Keeps an event made in a transaction alive past its end.
    THardwareEvent* Hold(THardwareEvent* event) {
        HeldEvents.push_back(std::make_unique<TOBUseGuard>(event));
        return event;
    }

    std::vector<std::unique_ptr<TOBUseGuard>> HeldEvents;
};

TEST_F(EventLogTest, ControllerCodesDecodeIntoMessagesReadersAndSenders) {
    TReader* first = Controller->GetReaders(0);
    TReader* second = Controller->GetReaders(1);
    struct TCase {
        int32_t Code, Aux, Message;
        TReader* Reader;
        TModelObject* Sender;
    } cases[] = {
        // Entry/exit pairs: without a door the even code, whichever reader reported it.
        {8, 0, 8, first, first->GetAccessPoint()},
        {9, 0, 8, second, second->GetAccessPoint()},
        {11, 0, 10, second, second->GetAccessPoint()},
        {109, 0, 109, first, first->GetAccessPoint()},
        {110, 0, 109, second, second->GetAccessPoint()},
        // Card-container fullness: the percent from the low byte of aux.
        {141, 75, 19341, nullptr, nullptr},
        {141, 75 + 256, 19341, nullptr, nullptr},
        // Inputs by aux, then by its second byte; an input the controller lacks leaves the sender.
        {62, 0x0200, 62, nullptr, Controller->GetInputs(1)},
        {62, 3, 62, nullptr, Controller->GetInputs(2)},
        {62, 9, 62, nullptr, nullptr},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Code);
        SCOPED_TRACE(c.Aux);
        const TDecodedEvent decoded = THardwareEvent::DecodeCodeToMessage(Controller, c.Code, c.Aux);
        ASSERT_NE(decoded.Message, nullptr);
        EXPECT_EQ(decoded.Message->GetCode(), c.Message);
        EXPECT_EQ(decoded.Reader, c.Reader);
        if (c.Sender || c.Reader) {
            EXPECT_EQ(decoded.Sender, c.Sender ? c.Sender : c.Reader);
        }
    }
    EXPECT_EQ(THardwareEvent::DecodeCodeToMessage(Controller, 250, 0).Message, UnknownMessage);
    EXPECT_EQ(LC_CT_FULLNESS_EX(100), 25741);
    EXPECT_EQ(LC_SCHEVENT_EX(2, 1), 126 + 2 * 256 + 65536);
}

TEST_F(EventLogTest, EventsGoIntoTheCurrentPartAndARegisteredEventIsNotCountedTwice) {
    THardwareEvent* event = nullptr;
    const double when = EncodeDate(2026, 3, 2) + 0.5;
    Client->InTransaction([&] {
        event = THardwareEvent::Create(Client->Storage, when, Controller, 88, "", 0);
        ASSERT_NE(Logs().GetPendingLog(), nullptr);
        const int64_t size = Logs().GetPendingLog()->GetEstimatedSize();
        EventCollection->RegisterEvent(event);
        EXPECT_EQ(Logs().GetPendingLog()->GetEstimatedSize(), size);
    });
    EXPECT_TRUE(Controller->GetTamperAlarm());
    // An input's reported state becomes its state.
    TInput* input = Controller->GetInputs(1);
    Client->InTransaction([&] { THardwareEvent::Create(Client->Storage, when, Controller, 63, "", 2); });
    EXPECT_EQ(input->GetMode(), imBroken);
    Client->InTransaction([&] { THardwareEvent::Create(Client->Storage, when, Controller, 62, "", 2); });
    EXPECT_EQ(input->GetMode(), imNormal);
    ASSERT_EQ(Logs().GetEventLogCount(), 1u);
    TADOEventLog& current = *Logs().GetCurrentLog();
    EXPECT_EQ(StoredEvents(current), 3);
    EXPECT_DOUBLE_EQ(current.GetFinish(), when);
    // A stored event registered again stays where it is.
    Client->InTransaction([&] { EventCollection->RegisterEvent(event); });
    EXPECT_EQ(StoredEvents(current), 3);

    auto found = EventCollection->FindEventsBySender(Controller, TimeUniversum, 0);
    ASSERT_TRUE(found->MoveNext());
    EXPECT_EQ(found->GetEvent()->GetObjectId(), event->GetObjectId());
    EXPECT_EQ(found->GetEvent()->GetMsg()->GetCode(), 88);
    ASSERT_TRUE(found->MoveNext());
    EXPECT_EQ(found->GetEvent()->GetSender(), input);
    ASSERT_TRUE(found->MoveNext());
    EXPECT_FALSE(found->MoveNext());
    // The input's own events.
    auto ofInput = EventCollection->FindEventsBySender(input, TimeUniversum, 1);
    ASSERT_TRUE(ofInput->MoveNext());
    EXPECT_EQ(ofInput->GetEvent()->GetMsg()->GetCode(), 63);
    EXPECT_FALSE(ofInput->MoveNext());
}

// A program that lets its root go and connects again (a new logon) gets an event log over its new
// storage's parts, not one still pointing into the storage that is gone.
TEST_F(EventLogTest, AConnectionAfterTheRootWasLetGoGetsAnEventLogOfItsOwn) {
    Logs().Finalize();
    const auto connect = [&] {
        DatabaseClient().Connect("tester", "secret", OwnDatabase());
        DoInTransaction([] { Root().Initialize(DatabaseClient().GetStorage()); }, "", true);
        ASSERT_EQ(static_cast<TOBStorage*>(Logs().GetStorage()), &DatabaseClient().GetStorage());
    };
    connect();
    Root().Reset();
    DatabaseClient().Disconnect();
    EXPECT_FALSE(Logs().Initialized());
    connect();
    Root().Reset();
    DatabaseClient().Disconnect();
}

TEST_F(EventLogTest, APartPastTheSizeLimitIsFollowedByANewOneAtTheEndOfTheTransaction) {
    StoreBatch(10, EncodeDate(2026, 3, 2));
    ASSERT_EQ(Logs().GetEventLogCount(), 1u);
    TADOEventLog* first = Logs().GetCurrentLog();
    Client->InTransaction([&] { Logs().GetSettings()->SetMaximalFileSizeMB(1); });
    // 2,200 events with long comments pass a megabyte by the estimate.
    StoreBatch(2200, EncodeDate(2026, 3, 3), std::string(255, 'c'));
    ASSERT_EQ(Logs().GetEventLogCount(), 2u);
    EXPECT_EQ(&Logs().GetEventLog(1), first);
    EXPECT_EQ(StoredEvents(*first), 2210);
    StoreBatch(5, EncodeDate(2026, 3, 4));
    EXPECT_EQ(StoredEvents(*Logs().GetCurrentLog()), 5);
    EXPECT_EQ(StoredEvents(*first), 2210);
}

// A current part that a query finds damaged takes no more events: the next batch and the next event
// alone go to a new part, which the queries read beside the other parts. Restored, the damaged part is
// read again beside the new one.
TEST_F(EventLogTest, EventsGoToANewPartOnceTheCurrentOneIsFoundDamaged) {
    StoreBatch(1, EncodeDate(2026, 3, 2));
    ASSERT_EQ(Logs().GetEventLogCount(), 1u);
    TADOEventLog* const damaged = Logs().GetCurrentLog();
    const std::string name = damaged->GetPart().GetName();
    const std::string table = damaged->GetPart().GetMetadata().GetTableNameForClass(_HardwareEvent);
    std::filesystem::path file, whole;
    {
        std::lock_guard lock(*Client->Storage);
        TSqlConnection& connection = Client->Storage->GetConnection();
        if (IsPostgres()) {
            // A table gone reads as damage on a server.
            connection.Execute("ALTER TABLE " + table + " RENAME TO \"HardwareEventAway\"");
        } else {
            // The events' table's page turned into garbage, the file's header whole; the part's log
            // is written into the file first, and a commit after tells every connection to read the file
            // anew.
            file = SqlitePartFileName(dynamic_cast<TSqliteConnection&>(connection).GetMainFileName(), name);
            whole = file.string() + ".whole";
            auto part = OpenSqlConnection("sqlite:" + file.string());
            part->QueryValue("PRAGMA wal_checkpoint(TRUNCATE)");
            std::filesystem::copy_file(file, whole);
            const int64_t page =
                part->QueryValue("SELECT rootpage FROM sqlite_master WHERE name = 'HardwareEvent'").AsInt64();
            const int64_t size = part->QueryValue("PRAGMA page_size").AsInt64();
            {
                std::fstream bytes(file, std::ios::in | std::ios::out | std::ios::binary);
                const std::string garbage(static_cast<size_t>(size), '\xA5');
                bytes.seekp((page - 1) * size);
                bytes.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
            }
            part->Execute("PRAGMA user_version = 1");
        }
    }
    auto read = [&] {
        std::vector<double> times;
        auto found = EventCollection->FindEventsByDateTime({FutureInfinity, PastInfinity}, 0);
        while (found->MoveNext())
            times.push_back(found->GetEvent()->GetDateTime());
        return times;
    };
    EXPECT_TRUE(read().empty());
    EXPECT_EQ(Client->Database().GetUnavailableParts().count(name), 1u);

    StoreBatch(1, EncodeDate(2026, 3, 3));
    ASSERT_EQ(Logs().GetEventLogCount(), 2u);
    EXPECT_NE(Logs().GetCurrentLog(), damaged);
    Client->InTransaction(
        [&] { THardwareEvent::Create(Client->Storage, EncodeDate(2026, 3, 4), Controller, 88, "", 0); });
    ASSERT_EQ(Logs().GetEventLogCount(), 2u);
    EXPECT_EQ(StoredEvents(*Logs().GetCurrentLog()), 2);
    EXPECT_EQ(read(), (std::vector<double>{EncodeDate(2026, 3, 4), EncodeDate(2026, 3, 3)}));

    {
        std::lock_guard lock(*Client->Storage);
        if (IsPostgres())
            Client->Storage->GetConnection().Execute("ALTER TABLE \"" + name +
                                                     "\".\"HardwareEventAway\" RENAME TO \"HardwareEvent\"");
        else
            std::filesystem::copy_file(whole, file, std::filesystem::copy_options::overwrite_existing);
    }
    Client->Database().SetRecheckInterval(std::chrono::milliseconds(0));
    EXPECT_TRUE(
        WaitInStorage(*Client->Storage, [&] { return Client->Database().GetUnavailableParts().empty(); }));
    EXPECT_EQ(read(),
              (std::vector<double>{EncodeDate(2026, 3, 4), EncodeDate(2026, 3, 3), EncodeDate(2026, 3, 2)}));
    std::lock_guard lock(*Client->Storage);
    EXPECT_EQ(Client->Storage->GetConnection().QueryValue("SELECT count(*) FROM " + table).AsInt64(), 1);
}

TEST_F(EventLogTest, APartWhoseNewestEventIsPastTheAgeLimitIsDropped) {
    StoreBatch(3, EncodeDate(2023, 1, 31) + 14.0 / 24);
    Client->InTransaction([&] { Logs().SwitchToNewLog(); });
    ASSERT_EQ(Logs().GetEventLogCount(), 2u);
    StoreBatch(3, CurrentDateTime());
    EXPECT_FALSE(Logs().GetSettings()->IsOutdatedFileDeletionRequired(EncodeDate(2023, 1, 31),
                                                                      EncodeDate(2024, 1, 30)));
    Client->InTransaction([&] {
        Logs().GetSettings()->SetOutdatedFileDeletionEnabled(true);
        EXPECT_TRUE(Logs().GetSettings()->IsOutdatedFileDeletionRequired(EncodeDate(2023, 1, 31) + 0.5,
                                                                         EncodeDate(2024, 1, 31)));
    });
    // The checks of the next transaction drop the old part once it commits.
    Client->InTransaction([&] { Logs().CheckLogs(); });
    ASSERT_EQ(Logs().GetEventLogCount(), 1u);
    EXPECT_EQ(Client->Database().GetAdditionalPartCount(), 1u);
    EXPECT_EQ(StoredEvents(*Logs().GetCurrentLog()), 3);
}

TEST_F(EventLogTest, OldPartsBeyondWhatOneConnectionAttachesAreReadAndDroppedByAgeToo) {
    const double old = EncodeDate(2023, 1, 31) + 14.0 / 24;
    StoreBatch(3, old);
    // More parts than SQLite attaches to the storage's connection: the oldest are reached on their own.
    for (int i = 0; i < 11; ++i)
        Client->InTransaction([&] { Logs().SwitchToNewLog(); });
    StoreBatch(2, CurrentDateTime());
    ASSERT_EQ(Logs().GetEventLogCount(), 12u);
    TADOEventLog& oldest = Logs().GetEventLog(11);
    if (!IsPostgres()) {
        EXPECT_FALSE(Client->Database().IsPartAttached(oldest.GetPart().GetName()));
    }
    {
        // The settings window's list of parts with their spans.
        std::lock_guard lock(*Client->Storage);
        Logs().ReloadEventLogParameters();
    }
    double start = 0, finish = 0;
    oldest.GetEventsInterval(start, finish);
    EXPECT_DOUBLE_EQ(start, old);
    EXPECT_DOUBLE_EQ(finish, old);
    // Every part but the current is outdated: the oldest for its age, the others for having no events.
    Client->InTransaction([&] { Logs().GetSettings()->SetOutdatedFileDeletionEnabled(true); });
    Client->InTransaction([&] { Logs().CheckLogs(); });
    ASSERT_EQ(Logs().GetEventLogCount(), 1u);
    EXPECT_EQ(Client->Database().GetAdditionalPartCount(), 1u);
    EXPECT_EQ(StoredEvents(*Logs().GetCurrentLog()), 2);
}

TEST_F(EventLogTest, ABatchThatFailsInTheMiddleStoresNothing) {
    StoreBatch(1, EncodeDate(2026, 3, 2));
    TADOEventLog& current = *Logs().GetCurrentLog();
    TEventBatch batch(*Client->Storage);
    for (int i = 0; i < 700; ++i)
        batch.Add(EncodeDate(2026, 3, 2), Controller, 8, "0000012345", 0);
    // The second statement's rows hold a text no column keeps.
    TEventBatchRow bad = batch.GetRows().back();
    bad.Comment = std::string("\xff\xfe", 2);
    batch.Add(bad);
    EXPECT_THROW(batch.Store(), std::exception);
    EXPECT_EQ(StoredEvents(current), 1);
    EXPECT_EQ(batch.GetCount(), 701u);
    // The storage goes on: a good batch is stored whole.
    TEventBatch good(*Client->Storage);
    for (int i = 0; i < 150; ++i)
        good.Add(EncodeDate(2026, 3, 2), Controller, 9, "", 0);
    EXPECT_EQ(good.Store().size(), 150u);
    EXPECT_EQ(StoredEvents(current), 151);
}

TEST_F(EventLogTest, ABatchSetsTheStatesItsCodesImplyAndSavesThemWithItsEvents) {
    const double when = EncodeDate(2026, 3, 2);
    TEventBatch batch(*Client->Storage);
    batch.Add(when, Controller, 88, "", 0); // tamper alarm
    batch.Add(when, Controller, 79, "", 0); // mains power failure
    batch.Add(when, Controller, 81, "", 0); // battery low
    batch.Add(when, Controller, 63, "", 2); // input 2 broken
    EXPECT_EQ(batch.Store().size(), 4u);
    EXPECT_TRUE(Controller->GetTamperAlarm());
    EXPECT_TRUE(Controller->GetMainsPowerFailure());
    EXPECT_EQ(Controller->GetBatteryLevel(), cblLowCritical);
    EXPECT_EQ(Controller->GetInputs(1)->GetMode(), imBroken);
    EXPECT_EQ(StoredEvents(*Logs().GetCurrentLog()), 4);
    // Stored: a client that never held the controller reads the states.
    const TObjectId controllerId = Controller->GetObjectId();
    TClient other(OwnDatabase());
    other.InTransaction([&] {
        auto* there = other.Storage->GetObjectAs<TController>(controllerId);
        ASSERT_NE(there, nullptr);
        EXPECT_TRUE(there->GetTamperAlarm());
        EXPECT_TRUE(there->GetMainsPowerFailure());
        EXPECT_EQ(there->GetBatteryLevel(), cblLowCritical);
    });
    // A failing batch leaves the states as they were.
    TEventBatch failing(*Client->Storage);
    failing.Add(when, Controller, 89, "", 0);
    TEventBatchRow bad = failing.GetRows().back();
    bad.Comment = std::string("\xff\xfe", 2);
    failing.Add(bad);
    EXPECT_THROW(failing.Store(), std::exception);
    EXPECT_TRUE(Controller->GetTamperAlarm());
    EXPECT_EQ(StoredEvents(*Logs().GetCurrentLog()), 4);
}

TEST_F(EventLogTest, ABatchLeavesAChangeRowPerEventForOtherClientsAndCountsThemAsSeenItself) {
    std::atomic<int> notifications{0};
    std::unique_ptr<TPgNotificationListener> listener;
    if (IsPostgres()) {
        listener = std::make_unique<TPgNotificationListener>(
            OwnDatabase(), Client->Storage->GetNotifier().Notification().Channel, [&] { ++notifications; });
        ASSERT_TRUE(listener->IsListening());
    }
    const int32_t typeId = GetTypeId(_HardwareEvent);
    auto other = OpenSqlConnection(OwnDatabase());
    auto connectionId = [&] {
        std::lock_guard lock(*Client->Storage);
        return Client->Storage->GetLocker().GetConnectionId();
    };
    auto lastOf = [&](int64_t connection) {
        return other
            ->QueryValue("SELECT \"LastModificationId\" FROM \"OBConnection\" WHERE \"ConnectionId\" = $1",
                         {connection})
            .AsInt64();
    };
    auto newest = [&] {
        return other->QueryValue("SELECT COALESCE(max(\"ModificationId\"), 0) FROM \"OBModification\"")
            .AsInt64();
    };
    // Two statements' worth of rows: the newest change row is the second one's.
    for (size_t count : {600u, 3u}) {
        SCOPED_TRACE(count);
        const int64_t before = newest();
        TEventBatch batch(*Client->Storage);
        for (size_t i = 0; i < count; ++i)
            batch.Add(EncodeDate(2026, 3, 2), Controller, 8, "0000012345", 0);
        const std::vector<TObjectId> ids = batch.Store();
        ASSERT_EQ(ids.size(), count);

        std::vector<int64_t> changed;
        auto rows = other->Query("SELECT \"ObjectId\" FROM \"OBModification\" WHERE \"ModificationId\" > $1 "
                                 "AND \"TypeId\" = $2 AND \"Kind\" = $3 ORDER BY \"ObjectId\"",
                                 {before, typeId, static_cast<int64_t>(mkConstruction)});
        while (rows->Next())
            changed.push_back(rows->GetInt64(0));
        std::vector<int64_t> stored;
        for (const TObjectId& id : ids)
            stored.push_back(id.Value);
        EXPECT_EQ(changed, stored);
        EXPECT_EQ(lastOf(connectionId()), newest());
        EXPECT_EQ(Client->Storage->GetNotifier().GetLastModificationId(), newest());
    }
    if (listener) {
        EXPECT_TRUE(WaitFor([&] { return notifications.load() >= 1; }));
    }
    // The other clients found this one quiet for too long and dropped its row: the batch registers it
    // again.
    const int64_t dropped = connectionId();
    other->Execute("DELETE FROM \"OBConnection\" WHERE \"ConnectionId\" = $1", {dropped});
    StoreBatch(2, EncodeDate(2026, 3, 3));
    EXPECT_NE(connectionId(), dropped);
    EXPECT_EQ(other
                  ->QueryValue("SELECT count(*) FROM \"OBConnection\" WHERE \"ConnectionId\" = $1",
                               {connectionId()})
                  .AsInt64(),
              1);
}

TEST_F(EventLogTest, AnotherClientFollowingTheLogIsToldOfEveryNewEventInAnyPart) {
    StoreBatch(1, EncodeDate(2026, 3, 1));
    const auto ready =
        std::filesystem::temp_directory_path() / ("kord-event-follower-" + std::to_string(getpid()));
    std::filesystem::remove(ready);
    const pid_t follower = StartTestProgram("kord_event_follower", {OwnDatabase(), ready.string(), "6"});
    ASSERT_GT(follower, 0);
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(ready); }));
    const double when = EncodeDate(2026, 3, 2);
    StoreBatch(4, when);
    Client->InTransaction([&] { THardwareEvent::Create(Client->Storage, when, Controller, 88, "", 0); });
    // A new part, and an event in it, that the follower learns of together.
    Client->InTransaction([&] { Logs().SwitchToNewLog(); });
    Client->InTransaction([&] { THardwareEvent::Create(Client->Storage, when, Controller, 89, "", 0); });
    ASSERT_EQ(Logs().GetEventLogCount(), 2u);
    EXPECT_TRUE(ClientProcessSucceeded(follower));
    std::filesystem::remove(ready);
}

TEST_F(EventLogTest, EntryAndExitCodesFollowTheDoorsEntranceAndExit) {
    TPhysicalAccessPoint* first = Controller->GetReaders(0)->GetAccessPoint();
    TPhysicalAccessPoint* second = Controller->GetReaders(1)->GetAccessPoint();
    TPhysicalDoor* door = nullptr;
    Client->InTransaction([&] { door = AddTwoSidedDoor("Main door"); });
    ASSERT_EQ(door->GetPhysicalEntrance(), first);
    ASSERT_EQ(door->GetPhysicalExit(), second);
    auto code = [&](int32_t reported) {
        return THardwareEvent::DecodeCodeToMessage(Controller, reported, 0).Message->GetCode();
    };
    // The second reader serves the exit: its exit codes stay.
    EXPECT_EQ(code(9), 9);
    EXPECT_EQ(code(11), 11);
    EXPECT_EQ(code(8), 8);
    // Turned round: the second reader serves the entrance, the first the exit.
    Client->InTransaction([&] {
        door->SetPhysicalExit(nullptr);
        door->SetPhysicalEntrance(second);
        door->SetPhysicalExit(first);
    });
    ASSERT_EQ(door->GetPhysicalEntrance(), second);
    ASSERT_EQ(door->GetPhysicalExit(), first);
    EXPECT_EQ(code(9), 8);
    EXPECT_EQ(code(99), 98);
    EXPECT_EQ(code(8), 9);
    EXPECT_EQ(code(10), 11);
}

TEST_F(EventLogTest, AGrantingAtADoorMovesItsHolderUnlessTheLookupFindsTheDoorStayedClosed) {
    TPhysicalDoor* door = nullptr;
    TRoom* hall = nullptr;
    TCardHolder* anna = nullptr;
    Client->InTransaction([&] {
        door = TModelObject::Create<TPhysicalDoor>(Doors, "Main door");
        door->SetController(Controller);
        hall = TModelObject::Create<TRoom>(Rooms, "Hall");
        hall->GetEntrances()->Add(door->GetEntrance());
        anna = TCardHolder::Create<TPerson>(Personnel, "Anna", nullptr);
        TCard::Create(Cards, "Tessornet_01 card", "0000012345")->SetCardHolder(anna);
    });
    TPhysicalAccessPoint* entrance = door->GetPhysicalEntrance();
    ASSERT_EQ(entrance, Controller->GetReaders(0)->GetAccessPoint());
    const double t0 = EncodeDate(2026, 3, 2) + 0.5, second = 1.0 / 86400;
    THardwareEvent *passed = nullptr, *kept = nullptr;
    Client->InTransaction([&] {
        passed = THardwareEvent::Create(Client->Storage, t0, Controller, 8, "0000012345", 0);
        kept = THardwareEvent::Create(Client->Storage, t0 + 100 * second, Controller, 8, "0000012345", 0);
        // Code 36 ("door remained closed") one second after the second pass.
        THardwareEvent::Create(Client->Storage, t0 + 101 * second, Controller, 36, "", 0);
    });
    TOBUseGuard usePassed(passed), useKept(kept);
    ASSERT_EQ(passed->GetSender(), entrance);
    ASSERT_EQ(passed->GetCardHolder(), anna);
    EXPECT_TRUE(passed->IsGranting());
    TMotion motion;
    // With the default settings (no lookup of complex events) a granting is a passage as it stands:
    // nothing is searched for, so a cancellation after it goes unseen.
    for (const bool lookup : {false, true}) {
        SCOPED_TRACE(lookup ? "complex event lookup" : "default settings");
        Client->InTransaction([&] { Settings->SetComplexEventLookupEnabled(lookup); });
        motion = {};
        ASSERT_TRUE(THardwareEvent::GetMotion(passed, motion));
        EXPECT_EQ(motion.CardHolder, anna);
        EXPECT_EQ(motion.RoomEntered, hall);
        EXPECT_EQ(motion.RoomLeft, nullptr);
        EXPECT_DOUBLE_EQ(motion.DateTime, t0);
        EXPECT_EQ(THardwareEvent::GetMotion(kept, motion), !lookup);
    }
}

TEST_F(EventLogTest, DeletedObjectsTakeTheirEventsOrTheirReferencesWithThem) {
    TPersonGroup* office = nullptr;
    TCardHolder *anna = nullptr, *bert = nullptr;
    TCard *annasCard = nullptr, *bertsCard = nullptr;
    TController* other = nullptr;
    Client->InTransaction([&] {
        office = TCardHolder::Create<TPersonGroup>(Personnel, "Office", nullptr);
        anna = TCardHolder::Create<TPerson>(Personnel, "Anna", office);
        bert = TCardHolder::Create<TPerson>(Personnel, "Bert", nullptr);
        annasCard = TCard::Create(Cards, "Tessornet_01 card", "0000012345");
        annasCard->SetCardHolder(anna);
        bertsCard = TCard::Create(Cards, "Tessornet_02 card", "0000054321");
        bertsCard->SetCardHolder(bert);
        auto driver = std::make_shared<TTestControllerDriver>(20, "Dravo62");
        other = TController::Create(Devices, "Tessornet_02", driver, nullptr, 2, 2, 0x0105);
    });
    const double t0 = EncodeDate(2026, 3, 2);
    Client->InTransaction([&] {
        THardwareEvent::Create(Client->Storage, t0, Controller, 8, "0000012345", 0);       // Anna's
        THardwareEvent::Create(Client->Storage, t0 + 0.1, Controller, 8, "0000054321", 0); // Bert's
        THardwareEvent::Create(Client->Storage, t0 + 0.2, other, 88, "", 0); // the other controller's
    });
    TADOEventLog& log = *Logs().GetCurrentLog();
    ASSERT_EQ(StoredEvents(log), 3);
    // The group stands for its members; a device for what it reported.
    THardwareEvent::DeleteObjectEvents({office, other});
    EXPECT_EQ(StoredEvents(log), 1);
    // A deleted card leaves the event without card.
    THardwareEvent::DeleteObjectEvents({bertsCard});
    auto events = EventCollection->FindEventsByDateTime(TimeUniversum, 0);
    ASSERT_TRUE(events->MoveNext());
    EXPECT_EQ(events->GetEvent()->GetCardHolder(), bert);
    std::lock_guard lock(*Client->Storage);
    EXPECT_TRUE(Client->Storage->GetConnection()
                    .QueryValue("SELECT \"Card\" FROM " +
                                log.GetPart().GetMetadata().GetTableNameForClass(_HardwareEvent))
                    .IsNull());
}

// The deletion of objects' events may come after the objects are gone (the desktop deletes the objects
// first): what it needs is taken while they live, and a destroyed object is refused without being read.
TEST_F(EventLogTest, ObjectEventsAreDeletedByWhatWasTakenWhileTheObjectsLived) {
    TCardHolder* anna = nullptr;
    TCard* annasCard = nullptr;
    Client->InTransaction([&] {
        anna = TCardHolder::Create<TPerson>(Personnel, "Anna", nullptr);
        annasCard = TCard::Create(Cards, "Tessornet_01 card", "0000012345");
        annasCard->SetCardHolder(anna);
    });
    StoreBatch(2, EncodeDate(2026, 3, 2));
    TEventBatch other(*Client->Storage);
    other.Add(EncodeDate(2026, 3, 2) + 0.1, Controller, 88, "", 0);
    other.Store();
    TADOEventLog& log = *Logs().GetCurrentLog();
    ASSERT_EQ(StoredEvents(log), 3);
    const auto parties = THardwareEvent::TObjectEventParties::Of({anna, annasCard});
    EXPECT_EQ(parties.CardHolders, TObjectIdDynArray{anna->GetObjectId()});
    EXPECT_EQ(parties.Cards, TObjectIdDynArray{annasCard->GetObjectId()});
    Client->InTransaction([&] {
        annasCard->Destroy();
        anna->Destroy();
    });
    ASSERT_FALSE(PersistentMonitor().IsLive(anna)) << "the test needs the holder gone from memory";
    try {
        THardwareEvent::DeleteObjectEvents({anna});
        ADD_FAILURE() << "a destroyed object was taken";
    } catch (const EInvalidOperation& e) {
        EXPECT_STREQ(e.what(), SObjectEventsOfDestroyedObject);
    }
    EXPECT_EQ(StoredEvents(log), 3);
    THardwareEvent::DeleteObjectEvents(parties);
    EXPECT_EQ(StoredEvents(log), 1) << "the other controller's event stays";
}

// A cardholder whose events are still in memory can be deleted: the events in memory let go of the
// holder, and the stored event, read again, names no holder.
TEST_F(EventLogTest, EventsInMemoryDoNotBlockDeletingTheirHolder) {
    TCardHolder* anna = nullptr;
    Client->InTransaction([&] {
        anna = TCardHolder::Create<TPerson>(Personnel, "Anna", nullptr);
        TCard::Create(Cards, "Tessornet_01 card", "0000012345")->SetCardHolder(anna);
    });
    THardwareEvent* held = nullptr;
    Client->InTransaction([&] {
        held = Hold(
            THardwareEvent::Create(Client->Storage, EncodeDate(2026, 3, 2), Controller, 8, "0000012345", 0));
    });
    ASSERT_EQ(held->GetCardHolder(), anna);
    const TObjectId eventId = held->GetObjectId();
    Client->InTransaction([&] { anna->Destroy(); });
    EXPECT_EQ(held->GetCardHolder(), nullptr);
    HeldEvents.clear();
    ASSERT_EQ(Client->Storage->FindObject(eventId), nullptr);
    auto events = EventCollection->FindEventsByDateTime(TimeUniversum, 0);
    ASSERT_TRUE(events->MoveNext());
    EXPECT_EQ(events->GetEvent()->GetObjectId(), eventId);
    EXPECT_EQ(events->GetEvent()->GetCardHolder(), nullptr);
    EXPECT_NE(events->GetEvent()->GetCard(), nullptr) << "the card stays, without a holder";
}

// An event that is not in memory is made from its row: every stored field, its references bound to
// the live objects, and it stays the storage's one object of its id.
TEST_F(EventLogTest, AnEventReadFromItsRowHoldsWhatWasStored) {
    TCardHolder* anna = nullptr;
    TCard* card = nullptr;
    Client->InTransaction([&] {
        anna = TCardHolder::Create<TPerson>(Personnel, "Anna", nullptr);
        card = TCard::Create(Cards, "Tessornet_01 card", "0000012345");
        card->SetCardHolder(anna);
    });
    const double t0 = EncodeDate(2026, 3, 2) + 0.25;
    TEventBatch decoded(*Client->Storage);
    decoded.Add(t0, Controller, 8, "0000012345", 0);
    const TEventBatchRow expected = decoded.GetRows().back();
    ASSERT_EQ(expected.Card, card);
    ASSERT_NE(expected.Sender, nullptr);
    StoreBatch(1, t0, "Tessornet_01 front door");
    auto events = EventCollection->FindEventsByDateTime(TimeUniversum, 0);
    ASSERT_TRUE(events->MoveNext());
    THardwareEvent* event = events->GetEvent();
    EXPECT_EQ(event->GetStorage(), Client->Storage);
    EXPECT_EQ(Client->Storage->FindObject(event->GetObjectId()), event);
    EXPECT_DOUBLE_EQ(event->GetDateTime(), t0);
    EXPECT_EQ(event->GetDevice(), Controller);
    EXPECT_EQ(event->GetMsg(), expected.Message);
    EXPECT_EQ(event->GetSender(), expected.Sender);
    EXPECT_EQ(event->GetCardCode(), "0000012345");
    EXPECT_EQ(event->GetCard(), card);
    EXPECT_EQ(event->GetCardHolder(), anna);
    EXPECT_EQ(event->GetComment(), "Tessornet_01 front door");
    // Read again while held: the same object.
    auto again = EventCollection->FindEventByObjectId(event->GetObjectId());
    ASSERT_TRUE(again->MoveNext());
    EXPECT_EQ(again->GetEvent(), event);
    EXPECT_FALSE(events->MoveNext());
}

// Two windows whose queries take turns find their events in memory still: each enumeration is given
// the query that ran its selection last, whose reader holds that run's events, instead of the one the
// other window's runs used (which let go of them).
TEST_F(EventLogTest, QueriesTakingTurnsKeepTheirEventsInMemory) {
    const double day = EncodeDate(2026, 3, 2);
    for (int i = 0; i < 3; ++i) {
        StoreBatch(1, day + i / 86400.0, "first " + std::to_string(i));
        StoreBatch(1, day + 1 + i / 86400.0, "second " + std::to_string(i));
    }
    const TInterval first{day + 0.5, day}, second{day + 1.5, day + 1};
    auto read = [](std::unique_ptr<TEventEnumerator> events) {
        std::vector<TObjectId> ids;
        while (events->MoveNext())
            ids.push_back(events->GetEvent()->GetObjectId());
        return ids;
    };
    const std::vector<TObjectId> firstIds = read(EventCollection->FindEventsByDateTime(first, 20));
    ASSERT_EQ(firstIds.size(), 3u);
    for (int refresh = 0; refresh < 2; ++refresh)
        ASSERT_EQ(read(EventCollection->FindEventsByDateTime(second, 20)).size(), 3u);
    for (TObjectId id : firstIds)
        EXPECT_NE(Client->Storage->FindObject(id), nullptr) << "the first window's event was let go";
    EXPECT_EQ(read(EventCollection->FindEventsByDateTime(first, 20)), firstIds);
}

// The object ids an enumeration answers, in order.
std::vector<int64_t> Ids(TEventEnumerator& events) {
    std::vector<int64_t> ids;
    while (events.MoveNext())
        ids.push_back(events.GetEvent()->GetObjectId().Value);
    return ids;
}

TEST_F(EventLogTest, QueriesCountsAndClearingCoverEveryPart) {
    const double t0 = EncodeDate(2026, 3, 2);
    THardwareEvent *older = nullptr, *newer = nullptr;
    Client->InTransaction([&] {
        older = Hold(THardwareEvent::Create(Client->Storage, t0, Controller, 88, "", 0));
        THardwareEvent::Create(Client->Storage, t0 + 0.1, Controller, 8, "0000012345", 0);
    });
    Client->InTransaction([&] { Logs().SwitchToNewLog(); });
    ASSERT_EQ(Logs().GetEventLogCount(), 2u);
    Client->InTransaction([&] {
        THardwareEvent::Create(Client->Storage, t0 + 0.2, Controller, 8, "0000012345", 0);
        newer = Hold(THardwareEvent::Create(Client->Storage, t0 + 0.3, Controller, 88, "", 0));
    });
    const int64_t olderId = older->GetObjectId().Value, newerId = newer->GetObjectId().Value;

    auto all = EventCollection->FindEventsByDateTime(TimeUniversum, 0);
    const std::vector<int64_t> ids = Ids(*all);
    ASSERT_EQ(ids.size(), 4u);
    EXPECT_EQ(ids.front(), olderId);
    EXPECT_EQ(ids.back(), newerId);
    // Newest first over a reversed interval, and the limit.
    auto latest = EventCollection->FindEventsByDateTime({FutureInfinity, PastInfinity}, 1);
    EXPECT_EQ(Ids(*latest), std::vector<int64_t>{newerId});

    for (int64_t id : {olderId, newerId}) {
        auto found = EventCollection->FindEventByObjectId(TObjectId{id});
        EXPECT_EQ(Ids(*found), std::vector<int64_t>{id});
    }
    EXPECT_TRUE(Ids(*EventCollection->FindEventByObjectId(TObjectId{newerId + 1000})).empty());

    EXPECT_EQ(EventCollection->CountEvents(TimeUniversum), 4);
    EXPECT_EQ(EventCollection->CountEvents({t0 + 0.05, t0 + 0.25}), 2);
    TSelectionBoundsList parts{{"stale", {}}};
    EXPECT_EQ(EventCollection->EstimateEventBounds({t0 + 0.05, t0 + 0.35}, parts), 3);
    ASSERT_EQ(parts.size(), 2u);
    int64_t lowest = INT64_MAX, highest = 0;
    for (const TPartSelectionBounds& part : parts) {
        EXPECT_NE(part.PartName, "stale");
        lowest = std::min(lowest, part.Bounds.MinObjectId);
        highest = std::max(highest, part.Bounds.MaxObjectId);
    }
    EXPECT_EQ(lowest, ids[1]);
    EXPECT_EQ(highest, newerId);

    EventCollection->Clear();
    EXPECT_EQ(EventCollection->CountEvents(TimeUniversum), 0);
    EXPECT_EQ(StoredEvents(Logs().GetEventLog(0)) + StoredEvents(Logs().GetEventLog(1)), 0);
}

TEST_F(EventLogTest, ALimitedQueryReadsTheNewestPartsOnlyUntilItHasItsRows) {
    const double first = EncodeDate(2026, 3, 1), second = first + 1, third = first + 2;
    StoreBatch(4, first);
    Client->InTransaction([&] { Logs().SwitchToNewLog(); });
    StoreBatch(3, second);
    Client->InTransaction([&] { Logs().SwitchToNewLog(); });
    StoreBatch(2, third);
    ASSERT_EQ(Logs().GetEventLogCount(), 3u);
    const std::string oldest =
        Logs().GetEventLog(2).GetPart().GetMetadata().GetTableNameForClass(_HardwareEvent);
    {
        // The event window's query: with a limit nothing is counted (no estimate); without one the
        // parts' id ranges give it.
        auto limited = EventCollection->FindEventsByDateTime({FutureInfinity, PastInfinity}, 2);
        ASSERT_TRUE(limited->MoveNext());
        EXPECT_EQ(limited->GetEstimatedCount(), 0);
        auto all = EventCollection->FindEventsByDateTime({FutureInfinity, PastInfinity}, 0);
        ASSERT_TRUE(all->MoveNext());
        EXPECT_EQ(all->GetEstimatedCount(), 9);
    }
    std::lock_guard lock(*Client->Storage);
    TSqlConnection& connection = Client->Storage->GetConnection();
    std::vector<std::string> statements;
    connection.SetStatementLog([&](const std::string& text) { statements.push_back(text); });
    // The times of the newest events, newest first, as the event window asks for them.
    auto newest = [&](int32_t limit) {
        statements.clear();
        TSelectObjectsQuery query(connection, Client->Storage->GetMainMetadata(), *Client->Storage,
                                  Client->Database().GetEnabledAdditionalParts());
        query.SelectObjects(_HardwareEvent);
        query.OrderBy(_CommonEvent_DateTime, true);
        query.OrderBy(TSqlColumnRef::ObjectId(), true);
        query.SetTopRowCount(limit);
        TObjectReader& reader = query.GetObjectReader();
        query.Execute();
        std::vector<double> times;
        while (reader.ReadNext())
            times.push_back(dynamic_cast<THardwareEvent*>(reader.GetCurrentObject())->GetDateTime());
        query.SetPrepared(false);
        return times;
    };
    // Rows are read from the oldest part (the statements that bound their rows name it).
    auto readsOldest = [&] {
        return std::any_of(statements.begin(), statements.end(), [&](const std::string& text) {
            return text.find(oldest) != std::string::npos && text.find("LIMIT") != std::string::npos;
        });
    };
    EXPECT_EQ(newest(2), (std::vector<double>{third, third}));
    EXPECT_FALSE(readsOldest());
    EXPECT_EQ(newest(5), (std::vector<double>{third, third, second, second, second}));
    EXPECT_FALSE(readsOldest());
    EXPECT_EQ(newest(7), (std::vector<double>{third, third, second, second, second, first, first}));
    EXPECT_TRUE(readsOldest());
    // The newest part gave two rows of the seven: on a server the two older parts are read in one
    // statement (a round trip less), in SQLite each in its own (cheaper there than their union).
    EXPECT_EQ(std::count_if(statements.begin(), statements.end(),
                            [](const std::string& text) { return text.find("LIMIT") != std::string::npos; }),
              connection.Engine() == seSqlite ? 3 : 2);
    connection.SetStatementLog({});
}

TEST_F(EventLogTest, LimitedQueriesForOneHolderAfterAnotherEachFindTheirOwnEvents) {
    TCardHolder* anna = NewPerson("Anna");
    TCardHolder* boris = NewPerson("Boris");
    // Three parts, each with events of both, told apart by their comments.
    const double first = EncodeDate(2026, 3, 1);
    THolderTimes stored;
    for (int part = 0; part < 3; ++part) {
        if (part > 0) Client->InTransaction([&] { Logs().SwitchToNewLog(); });
        StoreHoldersEvents(first + part, {anna, boris, anna, boris}, stored);
    }
    // The same query shape again and again, over the same parts, with another holder each time.
    for (TCardHolder* holder : {anna, boris, anna, boris, anna})
        for (int32_t limit : {1, 3, 6}) {
            auto found =
                EventCollection->FindEventsByCardHolder(holder, {FutureInfinity, PastInfinity}, limit);
            std::vector<double> times;
            while (found->MoveNext()) {
                EXPECT_EQ(found->GetEvent()->GetComment(), holder->GetName()) << "limit " << limit;
                times.push_back(found->GetEvent()->GetDateTime());
            }
            const std::vector<double>& expected = stored[holder];
            ASSERT_EQ(expected.size(), 6u);
            EXPECT_EQ(times, std::vector<double>(expected.begin(), expected.begin() + limit))
                << holder->GetName() << ", limit " << limit;
        }
    // Up to a time: the same shape run after run with other values, each run finding by its own.
    for (TCardHolder* holder : {anna, boris, anna})
        for (double upTo : {first + 1.5, first + 2.5, first + 0.5, first + 1.5}) {
            auto found = EventCollection->FindEventsByCardHolder(holder, {upTo, PastInfinity}, 3);
            std::vector<double> times;
            while (found->MoveNext())
                times.push_back(found->GetEvent()->GetDateTime());
            std::vector<double> expected;
            for (double time : stored[holder])
                if (time <= upTo && expected.size() < 3) expected.push_back(time);
            EXPECT_EQ(times, expected) << holder->GetName() << ", up to day " << upTo - first;
        }
}

TEST_F(EventLogTest, LimitedQueriesOverPartsBeyondOneConnectionFindTheirEventsAsPartsAreAdded) {
    TCardHolder* anna = NewPerson("Anna");
    TCardHolder* boris = NewPerson("Boris");
    const double first = EncodeDate(2026, 3, 1);
    THolderTimes stored;
    auto storePart = [&](int day) { StoreHoldersEvents(first + day, {anna, boris}, stored); };
    // More parts than SQLite attaches to one connection, one event of each holder in each: the
    // oldest a limited query needs are read on connections of their own.
    int days = 0;
    for (; days < 13; ++days) {
        if (days > 0) Client->InTransaction([&] { Logs().SwitchToNewLog(); });
        storePart(days);
    }
    auto check = [&](const char* when) {
        for (TCardHolder* holder : {anna, boris, anna, boris})
            for (int32_t limit : {12, 3}) {
                auto found =
                    EventCollection->FindEventsByCardHolder(holder, {FutureInfinity, PastInfinity}, limit);
                std::vector<double> times;
                while (found->MoveNext()) {
                    EXPECT_EQ(found->GetEvent()->GetComment(), holder->GetName()) << when;
                    times.push_back(found->GetEvent()->GetDateTime());
                }
                const std::vector<double>& expected = stored[holder];
                EXPECT_EQ(times, std::vector<double>(expected.begin(), expected.begin() + limit))
                    << when << ": " << holder->GetName() << ", limit " << limit;
            }
    };
    check("first");
    // A new part moves every part one place on.
    Client->InTransaction([&] { Logs().SwitchToNewLog(); });
    storePart(days++);
    check("after a new part");
}

TEST_F(EventLogTest, ALimitedQueryStoppedAtItsLimitStartsAgainAtItsFirstRow) {
    const double first = EncodeDate(2026, 3, 1);
    for (int part = 0; part < 2; ++part) {
        if (part > 0) Client->InTransaction([&] { Logs().SwitchToNewLog(); });
        // A second apart: events alike within a millisecond are read as one.
        for (int second = 0; second < 3; ++second)
            StoreBatch(1, first + part + second / 86400.0);
    }
    const TInterval newestFirst{FutureInfinity, PastInfinity};
    const std::vector<int64_t> expected = Ids(*EventCollection->FindEventsByDateTime(newestFirst, 0));
    ASSERT_EQ(expected.size(), 6u);
    const std::vector<int64_t> newestTwo(expected.begin(), expected.begin() + 2);
    // Stopped by its limit, the query's rows are not read to their end: run again, and in the next
    // enumerations (which take the query back from the storage), they start at the first row.
    auto limited = EventCollection->FindEventsByDateTime(newestFirst, 2);
    EXPECT_EQ(Ids(*limited), newestTwo);
    limited->Reset();
    EXPECT_EQ(Ids(*limited), newestTwo);
    limited.reset();
    for (int32_t limit : {2, 1, 4})
        EXPECT_EQ(Ids(*EventCollection->FindEventsByDateTime(newestFirst, limit)),
                  std::vector<int64_t>(expected.begin(), expected.begin() + limit))
            << "limit " << limit;
}

TEST_F(EventLogTest, AnEventStoredTwiceIsReadOnceUnlessDuplicatesAreSelected) {
    const double t0 = EncodeDate(2026, 3, 2) + 0.5, second = 1.0 / 86400;
    // Two identical events, then two more a second later, then one with another comment.
    StoreBatch(2, t0);
    StoreBatch(2, t0 + second);
    StoreBatch(1, t0 + second, "again");
    auto count = [] {
        auto events = EventCollection->FindEventsByDateTime(TimeUniversum, 0);
        return Ids(*events).size();
    };
    // The first event is not remembered: its twin comes too; of the later pair only the first.
    EXPECT_EQ(count(), 4u);
    ASSERT_TRUE(KordRegistry().SetBoolean("", "EnableDuplicatedEventsSelection", true));
    EXPECT_EQ(count(), 5u);
    ASSERT_TRUE(KordRegistry().SetBoolean("", "EnableDuplicatedEventsSelection", false));
}

TEST_F(EventLogTest, AnEventIsPassedOverWhenItRepeatsAnyEventAnsweredWithTheSameTime) {
    const double t0 = EncodeDate(2026, 3, 2) + 0.5, t1 = t0 + 1.0 / 86400;
    StoreBatch(1, t0, "earlier");
    // In the order stored (their ids): a repeat of the event before the last one answered, too.
    for (const char* comment : {"a", "b", "a", "b", "c"})
        StoreBatch(1, t1, comment);
    auto comments = [](const TInterval& interval) {
        std::vector<std::string> read;
        auto events = EventCollection->FindEventsByDateTime(interval, 0);
        while (events->MoveNext())
            read.push_back(events->GetEvent()->GetComment());
        return read;
    };
    EXPECT_EQ(comments(TimeUniversum), (std::vector<std::string>{"earlier", "a", "b", "c"}));
    // Newest first the first event answered ("c") is not remembered; the repeats still go.
    EXPECT_EQ(comments({FutureInfinity, PastInfinity}), (std::vector<std::string>{"c", "b", "a", "earlier"}));
}

TEST_F(EventLogTest, TheDuplicateFilterRefusesAControllerEventSeenBefore) {
    const double t0 = EncodeDate(2026, 3, 2) + 0.5;
    EXPECT_TRUE(THardwareEvent::IsUniqueEvent(t0, Controller, 8, "0000012345", 0));
    EXPECT_FALSE(THardwareEvent::IsUniqueEvent(t0, Controller, 8, "0000012345", 0));
    // Differing only in aux.
    EXPECT_TRUE(THardwareEvent::IsUniqueEvent(t0, Controller, 8, "0000012345", 1));
    ASSERT_TRUE(KordRegistry().SetBoolean("", "DisableDuplicatedEventsInsertion", false));
    // Off: nothing refused, nothing remembered.
    const double t1 = t0 + 0.01;
    EXPECT_TRUE(THardwareEvent::IsUniqueEvent(t0, Controller, 8, "0000012345", 0));
    EXPECT_TRUE(THardwareEvent::IsUniqueEvent(t1, Controller, 8, "0000012345", 0));
    ASSERT_TRUE(KordRegistry().SetBoolean("", "DisableDuplicatedEventsInsertion", true));
    EXPECT_TRUE(THardwareEvent::IsUniqueEvent(t1, Controller, 8, "0000012345", 0));
    EXPECT_FALSE(THardwareEvent::IsUniqueEvent(t1, Controller, 8, "0000012345", 0));
}

TEST_F(EventLogTest, PartySetsMatchByListOrThroughTheirStoredItems) {
    TCardHolder *anna = nullptr, *bert = nullptr;
    TOBShortSet *small = nullptr, *large = nullptr;
    Client->InTransaction([&] {
        anna = TCardHolder::Create<TPerson>(Personnel, "Anna", nullptr);
        bert = TCardHolder::Create<TPerson>(Personnel, "Bert", nullptr);
        TCard::Create(Cards, "Tessornet_01 card", "0000012345")->SetCardHolder(anna);
        TCard::Create(Cards, "Tessornet_02 card", "0000054321")->SetCardHolder(bert);
        small = TOBShortSet::Create(Client->Storage, _CardHolder);
        large = TOBShortSet::Create(Client->Storage, _CardHolder);
        small->Add(anna);
        large->Add(anna);
        for (int i = 0; i < 399; ++i) {
            TCardHolder* other =
                TCardHolder::Create<TPerson>(Personnel, "Person " + std::to_string(i), nullptr);
            if (i < 298) small->Add(other);
            large->Add(other);
        }
    });
    ASSERT_EQ(small->GetCount(), 299);
    ASSERT_EQ(large->GetCount(), 400);
    ASSERT_TRUE(TEventParties(large).IsStored());
    ASSERT_FALSE(TEventParties(small).IsStored());
    const double t0 = EncodeDate(2026, 3, 2);
    THardwareEvent *annas = nullptr, *input = nullptr;
    Client->InTransaction([&] {
        annas = Hold(THardwareEvent::Create(Client->Storage, t0, Controller, 8, "0000012345", 0));
        THardwareEvent::Create(Client->Storage, t0 + 0.1, Controller, 8, "0000054321", 0); // Bert's
    });
    Client->InTransaction([&] { Logs().SwitchToNewLog(); });
    Client->InTransaction([&] {
        THardwareEvent::Create(Client->Storage, t0 + 0.2, Controller, 8, "0000012345", 0);
        input = Hold(THardwareEvent::Create(Client->Storage, t0 + 0.3, Controller, 63, "", 2));
    });
    ASSERT_EQ(input->GetSender(), Controller->GetInputs(1));
    for (TOBShortSet* set : {small, large}) {
        SCOPED_TRACE(set->GetCount());
        auto found =
            EventCollection->FindEventsByParties(set, nullptr, nullptr, nullptr, TimeUniversum, 0, true);
        const std::vector<int64_t> ids = Ids(*found);
        ASSERT_EQ(ids.size(), 2u);
        EXPECT_EQ(ids.front(), annas->GetObjectId().Value);
        // AND with a sender no event of the set has.
        TOBShortSet* senders = nullptr;
        Client->InTransaction([&] {
            senders = TOBShortSet::Create(Client->Storage, _ModelObject);
            senders->Add(Controller->GetInputs(1));
        });
        EXPECT_TRUE(Ids(*EventCollection->FindEventsByParties(set, nullptr, senders, nullptr, TimeUniversum,
                                                              0, false))
                        .empty());
        EXPECT_EQ(
            Ids(*EventCollection->FindEventsByParties(set, nullptr, senders, nullptr, TimeUniversum, 0, true))
                .size(),
            3u);
    }
    // An input's events from its device elements' query, from a start id on.
    TOBShortSet* elements = nullptr;
    Client->InTransaction([&] {
        elements = TOBShortSet::Create(Client->Storage, _ModelObject);
        elements->Add(Controller->GetInputs(1));
    });
    auto ofInput = EventCollection->FindEventsByDeviceElements(elements, TimeUniversum, 0, 0);
    EXPECT_EQ(Ids(*ofInput), std::vector<int64_t>{input->GetObjectId().Value});
    EXPECT_TRUE(Ids(*EventCollection->FindEventsByDeviceElements(elements, TimeUniversum,
                                                                 input->GetObjectId().Value + 1, 0))
                    .empty());
}

// The event window's query: a filter on a door, messages or cardholders, newest first up to its
// limit, over parts where the newest matches may lie in any part (the newest in the oldest part).
TEST_F(EventLogTest, AFilteredLimitedQueryAnswersTheNewestMatchesWhicheverPartsHoldThem) {
    TCardHolder* anna = NewPerson("Anna");
    TCardHolder* other = NewPerson("Boris");
    TCardHolder* clara = NewPerson("Clara");
    TModelObject* door = Controller->GetAccessPoints(0);
    TModelObject* secondDoor = Controller->GetAccessPoints(1);
    TModelObject* hall = nullptr;
    Client->InTransaction([&] { hall = AddTwoSidedDoor("Tessornet_01 hall"); });
    TEventMessage *usual = nullptr, *rare = nullptr;
    {
        TEventBatch decoded(*Client->Storage);
        decoded.Add(EncodeDate(2026, 3, 1), Controller, 8, "0000012345", 0);
        decoded.Add(EncodeDate(2026, 3, 1), Controller, 88, "", 0);
        usual = decoded.GetRows()[0].Message;
        rare = decoded.GetRows()[1].Message;
    }
    ASSERT_TRUE(usual && rare && usual != rare);
    struct TStored {
        double DateTime;
        TEventMessage* Message;
        TCardHolder* Holder;
        TModelObject* Sender;
        std::string Comment;
    };
    std::vector<TStored> stored;
    // Part by part (oldest first): the events of the door (d), of the rare message (m), of both (x),
    // of Anna (a), of Clara (c), of Clara with the rare message (y), of the second door (e) and of
    // the hall (h). Several values of one column take turns within and across the parts.
    const std::vector<std::vector<char>> parts = {
        {'d', 'd', 'm', 'd', 'a', '-', 'm', 'e'},
        {'-', 'a', '-', 'x', 'c', 'h', 'y'},
        {'e', '-', 'm', 'c', 'm', '-', 'd'},
        {'h', '-', 'y', 'a', 'e', 'c', '-'},
    };
    const double first = EncodeDate(2026, 3, 1);
    for (size_t part = 0; part < parts.size(); ++part) {
        if (part > 0) Client->InTransaction([&] { Logs().SwitchToNewLog(); });
        TEventBatch batch(*Client->Storage);
        for (size_t i = 0; i < parts[part].size(); ++i) {
            const char kind = parts[part][i];
            TEventBatchRow row;
            row.DateTime = first + static_cast<double>(part) + static_cast<double>(i + 1) / 86400.0;
            row.Device = Controller;
            row.Message = kind == 'm' || kind == 'x' || kind == 'y' ? rare : usual;
            row.CardHolder = kind == 'a' ? anna : kind == 'c' || kind == 'y' ? clara : other;
            row.Sender = kind == 'd' || kind == 'x' ? door
                         : kind == 'e'              ? secondDoor
                         : kind == 'h'              ? hall
                                                    : nullptr;
            row.Comment = "Tessornet_01 " + std::to_string(part) + "." + std::to_string(i);
            stored.push_back({row.DateTime, row.Message, row.CardHolder, row.Sender, row.Comment});
            batch.Add(row);
        }
        batch.Store();
    }
    ASSERT_EQ(Logs().GetEventLogCount(), parts.size());
    TOBShortSet *doors = nullptr, *messages = nullptr, *holders = nullptr, *devices = nullptr;
    TOBShortSet *threeSenders = nullptr, *twoMessages = nullptr, *twoHolders = nullptr;
    Client->InTransaction([&] {
        doors = TOBShortSet::Create(Client->Storage, _ModelObject);
        doors->Add(door);
        messages = TOBShortSet::Create(Client->Storage, _EventMessage);
        messages->Add(rare);
        holders = TOBShortSet::Create(Client->Storage, _CardHolder);
        holders->Add(anna);
        threeSenders = TOBShortSet::Create(Client->Storage, _ModelObject);
        for (TModelObject* sender : {door, secondDoor, hall})
            threeSenders->Add(sender);
        twoMessages = TOBShortSet::Create(Client->Storage, _EventMessage);
        twoMessages->Add(rare);
        twoMessages->Add(usual);
        twoHolders = TOBShortSet::Create(Client->Storage, _CardHolder);
        twoHolders->Add(anna);
        twoHolders->Add(clara);
        // A device as sender also finds the events it reported.
        devices = TOBShortSet::Create(Client->Storage, _ModelObject);
        devices->Add(Controller);
    });
    auto fromSenders = [&](const TStored& e) {
        return e.Sender == door || e.Sender == secondDoor || e.Sender == hall;
    };
    auto ofHolders = [&](const TStored& e) { return e.Holder == anna || e.Holder == clara; };
    struct TCase {
        const char* Name;
        TOBSet *Holders, *Messages, *Senders;
        int32_t Limit;
        std::function<bool(const TStored&)> Takes;
    };
    const std::vector<TCase> cases = {
        {"door", nullptr, nullptr, doors, 2, [&](const TStored& e) { return e.Sender == door; }},
        {"door, all", nullptr, nullptr, doors, 100, [&](const TStored& e) { return e.Sender == door; }},
        {"message", nullptr, messages, nullptr, 3, [&](const TStored& e) { return e.Message == rare; }},
        {"holder", holders, nullptr, nullptr, 2, [&](const TStored& e) { return e.Holder == anna; }},
        {"holder, all", holders, nullptr, nullptr, 100, [&](const TStored& e) { return e.Holder == anna; }},
        {"device", nullptr, nullptr, devices, 9, [](const TStored&) { return true; }},
        {"unfiltered", nullptr, nullptr, nullptr, 5, [](const TStored&) { return true; }},
        {"message and door", nullptr, messages, doors, 5,
         [&](const TStored& e) { return e.Message == rare && e.Sender == door; }},
        {"holder and message", holders, messages, nullptr, 5, [](const TStored&) { return false; }},
        // Several values of one column: each value's newest events, merged.
        {"three senders", nullptr, nullptr, threeSenders, 5, fromSenders},
        {"three senders, all", nullptr, nullptr, threeSenders, 100, fromSenders},
        {"two messages", nullptr, twoMessages, nullptr, 9, [](const TStored&) { return true; }},
        {"two holders", twoHolders, nullptr, nullptr, 4, ofHolders},
        {"two holders, all", twoHolders, nullptr, nullptr, 100, ofHolders},
        {"two messages and three senders", nullptr, twoMessages, threeSenders, 6, fromSenders},
        {"two holders and the rare message", twoHolders, messages, nullptr, 5,
         [&](const TStored& e) { return ofHolders(e) && e.Message == rare; }},
    };
    std::vector<TStored> newestFirst(stored.rbegin(), stored.rend());
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Name);
        std::vector<std::string> expected;
        for (const TStored& event : newestFirst)
            if (test.Takes(event) && expected.size() < static_cast<size_t>(test.Limit))
                expected.push_back(event.Comment);
        // Twice: the second run takes the order of the parts the first one found.
        for (int run = 0; run < 2; ++run) {
            auto found =
                EventCollection->FindEventsByParties(test.Holders, test.Messages, test.Senders, nullptr,
                                                     {FutureInfinity, PastInfinity}, test.Limit, false);
            std::vector<std::string> comments;
            while (found->MoveNext())
                comments.push_back(found->GetEvent()->GetComment());
            EXPECT_EQ(comments, expected) << "run " << run;
        }
    }
}

// A part made before an index was added to the events' table takes it when a program opens it.
TEST_F(EventLogTest, AnOlderPartWithoutTheMessageIndexTakesItWhenOpened) {
    StoreBatch(2, EncodeDate(2026, 3, 1));
    Client->InTransaction([&] { Logs().SwitchToNewLog(); });
    StoreBatch(2, EncodeDate(2026, 3, 2));
    const std::string part = Logs().GetEventLog(1).GetPart().GetName();
    const std::string index = TMetadata::MakeComplexIndexName(
        _HardwareEvent, static_cast<size_t>(_HardwareEvent_Msg_DateTime_Index));
    auto indexExists = [&](TClient& client) {
        std::lock_guard lock(*client.Storage);
        TSqlConnection& connection = client.Storage->GetConnection();
        const std::string sql =
            connection.Engine() == seSqlite
                ? "SELECT count(*) FROM \"" + part + "\".sqlite_master WHERE type = 'index' AND name = $1"
                : "SELECT count(*) FROM pg_indexes WHERE schemaname = $2 AND indexname = $1";
        TSqlParams params{TSqlValue(index)};
        if (connection.Engine() != seSqlite) params.emplace_back(part);
        return connection.QueryValue(sql, params).AsInt64() == 1;
    };
    ASSERT_TRUE(indexExists(*Client));
    {
        std::lock_guard lock(*Client->Storage);
        Client->Storage->GetConnection().Execute("DROP INDEX \"" + part + "\".\"" + index + "\"");
    }
    ASSERT_FALSE(indexExists(*Client));
    TClient second(OwnDatabase());
    EXPECT_TRUE(indexExists(second));
    // Its events are there as before.
    EXPECT_EQ(EventCollection->CountEvents(TimeUniversum), 4);
}

} // namespace

namespace {

// Ends the server's session of `connection` (the client's side not told) and waits until it is gone.
bool EndServerSession(TSqlConnection& admin, TSqlConnection& connection) {
    const int64_t pid = connection.QueryValue("SELECT pg_backend_pid()").AsInt64();
    admin.QueryValue("SELECT pg_terminate_backend($1::int)", {pid});
    // Gone from the server, and its end of the connection closed.
    return WaitFor([&] {
               return admin.QueryValue("SELECT count(*) FROM pg_stat_activity WHERE pid = $1", {pid})
                          .AsInt64() == 0;
           }) &&
           WaitFor([&] { return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; });
}

} // namespace

// The controller service's batches of events take the save's way through a lost connection: a batch
// after the server ended the session connects again first and is stored once.
TEST_F(EventLogTest, ABatchAfterTheSessionEndedConnectsAgainFirst) {
    if (!IsPostgres()) GTEST_SKIP() << "an embedded database has no connection to lose";
    auto store = [&](const std::string& comment) { StoreBatch(2, EncodeDate(2026, 3, 2), comment); };
    store("Tessornet_01 first");
    auto admin = Open();
    {
        std::lock_guard lock(*Client->Storage);
        ASSERT_TRUE(EndServerSession(*admin, Client->Storage->GetConnection()));
    }
    EXPECT_NO_THROW(store("Tessornet_01 second"));
    TADOEventLog& log = *Logs().GetCurrentLog();
    std::lock_guard lock(*Client->Storage);
    EXPECT_EQ(Client->Storage->GetConnection()
                  .QueryValue("SELECT count(*) FROM " +
                                  log.GetPart().GetMetadata().GetTableNameForClass(_HardwareEvent) +
                                  " WHERE \"Comment\" = $1",
                              {std::string("Tessornet_01 second")})
                  .AsInt64(),
              2);
}

// A batch whose connection is lost while its commit is on the way looks for its rows on a new
// connection: stored when the commit arrived, stored again when it did not. A failure reported either
// way would have the controller's records offered again, and stored twice had the commit arrived.
TEST_F(EventLogTest, ABatchWhoseCommitWasCutOffIsStoredOnce) {
    if (!IsPostgres()) GTEST_SKIP() << "an embedded database has no connection to lose";
    StoreBatch(1, EncodeDate(2026, 3, 2), "Tessornet_01 first");
    auto admin = Open();
    const struct {
        const char* Comment;
        bool Answered;
    } cases[] = {{"Tessornet_01 commit lost on its way", false},
                 {"Tessornet_01 answer to the commit lost", true}};
    TADOEventLog& log = *Logs().GetCurrentLog();
    const std::string table = log.GetPart().GetMetadata().GetTableNameForClass(_HardwareEvent);
    for (const auto& c : cases) {
        TEventBatch decoded(*Client->Storage), batch(*Client->Storage);
        decoded.Add(EncodeDate(2026, 3, 3), Controller, 8, "0000012345", 0);
        TEventBatchRow row = decoded.GetRows().back();
        row.Comment = c.Comment;
        for (int i = 0; i < 3; ++i) {
            row.DateTime += 1.0 / 86400;
            batch.Add(row);
        }
        bool cut = false;
        batch.SetCommitStep([&](bool answered) {
            if (answered != c.Answered || std::exchange(cut, true)) return;
            TSqlConnection& connection = Client->Storage->GetConnection();
            ASSERT_TRUE(EndServerSession(*admin, connection));
            // The client learns of the loss as it would waiting for the commit's answer.
            if (answered) connection.QueryValue("SELECT 1");
        });
        std::vector<TObjectId> ids;
        EXPECT_NO_THROW(ids = batch.Store()) << c.Comment;
        EXPECT_TRUE(cut) << c.Comment;
        EXPECT_EQ(ids.size(), 3u) << c.Comment;
        std::lock_guard lock(*Client->Storage);
        TSqlConnection& connection = Client->Storage->GetConnection();
        EXPECT_EQ(connection
                      .QueryValue("SELECT count(*) FROM " + table + " WHERE \"Comment\" = $1",
                                  {std::string(c.Comment)})
                      .AsInt64(),
                  3)
            << c.Comment;
        if (!ids.empty()) {
            EXPECT_FALSE(
                connection
                    .QueryValue("SELECT 1 FROM " + table + " WHERE \"ObjectId\" = $1", {ids.back().Value})
                    .IsNull())
                << c.Comment;
        }
    }
}
