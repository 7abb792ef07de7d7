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
    size_t GetObjectCount() const { return FTags.size(); }

private:
    // The first slots are kept in place: most objects are shown by a few windows at most.
    static constexpr int32_t InlineSlots = 4;

    struct TTags {
        int32_t Count = 0; // the non-null pointers
        std::array<void*, InlineSlots> First{};
        std::vector<void*> More; // slots from InlineSlots on

        void* Get(int32_t slot) const;
        // The place of the slot, made when absent.
        void*& At(int32_t slot);
    };

    std::vector<TWindowHandle> FWindows; // nullptr marks a free slot
    std::unordered_map<const TObject*, TTags> FTags;
};

// The process's tag manager (desktop windows use it from the main thread).
TTagManager& TagManager();

} // namespace kord
