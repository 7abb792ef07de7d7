// The other process of the event window benchmark: logs on to the database, loads the model, and stores
// events as the controller service does, answering lines on its standard input, one line each on its
// standard output.
//   kord_bench_event_writer CONNECTION CONTROLLER-ID SENDER-ID PING-ID PONG-ID
//   event CODE   stores a card event of the controller at the sender with the card code in one batch,
//                as the service stores a controller's events; answers the moment its commit ended, in
//                nanoseconds of the machine's monotonic clock (the same clock in every process)
//   echo ROUND   answers "waiting", waits until the ping cardholder is named "Ping ROUND" in this
//                program's model, names the pong cardholder "Pong ROUND" and answers "ok"
//   quit
// "ready" is the first line once the model is loaded; "error: ..." ends the program.
#include "support/InTransaction.h"

#include "core/database/OBClient.h"
#include "core/database/objects/OBTransaction.h"
#include "core/database/storage/OBADOStorage.h"
#include "core/events/ADOEventLogStorage.h"
#include "core/events/EventBatch.h"
#include "core/hardware/Controller.h"
#include "core/model/Comment.h"
#include "core/model/Root.h"
#include "core/personnel/CardHolder.h"
#include "rtl/SoftwareVersion.h"
#include "rtl/WindowNotifier.h"

#include <chrono>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>

using namespace kord;
using namespace kord::test;

namespace {

// Told when the cardholder it watches is changed in this program's model, on the thread applying it.
class TNameSeen : public IWindowNotificationHandler {
public:
    explicit TNameSeen(TCardHolder* holder) : FHolder(holder) {}
    void Notification(TObject*, TNotificationMessage kind, TObject* object) override {
        if (kind != nmChanged || object != FHolder) return;
        std::lock_guard lock(FLock);
        if (!FExpected.empty() && FHolder->GetName() == FExpected) {
            FExpected.clear();
            FSignal.notify_all();
        }
    }
    // Before the change can come, so that it cannot come unseen.
    void Expect(const std::string& name) {
        std::lock_guard lock(FLock);
        FExpected = name;
    }
    // Raises after a minute.
    void Wait() {
        std::unique_lock lock(FLock);
        if (!FSignal.wait_for(lock, std::chrono::minutes(1), [this] { return FExpected.empty(); }))
            throw std::runtime_error("The ping did not come: " + FExpected);
    }

private:
    TCardHolder* FHolder;
    std::mutex FLock;
    std::condition_variable FSignal;
    std::string FExpected;
};

template <class T>
T* Stored(TOBStorage& storage, const char* id) {
    auto* object = dynamic_cast<T*>(storage.GetObject(TObjectId(std::stoll(id))));
    if (!object) throw std::runtime_error(std::string("Object ") + id + " is not in the database");
    return object;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::cerr << "usage: kord_bench_event_writer CONNECTION CONTROLLER-ID SENDER-ID PING-ID PONG-ID\n";
        return 2;
    }
    std::unique_ptr<TNameSeen> seen;
    try {
        SetRequiredDatabaseVersion(SoftwareVersion);
        TOBADOStorage::SetServiceAccount({"bench", "bench"});
        DatabaseClient().Connect("bench", "bench", argv[1]);
        auto& storage = dynamic_cast<TOBADOStorage&>(DatabaseClient().GetStorage());
        TController* controller = nullptr;
        TModelObject* sender = nullptr;
        TCardHolder *ping = nullptr, *pong = nullptr;
        InTransaction(storage, [&] {
            Root().Initialize(storage);
            if (!ADOEventLogStorage().Initialized()) ADOEventLogStorage().Initialize(storage);
            controller = Stored<TController>(storage, argv[2]);
            sender = Stored<TModelObject>(storage, argv[3]);
            ping = Stored<TCardHolder>(storage, argv[4]);
            pong = Stored<TCardHolder>(storage, argv[5]);
        });
        seen = std::make_unique<TNameSeen>(ping);
        WindowNotifier().RegisterEvent(NotificationMask(nmChanged), ping, seen.get());
        // One batch for the run, as the service keeps one per controller: its statements stay prepared.
        TEventBatch batch(storage);
        batch.Add(NowDateTime(), controller, 8, "", 0);
        TEventBatchRow row = batch.GetRows().front();
        row.Sender = sender;
        batch.Store();
        std::cout << "ready" << std::endl;
        std::string line;
        while (std::getline(std::cin, line)) {
            std::istringstream words(line);
            std::string verb, argument;
            words >> verb >> argument;
            if (verb == "event") {
                row.DateTime = NowDateTime();
                row.CardCode = argument;
                batch.Add(row);
                batch.Store();
                const auto committed = std::chrono::steady_clock::now().time_since_epoch();
                std::cout << std::chrono::duration_cast<std::chrono::nanoseconds>(committed).count()
                          << std::endl;
            } else if (verb == "echo") {
                seen->Expect("Ping " + argument);
                std::cout << "waiting" << std::endl;
                seen->Wait();
                InTransaction(storage, [&] { pong->SetName("Pong " + argument); });
                std::cout << "ok" << std::endl;
            } else if (verb == "quit") {
                break;
            } else {
                throw std::runtime_error("Unknown request: " + line);
            }
        }
        WindowNotifier().UnregisterEvent(seen.get());
        Root().Reset();
        DatabaseClient().Disconnect();
    } catch (const std::exception& e) {
        if (seen) WindowNotifier().UnregisterEvent(seen.get());
        std::cout << "error: " << e.what() << std::endl;
        return 1;
    }
    return 0;
}
