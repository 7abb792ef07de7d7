// Qt's global thread pool emptied when the tests end. The leak check runs at exit, while the pool is torn
// down: its idle threads (Qt converts and scales large images on them) are told to end only by the pool's
// destructor, and a thread still ending when LeakSanitizer stops every thread crashes the sanitizer's
// tracer. So the pool lets its threads go after the last test, and the program waits until the kernel has
// removed them.
#include <QtCore/QThreadPool>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

bool HasPooledThreads() {
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (std::getline(comm, name) && name == "Thread (pooled)") return true;
    }
    return false;
}

class TThreadPoolDrain : public ::testing::Environment {
public:
    void TearDown() override {
        QThreadPool::globalInstance()->waitForDone();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (HasPooledThreads() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
};

[[maybe_unused]] ::testing::Environment* const drain =
    ::testing::AddGlobalTestEnvironment(new TThreadPoolDrain);

} // namespace
