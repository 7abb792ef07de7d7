/*
 * Checks what an operator may see and do after logging on. LoadUserPermissions turns the account
 * of a logon name into the rights kept in the one shared OperatorRights() object, and
 * IsObjectPermitted answers from these for a single object. An answer therefore depends on the
 * last load or Clear before it. The tests go through single objects for three accounts, the flags
 * and class rights, the state without a valid logon, and a database with no accounts.
 */
#include "DeskModelFixture.h"

#include "desk/common/OperatorRights.h"
#include "desk/common/UnpluggedUnitsNode.h"

using namespace kord;
using namespace kord::test;

namespace {

class OperatorRightsTest : public DeskModelTest {
protected:
    void SetUp() override {
        DeskModelTest::SetUp();
        CreateUnpluggedUnitsNode();
    }
    void TearDown() override {
        FreeUnpluggedUnitsNode();
        // The rights object outlives the test, so it is emptied here and does not hand one
        // operator's rights to the next test.
        OperatorRights().Clear();
        DeskModelTest::TearDown();
    }
};

} // namespace

TEST_F(OperatorRightsTest, EachOperatorSeesWhatItsAccountPermits) {
    TModelSet* looseSet = nullptr;
    // Made with no storage to own it, so the test has to free it itself after the last case was
    // checked.
    InTransaction([&] { looseSet = TModelSet::Create<TModelSet>(nullptr, _Card, false); });
    struct TCase {
        const char* What;
        const TOBPersistent* Object;
        bool Clerk, Guard, Admin;
    };
    // Clerk is the restricted account, and its column shows how a right spreads from a group to
    // its members, its sub-groups and what belongs to them. A card without holder or a request
    // without report is visible to it as well. Guard misses just the operator account and the
    // unlisted collection, Admin just the latter.
    const std::vector<TCase> cases = {
        {"holder in a permitted group", anna, true, true, true},
        {"holder outside it", boris, false, true, true},
        {"card of a permitted holder", annaCard, true, true, true},
        {"card of another holder", borisCard, false, true, true},
        {"card without holder", looseCard, true, true, true},
        {"door of a sub-group of a permitted group", labDoor, true, true, true},
        {"its access point", labDoor->GetEntrance(), true, true, true},
        {"door outside the groups", gate, false, true, true},
        {"access point outside the groups", gate->GetEntrance(), false, true, true},
        {"elevator with a permitted floor", lift, true, true, true},
        {"elevator without one", stairs, false, true, true},
        {"permitted controller", tessornet, true, true, true},
        {"an input of it", tessornet->GetInputs(0), true, true, true},
        {"another controller", other, false, true, true},
        {"an input of that", other->GetInputs(0), false, true, true},
        {"assignment of a permitted holder", annaShift, true, true, true},
        {"assignment of another holder", borisShift, false, true, true},
        {"an access without upAccess", access, false, true, true},
        {"a report group in a permitted group", dailyAccess, true, true, true},
        {"a report two groups below a permitted group", doorReport, true, true, true},
        {"a report outside the groups", payroll, false, true, true},
        {"a quick request of a permitted report", doorRequest, true, true, true},
        {"a quick request of another report", payrollRequest, false, true, true},
        {"a quick request without report", looseRequest, true, true, true},
        {"the reports collection", Reports, false, true, true},
        {"a permitted plan", groundFloor, true, true, true},
        {"another plan", roof, false, true, true},
        {"the plans collection", Plans, false, true, true},
        {"a loop", fence, false, true, true},
        {"a loop indication type", blinking, false, true, true},
        {"a badge", visitorBadge, false, true, true},
        {"an operator account", clerk, false, false, true},
        {"the unplugged units node without the Device class", UnpluggedUnitsNode, false, true, true},
        {"a stored collection of no listed class", Personnel, false, false, false},
        {"an in-memory set", looseSet, true, true, true},
    };
    // Each load replaces the previous operator's rights, with no Clear between. The column picks
    // the expected value: guard comes with 1 and so is held against c.Guard.
    for (auto [user, column] : {std::pair{clerk, 0}, {guard, 1}, {admin, 2}}) {
        OperatorRights().LoadUserPermissions(user->GetName());
        for (const TCase& c : cases) {
            const bool expected = column == 0 ? c.Clerk : column == 1 ? c.Guard : c.Admin;
            EXPECT_EQ(IsObjectPermitted(c.Object), expected) << user->GetName() << ": " << c.What;
        }
    }
    TOBPersistent::FreeDetached(looseSet);
}

TEST_F(OperatorRightsTest, FlagsFollowTheAccountAndAnAdministratorGetsEverything) {
    TOperatorRights& rights = OperatorRights();
    rights.LoadUserPermissions("clerk"); // logon names compare without case
    EXPECT_TRUE(rights.HasPermission(upPersonnel));
    EXPECT_FALSE(rights.HasPermission(upAccess));
    EXPECT_TRUE(rights.GetAnyRight());
    // The class right is refused although the clerk sees anna in the table above: single objects
    // and groups can be permitted without their class.
    EXPECT_FALSE(rights.GetClassPermitted(ocrCardHolder));
    EXPECT_TRUE(rights.GetClassPermitted(ocrSchedule));
    EXPECT_TRUE(rights.GetReportsTreeVisible());
    EXPECT_EQ(rights.GetPermittedObjects().size(), 5u);

    // Without the Report class and without any report among its objects, the reports tree stays shut.
    InTransaction([&] { guard->SetClassPermitted(_Report, false); });
    // Loaded after the account was changed, so the rights now lack the Report class: payroll,
    // visible to guard in the table above, is refused, while a request with no report stays
    // visible.
    rights.LoadUserPermissions("guard");
    EXPECT_FALSE(rights.GetReportsTreeVisible());
    EXPECT_FALSE(IsObjectPermitted(payroll));
    EXPECT_TRUE(IsObjectPermitted(looseRequest));

    rights.LoadUserPermissions("Admin");
    for (int32_t i = 0; i < UserPermissionCount; ++i)
        EXPECT_TRUE(rights.HasPermission(static_cast<TUserPermission>(i)));
    for (int32_t i = 0; i < OperatorClassRightCount; ++i)
        EXPECT_TRUE(rights.GetClassPermitted(static_cast<TOperatorClassRight>(i)));
    // An administrator's rights do not rest on a list of objects: it is empty while each flag and
    // class right is granted.
    EXPECT_TRUE(rights.GetPermittedObjects().empty());
}

TEST_F(OperatorRightsTest, NothingIsPermittedBeforeLogonOrForAnUnknownLogonName) {
    TOperatorRights& rights = OperatorRights();
    rights.Clear();
    // looseCard is among them because even the clerk sees it after logging on; before a logon,
    // having no holder opens nothing.
    for (const TOBPersistent* object :
         std::initializer_list<const TOBPersistent*>{anna, looseCard, gate, tessornet})
        EXPECT_FALSE(IsObjectPermitted(object));
    EXPECT_FALSE(rights.GetAnyRight());

    rights.LoadUserPermissions("Guard");
    // Asserted so that the refusals below mean something: there was a right to lose.
    ASSERT_TRUE(IsObjectPermitted(anna));
    EXPECT_EQ(MessageOf([&] { rights.LoadUserPermissions("Tessornet_01"); }),
              "There is no operator account for the logon name \"Tessornet_01\"");
    EXPECT_FALSE(IsObjectPermitted(anna)) << "a failed logon keeps nothing of the previous operator";
    EXPECT_FALSE(IsObjectPermitted(looseCard));
    EXPECT_FALSE(rights.HasPermission(upAccess));

    // The database's own login names no account either: it is refused like any other name.
    EXPECT_THROW(rights.LoadUserPermissions("postgres"), Exception);
    EXPECT_FALSE(rights.GetAnyRight());
}

// A new installation has no operator account yet: whoever logs on first sees everything, so that the
// accounts can be set up.
TEST_F(OperatorRightsTest, WithoutAnyAccountEveryLogonNameSeesEverything) {
    // Users is shared with the fixture, so its collection is kept here while an empty one takes
    // its place. The checks below are EXPECTs, which go on after a failure and so still reach the
    // line that puts it back.
    TUserSet* accounts = Users;
    InTransaction([&] { Users = NewCollection<TUserSet>(true, _User); });
    TOperatorRights& rights = OperatorRights();
    rights.LoadUserPermissions("Tessornet_01");
    EXPECT_TRUE(IsObjectPermitted(anna));
    EXPECT_TRUE(IsObjectPermitted(gate));
    EXPECT_TRUE(IsObjectPermitted(clerk));
    EXPECT_TRUE(rights.HasPermission(upDBA));
    EXPECT_TRUE(rights.GetClassPermitted(ocrDevice));

    // The first account closes that door: a name without one is refused from then on.
    InTransaction([&] {
        TModelObject::Create<TUser>(Users, "First operator")->SetPermissions(MakeUserPermissions({upDBA}));
    });
    EXPECT_EQ(MessageOf([&] { rights.LoadUserPermissions("Tessornet_01"); }),
              "There is no operator account for the logon name \"Tessornet_01\"");
    EXPECT_FALSE(IsObjectPermitted(anna));
    // The account was given upDBA and nothing else, and that is enough to make anna visible; the
    // name is matched without case.
    rights.LoadUserPermissions("first operator");
    EXPECT_TRUE(IsObjectPermitted(anna));
    Users = accounts;
}
