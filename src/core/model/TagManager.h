#pragma once
// Per-window pointers attached to model objects: a tree or list window keeps its node for an object
// here, under the slot the window got when it registered.
#include "rtl/Object.h"

#include <cstddef>
#include <cstdint>
#include <map>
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

    // How many objects have pointers kept.
    size_t GetObjectCount() const { return FTags.size(); }

private:
    struct TTags {
        int32_t Count = 0; // the non-null pointers
        std::vector<void*> Pointers;
    };

    std::vector<TWindowHandle> FWindows; // nullptr marks a free slot
    std::map<const TObject*, TTags> FTags;
};

// The process's tag manager (desktop windows use it from the main thread).
TTagManager& TagManager();

} // namespace kord
