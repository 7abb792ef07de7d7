/*
 * Turns trace calls into lines of a rotating spdlog file, through one tracer shared by the whole
 * process. The free functions reach it through GetInstance, and Write filters by level and opens
 * the sink at the first line that passes. Choosing another subfolder drops the sink, so the next
 * written line opens a file in the new place. FLock guards the settings and the sink together, and
 * an error while writing is swallowed so that callers go on.
 */
#include "rtl/Trace.h"

#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <cstdlib>
#include <exception>
#include <unistd.h>

namespace kord {

namespace {

constexpr std::size_t TraceFileSize = 10 * 1024 * 1024;
// spdlog counts the rotated files beside the current one, so up to six files of about 10 MiB each
// can exist.
constexpr std::size_t TraceFileCount = 5;

// A failed creation needs no check of its own: is_directory then answers false. The access test
// catches a folder that exists but belongs to another user.
bool IsWritableFolder(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    return std::filesystem::is_directory(folder, ec) && access(folder.c_str(), W_OK) == 0;
}

std::string ProgramName() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string("kord") : exe.filename().string();
}

} // namespace

std::string TraceFileName() {
    return ProgramName() + ".log";
}

std::filesystem::path ProgramDataFolder() {
    // A variable that is set but empty counts as unset. A named folder wins even when it cannot be
    // created; the error is dropped here and shows only when the folder is used.
    if (const char* dir = std::getenv("KORD_DATA_DIR"); dir && *dir) {
        std::filesystem::path p(dir);
        std::error_code ec;
        std::filesystem::create_directories(p, ec);
        return p;
    }
    const std::filesystem::path system("/var/lib/kord");
    if (IsWritableFolder(system)) return system;
    std::filesystem::path base;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        base = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = std::filesystem::path(home) / ".local" / "share";
    else
        base = std::filesystem::temp_directory_path();
    auto folder = base / "kord";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    return folder;
}

// Defined here so that the header needs no spdlog; the constructor and destructor also stand in
// this file because unique_ptr needs the complete type to delete it.
struct TTracer::TSink {
    std::shared_ptr<spdlog::logger> Logger;
};

TTracer::TTracer() = default;

TTracer::~TTracer() {
    try {
        if (FSink && FSink->Logger) FSink->Logger->flush();
    } catch (...) {}
}

TTracer& TTracer::GetInstance() {
    static TTracer instance;
    return instance;
}

void TTracer::SetProgramDataSubdir(std::string_view subdir) noexcept {
    try {
        TLockGuard lock(FLock);
        std::string s(subdir);
        for (auto& c : s)
            if (c == '\\') c = '/';
        // Compared after the separators are changed, so "a\b" matches a stored "a/b" and an open
        // file stays open.
        if (s == FSubdir && FSink) return;
        FSubdir = std::move(s);
        FSink.reset();
    } catch (...) {}
}

// Empty until a line has opened the sink, and after a change of subfolder still the former folder
// until the next line is written.
std::filesystem::path TTracer::GetFolder() const {
    TLockGuard lock(FLock);
    return FFolder;
}

void TTracer::SetMinimalLevel(int level) noexcept {
    TLockGuard lock(FLock);
    FMinimalLevel = level;
}

int TTracer::GetMinimalLevel() const noexcept {
    TLockGuard lock(FLock);
    return FMinimalLevel;
}

void TTracer::SetEcho(bool echo) noexcept {
    TLockGuard lock(FLock);
    FEcho = echo;
}

void TTracer::SetDebugLevel(std::string_view subsystem, int level) noexcept {
    try {
        TLockGuard lock(FLock);
        FDebugLevels.insert_or_assign(std::string(subsystem), level);
    } catch (...) {}
}

int TTracer::GetDebugLevel(std::string_view subsystem) const noexcept {
    TLockGuard lock(FLock);
    auto it = FDebugLevels.find(subsystem);
    return it == FDebugLevels.end() ? 0 : it->second;
}

// Falls back to standard error when no folder can be written.
void TTracer::OpenSink() {
    FSink = std::make_unique<TSink>();
    try {
        FFolder = ProgramDataFolder();
        if (!FSubdir.empty()) FFolder /= FSubdir;
        // The throwing overload is used on purpose: a folder that cannot be made leads to the
        // handler below.
        std::filesystem::create_directories(FFolder);
        auto file = FFolder / TraceFileName();
        auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(file.string(), TraceFileSize,
                                                                           TraceFileCount);
        FSink->Logger = std::make_shared<spdlog::logger>("trace", sink);
    } catch (...) {
        FSink->Logger =
            std::make_shared<spdlog::logger>("trace", std::make_shared<spdlog::sinks::stderr_sink_mt>());
    }
    FSink->Logger->set_pattern("%Y-%m-%d %H:%M:%S.%e [%t] %v");
    FSink->Logger->set_level(spdlog::level::trace);
    FSink->Logger->flush_on(spdlog::level::info);
}

void TTracer::Write(std::string_view text, int level) noexcept {
    try {
        TLockGuard lock(FLock);
        // Tested before the sink is opened, so lines that are filtered out create no file.
        if (level < FMinimalLevel) return;
        if (!FSink) OpenSink();
        static constexpr const char* names[] = {"D", "E", "I"};
        const char* name = level >= 0 && level <= 2 ? names[level] : "?";
        // Errors and information are flushed at once so a crash loses no diagnosis.
        auto spdLevel = level == tlDetail ? spdlog::level::debug : spdlog::level::info;
        // The text is passed as an argument, not as the format, so braces in it are printed as
        // they stand.
        FSink->Logger->log(spdLevel, "{} {}", name, text);
        if (FEcho) fmt::print(stderr, "{} {}\n", name, text);
    } catch (...) {}
}

void TTracer::Flush() noexcept {
    try {
        TLockGuard lock(FLock);
        if (FSink && FSink->Logger) FSink->Logger->flush();
    } catch (...) {}
}

void Trace(std::string_view text, int level) noexcept {
    TTracer::GetInstance().Write(text, level);
}

void TraceException(std::string_view caption) noexcept {
    try {
        std::string message = "unknown exception";
        if (auto e = std::current_exception()) {
            try {
                std::rethrow_exception(e);
            } catch (const std::exception& ex) {
                message = ex.what();
            } catch (...) {}
        }
        std::string line(caption);
        line += ": ";
        line += message;
        Trace(line, tlError);
    } catch (...) {}
}

void TraceDebug(std::string_view subsystem, int minLevel, std::string_view text) noexcept {
    auto& tracer = TTracer::GetInstance();
    // GetDebugLevel has released FLock before Write takes it; the mutex is not recursive. With
    // level 2, minLevel 1 and 2 are written and 3 is not. The line goes out as detail, so a
    // minimal level above 0 still drops it.
    if (tracer.GetDebugLevel(subsystem) >= minLevel) tracer.Write(text, tlDetail);
}

} // namespace kord
