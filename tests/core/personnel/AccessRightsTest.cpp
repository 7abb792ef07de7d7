/*
 * Exercises how access rights behave in the object model: one access on its own, a group's set of
 * accesses, and the pass counts a group yields for a controller or a controller group. Each test
 * builds its own objects through the fixture's helpers, changes them inside InTransaction, and
 * checks the results mostly outside it. Pointers are declared before the lambda and filled through
 * reference captures, so they are usable only after the transaction that creates the objects.
 * Steps within a test build on one another, since later expectations rely on the state left by
 * earlier transactions.
 */
#include "AccessFixture.h"

#include "core/hardware/ControllerLoadedElement.h"
#include "core/hardware/PhysicalAccessPoint.h"
#include "core/hardware/Reader.h"
#include "core/time/DateTime.h"

using namespace kord;
using namespace kord::test;

namespace {

using TStrings = std::vector<std::string>;

class AccessRightsTest : public AccessModelTest {};

TEST_F(AccessRightsTest, AnAccessStartsTodayAndKeepsItsPassLimitInRange) {
    TAccessGroup* group = nullptr;
    TAccess* access = nullptr;
    TSchedule* weekly = nullptr;
    TPhysicalDoor* door = nullptr;
    InTransaction([&] {
        group = NewAccessGroup("Tessornet_01 staff");
        door = NewDoor("Main entrance", nullptr, false);
        weekly = NewSchedule("Office week", true, 7, true);
        access = Grant(group, door->GetEntrance(), nullptr);
    });
    // Nothing has set a date or a count yet, so these are the values a freshly granted access
    // carries.
    EXPECT_EQ(access->GetStartDate(), Today());
    EXPECT_EQ(access->GetPassCount(), 1);
    ASSERT_NE(access->GetExceptions(), nullptr);

    // Tried values outside 1 to 254 all end up as 254, not at the nearest bound: 0 and -3 become
    // 254 rather than 1.
    for (const auto& [count, expected] : std::vector<std::pair<int32_t, int32_t>>{
             {254, 254}, {255, 254}, {0, 254}, {-3, 254}, {1, 1}, {17, 17}})
        InTransaction([&] {
            access->SetPassCount(count);
            EXPECT_EQ(access->GetPassCount(), expected) << count;
        });

    // 2026-12-16 is a Wednesday: a weekly schedule counts from the following Sunday.
    const double wednesday = EncodeDate(2026, 12, 16), sunday = EncodeDate(2026, 12, 20);
    // The fraction is the time of day, so 0.75 means 18:00; only the whole day is stored.
    InTransaction([&] { access->SetStartDate(wednesday + 0.75); });
    EXPECT_EQ(access->GetStoredStartDate(), wednesday);
    // Attaching the weekly schedule moves the reported start to 20 December, while the stored date
    // stays at the 16th. GetStartDate and GetStoredStartDate therefore differ from here on.
    InTransaction([&] { access->SetSchedule(weekly); });
    EXPECT_EQ(access->GetStartDate(), sunday);
    EXPECT_EQ(access->GetDescription(), "Entrance of Main entrance - " + weekly->GetDescription(sunday));
    // Frozen while the schedule is weekly.
    InTransaction([&] { access->SetStartDate(sunday); });
    EXPECT_EQ(access->GetStoredStartDate(), wednesday);
    // An earlier date is ignored just like the later one above, so the freeze does not depend on
    // direction.
    InTransaction([&] { access->SetStartDate(wednesday - 3); });
    EXPECT_EQ(access->GetStoredStartDate(), wednesday);
    // The order matters: detaching the schedule lifts the freeze, the date is then accepted, and
    // the schedule goes back on. The new date is itself a Sunday, so the start stays on the 20th
    // instead of moving a week on.
    InTransaction([&] {
        access->SetSchedule(nullptr);
        access->SetStartDate(sunday);
        access->SetSchedule(weekly);
    });
    EXPECT_EQ(access->GetStartDate(), sunday);
}

TEST_F(AccessRightsTest, ShouldBeLoadedTellsEmptinessFromTheScheduleAndTheLastHolidaySchedule) {
    TAccess* access = nullptr;
    TSchedule *empty = nullptr, *open = nullptr, *emptyHolidays = nullptr, *openHolidays = nullptr;
    InTransaction([&] {
        TAccessGroup* group = NewAccessGroup("Tessornet_01 staff");
        access = Grant(group, NewDoor("Main entrance", nullptr, false)->GetEntrance(), nullptr);
        empty = NewSchedule("Never", false);
        open = NewSchedule("Office", true);
        emptyHolidays = NewSchedule("Closed on holidays", false);
        openHolidays = NewSchedule("Open on holidays", true);
    });
    // The first argument is passed in and out; seeding it with a real schedule shows whether a
    // call leaves it alone or overwrites it.
    TSchedule* holidaySchedule = open;
    bool isEmpty = false;
    // Without a schedule the access is not loaded even though empty ones are allowed, and the
    // holiday argument is left untouched.
    EXPECT_FALSE(access->ShouldBeLoaded(holidaySchedule, true, isEmpty));
    EXPECT_EQ(holidaySchedule, open);

    InTransaction([&] { access->SetSchedule(empty); });
    // With an empty schedule and no holiday exceptions, the result simply follows loadEmpty. The
    // first pass also proves the seeded holiday schedule is cleared to null.
    for (const bool loadEmpty : {false, true}) {
        isEmpty = false;
        EXPECT_EQ(access->ShouldBeLoaded(holidaySchedule, loadEmpty, isEmpty), loadEmpty);
        EXPECT_TRUE(isEmpty);
        EXPECT_EQ(holidaySchedule, nullptr);
    }
    // The last holiday exception wins; a day-list exception of another kind does not count.
    InTransaction([&] {
        AddHolidays(access, openHolidays);
        AddHolidays(access, emptyHolidays);
        // Added last and given a non-empty schedule, so if its day list counted as holidays the
        // result below would be openHolidays.
        auto* other = TModelObject::Create<TAccessException>(access->GetExceptions(), std::string());
        other->SetDayList(TModelObject::Create<TDayList>(DayLists, "Inventory days"));
        other->SetSchedule(openHolidays);
    });
    EXPECT_FALSE(access->ShouldBeLoaded(holidaySchedule, false, isEmpty));
    EXPECT_EQ(holidaySchedule, emptyHolidays);
    EXPECT_TRUE(isEmpty);
    // Index 1 is the second holiday exception, the one that wins. The access's own schedule is
    // still empty, so one non-empty holiday schedule is enough to make the access worth loading.
    InTransaction([&] { access->GetExceptions()->GetAccessExceptions(1)->SetSchedule(openHolidays); });
    EXPECT_TRUE(access->ShouldBeLoaded(holidaySchedule, false, isEmpty));
    EXPECT_EQ(holidaySchedule, openHolidays);
    EXPECT_FALSE(isEmpty);
}

TEST_F(AccessRightsTest, AGroupFindsItsAccessesByPointAndCopiesThemWithTheirExceptions) {
    TAccessGroup *group = nullptr, *copy = nullptr;
    TPhysicalDoor *front = nullptr, *back = nullptr;
    TDoorGroup* wing = nullptr;
    TSchedule* office = nullptr;
    TAccess *wingAccess = nullptr, *frontAccess = nullptr;
    InTransaction([&] {
        group = NewAccessGroup("Tessornet_01 staff");
        front = NewDoor("Front", nullptr, true);
        back = NewDoor("Back", nullptr, false);
        wing = NewDoorGroup("East wing");
        // This link makes the wing's entrance cover the front door's entrance, which the lookups
        // and the conflict error below depend on.
        front->SetParentGroup(wing);
        office = NewSchedule("Office", true);
        wingAccess = group->GetAccesses()->AddAccessPoint(wing->GetEntrance());
        wingAccess->SetSchedule(office);
        frontAccess = group->GetAccesses()->AddAccessPoint(front->GetEntrance());
        frontAccess->SetControlPassCount(true);
        frontAccess->SetPassCount(3);
        AddHolidays(frontAccess, office);
    });
    // Adding a point that already has an access returns the existing one instead of creating a
    // duplicate.
    EXPECT_EQ(group->GetAccesses()->AddAccessPoint(wing->GetEntrance()), wingAccess);
    // GetAccessByPoint matches the exact point only, whereas GetAccessForAccessPoint below also
    // considers the door group the point belongs to.
    EXPECT_EQ(group->GetAccesses()->GetAccessByPoint(front->GetEntrance()), frontAccess);
    EXPECT_EQ(group->GetAccesses()->GetAccessByPoint(back->GetEntrance()), nullptr);
    // The group's access covers the linked point before the point's own access.
    EXPECT_EQ(group->GetAccessForAccessPoint(front->GetEntrance()), wingAccess);
    // Only the wing's entrance was granted, so the exit gains nothing from the membership.
    EXPECT_EQ(group->GetAccessForAccessPoint(front->GetExit()), nullptr);
    EXPECT_EQ(group->GetAccessForAccessPoint(nullptr), nullptr);
    EXPECT_EQ(group->GetAccessForAccessPointOfControllerDoorGroup(wing->GetEntrance()), wingAccess);
    // This lookup finds the group's point but not a member door's, even though the front entrance
    // has an access of its own.
    EXPECT_EQ(group->GetAccessForAccessPointOfControllerDoorGroup(front->GetEntrance()), nullptr);
    // The second line ends after the dash because the front access has no schedule.
    EXPECT_EQ(group->GetDescription(), "Entrance of East wing - Office\r\nEntrance of Front - ");

    std::vector<std::string> errors;
    EXPECT_TRUE(group->GetErrors(errors));
    EXPECT_EQ(errors,
              (TStrings{"Separate access for group \"Entrance of East wing\" and its part \"Entrance of "
                        "Front\" is inadmissible"}));

    InTransaction([&] {
        copy = NewAccessGroup("Tessornet_01 visitors");
        // Assign also takes over the name, so "visitors" is replaced, as checked below.
        copy->Assign(group);
    });
    ASSERT_EQ(copy->GetAccesses()->GetCount(), 2);
    TAccess* copied = copy->GetAccesses()->GetAccess(1);
    EXPECT_NE(copied, frontAccess);
    EXPECT_EQ(copied->GetAccessPoint(), front->GetEntrance());
    EXPECT_TRUE(copied->GetControlPassCount());
    EXPECT_EQ(copied->GetPassCount(), 3);
    ASSERT_EQ(copied->GetExceptions()->GetCount(), 1);
    EXPECT_NE(copied->GetExceptions()->GetAccessExceptions(0),
              frontAccess->GetExceptions()->GetAccessExceptions(0));
    // Exceptions are duplicated, but the schedule they refer to is shared between both groups.
    EXPECT_EQ(copied->GetExceptions()->GetAccessExceptions(0)->GetSchedule(), office);
    EXPECT_EQ(copy->GetName(), "Tessornet_01 staff");

    InTransaction([&] {
        group->GetAccesses()->AddAccessPoint(back->GetEntrance());
        // AddAccessPoint would return the existing access, so the duplicate is created directly.
        // The deletion below must then remove both, bringing the count from four back to two.
        TModelObject::Create<TAccess>(group->GetAccesses(), std::string())
            ->SetAccessPoint(back->GetEntrance());
    });
    InTransaction([&] { group->DeleteAccessesByReferencedAccessPoint(back->GetEntrance()); });
    EXPECT_EQ(group->GetAccesses()->GetCount(), 2);
    InTransaction([&] { group->GetAccesses()->RemoveAccessPoint(wing->GetEntrance()); });
    // With the wing's access gone, the lookup falls back to the door's own access, and the
    // conflict disappears with it.
    EXPECT_EQ(group->GetAccessForAccessPoint(front->GetEntrance()), frontAccess);
    EXPECT_FALSE(group->GetErrors(errors));
    // The vector still held the earlier message, so GetErrors itself must have emptied it.
    EXPECT_TRUE(errors.empty());
}

TEST_F(AccessRightsTest, TheDefaultVisitorGroupLivesInAccesses) {
    TVisitorAccessGroup* defaultGroup = VisitorAccessGroups->GetDefaultGroup();
    ASSERT_NE(defaultGroup, nullptr);
    EXPECT_EQ(defaultGroup->GetName(), "Default visitor access group");
    // The group is reached through VisitorAccessGroups yet is contained in Accesses, so a search
    // of the former does not find it.
    EXPECT_TRUE(Accesses->IsContain(defaultGroup));
    EXPECT_FALSE(VisitorAccessGroups->IsContain(defaultGroup));
    ASSERT_NE(defaultGroup->GetAccesses(), nullptr);
    ASSERT_NE(defaultGroup->GetLoadedElements(), nullptr);
}

TEST_F(AccessRightsTest, PassCountsOfAControllerComeFromTheAccessesOfItsReaders) {
    TController* controller = nullptr;
    TAccessGroup* group = nullptr;
    TPhysicalDoor* door = nullptr;
    InTransaction([&] {
        controller = NewController("Tessornet_01");
        door = NewDoor("Main entrance", controller, true);
        group = NewAccessGroup("Tessornet_01 staff");
    });
    uint16_t entrance = 0, exit = 0;
    group->GetPassCountsForController(controller, entrance, exit);
    // A controller without any matching access reports unlimited counts; a controller group
    // reports zero in the next test.
    EXPECT_EQ(entrance, UnlimitedPassCount);
    EXPECT_EQ(exit, UnlimitedPassCount);

    InTransaction([&] {
        TAccess* in = Grant(group, door->GetEntrance(), nullptr);
        in->SetControlPassCount(true);
        in->SetPassCount(5);
        // Pass control is never switched on for the exit, so its 9 has no effect and the count
        // stays unlimited.
        Grant(group, door->GetExit(), nullptr)->SetPassCount(9);
    });
    group->GetPassCountsForController(controller, entrance, exit);
    // Readers 0 and 1 serve the door's entrance and exit; only the entrance is limited.
    EXPECT_EQ(entrance, 5);
    EXPECT_EQ(exit, UnlimitedPassCount);
}

TEST_F(AccessRightsTest, PassCountsOfAControllerGroupSwapWhenTheFirstReaderServesTheExit) {
    TController *master = nullptr, *member = nullptr;
    TControllerGroup* floor = nullptr;
    TAccessGroup* group = nullptr;
    TPhysicalDoor* door = nullptr;
    InTransaction([&] {
        master = NewController("Tessornet_01 master", true);
        member = NewController("Tessornet_01 member", false, master);
        floor = TControllerGroup::Create(master, "Floor 1");
        floor->GetChildControllers()->Add(member);
        door = NewDoor("Lift lobby", member, true);
        group = NewAccessGroup("Tessornet_01 staff");
    });
    TControllerDoorGroup* doors = floor->GetControllerDoorGroup();
    ASSERT_EQ(door->GetParentGroup(), doors);
    // Starting from 1 proves that the zeros below are written by the call.
    uint16_t entrance = 1, exit = 1;
    group->GetPassCountsForGroup(floor, entrance, exit);
    EXPECT_EQ(entrance, 0);
    EXPECT_EQ(exit, 0);

    InTransaction([&] {
        // Access is granted on the points of the floor's door group, not on the door, which is
        // only a member of it.
        TAccess* in = Grant(group, doors->GetEntrance(), nullptr);
        in->SetControlPassCount(true);
        in->SetPassCount(3);
        Grant(group, doors->GetExit(), nullptr);
    });
    // The door's exit is served by the physical point of reader 1: counts as given.
    group->GetPassCountsForGroup(floor, entrance, exit);
    EXPECT_EQ(entrance, 3);
    EXPECT_EQ(exit, UnlimitedPassCount);

    // Served by reader 0, the counts are swapped.
    InTransaction([&] {
        // Both points are read before either is set, because the first setter replaces the
        // entrance.
        TPhysicalAccessPoint* first = door->GetPhysicalEntrance();
        TPhysicalAccessPoint* second = door->GetPhysicalExit();
        door->SetPhysicalEntrance(second);
        door->SetPhysicalExit(first);
    });
    ASSERT_EQ(door->GetPhysicalExit()->GetReader(), member->GetReaders(0));
    group->GetPassCountsForGroup(floor, entrance, exit);
    // The accesses are unchanged; only the wiring differs, so the entrance limit of 3 now comes
    // out in the exit value.
    EXPECT_EQ(entrance, UnlimitedPassCount);
    EXPECT_EQ(exit, 3);
}

} // namespace
