// Another client process for the storage tests: connects, sets one object's number, commits.
//   kord_test_client CONNECTION USER PASSWORD OBJECT-ID NUMBER
#include "../StoredItem.h"

#include "core/database/ADOClient.h"
#include "core/database/OBCommon.h"
#include "core/database/OBTransaction.h"

#include <iostream>

using namespace kord;
using namespace kord::test;

int main(int argc, char** argv) {
    // The count includes the program's own name: five arguments make 6. Exit code 2 means wrong
    // usage, 1 a failure while connecting or storing, and 0 that the commit went through.
    if (argc != 6) {
        std::cerr << "usage: kord_test_client CONNECTION USER PASSWORD OBJECT-ID NUMBER\n";
        return 2;
    }
    try {
        SetRequiredDatabaseVersion({3, 24, 0, 0});
        TADOClient client(argv[1]);
        TOBStorage* storage = client.Connect(argv[2], argv[3]);
        TOBTransactionScope scope(*storage);
        // The cast gives null for an object of another class as well as for a null pointer, so one
        // test below covers both.
        auto* item = dynamic_cast<TStoredItem*>(storage->GetObject(TObjectId(std::stoll(argv[4]))));
        if (!item) throw Exception("no such item");
        item->SetNumber(std::stoi(argv[5]));
        scope.Commit();
    } catch (const std::exception& e) {
        std::cerr << "kord_test_client: " << e.what() << std::endl;
        return 1;
    }
    return 0;
}
