#pragma once
// The trace facility: rotating files under the program-data folder. Tracing never throws.
#include "rtl/ThreadSafety.h"
#include <filesystem>
#include <map>
#include <memory>

#include <string>
#include <string_view>

namespace kord {

// Trace levels: 0 detail, 1 error, 2 information.
enum TTraceLevel : int {
    tlDetail = 0,
    tlError = 1,
    tlInformation = 2
};

void Trace(std::string_view text, int level = tlInformation) noexcept;
// Writes the caption with the message of the exception being handled (call it inside a catch block).
void TraceException(std::string_view caption) noexcept;
// Writes text when the debug level of the subsystem (for example "DatabaseClient") is at least minLevel.
void TraceDebug(std::string_view subsystem, int minLevel, std::string_view text) noexcept;

// The common program-data folder: $KORD_DATA_DIR, else /var/lib/kord when writable, else
// $XDG_DATA_HOME/kord (or ~/.local/share/kord). Created when missing.
std::filesystem::path ProgramDataFolder();
// The name, without folder, of this process's trace file.
std::string TraceFileName();

class TTracer {
public:
    static TTracer& GetInstance();

    // The folder below the program-data folder that holds trace files; backslashes count as separators.
    void SetProgramDataSubdir(std::string_view subdir) noexcept;
    std::filesystem::path GetFolder() const;

    // Lines below this level are not written (default 0: everything that callers chose to trace).
    void SetMinimalLevel(int level) noexcept;
    int GetMinimalLevel() const noexcept;
    // Also write every line to standard error (console processes).
    void SetEcho(bool echo) noexcept;

    void SetDebugLevel(std::string_view subsystem, int level) noexcept;
    int GetDebugLevel(std::string_view subsystem) const noexcept;

    void Write(std::string_view text, int level) noexcept;
    void Flush() noexcept;

    ~TTracer();

private:
    TTracer();
    struct TSink;
    void OpenSink() REQUIRES(FLock);

    mutable TMutex FLock;
    std::string FSubdir GUARDED_BY(FLock);
    std::filesystem::path FFolder GUARDED_BY(FLock);
    int FMinimalLevel GUARDED_BY(FLock) = 0;
    bool FEcho GUARDED_BY(FLock) = false;
    std::unique_ptr<TSink> FSink GUARDED_BY(FLock);
    std::map<std::string, int, std::less<>> FDebugLevels GUARDED_BY(FLock);
};

} // namespace kord
