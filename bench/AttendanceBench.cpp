// The attendance time lines of every person of a staff over a month (one batch, as a report reads them),
// beside a bare query of the same events on the same database in the same run: the same rows, ten
// people to a query, from a table of the event table's columns and cardholder index through the
// engine's plain SQL interface. Arguments: people, events in the log (passages through one door, in
// and out, spread over the people and the month's days). Counters: people_per_s, events_per_s, vs_bare
// (the bare query's time over the engine's), scale (the time over that of the run before it with as many
// events and fewer people). SQLite in a temporary folder; PostgreSQL on the server of KORD_TEST_PG.
#include "BenchDatabase.h"
#include "BenchSize.h"
#include "core/access/DoorGroup.h"
#include "core/access/Room.h"
#include "core/access/RoomGroup.h"
#include "core/attendance/TimeRegistration.h"
#include "core/database/ADOClient.h"
#include "core/database/objects/OBTransaction.h"
#include "core/database/sql/SqlConnection.h"
#include "core/database/storage/OBADOStorage.h"
#include "core/events/ADOEventLogStorage.h"
#include "core/events/CardHolderLocation.h"
#include "core/events/EventBatch.h"
#include "core/events/EventMessage.h"
#include "core/hardware/Controller.h"
#include "core/hardware/PhysicalAccessPoint.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/hardware/TestControllerDriver.h"
#include "core/model/Root.h"
#include "core/personnel/Card.h"
#include "core/personnel/CardHolder.h"
#include "core/personnel/Person.h"
#include "core/personnel/PersonGroup.h"
#include "core/personnel/Personnel.h"
#include "core/personnel/TimeRegistrationRule.h"
#include "core/personnel/WTScheme.h"
#include "core/settings/Settings.h"
#include "core/time/DateTime.h"
#include "core/time/Schedule.h"

#include <benchmark/benchmark.h>

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <unistd.h>

using namespace kord;

namespace {

constexpr int QueryPeople = 10;

// Per engine and number of events, the time of the run with fewer people.
std::map<std::pair<std::string, int64_t>, double> SmallerRunSeconds;

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

std::string CardCodeOf(int person) {
    char text[16];
    std::snprintf(text, sizeof text, "%010X", person + 1);
    return text;
}

void TimeLines(benchmark::State& state, const std::string& engine, const std::string& connectionString) {
    const int people = static_cast<int>(state.range(0));
    const int64_t events = state.range(1);
    const double month = EncodeDate(2026, 3, 1);
    const int days = 31;
    TOBADOStorage::SetServiceAccount({"tester", "secret"});
    TADOClient client(connectionString);
    auto* storage = dynamic_cast<TOBADOStorage*>(client.Connect("tester", "secret"));
    std::vector<TCardHolder*> staff;
    TController* controller = nullptr;
    {
        TOBTransactionScope transaction(*storage);
        Root().Initialize(*storage);
        // The event log serves the storage it was given first; a later run's is its own.
        ADOEventLogStorage().Initialize(*storage);
        auto driver = std::make_shared<test::TTestControllerDriver>(20, "Dravo62");
        driver->Readers = 2;
        driver->AccessPoints = 2;
        controller = TController::Create(Devices, "Tessornet_01", driver, nullptr, 1, 1, 0x0105);
        auto* door = TModelObject::Create<TPhysicalDoor>(Doors, "Main door");
        door->SetDoorType(dtTwoSided);
        door->SetController(controller);
        auto* office = TModelObject::Create<TRoom>(Rooms, "Office");
        office->GetEntrances()->Add(door->GetEntrance());
        office->GetExits()->Add(door->GetExit());
        auto* hours = TModelObject::Create<TSchedule>(Schedules, "Office hours");
        hours->SetPeriod(1);
        hours->GetDayIntervals()->GetTimeLine(0)->AddInterval({9.0 / 24, 18.0 / 24});
        auto* group = TCardHolder::Create<TPersonGroup>(Personnel, "Staff", nullptr);
        auto* rule = TModelObject::Create<TTRRulePeriodic>(group->GetWorktimeScheme()->GetTRRules(), "");
        rule->SetRoom(office);
        rule->SetSchedule(hours);
        rule->SetStartDate(month);
        for (int p = 0; p < people; ++p) {
            TCardHolder* person =
                TCardHolder::Create<TPerson>(Personnel, "Tessornet_01 person " + std::to_string(p), group);
            TCard::Create(Cards, "Tessornet_01 card " + std::to_string(p), CardCodeOf(p))
                ->SetCardHolder(person);
            staff.push_back(person);
        }
        transaction.Commit();
    }
    // The log: each person's passages in and out, evenly over 07:00-20:00 of every day.
    auto& connection = storage->GetConnection();
    // The connection is the storage's: its polling thread looks at it under the storage's lock.
    std::unique_lock bareLock(*storage);
    connection.Execute(
        "CREATE TABLE \"BareEvent\" (\"ObjectId\" " + connection.Dialect().IdentityPrimaryKey() +
        ", \"DateTime\" double precision, \"Msg\" bigint, \"CardHolder\" bigint, \"Sender\" bigint)");
    connection.Execute(
        "CREATE INDEX \"IBareEvent_CardHolder\" ON \"BareEvent\" (\"CardHolder\", \"DateTime\")");
    {
        const int64_t perDay = std::max<int64_t>(2, events / people / days / 2 * 2);
        TEventBatch batch(*storage);
        std::vector<TEventBatchRow> rows;
        for (int d = 0; d < days; ++d)
            for (int p = 0; p < people; ++p)
                for (int64_t i = 0; i < perDay; ++i) {
                    batch.Add(month + d +
                                  (7 + 13.0 * static_cast<double>(i) / static_cast<double>(perDay)) / 24 +
                                  p / 86400.0,
                              controller, 8 + static_cast<int32_t>(i & 1), CardCodeOf(p), 0);
                    if (batch.GetCount() == 1000) {
                        rows.insert(rows.end(), batch.GetRows().begin(), batch.GetRows().end());
                        batch.Store();
                    }
                }
        rows.insert(rows.end(), batch.GetRows().begin(), batch.GetRows().end());
        batch.Store();
        auto insert = connection.Prepare("INSERT INTO \"BareEvent\" (\"DateTime\", \"Msg\", \"CardHolder\", "
                                         "\"Sender\") VALUES ($1, $2, $3, $4)");
        connection.BeginWrite();
        for (const TEventBatchRow& row : rows) {
            insert->BindAll({row.DateTime, row.Message->GetObjectId().Value,
                             row.CardHolder->GetObjectId().Value, row.Sender->GetObjectId().Value});
            // PostgreSQL sends the rows in a pipeline, as a bulk load would.
            insert->ExecuteDeferred();
        }
        connection.Commit();
        state.counters["events"] = static_cast<double>(rows.size());
    }
    bareLock.unlock();
    std::string select =
        "SELECT \"ObjectId\", \"DateTime\", \"Msg\", \"CardHolder\", \"Sender\" FROM \"BareEvent\" "
        "WHERE \"CardHolder\" IN (";
    for (int i = 0; i < QueryPeople; ++i)
        select += (i ? ", $" : "$") + std::to_string(i + 1);
    select += ") AND \"DateTime\" >= $11 AND \"DateTime\" <= $12 ORDER BY \"DateTime\", \"ObjectId\"";
    auto query = connection.Prepare(select);
    TTimeRegistrationTypes all;
    all.set();
    const TInterval period{month, month + days};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        double total = 0;
        {
            TOBTransactionScope transaction(*storage);
            TStayingInData batch;
            batch.SetCardHolders(staff);
            TTimeRegistrationResult result;
            for (TCardHolder* person : staff) {
                GetTimeRegistration(person, period, all, {}, &batch, result);
                total += result[rtSatisfiedRequirement]->GetDuration();
            }
        }
        const auto middle = std::chrono::steady_clock::now();
        int64_t read = 0;
        {
            std::lock_guard lock(*storage);
            connection.BeginRead();
            for (size_t first = 0; first < staff.size(); first += QueryPeople) {
                TSqlParams params;
                for (size_t i = first; i < first + QueryPeople; ++i)
                    params.emplace_back(i < staff.size() ? staff[i]->GetObjectId().Value : int64_t{0});
                params.emplace_back(period.Start - 4);
                params.emplace_back(period.Finish + 4);
                query->BindAll(std::move(params));
                auto reader = query->ExecuteQuery();
                while (reader->Next()) {
                    benchmark::DoNotOptimize(reader->GetDouble(1));
                    ++read;
                }
            }
            connection.Commit();
        }
        const auto end = std::chrono::steady_clock::now();
        if (total <= 0 || read == 0) state.SkipWithError("nothing was computed");
        state.counters["people_per_s"] = people / Seconds(middle - start);
        state.counters["events_per_s"] = static_cast<double>(read) / Seconds(middle - start);
        state.counters["vs_bare"] = Seconds(end - middle) / Seconds(middle - start);
        const auto smaller = SmallerRunSeconds.find({engine, events});
        if (smaller != SmallerRunSeconds.end())
            state.counters["scale"] = Seconds(middle - start) / smaller->second;
        else
            SmallerRunSeconds[{engine, events}] = Seconds(middle - start);
        state.SetIterationTime(Seconds(middle - start));
    }
    ADOEventLogStorage().Finalize();
    Root().Reset();
    Devices = nullptr;
    Cards = nullptr;
}

void BM_AttendanceTimeLinesSqlite(benchmark::State& state) {
    bench::WithSqliteDatabase("attendance",
                              [&](const std::string& database) { TimeLines(state, "sqlite", database); });
}

void BM_AttendanceTimeLinesPostgres(benchmark::State& state) {
    bench::WithPostgresDatabase(state, "attendance",
                                [&](const std::string& database) { TimeLines(state, "postgres", database); });
}

// People, events in the log: a month of a small site, then 1,000 and 10,000 people over a million events
// (a tenth of the first two alone in the smallest run).
void AttendanceSizes(benchmark::internal::Benchmark* b) {
    if (bench::SmallestSizes())
        b->Args({10, 10000})->Args({100, 10000});
    else
        b->Args({100, 100000})->Args({1000, 1000000})->Args({10000, 1000000});
}

} // namespace

BENCHMARK(BM_AttendanceTimeLinesSqlite)
    ->Apply(AttendanceSizes)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AttendanceTimeLinesPostgres)
    ->Apply(AttendanceSizes)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
