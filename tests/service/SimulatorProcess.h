#pragma once
// KordSimulator as a process of its own, driven through its console as a person drives it: a command
// line on its standard input, the reply line on its standard output.
#include <chrono>
#include <csignal>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace kord::test {

class TSimulatorProcess {
public:
    // Starts the program with the arguments; it first lists its controllers, one line each.
    TSimulatorProcess(const std::string& program, const std::vector<std::string>& args, int controllers) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return;
        FPid = fork();
        if (FPid == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[1]);
            close(out[0]);
            std::vector<char*> argv{const_cast<char*>(program.c_str())};
            for (const auto& arg : args)
                argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        FIn = in[1];
        FOut = out[0];
        for (int i = 0; i < controllers; ++i)
            FListing += ReadLine() + "\n";
    }
    ~TSimulatorProcess() {
        if (FIn >= 0) close(FIn);
        if (FPid > 0) {
            // the end of its input ends it; a hung one is killed
            for (int i = 0; i < 500 && waitpid(FPid, nullptr, WNOHANG) == 0; ++i)
                usleep(10000);
            if (kill(FPid, 0) == 0) {
                kill(FPid, SIGKILL);
                waitpid(FPid, nullptr, 0);
            }
        }
        if (FOut >= 0) close(FOut);
    }
    TSimulatorProcess(const TSimulatorProcess&) = delete;
    TSimulatorProcess& operator=(const TSimulatorProcess&) = delete;

    bool Started() const { return FPid > 0 && !FListing.empty(); }
    const std::string& Listing() const { return FListing; }

    // The command's reply (its first line); empty when none came in time.
    std::string Execute(const std::string& command) {
        const std::string line = command + "\n";
        if (write(FIn, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return {};
        return ReadLine();
    }

private:
    std::string ReadLine() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            if (const auto at = FBuffer.find('\n'); at != std::string::npos) {
                std::string line = FBuffer.substr(0, at);
                FBuffer.erase(0, at + 1);
                return line;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            pollfd p{FOut, POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return {};
            char chunk[4096];
            const ssize_t n = read(FOut, chunk, sizeof chunk);
            if (n <= 0) return {};
            FBuffer.append(chunk, static_cast<std::size_t>(n));
        }
    }

    pid_t FPid = -1;
    int FIn = -1, FOut = -1;
    std::string FBuffer, FListing;
};

} // namespace kord::test
