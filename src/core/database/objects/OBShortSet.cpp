/*
 * Keeps a list of object pointers in a vector and holds one reference for each non-null place.
 * Searches go through FindItem, which tries a one-entry cache, then bisects a sorted set, walks a
 * short unsorted one, or asks a hash index of first positions. The editing methods record the
 * change for the transaction before they touch the items, while the field accessors write for the
 * registry without that recording. Both ways must move the references, advance FItemsVersion, and
 * drop or adjust the cache and the position index together with the items. References on outgoing
 * items are given up last, since a release can destroy the object.
 */
#include "core/database/objects/OBShortSet.h"

#include "core/database/base/OBException.h"
#include "rtl/Trace.h"
#include "rtl/UndoOnFailure.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <utility>

namespace kord {

// These ids go to the registration calls in InitMetadata and later name the changed field in
// BeforeChange, BeforeChangeFrom and SetField.
int32_t _OBShortSet = -1;
int32_t _OBShortSet_Items = -1;
int32_t _OBShortSet_Count = -1;
int32_t _OBShortSet_GrowCount = -1;
int32_t _OBShortSet_Sorted = -1;

namespace {

// Below this many items a walk is as quick as a hash lookup and the set keeps no position index.
constexpr int32_t ShortSetIndexedCount = 32;

// Identity is the address, so two objects with equal contents are different items. The set's
// reference keeps an address from being reused while its entry stands.
uint64_t PositionKey(const TOBPersistent* object) {
    return TFlatMultiMap<int32_t>::KeyOf(reinterpret_cast<uintptr_t>(object));
}

// For searches that only ask whether a key is present, whatever position is stored with it.
const auto AnyPosition = [](int32_t) { return true; };

} // namespace

// FItems goes through the set, which moves the lock references from the old items to the new ones.
class TShortSetItemsAccessor final : public IFieldAccessor {
public:
    TFieldValue Get(const TOBPersistent& object) const override {
        const auto& items = static_cast<const TOBShortSet&>(object).FItems;
        return TObjectDynArray(items.begin(), items.end());
    }
    void Set(TOBPersistent& object, const TFieldValue& value) const override {
        const auto* items = std::get_if<TObjectDynArray>(&value);
        // RaiseInvalidFieldValue must not return: the pointer is dereferenced on the next line.
        if (!items) RaiseInvalidFieldValue("object array");
        static_cast<TOBShortSet&>(object).ReplaceItems(*items);
    }
    TFieldValue GetFrom(const TOBPersistent& object, size_t from) const override {
        const auto& items = static_cast<const TOBShortSet&>(object).FItems;
        // A start beyond the end is cut to the size: with 3 items, from = 5 gives an empty array
        // instead of an iterator out of range.
        return TObjectDynArray(items.begin() + static_cast<std::ptrdiff_t>(std::min(from, items.size())),
                               items.end());
    }
    void SetFrom(TOBPersistent& object, size_t from, const TObjectDynArray& items) const override {
        static_cast<TOBShortSet&>(object).ReplaceItemsFrom(from, items);
    }
};

// FCount is the size of FItems; writing it cuts or pads the items.
class TShortSetCountAccessor final : public IFieldAccessor {
public:
    TFieldValue Get(const TOBPersistent& object) const override {
        // Widened to int64_t because Set looks for exactly that alternative in the value.
        return static_cast<int64_t>(static_cast<const TOBShortSet&>(object).GetCount());
    }
    void Set(TOBPersistent& object, const TFieldValue& value) const override {
        const auto* count = std::get_if<int64_t>(&value);
        if (!count) RaiseInvalidFieldValue("integer");
        static_cast<TOBShortSet&>(object).ResizeItems(*count);
    }
};

static TAutoInitMetadata<TOBShortSet> ShortSetMetadata;

void TOBShortSet::InitMetadata() {
    auto registration = RegisterClass<TOBShortSet, TOBSet>(_OBShortSet, "TOBShortSet");
    // A repeated call ends here, before the fields would be defined a second time.
    if (!registration.IsNew()) return;

    // FItems and FCount need accessors because writing them has to move references and drop the
    // lookup state; a plain write to the vector would do neither.
    TFieldDefinition& items = AddFieldDefinition(_OBShortSet_Items, registration.ClassId());
    items.Accessor = std::make_shared<TShortSetItemsAccessor>();
    items.Name = "FItems";
    items.ContainerType = ctArray;
    items.FieldType = ftObject;
    items.FieldTypeEx = fteObject;
    items.Size = 4;
    items.ItemClassId = _OBPersistent;

    TFieldDefinition& count = AddFieldDefinition(_OBShortSet_Count, registration.ClassId());
    count.Accessor = std::make_shared<TShortSetCountAccessor>();
    count.Name = "FCount";
    count.ContainerType = ctSingle;
    count.FieldType = ftSimple;
    count.FieldTypeEx = fteInteger;
    count.Size = 4;

    // Bound straight to the members, so a write through the registry does not pass through
    // SetGrowCount or SetSorted.
    registration.Integer(_OBShortSet_GrowCount, &TOBShortSet::FGrowCount, "FGrowCount")
        .Boolean(_OBShortSet_Sorted, &TOBShortSet::FSorted, "FSorted");
}

TOBShortSet* TOBShortSet::Create(TOBStorage* storage, int32_t itemClassId) {
    return New<TOBShortSet>(storage, [itemClassId](TOBShortSet& set) { set.SetItemClass(itemClassId); });
}

TOBShortSet::~TOBShortSet() {
    // At the storage's end every object is freed in any order: the items may be gone already.
    if (IsTornDown()) return;
    // The items are moved out first, so the set is already empty while the releases run. The catch
    // keeps an exception from leaving the destructor, which would end the process.
    std::vector<TOBPersistent*> items;
    items.swap(FItems);
    try {
        for (TOBPersistent* item : items)
            if (item) item->_Release();
    } catch (...) {
        TraceException("TOBShortSet: releasing the items");
    }
}

void TOBShortSet::CheckIndex(int32_t index) const {
    if (index < 0 || index >= GetCount()) throw TOBException(ecInvalidIndex);
}

// The answer can be null: ResizeItems and ReplaceItemsFrom pad with empty places.
TOBPersistent* TOBShortSet::GetItems(int32_t index) const {
    CheckIndex(index);
    return FItems[index];
}

void TOBShortSet::ReplaceItems(const TObjectDynArray& items) {
    std::vector<TOBPersistent*> replacement;
    // Reserving at least the present capacity keeps the swap below from losing places gained
    // through SetAllocCount or growth.
    replacement.reserve(std::max(items.size(), FItems.capacity()));
    replacement.assign(items.begin(), items.end());
    // New references are taken before old ones are given up. An item in both lists would otherwise
    // reach zero and be freed while it is still wanted.
    for (TOBPersistent* item : replacement)
        if (item) item->_AddRef();
    replacement.swap(FItems);
    ClearCache();
    ForgetPositions();
    ++FItemsVersion;
    // Released last: an item that leaves memory now finds the set already consistent.
    for (TOBPersistent* item : replacement)
        if (item) item->_Release();
}

// Keeps the first `from` items and puts the given ones after them. With A, B, C and from = 1,
// writing D drops B and C and leaves A, D. With from = 5 the places 3 and 4 become null and D
// lands at 5.
void TOBShortSet::ReplaceItemsFrom(size_t from, const TObjectDynArray& items) {
    // This and the copy of the dropped tail are the allocations; both come before the first
    // change, so running out of memory leaves the items as they were.
    FItems.reserve(from + items.size());
    std::vector<TOBPersistent*> dropped;
    if (from < FItems.size())
        dropped.assign(FItems.begin() + static_cast<std::ptrdiff_t>(from), FItems.end());
    FItems.resize(from, nullptr);
    FItems.insert(FItems.end(), items.begin(), items.end());
    for (TOBPersistent* item : items)
        if (item) item->_AddRef();
    ClearCache();
    ForgetPositions();
    ++FItemsVersion;
    // Released last, as in ReplaceItems.
    for (TOBPersistent* item : dropped)
        if (item) item->_Release();
}

void TOBShortSet::BeforeItemsChange(int32_t from) {
    // The item before the first one changed goes along: the save checks the stored rows against it.
    BeforeChangeFrom(_OBShortSet_Items, from > 0 ? from - 1 : 0);
}

void TOBShortSet::ResizeItems(int64_t count) {
    // GetCount casts the size to int32_t, so a larger count could not be reported back.
    if (count < 0 || count > std::numeric_limits<int32_t>::max()) RaiseInvalidFieldValue("item count");
    const auto size = static_cast<size_t>(count);
    // An equal count keeps the cache, the position index and the version, as no item moves.
    if (size == FItems.size()) return;
    ClearCache();
    ForgetPositions();
    ++FItemsVersion;
    if (size > FItems.size()) {
        FItems.resize(size, nullptr);
        return;
    }
    std::vector<TOBPersistent*> dropped(FItems.begin() + static_cast<std::ptrdiff_t>(size), FItems.end());
    FItems.resize(size);
    for (TOBPersistent* item : dropped)
        if (item) item->_Release();
}

int TOBShortSet::CompareObjects(TOBPersistent* a, TOBPersistent* b) {
    if (a == b) return 0;
    // std::less gives a total order even for pointers to unrelated objects, which the built-in <
    // does not promise.
    return std::less<TOBPersistent*>()(a, b) ? -1 : 1;
}

// On a miss the index is the place where the object would go; FindItem answers from the cache only
// when found is true.
void TOBShortSet::SetCache(TOBPersistent* object, int32_t index, bool found) {
    FCacheObject = object;
    FCacheIndex = index;
    FCacheFound = found;
}

void TOBShortSet::ClearCache() {
    SetCache(nullptr, -1, false);
}

void TOBShortSet::UngetObject(TOBPersistent* object) {
    if (object == FCacheObject) ClearCache();
}

// Accepts a sorted set without testing the order: the caller must pass the index that FindItem
// gave for a miss, or later bisections go wrong.
void TOBShortSet::AddItem(TOBPersistent* object, int32_t index) {
    // Insert has tested this already, but its DoModifying call ran in between, so the range is
    // tested against the count as it is now.
    if (index < 0 || index > GetCount()) throw TOBException(ecInvalidIndex);
    BeforeItemsChange(index);
    BeforeChange(_OBShortSet_Count);
    // At least the grow count, but never less than half again: a fixed step makes filling a large set
    // quadratic, each step copying every item.
    if (FItems.size() == FItems.capacity())
        FItems.reserve(FItems.capacity() +
                       std::max({FGrowCount, 1, static_cast<int32_t>(FItems.capacity() / 2)}));
    ++FItemsVersion;
    // Appending moves no other item, so the position index can be kept. An insertion further down
    // shifts the items behind it and makes their positions stale.
    if (FPositions && index == GetCount()) {
        // A duplicate keeps its first position.
        if (object && !FPositions->Find(PositionKey(object), AnyPosition))
            FPositions->Insert(PositionKey(object), index);
    } else {
        ForgetPositions();
    }
    FItems.insert(FItems.begin() + index, object);
    if (object) object->_AddRef();
    SetCache(object, index, true);
}

void TOBShortSet::DeleteItem(int32_t index) {
    CheckIndex(index);
    BeforeChange(_OBShortSet_Count);
    BeforeItemsChange(index);
    // Kept in a local because the erase below removes the set's own pointer, and the release still
    // needs it.
    TOBPersistent* object = FItems[index];
    ++FItemsVersion;
    if (FPositions && index == GetCount() - 1) {
        // The last item: the other positions stay. Its entry goes unless it is a duplicate's.
        if (object)
            FPositions->Erase(PositionKey(object), [index](int32_t position) { return position == index; });
    } else {
        ForgetPositions();
    }
    FItems.erase(FItems.begin() + index);
    // A cached item behind the gap moves down by one: cached at 5, it is at 4 after place 2 is
    // deleted.
    if (object == FCacheObject)
        ClearCache();
    else if (FCacheIndex > index)
        --FCacheIndex;
    if (object) object->_Release();
}

// On a hit, index is the item's position. On a miss it is where the object belongs: the ordered
// place in a sorted set, the end in an unsorted one.
bool TOBShortSet::FindItem(TOBPersistent* object, int32_t& index) {
    // Only a hit is answered from the cache: an item is locked by the set, so its address cannot have
    // been reused by another object meanwhile.
    if (FCacheFound && object == FCacheObject) {
        index = FCacheIndex;
        return true;
    }
    const int32_t count = GetCount();
    if (!FSorted) return FindUnsorted(object, index);
    if (count == 0) {
        index = 0;
        return false;
    }
    // For addresses 10, 20, 30, 40 and a search for 25: middle 1 is smaller, so low becomes 2;
    // middle 2 is larger, so high becomes 1 and the loop ends. The last comparison, with 30,
    // leaves low at 2, the place to insert. Since middle is always below high, low never passes
    // the last item.
    int32_t low = 0;
    int32_t high = count - 1;
    while (low < high) {
        const int32_t middle = (low + high) / 2;
        const int compare = CompareObjects(object, FItems[middle]);
        if (compare == 0) {
            index = middle;
            SetCache(object, index, true);
            return true;
        }
        if (compare < 0)
            high = middle - 1;
        else
            low = middle + 1;
    }
    const int compare = CompareObjects(object, FItems[low]);
    // The object sorts after the last candidate, so it belongs one place further; for a new
    // largest item that is the count itself.
    if (compare > 0) ++low;
    index = low;
    SetCache(object, index, compare == 0);
    return compare == 0;
}

bool TOBShortSet::FindUnsorted(TOBPersistent* object, int32_t& index) {
    const int32_t count = GetCount();
    // Null is walked for even in a long set, as the position index leaves empty places out. Only a
    // short set drops the index here, so a search for null does not cost a long one its table.
    if (count < ShortSetIndexedCount || !object) {
        if (count < ShortSetIndexedCount) ForgetPositions();
        for (int32_t i = 0; i < count; ++i) {
            if (FItems[i] == object) {
                index = i;
                return true;
            }
        }
        index = count;
        return false;
    }
    if (!FPositions) {
        // Filled in a local and moved in at the end: an exception on the way leaves no half-filled
        // index behind. The ascending loop with its presence test stores the first position of a
        // duplicate.
        auto positions = std::make_unique<TFlatMultiMap<int32_t>>();
        positions->Reserve(FItems.size());
        for (int32_t i = 0; i < count; ++i)
            if (FItems[i] && !positions->Find(PositionKey(FItems[i]), AnyPosition))
                positions->Insert(PositionKey(FItems[i]), i);
        FPositions = std::move(positions);
    }
    // Set before the search, because the callback writes index only when an entry exists.
    index = count;
    return FPositions->Find(PositionKey(object), [&index](int32_t position) {
        index = position;
        return true;
    });
}

void TOBShortSet::ForgetPositions() {
    FPositions.reset();
}

bool TOBShortSet::Insert(TOBPersistent* object, int32_t index) {
    if (FSorted) throw TOBException(ecCannotPerformOnSortedSet);
    if (index < 0 || index > GetCount()) throw TOBException(ecInvalidIndex);
    if (!object) throw TOBException(ecCannotAddNullObject);
    bool accept = true;
    // The checks come before this call, so a bad request raises no event. The handler may clear
    // accept, and then nothing is changed or recorded.
    DoModifying(object, maAdd, accept);
    if (accept) {
        AddItem(object, index);
        DoModify(object, maAdd);
    }
    return accept;
}

void TOBShortSet::SetItem(int32_t index, TOBPersistent* object) {
    if (FSorted) throw TOBException(ecCannotPerformOnSortedSet);
    CheckIndex(index);
    if (!object) throw TOBException(ecCannotAddNullObject);
    TOBPersistent* old = FItems[index];
    if (old == object) return;
    bool accept = true;
    DoModifying(old, maDelete, accept);
    if (!accept) return;
    // The new object is asked about while the old one is out of the array.
    if (old == FCacheObject) ClearCache();
    ForgetPositions();
    ++FItemsVersion;
    // Emptied without a release: the set still owns its reference on the old item, which may have
    // to go back.
    FItems[index] = nullptr;
    {
        TUndoOnFailure undoOnFailure([&] {
            FItems[index] = old;
            ForgetPositions();
            ++FItemsVersion;
        });
        DoModifying(object, maAdd, accept);
    }
    // The old item returns even when the new one was accepted, so that BeforeItemsChange runs
    // while the array still has its former contents.
    FItems[index] = old;
    ForgetPositions();
    ++FItemsVersion;
    if (!accept) return;
    BeforeItemsChange(index);
    ForgetPositions();
    ++FItemsVersion;
    FItems[index] = object;
    object->_AddRef();
    SetCache(object, index, true);
    // The set's reference on the old item goes last: the item must outlive the events.
    struct TRelease {
        TOBPersistent* Object;
        ~TRelease() {
            if (Object) Object->_Release();
        }
    } release{old};
    // Both events run after the exchange is complete. If one throws, the local above still
    // releases the old item.
    DoModify(old, maDelete);
    DoModify(object, maAdd);
}

void TOBShortSet::Swap(int32_t i, int32_t j) {
    if (i == j) return;
    if (FSorted) throw TOBException(ecCannotPerformOnSortedSet);
    CheckIndex(i);
    CheckIndex(j);
    BeforeItemsChange(std::min(i, j));
    ForgetPositions();
    ++FItemsVersion;
    std::swap(FItems[i], FItems[j]);
    // The cached item keeps its entry and only its position follows the exchange; a cached item at
    // neither place is unaffected.
    if (FCacheIndex == i)
        FCacheIndex = j;
    else if (FCacheIndex == j)
        FCacheIndex = i;
}

void TOBShortSet::SetSorted(bool value) {
    // Switching off, or a call for which SetField answers false, leaves the items in their present
    // order.
    if (!SetField(_OBShortSet_Sorted, FSorted, value) || !value) return;
    ClearCache();
    Sort();
}

void TOBShortSet::Sort() {
    // Nothing can move with fewer than two items, so no change is recorded and the version stands.
    if (GetCount() < 2) return;
    BeforeItemsChange(0);
    ForgetPositions();
    ++FItemsVersion;
    QuickSort(0, GetCount() - 1);
}

// Partitions around the middle item, exchanging from both ends; recurses into the left part and loops
// on the right one.
void TOBShortSet::QuickSort(int32_t low, int32_t high) {
    int32_t i = 0;
    do {
        i = low;
        int32_t j = high;
        // Held as a pointer, not as a position, because the exchanges below can move the pivot.
        TOBPersistent* pivot = FItems[(low + high) / 2];
        do {
            // These scans have no bounds test; they stop at the pivot or at an item already
            // exchanged. A CompareObjects override must therefore be a consistent order that gives
            // 0 for an item against itself.
            while (CompareObjects(FItems[i], pivot) < 0)
                ++i;
            while (CompareObjects(FItems[j], pivot) > 0)
                --j;
            if (i <= j) {
                std::swap(FItems[i], FItems[j]);
                ++i;
                --j;
            }
        } while (i <= j);
        // For 3, 1, 2 the pivot 1 gives 1, 3, 2 with i = 1 and j = 0: the left part is done, and
        // the loop goes on with 3, 2 from place 1.
        if (low < j) QuickSort(low, j);
        low = i;
    } while (i < high);
}

void TOBShortSet::SetGrowCount(int32_t value) {
    if (value <= 0) return;
    SetField(_OBShortSet_GrowCount, FGrowCount, value);
}

void TOBShortSet::SetAllocCount(int32_t value) {
    // A value past this test is above the present capacity and so positive, which makes the cast
    // below lossless.
    if (value <= GetAllocCount()) return;
    BeforeItemsChange(GetCount());
    FItems.reserve(static_cast<size_t>(value));
}

bool TOBShortSet::IsEqual(TOBShortSet& set) {
    if (GetCount() != set.GetCount()) return false;
    // Two sorted sets are compared place by place as pointers, without any lookup.
    if (FSorted && set.FSorted) return FItems == set.FItems;
    // If just one set is sorted, the unsorted one is walked and the sorted one is asked. With two
    // unsorted sets, this one is walked.
    TOBShortSet& unsorted = FSorted ? set : *this;
    TOBShortSet& other = FSorted ? *this : set;
    for (int32_t i = 0; i < unsorted.GetCount(); ++i)
        if (!other.IsContain(unsorted.FItems[i])) return false;
    return true;
}

std::string TOBShortSet::ItemObjectIdList(int32_t classId, bool ofClass) {
    std::string result;
    for (TOBPersistent* item : FItems) {
        // Comparing with ofClass lets one loop serve both lists: true keeps the items of the
        // class, false keeps the others. Empty places are in neither.
        if (!item || ClassInheritsFrom(item->GetClassId(), classId) != ofClass) continue;
        // The comma goes before each id but the first, so ids 7 and 12 give "7,12" and no match
        // gives an empty string.
        if (!result.empty()) result += ',';
        result += std::to_string(item->GetObjectId().Value);
    }
    return result;
}

std::string TOBShortSet::GetItemObjectIdList(int32_t classId) {
    return ItemObjectIdList(classId, true);
}

std::string TOBShortSet::GetItemObjectIdListExceptClass(int32_t classId) {
    return ItemObjectIdList(classId, false);
}

} // namespace kord
