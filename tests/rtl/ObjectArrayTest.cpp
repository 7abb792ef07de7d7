/*
 * Follows an object array through sorting, refusal of items, change notifications and ownership.
 * The derived array supplies the hooks: one can veto an addition, one logs each change, and one
 * gives the sort order. Items count their own destruction, which lets the tests tell a deletion
 * from a mere removal.
 */
#include "rtl/ObjectArray.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kord;

namespace {

// The counter belongs to the test and must outlive the item, since the destructor writes to it.
struct TArrayItem {
    TArrayItem(int value, int* destroyed) : Value(value), Destroyed(destroyed) {}
    ~TArrayItem() { ++*Destroyed; }
    int Value;
    int* Destroyed;
};

// Sorted by value; refuses the value 13 and logs every change.
class TArrayItemArray : public TObjectArray<TArrayItem> {
public:
    std::vector<std::string> Log;

protected:
    void DoModifying(TArrayItem* object, TObjectArrayAction action, bool& allow) override {
        // Touches allow just to refuse; otherwise the caller's value stands.
        if (action == oaAdd && object->Value == 13) allow = false;
    }
    void DoModify(TArrayItem* object, TObjectArrayAction action) override {
        // An entry reads action:value, so with the codes the test expects, "0:4" is the adding of
        // 4 and "1:2" the deletion of 2.
        Log.push_back(std::to_string(action) + ":" + (object ? std::to_string(object->Value) : "-"));
    }
    int CompareObjects(const TArrayItem* a, const TArrayItem* b) const override {
        // The values in these tests are small, so the difference cannot overflow and its sign
        // gives the order.
        return a->Value - b->Value;
    }
};

std::vector<int> ValuesOf(const TArrayItemArray& array) {
    std::vector<int> values;
    for (int i = 0; i < array.Count(); ++i)
        values.push_back(array.GetItems(i)->Value);
    return values;
}

} // namespace

TEST(ObjectArray, SortedInsertKeepsEqualItemsInOrderOfAdding) {
    int destroyed = 0;
    TArrayItemArray array;
    array.Add(new TArrayItem(5, &destroyed));
    array.Add(new TArrayItem(1, &destroyed));
    array.SetSorted(true); // sorts what is there
    EXPECT_EQ(ValuesOf(array), (std::vector<int>{1, 5}));
    // Both compare equal, so the second must land behind the first, at position 2 and not 1.
    auto* firstThree = new TArrayItem(3, &destroyed);
    auto* secondThree = new TArrayItem(3, &destroyed);
    EXPECT_EQ(array.Add(firstThree), 1);
    EXPECT_EQ(array.Add(secondThree), 2);
    EXPECT_EQ(array.Add(new TArrayItem(9, &destroyed)), 4);
    EXPECT_EQ(ValuesOf(array), (std::vector<int>{1, 3, 3, 5, 9}));
    // The search has to tell apart items that compare equal: the answer is the position of this
    // very object, not of the first 3.
    EXPECT_EQ(array.IndexOf(secondThree), 2);

    // Lives on the stack, so a refused Add must neither keep nor delete it.
    TArrayItem refused(13, &destroyed);
    EXPECT_EQ(array.Add(&refused), -1);
    EXPECT_EQ(array.Count(), 5);
    EXPECT_THROW(array.GetItems(5), EObjectArrayError);
    EXPECT_THROW(array.GetItems(-1), EObjectArrayError);
    EXPECT_THROW(array.Delete(5), EObjectArrayError);
}

TEST(ObjectArray, OwnsItsItemsUnlessShared) {
    int destroyed = 0;
    auto* kept = new TArrayItem(4, &destroyed);
    {
        TArrayItemArray array;
        for (int v : {1, 2, 3})
            array.Add(new TArrayItem(v, &destroyed));
        array.Add(kept);
        EXPECT_THROW(array.Add(kept), EObjectArrayError); // it would be deleted twice
        array.Delete(0);
        EXPECT_EQ(destroyed, 1);
        // With 1 gone, position 0 holds the item 2, which is now deleted by pointer.
        EXPECT_TRUE(array.Delete(array.GetItems(0)));
        EXPECT_EQ(destroyed, 2);
        EXPECT_FALSE(array.Delete(static_cast<TArrayItem*>(nullptr)));
        // The rejected second Add and the deletion of a null pointer leave no trace: the hook logs
        // completed changes.
        EXPECT_EQ(array.Log, (std::vector<std::string>{"0:1", "0:2", "0:3", "0:4", "1:1", "1:2"}));

        // While shared, the array lets go of items without deleting them, so kept survives and the
        // counter stays at 2.
        array.SetSharedObjects(true);
        EXPECT_TRUE(array.Delete(kept));
        EXPECT_EQ(destroyed, 2);
        array.SetSharedObjects(false);
        // Owning again, the array deletes what it still holds, the item 3, which brings the
        // counter to 3.
        array.Clear();
        EXPECT_EQ(destroyed, 3);
        EXPECT_EQ(array.Count(), 0);
        array.Add(new TArrayItem(7, &destroyed));
    }
    EXPECT_EQ(destroyed, 4); // the array's destruction deleted the last one

    {
        TArrayItemArray shared;
        shared.SetSharedObjects(true);
        // The same pointer may be held twice here, because a shared array deletes nothing and so
        // cannot delete twice.
        shared.Add(kept);
        shared.Add(kept);
        shared.Clear();
        // Left inside on purpose, so that the destructor of a shared array is tested as well as
        // Clear.
        shared.Add(kept);
    }
    EXPECT_EQ(destroyed, 4);
    // No array took ownership in the end, so the test frees the item itself.
    delete kept;
}
