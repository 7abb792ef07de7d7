#include "core/model/ModelMirrorSet.h"

#include "core/database/objects/OBModification.h"
#include "core/database/objects/ObjectIdRemapper.h"
#include "core/model/ModelStrings.h"
#include "rtl/Exception.h"

namespace kord {

int32_t _ModelMirrorSet = -1;
int32_t _ModelMirrorSet_BaseSet = -1;
int32_t _ModelMirrorSet_OwnerSet = -1;
int32_t _ModelMirrorSet_OwnerIsBase = -1;

namespace {

// A copy without storage stands for the stored object it was taken from and carries its id. The id is
// handed over the way a save hands permanent ids to new objects: through a one-entry remapping.
void TakeObjectId(TModelObject& copy, TObjectId id) {
    TOBModificationList list(nullptr);
    TOBModification& modification = list.AddModification();
    modification.SetTarget(&copy);
    TObjectIdRemapper remapper;
    remapper.Add(copy.GetObjectId(), id);
    modification.RemapObjectIdentifiers(remapper);
}

} // namespace

static TAutoInitMetadata<TModelMirrorSet> ModelMirrorSetMetadata;

void TModelMirrorSet::InitMetadata() {
    RegisterClass<TModelMirrorSet, TModelSet>(_ModelMirrorSet, "TModelMirrorSet")
        .Object<TModelSet>(_ModelMirrorSet_BaseSet, &TModelMirrorSet::FBaseSet, "FBaseSet")
        .Object<TModelSet>(_ModelMirrorSet_OwnerSet, &TModelMirrorSet::FOwnerSet, "FOwnerSet")
        .Boolean(_ModelMirrorSet_OwnerIsBase, &TModelMirrorSet::FOwnerIsBase, "FOwnerIsBase");
}

TModelMirrorSet* TModelMirrorSet::Create() {
    return TModelSet::Create<TModelMirrorSet>(nullptr, _ModelObject, false);
}

void TModelMirrorSet::SetBaseSet(TModelSet* set) {
    if (set == FBaseSet) return;
    Clear();
    SetField(_ModelMirrorSet_BaseSet, FBaseSet, set);
    if (!set) return;
    SetItemClass(set->GetItemClass());
    SetSorted(set->GetSorted());
    Assign(set);
}

void TModelMirrorSet::SetOwnerSet(TModelSet* set) {
    if (FBaseSet) throw Exception(ModelString(sCannotSetPropertyIfBaseSetSpecified));
    SetField(_ModelMirrorSet_OwnerSet, FOwnerSet, set);
}

void TModelMirrorSet::SetOwnerIsBase(bool value) {
    if (FBaseSet) throw Exception(ModelString(sCannotSetPropertyIfBaseSetSpecified));
    SetField(_ModelMirrorSet_OwnerIsBase, FOwnerIsBase, value);
}

TModelObject* TModelMirrorSet::CheckOut(int32_t index) {
    if (index < 0 || index >= GetCount()) throw Exception(ModelString(seInvalidIndex));
    auto* item = GetItemsAs<TModelObject>(index);
    if (!item || !item->GetStorage()) return item;
    TKeepAlive keep(item);
    Delete(index);
    TModelObject* copy = TModelObject::CreateOfClass(item->GetClassId(), nullptr, std::string());
    copy->SetOwner(this);
    TakeObjectId(*copy, item->GetObjectId());
    copy->Assign(item);
    if (GetSorted())
        Add(copy);
    else
        Insert(copy, index);
    return copy;
}

TModelObject* TModelMirrorSet::CheckOut(TModelObject* object) {
    const int32_t index = object ? IndexOf(object) : -1;
    return index < 0 ? nullptr : CheckOut(index);
}

void TModelMirrorSet::Reset() {
    if (!FBaseSet) return;
    Clear();
    Assign(FBaseSet);
}

void TModelMirrorSet::Synchronize() {
    if (!FBaseSet) return;
    TModelSet& base = *FBaseSet;
    TNotificationLock<TModelSet> baseLock(base);
    TNotificationLock<TModelSet> mirrorLock(*this);
    const bool sorted = base.GetSorted();
    for (int32_t i = 0; i < GetCount(); ++i) {
        auto* item = GetItemsAs<TModelObject>(i);
        if (!item) continue;
        // By reference (a sorted set also finds an item that only sorts equal: not that one), else by id.
        int32_t at = base.IndexOf(item);
        if (at >= 0 && base.GetItems(at) != item) at = -1;
        if (at < 0) at = base.IndexById(item->GetObjectId());
        if (at < 0) {
            LinkNew(item, i);
            continue;
        }
        auto* original = base.GetItemsAs<TModelObject>(at);
        if (original == item) {
            if (!sorted) base.Swap(i, at);
            continue;
        }
        // A checked-out copy of a base item.
        if (sorted) {
            base.Delete(at);
            LinkNew(item, i);
            continue;
        }
        TKeepAlive keep(item);
        original->Assign(item);
        base.Swap(i, at);
        SetItem(i, original);
        if (item->GetState() != osDestruction) item->Destroy();
    }
    if (!sorted) {
        // The base now starts with the mirror's items in the mirror's order; the rest are gone.
        for (int32_t j = base.GetCount() - 1; j >= GetCount(); --j)
            base.Delete(j);
        return;
    }
    // A sorted base keeps its own order: what the mirror no longer holds goes, wherever it sorts.
    for (int32_t j = base.GetCount() - 1; j >= 0; --j)
        if (j < base.GetCount() && !IsContain(base.GetItems(j))) base.Delete(j);
}

void TModelMirrorSet::LinkNew(TModelObject* object, int32_t index) {
    TModelSet& base = *FBaseSet;
    TOBSet* owner = FOwnerIsBase ? &base : FOwnerSet;
    TOBSet* previous = object->FOwner;
    const bool ownerChanged = owner != previous;
    // The new owner first: attaching to the storage brings along whatever the object refers to, and the
    // editor's mirror must not go into the database with it.
    if (ownerChanged) object->SetOwner(owner);
    if (!object->GetStorage() && base.GetStorage()) object->SetStorage(base.GetStorage());
    if (ownerChanged) {
        // The mirror keeps its place: it goes on showing the base's items.
        if (previous && previous != this) previous->Delete(object);
        if (owner && owner != &base) owner->Add(object);
    }
    if (base.GetSorted())
        base.Add(object);
    else
        base.Insert(object, index);
    if (ownerChanged) object->DoChange(nmChanged);
}

} // namespace kord
