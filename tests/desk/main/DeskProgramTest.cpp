// The desktop program as a process: it answers --help and --version without a display, where starting
// Qt would fail, and exits 0.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>

namespace {

struct TRun {
    std::string Output;
    int Status = -1;
};

// The program beside the test program, with no display to reach and the X platform asked for.
TRun RunDeskProgram(const std::string& arguments) {
    const auto program = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "KordDesk";
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb '" + program.string() +
                                "' " + arguments + " 2>&1";
    TRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    std::array<char, 4096> buffer{};
    for (size_t read; (read = fread(buffer.data(), 1, buffer.size(), pipe)) > 0;)
        run.Output.append(buffer.data(), read);
    const int status = pclose(pipe);
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

} // namespace

TEST(DeskProgramTest, HelpAndVersionAnswerWithoutADisplay) {
    const TRun help = RunDeskProgram("--help");
    EXPECT_EQ(help.Status, 0) << help.Output;
    for (const char* part : {"Usage: KordDesk", "-display", "DatabaseServer", "KORD_REGISTRY",
                             "KORD_DATA_DIR", "QT_QPA_PLATFORM"})
        EXPECT_NE(help.Output.find(part), std::string::npos) << part << " missing from:\n" << help.Output;
    const TRun version = RunDeskProgram("-style fusion --version");
    EXPECT_EQ(version.Status, 0) << version.Output;
    EXPECT_EQ(version.Output.rfind("KordDesk ", 0), 0u) << version.Output;
}
