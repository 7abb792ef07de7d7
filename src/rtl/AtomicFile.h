#pragma once
// Every file the system writes whole goes through here, so that no reader, in this process or
// another, ever sees a half-written file and a crash leaves the old file or the new one: a temporary
// file in the same folder, written in full, synced, renamed (or linked) into place, the folder synced.
#include "rtl/Exception.h"

#include <filesystem>
#include <optional>
#include <string_view>
#include <sys/types.h>

namespace kord {

// A file could not be written; Error is the errno of the step that failed.
class EFileWriteError : public Exception {
public:
    EFileWriteError(const std::filesystem::path& file, int error);
    int Error;
};

struct TFileOwner {
    uid_t User;
    gid_t Group;
};

// Replaces the file (or makes it) with the bytes. The mode is set before anything is written, so a
// secret is never readable by others. Owner: kept where the process may set it (root), else the file
// is the process's. Raises EFileWriteError; on failure the old file is untouched.
void WriteFileAtomically(const std::filesystem::path& file, std::string_view bytes, mode_t mode,
                         std::optional<TFileOwner> owner = std::nullopt);
// The same, but a file already there stays as it is: answers false then. Two processes creating it
// together agree on one content, the first one's.
[[nodiscard]] bool CreateFileAtomically(const std::filesystem::path& file, std::string_view bytes,
                                        mode_t mode);

} // namespace kord
