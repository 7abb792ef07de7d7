/*
 * The constructor does the whole handshake: it makes two pipes, spawns the program with them as
 * its standard input and output, wraps the near ends in stdio streams and returns once the first
 * line has been read. After that, Send and ReadLine or Expect take turns on the caller's thread, a
 * read blocking until a line or the end of the stream arrives. The destructor asks the program to
 * quit and waits for its exit.
 */
#pragma once
// A helper program of the benchmarks started beside this one (from the same folder) and spoken to
// through pipes: a line out, a line back. Its first line is "ready"; "quit" ends it.
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace kord::bench {

class TLineProcess {
public:
    // `who` names the program in the errors ("writer", "workstation").
    TLineProcess(const std::string& name, std::vector<std::string> arguments, std::string who)
        : FWho(std::move(who)) {
        const auto program = std::filesystem::read_symlink("/proc/self/exe").parent_path() / name;
        int toChild[2], fromChild[2];
        // Close-on-exec keeps the original descriptors out of the child, which gets just the two
        // duplicates made below. If it inherited the write end of its own input, it would not see
        // the end of that input when this side closes.
        if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0)
            throw std::runtime_error("Cannot make the " + FWho + "'s pipes");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
        arguments.insert(arguments.begin(), program.string());
        std::vector<char*> argv;
        // The pointers lead into the strings of `arguments`, so that vector must not change
        // between here and the spawn.
        for (auto& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        const int spawned = posix_spawn(&FPid, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(toChild[0]);
        close(fromChild[1]);
        FTo = fdopen(toChild[1], "w");
        FFrom = fdopen(fromChild[0], "r");
        // After a failed spawn the pid is unspecified; zero means there is no child to wait for.
        if (spawned != 0) FPid = 0;
        if (spawned != 0 || !FTo || !FFrom) throw std::runtime_error("Cannot start " + program.string());
        if (const std::string first = ReadLine(); first != "ready")
            throw std::runtime_error("The " + FWho + " did not start: " + first);
    }
    ~TLineProcess() {
        if (FTo) {
            std::fputs("quit\n", FTo);
            // Closing comes before the wait, so the child also sees its input end.
            std::fclose(FTo);
        }
        if (FFrom) std::fclose(FFrom);
        if (FPid > 0) waitpid(FPid, nullptr, 0);
    }
    TLineProcess(const TLineProcess&) = delete;
    TLineProcess& operator=(const TLineProcess&) = delete;

    void Send(const std::string& request) {
        std::fputs((request + "\n").c_str(), FTo);
        // Without the flush the request could stay in the buffer while both sides wait for each
        // other.
        std::fflush(FTo);
    }
    std::string ReadLine() {
        char buffer[512];
        if (!std::fgets(buffer, sizeof buffer, FFrom)) return "no answer (the " + FWho + " ended)";
        std::string line(buffer);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        return line;
    }
    // Raises with what the program said when its answer is another.
    void Expect(const std::string& answer) {
        if (const std::string line = ReadLine(); line != answer)
            throw std::runtime_error("The " + FWho + " says: " + line);
    }
    const std::string& Who() const { return FWho; }

private:
    std::string FWho;
    pid_t FPid = 0;
    FILE* FTo = nullptr;
    FILE* FFrom = nullptr;
};

} // namespace kord::bench
