// Opening an event window: its fill query, the newest 100 events of the log that its filter takes
// (FindEventsByParties with the filter's sets, newest first, joined with AND), and reading every event
// it answers. Six filters: none (unfiltered), one door's access point as sender (door, 1 % of the
// events), one message (message, 1 %), one cardholder (holder, 1 %), three senders (senders: the access
// point and two doors, 1 % each) and two messages (messages, 1 % each). Logs of 10,000 and 1,000,000
// events, in parts of the default size (parts=0: one part at these sizes) and in 100 parts.
//
// Beside each, in the same run and on the same database, the bare side: the driver alone doing the
// same work with plain SQL over the same parts, newest part first, one prepared statement per part
// ("WHERE column = ? ORDER BY DateTime DESC, ObjectId DESC LIMIT ?" with what is still missing; for
// several values "WHERE column IN (...)"), until it has its 100 rows. The queries take turns (Batch runs of
// one, then of the next, Turns times after a turn of warming up); a query's time is the median of its turns.
// Counters per filter F: F_ms, bare_F_ms, F_vs_bare (the bare time over ours), and in the large run
// scale_F (its time over the small run's: the goal is 2 or less).
#include "BareDriver.h"
#include "BenchDatabase.h"
#include "BenchSize.h"
#include "TakingTurns.h"
#include "core/access/Door.h"
#include "core/database/ADOClient.h"
#include "core/database/objects/OBShortSet.h"
#include "core/database/objects/OBTransaction.h"
#include "core/database/schema/Metadata.h"
#include "core/database/storage/DetachedParts.h"
#include "core/database/storage/OBADOStorage.h"
#include "core/database/storage/OBDatabase.h"
#include "core/events/ADOEventCollection.h"
#include "core/events/ADOEventLogStorage.h"
#include "core/events/EventBatch.h"
#include "core/events/EventEnumerator.h"
#include "core/events/EventMessage.h"
#include "core/hardware/Controller.h"
#include "core/hardware/PhysicalAccessPoint.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/hardware/TestControllerDriver.h"
#include "core/model/Root.h"
#include "core/personnel/Card.h"
#include "core/personnel/CardHolder.h"
#include "core/personnel/Person.h"
#include "core/personnel/Personnel.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <libpq-fe.h>
#include <map>
#include <sqlite3.h>

using namespace kord;

namespace {

const int ManyParts = bench::SizeOf(100, 10);
constexpr int Holders = 100;
constexpr int Turns = 11;
constexpr int Batch = 10;
constexpr int BatchRows = 5000;
constexpr int WindowSize = 100;

// The small run's times by engine and parts, then filter.
std::map<std::string, std::vector<double>> SmallTimes;

struct TFilter {
    std::string Name;
    TOBSet *Holders = nullptr, *Messages = nullptr, *Senders = nullptr;
    // The bare side's condition: the column and the values (none: unfiltered).
    std::string Column;
    std::vector<int64_t> Values;
};

// logParts 0: as the event log cuts it itself with the default settings.
void FillWindows(benchmark::State& state, const std::string& engine, const std::string& connectionString,
                 int events, int logParts) {
    TOBADOStorage::SetServiceAccount({"tester", "secret"});
    TADOClient client(connectionString);
    auto* storage = dynamic_cast<TOBADOStorage*>(client.Connect("tester", "secret"));
    TController* controller = nullptr;
    std::vector<TCardHolder*> holders;
    {
        TOBTransactionScope transaction(*storage);
        Root().Initialize(*storage);
        ADOEventLogStorage().Initialize(*storage);
        auto driver = std::make_shared<test::TTestControllerDriver>(20, "Dravo62");
        controller = TController::Create(Devices, "Tessornet_01", driver, nullptr, 1, 1, 0x0105);
        for (int i = 0; i < Holders; ++i)
            holders.push_back(
                TCardHolder::Create<TPerson>(Personnel, "Holder " + std::to_string(i), nullptr));
        transaction.Commit();
    }
    // A card at the reader, and an input's message for the rare one.
    TEventBatch decoded(*storage);
    decoded.Add(46083, controller, 8, "0000012345", 0);
    decoded.Add(46083, controller, 88, "", 0);
    const TEventBatchRow usual = decoded.GetRows()[0];
    TEventMessage* rareMessage = decoded.GetRows()[1].Message;
    // The door: the access point the usual events do not name.
    TModelObject* door = controller->GetAccessPoints(0);
    if (usual.Sender == door) door = controller->GetAccessPoints(1);
    if (!rareMessage || rareMessage == usual.Message || !door) {
        state.SkipWithError("The controller's messages or access points are not as expected");
        return;
    }
    // Two more senders and a second rare message, for the filters of several values.
    TModelObject *hall = nullptr, *lobby = nullptr;
    TEventMessage* alarm = nullptr;
    {
        TOBTransactionScope transaction(*storage);
        hall = TModelObject::Create<TPhysicalDoor>(Doors, "Tessornet_01 hall");
        lobby = TModelObject::Create<TPhysicalDoor>(Doors, "Tessornet_01 lobby");
        alarm = TEventMessage::Create(Messages, "Tessornet_01 alarm", 9001, 0);
        transaction.Commit();
    }

    // The same number of events in each part, one second apart.
    const int partCount = logParts > 0 ? logParts : 1;
    const int perPart = events / partCount;
    int stored = 0;
    TEventBatch batch(*storage);
    for (int part = 0; part < partCount; ++part) {
        if (part > 0) {
            TOBTransactionScope transaction(*storage);
            ADOEventLogStorage().SwitchToNewLog();
            transaction.Commit();
        }
        for (int first = 0; first < perPart; first += BatchRows) {
            const int count = std::min(BatchRows, perPart - first);
            for (int i = 0; i < count; ++i, ++stored) {
                TEventBatchRow row = usual;
                row.DateTime = 46083 + stored / 86400.0;
                row.CardHolder = holders[static_cast<size_t>(stored % Holders)];
                if (stored % 100 == 37) row.Message = rareMessage;
                if (stored % 100 == 38) row.Message = alarm;
                if (stored % 100 == 71) row.Sender = door;
                if (stored % 100 == 72) row.Sender = hall;
                if (stored % 100 == 73) row.Sender = lobby;
                batch.Add(row);
            }
            batch.Store();
        }
    }

    TOBShortSet *doors = nullptr, *messages = nullptr, *holderSet = nullptr, *senders = nullptr,
                *twoMessages = nullptr;
    TCardHolder* holder = holders[Holders / 2];
    {
        TOBTransactionScope transaction(*storage);
        doors = TOBShortSet::Create(storage, _ModelObject);
        doors->Add(door);
        messages = TOBShortSet::Create(storage, _EventMessage);
        messages->Add(rareMessage);
        holderSet = TOBShortSet::Create(storage, _CardHolder);
        holderSet->Add(holder);
        senders = TOBShortSet::Create(storage, _ModelObject);
        for (TModelObject* sender : {door, hall, lobby})
            senders->Add(sender);
        twoMessages = TOBShortSet::Create(storage, _EventMessage);
        twoMessages->Add(rareMessage);
        twoMessages->Add(alarm);
        transaction.Commit();
    }
    const std::vector<TFilter> filters = {
        {"unfiltered", nullptr, nullptr, nullptr, {}, {}},
        {"door",
         nullptr,
         nullptr,
         doors,
         TMetadata::GetColumnNameForField(_HardwareEvent_Sender),
         {door->GetObjectId().Value}},
        {"message",
         nullptr,
         messages,
         nullptr,
         TMetadata::GetColumnNameForField(_HardwareEvent_Msg),
         {rareMessage->GetObjectId().Value}},
        {"holder",
         holderSet,
         nullptr,
         nullptr,
         TMetadata::GetColumnNameForField(_HardwareEvent_CardHolder),
         {holder->GetObjectId().Value}},
        {"senders",
         nullptr,
         nullptr,
         senders,
         TMetadata::GetColumnNameForField(_HardwareEvent_Sender),
         {door->GetObjectId().Value, hall->GetObjectId().Value, lobby->GetObjectId().Value}},
        {"messages",
         nullptr,
         twoMessages,
         nullptr,
         TMetadata::GetColumnNameForField(_HardwareEvent_Msg),
         {rareMessage->GetObjectId().Value, alarm->GetObjectId().Value}},
    };
    // The bare side's condition: one value bound, several written out (object ids, numbers).
    auto bareWhere = [](const TFilter& filter, const std::string& placeholder) {
        if (filter.Column.empty()) return std::string();
        if (filter.Values.size() == 1) return " WHERE \"" + filter.Column + "\" = " + placeholder;
        std::string list;
        for (int64_t value : filter.Values)
            list += (list.empty() ? "" : ", ") + std::to_string(value);
        return " WHERE \"" + filter.Column + "\" IN (" + list + ")";
    };

    // The parts newest first, by their newest event.
    const bool pg = storage->GetConnection().Engine() == sePostgres;
    const std::string mainFile = pg ? std::string() : connectionString.substr(connectionString.find(':') + 1);
    std::unique_ptr<bench::TBarePg> barePg;
    if (pg) barePg = std::make_unique<bench::TBarePg>(connectionString);
    struct TPart {
        std::string Name, Table;
        double Newest = 0;
    };
    std::vector<TPart> parts;
    for (const TMetadata* part : storage->GetDatabase().GetEnabledAdditionalParts()) {
        TPart one{part->GetDatabaseName(), part->GetTableNameForClass(_HardwareEvent)};
        const std::string sql = "SELECT COALESCE(MAX(\"DateTime\"), 0) FROM " + one.Table;
        if (pg) {
            pg_result* result = barePg->Query(sql);
            one.Newest = std::stod(PQgetvalue(result, 0, 0));
            PQclear(result);
        } else {
            bench::TBareSqlite reader(mainFile);
            reader.Execute("ATTACH DATABASE '" + SqlitePartFileName(mainFile, one.Name) + "' AS \"" +
                           one.Name + "\"");
            sqlite3_stmt* statement = reader.Prepare(sql);
            sqlite3_step(statement);
            one.Newest = sqlite3_column_double(statement, 0);
        }
        parts.push_back(one);
    }
    std::sort(parts.begin(), parts.end(), [](const TPart& a, const TPart& b) { return a.Newest > b.Newest; });

    // The bare reads: each part's statement, newest part first, asking for what is still missing.
    std::vector<std::unique_ptr<bench::TBareSqlite>> connections;
    std::vector<std::function<int()>> bareReads;
    const std::string order = " ORDER BY \"DateTime\" DESC, \"ObjectId\" DESC LIMIT ";
    for (size_t f = 0; f < filters.size(); ++f) {
        const TFilter& filter = filters[f];
        if (pg) {
            std::vector<std::string> names;
            for (size_t i = 0; i < parts.size(); ++i) {
                const std::string name = "w" + std::to_string(f) + "_" + std::to_string(i);
                barePg->Prepare(name,
                                "SELECT * FROM " + parts[i].Table + bareWhere(filter, "$2") + order + "$1",
                                filter.Values.size() == 1 ? 2 : 1);
                names.push_back(name);
            }
            const std::string value =
                filter.Values.empty() ? std::string() : std::to_string(filter.Values[0]);
            const bool filtered = filter.Values.size() == 1;
            bareReads.push_back([&barePg, names, value, filtered] {
                int rows = 0;
                for (const std::string& name : names) {
                    const std::string missing = std::to_string(WindowSize - rows);
                    std::vector<const char*> values{missing.c_str()};
                    if (filtered) values.push_back(value.c_str());
                    rows += barePg->Read(name, values);
                    if (rows >= WindowSize) break;
                }
                return rows;
            });
        } else {
            // As many parts a connection as the library attaches.
            std::vector<std::pair<bench::TBareSqlite*, sqlite3_stmt*>> statements;
            int attached = 0, limit = 0;
            for (const TPart& part : parts) {
                if (connections.empty() || attached == limit) {
                    connections.push_back(std::make_unique<bench::TBareSqlite>(mainFile));
                    sqlite3_limit(connections.back()->Handle(), SQLITE_LIMIT_ATTACHED, 125);
                    limit = sqlite3_limit(connections.back()->Handle(), SQLITE_LIMIT_ATTACHED, -1);
                    attached = 0;
                }
                connections.back()->Execute("ATTACH DATABASE '" + SqlitePartFileName(mainFile, part.Name) +
                                            "' AS \"" + part.Name + "\"");
                ++attached;
                statements.emplace_back(connections.back().get(),
                                        connections.back()->Prepare("SELECT * FROM " + part.Table +
                                                                    bareWhere(filter, "?") + order + "?"));
            }
            std::vector<bench::TBareValue> values;
            if (filter.Values.size() == 1) values.emplace_back(filter.Values[0]);
            values.emplace_back(0);
            bareReads.push_back([statements, values]() mutable {
                int rows = 0;
                for (auto [connection, statement] : statements) {
                    values.back() = bench::TBareValue(WindowSize - rows);
                    rows += connection->Read(statement, values);
                    if (rows >= WindowSize) break;
                }
                return rows;
            });
        }
    }

    const TInterval newestFirst{FutureInfinity, PastInfinity};
    auto fill = [&](const TFilter& filter) {
        auto found = EventCollection->FindEventsByParties(filter.Holders, filter.Messages, filter.Senders,
                                                          nullptr, newestFirst, WindowSize, false);
        int rows = 0;
        while (found->MoveNext()) {
            benchmark::DoNotOptimize(found->GetEvent());
            ++rows;
        }
        return rows;
    };
    for (size_t f = 0; f < filters.size(); ++f) {
        const int ours = fill(filters[f]), bare = bareReads[f]();
        if (ours != WindowSize || bare != WindowSize) {
            state.SkipWithError(("The " + filters[f].Name + " window does not find its 100 events").c_str());
            return;
        }
    }
    for (auto _ : state) {
        std::vector<std::function<void()>> runs;
        for (size_t f = 0; f < filters.size(); ++f) {
            runs.push_back([&, f] { benchmark::DoNotOptimize(fill(filters[f])); });
            runs.push_back([&, f] { benchmark::DoNotOptimize(bareReads[f]()); });
        }
        const std::vector<double> times = bench::MillisecondsPerRun(runs, Turns, Batch);
        const std::string run = engine + "/" + std::to_string(logParts);
        std::vector<double> ourTimes;
        for (size_t f = 0; f < filters.size(); ++f) {
            const std::string& name = filters[f].Name;
            const double ours = times[2 * f], bare = times[2 * f + 1];
            ourTimes.push_back(ours);
            state.counters[name + "_ms"] = ours;
            state.counters["bare_" + name + "_ms"] = bare;
            state.counters[name + "_vs_bare"] = bare / ours;
            if (events != 10000 && SmallTimes.count(run))
                state.counters["scale_" + name] = ours / SmallTimes[run][f];
        }
        if (events == 10000) SmallTimes[run] = ourTimes;
        state.SetIterationTime(ourTimes.front() / 1000);
    }
    ADOEventLogStorage().Finalize();
    Root().Reset();
    Devices = nullptr;
    Cards = nullptr;
}

void BM_EventWindowFillSqlite(benchmark::State& state) {
    bench::WithSqliteDatabase("eventwindow", [&](const std::string& database) {
        FillWindows(state, "sqlite", database, static_cast<int>(state.range(0)),
                    static_cast<int>(state.range(1)));
    });
}

void BM_EventWindowFillPostgres(benchmark::State& state) {
    bench::WithPostgresDatabase(state, "eventwindow", [&](const std::string& database) {
        FillWindows(state, "postgres", database, static_cast<int>(state.range(0)),
                    static_cast<int>(state.range(1)));
    });
}

// Events, then parts (0: parts of the default size). The smallest run: 20,000 events in ten parts and
// in parts of the default size.
void WindowSizes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"events", "parts"});
    if (bench::SmallestSizes())
        b->Args({20000, 0})->Args({20000, ManyParts});
    else
        b->Args({10000, 0})->Args({1000000, 0})->Args({10000, ManyParts})->Args({1000000, ManyParts});
}

} // namespace

BENCHMARK(BM_EventWindowFillSqlite)
    ->Apply(WindowSizes)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EventWindowFillPostgres)
    ->Apply(WindowSizes)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
