/*
 * Runs a long seeded mix of inserts and erasures through the flat multimap and a std::multimap
 * side by side, comparing each erase result, then the final size and the values held under each
 * possible key. Raw numbers go through KeyOf before they serve as keys. A second test takes key
 * zero through an empty, a reserved and a cleared map.
 */
#include "rtl/FlatMultiMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

using namespace kord;

namespace {

// Sorted because the order in which Find visits the values of one key is not part of what the
// tests compare.
std::vector<int> ValuesOf(const TFlatMultiMap<int>& map, uint64_t key) {
    std::vector<int> values;
    // Returning false tells Find to go on to the key's next entry; returning true would end the
    // search at the first one.
    map.Find(key, [&](int value) {
        values.push_back(value);
        return false;
    });
    std::sort(values.begin(), values.end());
    return values;
}

} // namespace

// Keys close together (as addresses are) and shared by several values, inserted and erased in any order
// through the table's growth: every lookup answers exactly what a plain multimap holds, so no erasure
// leaves an entry where its lookup stops short of it.
TEST(FlatMultiMap, AnswersWhatAPlainMultimapHolds) {
    TFlatMultiMap<int> map;
    std::multimap<uint64_t, int> expected;
    // The fixed seed repeats the same sequence on each run, so the step number printed on failure
    // leads back to the same state.
    std::mt19937 random(7);
    const auto keyOf = [](uint32_t n) { return TFlatMultiMap<int>::KeyOf(0x7f0000001000ull + 16 * n); };
    for (int step = 0; step < 20000; ++step) {
        const uint64_t key = keyOf(random() % 3000);
        // Two steps in three insert, so the map keeps growing while erasures are mixed in. With
        // four possible values per key, the same key and value pair also comes up more than once.
        if (random() % 3 != 0) {
            const int value = static_cast<int>(random() % 4);
            map.Insert(key, value);
            expected.emplace(key, value);
        } else {
            const int value = static_cast<int>(random() % 4);
            // Equal ints cannot be told apart, so it does not matter which duplicate goes, as long
            // as a single entry does: the multimap side erases one iterator too.
            const bool erased = map.Erase(key, [value](int entry) { return entry == value; });
            const auto [first, last] = expected.equal_range(key);
            const auto found =
                std::find_if(first, last, [value](const auto& entry) { return entry.second == value; });
            ASSERT_EQ(erased, found != last) << step;
            if (found != last) expected.erase(found);
        }
    }
    EXPECT_EQ(map.Size(), expected.size());
    // Covers keys that were never inserted or have been emptied again; for those both sides must
    // come out empty.
    for (uint32_t n = 0; n < 3000; ++n) {
        std::vector<int> values;
        const auto [first, last] = expected.equal_range(keyOf(n));
        for (auto entry = first; entry != last; ++entry)
            values.push_back(entry->second);
        std::sort(values.begin(), values.end());
        ASSERT_EQ(ValuesOf(map, keyOf(n)), values) << n;
    }
}

TEST(FlatMultiMap, ZeroIsAKeyLikeAnyOtherThroughKeyOf) {
    TFlatMultiMap<int> map;
    // Both calls come before the first insert, so lookup and erasure must cope with a map that
    // holds nothing yet.
    EXPECT_FALSE(map.Find(TFlatMultiMap<int>::KeyOf(0), [](int) { return true; }));
    EXPECT_FALSE(map.Erase(TFlatMultiMap<int>::KeyOf(0), [](int) { return true; }));
    map.Reserve(100);
    map.Insert(TFlatMultiMap<int>::KeyOf(0), 5);
    EXPECT_EQ(ValuesOf(map, TFlatMultiMap<int>::KeyOf(0)), std::vector<int>{5});
    map.Clear();
    EXPECT_EQ(map.Size(), 0u);
    EXPECT_TRUE(ValuesOf(map, TFlatMultiMap<int>::KeyOf(0)).empty());
}
