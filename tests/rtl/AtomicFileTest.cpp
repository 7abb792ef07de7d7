/*
 * Exercises whole-file writing and creation, and the owning descriptor type, against the real file
 * system. The fixture gives a test an empty folder named after the process and removes it
 * afterwards. Tests write into that folder, then read back content, mode and the list of names, so
 * a wrong result or a leftover temporary file shows up. The descriptor test needs no folder and
 * asks the kernel whether a number is still open.
 */
#include "rtl/AtomicFile.h"
#include "rtl/FileDescriptor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace kord;

namespace {

class AtomicFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        FFolder = std::filesystem::temp_directory_path() / ("kord-atomic-" + std::to_string(getpid()));
        // Clears what an earlier process with the same id may have left, which would otherwise
        // appear in Names().
        std::filesystem::remove_all(FFolder);
        std::filesystem::create_directories(FFolder);
    }
    void TearDown() override { std::filesystem::remove_all(FFolder); }

    static std::string Read(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static mode_t Mode(const std::filesystem::path& file) {
        struct stat st {};
        // lstat looks at the name itself, so a symbolic link is not mistaken for the file it
        // points to. The mask drops the file type and keeps the permission bits.
        EXPECT_EQ(lstat(file.c_str(), &st), 0);
        return st.st_mode & 07777;
    }
    // Every name in the folder: a temporary file left behind shows here.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(FFolder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::filesystem::path FFolder;
};

// F_GETFD fails on a closed number. The answer holds only until another open reuses that number,
// so tests ask right after the close.
bool IsOpen(int descriptor) {
    return fcntl(descriptor, F_GETFD) != -1;
}

} // namespace

TEST_F(AtomicFileTest, ReplacesTheFileWholeWithItsModeAndLeavesNothingElse) {
    const auto file = FFolder / "registry.ini";
    WriteFileAtomically(file, "old", 0644);
    EXPECT_EQ(Read(file), "old");
    EXPECT_EQ(Mode(file), 0644u);

    // Larger than one pipe or page: written in full.
    const std::string big(3 << 20, 'k');
    // Writes 3 MiB over the existing file. The mode goes from 0644 to 0600, so it comes from the
    // call and is not inherited from the replaced file.
    WriteFileAtomically(file, big, 0600);
    EXPECT_EQ(Read(file), big);
    EXPECT_EQ(Mode(file), 0600u);
    EXPECT_EQ(Names(), std::vector<std::string>{"registry.ini"});
}

TEST_F(AtomicFileTest, ALinkPlantedUnderTheNameIsReplacedNotFollowed) {
    const auto target = FFolder / "elsewhere";
    WriteFileAtomically(target, "untouched", 0644);
    const auto file = FFolder / "credentials";
    std::filesystem::create_symlink(target, file);
    // Writing through the link would change the target's content and leave the link in place; the
    // checks below rule out both.
    WriteFileAtomically(file, "Tessornet_01\nsecret\n", 0600);
    EXPECT_FALSE(std::filesystem::is_symlink(file));
    EXPECT_EQ(Read(file), "Tessornet_01\nsecret\n");
    EXPECT_EQ(Mode(file), 0600u);
    EXPECT_EQ(Read(target), "untouched");
}

TEST_F(AtomicFileTest, AFailureRaisesWithTheReasonAndLeavesNoTemporaryFile) {
    try {
        WriteFileAtomically(FFolder / "missing" / "file", "x", 0600);
        FAIL() << "no error";
    } catch (const EFileWriteError& e) {
        // The parent folder does not exist and is not created, hence ENOENT. The message has to
        // name the full path asked for.
        EXPECT_EQ(e.Error, ENOENT);
        EXPECT_NE(std::string(e.what()).find((FFolder / "missing" / "file").string()), std::string::npos);
    }
    // The name is a folder: the temporary file is written, then the rename fails and it goes again.
    std::filesystem::create_directories(FFolder / "taken" / "inner");
    EXPECT_THROW(WriteFileAtomically(FFolder / "taken", "x", 0600), EFileWriteError);
    // Names() does not descend, so "inner" is not listed; a leftover temporary file beside "taken"
    // would be.
    EXPECT_EQ(Names(), std::vector<std::string>{"taken"});
}

TEST_F(AtomicFileTest, CreatingKeepsTheFirstFileThere) {
    const auto file = FFolder / "secret.key";
    EXPECT_TRUE(CreateFileAtomically(file, "first", 0600));
    // A name already in use is an ordinary result, false, and not an exception; content and mode
    // stay those of the first call.
    EXPECT_FALSE(CreateFileAtomically(file, "second", 0600));
    EXPECT_EQ(Read(file), "first");
    EXPECT_EQ(Mode(file), 0600u);
    EXPECT_EQ(Names(), std::vector<std::string>{"secret.key"});
}

TEST(FileDescriptor, ClosesOnceWhereverItsOwnerEnds) {
    int raw = -1;
    {
        TFileDescriptor fd(open("/dev/null", O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE(fd);
        raw = fd.Get();
        // Moving empties the source, so the number has one owner and is closed once, when moved
        // leaves the scope.
        TFileDescriptor moved(std::move(fd));
        EXPECT_FALSE(fd);
        EXPECT_EQ(moved.Get(), raw);
        EXPECT_TRUE(IsOpen(raw));
    }
    EXPECT_FALSE(IsOpen(raw));

    TFileDescriptor kept(open("/dev/null", O_RDONLY | O_CLOEXEC));
    // Release gives the number up without closing it, so the caller must close it or hand it to a
    // new owner, as again does here.
    const int released = kept.Release();
    EXPECT_FALSE(kept);
    EXPECT_TRUE(IsOpen(released));
    TFileDescriptor again(released);
    EXPECT_EQ(again.Close(), 0);
    EXPECT_FALSE(IsOpen(released));
    // A second Close is harmless and returns 0, where closing the number again would fail or hit a
    // descriptor that had reused it.
    EXPECT_EQ(again.Close(), 0);
    EXPECT_FALSE(TFileDescriptor(-1));
}
