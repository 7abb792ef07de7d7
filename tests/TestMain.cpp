// The main of every test program: traces of test runs stay in the build tree, never in the system's
// data folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    if (!std::getenv("KORD_DATA_DIR")) {
        const auto folder = std::filesystem::current_path() / "test-data";
        setenv("KORD_DATA_DIR", folder.c_str(), 1);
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
    return result;
}
