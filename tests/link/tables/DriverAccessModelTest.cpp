/*
 * Checks the construction of a controller's access tables against a slow reference that walks the
 * model for each lookup. For every seed a random model is built, then each of two controllers is
 * loaded twice. Direct runs first, in a transaction that is rolled back, so Fast starts from the
 * same model and commits what it writes. Tables, loaded elements and loaded controllers of both
 * are then compared, and the state Fast committed is the starting point of the next pass. Swapping
 * the two calls would give them different starting models.
 */
#include "DriverAccessFixture.h"

#include "core/database/objects/OBTransaction.h"
#include "core/personnel/AccessLoadingCalculator.h"

#include "rtl/StringUtils.h"

#include <algorithm>
#include <random>

namespace kord::test {
namespace {

// What a load leaves behind: the tables, every group's loaded elements and every card's loaded
// controllers.
struct TLoadResult {
    // Raw table bytes; the two card tables are their records joined in list order.
    TBytes Timezones, Weekzones, Shifts, Cards, TempCards;
    // One entry per access group in the order of Accesses, each in element order, so a different
    // choice of reused element shows up as a difference.
    std::vector<std::vector<std::string>> Elements;
    // One sorted name list per card, so the order inside a card's device set does not count.
    std::vector<std::vector<std::string>> LoadedControllers;
    bool operator==(const TLoadResult&) const = default;
};

class DriverAccessModelTest : public DriverAccessFixture {
protected:
    static std::vector<std::vector<std::string>> AllElements() {
        std::vector<std::vector<std::string>> all;
        // A group without elements still adds an empty list, which keeps the outer position equal
        // to the group's index.
        for (int32_t g = 0; g < Accesses->GetCount(); ++g)
            all.push_back(ElementsOf(Accesses->GetAccessGroup(g)));
        return all;
    }
    static std::vector<std::vector<std::string>> AllLoadedControllers() {
        std::vector<std::vector<std::string>> all;
        for (int32_t c = 0; c < Cards->GetCount(); ++c) {
            std::vector<std::string> names;
            TDeviceSet* loaded = Cards->GetCard(c)->GetLoadedControllers();
            for (int32_t i = 0; i < loaded->GetCount(); ++i)
                names.push_back(loaded->GetDevice(i)->GetName());
            // Sorting removes the order in which controllers were added, which is not part of the
            // comparison.
            std::sort(names.begin(), names.end());
            all.push_back(names);
        }
        return all;
    }

    // The construction's steps as written, each lookup a walk over the model; run in a transaction that
    // rolls back.
    TLoadResult Direct(TController* controller) {
        // Declared before the scope and filled while it is open, so the result holds what the load
        // wrote although the model itself goes back on return.
        TLoadResult result;
        TOBTransactionScope scope(*Storage);
        TTimezoneList timezones(controller);
        TWeekzoneList weekzones(&timezones);
        // The same limits as the defaults in TDriverAccessLimits, which Fast uses; with other
        // values the two sides could differ for reasons unrelated to the construction.
        weekzones.SetMaximumCount(255);
        weekzones.SetMaximalSize(65025);
        TShiftList shifts(&weekzones, controller);
        // Permanent and visitor cards go to separate lists but share one shift list, so their
        // records refer to the same shift numbers.
        TddCardList cards(&shifts, controller, false), temporary(&shifts, controller, false);
        // A controller without groups still needs one slot, the one with group index 0.
        const int32_t groupCount =
            controller->GetGroups() ? std::max(controller->GetGroups()->GetCount(), 1) : 1;
        // Groups that received at least one shift, with one slot per controller group; a slot
        // stays null where the group has no rights.
        std::vector<std::pair<TAccessGroup*, std::vector<TShift*>>> infos;
        // Groups for which the calculation left out items as empty; consulted later for cards
        // whose group got no shift.
        std::vector<TAccessGroup*> dropped;
        for (int32_t g = 0; g < Accesses->GetCount(); ++g) {
            TAccessGroup* group = Accesses->GetAccessGroup(g);
            TOBShortSet* elements = group->GetLoadedElements();
            // Elements are detached here and not deleted, so that they can be taken again below.
            // This comes before the holder check because a group that is skipped must lose its
            // elements of this controller too.
            for (int32_t e = elements->GetCount() - 1; e >= 0; --e)
                if (auto* element = dynamic_cast<TControllerLoadedElement*>(elements->GetItems(e));
                    element->GetController() == controller)
                    element->SetController(nullptr);
            // Visitor groups are loaded whether or not a visitor holds them. For any other group
            // the first holder in the order of Personnel decides: with none, or with a dismissed
            // one, the group gets no shift.
            if (!dynamic_cast<TVisitorAccessGroup*>(group)) {
                TCardHolder* first = nullptr;
                for (int32_t h = 0; h < Personnel->GetCount() && !first; ++h)
                    if (Personnel->GetCardHolder(h)->GetAccess() == group)
                        first = Personnel->GetCardHolder(h);
                if (!first || first->IsDismissed()) continue;
            }
            std::vector<TShift*> groupShifts(static_cast<std::size_t>(groupCount), nullptr);
            const TAccessLoadingCalculator calculation(controller, group);
            for (int32_t k = 0; k < calculation.GetLoadingItemCount(); ++k) {
                const TAccessLoadingItem& item = calculation.GetLoadingItems(k);
                // A reference into the slot vector, so the shift created on the first item is kept
                // for the later items of the same controller group.
                TShift*& shift = groupShifts[static_cast<std::size_t>(item.GetControllerGroupIndex())];
                if (!shift) shift = TShift::Create(&shifts);
                shift->AddItem(item.AccessPoint, item.Access->GetSchedule(), item.HolidaySchedule,
                               item.Access->GetStartDate());
            }
            // Recorded even if other items of the group gave a shift; that does no harm, since a
            // card matched through infos never reaches the lookup in dropped.
            if (calculation.GetEmptyItemsDropped()) dropped.push_back(group);
            bool any = false;
            for (TShift*& shift : groupShifts)
                if (shift) {
                    // The returned shift replaces the slot's own, because the numbers written to
                    // cards and elements are read from it later.
                    shift = shifts.GetUniqueShift(shift);
                    any = true;
                }
            if (any) infos.emplace_back(group, groupShifts);
        }
        // Runs once the last shift has been added and before any block count, shift number or
        // table is read.
        weekzones.Optimize();
        for (int32_t c = 0; c < Cards->GetCount(); ++c) {
            TCard* card = Cards->GetCard(c);
            // Removed ahead of the filter, so a card that is now disabled, without holder or held
            // by a dismissed person does not keep an entry from an earlier load.
            card->GetLoadedControllers()->Delete(controller);
            TCardHolder* holder = card->GetCardHolder();
            // A blocked card is not filtered out: of the random types only ctDisabled and
            // ctDefective keep a card from the tables.
            if (!holder || card->GetCardType() == ctDisabled || card->GetCardType() == ctDefective ||
                holder->IsDismissed())
                continue;
            const bool visitor = dynamic_cast<TVisitor*>(holder) != nullptr;
            bool matched = false;
            for (const auto& [group, groupShifts] : infos)
                if (group == holder->GetAccess()) {
                    (visitor ? temporary : cards).AddCard(card, rt42Bit, groupShifts);
                    matched = true;
                    break;
                }
            // A permanent card with one of these flags still gets a record if its group lost items
            // as empty and ended up without a shift. The record then carries NoShiftNumber.
            if (!matched && !visitor && (card->GetVIP() || card->GetDisalarm() || card->GetSecurity()) &&
                std::find(dropped.begin(), dropped.end(), holder->GetAccess()) != dropped.end())
                cards.AddCardWithoutAccess(card, rt42Bit);
        }
        for (const auto& [group, groupShifts] : infos) {
            // Kept across the slots of one group, so each free element is taken at most once. With
            // elements [this controller, none, another] and two shifts, the first shift takes
            // element 0, detached above, and the second takes element 1; a third would skip the
            // foreign one and create a new element.
            int32_t position = 0;
            TOBShortSet* elements = group->GetLoadedElements();
            for (std::size_t i = 0; i < groupShifts.size(); ++i) {
                if (!groupShifts[i]) continue;
                TControllerLoadedElement* element = nullptr;
                for (; position < elements->GetCount() && !element; ++position)
                    if (auto* candidate =
                            dynamic_cast<TControllerLoadedElement*>(elements->GetItems(position));
                        !candidate->GetController())
                        element = candidate;
                if (!element) {
                    // Created without a controller and then filled by the same three calls as a
                    // reused element.
                    element = TControllerLoadedElement::Create(Storage.get(), nullptr, 0, 0);
                    elements->Add(element);
                }
                element->SetController(controller);
                element->SetGroupIndex(static_cast<int32_t>(i));
                element->SetIndex(groupShifts[i]->GetShiftListIndex());
            }
        }
        for (int32_t i = 0; i < cards.GetCount(); ++i)
            cards.GetCards(i)->AddLoadedShifts(controller);
        for (int32_t i = 0; i < temporary.GetCount(); ++i)
            temporary.GetCards(i)->AddLoadedShifts(controller);
        for (int32_t g = 0; g < Accesses->GetCount(); ++g) {
            TOBShortSet* elements = Accesses->GetAccessGroup(g)->GetLoadedElements();
            // Whatever was not taken is deleted, including elements that had no controller before
            // the load. Walking backwards keeps the remaining indexes valid while items are
            // removed.
            for (int32_t e = elements->GetCount() - 1; e >= 0; --e)
                if (!dynamic_cast<TControllerLoadedElement*>(elements->GetItems(e))->GetController())
                    elements->Delete(e);
        }

        result.Timezones.resize(static_cast<std::size_t>(timezones.GetCount()) * 4);
        timezones.GenerateTimezones(result.Timezones);
        // Sized by the elementary blocks, so it must follow Optimize.
        result.Weekzones.resize(static_cast<std::size_t>(weekzones.GetElementaryBlocksCount()) *
                                static_cast<std::size_t>(weekzones.GetBlockSize()));
        weekzones.GenerateWeekzones(0, result.Weekzones);
        // The shift table has a fixed size however many shifts there are.
        result.Shifts.resize(ShiftTableSize);
        int32_t shiftCount = 0, doorCount = 0;
        shifts.GenerateShifts(result.Shifts, shiftCount, doorCount);
        for (int32_t i = 0; i < cards.GetCount(); ++i) {
            TPacketCard record;
            // Bytes that the packet function leaves alone then compare as 0xFF and not as leftover
            // memory.
            record.fill(FF);
            const TddCard* card = cards.GetCards(i);
            MakeCardPacketEx(controller, card->GetCard(), rt42Bit,
                             card->GetShift() ? card->GetShift()->GetShiftListIndex() : NoShiftNumber,
                             record);
            result.Cards.insert(result.Cards.end(), record.begin(), record.end());
        }
        for (int32_t i = 0; i < temporary.GetCount(); ++i) {
            TPacketTemporaryCard record;
            record.fill(FF);
            const TddCard* card = temporary.GetCards(i);
            MakeTemporaryCardPacketEx(
                controller, card->GetCard(), rt42Bit,
                card->GetShift() ? card->GetShift()->GetShiftListIndex() : NoShiftNumber, record);
            result.TempCards.insert(result.TempCards.end(), record.begin(), record.end());
        }
        // Read while the transaction is still open; after the rollback both would show the state
        // before the load.
        result.Elements = AllElements();
        result.LoadedControllers = AllLoadedControllers();
        return result;
    }

    TLoadResult Fast(TController* controller) {
        auto access = Build(controller);
        // The values are assigned by position, so reordering the fields of TLoadResult without
        // changing this list would swap tables of the same type unnoticed.
        TLoadResult result{access->GetTimezonesTable(), access->GetWeekzonesTable(), access->GetShiftsTable(),
                           access->GetCardsTable(),     access->GetTempCardsTable(), AllElements(),
                           AllLoadedControllers()};
        return result;
    }
};

TEST_F(DriverAccessModelTest, TheIndexedConstructionAgreesWithTheDirectStepsOnRandomModels) {
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        // Each seed gives a fixed sequence of numbers, and the seed is printed with a mismatch so
        // that the model can be looked into. The model is not cleared between seeds: groups and
        // cards of earlier ones take part in later loads, which is why names carry the seed.
        std::mt19937 random(seed);
        // The remainder runs from 0 to 99, so chance(60) holds for 0 to 59.
        const auto chance = [&](int32_t percent) { return static_cast<int32_t>(random() % 100) < percent; };
        TController* master = nullptr;
        TController* standalone = nullptr;
        std::vector<TAccessPoint*> points;
        std::vector<TSchedule*> schedules = {Office(), Night()};
        std::vector<TPersonGroup*> teams;
        const std::string tag = std::to_string(seed);
        InTransaction([&] {
            // Its items can be dropped as empty, which leads to the records without access.
            schedules.push_back(NewSchedule("Never " + tag, false));
            master = NewController("Tessornet_M" + tag, true);
            for (int32_t g = 0; g < 2; ++g) {
                TControllerGroup* group = TControllerGroup::Create(master, "Floor " + std::to_string(g));
                TController* member = NewController("Tessornet_G" + tag + std::to_string(g), false, master);
                group->GetChildControllers()->Add(member);
                NewDoor("Member door " + tag + std::to_string(g), member, false);
                // The pool ends up with four points, two of the master's door groups and two sides
                // of the standalone door, so a holder may have rights on either controller, on
                // both or on none.
                points.push_back(group->GetControllerDoorGroup()->GetEntrance());
            }
            standalone = NewController("Tessornet_S" + tag);
            // Its shift table holds two door indexes: one two-sided door.
            TPhysicalDoor* door = NewDoor("Door " + tag, standalone, true);
            points.push_back(door->GetEntrance());
            points.push_back(door->GetExit());
            for (int32_t t = 0; t < 3; ++t)
                teams.push_back(NewGroup("Team " + tag + std::to_string(t)));
            // The teams come first in the list, so they too receive grants, cards and dismissals
            // like the persons.
            std::vector<TCardHolder*> holders(teams.begin(), teams.end());
            for (int32_t p = 0; p < 12; ++p) {
                TPersonGroup* team = chance(60) ? teams[random() % teams.size()] : nullptr;
                holders.push_back(NewPerson("Person " + tag + std::to_string(p), team));
            }
            for (TCardHolder* holder : holders)
                if (holder->GetOwnAccess())
                    for (int32_t r = static_cast<int32_t>(random() % 4); r > 0; --r)
                        Grant(holder->GetAccess(), points[random() % points.size()],
                              schedules[random() % schedules.size()]);
            // Earlier loads: elements of these controllers, of none and of another.
            for (int32_t g = 0; g < Accesses->GetCount(); ++g)
                for (int32_t e = static_cast<int32_t>(random() % 3); e > 0; --e) {
                    // Gives 40 percent to the master, half of the remaining 60 to the standalone
                    // controller and the last 30 to none.
                    TController* owner = chance(40) ? master : chance(50) ? standalone : nullptr;
                    Accesses->GetAccessGroup(g)->GetLoadedElements()->Add(TControllerLoadedElement::Create(
                        Storage.get(), owner, static_cast<int32_t>(random() % 2),
                        static_cast<int32_t>(random() % 9)));
                }
            for (int32_t c = 0; c < 30; ++c) {
                // Seed 3 yields codes 3001 to 3900, so cards of different seeds never share a
                // code, while two of one seed may.
                TCard* card =
                    NewCard("Card " + tag + std::to_string(c),
                            StrPaddingLeft(std::to_string(seed * 1000 + random() % 900 + 1), 10, '0'));
                // Enabled is listed three times to make up half of the draws.
                const TCardType types[] = {ctEnabled,  ctEnabled,   ctEnabled,
                                           ctDisabled, ctDefective, ctBlocked};
                card->SetCardType(types[random() % std::size(types)]);
                card->SetVIP(chance(30));
                if (chance(90)) card->SetCardHolder(holders[random() % holders.size()]);
                // Entries of an earlier load, which must vanish from cards that no longer qualify.
                if (chance(30)) card->GetLoadedControllers()->Add(chance(50) ? master : standalone);
            }
            // Comes after the grants and cards, so dismissed holders still have both and the load
            // has something to leave out.
            for (TCardHolder* holder : holders)
                if (chance(15)) holder->SetParent(static_cast<TPersonGroup*>(PersonnelTrash));
        });
        // The first pass meets the random elements, the second those that the first one committed,
        // so taking elements again is covered as well. The master's elements are still in place
        // when the standalone controller is loaded.
        for (TController* controller : {master, standalone})
            for (int32_t pass = 0; pass < 2; ++pass) {
                const TLoadResult direct = Direct(controller);
                const TLoadResult fast = Fast(controller);
                EXPECT_EQ(fast.Timezones, direct.Timezones) << seed;
                EXPECT_EQ(fast.Weekzones, direct.Weekzones) << seed;
                EXPECT_EQ(fast.Shifts, direct.Shifts) << seed;
                EXPECT_EQ(fast.Cards, direct.Cards) << seed;
                EXPECT_EQ(fast.TempCards, direct.TempCards) << seed;
                EXPECT_EQ(fast.Elements, direct.Elements) << seed << " " << controller->GetName();
                EXPECT_EQ(fast.LoadedControllers, direct.LoadedControllers) << seed;
            }
    }
}

} // namespace
} // namespace kord::test
