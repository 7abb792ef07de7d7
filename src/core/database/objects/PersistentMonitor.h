#pragma once
// A debugging aid that runs in every process: the set of live persistent instances, so that use of an
// unknown (freed) object is reported instead of going unnoticed.
#include "rtl/FlatMultiMap.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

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
    // Whether an object lives at the address (made and not yet destroyed); the address is not read.
    bool IsLive(const TOBPersistent* object);
    size_t GetCount();
    void DumpObjects();

private:
    // The live objects by address: one bit per 8 bytes of each memory page that holds any, the pages
    // in a flat hash table. Objects made one after another mostly share a page, so recording a new one
    // touches an entry already in the processor's cache, however many objects live: a site holds
    // millions of them, and a table with a place per object cost a cache miss per creation once it
    // outgrew the caches.
    class TObjectTable {
    public:
        bool Insert(const TOBPersistent* object);
        bool Contains(const TOBPersistent* object) const;
        bool Erase(const TOBPersistent* object);
        size_t Size() const { return FSize; }
        // Calls visit(object) for every live object, in no particular order.
        template <class F>
        void ForEach(F&& visit) const;

    private:
        static constexpr unsigned PageBits = 12;
        static constexpr unsigned GrainBits = 3; // objects are at least 8-byte aligned
        using TPage = std::array<uint64_t, (size_t{1} << (PageBits - GrainBits)) / 64>;

        // The page's key (never 0) and the object's bit in it.
        static uint64_t PageKey(const TOBPersistent* object) {
            return (reinterpret_cast<uintptr_t>(object) >> PageBits) | (uint64_t{1} << 63);
        }
        static unsigned Grain(const TOBPersistent* object) {
            return (reinterpret_cast<uintptr_t>(object) & ((uintptr_t{1} << PageBits) - 1)) >> GrainBits;
        }

        TFlatMultiMap<TPage> FPages;
        size_t FSize = 0;
    };

    [[noreturn]] static void Report(const char* text, const void* object);

    std::mutex FLock;
    TObjectTable FObjects;
};

TPersistentMonitor& PersistentMonitor();

} // namespace kord
