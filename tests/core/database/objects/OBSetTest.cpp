/*
 * Checks the persistent object sets, TOBSet and TOBShortSet, against an in-memory storage: adding,
 * editing, comparing, sorted searching, growth, rollback and reloading. Objects and sets are first
 * saved through the fixture, then edited inside a transaction, and the outcome is read back as
 * names, numbers, lock counts or recorded events. An event log hooked to a set shows the order of
 * its callbacks and can refuse a change, while a set subclass counts comparisons to tell a cached
 * answer from a search. The longer cases repeat each edit on a plain vector and compare the set
 * with it. Edits need a running transaction, and a scope left without Commit rolls them back.
 */
#include "support/MemoryStorageFixture.h"

#include "core/database/base/OBException.h"
#include "core/database/objects/OBModification.h"
#include "core/database/objects/OBShortSet.h"
#include "core/database/objects/OBTransaction.h"

#include <algorithm>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace kord;
using namespace kord::test;

namespace {

// These ids start at -1 and are handed to RegisterClass below. The cases here also pass -1 where
// no class is meant, so an id must not be used before its class is registered.
int32_t _SetChildItem = -1;
int32_t _SetOtherItem = -1;
int32_t _NumberSet = -1;

// Adds nothing to TTestItem. It exists to be a descendant, which a set of test items must accept
// while lookups by class can still tell it apart.
class TSetChildItem : public TTestItem {
public:
    static void InitMetadata() { RegisterClass<TSetChildItem, TTestItem>(_SetChildItem, "TSetChildItem"); }
};

// Derives straight from TOBPersistent, so a set of test items must reject it. Never pass one to
// ItemName, which casts to TTestItem without checking.
class TSetOtherItem : public TOBPersistent {
public:
    static void InitMetadata() {
        RegisterClass<TSetOtherItem, TOBPersistent>(_SetOtherItem, "TSetOtherItem");
    }
};

// A set of test items ordered by number, counting the comparisons of its searches.
class TNumberSet : public TOBShortSet {
public:
    static void InitMetadata() { RegisterClass<TNumberSet, TOBShortSet>(_NumberSet, "TNumberSet"); }
    // The item class is set in the initializer given to New, so the set already accepts test items
    // when the caller gets it.
    static TNumberSet* Create(TOBStorage* storage) {
        return New<TNumberSet>(storage, [](TNumberSet& set) { set.SetItemClass(_TestItem); });
    }
    using TOBShortSet::FindItem;
    // Reset to 0 by the caller just before a lookup. If it is still 0 afterwards, the answer came
    // without comparing items.
    int Compares = 0;

protected:
    // The sign of the difference gives the order: numbers 4 and 10 yield -6, so 4 comes first. The
    // numbers used here run from -1 to 39, so the subtraction cannot overflow.
    int CompareObjects(TOBPersistent* a, TOBPersistent* b) override {
        ++Compares;
        return static_cast<TTestItem*>(a)->GetNumber() - static_cast<TTestItem*>(b)->GetNumber();
    }
};

// Being at namespace scope, these objects are constructed before the tests run. Nothing else here
// triggers the InitMetadata functions, so removing one would leave its class id at -1.
TAutoInitMetadata<TSetChildItem> SetChildItemMetadata;
TAutoInitMetadata<TSetOtherItem> SetOtherItemMetadata;
TAutoInitMetadata<TNumberSet> NumberSetMetadata;

// Null becomes "nil", so event texts and name lists can be built without a check by the caller.
// The cast is unchecked: the object must be a TTestItem or a descendant.
std::string ItemName(TOBPersistent* object) {
    return object ? static_cast<TTestItem*>(object)->GetName() : "nil";
}

// Reads by position, so order and duplicates both show: a set holding b once and c twice gives b,
// c, c.
std::vector<std::string> Names(TOBSet& set) {
    std::vector<std::string> names;
    for (int32_t i = 0; i < set.GetCount(); ++i)
        names.push_back(ItemName(set.GetItems(i)));
    return names;
}

// Like Names, but for cases where the sort order by number matters. It does not handle a null
// item.
std::vector<int32_t> Numbers(TOBSet& set) {
    std::vector<int32_t> numbers;
    for (int32_t i = 0; i < set.GetCount(); ++i)
        numbers.push_back(set.GetItemsAs<TTestItem>(i)->GetNumber());
    return numbers;
}

// Records the events of a set as "adding a", "added a", "deleting a", "deleted a".
struct TEventLog {
    // Grows until the caller clears it. The cases clear it before an edit whose events they want
    // to compare alone.
    std::vector<std::string> Events;
    // Refuses these actions.
    bool RefuseAdd = false;
    bool RefuseDelete = false;

    // Both handlers capture this log by pointer, so it must stay at its address for as long as the
    // set may still call them.
    void Attach(TOBSet& set) {
        // Runs before the change and answers through accept. The event is recorded even when the
        // answer is a refusal, so a refused deletion leaves "deleting a" with no "deleted a" after
        // it.
        set.SetOnModifying([this](TOBSet&, TOBPersistent* object, TOBSetModifyAction action, bool& accept) {
            Events.push_back((action == maAdd ? "adding " : "deleting ") + ItemName(object));
            if ((action == maAdd && RefuseAdd) || (action == maDelete && RefuseDelete)) accept = false;
        });
        // Runs once the change is made and has no accept argument, so nothing can be refused here.
        set.SetOnModify([this](TOBSet&, TOBPersistent* object, TOBSetModifyAction action) {
            Events.push_back((action == maAdd ? "added " : "deleted ") + ItemName(object));
        });
    }
};

// When nothing is raised it returns a marker text instead of failing, so the caller's comparison
// fails and prints that marker beside the expected message. Only exceptions derived from
// std::exception are caught.
std::string MessageOf(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(nothing raised)";
}

class OBSetTest : public MemoryStorageTest {
protected:
    // The set is created and filled in one transaction that has ended on return. A transaction the
    // caller starts later therefore covers just its own edits, and a rollback returns to exactly
    // these items.
    TOBShortSet* CreateSavedSet(int32_t itemClassId, const std::vector<TOBPersistent*>& items = {}) {
        TOBShortSet* set = nullptr;
        InTransaction([&] {
            set = TOBShortSet::Create(Storage.get(), itemClassId);
            for (TOBPersistent* item : items)
                set->Add(item);
        });
        return set;
    }
};

// The log is attached after the set was saved, so it starts empty and shows only the additions
// made here.
TEST_F(OBSetTest, AddingChecksTheElementClassAndIgnoresHeldObjects) {
    TTestItem* a = CreateSaved("a");
    TOBShortSet* set = CreateSavedSet(_TestItem);
    TEventLog log;
    log.Attach(*set);
    TOBTransactionScope scope(*Storage);

    EXPECT_TRUE(set->Add(a));
    EXPECT_EQ(log.Events, (std::vector<std::string>{"adding a", "added a"}));
    log.Events.clear();
    // Adding a held object counts as success, but it fires neither handler and takes no second
    // place. Only Insert and SetItem can make duplicates.
    EXPECT_TRUE(set->Add(a)) << "already held";
    EXPECT_TRUE(log.Events.empty());
    EXPECT_EQ(set->GetCount(), 1);

    // A descendant of the item class is welcome; anything else is not.
    auto* child = TOBPersistent::New<TSetChildItem>(Storage.get());
    auto* other = TOBPersistent::New<TSetOtherItem>(Storage.get());
    EXPECT_TRUE(set->Add(child));
    EXPECT_EQ(MessageOf([&] { set->Add(other); }),
              "Invalid element class - TTestItem expected but TSetOtherItem used");
    EXPECT_EQ(MessageOf([&] { set->Add(nullptr); }),
              "Invalid element class - TTestItem expected but nil used");
    // With -1 as item class the set accepts no element, not even a TTestItem, and the message
    // shows the expected class as nil.
    TOBShortSet* classless = TOBShortSet::Create(Storage.get(), -1);
    EXPECT_EQ(MessageOf([&] { classless->Add(a); }),
              "Invalid element class - nil expected but TTestItem used");

    // A set argument adds its items, all or nothing.
    TOBShortSet* source = TOBShortSet::Create(Storage.get(), _TestItem);
    TTestItem* b = TTestItem::Create(Storage.get(), "b");
    source->Add(a);
    source->Add(b);
    // The set holds a and child, the source a and b. Only b is new, so the count goes from 2 to 3
    // and not to 4.
    EXPECT_TRUE(set->Add(source));
    EXPECT_EQ(set->GetCount(), 3);
    EXPECT_TRUE(set->IsContain(b));
    TOBShortSet* mixed = TOBShortSet::Create(Storage.get(), _SetOtherItem);
    mixed->Add(other);
    // The whole source set is rejected for its elements' class. This message is the short one,
    // without the class names that a single object gets.
    EXPECT_EQ(MessageOf([&] { set->Add(mixed); }), "Invalid element class");
    EXPECT_FALSE(set->IsContain(other));

    // Refused by OnModifying: no exception, just false.
    log.RefuseAdd = true;
    TTestItem* c = TTestItem::Create(Storage.get(), "c");
    EXPECT_FALSE(set->Add(c));
    EXPECT_FALSE(set->IsContain(c));
    // Without this call the scope would undo everything above when it is left.
    scope.Commit();
}

// A refused deletion raises, unlike a refused addition, which returns false. Deleting by index and
// by object must behave alike here.
TEST_F(OBSetTest, RefusedAndInvalidDeletions) {
    TTestItem* a = CreateSaved("a");
    TOBShortSet* set = CreateSavedSet(_TestItem, {a});
    TEventLog log;
    log.Attach(*set);
    TOBTransactionScope scope(*Storage);

    log.RefuseDelete = true;
    EXPECT_EQ(MessageOf([&] { set->Delete(0); }), "Cannot delete TestItem");
    EXPECT_EQ(MessageOf([&] { set->DeleteObject(a); }), "Cannot delete TestItem");
    EXPECT_EQ(Names(*set), (std::vector<std::string>{"a"}));
    // Each of the two attempts asked the handler anew, and neither got as far as a "deleted"
    // event.
    EXPECT_EQ(log.Events, (std::vector<std::string>{"deleting a", "deleting a"}));

    // With one item held, -1 and 1 are the nearest wrong indexes on either side. RefuseDelete is
    // still on, so getting ecInvalidIndex shows that the range is checked before the handler's
    // refusal can count.
    for (int32_t index : {-1, 1}) {
        try {
            set->Delete(index);
            ADD_FAILURE() << "Delete(" << index << ") raised nothing";
        } catch (const TOBException& e) {
            EXPECT_EQ(e.Code(), ecInvalidIndex);
            EXPECT_STREQ(e.what(), "Invalid index");
        }
    }
    EXPECT_EQ(set->GetCount(), 1);

    log.RefuseDelete = false;
    log.Events.clear();
    set->Delete(0);
    EXPECT_EQ(log.Events, (std::vector<std::string>{"deleting a", "deleted a"}));
    EXPECT_TRUE(set->GetIsEmpty());
    set->DeleteObject(a); // absent: nothing
    scope.Commit();
}

// Follows one set through insertion, exchange and replacement. Each step starts from the order the
// previous one left, so moving a step changes the expected names below it.
TEST_F(OBSetTest, EditingAShortSet) {
    TTestItem* a = CreateSaved("a");
    TTestItem* b = CreateSaved("b");
    TTestItem* c = CreateSaved("c");
    TOBShortSet* set = CreateSavedSet(_TestItem, {a, b});
    TEventLog log;
    log.Attach(*set);
    TOBTransactionScope scope(*Storage);

    EXPECT_TRUE(set->Insert(c, 0));
    EXPECT_EQ(Names(*set), (std::vector<std::string>{"c", "a", "b"}));
    // A cache of the items by position is current while the version stands: an exchange moves it on.
    const uint64_t version = set->GetItemsVersion();
    // Turns c, a, b into b, a, c. Item c, inserted last, moves from place 0 to 2, and a remembered
    // index for it would now be wrong unless the exchange corrected it.
    set->Swap(0, 2);
    EXPECT_EQ(Names(*set), (std::vector<std::string>{"b", "a", "c"}));
    EXPECT_EQ(set->IndexOf(c), 2) << "the cached index follows its item";
    EXPECT_NE(set->GetItemsVersion(), version);

    // Taken while a and c each hold one place in the set, so the replacement below should shift
    // each count by exactly one.
    const int32_t lockA = a->GetLockCount();
    const int32_t lockC = c->GetLockCount();
    log.Events.clear();
    set->SetItem(1, c); // a leaves, c is now held twice
    // Both questions come before both reports: the handlers are asked about the removal and the
    // addition before either is announced as done.
    EXPECT_EQ(log.Events, (std::vector<std::string>{"deleting a", "adding c", "deleted a", "added c"}));
    EXPECT_EQ(Names(*set), (std::vector<std::string>{"b", "c", "c"}));
    EXPECT_EQ(a->GetLockCount(), lockA - 1);
    // Locks are counted by place and not by distinct item: c now stands at places 1 and 2 and is
    // locked once for each.
    EXPECT_EQ(c->GetLockCount(), lockC + 1);

    // Refusals, by TOBException code.
    TOBShortSet* sorted = TOBShortSet::Create(Storage.get(), _TestItem);
    sorted->Add(a);
    sorted->SetSorted(true);
    // The set holds b, c, c here. Insert may use places 0 to 3, so 4 is the first bad one, while
    // SetItem, Swap and GetItems stop at 2. The sorted set holds a single item, so Swap(0, 1) also
    // shows that the sorted rule is tested before the range.
    const std::vector<std::pair<std::function<void()>, TOBErrorCode>> cases = {
        {[&] { sorted->Insert(b, 0); }, ecCannotPerformOnSortedSet},
        {[&] { sorted->SetItem(0, b); }, ecCannotPerformOnSortedSet},
        {[&] { sorted->Swap(0, 1); }, ecCannotPerformOnSortedSet},
        {[&] { set->Insert(a, 4); }, ecInvalidIndex},
        {[&] { set->Insert(a, -1); }, ecInvalidIndex},
        {[&] { set->Insert(nullptr, 0); }, ecCannotAddNullObject},
        {[&] { set->SetItem(3, a); }, ecInvalidIndex},
        {[&] { set->SetItem(0, nullptr); }, ecCannotAddNullObject},
        {[&] { set->Swap(0, 3); }, ecInvalidIndex},
        {[&] { set->GetItems(3); }, ecInvalidIndex},
        {[&] { set->SetItemClass(HighClassId() + 1); }, ecInvalidItemClass},
    };
    // An action that raises nothing is reported with its number and the loop goes on, so one run
    // shows every failing case.
    for (size_t i = 0; i < cases.size(); ++i) {
        try {
            cases[i].first();
            ADD_FAILURE() << "case " << i << " raised nothing";
        } catch (const TOBException& e) {
            EXPECT_EQ(e.Code(), cases[i].second) << "case " << i;
        }
    }
    // The refused calls must have changed neither the items nor the item class.
    EXPECT_EQ(Names(*set), (std::vector<std::string>{"b", "c", "c"}));
    EXPECT_EQ(set->GetItemClass(), _TestItem);
    scope.Commit();
}

// A long set finds its items through their positions in a hash table: after every kind of edit, and
// after a rollback, it must answer as a walk would (a duplicate at its first place, none for an item it
// does not hold).
TEST_F(OBSetTest, ALongSetFindsItsItemsAfterEveryKindOfEdit) {
    // The set receives the first 40 of these 60. The other 20 keep lookups of absent items in play
    // from the first step.
    std::vector<TTestItem*> items;
    for (int32_t i = 0; i < 60; ++i)
        items.push_back(CreateSaved("item " + std::to_string(i)));
    TOBShortSet* set = nullptr;
    InTransaction([&] {
        set = TOBShortSet::Create(Storage.get(), _TestItem);
        // With shared objects, an item taken out of the set is not destroyed, so later steps can
        // pick it again.
        set->SetSharedObjects(true);
        for (int32_t i = 0; i < 40; ++i)
            set->Add(items[i]);
    });
    const std::vector<TOBPersistent*> saved(items.begin(), items.begin() + 40);
    // An item held once is found at its place; one held twice at one of its places (the last one
    // added or found, as the set remembers it).
    const auto check = [&](const std::vector<TOBPersistent*>& expected, int32_t step) {
        // A failed ASSERT leaves only this lambda, not the test. Equal counts also keep
        // expected[index] below within the vector for an index the set returns.
        ASSERT_EQ(set->GetCount(), static_cast<int32_t>(expected.size())) << step;
        for (TTestItem* item : items) {
            // The linear search over the vector is the reference answer. It gives the first match,
            // which is the only possible place when the item occurs once.
            const auto at = std::find(expected.begin(), expected.end(), item);
            const int32_t index = set->IndexOf(item);
            if (std::count(expected.begin(), expected.end(), item) > 1)
                EXPECT_TRUE(index >= 0 && expected[index] == item)
                    << "step " << step << " " << item->GetName();
            else
                EXPECT_EQ(index, at == expected.end() ? -1 : static_cast<int32_t>(at - expected.begin()))
                    << "step " << step << " " << item->GetName();
        }
    };
    std::vector<TOBPersistent*> expected = saved;
    // The fixed seed yields the same sequence on each run, so the step number in a failure message
    // can be reproduced.
    std::mt19937 random(42);
    const auto pick = [&] { return items[random() % items.size()]; };
    {
        TOBTransactionScope scope(*Storage);
        for (int32_t step = 0; step < 400; ++step) {
            const auto count = static_cast<int32_t>(expected.size());
            // Of the seven outcomes two add, one inserts, two remove, one exchanges and one, the
            // default, replaces. The set thus keeps changing size in both directions around its
            // starting 40.
            switch (random() % 7) {
            case 0:
            case 1: {
                TTestItem* item = pick();
                set->Add(item);
                // The model must ignore an item it already has, because Add does.
                if (std::find(expected.begin(), expected.end(), item) == expected.end())
                    expected.push_back(item);
                break;
            }
            case 2: { // may hold an item twice
                // The end is a valid place for an insertion, hence count + 1: with 40 items the
                // result lies between 0 and 40.
                const auto at = static_cast<int32_t>(random() % (count + 1));
                TTestItem* item = pick();
                set->Insert(item, at);
                expected.insert(expected.begin() + at, item);
                break;
            }
            case 3:
                // Guards the modulo below: an empty set would make it a division by zero.
                if (count > 0) {
                    const auto at = static_cast<int32_t>(random() % count);
                    set->Delete(at);
                    expected.erase(expected.begin() + at);
                }
                break;
            case 4: {
                TTestItem* item = pick();
                // With a duplicate, the set decides which place it remembers. Asking before the
                // deletion tells the model which one goes; erasing the first match instead could
                // remove a different place and make the two diverge.
                const int32_t at = set->IndexOf(item);
                set->Delete(item);
                if (at >= 0) expected.erase(expected.begin() + at);
                break;
            }
            case 5:
                // An exchange needs two items. The two places may still come out equal, and then
                // nothing may change.
                if (count > 1) {
                    const auto i = static_cast<int32_t>(random() % count);
                    const auto j = static_cast<int32_t>(random() % count);
                    set->Swap(i, j);
                    std::swap(expected[i], expected[j]);
                }
                break;
            default:
                if (count > 0) {
                    const auto at = static_cast<int32_t>(random() % count);
                    TTestItem* item = pick();
                    set->SetItem(at, item);
                    // SetItem does not look for the item elsewhere in the set, so this too can
                    // create a duplicate, or remove one by overwriting it.
                    expected[at] = item;
                }
                break;
            }
            // Comparing after each step pins a failure to the edit that caused it, not to a later
            // one.
            check(expected, step);
        }
    } // rolled back
    // The step number -1 marks the comparison made after the rollback. All 60 items are looked up
    // again, so a place left over from an undone edit would show.
    check(saved, -1);
}

// Walks through the empty, reordered, larger and sorted cases of set comparison, then the lookups
// by id and class on the same two sets.
TEST_F(OBSetTest, Comparisons) {
    TTestItem* a = CreateSaved("a");
    TTestItem* b = CreateSaved("b");
    TTestItem* c = CreateSaved("c");
    TOBTransactionScope scope(*Storage);
    TOBShortSet* first = TOBShortSet::Create(Storage.get(), _TestItem);
    TOBShortSet* second = TOBShortSet::Create(Storage.get(), _TestItem);
    // Calls through this reference choose among the members TOBSet declares, calls through first
    // among those of TOBShortSet. Both ways of calling IsEqual are covered that way.
    TOBSet& firstSet = *first;

    EXPECT_FALSE(firstSet.IsEqual(*second)) << "two empty sets are not equal";
    // Empty sets are equal only in the comparison with order. The other three questions are
    // answered with no, so code that treats two empty sets as equal must ask the right one.
    EXPECT_TRUE(first->IsEqualWithOrder(*second));
    EXPECT_FALSE(first->IsInclude(*second));
    EXPECT_FALSE(first->IsContainItemOfSet(*second));

    first->Add(a);
    first->Add(b);
    second->Add(b);
    second->Add(a);
    EXPECT_TRUE(firstSet.IsEqual(*second));
    EXPECT_TRUE(first->IsEqual(*second));
    // The sets hold a, b and b, a: the same members, but not at the same places.
    EXPECT_FALSE(first->IsEqualWithOrder(*second));
    second->Add(c);
    EXPECT_FALSE(firstSet.IsEqual(*second));
    EXPECT_FALSE(first->IsInclude(*second));
    EXPECT_TRUE(second->IsInclude(*first));
    EXPECT_TRUE(first->IsContainItemOfSet(*second));

    // Two sorted short sets must hold the same references in the same order; one unsorted set is
    // looked up item by item.
    second->Delete(c);
    // From here one set is sorted and the other is not, and the comparison must give the same
    // answer from either side.
    first->SetSorted(true);
    EXPECT_TRUE(first->IsEqual(*second));
    EXPECT_TRUE(second->IsEqual(*first));
    second->SetSorted(true);
    EXPECT_TRUE(first->IsEqual(*second));
    // Removes a and adds c, so both sets again have two items. Their contents, not their counts,
    // must tell them apart.
    second->DeleteObject(a);
    second->Add(c);
    EXPECT_FALSE(first->IsEqual(*second));

    // Lookups by id and by class.
    auto* child = TOBPersistent::New<TSetChildItem>(Storage.get());
    first->Add(child);
    EXPECT_EQ(first->IndexById(child->GetObjectId()), first->IndexOf(child));
    EXPECT_EQ(first->IndexById(EmptyObjectId), -1);
    EXPECT_EQ(first->IndexById(c->GetObjectId()), -1);
    // The set holds a, b and child. Counting by TTestItem includes the descendant, which gives 3,
    // while the descendant's own class gives 1.
    EXPECT_EQ(first->CountObjectOfClass(_TestItem), 3);
    EXPECT_EQ(first->CountObjectOfClass(_SetChildItem), 1);
    EXPECT_FALSE(second->IsContainObjectOfClass(_SetChildItem));
    // The index is both where the search stands and where it reports. Starting from -1 finds the
    // only child, and the second call goes on from there and finds no other.
    int32_t index = -1;
    TOBPersistent* found = nullptr;
    EXPECT_TRUE(first->FindObject(_SetChildItem, index, found));
    EXPECT_EQ(found, child);
    EXPECT_FALSE(first->FindObject(_SetChildItem, index, found));
    scope.Commit();
}

TEST_F(OBSetTest, SortedSearchAndItsCache) {
    // Numbers 0, 2, ..., 38 in a scrambled order; the odd ones are probes that are never held.
    std::vector<int32_t> numbers;
    // As 7 and 20 share no factor, (i * 7) % 20 takes each value from 0 to 19 once. Doubled, the
    // series begins 0, 14, 28, 2.
    for (int32_t i = 0; i < 20; ++i)
        numbers.push_back((i * 7) % 20 * 2);
    TOBTransactionScope scope(*Storage);
    std::vector<TTestItem*> items;
    for (int32_t number : numbers)
        items.push_back(TTestItem::Create(Storage.get(), std::to_string(number), number));

    // Sorting an unsorted set, and adding to a sorted one, both give the order of CompareObjects.
    TNumberSet* sortedLater = TNumberSet::Create(Storage.get());
    TNumberSet* sortedFirst = TNumberSet::Create(Storage.get());
    // This set is sorted while still empty, so each Add must find the right place itself. The
    // other set is filled first and ordered in one go.
    sortedFirst->SetSorted(true);
    for (TTestItem* item : items) {
        sortedLater->Add(item);
        sortedFirst->Add(item);
    }
    const uint64_t version = sortedLater->GetItemsVersion();
    sortedLater->SetSorted(true);
    EXPECT_NE(sortedLater->GetItemsVersion(), version) << "the items moved";
    std::vector<int32_t> expected = numbers;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Numbers(*sortedLater), expected);
    EXPECT_EQ(Numbers(*sortedFirst), expected);

    TNumberSet& set = *sortedFirst;
    // The probes are -1, 1, 3 up to 39, one for each gap and both ends. Probe 7 belongs at place
    // 4, after 0, 2, 4 and 6; -1 gives 0 and 39 gives 20, just past the last item.
    for (int32_t probe = -1; probe <= 39; probe += 2) {
        TTestItem* absent = TTestItem::Create(Storage.get(), "probe", probe);
        int32_t index = -1;
        EXPECT_FALSE(set.FindItem(absent, index));
        EXPECT_EQ(index, (probe + 1) / 2) << "insertion place of " << probe;
        absent->Destroy();
    }
    for (int32_t i = 0; i < set.GetCount(); ++i) {
        TOBPersistent* held = set.GetItems(i);
        // Clearing the cache forces the next lookup to search. That search fills the cache again,
        // so the repeated lookup below must need no comparison.
        set.ClearCache();
        EXPECT_EQ(set.IndexOf(held), i);
        set.Compares = 0;
        EXPECT_EQ(set.IndexOf(held), i);
        EXPECT_EQ(set.Compares, 0) << "answered by the cache";
    }

    // A removed cached item is searched afresh.
    TOBPersistent* removed = set.GetItems(5);
    // Makes the item with number 10 the remembered one before it is deleted, so a stale cache
    // would still claim to hold it at place 5.
    EXPECT_EQ(set.IndexOf(removed), 5);
    set.Delete(5);
    set.Compares = 0;
    int32_t index = -1;
    EXPECT_FALSE(set.FindItem(removed, index));
    // The five smaller numbers 0 to 8 are still there, so 10 would go back to place 5, now taken
    // by 12.
    EXPECT_EQ(index, 5);
    EXPECT_GT(set.Compares, 0);

    // The cache of an item after the removed one follows the shift.
    TOBPersistent* last = set.GetItems(set.GetCount() - 1);
    // With 19 items left, the last is remembered at place 18. Deleting the first item must turn
    // that into 17 without a new search.
    EXPECT_EQ(set.IndexOf(last), set.GetCount() - 1);
    set.Delete(0);
    set.Compares = 0;
    EXPECT_EQ(set.IndexOf(last), set.GetCount() - 1);
    EXPECT_EQ(set.Compares, 0);

    // An empty sorted set answers place 0.
    TNumberSet* empty = TNumberSet::Create(Storage.get());
    empty->SetSorted(true);
    // The index still holds 5 from the search above, so reading 0 afterwards proves that the empty
    // set really wrote it.
    EXPECT_FALSE(empty->FindItem(items[0], index));
    EXPECT_EQ(index, 0);
    scope.Commit();
}

TEST_F(OBSetTest, GrowAndAllocCounts) {
    TOBTransactionScope scope(*Storage);
    TOBShortSet* set = TOBShortSet::Create(Storage.get(), _TestItem);
    EXPECT_EQ(set->GetGrowCount(), 10);
    // Zero and negative steps are ignored without an error, and the default of 10 stays.
    set->SetGrowCount(0);
    set->SetGrowCount(-3);
    EXPECT_EQ(set->GetGrowCount(), 10);
    set->SetGrowCount(3);
    EXPECT_EQ(set->GetGrowCount(), 3);

    std::vector<int32_t> allocs;
    for (int i = 0; i < 4; ++i) {
        set->Add(TTestItem::Create(Storage.get(), "x"));
        allocs.push_back(set->GetAllocCount());
    }
    // The first item reserves room for three, and the fourth needs a second step of three.
    EXPECT_EQ(allocs, (std::vector<int32_t>{3, 3, 3, 6}));
    set->SetAllocCount(20);
    EXPECT_EQ(set->GetAllocCount(), 20);
    set->SetAllocCount(5);
    EXPECT_EQ(set->GetAllocCount(), 20) << "never shrinks";
    EXPECT_EQ(set->GetCount(), 4);

    // A large set must not grow by the small step alone: that copies every item again and again.
    std::set<int32_t> capacities;
    // The count goes from 4 to 604, starting with room for 20. Steps of 3 would pass through
    // nearly 200 capacities, so staying under 15 requires steps that grow with the set.
    for (int i = 0; i < 600; ++i) {
        set->Add(TTestItem::Create(Storage.get(), "y"));
        capacities.insert(set->GetAllocCount());
    }
    EXPECT_LT(capacities.size(), 15u);
    scope.Commit();
}

TEST_F(OBSetTest, DeleteFromSetsReachesTheRingsOfTheClassAndItsAncestors) {
    TSetChildItem* child = nullptr;
    TTestItem* plain = nullptr;
    TOBShortSet *itemSet = nullptr, *childSet = nullptr, *changedSet = nullptr, *detachedSet = nullptr,
                *foreignSet = nullptr;
    // A second storage with its own transaction. Its set may hold an object of the first storage,
    // but a deletion there does not reach it.
    TOBMemoryStorage foreign;
    InTransaction([&] {
        child = TOBPersistent::New<TSetChildItem>(Storage.get());
        plain = TTestItem::Create(Storage.get(), "plain");
        itemSet = TOBShortSet::Create(Storage.get(), _TestItem);
        childSet = TOBShortSet::Create(Storage.get(), _SetChildItem);
        // Created for one class and moved to another: out of every ring from then on.
        changedSet = TOBShortSet::Create(Storage.get(), _SetOtherItem);
        changedSet->SetItemClass(_TestItem);
        // With no storage, the set is still found when an item it holds is deleted, as the check
        // on it below shows.
        detachedSet = TOBShortSet::Create(nullptr, _TestItem);
        for (TOBSet* set : {itemSet, childSet, changedSet, detachedSet})
            set->Add(child);
        for (TOBSet* set : {itemSet, changedSet})
            set->Add(plain);
    });
    {
        TOBTransactionScope scope(foreign);
        foreignSet = TOBShortSet::Create(&foreign, _TestItem);
        foreignSet->Add(child);
        scope.Commit();
    }

    auto& transaction = Storage->GetTransaction();
    // Started by hand and not through a scope, because the case looks at the sets both during the
    // transaction and after its rollback.
    transaction.Start();
    child->Destroy();
    EXPECT_FALSE(itemSet->IsContain(child)) << "ring of the ancestor class";
    EXPECT_FALSE(childSet->IsContain(child)) << "ring of the class";
    EXPECT_FALSE(detachedSet->IsContain(child)) << "a set of no storage";
    EXPECT_TRUE(foreignSet->IsContain(child)) << "a set of another storage";
    EXPECT_TRUE(changedSet->IsContain(child)) << "a set that left the registry";
    // This object has the ancestor class itself, so the set of test items must lose it, while the
    // moved set again keeps it.
    plain->Destroy();
    EXPECT_FALSE(itemSet->IsContain(plain));
    EXPECT_TRUE(changedSet->IsContain(plain));
    transaction.Rollback();

    // The rollback brings the objects back into the sets they were removed from.
    EXPECT_TRUE(itemSet->IsContain(child));
    EXPECT_TRUE(childSet->IsContain(child));
    EXPECT_TRUE(itemSet->IsContain(plain));
    // The moved set never lost its two items, so the rollback must not add them a second time.
    EXPECT_EQ(changedSet->GetCount(), 2);

    // A set created with the class is reached; the moved one is not.
    InTransaction([&] {
        TOBShortSet* fresh = TOBShortSet::Create(Storage.get(), _TestItem);
        fresh->Add(plain);
        changedSet->Delete(plain); // or the commit would find a reference to a deleted object
        plain->Destroy();
        EXPECT_FALSE(fresh->IsContain(plain));
        EXPECT_FALSE(itemSet->IsContain(plain));
    });
    // The set belongs to no storage, so the test destroys it itself, outside a transaction.
    detachedSet->Destroy();
}

TEST_F(OBSetTest, ADeletedGarbageObjectLeavesItsSets) {
    TTestItem* a = CreateSaved("a");
    TOBShortSet* set = CreateSavedSet(_TestItem, {a});
    a->Get();
    // The use count falls back to 0 and the object turns to garbage, but the set's lock keeps it
    // in memory.
    a->Unget();
    ASSERT_TRUE(a->IsGarbage());
    ASSERT_EQ(Storage->FindObject(a->GetObjectId()), a) << "held by the set";
    TOBTransactionScope scope(*Storage);
    // Deleting an object already marked as garbage must still take it out of the sets, or the
    // commit would meet a reference to it.
    a->Destroy();
    EXPECT_TRUE(set->GetIsEmpty());
    EXPECT_NO_THROW(scope.Commit()) << "no reference to the deleted object is left";
}

TEST_F(OBSetTest, AnOwningSetDestroysRemovedItems) {
    TTestItem* owned = CreateSaved("owned");
    TTestItem* shared = CreateSaved("shared");
    TOBShortSet* owner = CreateSavedSet(_TestItem, {owned});
    TOBShortSet* sharer = CreateSavedSet(_TestItem, {shared});
    // Copied now because the object itself may be gone when its absence from the storage is
    // checked.
    const TObjectId ownedId = owned->GetObjectId();
    {
        // Taken outside the transaction, so the guard still holds the object while its state is
        // read and while the commit runs.
        TOBUseGuard guard(owned);
        InTransaction([&] {
            owner->SetSharedObjects(false);
            EXPECT_FALSE(owner->GetSharedObjects());
            // The same call on two sets: the owning one destroys the item it loses, the sharing
            // one merely lets go of it.
            owner->Delete(owned);
            sharer->Delete(shared);
            EXPECT_EQ(owned->GetState(), osDestruction);
            EXPECT_EQ(shared->GetState(), osStoring);
        });
    }
    EXPECT_FALSE(Storage->IsStored(ownedId));
    EXPECT_TRUE(Storage->IsStored(shared->GetObjectId()));
}

TEST_F(OBSetTest, RollbackRestoresItemsAndTheirLocks) {
    TTestItem* a = CreateSaved("a");
    TTestItem* b = CreateSaved("b");
    TOBShortSet* set = CreateSavedSet(_TestItem, {a});
    // Includes the lock the saved set holds on a. The count for b includes none from this set.
    const int32_t lockA = a->GetLockCount();
    const int32_t lockB = b->GetLockCount();

    auto& transaction = Storage->GetTransaction();
    transaction.Start();
    set->Add(b);
    set->Delete(a);
    EXPECT_EQ(a->GetLockCount(), lockA - 1);
    EXPECT_EQ(b->GetLockCount(), lockB + 1);
    transaction.Rollback();
    EXPECT_EQ(Names(*set), (std::vector<std::string>{"a"}));
    EXPECT_EQ(a->GetLockCount(), lockA);
    EXPECT_EQ(b->GetLockCount(), lockB);

    // Deleting the set itself, undone: items back, and the set back in its ring.
    transaction.Start();
    set->Destroy();
    EXPECT_EQ(a->GetLockCount(), lockA - 1);
    transaction.Rollback();
    EXPECT_EQ(set->GetState(), osStoring);
    EXPECT_EQ(Names(*set), (std::vector<std::string>{"a"}));
    EXPECT_EQ(a->GetLockCount(), lockA);
    // Deleting a must empty the set. This works only if the undone deletion put the set back where
    // deletions of its items are looked up.
    InTransaction([&] { a->Destroy(); });
    EXPECT_TRUE(set->GetIsEmpty());
}

TEST_F(OBSetTest, ASetLeavesMemoryAndIsLoadedAgain) {
    TTestItem* a = CreateSaved("a");
    TTestItem* b = CreateSaved("b");
    // The items are given in the reverse of their creation order, so a reload that sorted by id
    // would be noticed.
    TOBShortSet* set = CreateSavedSet(_TestItem, {b, a});
    InTransaction([&] {
        set->SetGrowCount(4);
        set->SetSharedObjects(false);
    });
    const TObjectId id = set->GetObjectId();
    const int32_t lockA = a->GetLockCount();

    set->Get();
    // Nothing else uses or locks the set, so it leaves memory here. The pointer must not be used
    // from now on; the id saved above is what finds it again.
    set->Unget();
    ASSERT_EQ(Storage->FindObject(id), nullptr);
    EXPECT_EQ(a->GetLockCount(), lockA - 1) << "the set let go of its items";

    auto* loaded = Storage->GetObjectAs<TOBShortSet>(id);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetItemClass(), _TestItem);
    EXPECT_EQ(Names(*loaded), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(loaded->GetGrowCount(), 4);
    EXPECT_FALSE(loaded->GetSharedObjects());
    // Loading takes a new lock on the item in place of the one given up.
    EXPECT_EQ(a->GetLockCount(), lockA);

    // Loaded into its ring: a deleted item leaves it.
    InTransaction([&] { b->Destroy(); });
    EXPECT_EQ(Names(*loaded), (std::vector<std::string>{"a"}));
}

TEST_F(OBSetTest, ObjectIdListsForInClauses) {
    TTestItem* a = CreateSaved("a");
    TSetChildItem* child = nullptr;
    InTransaction([&] { child = TOBPersistent::New<TSetChildItem>(Storage.get()); });
    TOBShortSet* set = CreateSavedSet(_TestItem, {a, child});
    const std::string idA = std::to_string(a->GetObjectId().Value);
    const std::string idChild = std::to_string(child->GetObjectId().Value);

    // The value -1 means no filter here and gives all ids in set order. Filtering by TTestItem
    // gives the same list, since descendants count as well.
    EXPECT_EQ(set->GetItemObjectIdList(-1), idA + "," + idChild);
    EXPECT_EQ(set->GetItemObjectIdList(_TestItem), idA + "," + idChild);
    EXPECT_EQ(set->GetItemObjectIdList(_SetChildItem), idChild);
    EXPECT_EQ(set->GetItemObjectIdListExceptClass(_SetChildItem), idA);
    // With -1 nothing is listed, unlike in GetItemObjectIdList, where it lets everything through.
    EXPECT_EQ(set->GetItemObjectIdListExceptClass(-1), "");

    // Unsaved objects have negative ids.
    TOBTransactionScope scope(*Storage);
    TTestItem* fresh = TTestItem::Create(Storage.get(), "fresh");
    set->Add(fresh);
    // Makes sure the id really is temporary; otherwise the list below would not cover an id with a
    // minus sign.
    ASSERT_TRUE(fresh->GetObjectId().IsTemporary());
    EXPECT_EQ(set->GetItemObjectIdListExceptClass(_SetChildItem),
              idA + "," + std::to_string(fresh->GetObjectId().Value));
}

} // namespace

// An edit of a long set is recorded from the item before the first one it touches on, not as the whole
// list: a rollback gives the items back exactly, and the saved set, read again, holds the new ones.
TEST_F(OBSetTest, AnEditOfALongSetIsRecordedFromWhereItBeginsAndUndoneOrSavedExactly) {
    // The first 40 fill the set of each case, and items 40 to 43 stay outside as material for the
    // edits.
    std::vector<TOBPersistent*> items;
    InTransaction([&] {
        for (int i = 0; i < 44; ++i)
            items.push_back(TTestItem::Create(Storage.get(), "Tessornet_01 " + std::to_string(i)));
    });
    using TItems = std::vector<TOBPersistent*>;
    // From is the place at which the recorded items must begin. Edit changes the set and the
    // vector alike, so the vector tells what the set should hold.
    struct TCase {
        const char* Name;
        int32_t From;
        std::function<void(TOBShortSet&, TItems&)> Edit;
    };
    const auto add = [&](TOBShortSet& set, TItems& model, int k) {
        set.Add(items[k]);
        model.push_back(items[k]);
    };
    const auto remove = [](TOBShortSet& set, TItems& model, int32_t index) {
        set.Delete(index);
        model.erase(model.begin() + index);
    };
    // From is one less than the lowest place touched: 9 for an insertion at 10, 2 for exchanging
    // 30 and 3, 39 for an add at 40. Several edits share the lowest, so a removal at 5 pulls an
    // add at 40 back to 4. Place 0 has no item before it and stays 0.
    const std::vector<TCase> cases = {
        {"an add", 39, [&](TOBShortSet& set, TItems& model) { add(set, model, 40); }},
        {"adds and the last removed", 39,
         [&](TOBShortSet& set, TItems& model) {
             add(set, model, 40);
             add(set, model, 41);
             remove(set, model, 41);
         }},
        {"an add, then a removal near the start", 4,
         [&](TOBShortSet& set, TItems& model) {
             add(set, model, 40);
             remove(set, model, 5);
         }},
        {"an insertion", 9,
         [&](TOBShortSet& set, TItems& model) {
             set.Insert(items[42], 10);
             model.insert(model.begin() + 10, items[42]);
         }},
        {"an exchange", 2,
         [&](TOBShortSet& set, TItems& model) {
             set.Swap(30, 3);
             std::swap(model[30], model[3]);
         }},
        {"a replacement", 14,
         [&](TOBShortSet& set, TItems& model) {
             set.SetItem(15, items[43]);
             model[15] = items[43];
         }},
        {"the first item removed", 0, [&](TOBShortSet& set, TItems& model) { remove(set, model, 0); }},
    };
    auto& transaction = Storage->GetTransaction();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // A new set for each case, so no case begins with the edits of another.
        TOBShortSet* set = CreateSavedSet(_TestItem, TItems(items.begin(), items.begin() + 40));
        const std::vector<std::string> before = Names(*set);
        TItems model(items.begin(), items.begin() + 40);
        transaction.Start();
        c.Edit(*set, model);
        const TOBModification* change = set->GetModification();
        const int32_t record = change->IndexOfField(_OBShortSet_Items);
        // A missing field would give a negative index, so this must stop the test before the index
        // is used.
        ASSERT_GE(record, 0);
        EXPECT_EQ(change->Records()[static_cast<size_t>(record)].From, c.From);
        transaction.Rollback();
        EXPECT_EQ(Names(*set), before);

        // The rollback restored the set but not the vector, which must be reset before the same
        // edit is made and committed.
        model.assign(items.begin(), items.begin() + 40);
        InTransaction([&] { c.Edit(*set, model); });
        TItems held;
        for (int32_t i = 0; i < set->GetCount(); ++i)
            held.push_back(set->GetItems(i));
        EXPECT_EQ(held, model);
        const TObjectId id = set->GetObjectId();
        set->Get();
        set->Unget();
        // Confirms that the set has left memory, so the object fetched next is built from what was
        // saved and not from the edited instance.
        ASSERT_EQ(Storage->FindObject(id), nullptr);
        auto* loaded = Storage->GetObjectAs<TOBShortSet>(id);
        ASSERT_NE(loaded, nullptr);
        held.clear();
        for (int32_t i = 0; i < loaded->GetCount(); ++i)
            held.push_back(loaded->GetItems(i));
        EXPECT_EQ(held, model);

        // Edited, then deleted, then rolled back: the items the set had before the edit.
        const std::vector<std::string> saved = Names(*loaded);
        transaction.Start();
        // The vector is edited along but not compared afterwards: the set ignores an item it
        // already holds, while the vector gets it twice. Only the names taken just before count.
        c.Edit(*loaded, model);
        loaded->Destroy();
        transaction.Rollback();
        EXPECT_EQ(Names(*loaded), saved);
    }
}
