#pragma once
// The desktop program's connection in a test: the model loaded from the test's database as the program
// loads it, with the notifier's deliveries brought to the main thread, and what another client finds
// stored.
#include "support/DeskTestSupport.h"
#include "support/TestClient.h"

#include "core/database/OBClient.h"
#include "core/model/Root.h"
#include "desk/common/MainThreadDispatcher.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace kord::test {

// Connects the database client and loads the model in the test's application; the dispatcher binds the
// notifier to the main thread for as long as the caller keeps it.
inline std::unique_ptr<TMainThreadDispatcher> ConnectDeskClient(const std::string& connectionString) {
    TestApplication();
    auto dispatcher = std::make_unique<TMainThreadDispatcher>();
    LendKeptModelSchema(connectionString);
    DatabaseClient().Connect("tester", "secret", connectionString);
    DoInTransaction([] { Root().Initialize(DatabaseClient().GetStorage()); }, "Model load", true);
    return dispatcher;
}

// The stored events as another client finds them, oldest first: "code|device".
inline std::vector<std::string> StoredEventsElsewhere(const std::string& connectionString) {
    const auto file = std::filesystem::temp_directory_path() /
                      ("kord-events-" + std::to_string(getpid()) + "-" +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    const pid_t reader =
        StartTestProgram("kord_desk_test_program", {"--events", connectionString, "tester", "secret", file});
    EXPECT_TRUE(ClientProcessSucceeded(reader));
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::filesystem::remove(file);
    return lines;
}

} // namespace kord::test
