// The event window's two measures, on each engine.
//
// Live events: this process holds an event window (offscreen) filtered on a door; another process,
// which stores events as the controller service does (a batch per event, the door's entrance as the
// sender), commits one card event at a time. Each one's time runs from the end of its commit (the
// other process's monotonic clock, the same in every process) to the moment the window shows it as
// its top row (its model told the view, on the window's repaint tick). Between the events, in the same
// run, change-notification round trips: this process renames a cardholder; the other, seeing it,
// renames a second one; this process sees that. The events start at different moments of the
// notice's polling period, spread evenly over a second: 100 events and 25 round trips
// (KORD_BENCH_SMALLEST=1: 5 and 2, over a tenth of a second). Counters: median_ms, p99_ms (of the
// events), roundtrip_ms (median of the round trips) and goal_ratio, the median over two round trips
// plus 150 ms (goal: 1 or less). SQLite polls for the changes as the installation has it; PostgreSQL
// has its notices.
//
// Opening: an event window over an event log of 10,000 and of 1,000,000 events (KORD_BENCH_SMALLEST=1:
// 1,000 and 10,000) in one run: the window unfiltered, and filtered on one of a hundred doors, whose
// entrance sent 1 % of the events, spread evenly through the log. A window's opening is its reload
// (columns rebuilt, the newest events of the settings' list size read through the progress dialog's
// worker, the rows shown), wall time, the median of a few. Beside it, in the same run, the query that
// reload makes alone, read to the list size (the event log's enumeration, no window). Counters:
// open_small_ms, open_large_ms, open_door_small_ms, open_door_large_ms, scale and scale_door (the
// large over the small; goal: 2 or less), query_ms and query_door_ms at the large size (the enumeration
// alone) and vs_query, vs_query_door (the window's time over its query's).
//
// SQLite in a temporary folder; PostgreSQL from KORD_TEST_PG in a database of its own.
#include "BareDriver.h"
#include "BenchDatabase.h"
#include "BenchSize.h"
#include "LineProcess.h"
#include "TreeBench.h"

#include "core/database/ADOClient.h"
#include "core/database/OBClient.h"
#include "core/database/objects/OBTransaction.h"
#include "core/database/storage/OBADOStorage.h"
#include "core/events/ADOEventCollection.h"
#include "core/events/EventBatch.h"
#include "core/events/EventEnumerator.h"
#include "core/events/EventMessage.h"
#include "core/hardware/Controller.h"
#include "core/hardware/PhysicalAccessPoint.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/hardware/TestControllerDriver.h"
#include "core/model/Comment.h"
#include "core/model/Root.h"
#include "core/personnel/CardHolder.h"
#include "core/personnel/Person.h"
#include "core/personnel/Personnel.h"
#include "core/registry/KordRegistry.h"
#include "core/reports/HardwareEventFilter.h"
#include "core/settings/Settings.h"
#include "desk/common/MainThreadDispatcher.h"
#include "desk/common/ModelReadLock.h"
#include "desk/common/OperatorRights.h"
#include "desk/common/WindowNotificationEvent.h"
#include "desk/monitoring/frmEventList.h"
#include "rtl/SoftwareVersion.h"
#include "rtl/WindowNotifier.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtWidgets/QTableView>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <vector>

using namespace kord;

namespace {

using TWindowClock = std::chrono::steady_clock;

const int SmallLog = bench::SizeOf(10000, 1000);
const int LargeLog = bench::SizeOf(1000000, 10000);
constexpr int DoorCount = 100;
constexpr int StoreRows = 5000;
constexpr int Openings = 11;

double MedianOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double MillisecondsSince(TWindowClock::time_point start) {
    return std::chrono::duration<double, std::milli>(TWindowClock::now() - start).count();
}

// The program's model in this process, a controller with its hundred doors, and the log they fill.
class TEventWindowLog {
public:
    explicit TEventWindowLog(const std::string& connection) {
        DatabaseClient().Connect("bench", "bench", connection);
        Storage = dynamic_cast<TOBADOStorage*>(&DatabaseClient().GetStorage());
        if (!Storage) throw std::runtime_error("The database client has no storage of its own");
        Change([&] {
            Root().Initialize(*Storage);
            auto driver = std::make_shared<test::TTestControllerDriver>(20, "Dravo62");
            Controller = TController::Create(Devices, "Tessornet_01", driver, nullptr, 1, 1, 0x0105);
            Holder = TCardHolder::Create<TPerson>(Personnel, "Tessornet_01 holder", nullptr);
            for (int i = 0; i < DoorCount; ++i) {
                auto* door =
                    TModelObject::Create<TPhysicalDoor>(Doors, "Tessornet_01 door " + std::to_string(i + 1));
                TModelObject* sender = door->GetPhysicalEntrance();
                DoorList.push_back(door);
                Senders.push_back(sender ? sender : door);
            }
        });
    }
    ~TEventWindowLog() {
        {
            TWindowNotifierLock notifications;
            Root().Reset();
        }
        DatabaseClient().Disconnect();
    }

    template <class Fn>
    void Change(Fn&& fn) {
        TWindowNotifierLock notifications;
        TOBTransactionScope transaction(*Storage);
        fn();
        transaction.Commit();
    }

    // Newer events up to the count, a second apart, the doors in turn; the newest is now.
    void Grow(int events) {
        TEventBatch decoded(*Storage);
        decoded.Add(NowDateTime(), Controller, 8, "AB12345678", 0);
        TEventBatchRow row = decoded.GetRows().front();
        row.CardHolder = Holder;
        const double now = NowDateTime();
        const int added = events - Stored;
        TEventBatch batch(*Storage);
        for (int i = 0; i < added;) {
            for (int n = 0; n < StoreRows && i < added; ++n, ++i, ++Stored) {
                row.DateTime = now - static_cast<double>(added - i) / 86400.0;
                row.Sender = Senders[static_cast<size_t>(Stored % DoorCount)];
                batch.Add(row);
            }
            batch.Store();
        }
    }

    TOBADOStorage* Storage = nullptr;
    TController* Controller = nullptr;
    TCardHolder* Holder = nullptr;
    std::vector<TPhysicalDoor*> DoorList;
    std::vector<TModelObject*> Senders;
    int Stored = 0;
};

// The window's reload until its rows are shown; answers the milliseconds.
double OpenOnce(TfrmEventList& window, int expected) {
    const auto start = TWindowClock::now();
    window.ReloadEvents();
    QCoreApplication::processEvents();
    const double elapsed = MillisecondsSince(start);
    if (window.lvHardwareEvents->model()->rowCount() != expected)
        throw std::runtime_error("The event window listed " +
                                 std::to_string(window.lvHardwareEvents->model()->rowCount()) + " of " +
                                 std::to_string(expected) + " events");
    return elapsed;
}

double OpenMedian(TfrmEventList& window, int expected) {
    OpenOnce(window, expected); // its pictures and the statements prepared once
    std::vector<double> times;
    for (int i = 0; i < Openings; ++i)
        times.push_back(OpenOnce(window, expected));
    return MedianOf(times);
}

// The reload's query alone, read to the list size as the fill reads it.
double QueryMedian(THardwareEventFilter& filter, int size) {
    std::vector<double> times;
    for (int i = 0; i < Openings + 1; ++i) {
        const auto start = TWindowClock::now();
        int read = 0;
        {
            TModelReadLock model;
            auto events = EventCollection->FindEventsByParties(filter.GetCardHolders(),
                                                               filter.GetEventMessages(), filter.GetSenders(),
                                                               nullptr, ReverseTimeUniversum, size, false);
            while (read < size && events->MoveNext())
                benchmark::DoNotOptimize(events->GetEvent()), ++read;
        }
        if (read != size) throw std::runtime_error("The query read " + std::to_string(read) + " events");
        if (i > 0) times.push_back(MillisecondsSince(start));
    }
    return MedianOf(times);
}

// One run; raises on failure.
void MeasureOpenings(benchmark::State& state, const std::string& connection) {
    TEventWindowLog log(connection);
    int size = 0;
    {
        TModelReadLock model;
        size = Settings->GetEventListSize();
    }
    const TEventWindowSite site{{}, {}, {}, [] { return true; }, {}, [] { return true; }};
    auto all = std::make_unique<TfrmEventList>();
    auto door = std::make_unique<TfrmEventList>();
    all->SetSite(site);
    door->SetSite(site);
    log.Change([&] { door->GetFilter()->GetDoors()->Add(log.DoorList[DoorCount / 2]); });
    all->resize(900, 600);
    door->resize(900, 600);
    all->show();
    door->show();

    log.Grow(SmallLog);
    const double small = OpenMedian(*all, size);
    const double doorSmall = OpenMedian(*door, std::min(size, SmallLog / DoorCount));
    log.Grow(LargeLog);
    // A live server has analysed a grown log within its autovacuum round (a minute): the plans it keeps
    // for the log's statements are then made again for the log's new size. This log grew 100-fold in
    // seconds, so the analysis is asked for here, as the server would have run it.
    if (log.Storage->GetConnection().Engine() == sePostgres) bench::TBarePg(connection).Execute("ANALYZE");
    const double large = OpenMedian(*all, size);
    const double doorLarge = OpenMedian(*door, size);
    const double query = QueryMedian(*all->GetFilter(), size);
    const double doorQuery = QueryMedian(*door->GetFilter(), size);
    all.reset();
    door.reset();

    state.SetIterationTime(large / 1000);
    state.counters["list_size"] = size;
    state.counters["open_small_ms"] = small;
    state.counters["open_large_ms"] = large;
    state.counters["open_door_small_ms"] = doorSmall;
    state.counters["open_door_large_ms"] = doorLarge;
    state.counters["scale"] = small > 0 ? large / small : 0;
    state.counters["scale_door"] = doorSmall > 0 ? doorLarge / doorSmall : 0;
    state.counters["query_ms"] = query;
    state.counters["query_door_ms"] = doorQuery;
    state.counters["vs_query"] = query > 0 ? large / query : 0;
    state.counters["vs_query_door"] = doorQuery > 0 ? doorLarge / doorQuery : 0;
}

void OpenEventWindows(benchmark::State& state, const std::string& connection) {
    bench::DeskApplication();
    TMainThreadDispatcher dispatcher;
    OperatorRights().PermitEverything();
    for (auto _ : state) {
        try {
            MeasureOpenings(state, connection);
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            break;
        }
    }
    OperatorRights().Clear();
}

void Prepare() {
    SetRequiredDatabaseVersion(SoftwareVersion);
    TOBADOStorage::SetServiceAccount({"bench", "bench"});
}

void BM_EventWindowOpenSqlite(benchmark::State& state) {
    Prepare();
    if (!KordRegistry().SetEventWindowLastDays(0)) {
        state.SkipWithError("The registry file cannot be written");
        return;
    }
    bench::WithSqliteDatabase("eventwindow",
                              [&](const std::string& connection) { OpenEventWindows(state, connection); });
}

void BM_EventWindowOpenPostgres(benchmark::State& state) {
    Prepare();
    if (!KordRegistry().SetEventWindowLastDays(0)) {
        state.SkipWithError("The registry file cannot be written");
        return;
    }
    bench::WithPostgresDatabase(state, "eventwindow",
                                [&](const std::string& connection) { OpenEventWindows(state, connection); });
}

BENCHMARK(BM_EventWindowOpenSqlite)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EventWindowOpenPostgres)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// --- Live events --------------------------------------------------------------------------------------

const int LiveEvents = bench::SizeOf(100, 5);
// The span over which the events' starts are spread (the smallest run only proves the path).
const int SpreadMilliseconds = bench::SizeOf(1000, 100);
// A round trip after every few events.
constexpr int EventsPerRoundTrip = 4;

// Runs the event loop until `seen` is set (by a handler the loop runs), at most a minute.
void RunUntil(const std::optional<TWindowClock::time_point>& seen, const char* what) {
    const auto end = TWindowClock::now() + std::chrono::minutes(1);
    while (!seen) {
        if (TWindowClock::now() > end) throw std::runtime_error(std::string("Never seen: ") + what);
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

// Lets the event loop run for the milliseconds.
void Pause(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// When a cardholder of this process's model is told renamed to the expected name: what a window of
// that class sees.
class TRenameSeen : public QObject {
public:
    explicit TRenameSeen(TCardHolder* holder) : FHolder(holder) {
        RegisterHandle(this, NotificationMask(nmChanged), _CardHolder);
    }
    ~TRenameSeen() override { UnregisterHandle(this); }
    void Expect(std::string name) {
        FName = std::move(name);
        Seen.reset();
    }
    std::optional<TWindowClock::time_point> Seen;

protected:
    bool event(QEvent* event) override {
        if (event->type() != TWindowNotificationEvent::EventType()) return QObject::event(event);
        TModelReadLock model;
        if (!Seen && static_cast<const TWindowNotificationEvent&>(*event).GetObject() == FHolder &&
            FHolder->GetName() == FName)
            Seen = TWindowClock::now();
        return true;
    }

private:
    TCardHolder* FHolder;
    std::string FName;
};

// One run; raises on failure.
void MeasureLiveEvents(benchmark::State& state, const std::string& connection) {
    TEventWindowLog log(connection);
    TCardHolder *ping = nullptr, *pong = nullptr;
    log.Change([&] {
        ping = TCardHolder::Create<TPerson>(Personnel, "Ping", nullptr);
        pong = TCardHolder::Create<TPerson>(Personnel, "Pong", nullptr);
    });
    TModelObject* sender = log.Senders[DoorCount / 2];
    auto window = std::make_unique<TfrmEventList>();
    window->SetSite({{}, {}, {}, [] { return true; }, {}, [] { return true; }});
    log.Change([&] { window->GetFilter()->GetDoors()->Add(log.DoorList[DoorCount / 2]); });
    window->resize(900, 600);
    window->show();
    window->ReloadEvents();

    // The moment the window's model tells its view that the expected event is the top row.
    std::string expected;
    std::optional<TWindowClock::time_point> shown;
    const auto check = [&] {
        TModelReadLock model;
        if (THardwareEvent* top = window->GetEvent(0); !shown && top &&
                                                       window->lvHardwareEvents->model()->rowCount() > 0 &&
                                                       top->GetCardCode() == expected)
            shown = TWindowClock::now();
    };
    QAbstractItemModel* model = window->lvHardwareEvents->model();
    QObject::connect(model, &QAbstractItemModel::rowsInserted, window.get(), check);
    QObject::connect(model, &QAbstractItemModel::dataChanged, window.get(), check);
    TRenameSeen pongSeen(pong);

    std::vector<double> events, roundTrips;
    {
        bench::TLineProcess writer("kord_bench_event_writer",
                                   {connection, std::to_string(log.Controller->GetObjectId().Value),
                                    std::to_string(sender->GetObjectId().Value),
                                    std::to_string(ping->GetObjectId().Value),
                                    std::to_string(pong->GetObjectId().Value)},
                                   "writer");
        for (int i = 0; i < LiveEvents; ++i) {
            // Starts spread over the polling period, the same in every run.
            Pause((i * 379) % SpreadMilliseconds);
            expected = "AB" + std::to_string(10000000 + i);
            shown.reset();
            writer.Send("event " + expected);
            const std::string answer = writer.ReadLine();
            long long committed = 0;
            try {
                committed = std::stoll(answer);
            } catch (const std::exception&) {
                throw std::runtime_error("The writer says: " + answer);
            }
            RunUntil(shown, "the event in the window");
            events.push_back(std::chrono::duration<double, std::milli>(
                                 *shown - TWindowClock::time_point(std::chrono::nanoseconds(committed)))
                                 .count());
            if (i % EventsPerRoundTrip != 0) continue;
            Pause((i * 613) % SpreadMilliseconds);
            const std::string round = std::to_string(i);
            writer.Send("echo " + round);
            writer.Expect("waiting");
            pongSeen.Expect("Pong " + round);
            log.Change([&] { ping->SetName("Ping " + round); });
            const auto start = TWindowClock::now();
            RunUntil(pongSeen.Seen, "the round trip");
            roundTrips.push_back(std::chrono::duration<double, std::milli>(*pongSeen.Seen - start).count());
            writer.Expect("ok");
        }
    }
    window.reset();
    std::sort(events.begin(), events.end());
    const double median = MedianOf(events);
    const double p99 = events[std::min(events.size() - 1, events.size() * 99 / 100)];
    const double roundTrip = MedianOf(roundTrips);
    state.SetIterationTime(median / 1000);
    state.counters["median_ms"] = median;
    state.counters["p99_ms"] = p99;
    state.counters["roundtrip_ms"] = roundTrip;
    state.counters["goal_ratio"] = median / (2 * roundTrip + 150);
}

void LiveEventsInWindow(benchmark::State& state, const std::string& connection) {
    bench::DeskApplication();
    TMainThreadDispatcher dispatcher;
    OperatorRights().PermitEverything();
    for (auto _ : state) {
        try {
            MeasureLiveEvents(state, connection);
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            break;
        }
    }
    OperatorRights().Clear();
}

void BM_EventWindowLive(benchmark::State& state, bool postgres) {
    Prepare();
    if (!KordRegistry().SetBoolean("", "NotifierDisabled", !postgres) ||
        !KordRegistry().SetInteger("", "DatabasePollTimeoutInSeconds", 1)) {
        state.SkipWithError("The registry file cannot be written");
        return;
    }
    const auto run = [&](const std::string& connection) { LiveEventsInWindow(state, connection); };
    if (postgres)
        bench::WithPostgresDatabase(state, "eventwindowlive", run);
    else
        bench::WithSqliteDatabase("eventwindowlive", run);
    // The other benchmarks of the process find the registry as it was.
    [[maybe_unused]] const bool reset = KordRegistry().SetBoolean("", "NotifierDisabled", true);
}

void BM_EventWindowLiveSqlite(benchmark::State& state) {
    BM_EventWindowLive(state, false);
}

void BM_EventWindowLivePostgres(benchmark::State& state) {
    BM_EventWindowLive(state, true);
}

BENCHMARK(BM_EventWindowLiveSqlite)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EventWindowLivePostgres)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
