/*
 * Checks how holders in the personnel tree come by their access group, worktime scheme and rooms,
 * and how assignments, photos and dismissal follow them. A holder either owns such an object or
 * shares the one of a group above it, so the tests change the tree or the ownership flags and then
 * compare pointers along the branch. Changes run inside InTransaction and are checked mostly after
 * it has ended, when dependent objects have been renamed, handed down or freed. The global
 * collections come from the fixture and are filled anew by each test.
 */
#include "PersonnelFixture.h"

#include "core/access/Room.h"
#include "core/time/DateTime.h"

using namespace kord;
using namespace kord::test;

namespace {

class CardHolderTest : public PersonnelTest {
protected:
    // Takes day numbers counted from Day0, so Days(5, 8) runs from 6 March 2026 to 9 March 2026.
    static TInterval Days(double start, double finish) { return TInterval{Day0 + start, Day0 + finish}; }
    static inline const double Day0 = EncodeDate(2026, 3, 1);
};

} // namespace

TEST_F(CardHolderTest, APersonAtTheRootOwnsObjectsNamedAfterIt) {
    TPerson* anna = nullptr;
    // No parent is given, so Anna stands at the root and has nobody to share with: the three
    // objects checked below must be her own.
    InTransaction([&] { anna = NewPerson("Anna"); });
    ASSERT_NE(anna->GetAccess(), nullptr);
    EXPECT_TRUE(anna->GetOwnAccess());
    EXPECT_EQ(anna->GetAccess()->GetName(), "Anna access");
    EXPECT_EQ(anna->GetAccess()->GetOwner(), Accesses);
    ASSERT_NE(anna->GetWorktimeScheme(), nullptr);
    EXPECT_EQ(anna->GetWorktimeScheme()->GetName(), "Anna worktime scheme");
    EXPECT_EQ(anna->GetWorktimeScheme()->GetOwner(), WorktimeSchemes);
    ASSERT_NE(anna->GetOwningRooms(), nullptr);
    EXPECT_EQ(anna->GetOwningRooms()->GetOwner(), anna);
    EXPECT_EQ(anna->GetAccessOwner(), anna);

    // The names of owned objects are derived from the holder's name and have to follow a rename,
    // not just be set at creation.
    InTransaction([&] { anna->SetName("Anna Berg"); });
    EXPECT_EQ(anna->GetAccess()->GetName(), "Anna Berg access");
    EXPECT_EQ(anna->GetWorktimeScheme()->GetName(), "Anna Berg worktime scheme");

    // A holder at the root cannot share: nothing changes.
    InTransaction([&] { EXPECT_EQ(MessageOf([&] { anna->SetOwnAccess(false); }), "Error"); });
    // The refusal was caught inside the transaction, which therefore still commits; these checks
    // show that the failed call left no half-made change to be committed.
    EXPECT_TRUE(anna->GetOwnAccess());
    EXPECT_NE(anna->GetAccess(), nullptr);

    // The holder's own objects go with it.
    TAccessGroup* access = anna->GetAccess();
    // After this the access pointer serves only for the lookup in Accesses; the test must not read
    // the group through it.
    InTransaction([&] { anna->Destroy(); });
    EXPECT_FALSE(Accesses->IsContain(access));
    EXPECT_EQ(WorktimeSchemes->GetItemByName("Anna Berg worktime scheme"), nullptr);
}

TEST_F(CardHolderTest, SharedObjectsFollowTheGroupsDownTheTree) {
    TPersonGroup *site = nullptr, *office = nullptr, *team = nullptr;
    TPerson *anna = nullptr, *boris = nullptr;
    // The tree is Site > Office > Team > Anna, with Boris directly in Office. The groups and
    // persons below Site share by default, so Anna's objects come from three levels up.
    InTransaction([&] {
        site = NewGroup("Site");
        office = NewGroup("Office", site);
        team = NewGroup("Team", office);
        anna = NewPerson("Anna", team);
        boris = NewPerson("Boris", office);
    });
    // Pointer equality matters here: sharing means the same object, not a copy with equal content.
    EXPECT_EQ(anna->GetAccess(), site->GetAccess());
    EXPECT_EQ(anna->GetWorktimeScheme(), site->GetWorktimeScheme());
    EXPECT_EQ(anna->GetOwningRooms(), site->GetOwningRooms());
    EXPECT_EQ(anna->GetAccessOwner(), site);

    // An own access group of the office reaches every sharing holder below it.
    InTransaction([&] {
        office->SetOwnAccess(true);
        boris->SetOwnAccess(true);
        office->SetOwnWorktimeScheme(true);
        team->SetIndividualOwningRooms(true);
    });
    // The three kinds of object are resolved independently. Anna now takes access and scheme from
    // Office but rooms from Team, while Boris, who is not under Team, still has the rooms of Site.
    EXPECT_EQ(office->GetAccess()->GetName(), "Office access");
    EXPECT_EQ(team->GetAccess(), office->GetAccess());
    EXPECT_EQ(anna->GetAccess(), office->GetAccess());
    EXPECT_EQ(boris->GetAccess()->GetName(), "Boris access");
    EXPECT_EQ(anna->GetWorktimeScheme(), office->GetWorktimeScheme());
    EXPECT_EQ(boris->GetWorktimeScheme(), office->GetWorktimeScheme());
    EXPECT_EQ(anna->GetOwningRooms(), team->GetOwningRooms());
    EXPECT_EQ(boris->GetOwningRooms(), site->GetOwningRooms());
    // The owner is the nearest holder upwards that has its own object: Anna passes Team for the
    // scheme and stops at Team for the rooms.
    EXPECT_EQ(anna->GetWorktimeSchemeOwner(), office);
    EXPECT_EQ(anna->GetOwningRoomsObject(), team);

    // Sharing again: the office's group is freed, the sharing holders point at the site's; Boris keeps
    // his own.
    TAccessGroup* officeAccess = office->GetAccess();
    // The pointer to the office's group was saved before this call, since GetAccess answers with
    // the site's group afterwards.
    InTransaction([&] { office->SetOwnAccess(false); });
    EXPECT_FALSE(Accesses->IsContain(officeAccess));
    EXPECT_EQ(team->GetAccess(), site->GetAccess());
    EXPECT_EQ(anna->GetAccess(), site->GetAccess());
    EXPECT_EQ(boris->GetAccess()->GetName(), "Boris access");

    // Moving Anna to the office from the team: her rooms are the office's (the site's) now.
    InTransaction([&] { office->GetChildren()->Add(anna); });
    // Adding to the children set of Office must do the whole move: set the parent, leave the set
    // of Team and resolve the shared objects again.
    EXPECT_EQ(anna->GetParent(), office);
    EXPECT_FALSE(team->GetChildren()->IsContain(anna));
    EXPECT_EQ(anna->GetOwningRooms(), site->GetOwningRooms());

    // Detached to the root she gets objects of her own.
    InTransaction([&] { anna->SetParent(nullptr); });
    // Leaving the tree has to switch the ownership flags as well, because a person at the root has
    // no group to share from.
    EXPECT_FALSE(office->GetChildren()->IsContain(anna));
    EXPECT_TRUE(anna->GetOwnAccess());
    EXPECT_EQ(anna->GetAccess()->GetName(), "Anna access");
    EXPECT_TRUE(anna->GetIndividualOwningRooms());
    EXPECT_NE(anna->GetOwningRooms(), site->GetOwningRooms());
}

TEST_F(CardHolderTest, AGroupCannotGoUnderItself) {
    TPersonGroup *site = nullptr, *office = nullptr, *team = nullptr;
    InTransaction([&] {
        site = NewGroup("Site");
        office = NewGroup("Office", site);
        team = NewGroup("Team", office);
    });
    // The refused moves would close a loop. Site under Team, for instance, would give Site >
    // Office > Team > Site, and a walk up the parents would not end. Both SetParent and adding to
    // a children set have to refuse it.
    InTransaction([&] {
        EXPECT_EQ(MessageOf([&] { site->SetParent(team); }), "Group Team cannot include of Site");
        EXPECT_EQ(MessageOf([&] { office->SetParent(office); }), "Group Office cannot include of Office");
        EXPECT_EQ(MessageOf([&] { team->GetChildren()->Add(office); }),
                  "Group Team cannot include of Office");
    });
    // The messages were caught inside the transaction, so it committed; parents and children sets
    // must be as before on both sides of the link.
    EXPECT_EQ(site->GetParent(), nullptr);
    EXPECT_EQ(office->GetParent(), site);
    EXPECT_FALSE(team->GetChildren()->IsContain(office));

    // The relation is strict and spans several levels: Team is below Site but not below itself.
    // Null stands for the root, which has even a top-level group beneath it.
    EXPECT_TRUE(team->IsChildOf(site));
    EXPECT_FALSE(site->IsChildOf(team));
    EXPECT_FALSE(team->IsChildOf(team));
    EXPECT_TRUE(site->IsChildOf(nullptr));
    EXPECT_TRUE(team->IsChildOf(nullptr));
}

TEST_F(CardHolderTest, TheLeastCommonGroupOfASet) {
    TPersonGroup *c = nullptr, *a = nullptr, *b = nullptr, *other = nullptr;
    TPerson *inA = nullptr, *inB = nullptr, *atRoot = nullptr, *inOther = nullptr;
    TCardHolderSet* set = nullptr;
    // C contains A and B with one person in each; Other is a second tree, and one person stands at
    // the root.
    InTransaction([&] {
        c = NewGroup("C");
        a = NewGroup("A", c);
        b = NewGroup("B", c);
        other = NewGroup("Other");
        inA = NewPerson("In A", a);
        inB = NewPerson("In B", b);
        atRoot = NewPerson("At root");
        inOther = NewPerson("In other", other);
        // The set has no owner, so the test has to release it with FreeDetached at the end.
        set = TCardHolderSet::Create(nullptr, false);
    });
    struct TCase {
        std::vector<TCardHolder*> Members;
        TCardHolder* Expected;
    };
    // A person counts through its parent, a group through itself: {inA} gives A, {a, inA} gives A
    // as well, and {inA, c} gives C in either order. Null means that nothing below the root is
    // common, as with a root person or holders from two trees; the empty set gives null too.
    const TCase cases[] = {
        {{}, nullptr},
        {{inA}, a},
        {{inA, inB}, c},
        {{inA, c}, c},
        {{c, inA}, c},
        {{a, inA}, a},
        {{inA, atRoot}, nullptr},
        {{atRoot, inA}, nullptr},
        {{inA, inOther}, nullptr},
    };
    // The one set is reused, so it is cleared before each case. The member names go into the trace
    // because the cases carry no names of their own.
    for (const TCase& item : cases) {
        set->Clear();
        for (TCardHolder* member : item.Members)
            set->Add(member);
        SCOPED_TRACE(testing::PrintToString(Names(*set)));
        EXPECT_EQ(set->GetLeastCommonGroup(), item.Expected);
    }

    set->Clear();
    set->Add(c);
    set->Add(atRoot);
    // Without descendants only the root person counts, for C is a group and no employee. With them
    // In A and In B are added: 1 + 2 = 3.
    EXPECT_EQ(set->GetEmployeeCount(false), 1);
    EXPECT_EQ(set->GetEmployeeCount(true), 3);
    set->IncludeChildren();
    // The comparison includes the order: the members already there keep their places, then come
    // the groups A and B, then the persons, with In B before In A.
    EXPECT_EQ(Names(*set), (TNames{"C", "At root", "A", "B", "In B", "In A"}));
    TOBPersistent::FreeDetached(set);
}

TEST_F(CardHolderTest, VisitorsShareTheirAccessGroup) {
    TVisitor* guest = nullptr;
    TPersonGroup* guests = nullptr;
    TVisitorAccessGroup* lobby = nullptr;
    // The default group lives in the general Accesses collection and not among the visitor groups,
    // so a walk over VisitorAccessGroups does not meet it.
    TAccessGroup* defaultGroup = VisitorAccessGroups->GetDefaultGroup();
    ASSERT_NE(defaultGroup, nullptr);
    EXPECT_EQ(defaultGroup->GetName(), "Default visitor access group");
    EXPECT_TRUE(Accesses->IsContain(defaultGroup));
    EXPECT_FALSE(VisitorAccessGroups->IsContain(defaultGroup));

    InTransaction([&] {
        guest = TCardHolder::Create<TVisitor>(Personnel, "Guest", nullptr);
        guests = NewGroup("Guests");
        lobby = TModelObject::Create<TVisitorAccessGroup>(VisitorAccessGroups, "Lobby");
    });
    // Unlike a person, a visitor at the root gets no access group of its own. It points at the
    // default one, and since no holder lends it that group, the access owner is null; the worktime
    // scheme is its own nevertheless.
    EXPECT_FALSE(guest->GetOwnAccess());
    EXPECT_EQ(guest->GetAccess(), defaultGroup);
    EXPECT_EQ(guest->GetAccessOwner(), nullptr);
    EXPECT_TRUE(guest->GetOwnWorktimeScheme());
    // Dates count in days, so the difference of 1.0 is a validity of one day.
    EXPECT_DOUBLE_EQ(guest->GetExpires() - guest->GetValidFrom(), 1.0);
    EXPECT_EQ(guest->MakeOwnAccessName(), "Default visitor access group");

    // Whatever the first call does, the visitor must end up sharing Lobby and not owning it:
    // destroying an owner takes its access group along.
    InTransaction([&] {
        guest->SetOwnAccess(true);
        guest->SetAccess(lobby);
    });
    EXPECT_FALSE(guest->GetOwnAccess());
    EXPECT_EQ(guest->GetAccess(), lobby);
    // Moving the visitor, or changing its group's access, never gives it the group's access group.
    ASSERT_TRUE(guests->GetOwnAccess());
    InTransaction([&] { guest->SetParent(guests); });
    EXPECT_EQ(guest->GetAccess(), lobby);
    TPersonGroup* office = nullptr;
    // For a person such a change would be handed down the branch. Here it stops at the group
    // Guests, which takes over the access of Office, while the visitor below keeps Lobby.
    InTransaction([&] {
        office = NewGroup("Office");
        guests->SetParent(office);
        guests->SetOwnAccess(false);
    });
    EXPECT_EQ(guests->GetAccess(), office->GetAccess());
    EXPECT_EQ(guest->GetAccess(), lobby);
    InTransaction([&] { guest->SetParent(nullptr); });
    EXPECT_EQ(guest->GetAccess(), lobby);
    EXPECT_FALSE(guest->GetOwnAccess());
    // Null does not leave the visitor without access; it puts the default group back.
    InTransaction([&] { guest->SetAccess(nullptr); });
    EXPECT_EQ(guest->GetAccess(), defaultGroup);
    // One made under a group starts with the default visitor access as well.
    TVisitor* second = nullptr;
    InTransaction([&] { second = TCardHolder::Create<TVisitor>(Personnel, "Second guest", guests); });
    EXPECT_EQ(second->GetAccess(), defaultGroup);

    // The default group is shared, so it must outlive a visitor that points at it, in contrast to
    // a person's own group.
    InTransaction([&] { guest->Destroy(); });
    EXPECT_TRUE(Accesses->IsContain(defaultGroup));
    EXPECT_NE(defaultGroup->GetState(), osDestruction);
}

TEST_F(CardHolderTest, DismissedHoldersAreUnderTheTrash) {
    ASSERT_NE(PersonnelTrash, nullptr);
    EXPECT_EQ(PersonnelTrash->GetName(), " Dismissed");
    TPersonGroup* office = nullptr;
    TPerson* anna = nullptr;
    InTransaction([&] {
        office = NewGroup("Office");
        anna = NewPerson("Anna", office);
    });
    EXPECT_FALSE(anna->IsDismissed());
    // Dismissal is a matter of place in the tree: only Office is moved, and Anna counts as
    // dismissed because the trash is now above her. The trash itself counts as dismissed too.
    InTransaction([&] { office->SetParent(PersonnelTrash); });
    EXPECT_TRUE(anna->IsDismissed());
    EXPECT_TRUE(office->IsDismissed());
    EXPECT_TRUE(PersonnelTrash->IsDismissed());
    TCardHolderSet* set = nullptr;
    InTransaction([&] { set = TCardHolderSet::Create(nullptr, false); });
    // Anna is not a member of the set; she is related to it through Office and the trash, two
    // levels up.
    set->Add(PersonnelTrash);
    EXPECT_TRUE(anna->IsRelatedWithSet(set));
    set->Clear();
    EXPECT_FALSE(anna->IsRelatedWithSet(set));
    TOBPersistent::FreeDetached(set);

    // A group goes with everything under it.
    InTransaction([&] { office->Destroy(); });
    EXPECT_EQ(Personnel->GetItemByName("Anna"), nullptr);
    EXPECT_EQ(PersonnelTrash->GetChildren()->GetCount(), 0);
}

TEST_F(CardHolderTest, TheSchemeForADateComesFromTheHoldersLastCoveringAssignment) {
    TPerson *anna = nullptr, *boris = nullptr;
    TWTScheme *day = nullptr, *night = nullptr;
    TAssignment *first = nullptr, *second = nullptr, *later = nullptr;
    // First covers days 0 to 10, Second 5 to 8 and Later 20 to 30. Second has no holders yet, so
    // it must not show in the first answers.
    InTransaction([&] {
        anna = NewPerson("Anna");
        boris = NewPerson("Boris");
        day = TModelObject::Create<TWTScheme>(WorktimeSchemes, "Day");
        night = TModelObject::Create<TWTScheme>(WorktimeSchemes, "Night");
        first = TAssignment::Create(Assignments, "First", day, Days(0, 10));
        second = TAssignment::Create(Assignments, "Second", night, Days(5, 8));
        later = TAssignment::Create(Assignments, "Later", day, Days(20, 30));
        first->GetCardHolders()->Add(anna);
        later->GetCardHolders()->Add(anna);
    });
    struct TCase {
        double Date;
        TWTScheme* Scheme;
        TInterval Interval;
    };
    // Each case gives a day, the scheme expected on it and the stretch around it for which that
    // answer holds; null stands for a free gap. The start of an assignment belongs to it and the
    // end does not: day 0 is within First, while day 10 already lies in the gap from 10 to 20.
    auto check = [&](TCardHolder* holder, const std::vector<TCase>& cases) {
        for (const TCase& c : cases) {
            SCOPED_TRACE(holder->GetName() + " on day " + std::to_string(c.Date));
            TWTScheme* scheme = nullptr;
            TInterval interval;
            holder->GetWorktimeSchemeForDate(Day0 + c.Date, scheme, interval);
            EXPECT_EQ(scheme, c.Scheme);
            EXPECT_EQ(interval, c.Interval);
        }
    };
    // The index is built by the first question; the changes below must reach it. An assignment that
    // ends where the date is bounds the free gap from below.
    check(anna, {{-1, nullptr, {PastInfinity, Day0}},
                 {0, day, Days(0, 10)},
                 {10, nullptr, Days(10, 20)},
                 {25, day, Days(20, 30)},
                 {30, nullptr, {Day0 + 30, FutureInfinity}}});
    // Without assignments there is no bound on either side, so the free interval is the whole of
    // time.
    check(boris, {{6, nullptr, TimeUniversum}});

    // Anna joins the second assignment: it comes later in the set, so it wins where both cover.
    InTransaction([&] {
        second->GetCardHolders()->Add(anna);
        second->GetCardHolders()->Add(boris);
    });
    // The day scheme holds around it: until the night one begins, and again once it ended.
    check(anna, {{6, night, Days(5, 8)}, {4, day, Days(0, 5)}, {9, day, Days(8, 10)}});
    // Boris has only Second. On day 9 his gap starts at its end, day 8, and nothing later bounds
    // it.
    check(boris, {{6, night, Days(5, 8)}, {9, nullptr, {Day0 + 8, FutureInfinity}}});

    // Assignments leave, holders leave, and a rolled-back addition leaves nothing behind.
    InTransaction([&] {
        first->Destroy();
        second->GetCardHolders()->Delete(boris);
    });
    // With First gone, day 4 is free: no assignment lies before it, and the gap ends on day 5
    // where Second begins.
    check(anna, {{4, nullptr, {PastInfinity, Day0 + 5}}, {6, night, Days(5, 8)}});
    check(boris, {{6, nullptr, TimeUniversum}});
    // The exception leaves the transaction on purpose, so that the addition is undone. Had it
    // stayed in the index, day 25 would answer with the day scheme of Later.
    EXPECT_ANY_THROW(InTransaction([&] {
        later->GetCardHolders()->Add(boris);
        throw Exception("undo");
    }));
    check(boris, {{25, nullptr, TimeUniversum}});
    // A holder that goes leaves the assignments.
    InTransaction([&] { anna->Destroy(); });
    EXPECT_EQ(later->GetCardHolders()->GetCount(), 0);

    TModelSet* selected = nullptr;
    // Boris joins Later before Second, so that the order of the results below can be told from the
    // order of joining.
    InTransaction([&] {
        later->GetCardHolders()->Add(boris);
        second->GetCardHolders()->Add(boris);
        selected = NewCollection(false, _Assignment);
    });
    // Second ends on day 8, just where the range begins, and touching is not overlapping. Later
    // starts on day 20, within the range, and is found.
    InTransaction([&] { Assignments->SelectAssignments(boris, Days(8, 21), *selected); });
    EXPECT_EQ(Names(*selected), TNames{"Later"});
    // The results come in the order of the Assignments collection, and the earlier content of the
    // set is replaced.
    InTransaction([&] { Assignments->SelectAssignments(boris, Days(0, 40), *selected); });
    EXPECT_EQ(Names(*selected), (TNames{"Second", "Later"}));
    // A null holder matches nothing, but the set is still emptied of the previous result.
    InTransaction([&] { Assignments->SelectAssignments(nullptr, Days(0, 40), *selected); });
    EXPECT_EQ(selected->GetCount(), 0);
    EXPECT_EQ(Assignments->GetCount(), 2);
}

TEST_F(CardHolderTest, AnAssignmentWithoutSchemeOwnsOne) {
    TAssignment *a = nullptr, *b = nullptr;
    // The name Shift is already taken by a free-standing scheme, so the scheme owned by the first
    // assignment gets a numbered name. Night is not taken and stays as it is.
    InTransaction([&] {
        TModelObject::Create<TWTScheme>(WorktimeSchemes, "Shift");
        a = TAssignment::Create(Assignments, "Shift", nullptr, Days(0, 1));
        b = TAssignment::Create(Assignments, "Night", nullptr, Days(0, 1));
    });
    EXPECT_TRUE(a->GetOwnWorktimeScheme());
    EXPECT_EQ(a->GetWorktimeScheme()->GetName(), "Shift[1]");
    EXPECT_EQ(b->GetWorktimeScheme()->GetName(), "Night");
    // Only the owned scheme may go with its assignment; the free-standing Shift with the similar
    // name has to remain.
    InTransaction([&] { a->Destroy(); });
    EXPECT_EQ(WorktimeSchemes->GetItemByName("Shift[1]"), nullptr);
    EXPECT_NE(WorktimeSchemes->GetItemByName("Shift"), nullptr);
}

TEST_F(CardHolderTest, ANewPhotoReplacesTheOldOneAndGoesWithTheHolder) {
    TPerson* anna = nullptr;
    TPersistentGraphic *first = nullptr, *second = nullptr;
    InTransaction([&] {
        anna = NewPerson("Anna");
        first = TPersistentGraphic::Create(Storage.get(), gcJPEGImage, {0xFF, 0xD8, 0xFF, 0xE0});
    });
    // The id is kept because the object is deleted when the second photo is set, and is then asked
    // for by id.
    const TObjectId firstId = first->GetObjectId();
    InTransaction([&] { anna->SetPhotoId(firstId); });
    EXPECT_EQ(anna->GetPhotoId(), firstId);

    // A graphic of another class and without data is accepted: linking by id does not compare
    // classes, unlike assigning bytes to a photo.
    InTransaction([&] { second = TPersistentGraphic::Create(Storage.get(), gcPNGImage); });
    const TObjectId secondId = second->GetObjectId();
    InTransaction([&] { anna->SetPhotoId(secondId); });
    EXPECT_EQ(Storage->FindObject(firstId), nullptr);
    EXPECT_EQ(Storage->FindObject(secondId), second);

    InTransaction([&] { anna->Destroy(); });
    // The holder owns the photo object it refers to, so a graphic must not be linked to two
    // holders.
    EXPECT_EQ(Storage->FindObject(secondId), nullptr);
}
