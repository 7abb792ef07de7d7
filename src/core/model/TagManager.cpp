#include "core/model/TagManager.h"

namespace kord {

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
    for (auto it = FTags.begin(); it != FTags.end();) {
        TTags& tags = it->second;
        if (slot < static_cast<int32_t>(tags.Pointers.size()) && tags.Pointers[slot]) {
            tags.Pointers[slot] = nullptr;
            if (--tags.Count == 0) {
                it = FTags.erase(it);
                continue;
            }
        }
        ++it;
    }
}

void TTagManager::SetTagPointer(const TObject* object, int32_t slot, void* pointer) {
    if (slot < 0) return;
    auto it = FTags.find(object);
    if (!pointer && (it == FTags.end() || slot >= static_cast<int32_t>(it->second.Pointers.size()))) return;
    if (it == FTags.end()) it = FTags.emplace(object, TTags()).first;
    TTags& tags = it->second;
    if (slot >= static_cast<int32_t>(tags.Pointers.size())) tags.Pointers.resize(slot + 1, nullptr);
    // The count follows the pointers actually kept: overwriting or clearing twice must not move it.
    void*& kept = tags.Pointers[slot];
    if (!kept && pointer)
        ++tags.Count;
    else if (kept && !pointer)
        --tags.Count;
    kept = pointer;
    if (tags.Count == 0) FTags.erase(it);
}

void* TTagManager::GetTagPointer(const TObject* object, int32_t slot) const {
    auto it = FTags.find(object);
    if (it == FTags.end() || slot < 0 || slot >= static_cast<int32_t>(it->second.Pointers.size()))
        return nullptr;
    return it->second.Pointers[slot];
}

TTagManager& TagManager() {
    static TTagManager manager;
    return manager;
}

} // namespace kord
