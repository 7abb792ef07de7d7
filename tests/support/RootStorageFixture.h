#pragma once
// A storage test whose clients start the model as a program does: the root, then the units' collections.
// The model's globals belong to the client started last.
#include "core/model/Root.h"
#include "support/TestClient.h"

namespace kord::test {

class RootStorageTest : public StorageTest {
protected:
    void TearDown() override {
        Root().Reset();
        StorageTest::TearDown();
    }

    // The root, which finds (or makes) every unit's collections for this client, in one transaction.
    static void StartRoot(TClient& client) {
        client.InTransaction([&] { Root().Initialize(*client.Storage); });
    }
};

} // namespace kord::test
