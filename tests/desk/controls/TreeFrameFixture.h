#pragma once
// A connected desktop client for the tree tests: the model loaded from the test's database (either
// engine), the notifier's deliveries brought to the main thread, and saves as the program makes them.
#include "support/DeskClient.h"
#include "support/DeskTestSupport.h"

#include "core/database/OBClient.h"
#include "core/database/objects/OBTransaction.h"
#include "core/model/ModelObject.h"
#include "core/model/Root.h"
#include "desk/common/MainThreadDispatcher.h"
#include "desk/common/ModelReadLock.h"
#include "rtl/ObjectHistory.h"
#include "support/TestClient.h"

#include <fstream>
#include <memory>
#include <string>

namespace kord::test {

class TreeFrameTest : public StorageTest {
protected:
    void SetUp() override {
        StorageTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        FDispatcher = ConnectDeskClient(ConnectionString());
        ProcessPendingEvents();
    }
    void TearDown() override {
        if (FDispatcher) {
            ProcessPendingEvents();
            WindowNotifier().GetHistory().Clear();
            FDispatcher.reset();
            TWindowNotifierLock notifications;
            Root().Reset();
            DatabaseClient().Disconnect();
        }
        StorageTest::TearDown();
    }

    static void Save(const std::function<void()>& change) { DoInTransaction(change, "Test save", true); }

    // Runs a save of the second process and waits for this client to have handled what it brought.
    template <class Condition>
    bool OtherWorkstation(std::vector<std::string> arguments, Condition arrived) {
        arguments.insert(arguments.begin() + 1, {ConnectionString(), "tester", "secret"});
        if (!ClientProcessSucceeded(StartTestProgram("kord_desk_test_program", arguments))) return false;
        // Asked as a window would: the storage's thread may be applying the change meanwhile.
        return ProcessEventsUntil([&] {
            TModelReadLock model;
            return arrived();
        });
    }

    // The id the second process wrote into its out-file.
    static int64_t ReadId(const std::string& path) {
        std::ifstream in(path);
        int64_t id = 0;
        in >> id;
        return id;
    }

    std::unique_ptr<TMainThreadDispatcher> FDispatcher;
};

} // namespace kord::test
