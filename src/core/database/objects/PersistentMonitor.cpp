#include "core/database/objects/PersistentMonitor.h"

#include "core/database/objects/OBPersistent.h"
#include "rtl/Exception.h"
#include "rtl/Trace.h"

#include <cstdio>

namespace kord {

std::atomic<bool> CheckDestroying1{false};
std::atomic<bool> CheckDestroying2{false};

TPersistentMonitor& PersistentMonitor() {
    static TPersistentMonitor monitor;
    return monitor;
}

size_t TPersistentMonitor::TObjectTable::Find(const TOBPersistent* object) const {
    const size_t mask = FSlots.size() - 1;
    size_t slot = Home(object);
    while (FSlots[slot] && FSlots[slot] != object)
        slot = (slot + 1) & mask;
    return slot;
}

void TPersistentMonitor::TObjectTable::Grow() {
    std::vector<const TOBPersistent*> old(FSlots.empty() ? 1024 : FSlots.size() * 2, nullptr);
    old.swap(FSlots);
    FShift = 64;
    for (size_t size = FSlots.size(); size > 1; size >>= 1)
        --FShift;
    for (const TOBPersistent* object : old)
        if (object) FSlots[Find(object)] = object;
}

bool TPersistentMonitor::TObjectTable::Insert(const TOBPersistent* object) {
    if (2 * (FSize + 1) > FSlots.size()) Grow();
    const size_t slot = Find(object);
    if (FSlots[slot]) return false;
    FSlots[slot] = object;
    ++FSize;
    return true;
}

bool TPersistentMonitor::TObjectTable::Contains(const TOBPersistent* object) const {
    return !FSlots.empty() && FSlots[Find(object)] == object;
}

bool TPersistentMonitor::TObjectTable::Erase(const TOBPersistent* object) {
    if (FSlots.empty()) return false;
    size_t hole = Find(object);
    if (!FSlots[hole]) return false;
    FSlots[hole] = nullptr;
    --FSize;
    // The entries after it in its run move back where a lookup from their home slot still finds them.
    const size_t mask = FSlots.size() - 1;
    for (size_t next = (hole + 1) & mask; FSlots[next]; next = (next + 1) & mask)
        if (((next - Home(FSlots[next])) & mask) >= ((next - hole) & mask)) {
            FSlots[hole] = FSlots[next];
            FSlots[next] = nullptr;
            hole = next;
        }
    return true;
}

void TPersistentMonitor::Report(const char* text, const void* object) {
    char line[160];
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
        for (const TOBPersistent* object : FObjects.Slots()) {
            if (!object) continue;
            std::snprintf(line, sizeof(line), "\r\n%s(%p)", object->GetClassName().c_str(),
                          static_cast<const void*>(object));
            text += line;
        }
    }
    text += "\r\n------- Persistent monitor dump end --------";
    Trace(text, tlInformation);
}

} // namespace kord
