/*
 * Checks how an access group's rights become the list of items to load into controllers, how two
 * such lists are compared for one controller, and when a cache calculates a list again. Small
 * cases have their results written out; random models are checked against TDirectCalculation,
 * which works out the same list by plain searching. Items are compared as tuples, including their
 * order. BuildHardware has to run first in each test, because Master, Groups and Controllers are
 * empty until then; doors and rights are then added in transactions and a calculation is made from
 * the result.
 */
#include "AccessFixture.h"

#include "core/access/AccessPointGroup.h"
#include "core/hardware/ControllerLoadedElement.h"
#include "core/hardware/PhysicalAccessPoint.h"
#include "core/personnel/AccessLoadingCache.h"
#include "core/personnel/AccessLoadingCalculator.h"
#include "core/time/DateTime.h"
#include "rtl/MiscServs.h"

#include <map>
#include <random>
#include <tuple>

using namespace kord;
using namespace kord::test;

namespace {

using TItemTuple = std::tuple<TAccess*, TAccessPoint*, TControllerGroup*, TSchedule*, TController*>;

// The places are fixed: 0 the right, 1 the access point, 2 the controller group, 3 the holiday
// schedule, 4 the controller. TDirectCalculation reads them by number, so both have to change
// together.
TItemTuple Tuple(const TAccessLoadingItem& item) {
    return {item.Access, item.AccessPoint, item.ControllerGroup, item.HolidaySchedule, item.Controller};
}

std::vector<TItemTuple> Items(const TAccessLoadingCalculator& calculation) {
    std::vector<TItemTuple> items;
    for (int32_t i = 0; i < calculation.GetLoadingItemCount(); ++i)
        items.push_back(Tuple(calculation.GetLoadingItems(i)));
    return items;
}

// The calculation written the direct way: every addition searches all items, every comparison
// searches all items, nothing is kept.
class TDirectCalculation {
public:
    // Rights are taken in the order of the set, which decides who wins when two reach the same
    // point. A null controller means no restriction.
    TDirectCalculation(TController* controller, TAccessSet* set) : FController(controller) {
        for (int32_t i = 0; i < set->GetCount(); ++i) {
            TAccess* access = set->GetAccess(i);
            TSchedule* holidays = nullptr;
            bool isEmpty = false;
            if (!access->ShouldBeLoaded(holidays, true, isEmpty)) continue;
            if (auto* group = dynamic_cast<TAccessPointGroup*>(access->GetAccessPoint()))
                AddGroup(access, group, holidays);
            else
                AddSimple(access, access->GetAccessPoint(), holidays);
        }
        // Empty items go last, after every right has been added: a closed right that replaced an
        // open one takes the whole item with it, and the open one does not come back. Going
        // backwards keeps the indexes still to be visited valid after an erase.
        for (int32_t i = static_cast<int32_t>(Items.size()) - 1; i >= 0; --i) {
            auto* schedule = std::get<0>(Items[i])->GetSchedule();
            auto* holidays = std::get<3>(Items[i]);
            // A closed schedule alone is not enough: with a holiday schedule that has intervals
            // the item stays. Each item's right must have a schedule here.
            if (schedule->GetIsEmpty() && (!holidays || holidays->GetIsEmpty())) {
                Items.erase(Items.begin() + i);
                Dropped = true;
            }
        }
    }

    // The rights themselves may differ; what counts is what they would load: the same point,
    // group, holidays, controller and schedule, with the cycle starting alike.
    static bool Equal(const TItemTuple& a, const TItemTuple& b) {
        if (std::get<1>(a) != std::get<1>(b) || std::get<2>(a) != std::get<2>(b) ||
            std::get<3>(a) != std::get<3>(b) || std::get<4>(a) != std::get<4>(b))
            return false;
        TSchedule* schedule = std::get<0>(a)->GetSchedule();
        if (schedule != std::get<0>(b)->GetSchedule()) return false;
        if (!schedule) return true;
        // Start dates are compared by their place in the cycle. With a period of 4, starting today
        // and starting eight days ago are equal, while yesterday differs from both.
        return NormalizeDate(Today(), std::get<0>(a)->GetStartDate(), schedule->GetPeriod()) ==
               NormalizeDate(Today(), std::get<0>(b)->GetStartDate(), schedule->GetPeriod());
    }

    // The items of the controller are compared as a multiset, so order does not matter. Each item
    // of the other side needs a partner not yet marked, and no unmarked one may remain here. With
    // nothing on either side the answer is true.
    bool EqualFor(const TDirectCalculation& other, const TController* controller) const {
        std::vector<bool> marks(Items.size(), false);
        for (const TItemTuple& b : other.Items) {
            if (std::get<4>(b) != controller) continue;
            bool found = false;
            for (size_t i = 0; i < Items.size() && !found; ++i)
                if (!marks[i] && Equal(b, Items[i])) marks[i] = found = true;
            if (!found) return false;
        }
        for (size_t i = 0; i < Items.size(); ++i)
            if (!marks[i] && std::get<4>(Items[i]) == controller) return false;
        return true;
    }

    std::vector<TItemTuple> Items;
    bool Dropped = false;

private:
    // A controller's door group gives one item for the group's own point, addressed to the group's
    // controller. Its members are then entered only if the group is preloaded; otherwise the
    // single item stands for them. An ordinary door group gives no item and is always entered.
    void AddGroup(TAccess* access, TAccessPointGroup* group, TSchedule* holidays) {
        if (auto* doors = dynamic_cast<TControllerDoorGroup*>(group->GetDoor())) {
            TControllerGroup* controllerGroup = doors->GetControllerGroup();
            TController* controller = controllerGroup->GetController();
            // The restriction applies only to this item, not to going on: a member's item belongs
            // to another controller, which may be the one asked for.
            if ((!FController || FController == controller) && group->GetChildren()->GetCount() > 0)
                Add(controller, controllerGroup, access, group, holidays);
            if (controllerGroup->GetCLMType() != cgClmPreloaded) return;
        }
        for (int32_t i = 0; i < group->GetChildren()->GetCount(); ++i) {
            TAccessPoint* child = group->GetChildren()->GetAccessPoint(i);
            if (auto* childGroup = dynamic_cast<TAccessPointGroup*>(child))
                AddGroup(access, childGroup, holidays);
            else
                AddSimple(access, child, holidays);
        }
    }
    // A point yields nothing, without an error, if its door is not physical, has no physical
    // access point for it or is not on a controller.
    void AddSimple(TAccess* access, TAccessPoint* point, TSchedule* holidays) {
        auto* door = dynamic_cast<TPhysicalDoor*>(point->GetDoor());
        if (!door) return;
        TPhysicalAccessPoint* physical = door->GetCorrespondPhysicalAccessPoint(point);
        if (!physical) return;
        auto* controller = dynamic_cast<TController*>(physical->GetDevice());
        if (controller && (!FController || FController == controller))
            Add(controller, nullptr, access, point, holidays);
    }
    // There is at most one item per point. A later right replaces the item's right only if that
    // one came through a group the point is a member of. With P1 in the east wing, a right for P1
    // after one for the wing takes over; in the reverse order the item's right names P1 itself, so
    // the wing's changes nothing.
    void Add(TController* controller, TControllerGroup* controllerGroup, TAccess* access, TAccessPoint* point,
             TSchedule* holidays) {
        for (TItemTuple& item : Items) {
            if (std::get<1>(item) != point) continue;
            auto* givenFor = dynamic_cast<TAccessPointGroup*>(std::get<0>(item)->GetAccessPoint());
            if (givenFor && point->IsMemberOf(givenFor)) {
                // The item keeps its place in the list, so a replacement does not alter the order
                // the tests compare.
                std::get<0>(item) = access;
                std::get<3>(item) = holidays;
            }
            return;
        }
        Items.emplace_back(access, point, controllerGroup, holidays, controller);
    }

    TController* FController;
};

class AccessLoadingTest : public AccessModelTest {
protected:
    // A master with two groups of two members each, two standalone controllers.
    void BuildHardware() {
        // The order in Controllers is relied on by index: 0 and 1 are members of the first group,
        // 2 and 3 of the second, 4 and 5 stand alone. The master is not among them.
        InTransaction([&] {
            Master = NewController("Tessornet_01 master", true);
            for (int32_t g = 0; g < 2; ++g) {
                TControllerGroup* group = TControllerGroup::Create(Master, "Floor " + std::to_string(g + 1));
                Groups.push_back(group);
                for (int32_t m = 0; m < 2; ++m) {
                    TController* member = NewController(
                        "Tessornet_0" + std::to_string(2 + 2 * g + m) + " member", false, Master);
                    group->GetChildControllers()->Add(member);
                    Controllers.push_back(member);
                }
            }
            Controllers.push_back(NewController("Tessornet_06"));
            Controllers.push_back(NewController("Tessornet_07"));
        });
    }

    TController* Master = nullptr;
    std::vector<TControllerGroup*> Groups;
    std::vector<TController*> Controllers;
};

TEST_F(AccessLoadingTest, AControllerDoorGroupIsOneItemUnlessItsMembersArePreloaded) {
    BuildHardware();
    TAccessGroup* staff = nullptr;
    TPhysicalDoor *front = nullptr, *back = nullptr;
    TSchedule* office = nullptr;
    InTransaction([&] {
        // The two doors are on the two members of the first group, which is how they come to be
        // points of its door group without being added to it.
        front = NewDoor("Front", Controllers[0], true);
        back = NewDoor("Back", Controllers[1], false);
        office = NewSchedule("Office", true);
        staff = NewAccessGroup("Tessornet_01 staff");
        Grant(staff, Groups[0]->GetControllerDoorGroup()->GetEntrance(), office);
    });
    TAccessPointGroup* entrance = Groups[0]->GetControllerDoorGroup()->GetEntrance();
    {
        TAccessLoadingCalculator calculation(nullptr, staff);
        EXPECT_EQ(Items(calculation), (std::vector<TItemTuple>{{staff->GetAccesses()->GetAccess(0), entrance,
                                                                Groups[0], nullptr, Master}}));
        // The index is 1 for an item of the first controller group and 0, checked below, for an
        // item without one.
        EXPECT_EQ(calculation.GetLoadingItems(0).GetControllerGroupIndex(), 1);
        EXPECT_FALSE(calculation.GetEmptyItemsDropped());
    }
    InTransaction([&] { Groups[0]->SetCLMType(cgClmPreloaded); });
    TAccess* access = staff->GetAccesses()->GetAccess(0);
    TAccessLoadingCalculator preloaded(nullptr, staff);
    EXPECT_EQ(Items(preloaded),
              (std::vector<TItemTuple>{{access, entrance, Groups[0], nullptr, Master},
                                       {access, front->GetEntrance(), nullptr, nullptr, Controllers[0]},
                                       {access, back->GetEntrance(), nullptr, nullptr, Controllers[1]}}));
    EXPECT_EQ(preloaded.GetLoadingItems(1).GetControllerGroupIndex(), 0);
    // Restricted to a controller, only its items.
    TAccessLoadingCalculator forMember(Controllers[1], staff);
    EXPECT_EQ(Items(forMember),
              (std::vector<TItemTuple>{{access, back->GetEntrance(), nullptr, nullptr, Controllers[1]}}));
    // The casts choose between the two constructors, which a bare nullptr could not do.
    EXPECT_EQ(MessageOf([] { TAccessLoadingCalculator(nullptr, static_cast<TAccessGroup*>(nullptr)); }),
              "Invalid parameter AccessGroup");
    EXPECT_EQ(MessageOf([] { TAccessLoadingCalculator(nullptr, static_cast<TAccessSet*>(nullptr)); }),
              "Invalid parameter AccessSet");
}

TEST_F(AccessLoadingTest, ARightForThePointItselfReplacesOneThroughAGroup) {
    BuildHardware();
    TPhysicalDoor *first = nullptr, *second = nullptr;
    TDoorGroup* wing = nullptr;
    TSchedule *office = nullptr, *night = nullptr;
    InTransaction([&] {
        first = NewDoor("P1", Controllers[4], false);
        second = NewDoor("P2", Controllers[5], false);
        wing = NewDoorGroup("East wing");
        first->SetParentGroup(wing);
        second->SetParentGroup(wing);
        office = NewSchedule("Office", true);
        night = NewSchedule("Night", true);
    });
    TAccessPoint* p1 = first->GetEntrance();
    // Both orders are tried with the same two doors: P1 is reached by both rights, P2 only through
    // the wing.
    for (const bool groupFirst : {true, false}) {
        TAccessGroup* group = nullptr;
        TAccess *viaGroup = nullptr, *direct = nullptr;
        InTransaction([&] {
            group = NewAccessGroup(groupFirst ? "Group first" : "Direct first");
            if (groupFirst) viaGroup = Grant(group, wing->GetEntrance(), office);
            direct = Grant(group, p1, night);
            if (!groupFirst) viaGroup = Grant(group, wing->GetEntrance(), office);
        });
        TAccessLoadingCalculator calculation(nullptr, group);
        ASSERT_EQ(calculation.GetLoadingItemCount(), 2) << groupFirst;
        std::map<TAccessPoint*, TAccess*> byPoint;
        for (const TItemTuple& item : Items(calculation))
            byPoint[std::get<1>(item)] = std::get<0>(item);
        EXPECT_EQ(byPoint[p1], direct) << groupFirst;
        EXPECT_EQ(byPoint[second->GetEntrance()], viaGroup) << groupFirst;
    }
    // Two direct rights for one point: the first stays.
    TAccessGroup* twice = nullptr;
    TAccess* firstRight = nullptr;
    InTransaction([&] {
        twice = NewAccessGroup("Twice");
        firstRight = Grant(twice, p1, office);
        Grant(twice, p1, night);
    });
    TAccessLoadingCalculator calculation(nullptr, twice);
    EXPECT_EQ(Items(calculation),
              (std::vector<TItemTuple>{{firstRight, p1, nullptr, nullptr, Controllers[4]}}));
}

TEST_F(AccessLoadingTest, EmptyRightsAreDroppedUnlessTheirHolidaysOpen) {
    BuildHardware();
    TAccessGroup* group = nullptr;
    TAccess* access = nullptr;
    TSchedule *never = nullptr, *holidays = nullptr;
    InTransaction([&] {
        TPhysicalDoor* door = NewDoor("Store", Controllers[4], false);
        never = NewSchedule("Never", false);
        holidays = NewSchedule("Holidays", true);
        group = NewAccessGroup("Tessornet_01 store");
        access = Grant(group, door->GetEntrance(), never);
        // A right without any schedule gives no item. It is still there in the second calculation,
        // whose flag for dropped items is false nevertheless.
        Grant(group, door->GetEntrance(), nullptr);
    });
    TAccessLoadingCalculator dropped(nullptr, group);
    EXPECT_EQ(dropped.GetLoadingItemCount(), 0);
    EXPECT_TRUE(dropped.GetEmptyItemsDropped());
    InTransaction([&] { AddHolidays(access, holidays); });
    TAccessLoadingCalculator kept(nullptr, group);
    EXPECT_EQ(kept.GetLoadingItemCount(), 1);
    EXPECT_FALSE(kept.GetEmptyItemsDropped());
    EXPECT_EQ(kept.GetLoadingItems(0).HolidaySchedule, holidays);
}

TEST_F(AccessLoadingTest, CalculationsAreEqualPerControllerWhenTheirCyclesStartAlike) {
    BuildHardware();
    TAccessGroup *a = nullptr, *b = nullptr;
    TAccess *right = nullptr, *other = nullptr;
    TPhysicalDoor *door = nullptr, *elsewhere = nullptr;
    InTransaction([&] {
        door = NewDoor("Store", Controllers[4], false);
        elsewhere = NewDoor("Garage", Controllers[5], false);
        TSchedule* shifts = NewSchedule("Shifts", true, 4);
        a = NewAccessGroup("A");
        b = NewAccessGroup("B");
        right = Grant(a, door->GetEntrance(), shifts);
        other = Grant(b, door->GetEntrance(), shifts);
        Grant(b, elsewhere->GetEntrance(), shifts);
        right->SetStartDate(Today() - 8);
        other->SetStartDate(Today());
    });
    const auto equal = [&](TController* controller) {
        // Both are calculated anew at each call, so a changed start date counts, and the
        // comparison has to give the same answer in both directions.
        const TAccessLoadingCalculator first(nullptr, a), second(nullptr, b);
        const bool answer = first.IsEqualAccessForController(second, controller);
        EXPECT_EQ(second.IsEqualAccessForController(first, controller), answer);
        return answer;
    };
    // Eight days apart in a four-day cycle: the same start.
    EXPECT_TRUE(equal(Controllers[4]));
    // One holds an item for the controller, the other none.
    EXPECT_FALSE(equal(Controllers[5]));
    // Neither holds anything for the master.
    EXPECT_TRUE(equal(Master));
    // Now the starts are eight days and one day back; in a cycle of four these are places 0 and 1.
    InTransaction([&] { other->SetStartDate(Today() - 1); });
    EXPECT_FALSE(equal(Controllers[4]));
}

// Random small models: the indexed calculation, its comparisons and the sharing of loaded elements
// give what the direct evaluation gives.
TEST_F(AccessLoadingTest, TheIndexedCalculationAgreesWithTheDirectOneOnRandomModels) {
    BuildHardware();
    // The fixed seed lets a failing round be repeated.
    std::mt19937 random(20261214);
    const auto pick = [&](auto& items) { return items[random() % items.size()]; };
    std::vector<TSchedule*> schedules;
    std::vector<TAccessPoint*> points;
    std::vector<TAccessGroup*> groups;
    InTransaction([&] {
        // The order matters: holidays are later picked from places 1 and 2, one closed and one
        // open.
        schedules = {nullptr, NewSchedule("Never", false), NewSchedule("Office", true),
                     NewSchedule("Shifts", true, 3), NewSchedule("Week", true, 7, true)};
        std::vector<TDoorGroup*> doorGroups = {NewDoorGroup("East wing"), NewDoorGroup("West wing"),
                                               NewDoorGroup("Site")};
        // One door group lies inside another, and the second controller group's door group lies
        // inside an ordinary one, so rights reach doors along several levels.
        doorGroups[0]->SetParentGroup(doorGroups[2]);
        Groups[1]->GetControllerDoorGroup()->SetParentGroup(doorGroups[1]);
        for (int32_t d = 0; d < 14; ++d) {
            // The first twelve doors go two to each of the six controllers. The last two get none
            // and should never give an item.
            TController* controller = d < 12 ? Controllers[d % Controllers.size()] : nullptr;
            TPhysicalDoor* door = NewDoor("Door " + std::to_string(d), controller, random() % 2 == 0);
            if (!door->GetParentGroup() && random() % 3 == 0) door->SetParentGroup(pick(doorGroups));
            for (int32_t side = 0; side < door->GetAccessPointCount(); ++side)
                points.push_back(door->GetAccessPoint(side));
        }
        for (TDoorGroup* doorGroup : doorGroups) {
            points.push_back(doorGroup->GetEntrance());
            points.push_back(doorGroup->GetExit());
        }
        for (TControllerGroup* group : Groups) {
            points.push_back(group->GetControllerDoorGroup()->GetEntrance());
            points.push_back(group->GetControllerDoorGroup()->GetExit());
        }
    });

    for (int32_t round = 0; round < 25; ++round) {
        InTransaction([&] {
            for (TControllerGroup* group : Groups)
                group->SetCLMType(static_cast<TControllerGroupCLMType>(random() % 4));
            // The last round's groups are destroyed, so their loaded elements can't be taken in
            // the sharing below; the list is cleared because its pointers are no longer valid.
            for (TAccessGroup* group : groups)
                group->Destroy();
            groups.clear();
            for (int32_t g = 0; g < 6; ++g) {
                TAccessGroup* group =
                    NewAccessGroup("Random " + std::to_string(round) + "/" + std::to_string(g));
                groups.push_back(group);
                // The last groups copy the one before and add to it: calculations that hold more
                // for a controller than others do, and equal ones.
                if (g >= 4) group->Assign(groups[g - 1]);
                // Up to six rights for the first four groups. The last two add one or none to
                // their copy, so about half of them stay as copied.
                const int32_t count = static_cast<int32_t>(random() % (g >= 4 ? 2 : 7));
                for (int32_t a = 0; a < count; ++a) {
                    TAccess* access = Grant(group, pick(points), pick(schedules));
                    // Start dates lie up to nine days back, longer than the longest cycle of
                    // seven, so different dates can mean the same start, such as 2 and 5 days back
                    // in a cycle of three.
                    access->SetStartDate(Today() - static_cast<double>(random() % 10));
                    if (random() % 4 == 0) AddHolidays(access, schedules[1 + random() % 2]);
                }
                for (TController* controller : Controllers)
                    if (random() % 3 == 0)
                        group->GetLoadedElements()->Add(TControllerLoadedElement::Create(
                            Storage.get(), controller, 0, static_cast<int32_t>(random() % 100)));
            }
        });

        std::vector<TDirectCalculation> direct;
        std::vector<std::unique_ptr<TAccessLoadingCalculator>> indexed;
        std::vector<TController*> restrictions = Controllers;
        // Master is not in Controllers, but the items of controller groups are addressed to it.
        restrictions.push_back(Master);
        for (TAccessGroup* group : groups) {
            direct.emplace_back(nullptr, group->GetAccesses());
            indexed.push_back(std::make_unique<TAccessLoadingCalculator>(nullptr, group));
            EXPECT_EQ(Items(*indexed.back()), direct.back().Items) << round << " " << group->GetName();
            EXPECT_EQ(indexed.back()->GetEmptyItemsDropped(), direct.back().Dropped) << round;
            for (TController* controller : restrictions) {
                TDirectCalculation restricted(controller, group->GetAccesses());
                TAccessLoadingCalculator calculation(controller, group);
                EXPECT_EQ(Items(calculation), restricted.Items) << round << " " << controller->GetName();
            }
        }
        for (size_t i = 0; i < groups.size(); ++i)
            for (size_t j = 0; j < groups.size(); ++j)
                for (TController* controller : restrictions)
                    EXPECT_EQ(indexed[i]->IsEqualAccessForController(*indexed[j], controller),
                              direct[i].EqualFor(direct[j], controller))
                        << round << " " << i << " " << j << " " << controller->GetName();

        // Sharing: what the first group should take, the direct way, then what it took.
        TAccessGroup* target = groups[0];
        std::vector<TController*> left;
        // Wanted are the controllers that have an item in the target but no loaded element yet,
        // each once.
        for (const TItemTuple& item : direct[0].Items)
            if (std::find(left.begin(), left.end(), std::get<4>(item)) == left.end() &&
                !TControllerLoadedElement::HasElementsForController(std::get<4>(item),
                                                                    *target->GetLoadedElements()))
                left.push_back(std::get<4>(item));
        // A multiset, because the same index can occur more than once for a controller. It begins
        // with what the target already has, since the call adds to that.
        std::multiset<std::tuple<TController*, int32_t>> expected;
        for (int32_t e = 0; e < target->GetLoadedElements()->GetCount(); ++e) {
            auto* element = target->GetLoadedElements()->GetItemsAs<TControllerLoadedElement>(e);
            expected.emplace(element->GetController(), element->GetIndex());
        }
        // Groups are asked in order, and a controller leaves the list with the first equal group
        // that has elements for it; an equal group without any leaves it for the next. The target
        // is among them but gives nothing, as it has no elements for these controllers.
        for (int32_t h = 0; h < Accesses->GetCount(); ++h) {
            TAccessGroup* other = Accesses->GetAccessGroup(h);
            TDirectCalculation calculation(nullptr, other->GetAccesses());
            for (auto c = left.begin(); c != left.end();) {
                bool copied = false;
                if (direct[0].EqualFor(calculation, *c))
                    for (int32_t e = 0; e < other->GetLoadedElements()->GetCount(); ++e) {
                        auto* element = other->GetLoadedElements()->GetItemsAs<TControllerLoadedElement>(e);
                        if (element->GetController() != *c) continue;
                        expected.emplace(*c, element->GetIndex());
                        copied = true;
                    }
                c = copied ? left.erase(c) : c + 1;
            }
        }
        InTransaction([&] { target->SelectAlreadyLoadedElements(); });
        std::multiset<std::tuple<TController*, int32_t>> taken;
        for (int32_t e = 0; e < target->GetLoadedElements()->GetCount(); ++e) {
            auto* element = target->GetLoadedElements()->GetItemsAs<TControllerLoadedElement>(e);
            taken.emplace(element->GetController(), element->GetIndex());
        }
        EXPECT_EQ(taken, expected) << round;
    }
}

TEST_F(AccessLoadingTest, TheCacheCalculatesAgainOnlyTheGroupWhoseRightsChanged) {
    BuildHardware();
    TAccessGroup *a = nullptr, *b = nullptr;
    TAccess* right = nullptr;
    TPhysicalDoor* door = nullptr;
    TSchedule *office = nullptr, *never = nullptr;
    InTransaction([&] {
        door = NewDoor("Store", Controllers[4], true);
        office = NewSchedule("Office", true);
        never = NewSchedule("Never", false);
        a = NewAccessGroup("A");
        b = NewAccessGroup("B");
        right = Grant(a, door->GetEntrance(), office);
        Grant(b, door->GetEntrance(), office);
    });
    TAccessLoadingCache cache;
    EXPECT_EQ(cache.Calculation(a).GetLoadingItemCount(), 1);
    cache.Calculation(b);
    // Three requests for two groups make two calculations; the last one is answered from the kept
    // result.
    cache.Calculation(a);
    EXPECT_EQ(cache.GetCalculationCount(), 2);

    // Each kind of change of a right makes its group (and only it) be calculated again.
    const std::vector<std::function<void()>> changes = {
        [&] { right->SetAccessPoint(door->GetExit()); },
        [&] { right->SetSchedule(never); },
        [&] { AddHolidays(right, office); },
        [&] { office->GetDayIntervals()->GetTimeLine(0)->Clear(); },
        [&] { Grant(a, door->GetEntrance(), office); },
        [&] { a->GetAccesses()->GetAccess(1)->Destroy(); },
    };
    int64_t count = cache.GetCalculationCount();
    for (size_t c = 0; c < changes.size(); ++c) {
        InTransaction(changes[c]);
        TAccessLoadingCalculator direct(nullptr, a);
        EXPECT_EQ(Items(cache.Calculation(a)), Items(direct)) << c;
        EXPECT_EQ(cache.GetCalculationCount(), ++count) << c;
        // B's rights did not change, except when the shared schedule emptied.
        if (c != 3) {
            cache.Calculation(b);
            EXPECT_EQ(cache.GetCalculationCount(), count) << c;
        } else {
            EXPECT_EQ(cache.Calculation(b).GetLoadingItemCount(), 0);
            ++count;
        }
    }
}

} // namespace
