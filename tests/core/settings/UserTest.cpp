/*
 * Checks the rules that user accounts and web accounts keep in the model, with no logon to a
 * storage. Changes run inside InTransaction, and a refused one is expected to raise an exception
 * and leave the earlier values in place. The user tests share Set, which SetUp creates after the
 * type ids are bound, while the web account test builds its own collection. Permissions are
 * handled as bit masks and as bracketed texts, closed classes as an array of bits indexed by type
 * id.
 */
#include "support/ModelFixture.h"

#include "core/database/base/OBException.h"
#include "core/database/objects/PasswordHash.h"
#include "core/settings/User.h"
#include "core/settings/WebAccess.h"

using namespace kord;
using namespace kord::test;

namespace {

class UserTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        // The position of a class in the restriction bits comes from its type id, so the ids are
        // bound before there are any users.
        BindTypeIdsToClassIds();
        InTransaction([&] { Set = NewCollection<TUserSet>(true, _User); });
    }

    // The user is committed before the call returns, so a later transaction that fails takes back
    // its own changes and not the user. No password is set.
    TUser* NewUser(const std::string& name, TUserPermissions permissions) {
        TUser* user = nullptr;
        InTransaction([&] {
            user = TModelObject::Create<TUser>(Set, name);
            user->SetPermissions(permissions);
        });
        return user;
    }

    // Filled in SetUp. GoogleTest builds a new fixture for each test, so the administrator counts
    // start from an empty set.
    TUserSet* Set = nullptr;
};

} // namespace

TEST(UserPermissionsTest, TextsReadBackAndUnknownNamesOrMissingBracketsGiveLess) {
    EXPECT_EQ(UserPermissionsToString(MakeUserPermissions({upHardware, upReports})), "[Hardware, Reports]");
    EXPECT_EQ(UserPermissionsToString(0), "[]");
    // The text follows the order of the permissions themselves, not the order in which they were
    // passed.
    EXPECT_EQ(UserPermissionsToString(MakeUserPermissions({upVisitors, upDBA})), "[DBA, Visitors]");
    // The blank after a comma is optional, but without both brackets the whole text counts as
    // nothing. Unknown names are skipped one by one and case matters, so the last row keeps only
    // Worktime and drops "dba".
    const std::vector<std::pair<std::string, TUserPermissions>> cases = {
        {"[Hardware, Reports]", MakeUserPermissions({upHardware, upReports})},
        {"[Guard,Control]", MakeUserPermissions({upGuard, upControl})},
        {"Hardware, Reports", 0},
        {"[Hardware", 0},
        {"[", 0},
        {"[]", 0},
        {"[Tessornet_01, Worktime, dba]", MakeUserPermissions({upWorktime})},
    };
    for (const auto& [text, permissions] : cases)
        EXPECT_EQ(StrToUserPermissions(text), permissions) << text;
    for (int32_t i = 0; i < UserPermissionCount; ++i) {
        const auto all = static_cast<TUserPermissions>((1u << UserPermissionCount) - 1);
        EXPECT_EQ(StrToUserPermissions(UserPermissionsToString(all)), all);
        EXPECT_EQ(StrToUserPermission(UserPermissionStrings[i]), static_cast<TUserPermission>(i));
    }
    // An unknown name gives the same value as the real name of upDBA, so the result alone does not
    // tell them apart; ValidateUserPermissionString does.
    EXPECT_EQ(StrToUserPermission("Nobody"), upDBA);
    EXPECT_FALSE(ValidateUserPermissionString("Nobody"));
}

TEST_F(UserTest, ClosedClassesGrowTheArrayToTheClassByteAndAreRecordedAsChanges) {
    TUser* user = NewUser("Ann", 0);
    // An empty array means that no class is closed.
    EXPECT_TRUE(user->GetRestrictedTypes().GetBytes().empty());
    const int32_t typeId = GetTypeId(_User);
    InTransaction([&] { user->SetClassPermitted(_User, false); });
    // The array grows just far enough to hold the bit: a type id of 10 would need 10 / 8 + 1 = 2
    // bytes.
    ASSERT_EQ(user->GetRestrictedTypes().GetBytes().size(), static_cast<size_t>(typeId / 8 + 1));
    // A set bit closes the class, and bits count from the highest down. Type id 10 would be in
    // byte 1 with the value 1 << (7 - 2) = 32.
    EXPECT_EQ(user->GetRestrictedTypes().GetBytes()[typeId / 8], 1u << (7 - typeId % 8));
    EXPECT_FALSE(user->GetClassPermitted(_User));
    EXPECT_TRUE(user->GetClassPermitted(_UserSet));

    // A rollback takes the bit back with the recorded field.
    try {
        InTransaction([&] {
            user->SetClassPermitted(_User, true);
            // The change is visible inside the transaction before it is committed, so the check
            // after the rollback really tests an undo.
            EXPECT_TRUE(user->GetClassPermitted(_User));
            throw Exception("Tessornet_01 is offline");
        });
    } catch (const Exception&) {}
    EXPECT_FALSE(user->GetClassPermitted(_User));

    // A class id past the highest one raises an exception instead of being reported as open or
    // closed.
    EXPECT_EQ(MessageOf([&] { user->GetClassPermitted(HighClassId() + 1); }),
              OBErrorStrings.at(ecInvalidItemClass));
    TClassIds own;
    int changes = 0;
    own.SetOnBeforeChange([&] { ++changes; });
    own.SetOnAfterChange([&] { ++changes; });
    // Clearing a bit that was not set neither grows the array nor calls the handlers.
    own.SetIsMember(_User, false);
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(own.GetBytes().empty());
    own.SetIsMember(_User, true);
    own.SetIsMember(_User, true);
    // The first SetIsMember calls both handlers, one before and one after. The second finds the
    // bit already set and calls neither, so the total stays at 2.
    EXPECT_EQ(changes, 2);
}

TEST_F(UserTest, AdministratorsAreCountedAndTheLastOneStays) {
    TUser* ann = NewUser("Ann", MakeUserPermissions({upDBA, upHardware}));
    TUser* bob = NewUser("Bob", MakeUserPermissions({upHardware}));
    EXPECT_EQ(Set->GetAdministratorCount(), 1);
    EXPECT_EQ(TUserSet::GetUserCountInSet(Set, MakeUserPermissions({upHardware})), 2);
    EXPECT_EQ(MessageOf([&] { InTransaction([&] { ann->Destroy(); }); }),
              "The last administrator cannot be deleted");
    EXPECT_EQ(Names(*Set), (std::vector<std::string>{"Ann", "Bob"}));
    // Taking the right away would leave none just the same; other rights may change.
    EXPECT_EQ(
        MessageOf([&] { InTransaction([&] { ann->SetPermissions(MakeUserPermissions({upHardware})); }); }),
        SCannotDemoteLastAdministrator);
    EXPECT_TRUE(ann->HasPermission(upDBA));
    InTransaction([&] { ann->SetPermissions(MakeUserPermissions({upDBA, upReports})); });
    EXPECT_EQ(ann->GetPermissions(), MakeUserPermissions({upDBA, upReports}));
    // Bob has to become an administrator before Ann gives the right up. The count goes from 1 to 2
    // and back to 1 without touching 0.
    InTransaction([&] { bob->SetPermissions(MakeUserPermissions({upDBA})); });
    InTransaction([&] { ann->SetPermissions(MakeUserPermissions({upHardware})); });
    EXPECT_EQ(Set->GetAdministratorCount(), 1);
    // With the roles swapped the same refusal hits Bob, so the rule follows the count and not a
    // particular user.
    EXPECT_EQ(MessageOf([&] { InTransaction([&] { bob->SetPermissions(0); }); }),
              SCannotDemoteLastAdministrator);
    // Ann gets the right back so that she is deleted as one of two administrators, which is
    // allowed.
    InTransaction([&] { ann->SetPermissions(MakeUserPermissions({upDBA})); });
    InTransaction([&] { ann->Destroy(); });
    EXPECT_EQ(Names(*Set), (std::vector<std::string>{"Bob"}));
    EXPECT_EQ(Set->GetAdministratorCount(), 1);
}

TEST_F(UserTest, NamesAreUniqueRegardlessOfCaseAndBlanksAndANewUserStartsEmpty) {
    TUser* ann = NewUser("Ann", 0);
    EXPECT_EQ(ann->GetPermissions(), 0);
    ASSERT_NE(ann->GetPermittedObjects(), nullptr);
    EXPECT_EQ(ann->GetPermittedObjects()->GetCount(), 0);
    EXPECT_TRUE(ann->GetPasswordHash().empty());
    // Each attempt has a transaction of its own, so a refused name leaves nothing behind that the
    // next one could collide with.
    for (const std::string name : {"Ann", "ann", " ANN "})
        EXPECT_EQ(MessageOf([&] { InTransaction([&] { TModelObject::Create<TUser>(Set, name); }); }),
                  "Specified name already exists")
            << name;
    EXPECT_EQ(MessageOf([&] { InTransaction([&] { ann->SetPassword(""); }); }), SEmptyPasswordRefused);
    InTransaction([&] { ann->SetPassword("Tessornet_01"); });
    EXPECT_TRUE(TPasswordHash::IsHash(ann->GetPasswordHash()));
    // The hash is salted, so it is checked through Verify and not against a fixed text.
    EXPECT_TRUE(TPasswordHash::Verify("Tessornet_01", ann->GetPasswordHash()));
    EXPECT_EQ(ann->GetPasswordHash().find("Tessornet_01"), std::string::npos);
}

TEST_F(UserTest, WebAccountsHaveUniqueLoginsStartClosedAndLogOnOnlyWhenEnabled) {
    TModelSet* accounts = nullptr;
    TWebAccess *ann = nullptr, *bob = nullptr;
    InTransaction([&] {
        accounts = NewCollection(true, _WebAccess);
        ann = TModelObject::Create<TWebAccess>(accounts, "ann");
        bob = TModelObject::Create<TWebAccess>(accounts, "bob");
    });
    EXPECT_FALSE(ann->GetEnabled());
    EXPECT_EQ(ann->GetPermissions(), 0);
    EXPECT_EQ(ann->GetPermittedObjects()->GetCount(), 0);
    EXPECT_TRUE(ann->GetClassPermitted(_User));
    // The account has no password yet, and an empty input must not count as a match for that.
    EXPECT_FALSE(ann->CheckLogon(""));
    // The login obeys the same uniqueness rule as the name, and the refused change leaves "bob" in
    // place.
    EXPECT_EQ(MessageOf([&] { InTransaction([&] { bob->SetUser("ann"); }); }),
              "Specified name already exists");
    EXPECT_EQ(bob->GetUser(), "bob");
    EXPECT_EQ(MessageOf([&] { InTransaction([&] { ann->SetPassword(""); }); }), SEmptyPasswordRefused);

    InTransaction([&] {
        ann->SetPassword("Tessornet_01");
        ann->SetPermissions(WebAccessPermissionBit(wapReception) | WebAccessPermissionBit(wapCheckpoint));
        ann->SetClassPermitted(_User, false);
    });
    // The password is right at this point, so the refusal comes from the account being disabled.
    // The same call succeeds once SetEnabled has run.
    EXPECT_FALSE(ann->CheckLogon("Tessornet_01"));
    InTransaction([&] { ann->SetEnabled(true); });
    EXPECT_TRUE(ann->CheckLogon("Tessornet_01"));
    EXPECT_FALSE(ann->CheckLogon("Tessornet_02"));
    EXPECT_EQ(ann->GetPasswordHash().find("Tessornet_01"), std::string::npos);
    EXPECT_TRUE(ann->HasPermission(wapCheckpoint));
    EXPECT_FALSE(ann->HasPermission(wapSettings));
    EXPECT_FALSE(ann->GetClassPermitted(_User));
    EXPECT_EQ(std::string(WebAccessPermissionStrings[wapVisitRegistration]), "Visit registration");
}
