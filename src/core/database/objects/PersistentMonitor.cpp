/*
 * Records the address of each live persistent object as a bit in a table of memory pages, and
 * reports addresses it does not know. ObjectCreated sets the bit and ObjectDestroyed clears it;
 * ObjectUsed and IsLive test it without reading the object. FLock guards the table in each of
 * these calls, and error reports go out after it is released. DumpObjects is the one that reads
 * the objects themselves.
 */
#include "core/database/objects/PersistentMonitor.h"

#include "core/database/objects/OBPersistent.h"
#include "rtl/Exception.h"
#include "rtl/Trace.h"

#include <algorithm>
#include <bit>
#include <cstdio>

namespace kord {

std::atomic<bool> CheckDestroying1{false};
std::atomic<bool> CheckDestroying2{false};

TPersistentMonitor& PersistentMonitor() {
    // Made at the first call, so objects created during static initialization find it ready.
    static TPersistentMonitor monitor;
    return monitor;
}

// Insert does not test the alignment itself: an object starting inside another's 8 bytes would
// share its bit, and Contains would deny it.
static_assert(alignof(TOBPersistent) >= 8, "the monitor keeps one bit per 8 bytes");

bool TPersistentMonitor::TObjectTable::Insert(const TOBPersistent* object) {
    const uint64_t key = PageKey(object);
    TPage* page = FPages.FindFirst(key);
    if (!page) page = &FPages.Insert(key, TPage{});
    // A page of 4096 bytes has 512 grains in 8 words. Page offset 0x238 is 568, grain 71, hence
    // word 1, bit 7.
    uint64_t& word = (*page)[Grain(object) / 64];
    const uint64_t bit = uint64_t{1} << (Grain(object) % 64);
    // An address already recorded is not counted twice, so FSize stays equal to the number of set
    // bits.
    if (word & bit) return false;
    word |= bit;
    ++FSize;
    return true;
}

bool TPersistentMonitor::TObjectTable::Contains(const TOBPersistent* object) const {
    // An address off the grain is no object's.
    if (reinterpret_cast<uintptr_t>(object) & ((uintptr_t{1} << GrainBits) - 1)) return false;
    bool found = false;
    FPages.Find(PageKey(object), [&](const TPage& page) {
        found = (page[Grain(object) / 64] >> (Grain(object) % 64)) & 1;
        return true;
    });
    return found;
}

bool TPersistentMonitor::TObjectTable::Erase(const TOBPersistent* object) {
    // Without this, an address inside an object's first 8 bytes would clear that object's bit.
    if (reinterpret_cast<uintptr_t>(object) & ((uintptr_t{1} << GrainBits) - 1)) return false;
    const uint64_t key = PageKey(object);
    TPage* page = FPages.FindFirst(key);
    if (!page) return false;
    uint64_t& word = (*page)[Grain(object) / 64];
    const uint64_t bit = uint64_t{1} << (Grain(object) % 64);
    if (!(word & bit)) return false;
    word &= ~bit;
    --FSize;
    // A page without live objects leaves the table.
    if (std::all_of(page->begin(), page->end(), [](uint64_t bits) { return bits == 0; }))
        FPages.Erase(key, [](const TPage&) { return true; });
    return true;
}

template <class F>
void TPersistentMonitor::TObjectTable::ForEach(F&& visit) const {
    FPages.ForEach([&](uint64_t key, const TPage& page) {
        // Undoes PageKey: the marker bit 63 goes, and the shift restores the page's address. Each
        // set bit then adds its grain times 8.
        const uintptr_t base = static_cast<uintptr_t>(key & ~(uint64_t{1} << 63)) << PageBits;
        for (size_t w = 0; w < page.size(); ++w)
            for (uint64_t bits = page[w]; bits; bits &= bits - 1)
                visit(reinterpret_cast<const TOBPersistent*>(
                    base + ((w * 64 + static_cast<unsigned>(std::countr_zero(bits))) << GrainBits)));
    });
}

void TPersistentMonitor::Report(const char* text, const void* object) {
    char line[160];
    // The address goes to the trace only; the exception carries the bare text.
    std::snprintf(line, sizeof(line), "Persistent monitor error: %s %p", text, object);
    Trace(line, tlInformation);
    throw Exception(text);
}

void TPersistentMonitor::ObjectCreated(const TOBPersistent* object) {
    std::lock_guard lock(FLock);
    FObjects.Insert(object);
}

void TPersistentMonitor::ObjectUsed(const TOBPersistent* object) {
    bool known;
    {
        std::lock_guard lock(FLock);
        known = FObjects.Contains(object);
    }
    if (!known) Report("Unknown object used", object);
}

bool TPersistentMonitor::IsLive(const TOBPersistent* object) {
    std::lock_guard lock(FLock);
    return FObjects.Contains(object);
}

void TPersistentMonitor::ObjectDestroyed(const TOBPersistent* object) {
    bool erased;
    {
        std::lock_guard lock(FLock);
        erased = FObjects.Erase(object);
    }
    // Called from destructors: report by trace only, never by exception.
    char line[160];
    if (!erased) {
        std::snprintf(line, sizeof(line), "Persistent monitor error: %s %p", "Unknown object destroyed",
                      static_cast<const void*>(object));
        Trace(line, tlInformation);
    } else if (CheckDestroying1 && CheckDestroying2) {
        std::snprintf(line, sizeof(line), "Persistent monitor error: %s %p", "Unexpected object destruction",
                      static_cast<const void*>(object));
        Trace(line, tlInformation);
    }
}

size_t TPersistentMonitor::GetCount() {
    std::lock_guard lock(FLock);
    return FObjects.Size();
}

void TPersistentMonitor::DumpObjects() {
    std::string text = "\r\n------- Persistent monitor dump start --------";
    {
        std::lock_guard lock(FLock);
        char line[200];
        // GetClassName runs under FLock, which is not recursive: it must not create, check or
        // destroy persistent objects, or the thread would lock itself out. The text is traced
        // after the lock is released.
        FObjects.ForEach([&](const TOBPersistent* object) {
            std::snprintf(line, sizeof(line), "\r\n%s(%p)", object->GetClassName().c_str(),
                          static_cast<const void*>(object));
            text += line;
        });
    }
    text += "\r\n------- Persistent monitor dump end --------";
    Trace(text, tlInformation);
}

} // namespace kord
