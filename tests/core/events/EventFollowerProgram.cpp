// Another client for the event-log tests, as an event window follows the log: connects, watches the
// event class, counts the events announced as created, and says it is ready by making READY_FILE.
// Succeeds once COUNT new events were announced, fails after 30 seconds.
//   kord_event_follower CONNECTION READY_FILE COUNT
#include "core/database/ADOClient.h"
#include "core/database/objects/OBStorage.h"
#include "core/events/HardwareEvent.h"
#include "rtl/WindowNotifier.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <iostream>
#include <thread>

using namespace kord;

namespace {

class TCreatedCounter : public IWindowNotificationHandler {
public:
    void Notification(TObject*, TNotificationMessage kind, TObject* object) override {
        if (kind == nmCreated && dynamic_cast<THardwareEvent*>(object)) ++Count;
    }
    std::atomic<int> Count{0};
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: kord_event_follower CONNECTION READY_FILE COUNT\n";
        return 2;
    }
    TCreatedCounter created;
    const int wanted = std::stoi(argv[3]);
    try {
        THardwareEvent::InitMetadata();
        TADOClient client(argv[1]);
        TOBStorage* storage = client.Connect("tester", "secret");
        WindowNotifier().RegisterEvent(1u << nmCreated, _HardwareEvent, true, &created);
        storage->LockClass(ltRead, _HardwareEvent);
        std::ofstream(argv[2]) << "ready\n";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (created.Count < wanted && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        WindowNotifier().UnregisterEvent(&created);
        storage->UnlockClass(ltRead, _HardwareEvent);
    } catch (const std::exception& e) {
        std::cerr << "kord_event_follower: " << e.what() << std::endl;
        WindowNotifier().UnregisterEvent(&created);
        return 1;
    }
    if (created.Count != wanted) {
        std::cerr << "kord_event_follower: " << created.Count << " of " << wanted
                  << " new events announced\n";
        return 1;
    }
    return 0;
}
