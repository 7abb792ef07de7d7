#pragma once
// A benchmark's settings and data of its own, never the machine's: one folder of this process in the
// temporary folder holds its registry file (and the installation's secret key beside it), its data
// folder and the runtime folder that Qt wants (unless the environment names others); the folder goes
// when the process ends.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace kord::bench {

class TOwnSettings {
public:
    TOwnSettings() {
        namespace fs = std::filesystem;
        FFolder = fs::temp_directory_path() / ("kordbench-settings-" + std::to_string(getpid()));
        std::error_code ignored;
        fs::remove_all(FFolder, ignored);
        fs::create_directories(FFolder, ignored);
        fs::permissions(FFolder, fs::perms::owner_all, ignored);
        if (!std::getenv("KORD_REGISTRY")) setenv("KORD_REGISTRY", (FFolder / "registry.ini").c_str(), 1);
        if (!std::getenv("KORD_DATA_DIR")) setenv("KORD_DATA_DIR", (FFolder / "data").c_str(), 1);
        if (!std::getenv("XDG_RUNTIME_DIR")) {
            const fs::path runtime = FFolder / "runtime";
            fs::create_directories(runtime, ignored);
            fs::permissions(runtime, fs::perms::owner_all, ignored);
            setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        }
    }
    // It holds the throwaway databases' administrator passwords and the installation's key.
    ~TOwnSettings() {
        std::error_code ignored;
        std::filesystem::remove_all(FFolder, ignored);
    }
    TOwnSettings(const TOwnSettings&) = delete;
    TOwnSettings& operator=(const TOwnSettings&) = delete;

private:
    std::filesystem::path FFolder;
};

// The program's one, made before any benchmark runs.
inline const TOwnSettings OwnSettings;

} // namespace kord::bench
