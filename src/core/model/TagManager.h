#pragma once
// Per-window pointers attached to model objects: a tree or list window keeps its node for an object
// here, under the slot the window got when it registered.
#include "rtl/Object.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace kord {

// What identifies a window to the tag manager.
using TWindowHandle = const void*;

class TTagManager {
public:
    // The slot of the window: its own when already registered, else the last free slot, else a new one.
    int32_t RegisterWindow(TWindowHandle handle);
    // Frees the slot. The pointers kept under it are dropped, so that the next window that gets the
    // slot does not find them.
    void UnregisterWindow(int32_t slot);

    // Keeps the pointer of the slot for the object; nullptr clears it. An object whose pointers are all
    // cleared leaves the manager.
    void SetTagPointer(const TObject* object, int32_t slot, void* pointer);
    // The pointer of the slot for the object; nullptr when none is kept.
    void* GetTagPointer(const TObject* object, int32_t slot) const;
    // The pointer already kept under the slot for the object; when none, keeps the given one (not
    // nullptr) and returns it. One lookup, for windows that fill thousands of nodes.
    void* KeepTagPointer(const TObject* object, int32_t slot, void* pointer);

    // How many objects have pointers kept.
    size_t GetObjectCount() const { return FCount; }

private:
    // The first slots are kept in the entry: most objects are shown by a few windows at most.
    static constexpr int32_t InlineSlots = 4;
    static constexpr size_t NoEntry = static_cast<size_t>(-1);

    struct TEntry {
        const TObject* Object = nullptr; // none: a free place
        int32_t Count = 0;               // the non-null pointers, those of the further slots included
        std::array<void*, InlineSlots> First{};
    };

    size_t Home(const TObject* object) const;
    size_t Find(const TObject* object) const;
    // The entry of the object, made when absent.
    size_t Place(const TObject* object);
    void Erase(size_t index);
    void Resize(size_t capacity);
    void* Get(const TEntry& entry, int32_t slot) const;
    // The place of the slot, made when absent.
    void*& At(TEntry& entry, int32_t slot);

    std::vector<TWindowHandle> FWindows; // nullptr marks a free slot
    // Open addressing over a power-of-two table, each object at its hash or the next free places after
    // it: thousands of nodes filled in one go cost no allocation per object, and a lookup reads one or
    // two neighbouring entries.
    std::vector<TEntry> FEntries;
    size_t FCount = 0;
    int FShift = 64;
    // The slots from InlineSlots on, for the few objects that many windows show at once.
    std::unordered_map<const TObject*, std::vector<void*>> FMore;
};

// The process's tag manager (desktop windows use it from the main thread).
TTagManager& TagManager();

} // namespace kord
