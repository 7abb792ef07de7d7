// The member store of the set frames' virtual lists: the order by a column's text in either direction,
// built once per change, and deletions that keep a built order and every member's place right.
#include "desk/views/ListItemObjectSet.h"
#include "core/model/ModelObject.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kord;

namespace {

class ListItemObjectSetTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"Tessornet_01 holder 10", "anna", "Boris", "Tessornet_01 holder 9", "Zora"})
            Objects.push_back(TModelObject::Create<TModelObject>(nullptr, name));
        Store.SetTextCallback(
            [](TModelObject* object, int32_t) { return QString::fromStdString(object->GetName()); });
    }
    void TearDown() override {
        Store.Clear();
        for (TModelObject* object : Objects)
            TOBPersistent::FreeDetached(object);
    }

    // The names in the current order, each checked against its place.
    std::vector<std::string> Order() {
        std::vector<std::string> names;
        for (int32_t i = 0; i < Store.GetCount(); ++i) {
            TModelObject* object = Store.GetOrderedItem(i);
            EXPECT_EQ(Store.IndexOfOrdered(object), i) << object->GetName();
            names.push_back(object->GetName());
        }
        return names;
    }

    std::vector<TModelObject*> Objects;
    TListItemObjectSet Store;
};

} // namespace

TEST_F(ListItemObjectSetTest, OrdersByTheColumnTextAndKeepsPlacesRightThroughDeletions) {
    for (TModelObject* object : Objects)
        Store.AddNew(object);
    Store.Add(Objects[1]);
    EXPECT_EQ(Store.GetCount(), 5);
    // Without a sort column, the order of adding.
    EXPECT_EQ(Order(), (std::vector<std::string>{"Tessornet_01 holder 10", "anna", "Boris",
                                                 "Tessornet_01 holder 9", "Zora"}));
    Store.SetSort(0, sdAscending);
    EXPECT_EQ(Order(), (std::vector<std::string>{"anna", "Boris", "Tessornet_01 holder 9",
                                                 "Tessornet_01 holder 10", "Zora"}));
    const int64_t rebuilds = Store.GetRebuildCount();
    // A member in the middle of the order, then the first added (the last member takes its number).
    Store.Delete(Objects[3]);
    Store.Delete(Objects[0]);
    EXPECT_TRUE(Store.GetIndexValid());
    EXPECT_EQ(Order(), (std::vector<std::string>{"anna", "Boris", "Zora"}));
    EXPECT_EQ(Store.GetRebuildCount(), rebuilds);
    EXPECT_FALSE(Store.Contains(Objects[0]));
    EXPECT_EQ(Store.IndexOfOrdered(Objects[3]), -1);
    Store.Delete(Objects[3]);
    EXPECT_EQ(Store.GetCount(), 3);

    // Added back while an order is built: shown after the next build, in its place.
    Store.Add(Objects[0]);
    EXPECT_EQ(Store.GetBuiltCount(), 3);
    Store.SetSort(0, sdDescending);
    EXPECT_EQ(Order(), (std::vector<std::string>{"Zora", "Tessornet_01 holder 10", "Boris", "anna"}));
    Store.Delete(Objects[4]);
    EXPECT_EQ(Order(), (std::vector<std::string>{"Tessornet_01 holder 10", "Boris", "anna"}));
}
