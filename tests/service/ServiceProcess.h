#pragma once
// KordService as a process of its own on a test's database, as an installation runs it: its registry
// file (the database, the hardware library's UDP port), data folder and key file in a temporary folder;
// started, stopped with SIGTERM or killed. The folder stays when the test failed, with the service's
// output.
#include "core/registry/KordRegistry.h"
#include "support/LoopbackPort.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace kord::test {

inline std::string ReadText(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class TServiceProcess {
public:
    // This program reads the installation key from the same sealed settings as the service.
    explicit TServiceProcess(std::string connectionString) : FConnectionString(std::move(connectionString)) {
        char pattern[] = "/tmp/kordservice-e2e.XXXXXX";
        if (!mkdtemp(pattern)) return;
        Folder = pattern;
        Data = Folder / "data";
        UdpPort = FreeLoopbackUdpPort();
        std::ofstream registry(Folder / "registry.ini");
        char port[16];
        std::snprintf(port, sizeof port, "%08x", UdpPort);
        registry << "[" << KordRegistryKey << "]\n"
                 << "\"DatabaseServer\"=\"" << FConnectionString << "\"\n"
                 << "\"QhxUdpPort\"=dword:" << port << "\n";
        setenv("KORD_SECRET_KEY_FILE", (Folder / "secret.key").c_str(), 1);
    }
    ~TServiceProcess() {
        if (Pid > 0) {
            EXPECT_TRUE(Stop());
        }
        unsetenv("KORD_SECRET_KEY_FILE");
        if (!::testing::Test::HasFailure() && !Folder.empty()) std::filesystem::remove_all(Folder);
    }
    TServiceProcess(const TServiceProcess&) = delete;
    TServiceProcess& operator=(const TServiceProcess&) = delete;

    // Starts the program and waits until it is ready.
    ::testing::AssertionResult Start() {
        Pid = fork();
        if (Pid < 0) return ::testing::AssertionFailure() << "cannot start " << KORD_SERVICE_PROGRAM;
        if (Pid == 0) {
            setenv("KORD_DATA_DIR", Data.c_str(), 1);
            setenv("KORD_REGISTRY", (Folder / "registry.ini").c_str(), 1);
            const int out = open((Folder / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = open((Folder / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (out < 0 || err < 0) _exit(126);
            dup2(out, 1);
            dup2(err, 2);
            execl(KORD_SERVICE_PROGRAM, KORD_SERVICE_PROGRAM, static_cast<char*>(nullptr));
            _exit(127);
        }
        if (WaitFor([&] { return ReadText(Folder / "stdout").find("Ctrl+C stops it") != std::string::npos; },
                    std::chrono::seconds(60)))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << ReadText(Folder / "stdout") << ReadText(Folder / "stderr");
    }
    // Asks it to stop, as systemd does; it must end cleanly.
    ::testing::AssertionResult Stop() {
        if (Pid <= 0) return ::testing::AssertionSuccess();
        kill(Pid, SIGTERM);
        int status = 0;
        waitpid(Pid, &status, 0);
        Pid = -1;
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << ReadText(Folder / "stderr");
    }
    // Ends it at once, without a word.
    void Kill() {
        if (Pid <= 0) return;
        kill(Pid, SIGKILL);
        waitpid(Pid, nullptr, 0);
        Pid = -1;
    }

    // The administrator a new database got: its password file lies beside a SQLite file, in the data
    // folder for a server.
    std::filesystem::path AdminPasswordFile() const {
        if (FConnectionString.rfind("sqlite:", 0) == 0) {
            const std::filesystem::path file = FConnectionString.substr(7);
            return file.parent_path() / (file.stem().string() + ".admin-password");
        }
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(Data, ec))
            if (entry.path().extension() == ".admin-password") return entry.path();
        return {};
    }

    std::filesystem::path Folder, Data;
    int UdpPort = 0;
    pid_t Pid = -1;

private:
    std::string FConnectionString;
};

} // namespace kord::test
