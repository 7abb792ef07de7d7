#pragma once
// A hash multimap from 64-bit keys to small values in one array: open addressing with linear probing,
// at most half full. An entry costs no allocation of its own and a lookup reads one or two neighbouring
// entries, where a node-based map chases a pointer per bucket and per node: the difference that keeps
// a lookup's cost flat as the table outgrows the processor's caches. Key 0 marks a free place, so
// callers map their keys to non-zero ones (KeyOf does). Several entries may share a key.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace kord {

template <class V>
class TFlatMultiMap {
public:
    // A non-zero key for a hash or an address.
    static uint64_t KeyOf(uint64_t value) { return value ? value : 1; }

    size_t Size() const { return FSize; }
    void Clear() {
        FEntries.clear();
        FSize = 0;
        FShift = 64;
    }
    // Room for count entries without growing.
    void Reserve(size_t count) {
        size_t capacity = 16;
        while (capacity < 2 * count)
            capacity *= 2;
        if (capacity > FEntries.size()) Resize(capacity);
    }

    // The new entry's value stays where it is until the next Insert or Erase.
    V& Insert(uint64_t key, V value) {
        if (2 * (FSize + 1) > FEntries.size()) Resize(FEntries.empty() ? 16 : 2 * FEntries.size());
        const size_t mask = FEntries.size() - 1;
        size_t place = Home(key);
        while (FEntries[place].Key)
            place = (place + 1) & mask;
        FEntries[place] = {key, std::move(value)};
        ++FSize;
        return FEntries[place].Value;
    }

    // The value of the first entry of the key found; none without one.
    V* FindFirst(uint64_t key) {
        if (FEntries.empty()) return nullptr;
        const size_t mask = FEntries.size() - 1;
        for (size_t place = Home(key); FEntries[place].Key; place = (place + 1) & mask)
            if (FEntries[place].Key == key) return &FEntries[place].Value;
        return nullptr;
    }

    // Calls visit(key, value) for every entry, in no particular order.
    template <class F>
    void ForEach(F&& visit) const {
        for (const TEntry& entry : FEntries)
            if (entry.Key) visit(entry.Key, entry.Value);
    }

    // Calls visit(value) for the entries of the key until one answers true; answers whether one did.
    template <class F>
    bool Find(uint64_t key, F&& visit) const {
        if (FEntries.empty()) return false;
        const size_t mask = FEntries.size() - 1;
        for (size_t place = Home(key); FEntries[place].Key; place = (place + 1) & mask)
            if (FEntries[place].Key == key && visit(FEntries[place].Value)) return true;
        return false;
    }

    // Removes the first entry of the key whose value match(value) accepts; answers whether one was.
    template <class F>
    bool Erase(uint64_t key, F&& match) {
        if (FEntries.empty()) return false;
        const size_t mask = FEntries.size() - 1;
        size_t hole = Home(key);
        while (FEntries[hole].Key && !(FEntries[hole].Key == key && match(FEntries[hole].Value)))
            hole = (hole + 1) & mask;
        if (!FEntries[hole].Key) return false;
        FEntries[hole] = TEntry{};
        --FSize;
        // The entries after it in its run move back where a lookup from their home place still finds
        // them.
        for (size_t next = (hole + 1) & mask; FEntries[next].Key; next = (next + 1) & mask)
            if (((next - Home(FEntries[next].Key)) & mask) >= ((next - hole) & mask)) {
                FEntries[hole] = std::move(FEntries[next]);
                FEntries[next] = TEntry{};
                hole = next;
            }
        return true;
    }

private:
    struct TEntry {
        uint64_t Key = 0;
        V Value{};
    };

    // Fibonacci hashing: the top bits of the product, so that keys differing only in their low bits
    // (addresses a few bytes apart) spread over the table.
    size_t Home(uint64_t key) const { return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> FShift); }

    void Resize(size_t capacity) {
        std::vector<TEntry> old(capacity);
        old.swap(FEntries);
        FShift = 64;
        for (size_t size = capacity; size > 1; size >>= 1)
            --FShift;
        const size_t mask = capacity - 1;
        for (TEntry& entry : old) {
            if (!entry.Key) continue;
            size_t place = Home(entry.Key);
            while (FEntries[place].Key)
                place = (place + 1) & mask;
            FEntries[place] = std::move(entry);
        }
    }

    std::vector<TEntry> FEntries;
    size_t FSize = 0;
    unsigned FShift = 64;
};

} // namespace kord
