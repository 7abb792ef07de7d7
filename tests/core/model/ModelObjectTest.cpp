#include "support/ModelFixture.h"

#include "core/database/objects/OBModification.h"
#include "core/database/objects/OBStorage.h"

using namespace kord;
using namespace kord::test;

namespace {

TEST_F(ModelTest, AnnouncementsHeldUnderTheLockComeOutOnceInOrder) {
    TAnnouncements announcements;
    TModelSet* doors = nullptr;
    TModelObject* door = nullptr;
    InTransaction([&] {
        doors = NewCollection(false);
        // A part changes its size while it is built: held until it is complete, then created first.
        std::vector<std::string> itemChanges;
        doors->SetOnItemChanged([&](TObject* item) {
            itemChanges.push_back(
                static_cast<TModelObject*>(item)->GetName() + " changed with lock " +
                std::to_string(static_cast<TModelObject*>(item)->GetNotificationLockCount()));
        });
        auto* part = TModelObject::Create<TTestPart>(doors, "part");
        EXPECT_EQ(announcements.Of(part), (TKinds{nmCreated, nmChanged}));
        EXPECT_EQ(itemChanges, (std::vector<std::string>{"part changed with lock 1"})) << "reported at once";
        doors->SetOnItemChanged(nullptr);
        door = TModelObject::Create(doors, "Door");
    });

    // A stored object: several changes under the lock make one announcement when the lock drops.
    announcements.Clear();
    InTransaction([&] {
        door->LockNotification();
        door->LockNotification();
        door->SetName("Front door");
        door->SetName("Back door");
        door->UnlockNotification();
        EXPECT_TRUE(announcements.Of(door).empty()) << "still held by the outer lock";
        door->UnlockNotification();
        door->UnlockNotification(); // never below none: nothing more
    });
    EXPECT_EQ(announcements.Of(door), (TKinds{nmChanged}));

    // Changed, then deleted after the lock: once each, in that order.
    announcements.Clear();
    TModelObject* gate = nullptr;
    InTransaction([&] { gate = TModelObject::Create(doors, "Gate"); });
    announcements.Clear();
    InTransaction([&] {
        gate->LockNotification();
        gate->SetName("Gate 1");
        gate->SetName("Gate 2");
        gate->UnlockNotification();
        gate->Destroy();
        EXPECT_EQ(announcements.Of(gate), (TKinds{nmChanged, nmDestroyed}));
    });

    // Changed and deleted under one lock: the object is being deleted when the lock drops, so only its
    // destruction goes out.
    announcements.Clear();
    InTransaction([&] {
        door->LockNotification();
        door->SetName("Side door");
        door->Destroy();
        EXPECT_TRUE(announcements.Of(door).empty());
        door->UnlockNotification();
        EXPECT_EQ(announcements.Of(door), (TKinds{nmDestroyed}));
    });
}

TEST_F(ModelTest, LoadedObjectsAnnounceNothingButObjectsOfOtherClientsAnnounceTheirCreation) {
    TModelObject* door = nullptr;
    InTransaction([&] {
        door = TModelObject::Create(nullptr, "Door");
        door->SetStorage(Storage.get());
    });
    const TObjectId id = door->GetObjectId();
    door->Get();
    door->Unget(); // nobody uses it: it leaves memory
    ASSERT_EQ(Storage->FindObject(id), nullptr);

    TAnnouncements announcements;
    auto* loaded = Storage->GetObjectAs<TModelObject>(id);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetName(), "Door");
    EXPECT_TRUE(announcements.Of(loaded).empty());

    // A new object in another client's change list, applied by the storage's writer thread.
    auto list = std::make_unique<TOBModificationList>(Storage.get());
    const TObjectId remoteId = TObjectId::Make(90000, 0);
    TOBModification& construction = list->AddModification();
    construction.PrepareToLoading(mkConstruction, remoteId, _ModelObject);
    construction.SetFieldValue(_ModelObject_Name, std::string("Remote door"));
    list->PrepareToLoading();
    Storage->RestoreModifications(std::move(list));
    ASSERT_TRUE(WaitFor([&] { return !announcements.With(nmCreated).empty(); }));
    Storage->lock(); // the writer's transaction is over once we hold the lock
    TOBPersistent* remote = Storage->FindObject(remoteId);
    ASSERT_NE(remote, nullptr);
    EXPECT_EQ(announcements.With(nmCreated), (std::vector<TObject*>{remote}));
    EXPECT_EQ(static_cast<TModelObject*>(remote)->GetName(), "Remote door");
    Storage->unlock();
}

// A model object with a set of its own, as a stored filter has its sets.
int32_t _TestHolder = -1, _TestHolder_Parts = -1;

class TTestHolder : public TModelObject {
public:
    static void InitMetadata() {
        RegisterModelClass<TTestHolder, TModelObject>(_TestHolder, "TTestHolder")
            .Object<TModelSet>(_TestHolder_Parts, &TTestHolder::FParts, "FParts");
    }
    TModelSet* GetParts() const { return FParts; }

protected:
    void DoCreate(TModelSet* set, const std::string& name) override {
        TModelObject::DoCreate(set, name);
        FParts = TModelSet::Create(this, _TestPart, false);
    }

private:
    TModelSet* FParts = nullptr;
};

TAutoInitMetadata<TTestHolder> TestHolderMetadata;

// An object that leaves memory takes its own sets and their own items along: nothing left in memory refers
// to it (a deletion's commit looks at every object in memory for references to what it deletes).
TEST_F(ModelTest, AnObjectLeavingMemoryTakesItsOwnSetsAndTheirItemsAlong) {
    TTestHolder* holder = nullptr;
    TModelObject* other = nullptr;
    InTransaction([&] {
        holder = TModelObject::CreateInStorage<TTestHolder>(Storage.get(), "Tessornet_01 doors");
        TModelObject::Create<TTestPart>(holder->GetParts(), "Front door");
        other = TModelObject::CreateInStorage<TTestPart>(Storage.get(), "Side door");
    });
    const TObjectId id = holder->GetObjectId();
    const TObjectId setId = holder->GetParts()->GetObjectId();
    const TObjectId partId = holder->GetParts()->GetItems(0)->GetObjectId();
    holder->Get();
    holder->Unget();
    EXPECT_EQ(Storage->FindObject(id), nullptr);
    EXPECT_EQ(Storage->FindObject(setId), nullptr);
    EXPECT_EQ(Storage->FindObject(partId), nullptr);
    const TObjectId otherId = other->GetObjectId();
    InTransaction([&] { other->Destroy(); });
    EXPECT_EQ(Storage->FindObject(otherId), nullptr);
}

TEST_F(ModelTest, UniqueNamesAreCheckedWhenAddedAndBeforeRenaming) {
    TModelSet* doors = nullptr;
    TModelObject* door = nullptr;
    TModelObject* gate = nullptr;
    InTransaction([&] {
        doors = NewCollection(true);
        door = TModelObject::Create(doors, "Door");
        gate = TModelObject::Create(doors, "Gate");
    });

    TOBTransactionScope scope(*Storage);
    const size_t objects = Storage->GetRegisteredCount();
    EXPECT_EQ(MessageOf([&] { TModelObject::Create(doors, "Door"); }), "Specified name already exists");
    EXPECT_EQ(Names(*doors), (std::vector<std::string>{"Door", "Gate"}));
    EXPECT_EQ(Storage->GetRegisteredCount(), objects) << "the refused object is gone";

    EXPECT_EQ(MessageOf([&] { gate->SetName("Door"); }), "Specified name already exists");
    EXPECT_EQ(gate->GetName(), "Gate");
    gate->SetName("Gate");
    gate->SetName("door"); // names differ in case: no clash
    EXPECT_EQ(gate->GetName(), "door");
    scope.Commit();
}

// A short set walks its items; a long one (the items after the first four pad it) looks names up in
// an index: both must answer alike.
TEST_F(ModelTest, NameChecks) {
    for (const int32_t padding : {0, 40}) {
        SCOPED_TRACE(padding);
        TOBTransactionScope scope(*Storage);
        TModelSet* doors = NewCollection(false);
        TModelObject* door = TModelObject::Create(doors, "Door");
        TModelObject* gate = TModelObject::Create(doors, "Gate");
        TModelObject::Create(doors, "Door[1]");
        TModelObject::Create(doors, "Дверь");
        for (int32_t i = 0; i < padding; ++i)
            TModelObject::Create(doors, "Tessornet_01 door " + std::to_string(i));

        struct TCase {
            std::string Name;
            bool IgnoreCase;
            bool Trim;
            bool Clash;
        };
        const std::vector<TCase> cases = {
            {"Door", false, false, true},    {"door", false, false, false}, {"door", true, false, true},
            {" Door ", false, false, false}, {" Door ", false, true, true}, {" door ", true, true, true},
            {"ДВЕРЬ", false, false, false},  {"ДВЕРЬ", true, false, true},  {"Doors", true, true, false},
        };
        for (const TCase& c : cases) {
            const std::string result =
                MessageOf([&] { doors->CheckNameEx(gate, c.Name, c.IgnoreCase, c.Trim); });
            EXPECT_EQ(result, c.Clash ? "Specified name already exists" : "(nothing raised)")
                << "\"" << c.Name << "\" ignoreCase " << c.IgnoreCase << " trim " << c.Trim;
        }
        EXPECT_EQ(MessageOf([&] { doors->CheckName(gate, "door"); }), "(nothing raised)");
        EXPECT_EQ(MessageOf([&] { doors->CheckName(door, "Door"); }), "(nothing raised)") << "itself";

        EXPECT_EQ(doors->MakeUniqueName("Door"), "Door[2]");
        EXPECT_EQ(doors->MakeUniqueName("Window"), "Window");
        EXPECT_EQ(doors->IndexByName("Door[1]"), 2);
        EXPECT_EQ(doors->IndexByName("door"), -1);
        EXPECT_EQ(doors->GetItemByName("Gate"), gate);
        EXPECT_EQ(doors->GetItemByName("gate"), nullptr);
        // Of two items with one name the first is found, also after they changed places.
        TModelObject* second = TModelObject::Create(doors, "Gate");
        EXPECT_EQ(doors->GetItemByName("Gate"), gate);
        doors->Swap(1, doors->GetCount() - 1);
        EXPECT_EQ(doors->GetItemByName("Gate"), second);
        scope.Commit();
    }
}

// What the index of a long set must follow: renames (also of items whose owner is another set),
// rolled back renames, deletions.
TEST_F(ModelTest, ALongSetWithUniqueNamesFollowsRenamesRollbacksAndDeletions) {
    TModelSet* doors = nullptr;
    TModelSet* shared = nullptr;
    std::vector<TModelObject*> items;
    InTransaction([&] {
        doors = NewCollection(true);
        shared = NewCollection(true);
        for (int32_t i = 0; i < 40; ++i) {
            items.push_back(TModelObject::Create(doors, "Door " + std::to_string(i)));
            shared->Add(items.back());
        }
    });
    const std::string clash = "Specified name already exists";
    const std::string none = "(nothing raised)";
    {
        TOBTransactionScope scope(*Storage);
        EXPECT_EQ(MessageOf([&] { TModelObject::Create(doors, "Door 7"); }), clash);
        items[7]->SetName("Exit");
        for (TModelSet* set : {doors, shared}) {
            EXPECT_EQ(MessageOf([&] { set->CheckName(items[1], "Exit"); }), clash);
            EXPECT_EQ(MessageOf([&] { set->CheckName(items[1], "Door 7"); }), none);
        }
    } // rolled back
    EXPECT_EQ(items[7]->GetName(), "Door 7");
    for (TModelSet* set : {doors, shared}) {
        EXPECT_EQ(MessageOf([&] { set->CheckName(items[1], "Door 7"); }), clash);
        EXPECT_EQ(MessageOf([&] { set->CheckName(items[1], "Exit"); }), none);
    }
    InTransaction([&] { items[8]->Destroy(); });
    EXPECT_EQ(MessageOf([&] { doors->CheckName(items[1], "Door 8"); }), none);
    EXPECT_EQ(MessageOf([&] { shared->CheckName(items[1], "Door 8"); }), none);
    EXPECT_EQ(doors->IndexByName("Door 9"), 8);
    InTransaction([&] { TModelObject::Create(doors, "Door 8"); });
    EXPECT_EQ(doors->IndexByName("Door 8"), 39);
}

// Renames are counted by the storage: an item without one, in a long stored set, must still be found
// under its new name.
TEST_F(ModelTest, ALongSetFollowsTheRenameOfAnItemWithoutStorage) {
    TModelSet* doors = nullptr;
    TModelObject* loose = TModelObject::Create(nullptr, "Loose door");
    InTransaction([&] {
        doors = NewCollection(true);
        for (int32_t i = 0; i < 40; ++i)
            TModelObject::Create(doors, "Door " + std::to_string(i));
        doors->Add(loose);
    });
    EXPECT_EQ(doors->IndexByName("Loose door"), 40);
    loose->SetName("Exit");
    EXPECT_EQ(doors->IndexByName("Exit"), 40);
    EXPECT_EQ(doors->IndexByName("Loose door"), -1);
    EXPECT_EQ(MessageOf([&] { doors->CheckName(nullptr, "Exit"); }), "Specified name already exists");
    InTransaction([&] { doors->Delete(loose); });
    TOBPersistent::FreeDetached(loose);
}

// A long set outside every storage (a site built in memory before it is stored) keeps its names
// indexed, and the index follows a rename of one of its items.
TEST_F(ModelTest, ALongSetWithoutStorageFollowsRenames) {
    TModelSet* doors = TModelSet::Create(nullptr, _ModelObject, true);
    std::vector<TModelObject*> items;
    for (int32_t i = 0; i < 40; ++i)
        items.push_back(TModelObject::Create(doors, "Door " + std::to_string(i)));
    const std::string clash = "Specified name already exists";
    EXPECT_EQ(MessageOf([&] { TModelObject::Create(doors, "Door 7"); }), clash);
    items[7]->SetName("Exit");
    EXPECT_EQ(MessageOf([&] { doors->CheckName(items[1], "Exit"); }), clash);
    EXPECT_EQ(MessageOf([&] { doors->CheckName(items[1], "Door 7"); }), "(nothing raised)");
    EXPECT_EQ(doors->IndexByName("Door 7"), -1);
    EXPECT_EQ(doors->IndexByName("Exit"), 7);
    doors->Destroy();
}

TEST_F(ModelTest, DeletingFromTheOwningSetFreesTheItemFromASharingSetItDoesNot) {
    TModelSet* owner = nullptr;
    TModelSet* sharing = nullptr;
    TModelObject* door = nullptr;
    InTransaction([&] {
        owner = NewCollection(true);
        sharing = NewCollection(false);
        door = TModelObject::Create(owner, "Door");
        sharing->Add(door);
    });
    const TObjectId id = door->GetObjectId();
    EXPECT_EQ(door->GetOwner(), owner);

    InTransaction([&] { sharing->Delete(door); });
    EXPECT_EQ(door->GetState(), osStoring);
    EXPECT_TRUE(owner->IsContain(door));

    InTransaction([&] {
        sharing->Add(door);
        owner->Delete(door);
        EXPECT_EQ(door->GetState(), osDestruction);
        EXPECT_EQ(door->GetOwner(), nullptr);
        EXPECT_FALSE(sharing->IsContain(door)) << "a deleted object leaves every set";
    });
    EXPECT_EQ(Storage->FindObject(id), nullptr);
    EXPECT_FALSE(Storage->IsStored(id));

    // Deleting the object itself takes it out of its owner.
    TModelObject* gate = nullptr;
    InTransaction([&] { gate = TModelObject::Create(owner, "Gate"); });
    const TObjectId gateId = gate->GetObjectId();
    InTransaction([&] { gate->Destroy(); });
    EXPECT_EQ(owner->GetCount(), 0);
    EXPECT_FALSE(Storage->IsStored(gateId));
}

TEST_F(ModelTest, OwningAssigningAndCloning) {
    TOBTransactionScope scope(*Storage);
    TModelSet* parts = NewCollection(false, _TestPart);
    TModelSet* spares = NewCollection(false, _TestPart);
    auto* a = TModelObject::Create<TTestPart>(parts, "A");
    auto* b = TModelObject::Create<TTestPart>(spares, "B");
    a->SetSize(1);
    b->SetSize(2);
    TModelSet* source = NewCollection(true, _TestPart);
    source->OwnObject(a); // taken from parts, not freed
    source->Add(b);       // only shared
    EXPECT_EQ(a->GetOwner(), source);
    EXPECT_EQ(parts->GetCount(), 0);
    EXPECT_EQ(a->GetState(), osConstruction);

    // Copies of what the source owns, the shared items themselves.
    TModelSet* clone = NewCollection(false, _TestPart);
    clone->Clone(source, false);
    EXPECT_TRUE(clone->GetUniqueNames());
    ASSERT_EQ(clone->GetCount(), 2);
    auto* copyOfA = clone->GetItemsAs<TTestPart>(0);
    EXPECT_NE(copyOfA, a);
    EXPECT_EQ(copyOfA->GetName(), "A");
    EXPECT_EQ(copyOfA->GetSize(), 1);
    EXPECT_EQ(copyOfA->GetOwner(), clone);
    EXPECT_EQ(copyOfA->GetStorage(), Storage.get());
    EXPECT_EQ(clone->GetItems(1), b);

    // With copyAll a shared item is copied too, into its own owner.
    TModelSet* deep = NewCollection(false, _TestPart);
    deep->Clone(source, true);
    auto* copyOfB = deep->GetItemsAs<TTestPart>(1);
    EXPECT_NE(copyOfB, b);
    EXPECT_EQ(copyOfB->GetSize(), 2);
    EXPECT_EQ(copyOfB->GetOwner(), spares);
    EXPECT_TRUE(spares->IsContain(copyOfB));

    // Assign: exactly the source's items, shared; an owned item that leaves is freed.
    TModelSet* target = NewCollection(false, _TestPart);
    auto* c = TModelObject::Create<TTestPart>(target, "C");
    target->Add(a);
    target->Assign(source);
    EXPECT_EQ(Names(*target), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(c->GetState(), osDestruction);
    EXPECT_EQ(a->GetOwner(), source);

    EXPECT_EQ(MessageOf([&] { target->Assign(nullptr); }), "Source object must be specified");
    EXPECT_EQ(MessageOf([&] { target->Clone(nullptr, false); }), "Source object must be specified");
    EXPECT_EQ(MessageOf([&] { a->Assign(nullptr); }), "Source object must be specified");
    scope.Commit();
}

TEST_F(ModelTest, SetsAsText) {
    TModelSet* set = TModelSet::Create(nullptr, _ModelObject, false);
    EXPECT_EQ(ModelObjectSetToString(set, 0, "<None>", ", "), "<None>");
    EXPECT_EQ(ModelObjectSetToString(nullptr, 0, "<None>", ", "), "<None>");
    for (const char* name : {"A", "B", "C"})
        TModelObject::Create(set, name);
    struct TCase {
        int32_t MaxLength;
        std::string Separator;
        std::string Text;
    };
    for (const TCase& c : std::vector<TCase>{{0, ", ", "A, B, C"},
                                             {2, ", ", "A, B, ..."},
                                             {4, ", ", "A, B, ..."},
                                             {5, ", ", "A, B, C"},
                                             {1, "; ", "A; ..."}})
        EXPECT_EQ(ModelObjectSetToString(set, c.MaxLength, "<None>", c.Separator), c.Text) << c.MaxLength;
    set->Destroy();
}

} // namespace
