// GLib's and GStreamer's worker threads ended before the leak check. LeakSanitizer stops every thread at
// exit, and a worker that is ending just then (GLib's pool lets an idle thread go on its own after a
// while; a pipeline's streaming thread goes back to that pool when the pipeline stops) crashes the
// sanitizer's tracer. So after the last test the idle pool threads are told to end now, and the program
// waits until the kernel has removed them.
#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace {

int ThreadCount() {
    std::error_code error;
    int count = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task", error))
        ++count;
    return count;
}

class TGLibThreadDrain : public ::testing::Environment {
public:
    void TearDown() override {
        const int idle = static_cast<int>(g_thread_pool_get_num_unused_threads());
        const int before = ThreadCount();
        g_thread_pool_set_max_unused_threads(0);
        g_thread_pool_stop_unused_threads();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (ThreadCount() > before - idle && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
};

[[maybe_unused]] ::testing::Environment* const glibDrain =
    ::testing::AddGlobalTestEnvironment(new TGLibThreadDrain);

} // namespace
