// Another client process for the storage tests and benchmarks: connects, sets one object's number,
// commits; with REPEAT, does so REPEAT times (NUMBER, NUMBER + 1, ...), each in its own save.
//   kord_test_client CONNECTION USER PASSWORD OBJECT-ID NUMBER [REPEAT]
// Or makes a database part and stops dead (status 3, nothing cleaned up, as a crash would) when the
// creation reaches STEP (see TOBDatabase::SetOnPartCreationStep):
//   kord_test_client CONNECTION USER PASSWORD --crash-making-part STEP
#include "support/StoredItem.h"

#include "core/database/ADOClient.h"
#include "core/database/base/OBCommon.h"
#include "core/database/objects/OBTransaction.h"
#include "core/database/storage/OBADOStorage.h"
#include "core/database/storage/OBDatabase.h"

#include <iostream>
#include <string>
#include <unistd.h>

using namespace kord;
using namespace kord::test;

namespace {

int CrashMakingPart(TOBStorage* storage, const std::string& step) {
    auto& database = dynamic_cast<TOBADOStorage&>(*storage).GetDatabase();
    database.SetOnPartCreationStep([&](const std::string& reached, const std::string&) {
        if (reached == step) ::_exit(3);
    });
    TOBTransactionScope scope(*storage);
    database.CreateAdditionalPart();
    scope.Commit();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::string(argv[4]) == "--crash-making-part") {
        try {
            TADOClient client(argv[1]);
            return CrashMakingPart(client.Connect(argv[2], argv[3]), argv[5]);
        } catch (const std::exception& e) {
            std::cerr << "kord_test_client: " << e.what() << std::endl;
            return 1;
        }
    }
    if (argc != 6 && argc != 7) {
        std::cerr << "usage: kord_test_client CONNECTION USER PASSWORD OBJECT-ID NUMBER [REPEAT]\n";
        return 2;
    }
    try {
        TADOClient client(argv[1]);
        TOBStorage* storage = client.Connect(argv[2], argv[3]);
        const int repeat = argc == 7 ? std::stoi(argv[6]) : 1;
        const int number = std::stoi(argv[5]);
        for (int i = 0; i < repeat; ++i) {
            TOBTransactionScope scope(*storage);
            auto* item = dynamic_cast<TStoredItem*>(storage->GetObject(TObjectId(std::stoll(argv[4]))));
            if (!item) throw Exception("no such item");
            item->SetNumber(number + i);
            scope.Commit();
        }
    } catch (const std::exception& e) {
        std::cerr << "kord_test_client: " << e.what() << std::endl;
        return 1;
    }
    return 0;
}
