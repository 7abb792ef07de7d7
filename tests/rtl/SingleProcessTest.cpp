/*
 * Checks the guard that lets one copy of a program run per name and identifier. The guard holds a
 * lock file in the folder named by XDG_RUNTIME_DIR for as long as it lives, so the test points
 * that variable at a folder of its own and restores it at the end.
 */
#include "rtl/SingleProcess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>

using namespace kord;

// The lock is the open file's, so a second guard of the same process stands for a second copy.
TEST(SingleProcess, SecondGuardIsRefusedUntilTheFirstGoesAndOtherNamesAreFree) {
    const auto folder = std::filesystem::temp_directory_path() / ("kord-single-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    // Copied into a string, because setenv may invalidate the pointer that getenv returned.
    const std::optional<std::string> previous = saved ? std::optional<std::string>(saved) : std::nullopt;
    setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);

    // Held by pointer so that the lock can be released in the middle of the test.
    auto first = std::make_unique<TSingleProcess>("Tessor Net", "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(first->GetFileName().parent_path(), folder);
    try {
        TSingleProcess second("Tessor Net", "0123456789abcdef0123456789abcdef");
        ADD_FAILURE() << "a second copy was let in";
    } catch (const EAlreadyRunning& e) {
        EXPECT_STREQ(e.what(), "Tessor Net is already running");
    }
    // The same name with another identifier is a different lock.
    EXPECT_NO_THROW(TSingleProcess("Tessor Net", "fedcba9876543210fedcba9876543210"));
    first.reset();
    EXPECT_NO_THROW(TSingleProcess("Tessor Net", "0123456789abcdef0123456789abcdef"));

    // A link planted in place of the lock file is not followed.
    const auto planted = folder / "planted";
    // The file name joins both arguments: "Other" and "1" give "Other-1.lock". The link's target
    // does not exist, so an open that followed it would create the target.
    std::filesystem::create_symlink(planted, folder / "Other-1.lock");
    EXPECT_THROW(TSingleProcess("Other", "1"), Exception);
    EXPECT_FALSE(std::filesystem::exists(planted));

    if (previous)
        setenv("XDG_RUNTIME_DIR", previous->c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
    std::filesystem::remove_all(folder);
}
