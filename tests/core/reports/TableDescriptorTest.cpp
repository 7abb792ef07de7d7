// The stored layout of a list window: the widths follow the visible columns, Assign copies the whole
// layout, and a second workstation finds what the first saved.
#include "support/ModelFixture.h"
#include "support/RootStorageFixture.h"

#include "core/descriptors/HardwareEventDescriptor.h"
#include "core/descriptors/TableDescriptor.h"

using namespace kord;
using namespace kord::test;

namespace {

class TableDescriptorTest : public RootStorageTest {
protected:
    // The loop is bounded by the table's own width count, so comparing the result with a literal
    // list checks the number of widths as well as their values.
    static std::vector<int32_t> Widths(const TTableDescriptor& table) {
        std::vector<int32_t> widths;
        for (int32_t i = 0; i < table.GetColWidthCount(); ++i)
            widths.push_back(table.GetColWidth(i));
        return widths;
    }
    static std::vector<std::string> Names(TDataDescriptorSet& set) {
        std::vector<std::string> names;
        for (int32_t i = 0; i < set.GetCount(); ++i)
            names.push_back(set.GetDataDescriptor(i)->GetName());
        return names;
    }
};

} // namespace

TEST_F(TableDescriptorTest, WidthsFollowTheVisibleColumnsAndReachAnotherWorkstation) {
    TClient a(ConnectionString());
    StartRoot(a);
    TModelSet* tables = nullptr;
    TTableDescriptor *table = nullptr, *copy = nullptr;
    THardwareEventDescriptor* row = nullptr;
    a.InTransaction([&] {
        tables = TModelSet::Create(nullptr, _TableDescriptor, false);
        // The set is created with a null owner, so it gets its storage by hand before the table is
        // created in it.
        tables->SetStorage(a.Storage);
        row = TDataDescriptor::Create<THardwareEventDescriptor>(DataDescriptors, "Tessornet_01 events",
                                                                nullptr);
        table = TModelObject::Create<TTableDescriptor>(tables, "Event window");
    });
    {
        // The lock lives only in this block and is released before the next transaction begins.
        std::lock_guard lock(*a.Storage);
        EXPECT_EQ(table->GetVisibleColumns()->GetCount(), 0);
        EXPECT_EQ(table->GetColWidthCount(), 0);
        EXPECT_EQ(table->GetDefaultColWidth(), 100);
    }
    a.InTransaction([&] {
        table->SetRowDescriptor(row);
        // No width is given for the three columns, so each takes the default of 100.
        for (int32_t item : {heiMessage, heiDateTime, heiDevice})
            table->GetVisibleColumns()->Add(row->GetChild(item));
    });
    EXPECT_EQ(Widths(*table), (std::vector<int32_t>{100, 100, 100}));
    // Widths through these steps: 100, 100, 100 become 140, 100, 60; deleting column 1 takes its
    // width along and leaves 140, 60. The default becomes 80 before the last Add, so the new
    // column gets 80 and not 100.
    a.InTransaction([&] {
        table->SetColWidth(0, 140);
        table->SetColWidth(2, 60);
        table->GetVisibleColumns()->Delete(1);
        // The ordered columns are a list apart: adding here changes neither the visible names nor
        // the widths checked below.
        table->GetOrderedColumns()->Add(row->GetChild(heiDevice));
        table->SetDefaultColWidth(80);
        table->GetVisibleColumns()->Add(row->GetChild(heiCardCode));
    });
    EXPECT_EQ(Names(*table->GetVisibleColumns()),
              (std::vector<std::string>{"Message", "Device", "Card code"}));
    EXPECT_EQ(Widths(*table), (std::vector<int32_t>{140, 60, 80}));
    // With three columns the valid indexes are 0 to 2; these are the nearest ones outside either
    // end.
    for (int32_t index : {-1, 3})
        EXPECT_EQ(MessageOf([&] { table->GetColWidth(index); }), "Invalid index");
    EXPECT_EQ(MessageOf([&] { a.InTransaction([&] { table->SetColWidth(3, 10); }); }), "Invalid index");

    // Assign from a layout of two columns: exactly its two widths.
    a.InTransaction([&] {
        table->GetVisibleColumns()->Delete(2);
        copy = TModelObject::Create<TTableDescriptor>(tables, "Alert list");
        // The copy starts with three columns of its own, more than the source's two, so a column
        // or width that Assign left behind would show in the lists below.
        for (int32_t item : {heiComment, heiPlace, heiVideo})
            copy->GetVisibleColumns()->Add(row->GetChild(item));
        copy->Assign(table);
    });
    EXPECT_EQ(copy->GetName(), "Event window");
    EXPECT_EQ(copy->GetRowDescriptor(), row);
    EXPECT_EQ(Names(*copy->GetVisibleColumns()), (std::vector<std::string>{"Message", "Device"}));
    EXPECT_EQ(Names(*copy->GetOrderedColumns()), (std::vector<std::string>{"Device"}));
    EXPECT_EQ(Widths(*copy), (std::vector<int32_t>{140, 60}));
    EXPECT_EQ(copy->GetDefaultColWidth(), 80);

    TClient b(ConnectionString());
    StartRoot(b);
    // LoadIn gives b's own object for the stored copy, checked for null before it is used.
    auto* seen = b.LoadIn(copy);
    ASSERT_NE(seen, nullptr);
    std::lock_guard lock(*b.Storage);
    EXPECT_EQ(Names(*seen->GetVisibleColumns()), (std::vector<std::string>{"Message", "Device"}));
    EXPECT_EQ(Widths(*seen), (std::vector<int32_t>{140, 60}));
    EXPECT_EQ(seen->GetDefaultColWidth(), 80);
    // The row descriptor is compared by name because b works with its own objects, so a's pointer
    // in row would not match.
    EXPECT_EQ(seen->GetRowDescriptor()->GetName(), "Tessornet_01 events");
}
