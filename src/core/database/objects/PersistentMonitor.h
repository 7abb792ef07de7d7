#pragma once
// A debugging aid that runs in every process: the set of live persistent instances, so that use of an
// unknown (freed) object is reported instead of going unnoticed.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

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
    // The live objects by address: open addressing with linear probing in a table at most half full.
    // A site holds millions of objects; a node per object, as a standard set keeps them, costs an
    // allocation per creation and a miss in the processor's cache more per lookup.
    class TObjectTable {
    public:
        bool Insert(const TOBPersistent* object);
        bool Contains(const TOBPersistent* object) const;
        bool Erase(const TOBPersistent* object);
        size_t Size() const { return FSize; }
        const std::vector<const TOBPersistent*>& Slots() const { return FSlots; } // empty slots are null

    private:
        size_t Home(const TOBPersistent* object) const {
            return static_cast<size_t>((reinterpret_cast<uintptr_t>(object) >> 4) * 0x9E3779B97F4A7C15ull >>
                                       FShift);
        }
        size_t Find(const TOBPersistent* object) const; // its slot, or the empty one where it would go
        void Grow();

        std::vector<const TOBPersistent*> FSlots;
        size_t FSize = 0;
        unsigned FShift = 64;
    };

    [[noreturn]] static void Report(const char* text, const void* object);

    std::mutex FLock;
    TObjectTable FObjects;
};

TPersistentMonitor& PersistentMonitor();

} // namespace kord
