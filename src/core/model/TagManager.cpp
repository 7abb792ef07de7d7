#include "core/model/TagManager.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace kord {

namespace {

constexpr size_t TagTableMinCapacity = 16;

} // namespace

size_t TTagManager::Home(const TObject* object) const {
    // Fibonacci hashing: the high bits of the product spread addresses that differ in a few low bits.
    const auto key = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(object));
    return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> FShift);
}

size_t TTagManager::Find(const TObject* object) const {
    if (FEntries.empty() || !object) return NoEntry;
    const size_t mask = FEntries.size() - 1;
    for (size_t index = Home(object);; index = (index + 1) & mask) {
        const TEntry& entry = FEntries[index];
        if (entry.Object == object) return index;
        if (!entry.Object) return NoEntry;
    }
}

size_t TTagManager::Place(const TObject* object) {
    // At most three quarters full, so that a free place ends every run.
    if ((FCount + 1) * 4 > FEntries.size() * 3) Resize(std::max(TagTableMinCapacity, FEntries.size() * 2));
    const size_t mask = FEntries.size() - 1;
    for (size_t index = Home(object);; index = (index + 1) & mask) {
        TEntry& entry = FEntries[index];
        if (entry.Object == object) return index;
        if (!entry.Object) {
            entry.Object = object;
            ++FCount;
            return index;
        }
    }
}

void TTagManager::Erase(size_t index) {
    FMore.erase(FEntries[index].Object);
    // The entries of the run after it move back where a lookup from their home would look first.
    const size_t mask = FEntries.size() - 1;
    size_t hole = index;
    for (size_t next = (hole + 1) & mask; FEntries[next].Object; next = (next + 1) & mask) {
        const size_t home = Home(FEntries[next].Object);
        if (((next - home) & mask) >= ((next - hole) & mask)) {
            FEntries[hole] = FEntries[next];
            hole = next;
        }
    }
    FEntries[hole] = TEntry();
    --FCount;
}

void TTagManager::Resize(size_t capacity) {
    std::vector<TEntry> old = std::exchange(FEntries, std::vector<TEntry>(capacity));
    FShift = 64 - std::countr_zero(capacity);
    const size_t mask = capacity - 1;
    for (const TEntry& entry : old) {
        if (!entry.Object) continue;
        size_t index = Home(entry.Object);
        while (FEntries[index].Object)
            index = (index + 1) & mask;
        FEntries[index] = entry;
    }
}

void* TTagManager::Get(const TEntry& entry, int32_t slot) const {
    if (slot < InlineSlots) return entry.First[static_cast<size_t>(slot)];
    const auto more = FMore.find(entry.Object);
    if (more == FMore.end()) return nullptr;
    const auto index = static_cast<size_t>(slot - InlineSlots);
    return index < more->second.size() ? more->second[index] : nullptr;
}

void*& TTagManager::At(TEntry& entry, int32_t slot) {
    if (slot < InlineSlots) return entry.First[static_cast<size_t>(slot)];
    std::vector<void*>& more = FMore[entry.Object];
    const auto index = static_cast<size_t>(slot - InlineSlots);
    if (index >= more.size()) more.resize(index + 1, nullptr);
    return more[index];
}

int32_t TTagManager::RegisterWindow(TWindowHandle handle) {
    int32_t freeSlot = -1;
    for (size_t slot = 0; slot < FWindows.size(); ++slot) {
        if (FWindows[slot] == handle) return static_cast<int32_t>(slot);
        if (!FWindows[slot]) freeSlot = static_cast<int32_t>(slot);
    }
    if (freeSlot >= 0) {
        FWindows[freeSlot] = handle;
        return freeSlot;
    }
    FWindows.push_back(handle);
    return static_cast<int32_t>(FWindows.size() - 1);
}

void TTagManager::UnregisterWindow(int32_t slot) {
    if (slot < 0 || slot >= static_cast<int32_t>(FWindows.size())) return;
    FWindows[slot] = nullptr;
    size_t kept = 0;
    for (TEntry& entry : FEntries) {
        if (!entry.Object) continue;
        if (Get(entry, slot)) {
            At(entry, slot) = nullptr;
            --entry.Count;
        }
        if (entry.Count == 0) {
            FMore.erase(entry.Object);
            entry = TEntry();
        } else {
            ++kept;
        }
    }
    // The emptied places broke the runs: the objects left are placed again. The table keeps its size, as
    // a hash map keeps its buckets: the next tree of that size fills it again without growing it.
    FCount = kept;
    if (kept > 0) Resize(FEntries.size());
}

void TTagManager::SetTagPointer(const TObject* object, int32_t slot, void* pointer) {
    if (slot < 0 || !object) return;
    size_t index = Find(object);
    if (!pointer && (index == NoEntry || !Get(FEntries[index], slot))) return;
    if (index == NoEntry) index = Place(object);
    TEntry& entry = FEntries[index];
    // The count follows the pointers actually kept: overwriting or clearing twice must not move it.
    void*& kept = At(entry, slot);
    if (!kept && pointer)
        ++entry.Count;
    else if (kept && !pointer)
        --entry.Count;
    kept = pointer;
    if (entry.Count == 0) Erase(index);
}

void* TTagManager::GetTagPointer(const TObject* object, int32_t slot) const {
    if (slot < 0) return nullptr;
    const size_t index = Find(object);
    return index == NoEntry ? nullptr : Get(FEntries[index], slot);
}

void* TTagManager::KeepTagPointer(const TObject* object, int32_t slot, void* pointer) {
    if (slot < 0 || !pointer || !object) return nullptr;
    TEntry& entry = FEntries[Place(object)];
    void*& kept = At(entry, slot);
    if (kept) return kept;
    kept = pointer;
    ++entry.Count;
    return pointer;
}

TTagManager& TagManager() {
    static TTagManager manager;
    return manager;
}

} // namespace kord
