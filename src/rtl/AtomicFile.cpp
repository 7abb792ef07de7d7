/*
 * Puts whole files in place through a temporary file that lives as long as one call. Both public
 * functions write, sync and close it first, and differ in the last step: a rename replaces the
 * target, a hard link refuses when the target exists. Any failing step raises, and the destructor
 * then removes the temporary name.
 */
#include "rtl/AtomicFile.h"

#include "rtl/FileDescriptor.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kord {

EFileWriteError::EFileWriteError(const std::filesystem::path& file, int error)
    : Exception("Cannot write " + file.string() + ": " + std::strerror(error)), Error(error) {}

namespace {

// A temporary file beside the target, removed again unless it was moved into place.
class TAtomicFileTemporary {
public:
    explicit TAtomicFileTemporary(const std::filesystem::path& file) : FFile(file) {
        FFolder = file.parent_path();
        if (FFolder.empty()) FFolder = ".";
        // The same folder means the same file system, which rename and link require. mkostemp
        // replaces the X's within FName itself, so FName then holds the real name.
        FName = (FFolder / ("." + file.filename().string() + ".XXXXXX")).string();
        FDescriptor.Reset(mkostemp(FName.data(), O_CLOEXEC));
        if (!FDescriptor) Fail(errno);
        FCreated = true;
    }
    // After a link this removes just the extra name; the content lives on under the target's name.
    ~TAtomicFileTemporary() {
        if (FCreated) unlink(FName.c_str());
    }
    TAtomicFileTemporary(const TAtomicFileTemporary&) = delete;
    TAtomicFileTemporary& operator=(const TAtomicFileTemporary&) = delete;

    void Write(std::string_view bytes, mode_t mode, const std::optional<TFileOwner>& owner) {
        // fchmod sets exactly this mode, whatever the process's umask.
        if (fchmod(FDescriptor.Get(), mode) != 0) Fail(errno);
        if (owner && (owner->User != geteuid() || owner->Group != getegid())) {
            // Keeping the owner works for root; anyone else keeps the file under their own name.
            [[maybe_unused]] const int ignored = fchown(FDescriptor.Get(), owner->User, owner->Group);
        }
        std::size_t written = 0;
        // write may take fewer bytes than asked, so it continues from where it stopped.
        while (written < bytes.size()) {
            const ssize_t count = write(FDescriptor.Get(), bytes.data() + written, bytes.size() - written);
            if (count < 0 && errno == EINTR) continue;
            if (count < 0) Fail(errno);
            written += static_cast<std::size_t>(count);
        }
        // Must precede the rename or link; otherwise a crash could leave the final name on a file
        // whose content never reached the disk.
        if (fsync(FDescriptor.Get()) != 0) Fail(errno);
        if (const int error = FDescriptor.Close()) Fail(error);
    }
    void RenameOver() {
        if (rename(FName.c_str(), FFile.c_str()) != 0) Fail(errno);
        // The temporary name is gone now, so the destructor has nothing to remove.
        FCreated = false;
        SyncFolder();
    }
    // False when the file exists already.
    bool LinkUnlessPresent() {
        // link checks and creates in one step, so of two processes racing here exactly one
        // succeeds and the other gets EEXIST.
        if (link(FName.c_str(), FFile.c_str()) != 0) {
            if (errno == EEXIST) return false;
            Fail(errno);
        }
        SyncFolder();
        return true;
    }

private:
    [[noreturn]] void Fail(int error) const { throw EFileWriteError(FFile, error); }
    // The new name itself becomes durable with the folder.
    void SyncFolder() const {
        const TFileDescriptor folder(open(FFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        // The result is not checked, as the file already stands under its final name.
        if (folder) fsync(folder.Get());
    }

    std::filesystem::path FFile;
    std::filesystem::path FFolder;
    std::string FName;
    TFileDescriptor FDescriptor;
    bool FCreated = false;
};

} // namespace

void WriteFileAtomically(const std::filesystem::path& file, std::string_view bytes, mode_t mode,
                         std::optional<TFileOwner> owner) {
    TAtomicFileTemporary temporary(file);
    temporary.Write(bytes, mode, owner);
    temporary.RenameOver();
}

bool CreateFileAtomically(const std::filesystem::path& file, std::string_view bytes, mode_t mode) {
    TAtomicFileTemporary temporary(file);
    temporary.Write(bytes, mode, std::nullopt);
    return temporary.LinkUnlessPresent();
}

} // namespace kord
