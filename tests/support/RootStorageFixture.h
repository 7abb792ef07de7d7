#pragma once
// A storage test whose clients start the model as a program does: the root first, then the collections
// the test needs. The model's globals belong to the client started last.
#include "core/model/Root.h"
#include "support/TestClient.h"

#include <functional>

namespace kord::test {

class RootStorageTest : public StorageTest {
protected:
    void TearDown() override {
        Root().Reset();
        StorageTest::TearDown();
    }

    // The root, then `collections` finds (or makes) them, in one transaction. The root runs the units'
    // procedures once per process, so a later client's start calls them through `collections` itself.
    static void StartRoot(TClient& client, const std::function<void()>& collections) {
        client.InTransaction([&] {
            Root().Initialize(*client.Storage);
            collections();
        });
    }
};

} // namespace kord::test
