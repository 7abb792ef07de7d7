#pragma once
// One running copy of a program per user session: the guard holds an exclusive lock on a file named
// after the program and a fixed identifier in the user's runtime folder ($XDG_RUNTIME_DIR, else the
// program-data folder) for as long as it lives. The system frees the lock when the process ends, however
// it ends, so a crashed copy never blocks the next start.
#include "rtl/Exception.h"
#include "rtl/FileDescriptor.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace kord {

// Another copy holds the lock.
class EAlreadyRunning : public Exception {
public:
    using Exception::Exception;
};

extern const char* const SProgramAlreadyRunning;

class TSingleProcess {
public:
    // Raises EAlreadyRunning ("<name> is already running") when another copy holds the lock, and
    // Exception when the lock file cannot be opened.
    TSingleProcess(std::string_view name, std::string_view identifier);
    TSingleProcess(const TSingleProcess&) = delete;
    TSingleProcess& operator=(const TSingleProcess&) = delete;

    const std::filesystem::path& GetFileName() const { return FFileName; }
    static std::filesystem::path LockFolder();

private:
    std::filesystem::path FFileName;
    TFileDescriptor FFile;
};

} // namespace kord
