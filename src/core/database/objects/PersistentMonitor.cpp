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

void TPersistentMonitor::Report(const char* text, const void* object) {
    char line[160];
    std::snprintf(line, sizeof(line), "Persistent monitor error: %s %p", text, object);
    Trace(line, tlInformation);
    throw Exception(text);
}

void TPersistentMonitor::ObjectCreated(const TOBPersistent* object) {
    std::lock_guard lock(FLock);
    FObjects.insert(object);
}

void TPersistentMonitor::ObjectUsed(const TOBPersistent* object) {
    bool known;
    {
        std::lock_guard lock(FLock);
        known = FObjects.count(object) != 0;
    }
    if (!known) Report("Unknown object used", object);
}

void TPersistentMonitor::ObjectDestroyed(const TOBPersistent* object) {
    size_t erased;
    {
        std::lock_guard lock(FLock);
        erased = FObjects.erase(object);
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
    return FObjects.size();
}

void TPersistentMonitor::DumpObjects() {
    std::string text = "\r\n------- Persistent monitor dump start --------";
    {
        std::lock_guard lock(FLock);
        char line[200];
        for (const TOBPersistent* object : FObjects) {
            std::snprintf(line, sizeof(line), "\r\n%s(%p)", object->GetClassName().c_str(),
                          static_cast<const void*>(object));
            text += line;
        }
    }
    text += "\r\n------- Persistent monitor dump end --------";
    Trace(text, tlInformation);
}

} // namespace kord
