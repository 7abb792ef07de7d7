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
        FFolder = std::filesystem::temp_directory_path() / ("kord-secret-" + std::to_string(getpid()));
        std::filesystem::remove_all(FFolder);
        std::filesystem::create_directories(FFolder);
    }
    void TearDown() override { std::filesystem::remove_all(FFolder); }
    std::filesystem::path FFolder;
};

} // namespace

TEST_F(SecretBoxTest, SealedSecretsOpenOnlyUnderTheirKeyAndShowNothingOfThePlainText) {
    const TSecretBox box(FFolder / "secret.key");
    for (const std::string& plain : {std::string("%"), std::string(16, 'p'),
                                     std::string("Smtp-Pässwort 2026"), std::string(1000, 'x')}) {
        const std::string sealed = box.Seal(plain);
        EXPECT_TRUE(TSecretBox::IsSealed(sealed));
        EXPECT_EQ(sealed.find(plain), std::string::npos);
        EXPECT_NE(sealed, box.Seal(plain)) << "a fresh nonce per seal";
        EXPECT_EQ(box.Open(sealed), plain);
    }
    EXPECT_EQ(box.Seal(""), "");
    EXPECT_EQ(box.Open(""), "");

    // A second program loading the same file opens it; another installation's key does not.
    const std::string sealed = box.Seal("1234");
    EXPECT_EQ(TSecretBox(FFolder / "secret.key").Open(sealed), "1234");
    EXPECT_THROW(TSecretBox(FFolder / "other.key").Open(sealed), ESecretError);

    std::string altered = sealed;
    altered[altered.size() - 3] = altered[altered.size() - 3] == 'A' ? 'B' : 'A';
    EXPECT_THROW(box.Open(altered), ESecretError);
    EXPECT_THROW(box.Open("1234"), ESecretError);
    EXPECT_THROW(box.Open("kordsec1:QUJD"), ESecretError);
}

TEST_F(SecretBoxTest, TheKeyFileIsTheOwnersAloneAndABadOneIsRefused) {
    const auto keyFile = FFolder / "secret.key";
    TSecretBox created(keyFile);
    EXPECT_EQ(std::filesystem::status(keyFile).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    std::filesystem::permissions(keyFile, std::filesystem::perms::group_read,
                                 std::filesystem::perm_options::add);
    EXPECT_THROW(TSecretBox{keyFile}, ESecretError);

    const auto shortKey = FFolder / "short.key";
    std::ofstream(shortKey) << "00ff00ff\n";
    std::filesystem::permissions(shortKey,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_THROW(TSecretBox{shortKey}, ESecretError);
}

TEST_F(SecretBoxTest, ProgramsStartingTogetherAgreeOnOneKey) {
    const auto keyFile = FFolder / "secret.key";
    std::vector<std::string> sealed(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < sealed.size(); ++i)
        threads.emplace_back([&, i] { sealed[i] = TSecretBox(keyFile).Seal("shared"); });
    for (auto& thread : threads)
        thread.join();
    const TSecretBox box(keyFile);
    for (const auto& text : sealed)
        EXPECT_EQ(box.Open(text), "shared");
}
