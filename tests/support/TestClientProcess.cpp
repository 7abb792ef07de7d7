// Another client process for the storage tests and benchmarks: connects, sets one object's number,
// commits; with REPEAT, does so REPEAT times (NUMBER, NUMBER + 1, ...), each in its own save.
//   kord_test_client CONNECTION USER PASSWORD OBJECT-ID NUMBER [REPEAT]
#include "support/StoredItem.h"

#include "core/database/ADOClient.h"
#include "core/database/base/OBCommon.h"
#include "core/database/objects/OBTransaction.h"

#include <iostream>

using namespace kord;
using namespace kord::test;

int main(int argc, char** argv) {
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
