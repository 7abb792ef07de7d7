/*
 * Checks that personnel data and the links between its objects survive the database: one client
 * writes in transactions, then a second client, or the first one started again, reads everything
 * back. Tests reach the data through global collections such as Personnel and Cards, which
 * StartRoot binds to the client started last, so a pointer taken from them belongs to that client.
 * Root().Reset() therefore comes before another client takes over. Two tests also blank columns
 * with SQL between the clients, so that the next start-up has to supply the missing parts. The
 * last test works with the globals after the storage has gone.
 */
#include "support/RootStorageFixture.h"

#include "core/access/Door.h"
#include "core/access/DoorGroup.h"
#include "core/access/Room.h"
#include "core/access/RoomGroup.h"
#include "core/hardware/Controller.h"
#include "core/hardware/ControllerLoadedElement.h"
#include "core/hardware/Device.h"
#include "core/model/Root.h"
#include "core/personnel/Access.h"
#include "core/personnel/AccessGroup.h"
#include "core/personnel/Assignment.h"
#include "core/personnel/Card.h"
#include "core/personnel/CardHolderApbData.h"
#include "core/personnel/CardIssue.h"
#include "core/personnel/Person.h"
#include "core/personnel/PersonGroup.h"
#include "core/personnel/PersonLocationAdjustment.h"
#include "core/personnel/Personnel.h"
#include "core/personnel/TimeRegistrationRule.h"
#include "core/personnel/Visitor.h"
#include "core/personnel/WTDeviations.h"
#include "core/personnel/WTScheme.h"
#include "core/personnel/WorkingTerritory.h"
#include "core/time/AccessException.h"
#include "core/time/DateTime.h"
#include "core/time/DayList.h"
#include "core/time/HolidaysList.h"
#include "core/time/Schedule.h"

#include <set>

using namespace kord;
using namespace kord::test;

namespace {

// The helpers read the globals and take no client, so they describe whichever client was started
// last. They need a Start before them, because CountTrashes dereferences Personnel and
// CollectionIds asks for the id of each global.
class PersonnelStorageTest : public RootStorageTest {
protected:
    // As a program starts: the root, then the personnel collections are found (or made); the globals
    // then belong to this client.
    static void Start(TClient& client) { StartRoot(client); }

    // The ids of every personnel root collection, in start-up order.
    static std::vector<TObjectId> CollectionIds() {
        // The list fixes the order, so vectors taken at different start-ups can be compared
        // position by position. A collection made anew at a later start-up would show up as
        // another id in its place.
        std::vector<TObjectId> ids;
        for (const TOBPersistent* set : std::initializer_list<const TOBPersistent*>{
                 Accesses, WorktimeSchemes, WorktimeSchemeTemplates, Cards, Personnel,
                 TimeRegistrationExceptions, WorktimeExceptionTypes, CardIssueHistory, VisitorAccessGroups,
                 Assignments, PersonLocationAdjustments})
            ids.push_back(TOBPersistent::GetPersistentObjectId(set));
        return ids;
    }

    // GetItemsAs gives null for an item of another type, so this counts by type and not by name. A
    // second trash under a different name would be counted too.
    static int32_t CountTrashes() {
        int32_t count = 0;
        for (int32_t i = 0; i < Personnel->GetCount(); ++i)
            if (Personnel->GetItemsAs<TPersonnelTrash>(i)) ++count;
        return count;
    }
};

} // namespace

// Three start-ups run on one database: the first has to make the collections, the second repeats
// it with the same client, and the third comes from another client that has to find what is
// stored.
TEST_F(PersonnelStorageTest, ANewDatabaseGetsThePersonnelCollectionsOnce) {
    TClient a(ConnectionString());
    Start(a);
    ASSERT_NE(PersonnelTrash, nullptr);
    // The leading space is part of the name. It is compared again once client b has loaded the
    // object.
    EXPECT_EQ(PersonnelTrash->GetName(), " Dismissed");
    EXPECT_EQ(CountTrashes(), 1);
    ASSERT_NE(VisitorAccessGroups->GetDefaultGroup(), nullptr);
    // The default visitor group is reachable in two ways, as the default of VisitorAccessGroups
    // and as a member of Accesses. That is why the search for a second one further down can walk
    // through Accesses.
    EXPECT_TRUE(Accesses->IsContain(VisitorAccessGroups->GetDefaultGroup()));

    const std::vector<TObjectId> ids = CollectionIds();
    // The set drops repeated values, so two collections sharing an id would leave ten entries for
    // the eleven ids and fail the size check.
    std::set<int64_t> distinct;
    for (TObjectId id : ids) {
        EXPECT_GT(id.Value, 0);
        distinct.insert(id.Value);
    }
    EXPECT_EQ(distinct.size(), ids.size()) << "one set per collection";

    // Started again and by another client: the same collections, trash and default group, no second one.
    Start(a);
    EXPECT_EQ(CollectionIds(), ids);
    EXPECT_EQ(CountTrashes(), 1);
    TClient b(ConnectionString());
    Start(b);
    EXPECT_EQ(CollectionIds(), ids);
    EXPECT_EQ(CountTrashes(), 1);
    EXPECT_EQ(PersonnelTrash->GetName(), " Dismissed");
    ASSERT_NE(VisitorAccessGroups->GetDefaultGroup(), nullptr);
    EXPECT_EQ(VisitorAccessGroups->GetDefaultGroup()->GetName(), "Default visitor access group");
    // GetDefaultGroup returns a single group and could not reveal a second one, so the groups are
    // counted by name.
    int32_t defaults = 0;
    for (int32_t i = 0; i < Accesses->GetCount(); ++i)
        if (Accesses->GetAccessGroup(i)->GetName() == "Default visitor access group") ++defaults;
    EXPECT_EQ(defaults, 1);
}

// Client a lives in an inner block and is gone before b starts, so what b finds can only come from
// the database.
TEST_F(PersonnelStorageTest, HoldersCardsAndAssignmentsComeBackInAnotherClient) {
    const double day0 = EncodeDate(2026, 3, 1);
    {
        TClient a(ConnectionString());
        Start(a);
        a.InTransaction([&] {
            // The group has no parent and Anna is placed under it. That difference decides whose
            // access each of them has when client b checks it.
            TPersonGroup* office = TCardHolder::Create<TPersonGroup>(Personnel, "Office", nullptr);
            TPerson* anna = TCardHolder::Create<TPerson>(Personnel, "Anna", office);
            // The code is given in lower case here, while client b looks it up in upper case.
            TCard* card = TCard::Create(Cards, "Tessornet_01 card", "ab12345678");
            card->SetCardHolder(anna);
            card->SetPIN("4711");
            card->SetCardType(ctEnabled);
            // No scheme is set on the assignment, yet a scheme called "Day shift" is expected
            // below: the assignment brings its own, named after itself.
            TAssignment* assignment =
                TAssignment::Create(Assignments, "Day shift", nullptr, TInterval{day0, day0 + 7});
            assignment->GetCardHolders()->Add(anna);
        });
        // The rename runs in a second transaction, after the card was handed out under the old
        // name. It has to add an entry to the card issue history: "Anna" first, then "Anna Berg".
        a.InTransaction([&] { Personnel->GetItemByName("Anna")->SetName("Anna Berg"); });
        // The next client may get this one's storage address: the root must not take it for the same.
        Root().Reset();
    }
    // The PIN is in the database only sealed.
    const std::string pin = Open()->QueryValue("SELECT \"PIN\" FROM \"Card\"").AsText();
    // Both checks are needed, because an empty value would also pass the search for the plain
    // digits.
    EXPECT_FALSE(pin.empty());
    EXPECT_EQ(pin.find("4711"), std::string::npos);

    TClient b(ConnectionString());
    Start(b);
    // The cast gives null both when the name is not found and when the object came back as another
    // type, so the assertions below cover either case.
    auto* anna = dynamic_cast<TPerson*>(Personnel->GetItemByName("Anna Berg"));
    auto* office = dynamic_cast<TPersonGroup*>(Personnel->GetItemByName("Office"));
    ASSERT_NE(anna, nullptr);
    ASSERT_NE(office, nullptr);
    EXPECT_EQ(anna->GetParent(), office);
    EXPECT_TRUE(office->GetChildren()->IsContain(anna));
    // A person placed in a group uses the group's access group itself, so the two pointers are
    // equal. The group without a parent has one of its own, with a name built from the group's
    // name.
    EXPECT_EQ(anna->GetAccess(), office->GetAccess());
    EXPECT_EQ(office->GetAccess()->GetName(), "Office access");

    TCard* card = Cards->GetCardByCode("AB12345678");
    ASSERT_NE(card, nullptr);
    // For a 26-bit reader the comparison uses just the end of the code. AB12345678 and 0000345678
    // differ in their first four characters and share the last six, 345678, so the same card is
    // found.
    EXPECT_EQ(Cards->GetCardByCodeEx("0000345678", ReaderTypeBit(rt26Bit)), card);
    EXPECT_EQ(card->GetCardHolder(), anna);
    EXPECT_TRUE(anna->GetCards()->IsContain(card));
    EXPECT_EQ(card->GetCardType(), ctEnabled);
    // The plain PIN comes back although the column does not contain it, so unsealing must work in
    // a client that did not seal it.
    EXPECT_EQ(card->GetPIN(), "4711");
    ASSERT_NE(card->GetLoadedControllers(), nullptr);

    // This has to be an assertion that stops the test, since entries 0 and 1 are read next. The
    // order is oldest first, and the card's last issue must be the very object at index 1.
    ASSERT_EQ(CardIssueHistory->GetCount(), 2);
    EXPECT_EQ(CardIssueHistory->GetCardIssue(0)->GetCardHolderName(), "Anna");
    EXPECT_EQ(CardIssueHistory->GetCardIssue(1)->GetCardHolderName(), "Anna Berg");
    EXPECT_EQ(card->GetLastCardIssue(), CardIssueHistory->GetCardIssue(1));

    TWTScheme* scheme = nullptr;
    TInterval interval;
    // The method answers through its two reference parameters. Day 3 lies within the assignment's
    // seven days, so the scheme and the whole span of the assignment come back.
    anna->GetWorktimeSchemeForDate(day0 + 3, scheme, interval);
    ASSERT_NE(scheme, nullptr);
    EXPECT_EQ(scheme->GetName(), "Day shift");
    EXPECT_EQ(interval, (TInterval{day0, day0 + 7}));
    // Day 8 is past the end. The scheme is then null, and the interval is the gap around the date,
    // which begins where the assignment finished, at day0 + 7, and has no end.
    anna->GetWorktimeSchemeForDate(day0 + 8, scheme, interval);
    EXPECT_EQ(scheme, nullptr);
    EXPECT_EQ(interval, (TInterval{day0 + 7, FutureInfinity}));
}

// The counterpart to a person in a group: Anna shares the access of her group in the test above,
// whereas a visitor with a group of its own must not lose it when it gets a parent.
TEST_F(PersonnelStorageTest, AVisitorMovedUnderAGroupKeepsItsVisitorAccessInAnotherClient) {
    {
        TClient a(ConnectionString());
        Start(a);
        a.InTransaction([&] {
            TCardHolder::Create<TPersonGroup>(Personnel, "Office", nullptr);
            auto* guest = TCardHolder::Create<TVisitor>(Personnel, "Guest", nullptr);
            guest->SetAccess(TModelObject::Create<TVisitorAccessGroup>(VisitorAccessGroups, "Lobby"));
        });
        // The move has its own transaction, so it acts on a visitor that already has its access
        // group. The objects are looked up by name because the pointers of the first lambda are
        // out of scope.
        a.InTransaction([&] {
            dynamic_cast<TVisitor*>(Personnel->GetItemByName("Guest"))
                ->SetParent(dynamic_cast<TPersonGroup*>(Personnel->GetItemByName("Office")));
        });
        Root().Reset();
    }
    TClient b(ConnectionString());
    Start(b);
    auto* guest = dynamic_cast<TVisitor*>(Personnel->GetItemByName("Guest"));
    auto* office = dynamic_cast<TPersonGroup*>(Personnel->GetItemByName("Office"));
    ASSERT_NE(guest, nullptr);
    ASSERT_NE(office, nullptr);
    EXPECT_EQ(guest->GetParent(), office);
    ASSERT_NE(guest->GetAccess(), nullptr);
    EXPECT_EQ(guest->GetAccess()->GetName(), "Lobby");
    // The name check alone does not tell whether the office uses the same group, so the two are
    // compared as well.
    EXPECT_NE(guest->GetAccess(), office->GetAccess());
}

// Both clients stay open here, and the globals move from a to b and back to a. The pointers first
// and anna belong to client a, whichever client the globals serve.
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
    // Date 5 lies inside the assignment's interval from 0 to 10, but Anna is not among its holders
    // yet, so there is no scheme. The same question is asked again after client b has added her.
    anna->GetWorktimeSchemeForDate(5, scheme, interval);
    EXPECT_EQ(scheme, nullptr);

    TClient b(ConnectionString());
    Start(b);
    // The card, the assignment and Anna are looked up again by name, since the globals now lead to
    // client b's own objects and the pointers from above belong to a.
    b.InTransaction([&] {
        TCard::Create(Cards, "Second", "222222");
        Cards->GetCardByCode("111111")->Destroy();
        auto* shift = dynamic_cast<TAssignment*>(Assignments->GetItemByName("Day shift"));
        shift->GetCardHolders()->Add(Personnel->GetItemByName("Anna"));
    });
    // The first client's globals again.
    Root().Reset();
    Start(a);
    // Changes from b arrive after a delay, so the test waits for them. A count of 1 is not enough,
    // because it holds before anything arrives, with "First" as the only card. Together with the
    // name "Second" it means that both the new card and the deletion have come in.
    ASSERT_TRUE(
        WaitInStorage(*a.Storage, [&] { return Cards->GetCount() == 1 && Cards->GetItemByName("Second"); }));
    // The storage is locked for the lookups because changes may still be coming in. The results
    // are checked after the unlock: a failing ASSERT leaves the function at once and would
    // otherwise leave the storage locked.
    a.Storage->lock();
    TCard* second = Cards->GetCardByCode("222222");
    TCard* gone = Cards->GetCardByCode("111111");
    a.Storage->unlock();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetName(), "Second");
    EXPECT_EQ(gone, nullptr);

    auto* shift = dynamic_cast<TAssignment*>(Assignments->GetItemByName("Day shift"));
    // The wait above says nothing about the assignment, so its holders get a wait of their own.
    // The pointer anna dates from before the switch to b and back, and must still be the object
    // found in the set.
    ASSERT_TRUE(WaitInStorage(*a.Storage, [&] { return shift->GetCardHolders()->IsContain(anna); }));
    a.Storage->lock();
    // This lookup answered null for the same date before. It changes only if the incoming holder
    // reaches the index that was built earlier.
    anna->GetWorktimeSchemeForDate(5, scheme, interval);
    a.Storage->unlock();
    EXPECT_EQ(scheme, shift->GetWorktimeScheme());
    EXPECT_EQ(interval, (TInterval{0, 10}));
}

TEST_F(PersonnelStorageTest, SchemesRulesExceptionsAndAdjustmentsComeBackInAnotherClient) {
    const double day0 = EncodeDate(2026, 3, 2);
    // Declared outside the block because the SQL statements need the id after client a and its
    // objects are gone.
    TObjectId oldId;
    {
        TWTScheme* old = nullptr;
        TClient a(ConnectionString());
        Start(a);
        a.InTransaction([&] {
            TRoom* office = TModelObject::Create<TRoom>(Rooms, "Office");
            TSchedule* week = TModelObject::Create<TSchedule>(Schedules, "Week");
            week->SetIsWeek(true);
            TPerson* anna = TCardHolder::Create<TPerson>(Personnel, "Anna", nullptr);
            TAssignment* assignment =
                TAssignment::Create(Assignments, "Day shift", nullptr, {day0, day0 + 7});
            assignment->GetCardHolders()->Add(anna);
            TWTScheme* scheme = assignment->GetWorktimeScheme();
            // Early leaving is the fourth number of the deviations' description. The 9 set here
            // reappears in "20 5 15 9 10", where a new scheme shows 3.
            scheme->GetDeviations()->SetEarlyLeaving(9);
            scheme->GetTerritory()->GetWorkingRooms()->Add(office);
            auto* rule = TModelObject::Create<TTRRulePeriodic>(scheme->GetTRRules(), "");
            rule->SetRoom(office);
            rule->SetSubject(trsReasonedStayingIn);
            rule->SetTax(1.5);
            rule->SetSchedule(week);
            // day0 is Monday 2 March 2026. A rule on a weekly schedule starts on a Sunday, so what
            // is stored and read back is 1 March, day0 - 1.
            rule->SetStartDate(day0);

            auto* illness = TModelObject::Create<TWorktimeExceptionType>(WorktimeExceptionTypes, "Illness");
            illness->SetDefaultPeriod(pdpSeveralDaysFromToday);
            illness->SetDays(5);
            illness->SetSubject(trsReasonedStayingOut);
            auto* ill = TModelObject::Create<TTRRuleSingle>(TimeRegistrationExceptions, "Ill");
            ill->SetInterval({day0 + 1, day0 + 3});
            ill->SetWorktimeExceptionType(illness);
            ill->GetCardHolders()->Add(anna);
            ill->SetBlockCardsRequired(true);

            auto* adjustment =
                TModelObject::Create<TPersonLocationAdjustment>(PersonLocationAdjustments, "Forgot");
            adjustment->SetRoom(office);
            // Times are fractions of a day, so this is 08:00 to 12:00. The 8.0 matters: with
            // integers, 8 / 24 would be 0.
            adjustment->SetSingleInterval({day0 + 8.0 / 24, day0 + 12.0 / 24});
            adjustment->GetCardHolders()->Add(anna);
            TModelObject::Create<TWTSchemeTemplate>(WorktimeSchemeTemplates, "Office hours");
            old = TModelObject::Create<TWTScheme>(WorktimeSchemes, "Old");
        });
        oldId = old->GetObjectId();
        Root().Reset();
    }
    // As a scheme stored before schemes had a territory.
    const std::string territoryOfOld = "SELECT \"Territory\" FROM \"WTScheme\" WHERE \"ObjectId\" = $1";
    // Execute returns the number of rows changed. Requiring 1 proves that the id matched a stored
    // scheme; otherwise the test could pass on a scheme that never lost its territory.
    ASSERT_EQ(Open()->Execute("UPDATE \"WTScheme\" SET \"Territory\" = NULL WHERE \"ObjectId\" = $1",
                              {oldId.Value}),
              1);

    TClient b(ConnectionString());
    Start(b);
    auto* anna = dynamic_cast<TPerson*>(Personnel->GetItemByName("Anna"));
    auto* office = dynamic_cast<TRoom*>(Rooms->GetItemByName("Office"));
    ASSERT_NE(anna, nullptr);
    ASSERT_NE(office, nullptr);
    // The start-up gave it one, and stored it.
    auto* old = dynamic_cast<TWTScheme*>(WorktimeSchemes->GetItemByName("Old"));
    ASSERT_NE(old, nullptr);
    ASSERT_NE(old->GetTerritory(), nullptr);
    EXPECT_EQ(old->GetTerritory()->GetWorkingRooms()->GetCount(), 0);
    EXPECT_EQ(Open()->QueryValue(territoryOfOld, {oldId.Value}),
              TSqlValue(old->GetTerritory()->GetObjectId().Value));

    TWTScheme* scheme = nullptr;
    TInterval interval;
    anna->GetWorktimeSchemeForDate(day0 + 1, scheme, interval);
    ASSERT_NE(scheme, nullptr);
    EXPECT_EQ(scheme->GetName(), "Day shift");
    ASSERT_NE(scheme->GetTerritory(), nullptr);
    EXPECT_EQ(scheme->GetTerritory()->GetTerritoryType(office), wttWorkingRooms);
    EXPECT_EQ(scheme->GetDeviations()->GetDescription(), "20 5 15 9 10");
    ASSERT_EQ(scheme->GetTRRules()->GetCount(), 1);
    auto* rule = dynamic_cast<TTRRulePeriodic*>(scheme->GetTRRules()->GetRule(0));
    ASSERT_NE(rule, nullptr);
    // The text joins room, subject, tax with two decimals and schedule name. It therefore checks
    // in one go that the links to the room and the schedule were restored.
    EXPECT_EQ(rule->GetDescription(), "Office - Legal presence - 1.50 - Week");
    EXPECT_EQ(rule->GetStartDate(), day0 - 1);
    ASSERT_EQ(WorktimeSchemeTemplates->GetCount(), 1);
    // Asking for the derived type shows that the entry came back as a template and not just as
    // some scheme.
    ASSERT_NE(WorktimeSchemeTemplates->GetItemsAs<TWTSchemeTemplate>(0), nullptr);
    EXPECT_EQ(WorktimeSchemeTemplates->GetScheme(0)->GetName(), "Office hours");

    ASSERT_EQ(TimeRegistrationExceptions->GetCount(), 1);
    TTRRuleSingle* ill = TimeRegistrationExceptions->GetRule(0);
    EXPECT_EQ(ill->GetInterval(), (TInterval{day0 + 1, day0 + 3}));
    EXPECT_TRUE(ill->GetCardHolders()->IsContain(anna));
    // Asking for the block on client a set this state. It has to be stored, since the request
    // itself is not made again after loading.
    EXPECT_EQ(ill->GetBlockHandlingState(), bhsBlockCardsRequired);
    ASSERT_NE(ill->GetWorktimeExceptionType(), nullptr);
    EXPECT_EQ(ill->GetWorktimeExceptionType()->GetName(), "Illness");
    EXPECT_EQ(ill->GetWorktimeExceptionType()->GetDefaultPeriod(), pdpSeveralDaysFromToday);
    EXPECT_EQ(ill->GetWorktimeExceptionType()->GetDays(), 5);
    EXPECT_EQ(ill->GetWorktimeExceptionType()->GetSubject(), trsReasonedStayingOut);

    ASSERT_EQ(PersonLocationAdjustments->GetCount(), 1);
    TPersonLocationAdjustment* adjustment = PersonLocationAdjustments->GetAdjustment(0);
    EXPECT_EQ(adjustment->GetRoom(), office);
    EXPECT_TRUE(adjustment->GetCardHolders()->IsContain(anna));

    // The assignment's own scheme goes with it.
    auto* assignment = dynamic_cast<TAssignment*>(Assignments->GetItemByName("Day shift"));
    ASSERT_NE(assignment, nullptr);
    EXPECT_TRUE(assignment->GetOwnWorktimeScheme());
    b.InTransaction([&] { assignment->Destroy(); });
    EXPECT_EQ(WorktimeSchemes->GetItemByName("Day shift"), nullptr);
}

// Select filters by holder, by controller, by both or by neither, and the three records below are
// enough to tell the four cases apart.
TEST_F(PersonnelStorageTest, AntipassbackRecordsAreSelectedByHolderAndController) {
    TClient a(ConnectionString());
    Start(a);
    TPerson *anna = nullptr, *ben = nullptr;
    TController *first = nullptr, *second = nullptr;
    a.InTransaction([&] {
        anna = TCardHolder::Create<TPerson>(Personnel, "Anna", nullptr);
        ben = TCardHolder::Create<TPerson>(Personnel, "Ben", nullptr);
        first = TController::Create(nullptr, "Tessornet_01", nullptr, nullptr, 0, 0, -1);
        first->SetStorage(a.Storage);
        second = TController::Create(nullptr, "Tessornet_02", nullptr, nullptr, 0, 0, -1);
        second->SetStorage(a.Storage);
        // Three of the four possible pairs get a record. Ben with Tessornet_02 has none, which
        // gives the selection by both filters its empty case.
        const std::tuple<TPerson*, TController*, int32_t> records[] = {
            {anna, first, 1}, {anna, second, 7}, {ben, first, 2}};
        for (const auto& [holder, controller, userId] : records) {
            TCardHolderApbData* data = TCardHolderApbData::Create(a.Storage);
            data->SetCardHolder(holder);
            data->SetController(controller);
            data->SetUserId(userId);
        }
    });
    // Keeps the two controllers alive after the transaction, because the selections below use
    // their pointers as filters.
    TKeepAlive keepFirst(first), keepSecond(second);

    // "holder/controller/user id" of every record selected, by user id.
    const auto select = [&](const TCardHolder* holder, const TController* controller) {
        // A sorted set makes the result independent of the order in which the records arrive.
        std::set<std::string> found;
        a.InTransaction([&] {
            auto records = TCardHolderApbData::Select(*a.Storage, holder, controller);
            // MoveNext comes before the first read, as the selection starts ahead of its first
            // record. Names and numbers are copied into a string at once, so nothing of the record
            // is needed after the transaction.
            while (records->MoveNext()) {
                TCardHolderApbData* data = records->GetCurrentData();
                found.insert(data->GetCardHolder()->GetName() + "/" + data->GetController()->GetName() + "/" +
                             std::to_string(data->GetUserId()));
            }
        });
        return found;
    };
    using TFound = std::set<std::string>;
    // A null argument leaves that side unfiltered: Anna with any controller gives her two records,
    // and two nulls at the end give all three.
    EXPECT_EQ(select(anna, nullptr), (TFound{"Anna/Tessornet_01/1", "Anna/Tessornet_02/7"}));
    EXPECT_EQ(select(nullptr, first), (TFound{"Anna/Tessornet_01/1", "Ben/Tessornet_01/2"}));
    EXPECT_EQ(select(ben, first), TFound{"Ben/Tessornet_01/2"});
    EXPECT_EQ(select(ben, second), TFound{});
    EXPECT_EQ(select(nullptr, nullptr),
              (TFound{"Anna/Tessornet_01/1", "Anna/Tessornet_02/7", "Ben/Tessornet_01/2"}));
}

namespace {

// Unlike in the tests above, client a stays open while b reads, so the reset of the root is what
// separates the two.
TEST_F(PersonnelStorageTest, AccessGroupsComeBackWithTheirRightsAndLoadedElements) {
    TClient a(ConnectionString());
    Start(a);
    TController* controller = nullptr;
    a.InTransaction([&] {
        controller = TController::Create(nullptr, "Tessornet_01", nullptr, nullptr, 0, 0, -1);
        controller->SetStorage(a.Storage);
        TDoor* door = TModelObject::Create<TDoor>(Doors, "Main entrance");
        auto* schedule = TModelObject::Create<TSchedule>(Schedules, "Office");
        auto* holidays = TModelObject::Create<THolidaysList>(DayLists, "Public holidays");
        TAccessGroup* group = TModelObject::Create<TAccessGroup>(Accesses, "Tessornet_01 staff");
        // The right is created by the group's own set from the door's entrance side. The access
        // point has a name derived from the door, hence "Entrance of Main entrance" below.
        TAccess* access = group->GetAccesses()->AddAccessPoint(door->GetEntrance());
        access->SetSchedule(schedule);
        access->SetStartDate(EncodeDate(2026, 3, 4));
        access->SetControlPassCount(true);
        access->SetPassCount(12);
        auto* exception = TModelObject::Create<TAccessException>(access->GetExceptions(), std::string());
        exception->SetDayList(holidays);
        exception->SetSchedule(schedule);
        // The last two arguments are the group index, 2, and the index within it, 17. They are
        // read back separately below.
        group->GetLoadedElements()->Add(TControllerLoadedElement::Create(a.Storage, controller, 2, 17));
    });
    TKeepAlive keep(controller);
    Root().Reset();

    TClient b(ConnectionString());
    Start(b);
    auto* group = dynamic_cast<TAccessGroup*>(Accesses->GetItemByName("Tessornet_01 staff"));
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->GetAccesses()->GetCount(), 1);
    TAccess* access = group->GetAccesses()->GetAccess(0);
    EXPECT_EQ(access->GetAccessPoint()->GetName(), "Entrance of Main entrance");
    EXPECT_EQ(access->GetSchedule()->GetName(), "Office");
    EXPECT_EQ(access->GetStartDate(), EncodeDate(2026, 3, 4));
    EXPECT_TRUE(access->GetControlPassCount());
    EXPECT_EQ(access->GetPassCount(), 12);
    ASSERT_EQ(access->GetExceptions()->GetCount(), 1);
    EXPECT_EQ(access->GetExceptions()->GetAccessExceptions(0)->GetDayList()->GetName(), "Public holidays");
    ASSERT_EQ(group->GetLoadedElements()->GetCount(), 1);
    auto* element = group->GetLoadedElements()->GetItemsAs<TControllerLoadedElement>(0);
    EXPECT_EQ(element->GetController()->GetName(), "Tessornet_01");
    EXPECT_EQ(element->GetGroupIndex(), 2);
    EXPECT_EQ(element->GetIndex(), 17);
    // The element is found by controller and group index together. With the same controller and
    // group index 0 the answer is null, not the nearest match.
    EXPECT_EQ(group->GetLoadedElement(element->GetController(), 2), element);
    EXPECT_EQ(group->GetLoadedElement(element->GetController(), 0), nullptr);
    // The default visitor group of the new database holds both sets too.
    ASSERT_NE(VisitorAccessGroups->GetDefaultGroup(), nullptr);
    EXPECT_NE(VisitorAccessGroups->GetDefaultGroup()->GetLoadedElements(), nullptr);
    EXPECT_NE(VisitorAccessGroups->GetDefaultGroup()->GetAccesses(), nullptr);
}

TEST_F(PersonnelStorageTest, AGroupStoredWithoutRightsOrLoadedElementsGetsThemAtStartUp) {
    TObjectId id;
    {
        TClient a(ConnectionString());
        Start(a);
        TAccessGroup* group = nullptr;
        a.InTransaction([&] { group = TModelObject::Create<TAccessGroup>(Accesses, "Tessornet_01 old"); });
        // The permanent id comes with the save.
        id = group->GetObjectId();
        Root().Reset();
    }
    // As a group stored before groups had these sets.
    ASSERT_EQ(Open()->Execute("UPDATE \"AccessGroup\" SET \"LoadedElements\" = NULL, \"Accesses\" = NULL "
                              "WHERE \"ObjectId\" = $1",
                              {id.Value}),
              1);

    // This start-up meets a row whose two columns are null. It has to create both sets, and the
    // row itself is read afterwards to see that the new set was saved and not just held in memory.
    TClient b(ConnectionString());
    Start(b);
    auto* group = dynamic_cast<TAccessGroup*>(Accesses->GetItemByName("Tessornet_01 old"));
    ASSERT_NE(group, nullptr);
    ASSERT_NE(group->GetLoadedElements(), nullptr);
    ASSERT_NE(group->GetAccesses(), nullptr);
    EXPECT_EQ(group->GetLoadedElements()->GetCount(), 0);
    // Stored by the start-up.
    EXPECT_EQ(Open()->QueryValue("SELECT \"LoadedElements\" FROM \"AccessGroup\" WHERE \"ObjectId\" = $1",
                                 {id.Value}),
              TSqlValue(group->GetLoadedElements()->GetObjectId().Value));
}

} // namespace

// A program that disconnects and works on makes holders without storage: their own access group and
// scheme must not go into the collections of the storage that is gone.
TEST_F(PersonnelStorageTest, HoldersWithoutStorageCanBeMadeAfterTheClientClosed) {
    {
        TClient a(ConnectionString());
        Start(a);
        // The access group gives the collections some content before the client closes.
        a.InTransaction([&] { TModelObject::Create<TAccessGroup>(Accesses, "Tessornet_01 staff"); });
        Root().Reset();
    }
    // With the root reset and the client gone, the globals must be null and not point at
    // collections that no longer exist. Creating a holder afterwards relies on that.
    EXPECT_EQ(Accesses, nullptr);
    EXPECT_EQ(WorktimeSchemes, nullptr);
    EXPECT_EQ(Personnel, nullptr);
    EXPECT_EQ(Schedules, nullptr);
    // Without a collection the department still gets an access group and a scheme of its own, and
    // neither may have a storage.
    auto* department = TCardHolder::Create<TPersonGroup>(nullptr, "Tessornet_01 department", nullptr);
    ASSERT_NE(department->GetAccess(), nullptr);
    EXPECT_EQ(department->GetAccess()->GetStorage(), nullptr);
    ASSERT_NE(department->GetWorktimeScheme(), nullptr);
    EXPECT_EQ(department->GetWorktimeScheme()->GetStorage(), nullptr);
    // Sharing the access of the parent works without storage too: the person gets the department's
    // group and no second one is made.
    auto* person = TCardHolder::Create<TPerson>(nullptr, "Anna Tessornet_01", department);
    EXPECT_EQ(person->GetAccess(), department->GetAccess());
    // The department was put into no collection, so the test destroys it itself, after the last
    // check that uses it.
    department->Destroy();
}
