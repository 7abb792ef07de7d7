/*
 * Sends lines through the process-wide tracer into a temporary data folder and reads the files
 * back. It covers plain lines, the exception being handled and debug lines filtered by the level
 * set for their area.
 */
#include "rtl/Trace.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

using namespace kord;

TEST(Trace, WritesLinesIntoRotatingFileUnderSubfolderAndNeverThrows) {
    auto dir = std::filesystem::temp_directory_path() / ("kordtrace." + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    setenv("KORD_DATA_DIR", dir.c_str(), 1);
    auto& tracer = TTracer::GetInstance();
    // The backslash separates folder levels on this platform too, giving two nested folders.
    tracer.SetProgramDataSubdir("Brennick\\Zel");
    Trace("first line", tlInformation);
    try {
        throw std::runtime_error("boom");
    } catch (...) {
        // Takes no exception argument, so it must run inside the catch block, where the current
        // exception can still be found.
        TraceException("While testing");
    }
    tracer.SetDebugLevel("DatabaseClient", 1);
    TraceDebug("DatabaseClient", 1, "shown at level 1");
    TraceDebug("DatabaseClient", 2, "hidden at level 1");
    // Buffered lines must reach the disk before the files are read.
    tracer.Flush();

    EXPECT_EQ(tracer.GetFolder(), dir / "Brennick" / "Zel");
    std::string text;
    // The files are read together, so the test does not depend on their names or on a rotation.
    for (auto& entry : std::filesystem::directory_iterator(tracer.GetFolder())) {
        std::ifstream in(entry.path());
        std::stringstream ss;
        ss << in.rdbuf();
        text += ss.str();
    }
    EXPECT_NE(text.find("first line"), std::string::npos);
    EXPECT_NE(text.find("While testing: boom"), std::string::npos);
    EXPECT_NE(text.find("shown at level 1"), std::string::npos);
    EXPECT_EQ(text.find("hidden at level 1"), std::string::npos);
    std::filesystem::remove_all(dir);
}
