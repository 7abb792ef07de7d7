#pragma once
// A connected desktop model for the editor tests: the model loaded in this process as the program loads
// it, every right granted, the notifier's deliveries bound to the main thread, and the driver registry
// for devices. Another workstation is the desktop's second process.
#include "support/DeskClient.h"
#include "support/DeskTestSupport.h"

#include "core/database/OBClient.h"
#include "core/database/objects/OBTransaction.h"
#include "core/model/Root.h"
#include "desk/common/DesktopStorage.h"
#include "desk/common/MainThreadDispatcher.h"
#include "desk/common/OperatorRights.h"
#include "link/framework/DriverSet.h"
#include "link/framework/DriverTable.h"
#include "link/framework/DriverUnit.h"
#include "rtl/ObjectHistory.h"
#include "support/TestClient.h"

#include <memory>
#include <string>

namespace kord::test {

class EditorTest : public StorageTest {
protected:
    void SetUp() override {
        StorageTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        FDispatcher = ConnectDeskClient(ConnectionString());
        OperatorRights().PermitEverything();
        StartDriverUnit();
        RegisterStaticDrivers(*Drivers);
    }
    void TearDown() override {
        if (FDispatcher) {
            BeforeDisconnect();
            DesktopStorage().Reset();
            WindowNotifier().GetHistory().Clear();
            FDispatcher.reset();
            if (Drivers) EndDriverUnit();
            {
                TWindowNotifierLock notifications;
                Root().Reset();
            }
            if (DatabaseClient().GetConnected()) DatabaseClient().Disconnect();
            OperatorRights().Clear();
        }
        StorageTest::TearDown();
    }
    // Windows the test made go before the model.
    virtual void BeforeDisconnect() {}

    template <class Fn>
    void Change(Fn&& fn) {
        DoInTransaction(std::forward<Fn>(fn), "Test change", true);
    }

    // What another workstation stores for the object now: its name, or "(gone)".
    std::string StoredName(const TOBPersistent* object) { return StoredName(object->GetObjectId()); }
    std::string StoredName(TObjectId id) {
        TClient other(ConnectionString());
        std::lock_guard lock(*other.Storage);
        try {
            auto* stored = dynamic_cast<TModelObject*>(other.Storage->GetObject(id));
            return stored ? stored->GetName() : std::string("(gone)");
        } catch (const std::exception&) {
            return "(gone)";
        }
    }

    // Another workstation's program: renames or deletes a stored object in a save of its own.
    void RenameElsewhere(const TOBPersistent* object, const std::string& name) {
        const pid_t other =
            StartTestProgram("kord_desk_test_program", {"--rename", ConnectionString(), "tester", "secret",
                                                        std::to_string(object->GetObjectId().Value), name});
        ASSERT_TRUE(ClientProcessSucceeded(other));
    }
    void DeleteElsewhere(const TOBPersistent* object) {
        const pid_t other =
            StartTestProgram("kord_desk_test_program", {"--delete", ConnectionString(), "tester", "secret",
                                                        std::to_string(object->GetObjectId().Value)});
        ASSERT_TRUE(ClientProcessSucceeded(other));
    }

    std::unique_ptr<TMainThreadDispatcher> FDispatcher;
};

} // namespace kord::test
