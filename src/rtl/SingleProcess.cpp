/*
 * Takes an exclusive flock on a file named after the program and its identifier, and holds it
 * through the open descriptor in FFile. The constructor either ends with the lock held or throws.
 */
#include "rtl/SingleProcess.h"

#include "rtl/MiscServs.h"
#include "rtl/StringUtils.h"
#include "rtl/Trace.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>

namespace kord {

const char* const SProgramAlreadyRunning = "%s is already running";

std::filesystem::path TSingleProcess::LockFolder() {
    // A variable that is set but empty counts as not set.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) return runtime;
    return ProgramDataFolder();
}

TSingleProcess::TSingleProcess(std::string_view name, std::string_view identifier)
    : FFileName(LockFolder() /
                (MakeValidFileName(std::string(name) + "-" + std::string(identifier)) + ".lock")) {
    // Not followed through a link: the folder is the user's own, and so must be what is locked.
    FFile.Reset(open(FFileName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!FFile)
        throw Exception("Cannot open the lock file " + FFileName.string() + ": " + std::strerror(errno));
    // LOCK_NB makes a lock held elsewhere fail at once with EWOULDBLOCK instead of waiting; a call
    // interrupted by a signal is simply repeated.
    while (flock(FFile.Get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) throw EAlreadyRunning(StrFormat(SProgramAlreadyRunning, {name}));
        throw Exception("Cannot lock the file " + FFileName.string() + ": " + std::strerror(errno));
    }
}

} // namespace kord
