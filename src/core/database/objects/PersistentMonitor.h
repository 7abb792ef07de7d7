#pragma once
// A debugging aid that runs in every process: the set of live persistent instances, so that use of an
// unknown (freed) object is reported instead of going unnoticed.
#include <atomic>
#include <cstddef>
#include <mutex>
#include <unordered_set>

namespace kord {

class TOBPersistent;

// Both set: every destruction is an error (to find who frees objects).
extern std::atomic<bool> CheckDestroying1;
extern std::atomic<bool> CheckDestroying2;

class TPersistentMonitor {
public:
    void ObjectCreated(const TOBPersistent* object);
    void ObjectUsed(const TOBPersistent* object);
    void ObjectDestroyed(const TOBPersistent* object);
    size_t GetCount();
    void DumpObjects();

private:
    [[noreturn]] static void Report(const char* text, const void* object);

    std::mutex FLock;
    std::unordered_set<const TOBPersistent*> FObjects;
};

TPersistentMonitor& PersistentMonitor();

} // namespace kord
