#pragma once
// An editable copy of a model set. An editor works on the mirror: it adds and removes items, and takes
// out private copies of items to change (CheckOut); Synchronize then writes everything back into the
// base set in one step, and Reset throws the edits away.
//
// The mirror itself has no storage; what it holds stays out of the database until Synchronize links it.
#include "core/model/ModelSet.h"

namespace kord {

extern int32_t _ModelMirrorSet;
extern int32_t _ModelMirrorSet_BaseSet;
extern int32_t _ModelMirrorSet_OwnerSet;
extern int32_t _ModelMirrorSet_OwnerIsBase;

class TModelMirrorSet : public TModelSet {
public:
    static void InitMetadata();

    // An empty mirror without base set.
    static TModelMirrorSet* Create();

    TModelSet* GetBaseSet() const { return FBaseSet; }
    // Mirrors the set: its item class, its sorting and its items.
    void SetBaseSet(TModelSet* set);
    // The set that will own objects new to the base (unless the base owns them); refused once a base
    // set is attached.
    TModelSet* GetOwnerSet() const { return FOwnerSet; }
    void SetOwnerSet(TModelSet* set);
    bool GetOwnerIsBase() const { return FOwnerIsBase; }
    void SetOwnerIsBase(bool value);

    // A private copy of the item at index, which takes the item's place; an item that has no storage
    // (a copy already, or new) is answered itself.
    TModelObject* CheckOut(int32_t index);
    // The same for an item of the mirror; none for anything else.
    TModelObject* CheckOut(TModelObject* object);
    // Drops the edits: the base set's items again.
    void Reset();
    // Writes the mirror into the base set: new items are linked in, copies written back onto their
    // originals, items no longer in the mirror deleted, and an unsorted base takes the mirror's order.
    void Synchronize();

private:
    void LinkNew(TModelObject* object, int32_t index);

    TModelSet* FBaseSet = nullptr;
    TModelSet* FOwnerSet = nullptr;
    bool FOwnerIsBase = false;
};

} // namespace kord
