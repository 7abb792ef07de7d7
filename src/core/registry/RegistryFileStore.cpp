#include "core/registry/RegistryFileStore.h"

#include "core/registry/RegistryParser.h"
#include "rtl/AtomicFile.h"
#include "rtl/FileDescriptor.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kord {

namespace {

struct TRegistryFileRead {
    std::string Text;
    struct stat Stat {};
};

EKordRegistry RegistryErrno(int error) {
    return EKordRegistry(std::strerror(error));
}

// The whole file; nothing when it does not exist.
std::optional<TRegistryFileRead> ReadRegistryFile(const std::filesystem::path& fileName) {
    const TFileDescriptor fd(open(fileName.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        if (errno != ENOENT) throw RegistryErrno(errno);
        return std::nullopt;
    }
    TRegistryFileRead contents;
    if (fstat(fd.Get(), &contents.Stat) != 0) throw RegistryErrno(errno);
    char buffer[8192];
    for (;;) {
        ssize_t count = read(fd.Get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) throw RegistryErrno(errno);
        if (count == 0) break;
        contents.Text.append(buffer, static_cast<std::size_t>(count));
    }
    if (contents.Text.starts_with("\xEF\xBB\xBF")) contents.Text.erase(0, 3);
    return contents;
}

bool RegistryReadableByOthers(const struct stat& st) {
    return (st.st_mode & (S_IRGRP | S_IROTH)) != 0;
}

// Writers of the file in every process take turns: an advisory lock on "<file>.lock" beside it, held
// from reading the file to renaming the new one over it. (Not the file itself: it is replaced, and a
// lock on a replaced file guards nothing.)
class TRegistryWriterLock {
public:
    explicit TRegistryWriterLock(const std::filesystem::path& fileName) {
        const std::string name = fileName.string() + ".lock";
        FHandle.Reset(open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644));
        if (!FHandle) throw EKordRegistry("cannot open the lock file " + name + ": " + std::strerror(errno));
        while (flock(FHandle.Get(), LOCK_EX) != 0) {
            if (errno == EINTR) continue;
            throw EKordRegistry("cannot lock " + name + ": " + std::strerror(errno));
        }
    }

private:
    TFileDescriptor FHandle;
};

} // namespace

std::optional<TRegistryFileContents> TRegistryFileStore::Read() const {
    auto contents = ReadRegistryFile(FFileName);
    if (!contents) return std::nullopt;
    return TRegistryFileContents{std::move(contents->Text), RegistryReadableByOthers(contents->Stat)};
}

void TRegistryFileStore::Write(std::string_view section, std::string_view name, const TRegistryValue& value,
                               bool secret) const {
    auto folder = FFileName.parent_path();
    if (!folder.empty()) std::filesystem::create_directories(folder);
    TRegistryWriterLock writers(FFileName);
    auto contents = ReadRegistryFile(FFileName);
    if (contents && secret && RegistryReadableByOthers(contents->Stat))
        throw EKordRegistry("the file is readable by others");
    auto newText = SetRegistryValueInText(contents ? contents->Text : std::string(), section, name, value);
    const mode_t mode = contents ? (contents->Stat.st_mode & 07777) : (secret ? 0600 : 0644);
    std::optional<TFileOwner> owner;
    // The owner of the file it replaces is kept (where this process may set it).
    if (contents) owner = TFileOwner{contents->Stat.st_uid, contents->Stat.st_gid};
    try {
        WriteFileAtomically(FFileName, newText, mode, owner);
    } catch (const EFileWriteError& e) {
        throw RegistryErrno(e.Error);
    }
}

} // namespace kord
