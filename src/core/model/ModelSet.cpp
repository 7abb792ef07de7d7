/*
 * Holds model objects, finds them by name, keeps names unique on request and destroys the items it
 * owns. An item being added passes DoModifying, where a duplicate name is refused; DoModify then
 * brings the name indexes up to date, destroys a deleted item that the set owns and announces the
 * change. Being in a set and being owned by it are separate: the owner is the one set that the
 * item's FOwner points to. Name lookups ask NameIndex, which rebuilds a stale index, and walk the
 * items where it gives none. Assign shares the source's items, Clone copies those the source owns,
 * and OwnObject moves ownership.
 */
#include "core/model/ModelSet.h"

#include "core/database/objects/OBStorage.h"
#include "core/model/ModelStrings.h"
#include "rtl/Exception.h"
#include "rtl/StringUtils.h"

#include <cstdio>
#include <vector>

namespace kord {

int32_t _ModelSet = -1;
int32_t _ModelSet_Owner = -1;
int32_t _ModelSet_UniqueNames = -1;

namespace {

// Below this many items a walk is as quick as the index and the set keeps none.
constexpr int32_t ModelSetIndexedNameCount = 32;

// The count of renames that tells whether a set's name index is still current.
uint64_t NameChanges(const TOBStorage* storage) {
    return storage ? storage->GetNameChangeCount() : TModelObject::GetUnstoredNameChangeCount();
}

// The code points of a UTF-8 text; a byte that starts no valid sequence stands for itself.
std::string NumberedName(const std::string& name, int32_t number) {
    const char* format = ModelString(sUniqueNameFormat);
    // The first call measures the length without the terminating zero, the second writes. A
    // negative result gives an empty text.
    const int size = std::snprintf(nullptr, 0, format, name.c_str(), static_cast<int>(number));
    std::string text(size > 0 ? static_cast<size_t>(size) : 0, '\0');
    if (size > 0) std::snprintf(text.data(), text.size() + 1, format, name.c_str(), static_cast<int>(number));
    return text;
}

} // namespace

static TAutoInitMetadata<TModelSet> ModelSetMetadata;

void TModelSet::InitMetadata() {
    RegisterClass<TModelSet, TOBShortSet>(_ModelSet, "TModelSet")
        .Object<TModelObject>(_ModelSet_Owner, &TModelSet::FOwner, "FOwner")
        .Boolean(_ModelSet_UniqueNames, &TModelSet::FUniqueNames, "FUniqueNames");
}

void TModelSet::Construct(TModelObject* owner, int32_t itemClassId, bool uniqueNames) {
    LockNotification();
    // Under construction: no change records.
    FOwner = owner;
    SetItemClass(itemClassId);
    FUniqueNames = uniqueNames;
}

void TModelSet::AfterConstruction() {
    const bool isNew = GetState() == osConstruction;
    if (!GetStorage() || !GetStorage()->GetLoadingObjects()) DoChange(nmCreated);
    if (isNew) UnlockNotification();
    TOBShortSet::AfterConstruction();
}

void TModelSet::BeforeDestruction() {
    TOBShortSet::BeforeDestruction();
    DoChange(nmDestroyed);
}

void TModelSet::CollectParts(std::vector<TOBPersistent*>& parts) const {
    for (int32_t i = 0; i < GetCount(); ++i)
        if (auto* object = dynamic_cast<TModelObject*>(TOBShortSet::GetItems(i));
            object && object->GetOwner() == this)
            parts.push_back(object);
}

void TModelSet::ObjectChanged() {
    TOBShortSet::ObjectChanged();
    DoChange(nmChanged);
}

void TModelSet::DoModifying(TOBPersistent* object, TOBSetModifyAction action, bool& accept) {
    TOBShortSet::DoModifying(object, action, accept);
    // A duplicate name throws here rather than clearing accept, so the adder gets an exception and
    // not a quiet refusal.
    if (accept && FUniqueNames && action == maAdd)
        if (auto* item = dynamic_cast<TModelObject*>(object)) CheckName(item, item->GetName());
}

void TModelSet::DoModify(TOBPersistent* object, TOBSetModifyAction action) {
    TOBShortSet::DoModify(object, action);
    // Done before any Destroy: the erase needs the item's name, storage and address.
    UpdateNameIndexes(object, action);
    if (action == maDelete) {
        if (auto* item = dynamic_cast<TModelObject*>(object); item && item->FOwner == this) {
            // Cleared before Destroy, so the item's DoDestroy finds no owner and does not call
            // Delete again. An item already in osDestruction is on its way out and is not
            // destroyed a second time.
            item->SetOwner(nullptr);
            if (item->GetState() != osDestruction) item->Destroy();
        }
    }
    DoChange(nmChanged);
}

void TModelSet::CheckName(TModelObject* object, const std::string& name) {
    CheckNameEx(object, name, false, false);
}

// The result points into name or, with ignoreCase, into scratch, so both must outlive it. With
// trim alone " Door " gives the view "Door" inside name.
std::string_view TModelSet::NameKey(const std::string& name, bool ignoreCase, bool trim,
                                    std::string& scratch) {
    const std::string_view text = trim ? StrTrim(name) : std::string_view(name);
    if (!ignoreCase) return text;
    scratch = SameTextKey(text);
    return scratch;
}

uint64_t TModelSet::NameHash(std::string_view key) {
    return TFlatMultiMap<TModelObject*>::KeyOf(std::hash<std::string_view>()(key));
}

// Different names may share a hash, so the text is compared before visit is asked. A visit that
// answers true ends the search; false goes on to the next match.
template <class F>
bool TModelSet::FindName(const TNameIndex& index, std::string_view key, F&& visit) {
    return index.Items.Find(NameHash(key), [&](TModelObject* item) {
        std::string scratch;
        return NameKey(item->FName, index.IgnoreCase, index.Trim, scratch) == key && visit(item);
    });
}

TModelSet::TNameIndex* TModelSet::NameIndex(bool ignoreCase, bool trim) const {
    // The names' changes are counted by the storage, or for objects outside every storage in one count
    // of their own: the index is current while that count stands.
    TOBStorage* storage = GetStorage();
    // A set that shrank to 31 items drops its indexes, and with them the upkeep in
    // UpdateNameIndexes.
    if (GetCount() < ModelSetIndexedNameCount) {
        FNameIndexes.reset();
        return nullptr;
    }
    if (!FNameIndexes) FNameIndexes = std::make_unique<std::vector<TNameIndex>>();
    TNameIndex* index = nullptr;
    for (TNameIndex& entry : *FNameIndexes)
        if (entry.IgnoreCase == ignoreCase && entry.Trim == trim) index = &entry;
    if (!index) {
        // At most four entries, one for each pair of flags. Growing the vector may move them, so a
        // pointer from an earlier call does not outlast this.
        index = &FNameIndexes->emplace_back();
        index->IgnoreCase = ignoreCase;
        index->Trim = trim;
    }
    // Foreign is remembered like a good build, so the search for foreign items is not repeated
    // until the items or the names change.
    if (index->Built && index->ItemsVersion == GetItemsVersion() &&
        index->NameChangeCount == NameChanges(storage))
        return index->Foreign ? nullptr : index;
    index->Items.Clear();
    index->Foreign = false;
    index->Items.Reserve(static_cast<size_t>(GetCount()));
    std::string scratch;
    for (int32_t i = 0; i < GetCount(); ++i)
        if (auto* item = GetItemsAs<TModelObject>(i)) {
            // Another storage's item is renamed without this storage's count moving: the set is walked.
            if (item->GetStorage() != storage) {
                index->Foreign = true;
                index->Items.Clear();
                break;
            }
            index->Items.Insert(NameHash(NameKey(item->FName, ignoreCase, trim, scratch)), item);
        }
    index->ItemsVersion = GetItemsVersion();
    index->NameChangeCount = NameChanges(storage);
    index->Built = true;
    return index->Foreign ? nullptr : index;
}

void TModelSet::UpdateNameIndexes(TOBPersistent* object, TOBSetModifyAction action) {
    if (!FNameIndexes) return;
    TOBStorage* storage = GetStorage();
    auto* item = dynamic_cast<TModelObject*>(object);
    // An index at ItemsVersion 7 follows an add that brought the set to 8, since 7 + 1 is 8, and
    // is then marked 8. Had the set reached 9, a change was missed: Built is cleared and the next
    // NameIndex call for these flags rebuilds it.
    for (TNameIndex& index : *FNameIndexes) {
        // Only an index that was current right before this change can follow it.
        if (!index.Built || index.Foreign || index.NameChangeCount != NameChanges(storage) ||
            index.ItemsVersion + 1 != GetItemsVersion() || (action != maAdd && action != maDelete) ||
            (item && item->GetStorage() != storage)) {
            index.Built = false;
            continue;
        }
        if (item) {
            std::string scratch;
            const uint64_t hash = NameHash(NameKey(item->FName, index.IgnoreCase, index.Trim, scratch));
            if (action == maAdd)
                index.Items.Insert(hash, item);
            else
                index.Items.Erase(hash, [item](TModelObject* entry) { return entry == item; });
        }
        index.ItemsVersion = GetItemsVersion();
    }
}

void TModelSet::CheckNameEx(TModelObject* object, const std::string& name, bool ignoreCase, bool trim) {
    if (const TNameIndex* index = NameIndex(ignoreCase, trim)) {
        std::string scratch;
        if (FindName(*index, NameKey(name, ignoreCase, trim, scratch),
                     [object](TModelObject* item) { return item != object; }))
            throw Exception(ModelString(seDuplicateName));
        return;
    }
    // Small sets and those with foreign items are walked. With both flags " lobby " clashes with
    // "Lobby".
    const std::string wanted = trim ? std::string(StrTrim(name)) : name;
    for (int32_t i = 0; i < GetCount(); ++i) {
        auto* item = GetItemsAs<TModelObject>(i);
        if (!item || item == object) continue;
        const std::string other = trim ? std::string(StrTrim(item->GetName())) : item->GetName();
        if (ignoreCase ? SameText(wanted, other) : wanted == other)
            throw Exception(ModelString(seDuplicateName));
    }
}

int32_t TModelSet::IndexByName(const std::string& name) const {
    // A sorted set finds an item by its order, which may not tell items apart: it is walked.
    if (const TNameIndex* index = GetSorted() ? nullptr : NameIndex(false, false)) {
        // The first of the items with the name, as the walk would find it.
        int32_t first = -1;
        // The index gives its matches in no set order, so visit answers false to see them all and
        // keeps the lowest place: matches at 40 and 7 give 7.
        FindName(*index, name, [&](TModelObject* item) {
            if (const int32_t at = const_cast<TModelSet*>(this)->IndexOf(item);
                at >= 0 && (first < 0 || at < first))
                first = at;
            return false;
        });
        return first;
    }
    for (int32_t i = 0; i < GetCount(); ++i)
        if (auto* item = GetItemsAs<TModelObject>(i); item && item->GetName() == name) return i;
    return -1;
}

TModelObject* TModelSet::GetItemByName(const std::string& name) const {
    const int32_t index = IndexByName(name);
    return index < 0 ? nullptr : GetItemsAs<TModelObject>(index);
}

// Tries the numbers 1, 2 and so on until a name is free. The lookup compares exactly, as CheckName
// does, so the answer passes that check while the set stays unchanged.
std::string TModelSet::MakeUniqueName(const std::string& name) const {
    if (IndexByName(name) < 0) return name;
    for (int32_t number = 1;; ++number) {
        std::string candidate = NumberedName(name, number);
        if (IndexByName(candidate) < 0) return candidate;
    }
}

void TModelSet::AssignProperties(TModelSet& source) {
    SetField(_ModelSet_UniqueNames, FUniqueNames, source.FUniqueNames);
    DoChange(nmChanged);
}

// Leaves this set with the source's own objects, not copies. Items the source lacks are deleted,
// which destroys those this set owns.
void TModelSet::Assign(TModelSet* source) {
    if (!source) throw Exception(ModelString(sSourceObjectMustBeSpecified));
    TNotificationLock lock(*this);
    AssignProperties(*source);
    // Runs backwards and reads the count again each time, because destroying one item can take
    // others out of the set.
    for (int32_t i = GetCount() - 1; i >= 0; --i)
        if (i < GetCount() && !source->IsContain(GetItems(i))) Delete(i);
    SetSharedObjects(true);
    source->SetSharedObjects(true);
    Add(source);
}

void TModelSet::Clone(TModelSet* source, bool copyAll) {
    if (!source) throw Exception(ModelString(sSourceObjectMustBeSpecified));
    TNotificationLock lock(*this);
    Clear();
    AssignProperties(*source);
    for (int32_t i = 0; i < source->GetCount(); ++i) {
        TOBPersistent* entry = source->GetItems(i);
        auto* item = dynamic_cast<TModelObject*>(entry);
        if (!item) {
            Add(entry);
            continue;
        }
        TModelObject* object = item;
        const bool ownedBySource = item->FOwner == source;
        // An item owned by the source is copied. With copyAll the others are copied too; without
        // it both sets hold the same object.
        if (copyAll || ownedBySource) {
            object = TModelObject::CreateOfClass(item->GetClassId(), nullptr, std::string());
            if (GetStorage()) object->SetStorage(GetStorage());
        }
        TNotificationLock objectLock(*object);
        if (object != item) {
            if (ownedBySource) {
                object->SetOwner(this);
            } else {
                // A copy of an item that the source merely refers to goes to the original's owner,
                // not to this set, and joins that owner's items as well.
                object->SetOwner(item->FOwner);
                if (item->FOwner) item->FOwner->Add(object);
            }
            // Comes before the Add below, whose unique name check must see the real name and not
            // the empty one the copy was made with.
            object->Assign(item);
        }
        Add(object);
    }
}

bool TModelSet::OwnObject(TModelObject* object) {
    if (object->FOwner == this) return true;
    // The order matters. Added first: if that is refused, the old owner keeps the object. SetOwner
    // comes before the previous set's Delete, because a set destroys a deleted item that still
    // names it as owner; with the new owner in place it just lets the item go.
    if (!Add(object)) return false;
    TOBSet* previous = object->FOwner;
    object->SetOwner(this);
    if (previous) previous->Delete(object);
    return true;
}

void TModelSet::OwnSet(TOBSet& set) {
    // Items leave that set on the way when it owned them: walk a copy.
    std::vector<TKeepAlive> items;
    items.reserve(set.GetCount());
    for (int32_t i = 0; i < set.GetCount(); ++i)
        items.emplace_back(set.GetItems(i));
    // An item that OwnObject cannot add is passed over and stays with its old owner; the rest
    // still move.
    for (const TKeepAlive& entry : items)
        if (auto* item = dynamic_cast<TModelObject*>(entry.Get())) OwnObject(item);
}

} // namespace kord
