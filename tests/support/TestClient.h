#pragma once
// One client of the test's database, as one program would have it, waits for what another client's
// commit brings, and the fixture that lets such clients in.
#include "core/database/ADOClient.h"
#include "core/database/base/OBCommon.h"
#include "core/database/objects/OBTransaction.h"
#include "core/database/storage/OBADOStorage.h"
#include "rtl/SoftwareVersion.h"
#include "support/EngineFixture.h"
#include "support/WaitFor.h"

#include <chrono>
#include <string>
#include <thread>

namespace kord::test {

struct TClient {
    explicit TClient(const std::string& connectionString, const std::string& user = "tester",
                     const std::string& password = "secret")
        : Client(connectionString) {
        Storage = dynamic_cast<TOBADOStorage*>(Client.Connect(user, password));
    }
    TOBDatabase& Database() { return Storage->GetDatabase(); }

    template <class Fn>
    void InTransaction(Fn&& fn) {
        TOBTransactionScope scope(*Storage);
        fn();
        scope.Commit();
    }

    TADOClient Client;
    TOBADOStorage* Storage = nullptr;
};

// Looks under the storage's lock: its writer thread applies other clients' changes.
template <class Condition>
bool WaitInStorage(TOBStorage& storage, Condition condition) {
    return WaitFor([&] {
        storage.LockStorage();
        const bool done = condition();
        storage.UnlockStorage();
        return done;
    });
}

// The software's database version and the account the test clients log on with (created with a new
// database).
class StorageTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        SetRequiredDatabaseVersion(SoftwareVersion);
        TOBADOStorage::SetServiceAccount({"tester", "secret"});
    }
};

} // namespace kord::test
