#pragma once
// A benchmark's settings and data of its own, never the machine's: a registry file and a data folder
// of this process (unless the environment names others), removed when the process ends.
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
        const std::string pid = std::to_string(getpid());
        if (!std::getenv("KORD_REGISTRY")) {
            FRegistry = (fs::temp_directory_path() / ("kordbench-" + pid + ".ini")).string();
            setenv("KORD_REGISTRY", FRegistry.c_str(), 1);
        }
        if (!std::getenv("KORD_DATA_DIR")) {
            FData = (fs::temp_directory_path() / ("kordbench-data-" + pid)).string();
            setenv("KORD_DATA_DIR", FData.c_str(), 1);
        }
    }
    ~TOwnSettings() {
        std::error_code ignored;
        if (!FRegistry.empty()) {
            std::filesystem::remove(FRegistry, ignored);
            std::filesystem::remove(FRegistry + ".lock", ignored);
        }
        // It holds the throwaway databases' administrator passwords.
        if (!FData.empty()) std::filesystem::remove_all(FData, ignored);
    }
    TOwnSettings(const TOwnSettings&) = delete;
    TOwnSettings& operator=(const TOwnSettings&) = delete;

private:
    std::string FRegistry, FData;
};

} // namespace kord::bench
