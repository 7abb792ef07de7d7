#pragma once
// Runs a tool of the system (pdftotext, unzip) found on the PATH and waits for it. Started with
// posix_spawnp: the thread sanitizer cannot follow the way QProcess starts a process in a program that
// runs threads.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace kord::test {

// True when the tool ran and ended with status 0; its output goes where this process's goes.
inline bool RunSystemTool(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace kord::test
