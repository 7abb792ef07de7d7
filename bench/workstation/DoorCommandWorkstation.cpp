// The workstation of the door-command benchmark, a process of its own as an operator's program is:
// logs on to the controller service's database, loads the model, and answers lines on its standard
// input, one line of milliseconds each on its standard output.
//   kord_bench_workstation CONNECTION DOOR-ID ITEM-ID
//   door ROUND   posts the door command of the round (odd: let in, even: block) and waits until the
//                door's entrance shows its new mode
//   floor ROUND  sets the item's number to 2 ROUND and waits until the service has set it to
//                2 ROUND + 1 (one change seen by the service and one seen back)
//   quit
// "ready" is the first line once the model is loaded; "error: ..." ends the program.
#include "support/StoredItem.h"

#include "core/database/OBClient.h"
#include "core/database/base/OBCommon.h"
#include "core/database/objects/OBTransaction.h"
#include "core/database/storage/OBADOStorage.h"
#include "core/hardware/ElementRemoteCall.h"
#include "core/hardware/PhysicalAccessPoint.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/model/Root.h"
#include "link/generic/DriverSet.h"
#include "link/generic/DriverTable.h"
#include "link/generic/DriverUnit.h"
#include "rtl/SoftwareVersion.h"

#include <chrono>
#include <iostream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

using namespace kord;
using namespace kord::test;

namespace {

using TClock = std::chrono::steady_clock;

// Polls under the storage's lock, as the benchmark's own side does; raises after a minute.
template <class Condition>
void WaitIn(TOBStorage& storage, Condition condition, const char* what) {
    const auto end = TClock::now() + std::chrono::minutes(1);
    for (;;) {
        {
            std::lock_guard lock(storage);
            if (condition()) return;
        }
        if (TClock::now() > end) throw std::runtime_error(std::string("The change did not come: ") + what);
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

template <class Fn>
void InTransaction(TOBStorage& storage, Fn&& fn) {
    TOBTransactionScope scope(storage);
    fn();
    scope.Commit();
}

double Since(TClock::time_point start) {
    return std::chrono::duration<double, std::milli>(TClock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: kord_bench_workstation CONNECTION DOOR-ID ITEM-ID\n";
        return 2;
    }
    try {
        SetRequiredDatabaseVersion(SoftwareVersion);
        TOBADOStorage::SetServiceAccount({"bench", "bench"});
        StartDriverUnit();
        RegisterStaticDrivers(*Drivers);
        RegisterHostDrivers(*Drivers);
        DatabaseClient().Connect("bench", "bench", argv[1]);
        TOBStorage& storage = DatabaseClient().GetStorage();
        TPhysicalDoor* door = nullptr;
        TStoredItem* item = nullptr;
        InTransaction(storage, [&] {
            Root().Initialize(storage);
            door = dynamic_cast<TPhysicalDoor*>(storage.GetObject(TObjectId(std::stoll(argv[2]))));
            item = dynamic_cast<TStoredItem*>(storage.GetObject(TObjectId(std::stoll(argv[3]))));
        });
        if (!door || !item || !door->GetPhysicalEntrance())
            throw std::runtime_error("The door or the item is not in the database");
        TPhysicalAccessPoint* entrance = door->GetPhysicalEntrance();
        std::cout << "ready" << std::endl;
        std::string line;
        while (std::getline(std::cin, line)) {
            std::istringstream words(line);
            std::string verb;
            int32_t round = 0;
            words >> verb >> round;
            if (verb == "door") {
                const bool open = round % 2 == 1;
                const auto start = TClock::now();
                InTransaction(storage, [&] {
                    auto* call = TModelObject::Create<TElementRemoteCall>(nullptr, "Element remote call");
                    call->SetStorage(&storage);
                    call->SetElement(door);
                    call->SetCommand(open ? pdcLetIn : pdcBlock);
                    call->SetState(rcsPending);
                    call->RegisterSelf(storage);
                });
                WaitIn(
                    storage, [&] { return entrance->GetMode() == (open ? apmOpened : apmClosed); },
                    "the door's state");
                std::cout << Since(start) << std::endl;
            } else if (verb == "floor") {
                const auto start = TClock::now();
                InTransaction(storage, [&] { item->SetNumber(2 * round); });
                WaitIn(
                    storage, [&] { return item->FNumber == 2 * round + 1; }, "the item's number");
                std::cout << Since(start) << std::endl;
            } else if (verb == "quit") {
                break;
            } else {
                throw std::runtime_error("Unknown request: " + line);
            }
        }
        Root().Reset();
        DatabaseClient().Disconnect();
        EndDriverUnit();
    } catch (const std::exception& e) {
        std::cout << "error: " << e.what() << std::endl;
        return 1;
    }
    return 0;
}
