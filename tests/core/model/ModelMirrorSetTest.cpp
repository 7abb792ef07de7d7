/*
 * Checks the editing mirror of a model set: a set outside the database that shows the items of a
 * base set, collects edits, and either writes them back with Synchronize or drops them with Reset.
 * The tests store a base with SavedBase, attach a mirror with MirrorOf, and edit through CheckOut,
 * Create and Delete; Synchronize runs inside a transaction because it changes stored objects. The
 * outcome for an edited item depends on the base: an unsorted one keeps the original object and
 * takes over the copy's values, while a sorted one replaces the original with the copy.
 */
#include "support/ModelFixture.h"

#include "core/database/objects/OBStorage.h"
#include "core/model/ModelMirrorSet.h"

using namespace kord;
using namespace kord::test;

namespace {

class ModelMirrorSetTest : public ModelTest {
protected:
    // A stored base set owning parts of the given names (sizes 1, 2, 3 ...).
    template <class T = TModelSet>
    T* SavedBase(const std::vector<std::string>& names, bool sorted) {
        T* base = nullptr;
        InTransaction([&] {
            base = NewCollection<T>(false, _TestPart);
            base->SetSorted(sorted);
            int32_t size = 0;
            for (const std::string& name : names)
                TModelObject::Create<TTestPart>(base, name)->SetSize(++size);
        });
        return base;
    }

    // A mirror of the base whose new objects the base owns.
    static TModelMirrorSet* MirrorOf(TModelSet* base) {
        TModelMirrorSet* mirror = TModelMirrorSet::Create();
        // This has to come before SetBaseSet: once a base is set, the owner settings are locked
        // and changing them raises.
        mirror->SetOwnerIsBase(true);
        mirror->SetBaseSet(base);
        return mirror;
    }

    // Gives null when the item is not a TTestPart, so callers can compare the result directly.
    TTestPart* Item(TModelSet* set, const std::string& name) {
        return dynamic_cast<TTestPart*>(set->GetItemByName(name));
    }
};

TEST_F(ModelMirrorSetTest, CheckedOutCopiesNewAndRemovedItemsAreWrittenBackToAnUnsortedBase) {
    TModelSet* base = SavedBase({"A", "B", "C"}, false);
    TTestPart* a = Item(base, "A");
    TTestPart* b = Item(base, "B");
    TTestPart* c = Item(base, "C");
    // Taken now because Synchronize will delete c, after which the pointer must not be used.
    const TObjectId cId = c->GetObjectId();
    TModelMirrorSet* mirror = MirrorOf(base);
    EXPECT_EQ(mirror->GetItemClass(), _TestPart);
    EXPECT_EQ(Names(*mirror), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(MessageOf([&] { mirror->SetOwnerSet(base); }), "Cannot set property if base set specified");
    EXPECT_EQ(MessageOf([&] { mirror->SetOwnerIsBase(false); }), "Cannot set property if base set specified");

    // The editor's work, outside any transaction: nothing of it reaches the storage.
    auto* copy = dynamic_cast<TTestPart*>(mirror->CheckOut(1));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, b);
    EXPECT_EQ(copy->GetObjectId(), b->GetObjectId());
    EXPECT_EQ(copy->GetStorage(), nullptr);
    EXPECT_EQ(copy->GetSize(), 2);
    EXPECT_EQ(mirror->GetItems(1), copy);
    EXPECT_EQ(mirror->CheckOut(copy), copy) << "already a copy";
    EXPECT_EQ(mirror->CheckOut(b), nullptr) << "not in the mirror any more";
    // The mirror holds three items, so 2 is the last valid index. A bad index raises, while an
    // object that isn't in the mirror only gives null.
    EXPECT_EQ(MessageOf([&] { mirror->CheckOut(3); }), "Invalid index");
    copy->SetName("B2");
    copy->SetSize(20);
    auto* added = TModelObject::Create<TTestPart>(mirror, "N");
    EXPECT_EQ(added->GetStorage(), nullptr);
    // Removes c from the mirror only; the base still counts three items until Synchronize.
    mirror->Delete(c);
    // The deletion left A, B2, N, and the swap exchanges the two ends. An unsorted base takes this
    // order over as well.
    mirror->Swap(0, 2); // N, B2, A
    EXPECT_EQ(b->GetName(), "B");
    EXPECT_EQ(base->GetCount(), 3);

    InTransaction([&] { mirror->Synchronize(); });
    EXPECT_EQ(Names(*base), (std::vector<std::string>{"N", "B2", "A"}));
    EXPECT_EQ(base->GetItems(1), b) << "the original took the copy's values";
    EXPECT_EQ(b->GetSize(), 20);
    EXPECT_EQ(base->GetItems(2), a);
    EXPECT_EQ(base->GetItems(0), added);
    // The item was created in the mirror but ends up owned by the base, as SetOwnerIsBase asked.
    EXPECT_EQ(added->GetOwner(), base);
    EXPECT_EQ(added->GetStorage(), Storage.get());
    EXPECT_TRUE(Storage->IsStored(added->GetObjectId()));
    EXPECT_FALSE(Storage->IsStored(cId)) << "removed from the mirror: deleted from the base that owned it";
    EXPECT_TRUE(mirror->IsEqualWithOrder(*base)) << "the mirror goes on showing the base's items";
    EXPECT_EQ(mirror->GetStorage(), nullptr) << "the mirror stays out of the database";
    mirror->Destroy();
}

TEST_F(ModelMirrorSetTest, ASortedBaseKeepsItsOrderAndLosesExactlyTheRemovedItems) {
    auto* base = SavedBase<TNameSortedSet>({"A", "B", "C"}, true);
    TTestPart* a = Item(base, "A");
    TTestPart* b = Item(base, "B");
    TTestPart* c = Item(base, "C");
    const TObjectId aId = a->GetObjectId();
    const TObjectId bId = b->GetObjectId();
    TModelMirrorSet* mirror = MirrorOf(base);
    // The mirror takes its sorting from the base; nothing here sets it directly.
    EXPECT_TRUE(mirror->GetSorted());

    auto* copy = dynamic_cast<TTestPart*>(mirror->CheckOut(b));
    ASSERT_NE(copy, nullptr);
    copy->SetName("B2");
    copy->SetSize(20);
    TModelObject::Create<TTestPart>(mirror, "D");
    mirror->Delete(a);

    InTransaction([&] { mirror->Synchronize(); });
    // From A, B, C the edits remove A, turn B into B2 and add D, and the names fall into sorted
    // order. C was never checked out, so it stays the same object.
    EXPECT_EQ(Names(*base), (std::vector<std::string>{"B2", "C", "D"}));
    EXPECT_EQ(base->GetItems(1), c);
    EXPECT_EQ(Item(base, "B2"), copy) << "a copy in a sorted base replaces its original";
    EXPECT_EQ(copy->GetSize(), 20);
    EXPECT_EQ(copy->GetOwner(), base);
    EXPECT_FALSE(Storage->IsStored(aId));
    // A fresh copy carries its original's id, yet here the copy is stored and b's id is not. The
    // copy therefore got an id of its own, and an id remembered from before the edit no longer
    // finds the item.
    EXPECT_FALSE(Storage->IsStored(bId));
    EXPECT_TRUE(Storage->IsStored(copy->GetObjectId()));
    EXPECT_EQ(mirror->GetStorage(), nullptr);
    mirror->Destroy();
}

TEST_F(ModelMirrorSetTest, ResetDropsTheEdits) {
    TModelSet* base = SavedBase({"A", "B"}, false);
    TModelMirrorSet* mirror = MirrorOf(base);
    auto* copy = mirror->CheckOut(0);
    copy->SetName("A2");
    TModelObject::Create<TTestPart>(mirror, "N");
    // Drops the renamed copy and the new item together and shows the base's own objects again.
    // Nothing stored changes, so no transaction is needed.
    mirror->Reset();
    EXPECT_TRUE(mirror->IsEqualWithOrder(*base));
    EXPECT_EQ(Names(*base), (std::vector<std::string>{"A", "B"}));

    // A mirror without a base set takes any owner settings.
    TModelMirrorSet* detached = TModelMirrorSet::Create();
    detached->SetOwnerSet(base);
    EXPECT_EQ(detached->GetOwnerSet(), base);
    detached->Destroy();
    mirror->Destroy();
}

} // namespace
