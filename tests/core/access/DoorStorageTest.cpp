/*
 * Checks doors and nested door groups against a real storage, through several clients with the
 * same connection string. One client changes the model in a transaction, and the next one starts
 * afterwards and must find the same names, types and memberships by name. Start points the global
 * collections at the client it is given, so Door and DoorGroup answer with the objects of the
 * client started last. Pointers taken earlier go on belonging to the client they came from.
 */
#include "AccessFixture.h"

#include "support/ModelFixture.h"

using namespace kord;
using namespace kord::test;

namespace {

// Adds nothing to its base; it gives these tests a suite name of their own.
class DoorStorageTest : public AccessStorageTest {};

} // namespace

// The match is exact: another case or a trailing space is enough to miss "Double-sided", and a
// miss yields the one-sided type instead of an error.
TEST(DoorTypeTest, TextsNameTheTypesAndAnyOtherTextIsOneSided) {
    EXPECT_EQ(std::string(DoorTypeStrings[dtOneSided]), "Single-sided");
    EXPECT_EQ(std::string(DoorTypeStrings[dtTwoSided]), "Double-sided");
    const std::vector<std::pair<std::string, TDoorType>> cases = {
        {"Single-sided", dtOneSided},
        {"Double-sided", dtTwoSided},
        {"double-sided", dtOneSided},
        {"Double-sided ", dtOneSided},
        {"", dtOneSided},
        {"Tessornet_01", dtOneSided},
    };
    for (const auto& [text, type] : cases)
        EXPECT_EQ(StrToDoorType(text), type) << text;
}

// Follows one door through its life: created one-sided, given a second side, renamed, read by
// another client, and made one-sided again.
TEST_F(DoorStorageTest, PointsAreNamedAfterTheDoorAndFollowItsNameUnlessTheOperatorRenamedThem) {
    TClient a(ConnectionString());
    Start(a);
    TDoor *main = nullptr, *side = nullptr;
    // No type is set here, so the checks below describe a new door: one-sided, with an entrance at
    // index 0 and no exit.
    a.InTransaction([&] { main = TModelObject::Create<TDoor>(Doors, "Main"); });
    EXPECT_EQ(main->GetDoorType(), dtOneSided);
    EXPECT_EQ(main->GetAccessPointCount(), 1);
    EXPECT_EQ(main->GetEntrance()->GetName(), "Entrance of Main");
    EXPECT_EQ(main->GetEntrance()->GetDoorIndex(), 0);
    EXPECT_EQ(main->GetEntrance()->GetDoor(), main);
    // Index 1 is a valid place that is empty on a one-sided door and gives null; index 2 lies
    // outside the range and raises an error.
    EXPECT_EQ(main->GetAccessPoint(1), nullptr);
    EXPECT_EQ(MessageOf([&] { main->GetAccessPoint(2); }), "Invalid index");
    // A point cannot be made without its owner. For the point of a group a plain door is not
    // enough either, as the next check shows.
    EXPECT_EQ(MessageOf([&] { TAccessPoint::Create(nullptr, "Lost"); }), "Door must be specified");
    EXPECT_EQ(MessageOf([&] { TAccessPointGroup::Create(main, "Lost"); }), "Door group must be specified");

    a.InTransaction([&] {
        main->SetDoorType(dtTwoSided);
        side = TModelObject::Create<TDoor>(Doors, "Side");
        side->SetDoorType(dtTwoSided);
        // The entrance of Side gets a name of its own before the door is renamed, so the rename
        // below meets one chosen name among three generated ones.
        side->GetEntrance()->SetName("Lobby");
    });
    ASSERT_NE(main->GetExit(), nullptr);
    EXPECT_EQ(main->GetExit()->GetName(), "Exit of Main");
    EXPECT_EQ(main->GetExit()->GetDoorIndex(), 1);
    EXPECT_EQ(main->GetAccessPointCount(), 2);
    EXPECT_EQ(main->GetDoorTypeString(), "Double-sided");
    // The second rename covers both cases on one door: the exit of Side follows to "Exit of Yard"
    // while its entrance stays "Lobby".
    a.InTransaction([&] {
        main->SetName("Back");
        side->SetName("Yard");
    });
    EXPECT_EQ(main->GetEntrance()->GetName(), "Entrance of Back");
    EXPECT_EQ(main->GetExit()->GetName(), "Exit of Back");
    EXPECT_EQ(side->GetEntrance()->GetName(), "Lobby");
    EXPECT_EQ(side->GetExit()->GetName(), "Exit of Yard");

    TClient b(ConnectionString());
    Start(b);
    TDoor* back = Door("Back");
    ASSERT_NE(back, nullptr);
    // A different pointer shows that the second client built its own object from the storage and
    // did not get the first client's.
    EXPECT_NE(back, main);
    EXPECT_EQ(back->GetDoorType(), dtTwoSided);
    ASSERT_NE(back->GetExit(), nullptr);
    EXPECT_EQ(back->GetEntrance()->GetName(), "Entrance of Back");
    EXPECT_EQ(back->GetEntrance()->GetDoor(), back);
    EXPECT_EQ(back->GetExit()->GetName(), "Exit of Back");
    EXPECT_EQ(back->GetExit()->GetDoorIndex(), 1);
    EXPECT_EQ(Door("Yard")->GetEntrance()->GetName(), "Lobby");

    // Back to one side: the exit goes, and the change travels too.
    const TObjectId exitId = back->GetExit()->GetObjectId();
    // The exit's id was taken beforehand, because after this change the door no longer gives
    // access to its exit. The third client uses the id to show that the object itself is gone, not
    // just its link to the door.
    b.InTransaction([&] { back->SetDoorType(dtOneSided); });
    EXPECT_EQ(back->GetExit(), nullptr);
    TClient c(ConnectionString());
    Start(c);
    EXPECT_EQ(Door("Back")->GetDoorType(), dtOneSided);
    EXPECT_EQ(Door("Back")->GetExit(), nullptr);
    EXPECT_ANY_THROW(c.Storage->GetObject(exitId)) << "the exit is deleted";
}

// A point group keeps two lists: the linked points of the doors at any depth below, and its
// immediate children, which may be the points of a group. Each change here is checked on both
// lists and at both levels.
TEST_F(DoorStorageTest, NestedGroupsLinkThePlainPointsOfEveryDoorBelowAndListTheirImmediateChildren) {
    TClient a(ConnectionString());
    Start(a);
    TDoor *d1 = nullptr, *d2 = nullptr, *d3 = nullptr;
    TDoorGroup *inner = nullptr, *outer = nullptr;
    a.InTransaction([&] {
        d1 = TModelObject::Create<TDoor>(Doors, "D1");
        d2 = TModelObject::Create<TDoor>(Doors, "D2");
        d2->SetDoorType(dtTwoSided);
        d3 = TModelObject::Create<TDoor>(Doors, "D3");
        d3->SetDoorType(dtTwoSided);
        inner = TModelObject::Create<TDoorGroup>(DoorGroups, "Inner");
        outer = TModelObject::Create<TDoorGroup>(DoorGroups, "Outer");
        // Membership is set from both ends: the doors name their parent, while Inner is added to
        // the children of Outer. Both ways have to lead to the same links.
        d1->SetParentGroup(inner);
        d2->SetParentGroup(inner);
        // Inner, holding D1 and D2, joins Outer: their points, not Inner's, are linked to Outer.
        outer->GetChildren()->Add(inner);
    });
    EXPECT_EQ(inner->GetDoorType(), dtTwoSided);
    EXPECT_EQ(inner->GetEntrance()->GetName(), "Entrance of Inner");
    EXPECT_EQ(inner->GetParentGroup(), outer);
    EXPECT_EQ(MessageOf([&] { outer->SetDoorType(dtOneSided); }), "Door group can be double-sided only");
    // D1 was put into Inner alone; it counts as a member of Outer because membership reaches
    // through the nested group.
    EXPECT_TRUE(d1->IsMemberOf(outer));
    EXPECT_TRUE(d1->GetEntrance()->IsMemberOf(outer->GetEntrance()));
    // Membership of points is kept per side: an exit belongs to the exit of the group and not to
    // its entrance.
    EXPECT_FALSE(d2->GetExit()->IsMemberOf(outer->GetEntrance())) << "the other side";
    EXPECT_FALSE(d3->GetEntrance()->IsMemberOf(outer->GetEntrance()));
    EXPECT_FALSE(d1->GetEntrance()->IsMemberOf(nullptr));

    // Compares both sides of both groups with the given names. In the parameters 0 stands for the
    // entrance and 1 for the exit; the groups are parameters so that later clients can pass their
    // own objects.
    auto expectGroups = [](TDoorGroup* in, TDoorGroup* out, const TNames& innerLinked0,
                           const TNames& innerLinked1, const TNames& outerLinked0, const TNames& outerLinked1,
                           const TNames& innerChildren0, const TNames& outerChildren0) {
        EXPECT_EQ(Names(in->GetEntrance()->GetLinkedAccessPoints()), innerLinked0);
        EXPECT_EQ(Names(in->GetExit()->GetLinkedAccessPoints()), innerLinked1);
        EXPECT_EQ(Names(out->GetEntrance()->GetLinkedAccessPoints()), outerLinked0);
        EXPECT_EQ(Names(out->GetExit()->GetLinkedAccessPoints()), outerLinked1);
        EXPECT_EQ(Names(in->GetEntrance()->GetChildren()), innerChildren0);
        EXPECT_EQ(Names(out->GetEntrance()->GetChildren()), outerChildren0);
    };
    // D1 is one-sided, so it adds an entrance but no exit: the exit lists hold D2's alone.
    expectGroups(inner, outer, {"Entrance of D1", "Entrance of D2"}, {"Exit of D2"},
                 {"Entrance of D1", "Entrance of D2"}, {"Exit of D2"}, {"Entrance of D1", "Entrance of D2"},
                 {"Entrance of Inner"});
    EXPECT_EQ(Names(outer->GetExit()->GetChildren()), TNames{"Exit of Inner"});

    // A two-sided door joins the inner group: both groups link both its points, only Inner lists them.
    TDoor* loose = nullptr;
    // Loose joins no group. It exists to be offered to a linked set further down, which has to
    // turn it away.
    a.InTransaction([&] {
        d3->SetParentGroup(inner);
        loose = TModelObject::Create<TDoor>(Doors, "Loose");
    });
    const TNames inner0 = {"Entrance of D1", "Entrance of D2", "Entrance of D3"};
    const TNames inner1 = {"Exit of D2", "Exit of D3"};
    expectGroups(inner, outer, inner0, inner1, inner0, inner1, inner0, {"Entrance of Inner"});
    // A linked set only follows the membership.
    EXPECT_THROW(outer->GetEntrance()->GetLinkedAccessPoints()->Delete(d3->GetEntrance()), std::exception);
    // The two refusals differ: deleting from a linked set throws, while adding a point of a door
    // outside the group returns false.
    a.InTransaction(
        [&] { EXPECT_FALSE(outer->GetEntrance()->GetLinkedAccessPoints()->Add(loose->GetEntrance())); });

    TClient b(ConnectionString());
    Start(b);
    TDoorGroup* bInner = DoorGroup("Inner");
    TDoorGroup* bOuter = DoorGroup("Outer");
    ASSERT_NE(bInner, nullptr);
    ASSERT_NE(bOuter, nullptr);
    EXPECT_EQ(bInner->GetParentGroup(), bOuter);
    EXPECT_EQ(Door("D3")->GetParentGroup(), bInner);
    EXPECT_EQ(Names(bInner->GetChildren()), (TNames{"D1", "D2", "D3"}));
    EXPECT_EQ(Names(bOuter->GetChildren()), TNames{"Inner"});
    // The same lists are expected as in the writing client, in the same order, so the order of the
    // links survives the storage too.
    expectGroups(bInner, bOuter, inner0, inner1, inner0, inner1, inner0, {"Entrance of Inner"});

    // The second client takes D3 out again: its points leave every group.
    b.InTransaction([&] { Door("D3")->SetParentGroup(nullptr); });
    TClient c(ConnectionString());
    Start(c);
    // D3 itself still exists; leaving Inner also took its points out of Outer, which had them
    // through Inner.
    EXPECT_EQ(Door("D3")->GetParentGroup(), nullptr);
    expectGroups(DoorGroup("Inner"), DoorGroup("Outer"), {"Entrance of D1", "Entrance of D2"}, {"Exit of D2"},
                 {"Entrance of D1", "Entrance of D2"}, {"Exit of D2"}, {"Entrance of D1", "Entrance of D2"},
                 {"Entrance of Inner"});

    // A door that changes its type inside a group is linked again with its new exit.
    TDoor* cD1 = Door("D1");
    // The new exit comes last in the list although D1 joined first: it is linked when it is made,
    // after the exit of D2.
    c.InTransaction([&] { cD1->SetDoorType(dtTwoSided); });
    EXPECT_EQ(cD1->GetParentGroup(), DoorGroup("Inner"));
    EXPECT_EQ(Names(DoorGroup("Outer")->GetExit()->GetLinkedAccessPoints()),
              (TNames{"Exit of D2", "Exit of D1"}));
    // Deleting the inner group takes its doors' points out of the outer group.
    c.InTransaction([&] { DoorGroup("Inner")->Destroy(); });
    // The deletion of the group stops at its doors: D1 remains, without a parent. Outer loses the
    // child and, with it, every linked point that came through it.
    EXPECT_EQ(cD1->GetParentGroup(), nullptr);
    EXPECT_EQ(Names(DoorGroup("Outer")->GetEntrance()->GetLinkedAccessPoints()), TNames{});
    EXPECT_EQ(Names(DoorGroup("Outer")->GetEntrance()->GetChildren()), TNames{});
    // A fresh client repeats the checks, so the result is known to be stored and not just held in
    // the third client's memory.
    TClient d(ConnectionString());
    Start(d);
    EXPECT_EQ(DoorGroup("Inner"), nullptr);
    EXPECT_EQ(Door("D1")->GetParentGroup(), nullptr);
    EXPECT_EQ(Names(DoorGroup("Outer")->GetChildren()), TNames{});
}
