/*
 * Keeps a list of visited objects with a cursor, FCurrent, which is -1 exactly when the list is
 * empty. Each entry stands for one LockObject on the notifier; Add and Clear collect the entries
 * they drop under FLock and unlock them after leaving it, while both Forget methods drop entries
 * without unlocking. The destructor releases nothing, so Clear or Forget has to come before it.
 */
#include "rtl/ObjectHistory.h"

#include "rtl/Trace.h"
#include "rtl/UndoOnFailure.h"
#include "rtl/WindowNotifier.h"

#include <algorithm>
#include <utility>

namespace kord {

TObjectHistory::TObjectHistory(TWindowNotifier& notifier, std::size_t capacity)
    : FNotifier(notifier), FCapacity(capacity == 0 ? 1 : capacity) {}

TObjectHistory::~TObjectHistory() = default;

// The objects are locked and released outside FLock: releasing the last reference of a persistent
// object takes the notifier's and the storage's locks, and a thread holding those may announce.
void TObjectHistory::Add(TObject* object) {
    // This lock becomes the new entry's own, or is handed back below when no entry is made.
    if (!object || !FNotifier.LockObject(object)) return;
    std::vector<TObject*> dropped;
    {
        std::lock_guard lock(FLock);
        if (FCurrent >= 0 && FEntries[static_cast<std::size_t>(FCurrent)] == object) {
            dropped.push_back(object);
        } else {
            // Everything ahead of the cursor goes: with A B C and the cursor on A, adding D leaves
            // A D and releases B and C.
            dropped.assign(FEntries.begin() + (FCurrent + 1), FEntries.end());
            FEntries.resize(static_cast<std::size_t>(FCurrent + 1));
            FEntries.push_back(object);
            // Over capacity, the oldest entries go from the front, and the cursor is then set to
            // the new last entry.
            if (FEntries.size() > FCapacity) {
                const auto excess = static_cast<std::ptrdiff_t>(FEntries.size() - FCapacity);
                dropped.insert(dropped.end(), FEntries.begin(), FEntries.begin() + excess);
                FEntries.erase(FEntries.begin(), FEntries.begin() + excess);
            }
            FCurrent = static_cast<std::ptrdiff_t>(FEntries.size()) - 1;
        }
    }
    Release(dropped);
}

std::ptrdiff_t TObjectHistory::Step(std::ptrdiff_t direction) const {
    // Starts beside the cursor, so the current entry itself is not tested. In an empty history
    // neither direction enters the loop.
    for (std::ptrdiff_t i = FCurrent + direction; i >= 0 && i < static_cast<std::ptrdiff_t>(FEntries.size());
         i += direction)
        if (!FNotifier.IsObjectDestroyed(FEntries[static_cast<std::size_t>(i)])) return i;
    return -1;
}

void TObjectHistory::Go(std::ptrdiff_t direction) {
    TObject* object = nullptr;
    {
        std::lock_guard lock(FLock);
        const std::ptrdiff_t target = Step(direction);
        if (target < 0) return;
        // Moved before the announcement, so a receiver that asks GetCurrent already gets the new
        // entry.
        FCurrent = target;
        object = FEntries[static_cast<std::size_t>(target)];
        // Held across the announcement, which runs without FLock.
        FNotifier.LockObject(object);
    }
    std::vector<TObject*> held{object};
    {
        TUndoOnFailure undoOnFailure([&] { Release(held); });
        FNotifier.Notify(nmShowOrSelect, object, this);
    }
    Release(held);
}

void TObjectHistory::Prev() {
    Go(-1);
}

void TObjectHistory::Next() {
    Go(1);
}

bool TObjectHistory::GetIsFirst() const {
    std::lock_guard lock(FLock);
    return Step(-1) < 0;
}

bool TObjectHistory::GetIsLast() const {
    std::lock_guard lock(FLock);
    return Step(1) < 0;
}

TObject* TObjectHistory::GetCurrent() const {
    std::lock_guard lock(FLock);
    return FCurrent < 0 ? nullptr : FEntries[static_cast<std::size_t>(FCurrent)];
}

void TObjectHistory::Clear() {
    std::vector<TObject*> dropped;
    {
        std::lock_guard lock(FLock);
        // Emptied in one move under the lock, so other threads see an empty history while the
        // objects are still being released.
        dropped = std::exchange(FEntries, {});
        FCurrent = -1;
    }
    Release(dropped);
}

void TObjectHistory::Forget() {
    std::lock_guard lock(FLock);
    FEntries.clear();
    FCurrent = -1;
}

void TObjectHistory::Forget(const std::unordered_set<const TObject*>& objects) {
    std::lock_guard lock(FLock);
    std::vector<TObject*> kept;
    std::ptrdiff_t current = -1;
    for (std::size_t i = 0; i < FEntries.size(); ++i) {
        if (objects.count(FEntries[i]) == 0) kept.push_back(FEntries[i]);
        // The last entry kept so far becomes current: with A B C, the cursor on C and C forgotten,
        // kept holds A B and current is 1. If the current entry stays, this is its own new index.
        if (static_cast<std::ptrdiff_t>(i) == FCurrent)
            current = static_cast<std::ptrdiff_t>(kept.size()) - 1;
    }
    FEntries = std::move(kept);
    // When nothing up to the cursor was kept, current is -1 and the first remaining entry takes
    // over.
    FCurrent = FEntries.empty() ? -1 : std::max<std::ptrdiff_t>(current, 0);
}

void TObjectHistory::Release(std::vector<TObject*>& objects) {
    for (TObject* object : objects) {
        // Caught for each object, so that one failing unlock does not leave the rest of the list
        // locked.
        try {
            FNotifier.UnlockObject(object);
        } catch (...) {
            TraceException("Cannot release an object of the object history");
        }
    }
    objects.clear();
}

} // namespace kord
