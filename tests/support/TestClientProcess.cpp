// Another client process for the storage tests and benchmarks: connects, sets one object's number,
// commits; with REPEAT, does so REPEAT times (NUMBER, NUMBER + 1, ...), each in its own save.
//   kord_test_client CONNECTION USER PASSWORD OBJECT-ID NUMBER [REPEAT]
// Or makes a database part and stops dead (status 3, nothing cleaned up, as a crash would) when the
// creation reaches STEP (see TOBDatabase::SetOnPartCreationStep):
//   kord_test_client CONNECTION USER PASSWORD --crash-making-part STEP
// Or is one of COUNT programs started together on an empty event log that each need its first part:
// once connected it writes FOLDER/ready-PID and goes on when all COUNT have; a program that takes a
// part's name writes FOLDER/reserved-PID and waits there until all COUNT have (two seconds at most), so
// that programs that do not agree on one part each make their own:
//   kord_test_client CONNECTION USER PASSWORD --first-part FOLDER COUNT
// Or starts the model's root and deletes one model object, as an operator at another workstation would:
//   kord_test_client CONNECTION USER PASSWORD --destroy OBJECT-ID
// Or reads a set (TOBShortSet) and succeeds when it holds exactly the items of these ids in this order
// (status 5 otherwise):
//   kord_test_client CONNECTION USER PASSWORD --expect-items SET-ID ID,ID,...
// Or removes the first item of a set, adds ITEM-ID and exchanges the first two, and stops dead (status
// 3) when the save has written everything but not committed:
//   kord_test_client CONNECTION USER PASSWORD --crash-saving-items SET-ID ITEM-ID
#include "support/StoredItem.h"

#include "core/database/ADOClient.h"
#include "core/database/base/OBCommon.h"
#include "core/database/objects/OBShortSet.h"
#include "core/database/objects/OBTransaction.h"
#include "core/database/storage/OBADOStorage.h"
#include "core/database/storage/OBDatabase.h"
#include "core/events/ADOEventLogStorage.h"
#include "core/model/ModelObject.h"
#include "core/model/Root.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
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

// How many files of the folder start with `prefix`.
size_t CountFiles(const std::filesystem::path& folder, const std::string& prefix) {
    size_t count = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        if (entry.path().filename().string().starts_with(prefix)) ++count;
    return count;
}

// Marks this program as at `step` and waits until `count` programs are, or `patience` has passed.
bool Meet(const std::filesystem::path& folder, const std::string& step, size_t count,
          std::chrono::milliseconds patience) {
    std::ofstream(folder / (step + "-" + std::to_string(::getpid())));
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (CountFiles(folder, step + "-") < count) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

int MakeFirstPart(TOBStorage* storage, const std::filesystem::path& folder, size_t count) {
    auto& ado = dynamic_cast<TOBADOStorage&>(*storage);
    {
        // Its settings, made with the defaults where there are none, are saved with a transaction.
        TOBTransactionScope scope(*storage);
        ADOEventLogStorage().Initialize(ado);
        scope.Commit();
    }
    ado.GetDatabase().SetOnPartNameReserved(
        [&](const std::string&) { Meet(folder, "reserved", count, std::chrono::seconds(2)); });
    if (!Meet(folder, "ready", count, std::chrono::seconds(60))) return 4;
    TOBTransactionScope scope(*storage);
    ADOEventLogStorage().GetWritingLog();
    scope.Commit();
    ADOEventLogStorage().Finalize();
    return 0;
}

int DestroyObject(TOBStorage* storage, const std::string& id) {
    {
        TOBTransactionScope scope(*storage);
        Root().Initialize(*storage);
        scope.Commit();
    }
    TOBTransactionScope scope(*storage);
    auto* object = dynamic_cast<TModelObject*>(storage->GetObject(TObjectId(std::stoll(id))));
    if (!object) throw Exception("no such object");
    object->Destroy();
    scope.Commit();
    return 0;
}

TOBShortSet& SetOf(TOBStorage* storage, const std::string& id) {
    auto* set = dynamic_cast<TOBShortSet*>(storage->GetObject(TObjectId(std::stoll(id))));
    if (!set) throw Exception("no such set");
    return *set;
}

int ExpectItems(TOBStorage* storage, const std::string& setId, const std::string& ids) {
    TOBShortSet& set = SetOf(storage, setId);
    std::string held;
    for (int32_t i = 0; i < set.GetCount(); ++i)
        held += (i ? "," : "") + std::to_string(set.GetItems(i)->GetObjectId().Value);
    if (held == ids) return 0;
    std::cerr << "kord_test_client: the set holds " << held << ", expected " << ids << std::endl;
    return 5;
}

int CrashSavingItems(TOBStorage* storage, const std::string& setId, const std::string& itemId) {
    TOBShortSet& set = SetOf(storage, setId);
    TOBPersistent* item = storage->GetObject(TObjectId(std::stoll(itemId)));
    if (!item) throw Exception("no such item");
    dynamic_cast<TOBADOStorage&>(*storage).SetSaveExtension([] { ::_exit(3); });
    TOBTransactionScope scope(*storage);
    set.Delete(0);
    set.Add(item);
    set.Swap(0, 1);
    scope.Commit();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 7 &&
        (std::string(argv[4]) == "--expect-items" || std::string(argv[4]) == "--crash-saving-items")) {
        try {
            TADOClient client(argv[1]);
            TOBStorage* storage = client.Connect(argv[2], argv[3]);
            return std::string(argv[4]) == "--expect-items" ? ExpectItems(storage, argv[5], argv[6])
                                                            : CrashSavingItems(storage, argv[5], argv[6]);
        } catch (const std::exception& e) {
            std::cerr << "kord_test_client: " << e.what() << std::endl;
            return 1;
        }
    }
    if (argc == 6 && std::string(argv[4]) == "--crash-making-part") {
        try {
            TADOClient client(argv[1]);
            return CrashMakingPart(client.Connect(argv[2], argv[3]), argv[5]);
        } catch (const std::exception& e) {
            std::cerr << "kord_test_client: " << e.what() << std::endl;
            return 1;
        }
    }
    if (argc == 7 && std::string(argv[4]) == "--first-part") {
        try {
            TADOClient client(argv[1]);
            return MakeFirstPart(client.Connect(argv[2], argv[3]), argv[5], std::stoul(argv[6]));
        } catch (const std::exception& e) {
            std::cerr << "kord_test_client: " << e.what() << std::endl;
            return 1;
        }
    }
    if (argc == 6 && std::string(argv[4]) == "--destroy") {
        try {
            TADOClient client(argv[1]);
            return DestroyObject(client.Connect(argv[2], argv[3]), argv[5]);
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
