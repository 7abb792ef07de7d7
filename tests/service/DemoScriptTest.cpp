// scripts/run --demo as a newcomer runs it, without a display: the service, the simulator and the site come
// up in a folder of their own, the simulator's controllers are online in the database, and Ctrl+C stops it
// all cleanly. A second run reuses the site.
#include "core/hardware/Controller.h"
#include "service/ServiceWorkstation.h"
#include "support/LoopbackPort.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

using namespace kord;
using kord::test::WaitFor;
namespace fs = std::filesystem;

namespace {

std::string ReadText(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class DemoScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kord-demo.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        Folder = pattern;
        Demo = Folder / "demo";
        Port = kord::test::FreeLoopbackUdpPort();
        // This program reads the demo's database with the demo's key.
        setenv("KORD_SECRET_KEY_FILE", (Demo / "secret.key").c_str(), 1);
    }
    void TearDown() override {
        if (Script > 0) {
            kill(Script, SIGTERM);
            waitpid(Script, nullptr, 0);
        }
        unsetenv("KORD_SECRET_KEY_FILE");
        if (!HasFailure()) fs::remove_all(Folder);
    }

    // Starts the script as scripts/run --demo, its input empty, without a display.
    void Start(const std::string& run) {
        Script = fork();
        ASSERT_GE(Script, 0);
        if (Script == 0) {
            setenv("KORD_DEMO_DIR", Demo.c_str(), 1);
            setenv("KORD_DEMO_UDP_PORT", std::to_string(Port).c_str(), 1);
            setenv("KORD_RUN_NO_BUILD", "1", 1);
            setenv("KORD_BUILD_DIR", KORD_BUILD_DIR, 1);
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            unsetenv("KORD_REGISTRY");
            unsetenv("KORD_DATA_DIR");
            const int in = open("/dev/null", O_RDONLY);
            const int out = open((Folder / (run + ".out")).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = open((Folder / (run + ".err")).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (in < 0 || out < 0 || err < 0) _exit(126);
            dup2(in, 0);
            dup2(out, 1);
            dup2(err, 2);
            execl("/bin/bash", "bash", KORD_RUN_SCRIPT, "--demo", static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    std::string Output(const std::string& run) const {
        return ReadText(Folder / (run + ".out")) + ReadText(Folder / (run + ".err"));
    }

    // The site came up: the script says so, and the three controllers are online in the database.
    void ExpectRunning(const std::string& run) {
        ASSERT_TRUE(
            WaitFor([&] { return Output(run).find("run: the demonstration runs") != std::string::npos; },
                    std::chrono::minutes(5)))
            << Output(run);
        EXPECT_NE(Output(run).find("kord-demo: the controllers are loaded"), std::string::npos)
            << Output(run);
        kord::test::TServiceWorkstation workstation("sqlite:" + (Demo / "data" / "Tessornet.db").string(),
                                                    Demo / "data" / "Tessornet.admin-password");
        EXPECT_TRUE(WaitFor([&] {
            std::lock_guard lock(workstation.Storage());
            int online = 0;
            for (int32_t i = 0; i < Devices->GetCount(); ++i)
                if (auto* c = dynamic_cast<TController*>(Devices->GetDevice(i)))
                    online += c->GetInquiredState() == isNormal && c->GetSerial().rfind("4B00000000", 0) == 0;
            return online == 3;
        })) << Output(run);
    }

    // Ctrl+C: everything stops, the service cleanly, and its UDP port is free again.
    void Interrupt(const std::string& run) {
        ASSERT_EQ(kill(Script, SIGINT), 0);
        int status = -1;
        ASSERT_TRUE(
            WaitFor([&] { return waitpid(Script, &status, WNOHANG) == Script; }, std::chrono::minutes(2)))
            << Output(run);
        Script = -1;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << Output(run);
        EXPECT_NE(Output(run).find("KordService: stopped"), std::string::npos) << Output(run);
        EXPECT_NE(Output(run).find("run: the demonstration stopped"), std::string::npos) << Output(run);
        const int probe = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(Port));
        EXPECT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0)
            << "the port is held";
        close(probe);
    }

    fs::path Folder, Demo;
    int Port = 0;
    pid_t Script = -1;
};

} // namespace

TEST_F(DemoScriptTest, TheDemonstrationComesUpStopsOnCtrlCAndComesBackWithItsSite) {
    Start("first");
    ExpectRunning("first");
    Interrupt("first");
    Start("second");
    ExpectRunning("second");
    EXPECT_NE(Output("second").find("kord-demo: the database holds the demonstration site already"),
              std::string::npos)
        << Output("second");
    Interrupt("second");
}
