// The workstation of the door-command benchmark, a process of its own as an operator's program is:
// logs on to the controller service's database, loads the model, and answers lines on its standard
// input, one line of milliseconds each on its standard output.
//   kord_bench_workstation CONNECTION DOOR-ID ITEM-ID
//   door ROUND   posts the door command of the round (odd: let in, even: block) and waits until this
//                program's model has the door's entrance in its new mode
//   floor ROUND  sets the item's number to 2 ROUND and waits until the service's 2 ROUND + 1 is in this
//                program's model (one change seen by the service and one seen back)
//   quit
// Each answer is the time from the posting to the moment the change was applied here, when windows are
// told of it. "ready" is the first line once the model is loaded; "error: ..." ends the program.
#include "support/InTransaction.h"
#include "support/StoredItem.h"

#include "core/database/OBClient.h"
#include "core/database/base/OBCommon.h"
#include "core/database/objects/OBTransaction.h"
#include "core/database/storage/OBADOStorage.h"
#include "core/hardware/ElementRemoteCall.h"
#include "core/hardware/PhysicalAccessPoint.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/model/Root.h"
#include "link/framework/DriverSet.h"
#include "link/framework/DriverTable.h"
#include "link/framework/DriverUnit.h"
#include "rtl/SoftwareVersion.h"
#include "rtl/WindowNotifier.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

using namespace kord;
using namespace kord::test;

namespace {

using TClock = std::chrono::steady_clock;

// When the change a condition waits for is applied to this program's model: the moment its windows
// are told. The condition is asked on the thread that applies the change, under the model's lock.
class TChangeSeen : public IWindowNotificationHandler {
public:
    void Notification(TObject*, TNotificationMessage kind, TObject* object) override {
        if (kind == nmChanged) Changed(object);
    }
    void Changed(TObject* object) {
        std::lock_guard lock(FLock);
        if (object != FObject || !FCondition || !FCondition()) return;
        FCondition = nullptr;
        FSeen = TClock::now();
        FSignal.notify_all();
    }
    // Before the change is asked for, so that it cannot come unseen.
    void Expect(TObject* object, std::function<bool()> condition) {
        std::lock_guard lock(FLock);
        FObject = object;
        FCondition = std::move(condition);
        FSeen.reset();
    }
    // Raises after a minute.
    TClock::time_point Wait(const char* what) {
        std::unique_lock lock(FLock);
        if (!FSignal.wait_for(lock, std::chrono::minutes(1), [this] { return FSeen.has_value(); }))
            throw std::runtime_error(std::string("The change did not come: ") + what);
        return *FSeen;
    }

private:
    std::mutex FLock;
    std::condition_variable FSignal;
    TObject* FObject = nullptr;
    std::function<bool()> FCondition;
    std::optional<TClock::time_point> FSeen;
};

double Between(TClock::time_point start, TClock::time_point end) {
    return std::chrono::duration<double, std::milli>(end - start).count();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: kord_bench_workstation CONNECTION DOOR-ID ITEM-ID\n";
        return 2;
    }
    TChangeSeen seen;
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
        WindowNotifier().RegisterEvent(NotificationMask(nmChanged), entrance, &seen);
        // the item is not a model object: no window is told of it, its own hook tells
        TStoredItem::NumberApplied = [&](TStoredItem& applied) { seen.Changed(&applied); };
        std::cout << "ready" << std::endl;
        std::string line;
        while (std::getline(std::cin, line)) {
            std::istringstream words(line);
            std::string verb;
            int32_t round = 0;
            words >> verb >> round;
            if (verb == "door") {
                const bool open = round % 2 == 1;
                seen.Expect(entrance, [&] { return entrance->GetMode() == (open ? apmOpened : apmClosed); });
                const auto start = TClock::now();
                InTransaction(storage, [&] {
                    auto* call = TModelObject::Create<TElementRemoteCall>(nullptr, "Element remote call");
                    call->SetStorage(&storage);
                    call->SetElement(door);
                    call->SetCommand(open ? pdcLetIn : pdcBlock);
                    call->SetState(rcsPending);
                    call->RegisterSelf(storage);
                });
                std::cout << Between(start, seen.Wait("the door's state")) << std::endl;
            } else if (verb == "floor") {
                seen.Expect(item, [&] { return item->FNumber == 2 * round + 1; });
                const auto start = TClock::now();
                InTransaction(storage, [&] { item->SetNumber(2 * round); });
                std::cout << Between(start, seen.Wait("the item's number")) << std::endl;
            } else if (verb == "quit") {
                break;
            } else {
                throw std::runtime_error("Unknown request: " + line);
            }
        }
        WindowNotifier().UnregisterEvent(&seen);
        TStoredItem::NumberApplied = nullptr;
        Root().Reset();
        DatabaseClient().Disconnect();
        EndDriverUnit();
    } catch (const std::exception& e) {
        WindowNotifier().UnregisterEvent(&seen);
        TStoredItem::NumberApplied = nullptr;
        std::cout << "error: " << e.what() << std::endl;
        return 1;
    }
    return 0;
}
