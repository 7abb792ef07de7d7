/*
 * Exercises the sealing of short secrets under a key kept in a file. Seal turns plain text into a
 * marked string with a fresh nonce, and Open gives the text back only under the same key and only
 * if the string is unaltered. The constructor either loads the key file or, when told to, creates
 * it, so the tests vary that choice, the file's permissions and its content. The key file on disk
 * is the one thing that separate boxes share, which is why several boxes are built over the same
 * path, at the end from eight threads at once.
 */
#include "rtl/SecretBox.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace kord;

namespace {

class SecretBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id in the name keeps test programs that run at the same time out of each
        // other's key files.
        FFolder = std::filesystem::temp_directory_path() / ("kord-secret-" + std::to_string(getpid()));
        // Process ids are reused, so a folder left by an aborted run is cleared first; an old key
        // file in it would defeat the tests that expect none.
        std::filesystem::remove_all(FFolder);
        std::filesystem::create_directories(FFolder);
    }
    void TearDown() override { std::filesystem::remove_all(FFolder); }
    std::filesystem::path FFolder;
};

} // namespace

TEST_F(SecretBoxTest, SealedSecretsOpenOnlyUnderTheirKeyAndShowNothingOfThePlainText) {
    const TSecretBox box(FFolder / "secret.key", TMissingKeyFile::Create);
    // The search for the plain text inside the sealed one means something for "%" only because
    // sealed text must not contain that character; a single letter could turn up by chance.
    for (const std::string& plain : {std::string("%"), std::string(16, 'p'),
                                     std::string("Smtp-Pässwort 2026"), std::string(1000, 'x')}) {
        const std::string sealed = box.Seal(plain);
        EXPECT_TRUE(TSecretBox::IsSealed(sealed));
        EXPECT_EQ(sealed.find(plain), std::string::npos);
        EXPECT_NE(sealed, box.Seal(plain)) << "a fresh nonce per seal";
        EXPECT_EQ(box.Open(sealed), plain);
    }
    // Empty text has no sealed form: it stays empty in both directions.
    EXPECT_EQ(box.Seal(""), "");
    EXPECT_EQ(box.Open(""), "");

    // A second program loading the same file opens it; another installation's key does not.
    const std::string sealed = box.Seal("1234");
    // Refuse makes sure that this box loads the existing key and cannot make one of its own.
    EXPECT_EQ(TSecretBox(FFolder / "secret.key", TMissingKeyFile::Refuse).Open(sealed), "1234");
    try {
        TSecretBox(FFolder / "other.key", TMissingKeyFile::Create).Open(sealed);
        ADD_FAILURE() << "another key must not open it";
    } catch (const ESecretError& e) {
        // The message has to name the key file in use, so that an operator can tell which key does
        // not fit.
        EXPECT_NE(e.Message().find((FFolder / "other.key").string()), std::string::npos) << e.Message();
    }

    std::string altered = sealed;
    // The replacement must differ from what stands there: an 'A' becomes 'B', anything else
    // becomes 'A'.
    altered[altered.size() - 3] = altered[altered.size() - 3] == 'A' ? 'B' : 'A';
    EXPECT_THROW(box.Open(altered), ESecretError);
    // Text without the mark is an error and is not handed back as if it were plain.
    EXPECT_THROW(box.Open("1234"), ESecretError);
    EXPECT_THROW(box.Open("kordsec1:QUJD"), ESecretError);
}

TEST_F(SecretBoxTest, AMissingKeyFileIsRefusedUnlessAskedForAndThenMadeForTheOwnerAlone) {
    const auto keyFile = FFolder / "secret.key";
    try {
        TSecretBox box(keyFile, TMissingKeyFile::Refuse);
        ADD_FAILURE() << "a missing key file must be refused";
    } catch (const ESecretKeyMissing& e) {
        EXPECT_NE(e.Message().find(keyFile.string()), std::string::npos) << e.Message();
        EXPECT_NE(e.Message().find("Restore the file from a backup"), std::string::npos) << e.Message();
    }
    // A new key could not open the secrets sealed under the lost one, so a refusal must leave the
    // path empty.
    EXPECT_FALSE(std::filesystem::exists(keyFile)) << "nothing is made in its place";

    TSecretBox created(keyFile, TMissingKeyFile::Create);
    EXPECT_EQ(std::filesystem::status(keyFile).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const std::string sealed = created.Seal("4711");

    // The accounts of one group may share it (the service and the workstations); nobody else.
    using std::filesystem::perms;
    struct TCase {
        perms added;
        bool accepted;
    };
    for (const TCase& c : {TCase{perms::group_read, true}, TCase{perms::group_write, false},
                           TCase{perms::others_read, false}}) {
        // The mode is replaced, not extended, so the cases do not add up: 0640 is accepted, 0620
        // and 0604 are refused.
        std::filesystem::permissions(keyFile, perms::owner_read | perms::owner_write | c.added);
        if (c.accepted) {
            EXPECT_EQ(TSecretBox(keyFile, TMissingKeyFile::Refuse).Open(sealed), "4711");
        } else {
            EXPECT_THROW(TSecretBox(keyFile, TMissingKeyFile::Refuse), ESecretError);
        }
    }

    const auto shortKey = FFolder / "short.key";
    std::ofstream(shortKey) << "00ff00ff\n";
    // With the permissions in order, the short content is what remains to be refused; Create must
    // not overwrite a file that exists.
    std::filesystem::permissions(shortKey, perms::owner_read | perms::owner_write);
    EXPECT_THROW(TSecretBox(shortKey, TMissingKeyFile::Create), ESecretError);
}

TEST_F(SecretBoxTest, ProgramsStartingTogetherAgreeOnOneKey) {
    const auto keyFile = FFolder / "secret.key";
    // Sized beforehand, so that each thread writes its own element and nothing is reallocated
    // under them.
    std::vector<std::string> sealed(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < sealed.size(); ++i)
        threads.emplace_back(
            [&, i] { sealed[i] = TSecretBox(keyFile, TMissingKeyFile::Create).Seal("shared"); });
    for (auto& thread : threads)
        thread.join();
    // Opens with the key that ended up on disk; a thread that had sealed under a key of its own
    // would show up here.
    const TSecretBox box(keyFile, TMissingKeyFile::Refuse);
    for (const auto& text : sealed)
        EXPECT_EQ(box.Open(text), "shared");
}
