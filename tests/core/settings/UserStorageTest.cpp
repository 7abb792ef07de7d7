/*
 * Saves user accounts and web accounts to a storage and checks that a saved user works as a
 * database login. Client a is started first, since the tests use Users and WebAccesses right after
 * Start, and accounts are then created and changed inside its transactions. LogsOn tries a name
 * and password by opening a separate connection, so it judges the stored login and not the object
 * in memory. Where a second client b appears, it connects after a's transactions are done, so the
 * accounts it sees have come through the storage.
 */
#include "support/ModelFixture.h"
#include "support/RootStorageFixture.h"

#include "core/database/base/OBException.h"
#include "core/database/objects/PasswordHash.h"
#include "core/model/Root.h"
#include "core/settings/User.h"
#include "core/settings/WebAccess.h"

using namespace kord;
using namespace kord::test;

namespace {

class UserStorageTest : public RootStorageTest {
protected:
    static void Start(TClient& client) { StartRoot(client); }
    // An unknown name comes out as null, which the tests use to show that a user is absent.
    static TUser* User(const std::string& name) { return dynamic_cast<TUser*>(Users->GetItemByName(name)); }

    // Whether a client can log on with the login and password.
    bool LogsOn(const std::string& name, const std::string& password) {
        try {
            TClient client(ConnectionString(), name, password);
            return client.Storage != nullptr;
        } catch (const TOBException& e) {
            // Only a bad login counts as a refusal. Any other storage error is passed on, so a
            // broken connection cannot satisfy an EXPECT_FALSE.
            if (e.Code() != ecBadLogin) throw;
            return false;
        }
    }
};

} // namespace

TEST_F(UserStorageTest, SavingWritesTheLoginAndARenameMovesIt) {
    TClient a(ConnectionString());
    Start(a);
    TUser* ann = nullptr;
    a.InTransaction([&] {
        ann = TModelObject::Create<TUser>(Users, "Ann");
        ann->SetPermissions(MakeUserPermissions({upPersonnel}));
        ann->SetPassword("Tessornet_01");
        ann->Save();
    });
    EXPECT_TRUE(LogsOn("Ann", "Tessornet_01"));
    // Differs from the right password only in the case of its first letter.
    EXPECT_FALSE(LogsOn("Ann", "tessornet_01"));
    EXPECT_FALSE(LogsOn("Bob", "Tessornet_01"));
    TOBUser login(a.Storage, "Ann");
    login.Load();
    EXPECT_EQ(login.GetAccess(), TOBUser::AccessConnect | TOBUser::AccessWrite);

    a.InTransaction([&] {
        // The password is not set again, so the login under the new name has to accept the old
        // one.
        ann->SetName("Anna");
        ann->SetPermissions(MakeUserPermissions({upDBA}));
        ann->Save();
    });
    EXPECT_EQ(ann->GetSavedName(), "Anna");
    EXPECT_FALSE(LogsOn("Ann", "Tessornet_01"));
    EXPECT_TRUE(LogsOn("Anna", "Tessornet_01"));
    TOBUser renamed(a.Storage, "Anna");
    renamed.Load();
    EXPECT_TRUE(TOBUser::IsDba(renamed.GetAccess()));

    // Another client sees the user, its password only as the salted hash, and renames it in turn.
    TClient b(ConnectionString());
    Start(b);
    // This is b's object for the same user; ann remains a's object, and the two meet only through
    // the storage.
    TUser* seen = User("Anna");
    ASSERT_NE(seen, nullptr);
    EXPECT_TRUE(TPasswordHash::IsHash(seen->GetPasswordHash()));
    EXPECT_EQ(seen->GetPasswordHash().find("Tessornet_01"), std::string::npos);
    EXPECT_TRUE(seen->HasPermission(upDBA));
    b.InTransaction([&] {
        seen->SetName("Annie");
        seen->Save();
    });
    EXPECT_TRUE(LogsOn("Annie", "Tessornet_01"));
    EXPECT_FALSE(LogsOn("Anna", "Tessornet_01"));
    // The rename made by b does not reach a at once, so the test waits until a's storage has taken
    // it in.
    ASSERT_TRUE(WaitInStorage(*a.Storage, [&] { return ann->GetName() == "Annie"; }));
    EXPECT_EQ(ann->GetSavedName(), "Annie");
}

TEST_F(UserStorageTest, AFailedSaveLeavesTheLoginAsItWas) {
    TClient a(ConnectionString());
    Start(a);
    TUser* ann = nullptr;
    a.InTransaction([&] {
        ann = TModelObject::Create<TUser>(Users, "Ann");
        ann->SetPassword("Tessornet_01");
        ann->Save();
    });
    // The exception comes after Save, so the rollback has to undo a rename and a password change
    // that were already carried out. The compared text also shows that the first exception comes
    // through unchanged.
    EXPECT_EQ(MessageOf([&] {
                  a.InTransaction([&] {
                      ann->SetName("Anna");
                      ann->SetPassword("Tessornet_02");
                      ann->Save();
                      throw Exception("Tessornet_01 is offline");
                  });
              }),
              "Tessornet_01 is offline");
    EXPECT_EQ(ann->GetName(), "Ann");
    EXPECT_EQ(ann->GetSavedName(), "Ann");
    // The three attempts together rule out a half-done rollback, such as the old name with the new
    // password.
    EXPECT_TRUE(LogsOn("Ann", "Tessornet_01"));
    EXPECT_FALSE(LogsOn("Anna", "Tessornet_02"));
    EXPECT_FALSE(LogsOn("Ann", "Tessornet_02"));

    // The next save starts from the login as it is stored.
    a.InTransaction([&] {
        ann->SetName("Anna");
        ann->Save();
    });
    EXPECT_TRUE(LogsOn("Anna", "Tessornet_01"));
    EXPECT_FALSE(LogsOn("Ann", "Tessornet_01"));
}

TEST_F(UserStorageTest, AUserWithoutPasswordIsRefusedAndADeletedUserCannotLogOn) {
    TClient a(ConnectionString());
    Start(a);
    // The refusal ends the transaction and takes the new object with it, which leaves the name
    // "Bob" free for the second attempt below.
    EXPECT_EQ(MessageOf([&] { a.InTransaction([&] { TModelObject::Create<TUser>(Users, "Bob")->Save(); }); }),
              SEmptyPasswordRefused);
    EXPECT_EQ(User("Bob"), nullptr);
    EXPECT_FALSE(LogsOn("Bob", ""));

    TUser* bob = nullptr;
    a.InTransaction([&] {
        bob = TModelObject::Create<TUser>(Users, "Bob");
        bob->SetPassword("Tessornet_01");
        bob->Save();
    });
    EXPECT_TRUE(LogsOn("Bob", "Tessornet_01"));
    // Destroying the user is enough to remove the login; no Save follows.
    a.InTransaction([&] { bob->Destroy(); });
    EXPECT_FALSE(LogsOn("Bob", "Tessornet_01"));
    EXPECT_EQ(User("Bob"), nullptr);
}

TEST_F(UserStorageTest, AccountsKeepTheirRightsPermittedObjectsAndClosedClassesForTheNextClient) {
    TClient a(ConnectionString());
    Start(a);
    TWebAccess* firstWeb = nullptr;
    a.InTransaction([&] {
        TUser* ann = TModelObject::Create<TUser>(Users, "Ann");
        ann->SetPermissions(MakeUserPermissions({upDBA, upGuard}));
        ann->SetPassword("Tessornet_01");
        ann->SetClassPermitted(_WebAccess, false);
        auto* web = TModelObject::Create<TWebAccess>(WebAccesses, "ann.web");
        web->SetEnabled(true);
        web->SetPassword("Tessornet_02");
        web->SetPermissions(WebAccessPermissionBit(wapQuickReports));
        web->SetClassPermitted(_User, false);
        // The two accounts permit each other, so whichever is loaded first refers to one that is
        // still to come.
        web->GetPermittedObjects()->Add(ann);
        ann->GetPermittedObjects()->Add(web);
        // Only the user is saved explicitly. The web account reaches the next client through the
        // transaction alone.
        ann->Save();
        firstWeb = web;
    });

    TClient b(ConnectionString());
    Start(b);
    TUser* ann = User("Ann");
    auto* web = dynamic_cast<TWebAccess*>(WebAccesses->GetItemByName("ann.web"));
    ASSERT_NE(ann, nullptr);
    ASSERT_NE(web, nullptr);
    EXPECT_EQ(UserPermissionsToString(ann->GetPermissions()), "[DBA, Guard]");
    EXPECT_FALSE(ann->GetClassPermitted(_WebAccess));
    EXPECT_TRUE(ann->GetClassPermitted(_User));
    ASSERT_EQ(ann->GetPermittedObjects()->GetCount(), 1);
    // Compares pointers: the restored list has to hold b's own object for the web account, not a
    // second copy of it.
    EXPECT_EQ(ann->GetPermittedObjects()->GetItems(0), web);
    EXPECT_TRUE(web->CheckLogon("Tessornet_02"));
    EXPECT_FALSE(web->CheckLogon("Tessornet_01"));
    EXPECT_EQ(web->GetPermissions(), WebAccessPermissionBit(wapQuickReports));
    EXPECT_FALSE(web->GetClassPermitted(_User));
    ASSERT_EQ(web->GetPermittedObjects()->GetCount(), 1);
    EXPECT_EQ(web->GetPermittedObjects()->GetItems(0), ann);

    // A closed class opened again travels back to the first client.
    b.InTransaction([&] { web->SetClassPermitted(_User, true); });
    EXPECT_TRUE(WaitInStorage(*a.Storage, [&] { return firstWeb->GetClassPermitted(_User); }));
}
