/*
 * Stores descriptor trees through one client and checks that they come out the same, in this
 * process and in a second one. The fixture runs kord_descriptor_client on the same database and
 * returns the text that it wrote to a temporary file. Where both sides are compared, each uses
 * DumpDescriptor, so a difference in text is a difference in the stored tree or in its rendering.
 * The writer's transaction must have ended before the second client starts, as that client reads
 * what is stored.
 */
#include "DescriptorDump.h"

#include "support/RootStorageFixture.h"

#include <fstream>
#include <sstream>

using namespace kord;
using namespace kord::test;

namespace {

class DescriptorStorageTest : public RootStorageTest {
protected:
    // What a second workstation, started now, reads and renders of the stored tree named rootName.
    std::string DumpInSecondClient(const std::string& rootName) {
        // The process id keeps test programs that run side by side from sharing a file. Calls
        // within one program reuse the name, which works because the file is removed after each
        // read.
        const auto file = std::filesystem::temp_directory_path() /
                          ("kord-descriptors-" + std::to_string(getpid()) + ".txt");
        // These five arguments select the client's dump mode, unless rootName is "sort", "event"
        // or "fields", which the client takes as the name of another mode.
        const bool succeeded = ClientProcessSucceeded(StartTestProgram(
            "kord_descriptor_client", {ConnectionString(), "tester", "secret", rootName, file.string()}));
        // A failed client does not end the function: if there is no file, the text comes back
        // empty and the caller's comparison fails as well.
        EXPECT_TRUE(succeeded);
        std::stringstream text;
        text << std::ifstream(file).rdbuf();
        std::filesystem::remove(file);
        return text.str();
    }

    // The descriptor and every descriptor below it.
    static int32_t NodeCount(const TDataDescriptor& descriptor) {
        // Starts at 1 for the descriptor itself, so a leaf counts 1 and a group with two leaves
        // counts 3.
        int32_t count = 1;
        for (int32_t i = 0; i < descriptor.GetChildCount(); ++i)
            count += NodeCount(*descriptor.GetChild(i));
        return count;
    }

    // The ids in child order, so a comparison notices a child that was remade or moved, even where
    // the count is unchanged.
    static std::vector<TObjectId> ChildIds(const TDataDescriptor& descriptor) {
        std::vector<TObjectId> ids;
        for (int32_t i = 0; i < descriptor.GetChildCount(); ++i)
            ids.push_back(descriptor.GetChild(i)->GetObjectId());
        return ids;
    }
};

TEST_F(DescriptorStorageTest, ATreeStoredByOneClientIsReadAndRenderedTheSameByAnother) {
    TClient writer(ConnectionString());
    StartRoot(writer);
    TTestRowDescriptor* row = nullptr;
    writer.InTransaction([&] {
        // Creating the row runs its Upgrade, so the five children looked up below exist already.
        row = TDataDescriptor::Create<TTestRowDescriptor>(DataDescriptors, "Tessornet_01 report", nullptr);
        auto* name = dynamic_cast<TPCharDescriptor*>(row->GetChildByName("Name"));
        name->SetFilterValue("Tess");
        name->SetSuppressRepeatedValues(true);
        auto* sum = dynamic_cast<TNumberDescriptor*>(row->GetChildByName("Sum"));
        // With a sign and zeros up to a width of 8, the sample 1234.5 becomes "+01234.5". It lies
        // within 1000..1300, hence the "passes 1" expected below.
        sum->SetNumberFormat("%+08.1f");
        sum->SetHideNegative(true);
        sum->SetFilterValue("1000..1300");
        auto* time = dynamic_cast<TDateTimeDescriptor*>(row->GetChildByName("Time"));
        time->SetDateTimeKind(dtkDate);
        time->SetOrderMode(smDesc);
        time->SetCaption("Day");
        auto* period = dynamic_cast<TIntervalDescriptor*>(row->GetChildByName("Period"));
        // The Period sample finishes 36 hours after 2 March 14:05:30, on 4 March at 02:05:30,
        // which is past this bound.
        period->GetFinish()->SetFilterValue("..03.03.26");
        period->GetStart()->SetRowFlags(BoldFont | RightAlign);
        row->GetChildByName("Card holder")->SetIsInternal(true);
    });
    std::string expected;
    {
        // Dumping binds and unbinds each node to render it, so the writer's storage stays locked
        // meanwhile.
        std::lock_guard lock(*writer.Storage);
        expected = DumpDescriptor(*row);
    }
    // What the second client must find, spelled out for the parts that matter.
    EXPECT_NE(expected.find("TNumberDescriptor 'Sum' full 'Sum' caption 'Sum' flags " +
                            std::to_string(NumberCellFormat)),
              std::string::npos);
    EXPECT_NE(expected.find("renders '+01234.5' passes 1"), std::string::npos) << expected;
    // The dump writes enumerations as numbers: order 2 is smDesc and kind 1 is dtkDate. The format
    // was not set by hand; it came with the kind.
    EXPECT_NE(expected.find("'Day' flags " + std::to_string(DateTimeCellFormat) +
                            " order 2 filter '' suppress 0 internal 0 kind 1 format 'dd.mm.yy'"),
              std::string::npos)
        << expected;
    EXPECT_NE(expected.find("full 'Period.Finish' caption 'Finish'"), std::string::npos) << expected;
    EXPECT_NE(expected.find("full 'Card holder.Name'"), std::string::npos) << expected;
    EXPECT_EQ(expected.find("ORPHAN"), std::string::npos);

    // The count covers the whole collection, so a descriptor that the second client added at its
    // start would show here even outside this tree.
    EXPECT_EQ(DumpInSecondClient("Tessornet_01 report"),
              expected + "descriptors " + std::to_string(DataDescriptors->GetCount()) + "\n");
}

TEST_F(DescriptorStorageTest, AnUpgradeMakesTheMissingChildrenOnceAndASecondRunChangesNothing) {
    TClient writer(ConnectionString());
    StartRoot(writer);
    TTestRowDescriptor* row = nullptr;
    writer.InTransaction([&] {
        row = TDataDescriptor::Create<TTestRowDescriptor>(DataDescriptors, "Tessornet_01 report", nullptr);
    });
    // A row stored before its cardholder group existed.
    writer.InTransaction([&] { row->DeleteChild(TTestRowDescriptor::ChildCount - 1); });
    ASSERT_EQ(row->GetChildCount(), TTestRowDescriptor::ChildCount - 1);
    // Taken after the deletion, so the later counts measure just what Upgrade adds.
    const int32_t storedCount = DataDescriptors->GetCount();

    writer.InTransaction([&] { row->Upgrade(); });
    ASSERT_EQ(row->GetChildCount(), TTestRowDescriptor::ChildCount);
    EXPECT_EQ(row->GetChild(4)->GetFullName(), "Card holder");
    EXPECT_EQ(row->GetChild(4)->GetChild(0)->GetFullName(), "Card holder.Name");
    // The cardholder child is a group, so Upgrade adds its whole subtree and not one descriptor.
    // Counting the nodes keeps the test independent of the group's size.
    const int32_t made = NodeCount(*row->GetChild(4));
    EXPECT_EQ(DataDescriptors->GetCount(), storedCount + made);
    const std::vector<TObjectId> children = ChildIds(*row);

    writer.InTransaction([&] {
        row->Upgrade();
        // Asked inside the transaction: no modification of the row means that the second run did
        // not even begin to change it.
        EXPECT_EQ(row->GetCurrentModification(), nullptr);
    });
    EXPECT_EQ(ChildIds(*row), children);
    EXPECT_EQ(DataDescriptors->GetCount(), storedCount + made);

    std::string expected;
    {
        std::lock_guard lock(*writer.Storage);
        expected = DumpDescriptor(*row);
    }
    // A second client upgrades every stored descriptor as it starts: twice, and nothing changes.
    expected += "descriptors " + std::to_string(storedCount + made) + "\n";
    EXPECT_EQ(DumpInSecondClient("Tessornet_01 report"), expected);
    // The second start would reveal anything that the first one had written to the database.
    EXPECT_EQ(DumpInSecondClient("Tessornet_01 report"), expected);
}

TEST_F(DescriptorStorageTest, AReferenceColumnSortsByNameThenId) {
    TClient writer(ConnectionString());
    StartRoot(writer);
    TCardHolderDescriptor* column = nullptr;
    TDataDescriptor* named[3] = {};
    writer.InTransaction([&] {
        column = TDataDescriptor::Create<TCardHolderDescriptor>(DataDescriptors, "Card holder", nullptr);
        // Plain text descriptors serve as the named objects that the ids refer to. "Bert" is made
        // first so that the order of ids and the order of names disagree.
        for (int i = 0; i < 3; ++i)
            named[i] =
                TDataDescriptor::Create<TPCharDescriptor>(DataDescriptors, i == 0 ? "Bert" : "anna", nullptr);
    });
    // Stored ids, given at commit.
    const TObjectId bert = named[0]->GetObjectId(), anna = named[1]->GetObjectId(),
                    secondAnna = named[2]->GetObjectId();
    // Without this the next checks could not tell a sort by name from a sort by id.
    ASSERT_LT(CompareObjectIds(bert, anna), 0);
    std::lock_guard lock(*writer.Storage);
    EXPECT_GT(column->CompareData(&bert, &anna), 0);
    EXPECT_LT(column->CompareData(&anna, &bert), 0);
    // Both names are "anna", so the id decides and the one made earlier comes first.
    EXPECT_LT(column->CompareData(&anna, &secondAnna), 0);
    EXPECT_EQ(column->CompareData(&secondAnna, &secondAnna), 0);
    EXPECT_LT(column->CompareData(&EmptyObjectId, &anna), 0);

    column->Bind(&secondAnna, sizeof secondAnna);
    TObjectId bound;
    column->GetData(&bound, sizeof bound);
    EXPECT_EQ(bound, secondAnna);
}

} // namespace
