#pragma once
// The set every model collection derives from: its items in memory, optionally kept sorted, with a
// one-entry lookup cache. A long unsorted set also keeps the position of each item in a hash table, so
// that adding a new item or testing membership costs no walk over the items. The items are the persisted
// array FItems (exactly FCount of them); the capacity grows by FGrowCount or half again, whichever is more,
// and by SetAllocCount.
//
// The set holds a lock reference on each item while the item is in it, so it never points at a freed
// object; writing FItems or FCount through the registry (apply, rollback) moves the references along.
#include "core/database/objects/OBSet.h"
#include "rtl/FlatMultiMap.h"

#include <memory>
#include <string>
#include <vector>

namespace kord {

extern int32_t _OBShortSet;
extern int32_t _OBShortSet_Items;
extern int32_t _OBShortSet_Count;
extern int32_t _OBShortSet_GrowCount;
extern int32_t _OBShortSet_Sorted;

class TOBShortSet : public TOBSet {
public:
    static void InitMetadata();

    // A new set of the item class in the storage.
    static TOBShortSet* Create(TOBStorage* storage, int32_t itemClassId);

    TOBShortSet() = default;
    // Public so that the class registry can make bare instances for the loaders.
    ~TOBShortSet() override;

    int32_t GetCount() const override { return static_cast<int32_t>(FItems.size()); }
    TOBPersistent* GetItems(int32_t index) const override;

    // Refused on a sorted set, for an index outside 0..count and for none; no duplicate test. Answers
    // whether OnModifying accepted.
    bool Insert(TOBPersistent* object, int32_t index);
    // Replaces the item at index; refused on a sorted set, for a bad index and for none.
    void SetItem(int32_t index, TOBPersistent* object);
    // Exchanges two items; refused on a sorted set and for bad indexes.
    virtual void Swap(int32_t i, int32_t j);

    bool GetSorted() const { return FSorted; }
    // Switching on sorts the items by CompareObjects.
    void SetSorted(bool value);
    int32_t GetGrowCount() const { return FGrowCount; }
    // Values of 0 and below are ignored.
    void SetGrowCount(int32_t value);
    int32_t GetAllocCount() const { return static_cast<int32_t>(FItems.capacity()); }
    // Grows the capacity to value places; never shrinks.
    void SetAllocCount(int32_t value);

    // Moves on with every change of which items the set holds (an add, a deletion, a replacement) and of
    // their order (an exchange, a sort): a cache of the items by position is current while it stands.
    uint64_t GetItemsVersion() const { return FItemsVersion; }

    void ClearCache() override;
    void UngetObject(TOBPersistent* object) override;

    using TOBSet::IsEqual;
    // Same count; both sorted: the same references in the same order; otherwise every item of the
    // unsorted one is held by the other.
    bool IsEqual(TOBShortSet& set);

    // Object ids of the items of the class (-1: all items), resp. of the items not of that class, as
    // signed decimals joined with "," (for SQL IN lists).
    std::string GetItemObjectIdList(int32_t classId);
    std::string GetItemObjectIdListExceptClass(int32_t classId);

protected:
    // The order of a sorted set: negative, 0 or positive. The base compares addresses.
    virtual int CompareObjects(TOBPersistent* a, TOBPersistent* b);

    void AddItem(TOBPersistent* object, int32_t index) override;
    void DeleteItem(int32_t index) override;
    bool FindItem(TOBPersistent* object, int32_t& index) override;

private:
    friend class TShortSetItemsAccessor;
    friend class TShortSetCountAccessor;

    // Records the change of the items from index `from` on in the running transaction.
    void BeforeItemsChange(int32_t from);
    // Writes of the persisted fields by the registry.
    void ReplaceItems(const TObjectDynArray& items);
    void ReplaceItemsFrom(size_t from, const TObjectDynArray& items);
    void ResizeItems(int64_t count);

    void Sort();
    void QuickSort(int32_t low, int32_t high);
    void SetCache(TOBPersistent* object, int32_t index, bool found);
    void CheckIndex(int32_t index) const;
    std::string ItemObjectIdList(int32_t classId, bool ofClass);
    // The position index goes stale whenever items move; it is rebuilt on the next search.
    void ForgetPositions();
    bool FindUnsorted(TOBPersistent* object, int32_t& index);

    std::vector<TOBPersistent*> FItems;
    int32_t FGrowCount = 10;
    bool FSorted = false;

    TOBPersistent* FCacheObject = nullptr;
    int32_t FCacheIndex = -1;
    bool FCacheFound = false;

    uint64_t FItemsVersion = 0;
    // The first position of each item of a long unsorted set, by the item's address; none while stale
    // or short. Empty places (none) are not in it: they are searched by a walk.
    std::unique_ptr<TFlatMultiMap<int32_t>> FPositions;
};

} // namespace kord
