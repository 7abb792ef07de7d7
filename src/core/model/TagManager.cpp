#include "core/model/TagManager.h"

namespace kord {

void* TTagManager::TTags::Get(int32_t slot) const {
    if (slot < InlineSlots) return First[static_cast<size_t>(slot)];
    const auto index = static_cast<size_t>(slot - InlineSlots);
    return index < More.size() ? More[index] : nullptr;
}

void*& TTagManager::TTags::At(int32_t slot) {
    if (slot < InlineSlots) return First[static_cast<size_t>(slot)];
    const auto index = static_cast<size_t>(slot - InlineSlots);
    if (index >= More.size()) More.resize(index + 1, nullptr);
    return More[index];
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
    for (auto it = FTags.begin(); it != FTags.end();) {
        TTags& tags = it->second;
        if (tags.Get(slot)) {
            tags.At(slot) = nullptr;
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
    if (!pointer && (it == FTags.end() || !it->second.Get(slot))) return;
    if (it == FTags.end()) it = FTags.try_emplace(object).first;
    TTags& tags = it->second;
    // The count follows the pointers actually kept: overwriting or clearing twice must not move it.
    void*& kept = tags.At(slot);
    if (!kept && pointer)
        ++tags.Count;
    else if (kept && !pointer)
        --tags.Count;
    kept = pointer;
    if (tags.Count == 0) FTags.erase(it);
}

void* TTagManager::GetTagPointer(const TObject* object, int32_t slot) const {
    if (slot < 0) return nullptr;
    auto it = FTags.find(object);
    return it == FTags.end() ? nullptr : it->second.Get(slot);
}

void* TTagManager::KeepTagPointer(const TObject* object, int32_t slot, void* pointer) {
    if (slot < 0 || !pointer) return nullptr;
    TTags& tags = FTags.try_emplace(object).first->second;
    void*& kept = tags.At(slot);
    if (kept) return kept;
    kept = pointer;
    ++tags.Count;
    return pointer;
}

TTagManager& TagManager() {
    static TTagManager manager;
    return manager;
}

} // namespace kord
