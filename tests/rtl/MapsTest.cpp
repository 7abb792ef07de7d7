/*
 * Exercises three sorted maps through both access by key and access by position. The first two
 * take keys as pointers to raw bytes whose size is fixed at construction, and the third takes
 * text. The tests follow how positions shift as entries come and go, what a repeated key does, and
 * which sizes and indexes raise EMapError. The objects are locals of the tests, so the maps must
 * not delete them.
 */
#include "rtl/ObjectMap.h"
#include "rtl/StringToObjectMap.h"
#include "rtl/TreeMap.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

using namespace kord;

namespace {

// Fits maps with 8-byte keys, since GetObjectId writes the key into an int64_t.
std::vector<int64_t> KeysOf(const TObjectMap& map) {
    std::vector<int64_t> keys;
    for (int i = 0; i < map.GetCount(); ++i) {
        int64_t key;
        map.GetObjectId(i, &key);
        keys.push_back(key);
    }
    return keys;
}

} // namespace

TEST(ObjectMap, OrdersBySignedInt64AndFindsRemovesAndReplaces) {
    TObjectMap map(8);
    map.SetOnCompare(CompareKeyBytes);
    std::array<TObject, 5> objects;
    const int64_t keys[] = {5, -3, 100, -200, 0};
    for (int i = 0; i < 5; ++i)
        map.Add(&keys[i], &objects[static_cast<std::size_t>(i)]);
    // Bytes compare the little-endian low byte first: 0x00, 0x05, 0x38 (-200), 0x64 (100), 0xFD (-3).
    EXPECT_EQ(KeysOf(map), (std::vector<int64_t>{0, 5, -200, 100, -3}));
    // Changing the comparison on a filled map must reorder the entries already there; otherwise
    // later searches would run over an order they do not expect.
    map.SetOnCompare(CompareInt64);
    EXPECT_EQ(KeysOf(map), (std::vector<int64_t>{-200, -3, 0, 5, 100}));

    const int64_t minusThree = -3, absent = 7, hundred = 100;
    EXPECT_EQ(map.Find(&minusThree), &objects[1]);
    // The order is now -200, -3, 0, 5, 100, which puts -3 at position 1.
    EXPECT_EQ(map.IndexOf(&minusThree), 1);
    EXPECT_EQ(map.Find(&absent), nullptr);
    EXPECT_EQ(map.IndexOf(&absent), -1);

    EXPECT_TRUE(map.Remove(&minusThree));
    EXPECT_FALSE(map.Remove(&minusThree));
    EXPECT_EQ(map.GetCount(), 4);
    // Removing -3 closes the gap, so 100 moves from position 4 to 3.
    EXPECT_EQ(map.IndexOf(&hundred), 3);
    EXPECT_EQ(map.GetItem(3), &objects[2]);

    EXPECT_EQ(map.Add(&hundred, &objects[4]), 3); // an existing key keeps one item
    EXPECT_EQ(map.GetCount(), 4);
    EXPECT_EQ(map.Find(&hundred), &objects[4]);
    map.SetItem(0, &objects[0]);
    EXPECT_EQ(map.GetItem(0), &objects[0]);

    // Four items remain, so positions 0 to 3 are valid and 4 is the first one past the end.
    EXPECT_THROW(map.GetItem(4), EMapError);
    EXPECT_THROW(map.GetItem(-1), EMapError);
    map.Clear();
    EXPECT_EQ(map.GetCount(), 0);
    EXPECT_THROW(TObjectMap(5), EMapError);
}

TEST(ObjectMap, FourByteKeysAreCopiedIn) {
    TObjectMap map(4);
    TObject object;
    int32_t key = -1;
    map.Add(&key, &object);
    key = 1; // the map holds its own copy
    const int32_t minusOne = -1;
    // The lookup goes through another variable with the same value, so the key's bytes are what
    // counts, not its address.
    EXPECT_EQ(map.Find(&minusOne), &object);
    EXPECT_EQ(map.Find(&key), nullptr);
}

TEST(TreeMap, KeysAndDataAreCopiedAndDataChangesInPlace) {
    struct TKey {
        uint32_t Part[3];
    };
    struct TData {
        int32_t Count;
        uint16_t Flags;
    };
    // Keys are 12 bytes. The data is 8 bytes, as TData has two bytes of padding after Flags.
    TTreeMap map(sizeof(TKey), sizeof(TData));
    // Added out of order on purpose: byte order is k2, k1, k3, because k3 differs from the others
    // in its middle part, which is compared before the last.
    TKey k1{{0, 0, 2}}, k2{{0, 0, 1}}, k3{{0, 1, 0}};
    TData d{7, 0x0102};
    map.Add(&k1, &d);
    // Changes the local copy after the first Add; the 7 stored under k1 must stay.
    d.Count = 8;
    map.Add(&k2, &d);
    // Without data the entry still gets its data block, filled with zeros, as the Count of k3
    // shows below.
    map.Add(&k3, nullptr);
    ASSERT_EQ(map.GetCount(), 3);
    // Keys other than 4 or 8 bytes are ordered byte by byte.
    EXPECT_EQ(std::memcmp(map.GetKey(0), &k2, sizeof(TKey)), 0);
    EXPECT_EQ(std::memcmp(map.GetKey(1), &k1, sizeof(TKey)), 0);

    auto* stored = static_cast<TData*>(map.FindData(&k1));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->Count, 7);
    EXPECT_EQ(stored->Flags, 0x0102);
    // Position 1 is k1, so this write must show through FindData: both calls point into the map's
    // own storage.
    static_cast<TData*>(map.GetData(1))->Count = 42;
    EXPECT_EQ(static_cast<const TData*>(map.FindData(&k1))->Count, 42);
    EXPECT_EQ(static_cast<const TData*>(map.FindData(&k3))->Count, 0);

    // Sorts after k1, which ends in 2, and before k3, so a miss reports position 2, the place k3
    // holds now.
    TKey between{{0, 0, 3}};
    int index = -1;
    EXPECT_FALSE(map.FindItem(&between, index));
    EXPECT_EQ(index, 2); // where it would go
    EXPECT_TRUE(map.FindItem(&k3, index));
    EXPECT_EQ(index, 2);
    EXPECT_EQ(map.FindData(&between), nullptr);
    // Unlike FindItem, IndexOf gives no insertion place on a miss, just -1.
    EXPECT_EQ(map.IndexOf(&between), -1);

    map.Delete(0);
    EXPECT_EQ(map.IndexOf(&k2), -1);
    EXPECT_EQ(map.IndexOf(&k1), 0);
    // After the deletion k1 and k3 are left at 0 and 1, so 2 is past the end.
    EXPECT_THROW(map.Delete(2), EMapError);
    map.Clear();
    EXPECT_EQ(map.GetCount(), 0);

    EXPECT_THROW(TTreeMap(3, 0), EMapError);
    EXPECT_THROW(TTreeMap(17, 0), EMapError);
    EXPECT_THROW(TTreeMap(8, 25), EMapError);
}

TEST(TreeMap, EightByteKeysStartInSignedOrder) {
    // No comparison is set here, so this shows the default for 8-byte keys. Byte by byte on a
    // little-endian machine, 3 would come first, as its low byte is 0x03 against 0xFB for -5.
    TTreeMap map(8, 0);
    for (int64_t key : {3, -1, -5})
        map.Add(&key, nullptr);
    int64_t first;
    // Copied out rather than read through a cast, which would assume that the stored key is
    // aligned for int64_t.
    std::memcpy(&first, map.GetKey(0), sizeof(first));
    EXPECT_EQ(first, -5);
}

TEST(StringToObjectMap, FindsByTextAndKeepsTextOrder) {
    TStringToObjectMap map;
    std::array<TObject, 3> objects;
    map.Add("beta", &objects[0]);
    map.Add("alpha", &objects[1]);
    // Upper-case letters have lower codes than lower-case ones, so "Gamma" sorts ahead of "alpha".
    // Lookup heeds case as well, which is why "gamma" is not found.
    map.Add("Gamma", &objects[2]);
    ASSERT_EQ(map.GetCount(), 3);
    EXPECT_EQ(map.GetStrings(0), "Gamma");
    EXPECT_EQ(map.GetStrings(1), "alpha");
    EXPECT_EQ(map.GetObjects(2), &objects[0]);
    EXPECT_EQ(map.GetObject("alpha"), &objects[1]);
    EXPECT_EQ(map.GetObject("gamma"), nullptr);
    EXPECT_EQ(map.IndexOfString("beta"), 2);
    EXPECT_EQ(map.IndexOfString("delta"), -1);
    // A repeated text replaces the object and leaves the count at 3.
    map.Add("beta", &objects[2]);
    EXPECT_EQ(map.GetCount(), 3);
    EXPECT_EQ(map.GetObject("beta"), &objects[2]);
    EXPECT_THROW(map.GetStrings(3), EMapError);
}
