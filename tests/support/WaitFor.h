#pragma once
// Waiting in tests for what another thread or process makes true.
#include <chrono>
#include <thread>

namespace kord::test {

// Polls the condition until it holds or the time is up. It takes no lock of the system's: a wait that
// locked the storage would run the storage's pending work itself and hide a stall. The time allowed is
// generous: a stall fails all the same, and a sanitized build on a busy two-core machine can take
// seconds for what takes milliseconds here.
template <class Condition>
bool WaitFor(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace kord::test
