#include "support/TestClient.h"

#include "core/model/Root.h"
#include "core/personnel/AccessGroup.h"
#include "core/personnel/Assignment.h"
#include "core/personnel/Card.h"
#include "core/personnel/CardIssue.h"
#include "core/personnel/Person.h"
#include "core/personnel/PersonGroup.h"
#include "core/personnel/Personnel.h"
#include "core/personnel/Visitor.h"
#include "core/personnel/WTScheme.h"
#include "core/time/DateTime.h"

using namespace kord;
using namespace kord::test;

namespace {

class PersonnelStorageTest : public StorageTest {
protected:
    void TearDown() override {
        Root().Reset();
        StorageTest::TearDown();
    }

    // As a program starts: the root, then the personnel collections are found (or made); the globals
    // then belong to this client.
    static void Start(TClient& client) {
        client.InTransaction([&] {
            Root().Initialize(*client.Storage);
            InitializePersonnel();
        });
    }

    static int32_t CountTrashes() {
        int32_t count = 0;
        for (int32_t i = 0; i < Personnel->GetCount(); ++i)
            if (Personnel->GetItemsAs<TPersonnelTrash>(i)) ++count;
        return count;
    }
};

} // namespace

TEST_F(PersonnelStorageTest, ANewDatabaseGetsThePersonnelCollectionsOnce) {
    TClient a(ConnectionString());
    Start(a);
    ASSERT_NE(PersonnelTrash, nullptr);
    EXPECT_EQ(PersonnelTrash->GetName(), " Dismissed");
    EXPECT_EQ(CountTrashes(), 1);
    ASSERT_NE(VisitorAccessGroups->GetDefaultGroup(), nullptr);
    EXPECT_TRUE(Accesses->IsContain(VisitorAccessGroups->GetDefaultGroup()));

    // Started again and by another client: the same trash and default group, no second one.
    Start(a);
    EXPECT_EQ(CountTrashes(), 1);
    TClient b(ConnectionString());
    Start(b);
    EXPECT_EQ(CountTrashes(), 1);
    EXPECT_EQ(PersonnelTrash->GetName(), " Dismissed");
    ASSERT_NE(VisitorAccessGroups->GetDefaultGroup(), nullptr);
    EXPECT_EQ(VisitorAccessGroups->GetDefaultGroup()->GetName(), "Default visitor access group");
    int32_t defaults = 0;
    for (int32_t i = 0; i < Accesses->GetCount(); ++i)
        if (Accesses->GetAccessGroup(i)->GetName() == "Default visitor access group") ++defaults;
    EXPECT_EQ(defaults, 1);
}

TEST_F(PersonnelStorageTest, HoldersCardsAndAssignmentsComeBackInAnotherClient) {
    const double day0 = EncodeDate(2026, 3, 1);
    {
        TClient a(ConnectionString());
        Start(a);
        a.InTransaction([&] {
            TPersonGroup* office = TCardHolder::Create<TPersonGroup>(Personnel, "Office", nullptr);
            TPerson* anna = TCardHolder::Create<TPerson>(Personnel, "Anna", office);
            TCard* card = TCard::Create(Cards, "Tessornet_01 card", "ab12345678");
            card->SetCardHolder(anna);
            card->SetPIN("4711");
            card->SetCardType(ctEnabled);
            TAssignment* assignment =
                TAssignment::Create(Assignments, "Day shift", nullptr, TInterval{day0, day0 + 7});
            assignment->GetCardHolders()->Add(anna);
        });
        a.InTransaction([&] { Personnel->GetItemByName("Anna")->SetName("Anna Berg"); });
        // The next client may get this one's storage address: the root must not take it for the same.
        Root().Reset();
    }
    // The PIN is in the database only sealed.
    const std::string pin = Open()->QueryValue("SELECT \"PIN\" FROM \"Card\"").AsText();
    EXPECT_FALSE(pin.empty());
    EXPECT_EQ(pin.find("4711"), std::string::npos);

    TClient b(ConnectionString());
    Start(b);
    auto* anna = dynamic_cast<TPerson*>(Personnel->GetItemByName("Anna Berg"));
    auto* office = dynamic_cast<TPersonGroup*>(Personnel->GetItemByName("Office"));
    ASSERT_NE(anna, nullptr);
    ASSERT_NE(office, nullptr);
    EXPECT_EQ(anna->GetParent(), office);
    EXPECT_TRUE(office->GetChildren()->IsContain(anna));
    EXPECT_EQ(anna->GetAccess(), office->GetAccess());
    EXPECT_EQ(office->GetAccess()->GetName(), "Office access");

    TCard* card = Cards->GetCardByCode("AB12345678");
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(Cards->GetCardByCodeEx("0000345678", ReaderTypeBit(rt26Bit)), card);
    EXPECT_EQ(card->GetCardHolder(), anna);
    EXPECT_TRUE(anna->GetCards()->IsContain(card));
    EXPECT_EQ(card->GetCardType(), ctEnabled);
    EXPECT_EQ(card->GetPIN(), "4711");
    ASSERT_NE(card->GetLoadedControllers(), nullptr);

    ASSERT_EQ(CardIssueHistory->GetCount(), 2);
    EXPECT_EQ(CardIssueHistory->GetCardIssue(0)->GetCardHolderName(), "Anna");
    EXPECT_EQ(CardIssueHistory->GetCardIssue(1)->GetCardHolderName(), "Anna Berg");
    EXPECT_EQ(card->GetLastCardIssue(), CardIssueHistory->GetCardIssue(1));

    TWTScheme* scheme = nullptr;
    TInterval interval;
    anna->GetWorktimeSchemeForDate(day0 + 3, scheme, interval);
    ASSERT_NE(scheme, nullptr);
    EXPECT_EQ(scheme->GetName(), "Day shift");
    EXPECT_EQ(interval, (TInterval{day0, day0 + 7}));
    anna->GetWorktimeSchemeForDate(day0 + 8, scheme, interval);
    EXPECT_EQ(scheme, nullptr);
    EXPECT_EQ(interval, (TInterval{day0 + 7, FutureInfinity}));
}

TEST_F(PersonnelStorageTest, AnotherClientsChangesReachTheLookups) {
    TClient a(ConnectionString());
    Start(a);
    TCard* first = nullptr;
    TPerson* anna = nullptr;
    a.InTransaction([&] {
        first = TCard::Create(Cards, "First", "111111");
        anna = TCardHolder::Create<TPerson>(Personnel, "Anna", nullptr);
        TAssignment::Create(Assignments, "Day shift", nullptr, TInterval{0, 10});
    });
    // Both indexes are built before the other client's changes.
    EXPECT_EQ(Cards->GetCardByCode("111111"), first);
    TWTScheme* scheme = nullptr;
    TInterval interval;
    anna->GetWorktimeSchemeForDate(5, scheme, interval);
    EXPECT_EQ(scheme, nullptr);

    TClient b(ConnectionString());
    Start(b);
    b.InTransaction([&] {
        TCard::Create(Cards, "Second", "222222");
        Cards->GetCardByCode("111111")->Destroy();
        auto* shift = dynamic_cast<TAssignment*>(Assignments->GetItemByName("Day shift"));
        shift->GetCardHolders()->Add(Personnel->GetItemByName("Anna"));
    });
    // The first client's globals again.
    Root().Reset();
    Start(a);
    ASSERT_TRUE(
        WaitInStorage(*a.Storage, [&] { return Cards->GetCount() == 1 && Cards->GetItemByName("Second"); }));
    a.Storage->LockStorage();
    TCard* second = Cards->GetCardByCode("222222");
    TCard* gone = Cards->GetCardByCode("111111");
    a.Storage->UnlockStorage();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetName(), "Second");
    EXPECT_EQ(gone, nullptr);

    auto* shift = dynamic_cast<TAssignment*>(Assignments->GetItemByName("Day shift"));
    ASSERT_TRUE(WaitInStorage(*a.Storage, [&] { return shift->GetCardHolders()->IsContain(anna); }));
    a.Storage->LockStorage();
    anna->GetWorktimeSchemeForDate(5, scheme, interval);
    a.Storage->UnlockStorage();
    EXPECT_EQ(scheme, shift->GetWorktimeScheme());
    EXPECT_EQ(interval, (TInterval{0, 10}));
}
