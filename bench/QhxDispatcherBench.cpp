// Calls per second from four threads through the connection manager's thread, beside a bare queue with a
// condition variable and one worker in the same run (vs_bare: the manager's rate over the bare one).
#include "link/generic/QhxDispatcher.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int DispatchThreads = 4;
constexpr int DispatchCallsPerThread = 20000;

// A worker thread over a deque, a mutex and a condition variable: the least a queue of calls can be.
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
        {
            std::lock_guard lock(FMutex);
            FCalls.push_back(std::move(call));
        }
        FReady.notify_one();
    }

private:
    void Work() {
        std::unique_lock lock(FMutex);
        for (;;) {
            FReady.wait(lock, [this] { return FStop || !FCalls.empty(); });
            if (FCalls.empty()) return;
            auto call = std::move(FCalls.front());
            FCalls.pop_front();
            lock.unlock();
            call();
            lock.lock();
        }
    }

    std::mutex FMutex;
    std::condition_variable FReady;
    std::deque<std::function<void()>> FCalls;
    bool FStop = false;
    std::thread FWorker;
};

// Seconds for four threads to queue their calls and for all of them to have run.
template <class Push>
double TimeFourThreads(Push push) {
    std::atomic<int> ran{0};
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> callers;
    for (int t = 0; t < DispatchThreads; ++t)
        callers.emplace_back([&] {
            for (int i = 0; i < DispatchCallsPerThread; ++i)
                push([&ran] { ran.fetch_add(1, std::memory_order_relaxed); });
        });
    for (auto& c : callers)
        c.join();
    while (ran.load() < DispatchThreads * DispatchCallsPerThread)
        std::this_thread::yield();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_QhxDispatcherCalls(benchmark::State& state) {
    kord::TQhxDispatcher dispatcher;
    TBareQueue bare;
    double managerSeconds = 0, bareSeconds = 0;
    for (auto _ : state) {
        managerSeconds += TimeFourThreads(
            [&](std::function<void()> call) { dispatcher.CallAsync("Call", std::move(call)); });
        state.PauseTiming();
        bareSeconds += TimeFourThreads([&](std::function<void()> call) { bare.Push(std::move(call)); });
        state.ResumeTiming();
    }
    const double calls = static_cast<double>(state.iterations()) * DispatchThreads * DispatchCallsPerThread;
    state.counters["calls_per_s"] = calls / managerSeconds;
    state.counters["bare_calls_per_s"] = calls / bareSeconds;
    state.counters["vs_bare"] = bareSeconds / managerSeconds;
}
BENCHMARK(BM_QhxDispatcherCalls)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

} // namespace
