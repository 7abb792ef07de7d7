#pragma once
// Runs a function on the thread of a connection manager or dispatcher and waits for it.
#include <chrono>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <memory>

namespace kord::test {

// owner is anything with CallAsync(name, fn); a thread that ended fails the test rather than hanging it.
template <class Owner>
void RunOnThreadOf(Owner& owner, std::function<void()> fn) {
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    owner.CallAsync("RunOn", [fn = std::move(fn), done] {
        fn();
        done->set_value();
    });
    ASSERT_EQ(finished.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the thread ended";
}

} // namespace kord::test
