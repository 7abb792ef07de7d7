/*
 * Implements membership logic over storage that derived classes supply through FindItem, AddItem,
 * DeleteItem, GetCount and GetItems. Additions and removals first ask the DoModifying hook, then
 * change the items, then report through DoModify; bulk operations are loops over the single-item
 * ones. A process-wide registry links sets by item class, and DeleteFromSets uses it to find the
 * sets that may hold a dying object. Work on many sets has two phases: collect and lock-count them
 * under the registry mutex, then call them once it is free.
 */
#include "core/database/objects/OBSet.h"

#include "core/database/base/OBException.h"
#include "core/database/objects/OBShortSet.h"
#include "rtl/Trace.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace kord {

int32_t _OBSet = -1;
int32_t _OBSet_SharedObjects = -1;
int32_t _OBSet_ItemTypeId = -1;

namespace {

const char* const SInvalidElementClass = "Invalid element class";
const char* const SCannotDelete = "Cannot delete ";

std::string ClassNameOrNil(int32_t classId) {
    const TClassDefinition* def = GetClassDefPtr(classId);
    return def ? def->ClassName : std::string("nil");
}

// A null object belongs to no class, so callers may pass empty items straight in.
bool IsOfClass(const TOBPersistent* object, int32_t classId) {
    return object && ClassInheritsFrom(object->GetClassId(), classId);
}

// Drops the lock references taken on the sets when the scope ends.
class TSetReleaser {
public:
    // Keeps a reference to the caller's vector, so declare it after that vector and outside the
    // registry lock's scope: _Release may free a set, and the set's destructor takes the same
    // non-recursive mutex.
    explicit TSetReleaser(std::vector<TOBSet*>& sets) : FSets(sets) {}
    ~TSetReleaser() {
        for (TOBSet* set : FSets)
            set->_Release();
    }
    TSetReleaser(const TSetReleaser&) = delete;
    TSetReleaser& operator=(const TSetReleaser&) = delete;

private:
    std::vector<TOBSet*>& FSets;
};

} // namespace

// One ring of sets per item class id under one process-wide lock, headed by an array indexed by class
// id. The lock is held only to link, unlink and collect; sets are called after it is released.
struct TSetRegistry {
    std::mutex Lock;
    // Null marks an empty ring. The array grows only in RegisterSet, before linking, so a
    // registered set's FItemClass is always a valid index here. That also means FItemClass must
    // not change while the set is linked.
    std::vector<TOBSet*> Heads;

    // Never destroyed: sets of storages that outlive static destruction still unlink from it.
    static TSetRegistry& Instance() {
        static TSetRegistry* registry = new TSetRegistry();
        return *registry;
    }

    // Under Lock. Right after the head, or the head of an empty ring.
    void LinkLocked(TOBSet* set) {
        TOBSet*& head = Heads[set->FItemClass];
        if (!head) {
            set->FRingPrev = set->FRingNext = set;
            head = set;
        } else {
            set->FRingPrev = head;
            set->FRingNext = head->FRingNext;
            // The old successor must be re-pointed before head->FRingNext is overwritten. With
            // ring H, A a new set S gives H, S, A; with H alone its successor is H itself, so both
            // of H's links end up at S.
            head->FRingNext->FRingPrev = set;
            head->FRingNext = set;
        }
        set->FRegistered = true;
    }

    // Under Lock. A head that leaves hands the ring to its backward neighbour.
    void UnlinkLocked(TOBSet* set) {
        // Unlinking twice is harmless, which matters because a deleted set leaves in
        // BeforeDestruction and its destructor unlinks again.
        if (!set->FRegistered) return;
        TOBSet*& head = Heads[set->FItemClass];
        if (set->FRingNext == set) {
            head = nullptr;
        } else {
            set->FRingPrev->FRingNext = set->FRingNext;
            set->FRingNext->FRingPrev = set->FRingPrev;
            // Has to come before the links are cleared below, since the new head is read from the
            // leaving set.
            if (head == set) head = set->FRingPrev;
        }
        set->FRingPrev = set->FRingNext = nullptr;
        set->FRegistered = false;
    }

    // Under Lock: calls visit for every set in the ring of the class.
    template <class F>
    void ForEachLocked(int32_t classId, F&& visit) const {
        // An object's class can have an id beyond the array when no set of that class has
        // registered yet; this counts as an empty ring.
        if (classId < 0 || classId >= static_cast<int32_t>(Heads.size()) || !Heads[classId]) return;
        TOBSet* const head = Heads[classId];
        TOBSet* set = head;
        // The next link is read after visit returns, so visit must not unlink the set it is given.
        // A ring of one is visited once.
        do {
            visit(set);
            set = set->FRingNext;
        } while (set != head);
    }

    // Out of the ring, but free to join again (a deletion that a rollback undoes).
    static void Unlink(TOBSet* set) {
        // Unlike UnregisterSet, this leaves FLeftRegistry alone, so a later RegisterSet still
        // succeeds.
        TSetRegistry& registry = Instance();
        std::lock_guard lock(registry.Lock);
        registry.UnlinkLocked(set);
    }
};

TOBSet::TOBSet() = default;

TOBSet::~TOBSet() {
    TSetRegistry::Unlink(this);
}

void TOBSet::InitMetadata() {
    // The type id is what gets persisted, not the class id; AfterConstruction turns it back into a
    // class id after loading.
    RegisterClass<TOBSet, TOBPersistent>(_OBSet, "TOBSet")
        .Boolean(_OBSet_SharedObjects, &TOBSet::FSharedObjects, "FSharedObjects")
        .Integer(_OBSet_ItemTypeId, &TOBSet::FItemTypeId, "FItemTypeId");
}

void TOBSet::SetItemClass(int32_t classId) {
    if (classId == FItemClass) return;
    if (classId != -1 && !GetClassDefPtr(classId)) throw TOBException(ecInvalidItemClass);
    // Must run while FItemClass still names the old ring. It also sets FLeftRegistry, which makes
    // the RegisterSet below return at once: going from -1 to 5 joins ring 5, but going on to 9
    // leaves ring 5 and joins none.
    if (FItemClass >= 0) UnregisterSet(this);
    FItemClass = classId;
    FItemTypeId = GetTypeId(classId);
    RegisterSet(this);
}

void TOBSet::SetSharedObjects(bool value) {
    SetField(_OBSet_SharedObjects, FSharedObjects, value);
}

void TOBSet::AfterConstruction() {
    TOBPersistent::AfterConstruction();
    if (GetState() != osLoading) return;
    if (FItemClass >= 0)
        RegisterSet(this); // a deletion undone by a rollback: back into the ring it left
    else if (FItemTypeId != -1)
        SetItemClass(ConvertTypeIdToClassId(FItemTypeId));
}

void TOBSet::BeforeDestruction() {
    TOBPersistent::BeforeDestruction();
    // The item class stays: a rollback of the deletion puts the set back into its ring.
    TSetRegistry::Unlink(this);
}

void TOBSet::DoDestroy() {
    // Goes through Delete for each item, so events are raised and the items of a set that does not
    // share its objects are destroyed with it.
    Clear();
}

void TOBSet::ObjectChanged() {
    // The cache goes first so that a handler looking something up in the set does not meet entries
    // from before the change.
    ClearCache();
    if (FOnChange) FOnChange(*this);
}

void TOBSet::UngetObject(TOBPersistent* /*object*/) {}

void TOBSet::DoModifying(TOBPersistent* object, TOBSetModifyAction action, bool& accept) {
    if (FOnModifying) FOnModifying(*this, object, action, accept);
}

void TOBSet::DoModify(TOBPersistent* object, TOBSetModifyAction action) {
    if (FOnModify) FOnModify(*this, object, action);
}

bool TOBSet::Add(TOBPersistent* object) {
    // A set argument stands for its items, never for itself; to hold a set as an item, call
    // AddObject. All items are checked before the first is added, so one of the wrong class leaves
    // this set unchanged. The result is true even if a handler refused some of them.
    if (auto* set = dynamic_cast<TOBSet*>(object)) {
        for (int32_t i = 0; i < set->GetCount(); ++i)
            if (FItemClass < 0 || !IsOfClass(set->GetItems(i), FItemClass))
                throw Exception(SInvalidElementClass);
        AddSet(*set);
        return true;
    }
    if (FItemClass >= 0 && IsOfClass(object, FItemClass)) return AddObject(object);
    throw Exception(std::string(SInvalidElementClass) + " - " + ClassNameOrNil(FItemClass) +
                    " expected but " + (object ? object->GetClassName() : std::string("nil")) + " used");
}

bool TOBSet::AddObject(TOBPersistent* object) {
    int32_t index = 0;
    // An object already held counts as success and raises no events, which keeps duplicates out.
    // Otherwise index is the insertion place; it is found before DoModifying runs, so a handler
    // must not shift this set's items.
    if (FindItem(object, index)) return true;
    bool accept = true;
    DoModifying(object, maAdd, accept);
    if (accept) {
        AddItem(object, index);
        DoModify(object, maAdd);
    }
    return accept;
}

void TOBSet::AddSet(TOBSet& set) {
    for (int32_t i = 0; i < set.GetCount(); ++i)
        AddObject(set.GetItems(i));
}

void TOBSet::Delete(int32_t index) {
    if (index < 0 || index >= GetCount()) throw TOBException(ecInvalidIndex);
    TOBPersistent* object = GetItems(index);
    // A null item skips the question, the lock and the destruction, but is still removed and
    // reported. A refusal throws here, whereas AddObject returns false.
    if (object) {
        bool accept = true;
        DoModifying(object, maDelete, accept);
        if (!accept) throw Exception(SCannotDelete + GetShortClassName(object->GetClassName()));
        // The set's own reference goes with DeleteItem; the object must outlive the events below.
        object->_AddRef();
    }
    // A destructor does the release so that the lock is also dropped when DeleteItem, an event
    // handler or Destroy throws.
    struct TRelease {
        TOBPersistent* Object;
        ~TRelease() {
            if (Object) Object->_Release();
        }
    } release{object};
    DeleteItem(index);
    DoModify(object, maDelete);
    // Comes after DeleteItem so that when destruction reaches this set through DeleteFromSets, the
    // object is no longer found and is not removed twice.
    if (object && !FSharedObjects) object->Destroy();
}

void TOBSet::Delete(TOBPersistent* object) {
    if (auto* set = dynamic_cast<TOBSet*>(object))
        DeleteSet(*set);
    else
        DeleteObject(object);
}

void TOBSet::DeleteObject(TOBPersistent* object) {
    int32_t index = 0;
    if (FindItem(object, index)) Delete(index);
}

void TOBSet::DeleteSet(TOBSet& set) {
    // Removing an object may shrink the argument too, when it is this very set or when the object
    // is destroyed and leaves other sets. Hence the backward walk and the repeated bound check: if
    // the count falls from 5 to 2 after index 4, indexes 3 and 2 are skipped and the walk resumes
    // at 1.
    for (int32_t i = set.GetCount() - 1; i >= 0; --i)
        if (i < set.GetCount()) DeleteObject(set.GetItems(i));
}

void TOBSet::DeleteObjectsOfClass(int32_t classId) {
    for (int32_t i = GetCount() - 1; i >= 0; --i)
        if (i < GetCount() && IsOfClass(GetItems(i), classId)) Delete(i);
}

void TOBSet::Intersect(TOBSet& set) {
    for (int32_t i = GetCount() - 1; i >= 0; --i)
        if (i < GetCount() && !set.IsContain(GetItems(i))) Delete(i);
}

void TOBSet::Clear() {
    // The count is read again each round because one removal may take further items along. A
    // refused removal throws out of the loop, leaving the items not yet removed in place.
    while (GetCount() > 0)
        Delete(GetCount() - 1);
}

bool TOBSet::IsContain(TOBPersistent* object) {
    int32_t index = 0;
    return FindItem(object, index);
}

int32_t TOBSet::IndexOf(TOBPersistent* object) {
    int32_t index = 0;
    return FindItem(object, index) ? index : -1;
}

int32_t TOBSet::IndexById(TObjectId id) {
    // Without this, a search for the empty id could match an item that has no id of its own.
    if (id == EmptyObjectId) return -1;
    for (int32_t i = 0; i < GetCount(); ++i)
        if (TOBPersistent* item = GetItems(i); item && CompareObjectIds(item->GetObjectId(), id) == 0)
            return i;
    return -1;
}

bool TOBSet::FindObject(int32_t classId, int32_t& index, TOBPersistent*& object) {
    // The search resumes behind the index passed in. With matches at 0 and 3, starting from -1
    // yields 0, then 3, then false with index set to the count; calling again from there also
    // returns false.
    for (int32_t i = index < 0 ? 0 : index + 1; i < GetCount(); ++i) {
        if (IsOfClass(GetItems(i), classId)) {
            index = i;
            object = GetItems(i);
            return true;
        }
    }
    index = GetCount();
    object = nullptr;
    return false;
}

int32_t TOBSet::CountObjectOfClass(int32_t classId) {
    int32_t count = 0;
    for (int32_t i = 0; i < GetCount(); ++i)
        if (IsOfClass(GetItems(i), classId)) ++count;
    return count;
}

bool TOBSet::IsContainObjectOfClass(int32_t classId) {
    for (int32_t i = 0; i < GetCount(); ++i)
        if (IsOfClass(GetItems(i), classId)) return true;
    return false;
}

bool TOBSet::IsInclude(TOBSet& set) {
    // An empty argument is never included, so IsEqual returns false for two empty sets while
    // IsEqualWithOrder returns true.
    if (set.GetCount() == 0) return false;
    for (int32_t i = 0; i < set.GetCount(); ++i)
        if (!IsContain(set.GetItems(i))) return false;
    return true;
}

bool TOBSet::IsEqual(TOBSet& set) {
    // Equal counts plus inclusion suffice, whatever the order, as long as neither set holds an
    // object twice.
    return IsInclude(set) && GetCount() == set.GetCount();
}

bool TOBSet::IsEqualWithOrder(TOBSet& set) {
    if (GetCount() != set.GetCount()) return false;
    for (int32_t i = 0; i < GetCount(); ++i)
        if (GetItems(i) != set.GetItems(i)) return false;
    return true;
}

bool TOBSet::IsContainItemOfSet(TOBSet& set) {
    for (int32_t i = 0; i < set.GetCount(); ++i)
        if (IsContain(set.GetItems(i))) return true;
    return false;
}

void TOBSet::RegisterSet(TOBSet* set) {
    if (!set) return;
    TSetRegistry& registry = TSetRegistry::Instance();
    std::lock_guard lock(registry.Lock);
    if (set->FLeftRegistry || set->FRegistered || set->FItemClass < 0) return;
    // Grows to cover the highest class id at once, not just this one: with HighClassId at 20, a
    // set of class 12 makes 21 slots, so later classes up to 20 need no resize.
    if (set->FItemClass >= static_cast<int32_t>(registry.Heads.size()))
        registry.Heads.resize(std::max(HighClassId(), set->FItemClass) + 1, nullptr);
    registry.LinkLocked(set);
}

void TOBSet::UnregisterSet(TOBSet* set) {
    if (!set) return;
    TSetRegistry& registry = TSetRegistry::Instance();
    std::lock_guard lock(registry.Lock);
    registry.UnlinkLocked(set);
    // Nothing resets this flag, so the set can't register again, even if it was in no ring when
    // this was called.
    set->FLeftRegistry = true;
}

void TOBSet::DeleteFromSets(TOBPersistent* object, TOBStorage* storage) {
    if (!object) return;
    std::vector<TOBSet*> sets;
    {
        TSetRegistry& registry = TSetRegistry::Instance();
        std::lock_guard lock(registry.Lock);
        // Walks up the ancestors because a set of a base class may hold the object: for class 7
        // with parent 3, rings 7 and 3 are searched.
        for (int32_t classId = object->GetClassId(); classId != NoParentId;) {
            registry.ForEachLocked(classId, [&](TOBSet* set) {
                if (set->GetStorage() != storage && set->GetStorage()) return;
                // Keeps the set in memory once the mutex is released. The calls below can't run
                // under it, as they raise events and may destroy objects, which can lead back into
                // the registry.
                set->_AddRef();
                sets.push_back(set);
            });
            const TClassDefinition* def = GetClassDefPtr(classId);
            classId = def ? def->ParentClassId : NoParentId;
        }
    }
    TSetReleaser releaser(sets);
    for (TOBSet* set : sets) {
        // A garbage object only needs forgetting in the caches; but a set locks what it holds, so a held
        // object reached here is being deleted, garbage or not, and must leave the set.
        if (object->IsGarbage()) set->UngetObject(object);
        set->DeleteObject(object);
    }
}

void TOBSet::DumpSetStatistics() {
    std::vector<std::pair<int32_t, size_t>> rings; // class id, number of its sets in `sets`
    std::vector<TOBSet*> sets;
    {
        TSetRegistry& registry = TSetRegistry::Instance();
        std::lock_guard lock(registry.Lock);
        for (size_t classId = 0; classId < registry.Heads.size(); ++classId) {
            const size_t first = sets.size();
            registry.ForEachLocked(static_cast<int32_t>(classId), [&](TOBSet* set) {
                set->_AddRef();
                sets.push_back(set);
            });
            if (sets.size() > first) rings.emplace_back(static_cast<int32_t>(classId), sets.size() - first);
        }
    }
    TSetReleaser releaser(sets);
    int64_t totalSets = 0;
    int64_t totalItems = 0;
    size_t next = 0;
    for (const auto& [classId, count] : rings) {
        int64_t items = 0;
        // Runs through sets in step with rings, whose entries describe consecutive stretches:
        // counts 2 and 3 cover positions 0 to 1 and 2 to 4. Only unsorted short sets add to the
        // item total; the others count as sets alone.
        for (size_t i = 0; i < count; ++i, ++next)
            if (auto* shortSet = dynamic_cast<TOBShortSet*>(sets[next]); shortSet && !shortSet->GetSorted())
                items += shortSet->GetCount();
        totalSets += static_cast<int64_t>(count);
        totalItems += items;
        Trace(ClassNameOrNil(classId) + " " + std::to_string(count) + " " + std::to_string(items),
              tlInformation);
    }
    Trace("TotalSetCount = " + std::to_string(totalSets) + ", TotalItemCount = " + std::to_string(totalItems),
          tlInformation);
}

} // namespace kord
