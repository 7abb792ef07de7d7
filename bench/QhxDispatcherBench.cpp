// Calls per second from four threads through the connection manager's thread, beside a bare queue with a
// condition variable and one worker in the same run (vs_bare: the manager's rate over the bare one); and
// the round trip of a state request to a simulated controller from a caller's thread through the manager,
// beside the library driven alone on the calling thread in the same run (vs_bare: the faster bare round
// trip over the manager's). Both are run at two sizes.
#include "BenchSize.h"
#include "hwapi/simulator/Simulator.h"
#include "link/wire/QhxConnectionManager.h"
#include "link/wire/QhxDispatcher.h"

#include <algorithm>
#include <arpa/inet.h>
#include <numeric>
#include <poll.h>
#include <sched.h>

#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int DispatchThreads = 4;

// A worker thread over a queue, a mutex and a condition variable as one would write it for speed: the
// worker swaps the whole queue out under one lock (both vectors keep their room), and a caller signals only
// a worker that waits.
class TBareQueue {
public:
    TBareQueue() : FWorker([this] { Work(); }) {}
    ~TBareQueue() {
        {
            std::lock_guard lock(FMutex);
            FStop = true;
        }
        FReady.notify_one();
        FWorker.join();
    }
    void Push(std::function<void()> call) {
        bool wake = false;
        {
            std::lock_guard lock(FMutex);
            FCalls.push_back(std::move(call));
            std::swap(wake, FWaiting);
        }
        if (wake) FReady.notify_one();
    }

private:
    void Work() {
        std::vector<std::function<void()>> batch;
        for (;;) {
            {
                std::unique_lock lock(FMutex);
                while (FCalls.empty() && !FStop) {
                    FWaiting = true;
                    FReady.wait(lock);
                }
                if (FCalls.empty()) return;
                batch.swap(FCalls);
            }
            for (auto& call : batch)
                call();
            batch.clear();
        }
    }

    std::mutex FMutex;
    std::condition_variable FReady;
    std::vector<std::function<void()>> FCalls;
    bool FWaiting = false;
    bool FStop = false;
    std::thread FWorker;
};

// Seconds for four threads to queue their calls and for all of them to have run.
template <class Push>
double TimeFourThreads(int callsPerThread, Push push) {
    std::atomic<int> ran{0};
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> callers;
    for (int t = 0; t < DispatchThreads; ++t)
        callers.emplace_back([&] {
            for (int i = 0; i < callsPerThread; ++i)
                push([&ran] { ran.fetch_add(1, std::memory_order_relaxed); });
        });
    for (auto& c : callers)
        c.join();
    while (ran.load() < DispatchThreads * callsPerThread)
        std::this_thread::yield();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_QhxDispatcherCalls(benchmark::State& state) {
    const int callsPerThread = kord::bench::SizeOf(static_cast<int>(state.range(0)), 500);
    kord::TQhxDispatcher dispatcher;
    TBareQueue bare;
    double managerSeconds = 0, bareSeconds = 0;
    for (auto _ : state) {
        managerSeconds += TimeFourThreads(callsPerThread, [&](std::function<void()> call) {
            dispatcher.CallAsync("Call", std::move(call));
        });
        state.PauseTiming();
        bareSeconds +=
            TimeFourThreads(callsPerThread, [&](std::function<void()> call) { bare.Push(std::move(call)); });
        state.ResumeTiming();
    }
    const double calls = static_cast<double>(state.iterations()) * DispatchThreads * callsPerThread;
    state.counters["calls_per_s"] = calls / managerSeconds;
    state.counters["bare_calls_per_s"] = calls / bareSeconds;
    state.counters["vs_bare"] = bareSeconds / managerSeconds;
}
BENCHMARK(BM_QhxDispatcherCalls)
    ->Arg(5000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();

// ---- state request round trip ----

constexpr kord::qhx::TSerial RoundTripSerial{0x4B, 0, 0, 0, 0x05, 0x01};

// Until the deadline, true as soon as ready() holds; false when it did not meanwhile. Looks as the manager's
// thread looks for work, yielding the processor between looks.
template <class Ready>
bool SpinUntil(std::chrono::steady_clock::time_point deadline, Ready ready) {
    do {
        if (ready()) return true;
        sched_yield();
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

// Microseconds of each request of the library alone: the request made and waited for on the thread that
// started it, blocking in the library's wait, or (spin) first watching its descriptor as long as the
// manager's thread does before it sleeps.
std::vector<double> BareStateRoundTripMicros(int requests, bool spin) {
    using namespace kord;
    static QhxHandle finished = 0;
    qhx::TSimulator sim;
    const int controller = sim.AddController(577, RoundTripSerial, false);
    QhxApiManager_Startup();
    QhxApiManager_SetSetting("BindAddress", "127.0.0.1");
    TQhxApiCallbacks callbacks{};
    callbacks.FMcJobFinished = [](QhxHandle job, const char*, TQhxMcTaskState) { finished = job; };
    QhxApiManager_SetCallbacks(&callbacks);
    const QhxHandle port = QhxApiMcPortUDP_Create(0);
    QhxHandle key = QhxApiTE1McKey_Create(qhx::DefaultFactoryKey.data(), nullptr, 0);
    TQhxNativeMdDeviceSerial serial;
    std::copy(RoundTripSerial.begin(), RoundTripSerial.end(), serial.Bytes);
    const QhxHandle device = QhxApiNativeMcDevice_Create(&serial, 577);
    const QhxHandle command = QhxApiAbrinMcProtocol_Create();
    QhxApiMcConnectionUDP_Create(port, device, QhxApiTE1McProtocol_Create(&key, 1, 2, 0, 2, 1048), command,
                                 5000, INADDR_LOOPBACK, sim.Info(controller).UdpPort);
    std::vector<double> micros;
    for (int i = 0; i < requests; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const QhxHandle job = QhxApiMcJob_Create(QhxApiAbrinMcTaskStateGet_Create(command, 0));
        while (finished != job) {
            pollfd library{QhxApiManager_GetWaitDescriptor(), POLLIN, 0};
            const bool ready =
                spin && SpinUntil(std::chrono::steady_clock::now() + TQhxDispatcher::SpinBeforeSleep,
                                  [&] { return poll(&library, 1, 0) > 0; });
            QhxApiManager_Wait(ready ? 0 : 100);
        }
        micros.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    QhxApiManager_Shutdown();
    return micros;
}

extern
    // Microseconds of each request through the manager: queued from this thread, made a job on the manager's
    // thread, and its finish handler's result waited for here (watched as long as the manager's thread
    // watches for work, then slept on).
    std::vector<double>
    ManagerStateRoundTripMicros(int requests) {
    using namespace kord;
    qhx::TSimulator sim;
    const int controller = sim.AddController(577, RoundTripSerial, false);
    TQhxConnectionSettings settings;
    settings.UdpPort = 0;
    settings.LibrarySettings = {{"BindAddress", "127.0.0.1"}};
    TQhxConnectionManager manager(settings);
    manager.Initialize(TQhxNativeMdDeviceSerial{{0x4B, 0, 0, 0, 0x05, 0x02}}, ZeroGostKey);
    std::atomic<QhxHandle> command{0};
    manager.CallAsync("Connect", [&] {
        TQhxNativeMdDeviceSerial serial;
        std::copy(RoundTripSerial.begin(), RoundTripSerial.end(), serial.Bytes);
        const QhxHandle device = QhxApiNativeMcDevice_Create(&serial, 577);
        const QhxHandle protocol = QhxApiAbrinMcProtocol_Create();
        QhxApiMcConnectionUDP_Create(manager.GetUdpPort(), device, manager.CreateE1Protocol(2, 2, false),
                                     protocol, 5000, INADDR_LOOPBACK, sim.Info(controller).UdpPort);
        command = protocol;
        command.notify_one();
    });
    command.wait(0);
    std::atomic<int> done{0};
    std::vector<double> micros;
    for (int i = 0; i < requests; ++i) {
        const auto start = std::chrono::steady_clock::now();
        manager.CallAsync("StateGet", [&] {
            const QhxHandle job = QhxApiMcJob_Create(QhxApiAbrinMcTaskStateGet_Create(command, 0));
            manager.AddJob(job, [&](bool) {
                done.fetch_add(1);
                done.notify_one();
            });
        });
        if (!SpinUntil(std::chrono::steady_clock::now() + TQhxDispatcher::SpinBeforeSleep,
                       [&] { return done.load(std::memory_order_acquire) != i; }))
            for (int seen = done.load(); seen == i; seen = done.load())
                done.wait(seen);
        micros.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    return micros;
}

double RoundTripMedian(std::vector<double> micros) {
    std::sort(micros.begin(), micros.end());
    return micros[micros.size() / 2];
}

double RoundTripMean(const std::vector<double>& micros) {
    return std::accumulate(micros.begin(), micros.end(), 0.0) / static_cast<double>(micros.size());
}

constexpr int RoundTripRun = 100;

void BM_QhxStateRoundTrip(benchmark::State& state) {
    const int requests = kord::bench::SizeOf(static_cast<int>(state.range(0)), 50);
    std::vector<double> manager, bareBlocking, bareSpinning;
    const auto add = [](std::vector<double>& all, const std::vector<double>& run) {
        all.insert(all.end(), run.begin(), run.end());
    };
    for (auto _ : state) {
        // the three sides take turns in short runs, so that a change of the machine's load meets them all
        for (int made = 0; made < requests; made += RoundTripRun) {
            const int run = std::min(RoundTripRun, requests - made);
            add(manager, ManagerStateRoundTripMicros(run));
            state.PauseTiming();
            add(bareBlocking, BareStateRoundTripMicros(run, false));
            add(bareSpinning, BareStateRoundTripMicros(run, true));
            state.ResumeTiming();
        }
    }
    // the median round trip: on a shared machine the mean is mostly the other programs' scheduling
    const double managerMedian = RoundTripMedian(manager);
    const double blockingMedian = RoundTripMedian(bareBlocking),
                 spinningMedian = RoundTripMedian(bareSpinning);
    state.counters["manager_p50_us"] = managerMedian;
    state.counters["bare_p50_us"] = blockingMedian;
    state.counters["bare_spin_p50_us"] = spinningMedian;
    state.counters["manager_mean_us"] = RoundTripMean(manager);
    state.counters["bare_mean_us"] = RoundTripMean(bareBlocking);
    // against the faster way of waiting for the library alone
    state.counters["vs_bare"] = std::min(blockingMedian, spinningMedian) / managerMedian;
}
BENCHMARK(BM_QhxStateRoundTrip)
    ->Arg(200)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

} // namespace
