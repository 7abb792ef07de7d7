#pragma once
// What the benchmarks on the connection manager share: waiting for what its thread brings about, and
// running a piece of work on that thread.
#include "link/generic/QhxConnectionManager.h"

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

namespace kord::bench {

inline double ElapsedSeconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Polls the condition until it holds or the limit has passed.
template <class Condition>
bool WaitUntil(Condition condition, std::chrono::seconds limit = std::chrono::seconds(120)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// Runs fn on the manager's thread and waits for it.
inline void RunOnManager(TQhxConnectionManager& manager, std::function<void()> fn) {
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    manager.CallAsync("BenchRunOn", [fn = std::move(fn), done] {
        fn();
        done->set_value();
    });
    finished.wait();
}

} // namespace kord::bench
