// The main of every test program: traces of test runs stay in the build tree, never in the system's
// data folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

int main(int argc, char** argv) {
    if (!std::getenv("KORD_DATA_DIR")) {
        const auto folder = std::filesystem::current_path() / "test-data";
        setenv("KORD_DATA_DIR", folder.c_str(), 1);
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
