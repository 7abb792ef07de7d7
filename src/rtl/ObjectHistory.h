#pragma once
// The objects announced as selected, newest last, for the desktop program's back and forward commands.
// Going back or forward announces the entry's object as selected again, the history as the sender (so
// that it does not enter itself twice). Each entry keeps its object alive through the notifier; objects
// deleted meanwhile are stepped over.
#include "rtl/Object.h"

#include <cstddef>
#include <mutex>
#include <unordered_set>
#include <vector>

namespace kord {

class TWindowNotifier;

class TObjectHistory : public TObject {
public:
    static constexpr std::size_t DefaultCapacity = 100;

    explicit TObjectHistory(TWindowNotifier& notifier, std::size_t capacity = DefaultCapacity);
    ~TObjectHistory() override;
    TObjectHistory(const TObjectHistory&) = delete;
    TObjectHistory& operator=(const TObjectHistory&) = delete;

    // A new entry after the current one, which drops the entries ahead of it as a browser does; the
    // current object again adds nothing, nor does an object the notifier cannot keep alive.
    void Add(TObject* object);
    // Steps to the previous (next) entry whose object still exists and announces it; nothing at the end.
    void Prev();
    void Next();
    // No entry with a living object before (after) the current one.
    bool GetIsFirst() const;
    bool GetIsLast() const;
    // The object of the current entry; none when the history is empty.
    TObject* GetCurrent() const;
    // Drops every entry; their objects are released. The desktop program calls it before the objects'
    // storage goes.
    void Clear();
    // Drops every entry without releasing the objects (the notifier's end).
    void Forget();
    // Drops the entries of these objects without releasing them (their storage frees them); the current
    // entry becomes the nearest one before it that stays.
    void Forget(const std::unordered_set<const TObject*>& objects);

private:
    // The index of the nearest entry with a living object in the direction, or -1. Under FLock.
    std::ptrdiff_t Step(std::ptrdiff_t direction) const;
    void Go(std::ptrdiff_t direction);
    void Release(std::vector<TObject*>& objects);

    TWindowNotifier& FNotifier;
    const std::size_t FCapacity;
    mutable std::mutex FLock;
    std::vector<TObject*> FEntries;
    std::ptrdiff_t FCurrent = -1;
};

} // namespace kord
