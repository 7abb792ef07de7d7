// The main of every test program: traces of test runs stay in the build tree, never in the system's
// data folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    // A data folder per test process: tests run in parallel and some write files there. It stays when
    // a test failed, with its traces.
    std::filesystem::path data;
    if (!std::getenv("KORD_DATA_DIR")) {
        data = std::filesystem::current_path() / "test-data" / ("p" + std::to_string(getpid()));
        std::filesystem::remove_all(data);
        setenv("KORD_DATA_DIR", data.c_str(), 1);
    }
    // Each test process has settings of its own (tests run in parallel), never the machine's.
    std::filesystem::path registry;
    if (!std::getenv("KORD_REGISTRY")) {
        const auto folder = std::filesystem::path(std::getenv("KORD_DATA_DIR")) / "registry";
        std::filesystem::create_directories(folder);
        registry = folder / ("registry-" + std::to_string(getpid()) + ".ini");
        std::filesystem::remove(registry);
        setenv("KORD_REGISTRY", registry.c_str(), 1);
    }
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    if (!registry.empty()) std::filesystem::remove(registry);
    std::error_code ec;
    if (result == 0 && !data.empty()) std::filesystem::remove_all(data, ec);
    return result;
}
