#include "core/registry/KordRegistry.h"
#include "support/WaitFor.h"

#include "core/database/base/OBCommon.h"
#include "rtl/Trace.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace kord;
using namespace std::chrono_literals;
using kord::test::WaitFor;
namespace fs = std::filesystem;

namespace {

const std::string Key = std::string("[") + KordRegistryKey + "]\n";
const std::string Sub(const char* subkey) {
    return std::string("[") + KordRegistryKey + "\\" + subkey + "]\n";
}

std::string ReadText(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Written as editors do: a new file renamed over the old one.
void WriteFile(const fs::path& file, const std::string& text, mode_t mode = 0644) {
    auto temporary = file.parent_path() / ".editor.tmp";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << text;
    }
    ASSERT_EQ(chmod(temporary.c_str(), mode), 0);
    fs::rename(temporary, file);
}

// Runs a shell command line in a child process with the arguments $1, $2, ...
void RunShell(const std::string& script, const std::vector<std::string>& args) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        std::vector<char*> argv{const_cast<char*>("sh"), const_cast<char*>("-c"),
                                const_cast<char*>(script.c_str()), const_cast<char*>("sh")};
        for (const auto& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv("/bin/sh", argv.data());
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

std::string TraceText() {
    auto& tracer = TTracer::GetInstance();
    tracer.Flush();
    std::string text;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(tracer.GetFolder(), ec))
        if (entry.is_regular_file()) text += ReadText(entry.path());
    return text;
}

TKordRegistryData Defaults() {
    TKordRegistryData data;
    data.GroupName = GetApplicationUsersGroupFullName();
    return data;
}

std::string HexBytes(int count, int first) {
    std::string text = "hex:";
    char buffer[8];
    for (int i = 0; i < count; ++i) {
        std::snprintf(buffer, sizeof buffer, i ? ",%02x" : "%02x", (first + i) & 0xFF);
        text += buffer;
    }
    return text;
}

class KordRegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kordregistry.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        Dir = pattern;
        File = Dir / "registry.ini";
    }
    void TearDown() override { fs::remove_all(Dir); }

    fs::path Dir, File;
};

} // namespace

TEST_F(KordRegistryTest, WithoutFileEveryValueHasItsDefault) {
    TKordRegistry registry(File);
    auto data = registry.Data();
    EXPECT_FALSE(data->KeyOpen);
    EXPECT_EQ(*data, Defaults());
    // The defaults that differ from zero, spelled out.
    EXPECT_TRUE(data->NotifierDisabled);
    EXPECT_EQ(data->DatabasePollTimeoutInSeconds, 1);
    EXPECT_TRUE(data->DisableDuplicatedEventsInsertion);
    EXPECT_EQ(data->TimeoutMultiplier, 1);
    EXPECT_EQ(data->TimeoutDivisor, 1);
    EXPECT_EQ(data->MaximalPhysicalId, 63);
    EXPECT_TRUE(data->GetEepromEnabled);
    EXPECT_EQ(data->CsvDelimiter, ",");
    EXPECT_EQ(data->WebServerImgPath, "/");
    EXPECT_EQ(data->PersonnelTxtDelimiter, "\t");
    EXPECT_EQ(data->FontSizeCorrectionPercent, 100);
    EXPECT_EQ(data->PhotoverificationBackgroundHighlight, 1);
    EXPECT_EQ(data->LocalReaderOfflineIndication, 8192);
    EXPECT_EQ(data->LocalReaderOnlineIndication, 32768);
    EXPECT_EQ(data->SystemGUID, "");
    EXPECT_EQ(data->SystemKey, TSystemKey{});

    EXPECT_TRUE(registry.GetBoolean("ReceivingEventsEnabled", true));
    EXPECT_EQ(registry.GetInteger("PersonnelLocationWindowRedrawPeriod", 60), 60);
    EXPECT_EQ(registry.GetString("ComingLeavingReportDayStartTime", "x"), "x");
    EXPECT_TRUE(registry.GetBinaryData("SystemGUID").empty());
    EXPECT_EQ(registry.GetSoundByCode(12), "");
    EXPECT_EQ(registry.GetIpAddressByPhysicalId(1), 0xFFFFFFFFu);
    EXPECT_EQ(registry.GetIpAddressStrByPhysicalId(1), "");
}

TEST_F(KordRegistryTest, ValuesAreClampedAsTheyLoad) {
    struct Case {
        const char* name;
        int stored;
        int TKordRegistryData::*field;
        int expected;
    } cases[] = {
        {"DatabasePollTimeoutInSeconds", -5, &TKordRegistryData::DatabasePollTimeoutInSeconds, 0},
        {"DatabasePollTimeoutInSeconds", 30, &TKordRegistryData::DatabasePollTimeoutInSeconds, 30},
        {"MaximalPhysicalId", 100, &TKordRegistryData::MaximalPhysicalId, 63},
        {"MaximalPhysicalId", -1, &TKordRegistryData::MaximalPhysicalId, 0},
        {"MaximalPhysicalId", 12, &TKordRegistryData::MaximalPhysicalId, 12},
        {"FontSizeCorrectionPercent", 5, &TKordRegistryData::FontSizeCorrectionPercent, 10},
        {"FontSizeCorrectionPercent", 500, &TKordRegistryData::FontSizeCorrectionPercent, 200},
        {"FontSizeCorrectionPercent", 150, &TKordRegistryData::FontSizeCorrectionPercent, 150},
        {"PhotoverificationBackgroundHighlight", 500,
         &TKordRegistryData::PhotoverificationBackgroundHighlight, 100},
        {"PhotoverificationBackgroundHighlight", -1, &TKordRegistryData::PhotoverificationBackgroundHighlight,
         0},
        {"PhotoverificationBackgroundHighlight", 0, &TKordRegistryData::PhotoverificationBackgroundHighlight,
         0},
        {"TimeoutDivisor", -7, &TKordRegistryData::TimeoutDivisor, -7},
    };
    for (const auto& c : cases) {
        char line[128];
        std::snprintf(line, sizeof line, "\"%s\"=dword:%08x\n", c.name, static_cast<unsigned>(c.stored));
        WriteFile(File, Key + line);
        TKordRegistry registry(File);
        EXPECT_EQ(registry.Data().get()->*c.field, c.expected) << c.name << " = " << c.stored;
        // The raw value stays available to on-demand readers.
        EXPECT_EQ(registry.GetInteger(c.name, 999), c.stored) << c.name;
    }
    struct ModeCase {
        int stored;
        TWTUndefinedIntervalProcessingMode expected;
    } modes[] = {{7, uipmSmart}, {-3, uipmNone}, {1, uipmSimple}, {2, uipmSmart}};
    for (const auto& c : modes) {
        char line[128];
        std::snprintf(line, sizeof line, "\"WTUndefinedIntervalProcessingMode\"=dword:%08x\n",
                      static_cast<unsigned>(c.stored));
        WriteFile(File, Key + line);
        TKordRegistry registry(File);
        EXPECT_EQ(registry.Data()->WTUndefinedIntervalProcessingMode, c.expected) << c.stored;
        EXPECT_EQ(registry.GetInteger("WTUndefinedIntervalProcessingMode", 0), c.stored);
    }
}

TEST_F(KordRegistryTest, ReadsTypedValuesCommentsEscapesAndContinuedLines) {
    WriteFile(File, "; written by hand\n"
                    "# another comment\n"
                    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\n"
                    "\"DatabaseServer\"=\"not ours\"\n"
                    "\n" +
                        Key +
                        "\"DatabaseServer\"=\"sqlite:/var/lib/kord/Tessornet.db\"\n"
                        "  \"remoteserver\" = \"say \\\"hi\\\" C:\\\\x\"  \n"
                        "\"NotifierDisabled\"=dword:00000000\n"
                        "\"DebugWindow\"=dword:00000002\n"
                        "\"TcpEnabled\"=\"1\"\n" // wrong type: an error, and the default
                        "\"WebServerImgPath\"=\"/srv/images\"\n"
                        "\"CsvDelimiter\"=\";\"\n"
                        "\"SystemGUID\"=hex:78,56,34,12,34,12,78,56,\\\n"
                        "  9a,bc,de,f0,01,02,03,04\n"
                        "\"Unknown\"=hex(7):00\n" // not understood: an error
                        "\"EventWindowLastDays\"=dword:0000000e\n" +
                        Sub("Sounds") +
                        "\"12\"=\"/usr/share/sounds/alarm.wav\"\n"
                        "\"alarm\"=\"/ignored.wav\"\n"
                        "\"13\"=dword:00000001\n");
    TKordRegistry registry(File);
    auto data = registry.Data();
    EXPECT_TRUE(data->KeyOpen);
    EXPECT_EQ(data->DatabaseServer, "sqlite:/var/lib/kord/Tessornet.db");
    EXPECT_EQ(data->RemoteServer, "say \"hi\" C:\\x");
    EXPECT_FALSE(data->NotifierDisabled);
    EXPECT_TRUE(data->DebugWindow);
    EXPECT_FALSE(data->TcpEnabled);
    EXPECT_EQ(data->WebServerImgPath, "/srv/images/");
    EXPECT_EQ(data->CsvDelimiter, ";");
    EXPECT_EQ(data->SystemGUID, "{12345678-1234-5678-9ABC-DEF001020304}");
    EXPECT_EQ(data->EventWindowLastDays, 14);
    EXPECT_EQ(data->Sounds, (std::map<int, std::string>{{12, "/usr/share/sounds/alarm.wav"}}));
    EXPECT_EQ(registry.GetSoundByCode(12), "/usr/share/sounds/alarm.wav");
    EXPECT_EQ(registry.GetString("REMOTESERVER", ""), "say \"hi\" C:\\x");
    EXPECT_FALSE(registry.GetBoolean("NotifierDisabled", true));
    EXPECT_EQ(registry.GetBinaryData("SystemGUID").size(), 16u);
    EXPECT_EQ(registry.GetInteger("DatabaseServer", -1), -1);
    // The two lines it cannot use are errors with their line; the defaults stand meanwhile.
    ASSERT_EQ(data->Errors.size(), 2u);
    EXPECT_EQ(data->Errors[0].Name, "TcpEnabled");
    EXPECT_NE(data->Errors[0].Text.find(File.string() + ", line 11: \"TcpEnabled\" must be a dword"),
              std::string::npos)
        << data->Errors[0].Text;
    EXPECT_EQ(data->Errors[1].Name, "Unknown");
    EXPECT_NE(data->Errors[1].Text.find("line 16: \"Unknown\": its value is not understood"),
              std::string::npos)
        << data->Errors[1].Text;

    WriteFile(File, Key + "\"WebServerImgPath\"=\"/srv/images/\"\n");
    TKordRegistry slashed(File);
    EXPECT_EQ(slashed.Data()->WebServerImgPath, "/srv/images/");
}

TEST_F(KordRegistryTest, EthernetAddressesKeepOnlyValidOnes) {
    WriteFile(File, Key + Sub("KordEthDrv") +
                        "\"12\"=\"300.1.1.1\"\n"
                        "\"x\"=\"1.2.3.4\"\n"
                        "\"5\"=\"10.0.0.5\"\n"
                        "\"6\"=\"0.0.0.0\"\n"
                        "\"7\"=\"255.255.255.255\"\n"
                        "\"8\"=\"garbage\"\n");
    TKordRegistry registry(File);
    EXPECT_EQ(registry.Data()->IpAddresses, (std::map<int, std::string>{{5, "10.0.0.5"}}));
    EXPECT_EQ(registry.GetIpAddressStrByPhysicalId(5), "10.0.0.5");
    EXPECT_EQ(registry.GetIpAddressByPhysicalId(5), inet_addr("10.0.0.5"));
    for (int id : {6, 7, 8, 12}) {
        EXPECT_EQ(registry.GetIpAddressByPhysicalId(id), 0xFFFFFFFFu) << id;
        EXPECT_EQ(registry.GetIpAddressStrByPhysicalId(id), "") << id;
    }
    auto trace = TraceText();
    EXPECT_NE(trace.find("Incorrect IP Address 300.1.1.1. Ignored"), std::string::npos);
    EXPECT_NE(trace.find("Incorrect IP Address garbage. Ignored"), std::string::npos);
    EXPECT_EQ(trace.find("Incorrect IP Address 1.2.3.4"), std::string::npos);
}

TEST_F(KordRegistryTest, ChangesByAnotherProcessAreReloaded) {
    TKordRegistry registry(File);
    ASSERT_FALSE(registry.Data()->KeyOpen);
    const std::string replace = "printf '%s\\n' \"$2\" > \"$1/.new\" && mv \"$1/.new\" \"$1/registry.ini\"";

    RunShell(replace, {Dir.string(), Key + "\"DatabaseServer\"=\"first\""});
    ASSERT_TRUE(WaitFor([&] { return registry.Data()->DatabaseServer == "first"; }));
    EXPECT_TRUE(registry.Data()->KeyOpen);

    RunShell(replace,
             {Dir.string(), Key + "\"DatabaseServer\"=\"second\"\n\"MaximalPhysicalId\"=dword:00000010"});
    ASSERT_TRUE(WaitFor([&] { return registry.Data()->DatabaseServer == "second"; }));
    EXPECT_EQ(registry.Data()->MaximalPhysicalId, 16);

    // Rewritten in place.
    RunShell("printf '%s\\n' \"$2\" > \"$1/registry.ini\"",
             {Dir.string(), Key + "\"DatabaseServer\"=\"third\""});
    ASSERT_TRUE(WaitFor([&] { return registry.Data()->DatabaseServer == "third"; }));
    EXPECT_EQ(registry.Data()->MaximalPhysicalId, 63);

    // A file that goes away keeps the loaded set.
    RunShell("rm \"$1/registry.ini\"", {Dir.string()});
    registry.OpenKordKey();
    EXPECT_EQ(registry.Data()->DatabaseServer, "third");
}

TEST_F(KordRegistryTest, SettersRewriteTheFileKeepingEverythingElse) {
    const std::string original = "; site settings\n"
                                 "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\n"
                                 "\"Keep\"=\"me\"\n"
                                 "\n" +
                                 Key + "\"DatabaseServer\"=\"sqlite:/data/k.db\"\n" + "; about sounds\n" +
                                 Sub("Sounds") + "\"12\"=\"/a.wav\"\n";
    WriteFile(File, original, 0640);
    TKordRegistry registry(File);

    EXPECT_TRUE(registry.SetInteger("", "DatabasePollTimeoutInSeconds", 5));
    EXPECT_EQ(registry.Data()->DatabasePollTimeoutInSeconds, 5);
    EXPECT_TRUE(registry.SetString("", "DatabaseServer", "sqlite:/data/\"new\"\\k.db"));
    EXPECT_TRUE(registry.SetBoolean("", "ModificationMergeDisabled", true));
    EXPECT_TRUE(registry.SetBinaryData("", "Blob", std::vector<std::uint8_t>{1, 0xAB, 0}));
    EXPECT_TRUE(registry.SetString("Reports", "Title", "t"));
    EXPECT_TRUE(registry.SetSoundByCode(14, "/b.wav"));
    EXPECT_TRUE(registry.SetSoundByCode(12, "/c.wav"));
    EXPECT_TRUE(registry.SetLocalReaderPort(3));
    EXPECT_TRUE(registry.SetSoundsEnabled(true));
    EXPECT_TRUE(registry.SetHostName("gate-1"));
    EXPECT_TRUE(registry.SetSystemGUID("{12345678-9abc-def0-1234-56789abcdef0}"));
    EXPECT_THROW((void)registry.SetSystemGUID("12345678-9abc-def0-1234-56789abcdef0"), EKordRegistry);
    EXPECT_THROW((void)registry.SetSystemGUID("{12345678-9abc-def0-1234-56789abcdefg}"), EKordRegistry);

    auto data = registry.Data();
    EXPECT_EQ(data->DatabaseServer, "sqlite:/data/\"new\"\\k.db");
    EXPECT_TRUE(registry.GetBoolean("ModificationMergeDisabled", false));
    EXPECT_EQ(registry.GetBinaryData("Blob"), (std::vector<std::uint8_t>{1, 0xAB, 0}));
    EXPECT_EQ(data->Sounds, (std::map<int, std::string>{{12, "/c.wav"}, {14, "/b.wav"}}));
    EXPECT_EQ(data->LocalReaderPort, 3);
    EXPECT_TRUE(data->RegistrySoundEnabled);
    EXPECT_EQ(data->HostName, "gate-1");
    EXPECT_EQ(data->SystemGUID, "{12345678-9ABC-DEF0-1234-56789ABCDEF0}");
    EXPECT_EQ(registry.GetBinaryData("SystemGUID"),
              (std::vector<std::uint8_t>{0x78, 0x56, 0x34, 0x12, 0xbc, 0x9a, 0xf0, 0xde, 0x12, 0x34, 0x56,
                                         0x78, 0x9a, 0xbc, 0xde, 0xf0}));

    // What another reader of the file sees, and what stayed as it was.
    TKordRegistry other(File);
    auto reread = *other.Data();
    EXPECT_EQ(reread, *data);
    auto text = ReadText(File);
    EXPECT_EQ(text.find("; site settings\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\n\"Keep\"=\"me\"\n"), 0u)
        << text;
    EXPECT_NE(text.find("; about sounds\n"), std::string::npos);
    EXPECT_NE(text.find(Sub("Reports") + "\"Title\"=\"t\"\n"), std::string::npos);
    EXPECT_NE(text.find("\"LocalReaderPort\"=dword:00000003\n"), std::string::npos);
    EXPECT_EQ(text.find("sqlite:/data/k.db"), std::string::npos) << "the old value must be replaced";
    struct stat st {};
    ASSERT_EQ(stat(File.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640);

    // Equal values are not written again: the file is not replaced.
    EXPECT_TRUE(registry.SetLocalReaderPort(3));
    EXPECT_TRUE(registry.SetHostName("gate-1"));
    EXPECT_TRUE(registry.SetSystemGUID("{12345678-9ABC-DEF0-1234-56789ABCDEF0}"));
    struct stat after {};
    ASSERT_EQ(stat(File.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, st.st_ino);

    // A line break would let one value write others.
    EXPECT_FALSE(registry.SetString("", "HostName", "x\n\"DefaultLogin\"=\"admin\""));
    EXPECT_EQ(ReadText(File), text);
}

TEST_F(KordRegistryTest, SettersCreateTheFileOrWriteNothing) {
    auto nested = Dir / "new" / "folder" / "registry.ini";
    TKordRegistry registry(nested);
    ASSERT_FALSE(registry.Data()->KeyOpen);
    EXPECT_TRUE(registry.SetEventWindowLastDays(7));
    EXPECT_TRUE(registry.Data()->KeyOpen);
    EXPECT_EQ(registry.Data()->EventWindowLastDays, 7);
    EXPECT_EQ(ReadText(nested), Key + "\"EventWindowLastDays\"=dword:00000007\n");
    struct stat st {};
    ASSERT_EQ(stat(nested.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644);
    // The folder is watched from now on.
    WriteFile(nested, Key + "\"EventWindowLastDays\"=dword:00000009\n");
    EXPECT_TRUE(WaitFor([&] { return registry.Data()->EventWindowLastDays == 9; }));

    // A folder that cannot be created: a file stands in its way.
    std::ofstream(Dir / "blocker") << "x";
    TKordRegistry blocked(Dir / "blocker" / "registry.ini");
    EXPECT_FALSE(blocked.SetInteger("", "LocalReaderPort", 1));
    EXPECT_FALSE(blocked.SetLocalReaderPort(2)); // the field still changes for this process
    EXPECT_EQ(blocked.Data()->LocalReaderPort, 2);
    EXPECT_FALSE(blocked.Data()->KeyOpen);
}

TEST_F(KordRegistryTest, SecretsOnlyFromAFileReadableByItsOwnerAlone) {
    const std::string password = "pw-7f3a9c";
    const std::string body = Key + "\"DefaultLogin\"=\"operator\"\n\"DefaultPassword\"=\"" + password +
                             "\"\n\"SystemKey\"=" + HexBytes(32, 0x40) + "\n";
    TSystemKey fileKey;
    for (int i = 0; i < 32; ++i)
        fileKey[i] = static_cast<std::uint8_t>(0x40 + i);

    WriteFile(File, body, 0644);
    TKordRegistry registry(File);
    EXPECT_EQ(registry.Data()->DefaultLogin, "operator");
    EXPECT_EQ(registry.Data()->DefaultPassword, "");
    EXPECT_EQ(registry.Data()->SystemKey, TSystemKey{});
    EXPECT_EQ(registry.GetString("DefaultPassword", "none"), "none");
    EXPECT_TRUE(registry.GetBinaryData("SystemKey").empty());

    // Nor is a secret written into it.
    TSystemKey newKey;
    newKey.fill(0x11);
    EXPECT_FALSE(registry.SetSystemKey(newKey));
    EXPECT_EQ(ReadText(File), body);

    ASSERT_EQ(chmod(File.c_str(), 0600), 0);
    ASSERT_TRUE(WaitFor([&] { return registry.Data()->DefaultPassword == password; }));
    EXPECT_EQ(registry.Data()->SystemKey, fileKey);

    EXPECT_TRUE(registry.SetSystemKey(newKey));
    EXPECT_EQ(registry.Data()->SystemKey, newKey);
    EXPECT_EQ(TKordRegistry(File).Data()->SystemKey, newKey);

    // A file without the key leaves the key as it was.
    WriteFile(File, Key + "\"DefaultLogin\"=\"x\"\n", 0600);
    ASSERT_TRUE(WaitFor([&] { return registry.Data()->DefaultLogin == "x"; }));
    EXPECT_EQ(registry.Data()->SystemKey, newKey);
    EXPECT_EQ(registry.Data()->DefaultPassword, "");

    // A new file that holds a secret is readable by its owner alone.
    auto fresh = Dir / "fresh" / "registry.ini";
    TKordRegistry created(fresh);
    EXPECT_TRUE(created.SetSystemKey(newKey));
    struct stat st {};
    ASSERT_EQ(stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600);

    auto trace = TraceText();
    EXPECT_NE(trace.find(File.string() + ", line 3: \"DefaultPassword\" is a secret, which is honoured only "
                                         "from a file readable by its owner alone (chmod 600 "),
              std::string::npos);
    EXPECT_EQ(trace.find(password), std::string::npos);
}

// A password inside "DatabaseServer" is a secret like "DefaultPassword": from a file that others can
// read it is an error, and the value is not used.
TEST_F(KordRegistryTest, APasswordInTheDatabaseServerIsASecret) {
    struct Case {
        const char* server;
        bool secret;
    } cases[] = {
        {"postgresql://kord:pw-7f3a9c@db.example:5432/Tessornet", true},
        {"postgresql://db.example/Tessornet?user=kord&password=pw-7f3a9c", true},
        {"host=db.example user=kord password=pw-7f3a9c dbname=Tessornet", true},
        {"postgresql://kord@db.example:5432/Tessornet", false},
        {"db.example,5432", false},
    };
    for (const auto& c : cases) {
        for (mode_t mode : {0644, 0600}) {
            WriteFile(File, Key + "\"DatabaseServer\"=\"" + c.server + "\"\n", mode);
            TKordRegistry registry(File);
            auto data = registry.Data();
            const bool refused = c.secret && mode == 0644;
            EXPECT_EQ(data->DatabaseServer, refused ? "" : c.server) << c.server << " " << mode;
            ASSERT_EQ(data->Errors.size(), refused ? 1u : 0u) << c.server << " " << mode;
            if (refused) {
                EXPECT_EQ(data->Errors[0].Name, "DatabaseServer");
                EXPECT_NE(data->Errors[0].Text.find("line 2: \"DatabaseServer\" holds a password"),
                          std::string::npos)
                    << data->Errors[0].Text;
                EXPECT_EQ(data->Errors[0].Text.find("pw-7f3a9c"), std::string::npos);
            }
        }
    }
    // Nor is one written into such a file; a new file that holds one is its owner's alone.
    WriteFile(File, Key, 0644);
    TKordRegistry registry(File);
    EXPECT_FALSE(registry.SetString("", "DatabaseServer", cases[0].server));
    EXPECT_EQ(ReadText(File), Key);
    auto fresh = Dir / "fresh" / "registry.ini";
    EXPECT_TRUE(TKordRegistry(fresh).SetString("", "DatabaseServer", cases[0].server));
    struct stat st {};
    ASSERT_EQ(stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600);
}

TEST_F(KordRegistryTest, ReadersNeverSeeAHalfReloadedSet) {
    WriteFile(File, Key + "\"DatabaseServer\"=\"v0\"\n\"RemoteServer\"=\"v0\"\n");
    TKordRegistry registry(File);
    constexpr int Rewrites = 300;
    const std::string last = "v" + std::to_string(Rewrites);
    std::atomic<bool> done = false;
    std::atomic<int> mixes = 0, reads = 0;
    std::thread reader([&] {
        while (!done) {
            auto data = registry.Data();
            if (data->DatabaseServer != data->RemoteServer) ++mixes;
            ++reads;
        }
    });
    for (int i = 1; i <= Rewrites; ++i) {
        auto v = "\"v" + std::to_string(i) + "\"";
        WriteFile(File, Key + "\"DatabaseServer\"=" + v + "\n; between\n\"RemoteServer\"=" + v + "\n");
    }
    EXPECT_TRUE(WaitFor([&] { return registry.Data()->DatabaseServer == last; }));
    done = true;
    reader.join();
    EXPECT_EQ(mixes, 0);
    EXPECT_GT(reads, 0);
}

TEST_F(KordRegistryTest, SampleFileStatesTheDefaults) {
    const char* source = std::getenv("KORD_SOURCE_DIR");
    ASSERT_NE(source, nullptr) << "the test runs under ctest, which names the source folder";
    auto sample = fs::path(source) / "deploy" / "registry.ini";
    ASSERT_TRUE(fs::exists(sample)) << sample;
    TKordRegistry registry(sample);
    auto data = *registry.Data();
    EXPECT_TRUE(data.KeyOpen);
    EXPECT_FALSE(data.Values.empty());
    for (const auto& [name, value] : data.Values)
        EXPECT_FALSE(name == "DefaultPassword" || name == "SystemKey") << "no secret in the sample";
    data.KeyOpen = false;
    data.Values.clear();
    data.Subkeys.clear();
    EXPECT_EQ(data, Defaults());
}

TEST(KordRegistryFileName, FromEnvironment) {
    auto save = [](const char* name) {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    auto restore = [](const char* name, const std::optional<std::string>& value) {
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    };
    auto savedRegistry = save("KORD_REGISTRY"), savedXdg = save("XDG_CONFIG_HOME");
    setenv("KORD_REGISTRY", "/tmp/elsewhere/registry.ini", 1);
    setenv("XDG_CONFIG_HOME", "/tmp/xdg", 1);
    EXPECT_EQ(DefaultKordRegistryFileName(), fs::path("/tmp/elsewhere/registry.ini"));
    unsetenv("KORD_REGISTRY");
    EXPECT_EQ(DefaultKordRegistryFileName(), fs::exists("/etc/kord/registry.ini")
                                                 ? fs::path("/etc/kord/registry.ini")
                                                 : fs::path("/tmp/xdg/kord/registry.ini"));
    restore("KORD_REGISTRY", savedRegistry);
    restore("XDG_CONFIG_HOME", savedXdg);
}

TEST_F(KordRegistryTest, SerialPortsInNaturalOrder) {
    for (const char* name :
         {"ttyS10", "ttyS2", "ttyUSB0", "ttyACM1", "tty0", "console", "ttyS0", "ttyprintk"})
        std::ofstream(Dir / name) << "";
    fs::create_directory(Dir / "ttyS9"); // not a device
    std::vector<std::string> expected;
    for (const char* name : {"ttyACM1", "ttyS0", "ttyS2", "ttyS10", "ttyUSB0"})
        expected.push_back((Dir / name).string());
    EXPECT_EQ(SerialPortNames(Dir), expected);
    for (const auto& port : SerialPortNames())
        EXPECT_TRUE(fs::exists(port)) << port;
}

TEST(KordRegistryGlobal, IsOneObjectAndSetsTheTraceFolderFirst) {
    auto& registry = KordRegistry();
    EXPECT_EQ(&registry, &KordRegistry());
    Trace("Registry settings in use", tlDetail);
    auto folder = TTracer::GetInstance().GetFolder();
    EXPECT_EQ(folder.filename(), "Zel");
    EXPECT_EQ(folder.parent_path().filename(), "Brennick");
}

// A line that looks like a setting but cannot be used is an error that names its line; lines of other
// keys, comments and the header line of exported registry files are not.
TEST_F(KordRegistryTest, SettingsItCannotUseAreErrorsWithTheirLine) {
    struct Case {
        std::string text;
        const char* name; // of the error; nullptr: no error
        const char* message;
    } cases[] = {
        {"\"DatabaseServer\"=\"127.0.0.1,54331\"\n" + Key, "DatabaseServer",
         "line 1: \"DatabaseServer\" stands before any section; the settings belong below the line [HKEY_"},
        {Key + "\"DatabaseServer\"=postgresql://db/Tessornet\n", "DatabaseServer",
         "line 2: \"DatabaseServer\": its value is not understood"},
        {Key + "DatabaseServer=\"db,5432\"\n", "", "line 2: not understood (a setting is \"Name\"=value"},
        {Key + "\"DatabaseServer\"=dword:00000005\n", "DatabaseServer",
         "line 2: \"DatabaseServer\" must be a text in quotes (\"...\"), not a dword"},
        {Key + "\"DatabaseServer\"=hex:01,02\n", "DatabaseServer",
         "line 2: \"DatabaseServer\" must be a text in quotes (\"...\"), not binary data"},
        {Key + "\"MaximalPhysicalId\"=\"12\"\n", "MaximalPhysicalId",
         "line 2: \"MaximalPhysicalId\" must be a dword (dword:00000001), not a text"},
        {Key + "\"SystemGUID\"=hex:01,02\n", "SystemGUID",
         "line 2: \"SystemGUID\" must be binary data of 16 bytes (hex:..), not binary data"},
        {Key + "\"DatabaseServer\"\n", "DatabaseServer",
         "line 2: \"DatabaseServer\": \"=\" and a value must"},
        {"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brennick\n" + Key, "", "line 1: not understood"},
        {"Windows Registry Editor Version 5.00\n\n" + Key + "\"DatabaseServer\"=\"\"\n", nullptr, ""},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\n\"DatabaseServer\"=dword:1\n; \"x\"=y\n", nullptr,
         ""},
    };
    for (const auto& c : cases) {
        WriteFile(File, c.text);
        TKordRegistry registry(File);
        auto data = registry.Data();
        if (!c.name) {
            EXPECT_TRUE(data->Errors.empty()) << c.text << data->Errors[0].Text;
            continue;
        }
        ASSERT_EQ(data->Errors.size(), 1u) << c.text;
        EXPECT_EQ(data->Errors[0].Name, c.name) << c.text;
        EXPECT_NE(data->Errors[0].Text.find("Registry file " + File.string() + ", " + c.message),
                  std::string::npos)
            << data->Errors[0].Text;
        EXPECT_EQ(data->DatabaseServer, "") << c.text;
        EXPECT_EQ(data->MaximalPhysicalId, 63) << c.text;
    }
    // Each is traced as an error once, not at every reload of the same file.
    auto count = [](const std::string& text, const std::string& what) {
        std::size_t n = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    };
    WriteFile(File, Key + "\"TcpEnabled\"=\"yes\"\n");
    TKordRegistry registry(File);
    registry.OpenKordKey();
    registry.OpenKordKey();
    EXPECT_EQ(count(TraceText(), "E Registry file " + File.string() + ", line 2: \"TcpEnabled\""), 1u);
    // A file that cannot be read is an error too (root reads everything: then there is nothing to see).
    if (geteuid() != 0) {
        ASSERT_EQ(chmod(File.c_str(), 0), 0);
        TKordRegistry unreadable(File);
        ASSERT_EQ(unreadable.Data()->Errors.size(), 1u);
        EXPECT_NE(unreadable.Data()->Errors[0].Text.find("cannot be read"), std::string::npos);
    }
}

// A value far too large is refused in one short line, not carried into messages.
TEST_F(KordRegistryTest, OversizedValuesAreRefusedInOneLine) {
    const std::string huge(5 * 1024 * 1024, 'x');
    WriteFile(File, Key + "\"DatabaseServer\"=\"" + huge + "\"\n");
    TKordRegistry registry(File);
    auto data = registry.Data();
    EXPECT_EQ(data->DatabaseServer, "");
    ASSERT_EQ(data->Errors.size(), 1u);
    EXPECT_EQ(data->Errors[0].Name, "DatabaseServer");
    EXPECT_NE(
        data->Errors[0].Text.find("line 2: \"DatabaseServer\": its value is 5242880 bytes long; at most "
                                  "65536 are read"),
        std::string::npos)
        << data->Errors[0].Text.substr(0, 300);
    EXPECT_LT(data->Errors[0].Text.size(), 400u);

    TKordRegistry other(Dir / "other.ini");
    EXPECT_FALSE(other.SetString("", "RemoteServer", huge));
    EXPECT_TRUE(other.SetString("", "RemoteServer", std::string(MaxRegistryValueSize, 'y')));
    EXPECT_EQ(other.Data()->RemoteServer.size(), MaxRegistryValueSize);
    EXPECT_TRUE(other.Data()->Errors.empty());
    const auto trace = TraceText();
    EXPECT_NE(trace.find("Registry value \"RemoteServer\" not written to " + (Dir / "other.ini").string() +
                         ": the value is 5242880 bytes long; at most 65536 are stored"),
              std::string::npos);
    EXPECT_EQ(trace.find(std::string(1000, 'x')), std::string::npos);
}

// Writers in several processes at once: each write changes the file as it is at that moment, so none
// loses another's value.
TEST_F(KordRegistryTest, WritersInSeveralProcessesLoseNothing) {
    const char* writer = KORD_REGISTRY_WRITER;
    constexpr int Writers = 3, Values = 100;
    std::vector<pid_t> children;
    for (int w = 0; w < Writers; ++w) {
        const std::string prefix = "Writer" + std::to_string(w) + "_";
        const std::string count = std::to_string(Values);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            execl(writer, writer, File.c_str(), prefix.c_str(), count.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a write answered false";
    }
    TKordRegistry registry(File);
    int lost = 0;
    for (int w = 0; w < Writers; ++w)
        for (int i = 0; i < Values; ++i)
            lost += registry.GetInteger("Writer" + std::to_string(w) + "_" + std::to_string(i), -1) != i;
    EXPECT_EQ(lost, 0) << "of " << Writers * Values;
    EXPECT_TRUE(registry.Data()->Errors.empty());

    // A writer that cannot take its turn writes nothing and says so.
    fs::remove(File.string() + ".lock");
    fs::create_directory(File.string() + ".lock");
    const auto before = ReadText(File);
    EXPECT_FALSE(registry.SetInteger("", "LocalReaderPort", 4));
    EXPECT_FALSE(registry.SetLocalReaderPort(5));
    EXPECT_EQ(ReadText(File), before);
}
