// The report tree and quick requests as stored: what one workstation saves, another finds; deleting a
// group takes its subtree along; a group cannot be put under itself.
#include "support/ModelFixture.h"
#include "support/RootStorageFixture.h"

#include "core/descriptors/DataDescriptor.h"
#include "core/descriptors/PCharDescriptor.h"
#include "core/reports/QuickRequest.h"
#include "core/reports/Report.h"
#include "core/reports/ReportGroup.h"

using namespace kord;
using namespace kord::test;

namespace {

// The lookups take no client and go through the global sets, so both tests call Start on a client
// before using them.
class ReportTreeTest : public RootStorageTest {
protected:
    static void Start(TClient& client) { StartRoot(client); }
    static TReportGroup* Group(const std::string& name) {
        // The cast turns an object of another type into null, which is why the tests assert on the
        // result before they use it.
        return dynamic_cast<TReportGroup*>(ReportGroups->GetItemByName(name));
    }
    static TReport* Report(const std::string& name) {
        return dynamic_cast<TReport*>(Reports->GetItemByName(name));
    }
    static std::vector<std::string> ReportNames() {
        std::vector<std::string> names;
        for (int32_t i = 0; i < Reports->GetCount(); ++i)
            names.push_back(Reports->GetReport(i)->GetName());
        return names;
    }
};

} // namespace

// Client a stores the tree and the requests, b reads and then deletes, and c confirms the deletion
// from the database. Each later client starts after the earlier transactions have ended, so it has
// to find the stored state.
TEST_F(ReportTreeTest, AnotherWorkstationFindsTheTreeAndADeletedGroupTakesItsSubtree) {
    TClient a(ConnectionString());
    Start(a);
    a.InTransaction([&] {
        auto* daily = TModelObject::Create<TReportGroup>(ReportGroups, "Daily");
        auto* access = TModelObject::Create<TReportGroup>(ReportGroups, "Daily access");
        access->SetParent(daily);
        auto* doors = TModelObject::Create<TReport>(Reports, "Tessornet_01 doors");
        doors->SetParent(access);
        // Payroll gets no parent, which is what lets it outlive the deletion of Daily further
        // down.
        auto* payroll = TModelObject::Create<TReport>(Reports, "Payroll");
        auto* request = TModelObject::Create<TQuickRequest>(QuickRequests, "Payroll now");
        request->SetReport(payroll);
        request->SetShortcut(0x4070);
        // The columns the request asks filters for, in the order asked.
        auto* name = TDataDescriptor::Create<TPCharDescriptor>(DataDescriptors, "Name", nullptr);
        auto* code = TDataDescriptor::Create<TPCharDescriptor>(DataDescriptors, "CardCode", nullptr);
        code->SetCaption("Card code");
        request->GetFilteredFields()->Add(name);
        request->GetFilteredFields()->Add(code);
        TModelObject::Create<TQuickRequest>(QuickRequests, "Payroll later")->SetReport(payroll);
    });

    TClient b(ConnectionString());
    Start(b);
    ASSERT_NE(Group("Daily access"), nullptr);
    // Comparing pointers also requires that the parent link and the lookup by name lead to the
    // same object.
    EXPECT_EQ(Group("Daily access")->GetParent(), Group("Daily"));
    EXPECT_TRUE(Group("Daily access")->IsChildOf(Group("Daily")));
    EXPECT_FALSE(Group("Daily")->IsChildOf(Group("Daily access")));
    ASSERT_NE(Report("Tessornet_01 doors"), nullptr);
    EXPECT_EQ(Report("Tessornet_01 doors")->GetParent(), Group("Daily access"));
    ASSERT_EQ(QuickRequests->GetCount(), 2);
    auto* request = dynamic_cast<TQuickRequest*>(QuickRequests->GetItemByName("Payroll now"));
    auto* later = dynamic_cast<TQuickRequest*>(QuickRequests->GetItemByName("Payroll later"));
    ASSERT_NE(request, nullptr);
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(request->GetReport(), Report("Payroll"));
    EXPECT_EQ(request->GetShortcut(), 0x4070);
    // The description follows the order of the Add calls and prefers a caption to a name: the
    // second column shows "Card code", not "CardCode".
    EXPECT_EQ(request->GetFilteredFieldsDescription(), "Name, Card code");
    EXPECT_EQ(later->GetFilteredFieldsDescription(), "");
    // A deleted request takes its list along; the columns it named stay.
    const int32_t descriptors = DataDescriptors->GetCount();
    // The descriptor count is taken just before this, so a column deleted along with the request
    // would lower it.
    b.InTransaction([&] { request->Destroy(); });
    EXPECT_EQ(DataDescriptors->GetCount(), descriptors);

    // Destroying Daily must reach two levels down: to Daily access, and to the doors report inside
    // that group. Payroll is in neither group.
    b.InTransaction([&] { Group("Daily")->Destroy(); });
    EXPECT_EQ(ReportGroups->GetCount(), 0);
    EXPECT_EQ(ReportNames(), std::vector<std::string>{"Payroll"});
    TClient c(ConnectionString());
    Start(c);
    EXPECT_EQ(ReportGroups->GetCount(), 0);
    EXPECT_EQ(ReportNames(), std::vector<std::string>{"Payroll"});
}

// Covers both ways to close a loop: the group as its own parent, and the group under its child.
TEST_F(ReportTreeTest, AGroupCannotBePlacedUnderItselfOrItsOwnSubgroup) {
    TClient a(ConnectionString());
    Start(a);
    TReportGroup *daily = nullptr, *access = nullptr;
    a.InTransaction([&] {
        daily = TModelObject::Create<TReportGroup>(ReportGroups, "Daily");
        access = TModelObject::Create<TReportGroup>(ReportGroups, "Daily access");
        access->SetParent(daily);
    });
    // Daily is first put under itself, then under Daily access, whose parent is already Daily.
    // Both attempts must fail with the same message.
    for (TReportGroup* parent : {daily, access})
        EXPECT_EQ(MessageOf([&] { a.InTransaction([&] { daily->SetParent(parent); }); }),
                  "A report group cannot be placed under itself");
    // Daily was at the top before the two refused moves, so a null parent shows that neither left
    // a trace.
    EXPECT_EQ(daily->GetParent(), nullptr);

    // Set membership or an enclosing group decides; nothing for none.
    auto* looseSet = TModelSet::Create<TModelSet>(nullptr, _ReportGroup, false);
    // Daily alone is added. Access therefore counts as contained through its parent, while daily
    // counts as a direct member.
    a.InTransaction([&] { looseSet->Add(daily); });
    EXPECT_TRUE(IsContainReportOrReportGroup(looseSet, access));
    EXPECT_TRUE(IsContainReportOrReportGroup(looseSet, daily));
    EXPECT_FALSE(IsContainReportOrReportGroup(looseSet, nullptr));
    EXPECT_FALSE(IsContainReportOrReportGroup(nullptr, access));
    // The set was created with a null first argument, and the test frees it itself once the checks
    // are done.
    TOBPersistent::FreeDetached(looseSet);
}
