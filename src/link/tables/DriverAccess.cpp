/*
 * Turns the access model of one controller into byte tables for sending. The constructor does all
 * the work: it builds shifts from the access groups, sorts the cards into a permanent and a
 * temporary list, may record in the model what is loaded, checks the card limits and then writes
 * the tables. The const PrepareSet methods afterwards copy ranges of records out of these tables,
 * some of them in another layout. The order counts, because cards refer to shifts by number, the
 * limits need the filled card lists, and writing week zones can still change the time-zone table.
 */
#include "link/tables/DriverAccess.h"

#include "core/access/Room.h"
#include "core/events/CardHolderLocation.h"
#include "core/hardware/AntipassbackConfiguration.h"
#include "core/hardware/Controller.h"
#include "core/hardware/ControllerGroup.h"
#include "core/hardware/ControllerLoadedElement.h"
#include "core/hardware/DeviceScheduledManagement.h"
#include "core/hardware/Input.h"
#include "core/hardware/OMRemoteCall.h"
#include "core/hardware/Output.h"
#include "core/hardware/PhysicalAccessPoint.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/hardware/Port.h"
#include "core/hardware/Reader.h"
#include "core/personnel/Access.h"
#include "core/personnel/AccessGroup.h"
#include "core/personnel/AccessLoadingCalculator.h"
#include "core/personnel/Card.h"
#include "core/personnel/CardHolder.h"
#include "core/personnel/Visitor.h"
#include "core/time/DateTime.h"
#include "core/time/DayList.h"
#include "core/time/HolidaysList.h"
#include "core/time/YearDay.h"
#include "link/tables/PacketCard.h"
#include "link/tables/TableLimits.h"
#include "rtl/DeviceTypes.h"
#include "rtl/Exception.h"
#include "rtl/MiscServs.h"
#include "rtl/StringUtils.h"
#include "rtl/Trace.h"
#include "rtl/UndoOnFailure.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace kord {

// The counts are %s like the name, since CheckCardLimits hands StrFormat a list of strings. The
// values fill the placeholders in order, so a changed text must keep the order of that list.
const char* const SPermanentCardsLimitExceeded =
    "Cannot synchronize control panel \"%s\":\r\nConfiguration (%s permanent cards) exceeds control panel "
    "limits (%s permanent cards)";
// Taken when no places are reserved for temporary cards. The second count is then the number of
// temporary cards found, as the larger of 0 and that number.
const char* const SCardsAndTemporaryLimitExceeded =
    "Cannot synchronize control panel \"%s\":\r\nConfiguration (%s permanent cards + %s temporary cards) "
    "exceeds control panel limits (%s cards)";
// Added as a second line to the card limit message when the cards present would fit and the
// reserve for temporary cards alone causes the excess.
const char* const STryToDecreaseTemporaryCards =
    "Try to decrease temporary cards maximal number for this control panel";
// Raised when a reserve is set and there are more temporary cards than it holds, even if the total
// still fits the controller.
const char* const STemporaryCardsLimitExceeded =
    "Cannot synchronize control panel \"%s\" - configuration (%s temporary cards) exceeds control panel "
    "limits (%s temporary cards)\r\n";
// Raised for a limit above 0; a limit of 0 leads to the next text instead, which is traced and
// stops nothing.
const char* const SHolidaysLimitExceeded =
    "Cannot synchronize control panel \"%s\" - configuration exceeds control panel holiday limits (%s)\r\n";
const char* const SHolidaysNotSupported = "Control panel \"%s\" does not support holidays\r\n";
const char* const SScheduledManagementLimitExceeded =
    "Cannot synchronize control panel \"%s\" - configuration exceeds control panel scheduled management "
    "limits (%s)\r\n";
// The name given to the scheduled state that PrepareFreeAccessScheduledManagement makes up. It
// belongs to no set of the model.
const char* const SFreeAccessScheduledManagement = "Free Access Scheduled Management";

namespace {

// The device type whose cards with barrier confirmation are loaded even without access.
constexpr int32_t DriverAccessBarrierTypeCode = 586;
// The tables start out filled with this byte, so what no generator writes stays 0xFF, such as the
// entry of a further group in which a card has no shift.
constexpr uint8_t DriverAccessNone = 0xFF;

// Lets the message texts be built without a null test at each use; no controller gives an empty
// name.
std::string DriverAccessControllerName(const TController* controller) {
    return controller ? controller->GetName() : std::string();
}

// Count records of size bytes from first on, copied from the table into dest.
std::size_t DriverAccessCopy(std::span<uint8_t> dest, const std::vector<uint8_t>& table, std::size_t size,
                             int32_t first, int32_t count) {
    // No records of an empty table (whose record size may be 0, as for week zones without any) is nothing.
    if (count == 0 && first >= 0) return 0;
    // A record size of 0 counts as no records, which avoids a division by zero and makes the range
    // check below refuse a count above 0.
    const std::size_t records = size == 0 ? 0 : table.size() / size;
    // Both numbers are widened before they are added, so a large first and count cannot overflow.
    // With a table of 70 bytes and records of 14 there are 5 records: first 3 and count 2 pass,
    // while first 3 and count 3 are refused as 3..5.
    if (first < 0 || count < 0 || static_cast<std::size_t>(first) + static_cast<std::size_t>(count) > records)
        throw EAssertionFailed("Records " + std::to_string(first) + ".." + std::to_string(first + count - 1) +
                               " lie outside a controller table of " + std::to_string(records));
    const std::size_t bytes = static_cast<std::size_t>(count) * size;
    // The target is checked before a byte is written, so a buffer that is too small is not left
    // half filled.
    CheckTableSize(dest, bytes);
    if (bytes) std::memcpy(dest.data(), table.data() + static_cast<std::size_t>(first) * size, bytes);
    return bytes;
}

TPort* DriverAccessConnectedPort(const TDevice* device) {
    return device ? device->GetConnectedPort() : nullptr;
}

} // namespace

// What the conversion looks up per access group, built once per construction so that its cost stays
// linear in the model.
struct TDriverAccess::TModelIndex {
    // Each group's first cardholder of Personnel.
    std::unordered_map<const TAccessGroup*, TCardHolder*> FirstHolder;
    // The info of each access group that yields shifts.
    std::unordered_map<const TAccessGroup*, std::size_t> InfoOfGroup;
    // Groups whose calculation reported that empty items were dropped. LoadCards takes cards with
    // special rights but without shifts from these groups and from no others.
    std::unordered_set<const TAccessGroup*> DroppedItems;
    // Per access group, its loaded elements that are free for this controller: those without a
    // controller and those of this controller (detached as the group is prepared), in set order.
    struct TFreeElements {
        // The owner of the elements, kept so that RecordLoadedModel can delete the leftovers from
        // its set without another search.
        TAccessGroup* Group = nullptr;
        std::vector<TControllerLoadedElement*> Elements;
        // The first element not yet taken again. Those before it have been reused for a shift,
        // those from it on are deleted at the end.
        std::size_t Next = 0;
    };
    std::vector<TFreeElements> Free;
    // Holds a position in Free and not a pointer, because the vector moves its entries as it
    // grows. InfoOfGroup refers to FLoadedAccessInfos in the same way.
    std::unordered_map<const TAccessGroup*, std::size_t> FreeOfGroup;
    // The cards loaded into this controller.
    std::unordered_set<const TCard*> Loaded;
};

TDriverAccess::TDriverAccess(TController* controller, TAntipassbackConfiguration* apbConfiguration,
                             int32_t maxTimezones, int32_t maxWeekzones, int32_t maxWeekzoneBytes,
                             int32_t maxShifts, int32_t maxCards, int32_t temporaryCardReserve,
                             int32_t maxScheduledStates, int32_t maxHolidays, bool reverseCardSorting,
                             bool leaveModelUnchanged, bool permanentCardsOnly,
                             const std::vector<TCard*>* onlyCards)
    : FController(controller), FApbConfiguration(apbConfiguration), FMaxCards(maxCards),
      FTemporaryCardReserve(temporaryCardReserve), FMaxScheduledStates(maxScheduledStates),
      FMaxHolidays(maxHolidays), FLeaveModelUnchanged(leaveModelUnchanged),
      FPermanentCardsOnly(permanentCardsOnly), FOnlyCards(onlyCards) {
    if (!controller) throw EAssertionFailed("Controller tables need a controller");
    // Each list is built on the one before: week zones on time zones, shifts on week zones, cards
    // on shifts. They have to be created in this order, since every constructor takes a pointer to
    // the earlier list.
    FTimezoneList = std::make_unique<TTimezoneList>(controller);
    FTimezoneList->SetMaximumCount(maxTimezones);
    FTimezoneList->SetBeyondByteCounted(leaveModelUnchanged);
    FWeekzoneList = std::make_unique<TWeekzoneList>(FTimezoneList.get());
    FWeekzoneList->SetMaximumCount(maxWeekzones);
    FWeekzoneList->SetMaximalSize(maxWeekzoneBytes);
    FShiftList = std::make_unique<TShiftList>(FWeekzoneList.get(), controller);
    FShiftList->SetMaximumCount(maxShifts);
    FShiftList->SetBeyondByteCounted(leaveModelUnchanged);
    FCardList = std::make_unique<TddCardList>(FShiftList.get(), controller, reverseCardSorting);
    // The card lists themselves take any number of cards. Permanent and temporary cards share one
    // limit, so it can be tested only after both lists are filled, which CheckCardLimits does.
    FCardList->SetMaximumCount(INT32_MAX);
    FTemporaryCardList = std::make_unique<TddCardList>(FShiftList.get(), controller, reverseCardSorting);
    FTemporaryCardList->SetMaximumCount(INT32_MAX);
    {
        TUndoOnFailure undoOnFailure([&] {
            // A destructor does not run for an object whose constructor failed.
            if (FFreeAccess) TOBPersistent::FreeDetached(FFreeAccess);
        });
        // This call fills both card lists. The card groups are formed from the filled lists, so
        // their construction has to follow it, and the packets come last because they read all of
        // these.
        PrepareSetAccessPacket();
        FCardGroupList = std::make_unique<TddCardGroupList>(*FCardList, *FTemporaryCardList);
        // With an explicit choice of cards the lists hold just a part of the controller's cards,
        // so their counts say nothing about the whole configuration and are not compared with the
        // limits.
        if (!FOnlyCards) CheckCardLimits();
        GeneratePackets();
    }
}

TDriverAccess::~TDriverAccess() {
    // The made-up free access state lies in no storage, so nobody but this object frees it.
    // FScheduledManagement may still point to it, but does not own it.
    if (FFreeAccess) TOBPersistent::FreeDetached(FFreeAccess);
}

bool TDriverAccess::HasFloors() const {
    // Decides which of two tables gives the cards their access: GeneratePackets writes floor
    // accesses for a controller with floors and plain shifts for one without.
    return FController->FloorCount() > 0;
}

bool TDriverAccess::SupportsGroups() const {
    // Decides the layout in PrepareSetScheduledManagementPacket: with the option the whole record
    // goes out, without it the two leading bytes that name the device are left off.
    return (FController->GetOptions() & doSupportGroups) != 0;
}

// ---- Preparing the access ----

bool TDriverAccess::IsAccessGroupOfTrashedPerson(TAccessGroup* accessGroup) const {
    // Follows the same rule as the lookup in PrepareSetAccessPacket, but searches Personnel on
    // each call. A visitor group never counts as trashed, the first cardholder with the group
    // decides, and a group that no cardholder has counts as trashed.
    if (dynamic_cast<TVisitorAccessGroup*>(accessGroup)) return false;
    for (int32_t i = 0; Personnel && i < Personnel->GetCount(); ++i)
        if (TCardHolder* holder = Personnel->GetCardHolder(i); holder && holder->GetAccess() == accessGroup)
            return holder->IsDismissed();
    return true;
}

TShift* TDriverAccess::GetShift(int32_t groupIndex) {
    // Works just while PrepareSetAccessPacket has an access group in hand. The shift of a group
    // index is created at its first use, so an index that no loading item names stays null and
    // later counts as no access there.
    if (!FCurrentInfo) throw EAssertionFailed("No access group is being prepared");
    if (groupIndex < 0 || groupIndex >= static_cast<int32_t>(FCurrentInfo->Shifts.size()))
        throw EAssertionFailed("Controller group index " + std::to_string(groupIndex) + " outside 0.." +
                               std::to_string(FCurrentInfo->Shifts.size() - 1));
    TShift*& shift = FCurrentInfo->Shifts[static_cast<std::size_t>(groupIndex)];
    if (!shift) shift = TShift::Create(FShiftList.get());
    return shift;
}

void TDriverAccess::SetShiftSimple(const TAccessLoadingItem& item) {
    // Items with the same group index end up in one shift, each adding its access point and
    // schedules. An item without an access adds a null schedule and the start date 0.
    GetShift(item.GetControllerGroupIndex())
        ->AddItem(item.AccessPoint, item.Access ? item.Access->GetSchedule() : nullptr, item.HolidaySchedule,
                  item.Access ? item.Access->GetStartDate() : 0);
}

void TDriverAccess::PrepareSetAccessPacket() {
    TControllerGroupSet* groups = FController->GetGroups();
    // A simple item always takes index 0, so there is room for it even in an empty group set.
    FGroupCount = groups ? std::max(groups->GetCount(), 1) : 1;

    // Built once, so that each access group finds its cardholder by a hash lookup. Searching
    // Personnel per group would cost groups times cardholders. The first holder of a shared group
    // is kept, as try_emplace ignores later ones.
    TModelIndex index;
    for (int32_t i = 0; Personnel && i < Personnel->GetCount(); ++i)
        if (TCardHolder* holder = Personnel->GetCardHolder(i); holder && holder->GetAccess())
            index.FirstHolder.try_emplace(holder->GetAccess(), holder);

    const int32_t groupTotal = Accesses ? Accesses->GetCount() : 0;
    FLoadedAccessInfos.reserve(static_cast<std::size_t>(groupTotal));
    for (int32_t g = 0; g < groupTotal; ++g) {
        TAccessGroup* group = Accesses->GetAccessGroup(g);
        if (!group) continue;
        // The elements are collected before the group can be skipped. A group whose holder has
        // been dismissed thus still has its elements listed, takes none of them again, and so
        // loses them in RecordLoadedModel.
        if (!FLeaveModelUnchanged) {
            // The group's elements of this controller are free again (their controller is cleared at
            // the end unless they are taken again), as are those without a controller.
            TModelIndex::TFreeElements free{group, {}, 0};
            if (TOBShortSet* elements = group->GetLoadedElements())
                for (int32_t e = 0; e < elements->GetCount(); ++e)
                    if (auto* element = dynamic_cast<TControllerLoadedElement*>(elements->GetItems(e));
                        element && (!element->GetController() || element->GetController() == FController))
                        free.Elements.push_back(element);
            if (!free.Elements.empty()) {
                index.FreeOfGroup[group] = index.Free.size();
                index.Free.push_back(std::move(free));
            }
        }

        // Groups of visitors are kept without looking for a holder. Another group is passed over
        // when no cardholder has it or its first holder is dismissed.
        bool skipped = false;
        if (!dynamic_cast<TVisitorAccessGroup*>(group)) {
            auto holder = index.FirstHolder.find(group);
            skipped = holder == index.FirstHolder.end() || holder->second->IsDismissed();
        }
        if (skipped) continue;

        // One place per controller group, all null at first. GetShift checks its index against
        // this size, so FGroupCount must be settled before.
        TLoadedAccessInfo info{group, std::vector<TShift*>(static_cast<std::size_t>(FGroupCount), nullptr)};
        // GetShift writes through this pointer to the local object. It has to be cleared again
        // before info is moved into the list, or it would point to an emptied and then destroyed
        // object.
        FCurrentInfo = &info;
        const TAccessLoadingCalculator calculation(FController, group);
        for (int32_t k = 0; k < calculation.GetLoadingItemCount(); ++k)
            SetShiftSimple(calculation.GetLoadingItems(k));
        FCurrentInfo = nullptr;
        if (calculation.GetEmptyItemsDropped()) index.DroppedItems.insert(group);
        bool any = false;
        for (TShift*& shift : info.Shifts)
            if (shift) {
                // The shift the list hands back takes the place of the one built here. Its list
                // index is what the card records and the loaded elements carry later, so the
                // returned pointer has to be stored.
                shift = FShiftList->GetUniqueShift(shift);
                any = true;
            }
        // A group without any shift gets no entry, and that is how LoadCards sees that its cards
        // have no access. Positions are taken before the push, so they equal the index of the new
        // entry.
        if (any) {
            index.InfoOfGroup[group] = FLoadedAccessInfos.size();
            FLoadedAccessInfos.push_back(std::move(info));
        }
    }

    // The made-up state goes in ahead of the model's own states, so it takes the first record of
    // the scheduled management table and counts towards the limit like the others.
    PrepareFreeAccessScheduledManagement();
    if (FFreeAccess) AddScheduledManagement(FFreeAccess);
    for (int32_t i = 0; DeviceScheduledManagementSet && i < DeviceScheduledManagementSet->GetCount(); ++i)
        if (TDeviceScheduledManagement* state = DeviceScheduledManagementSet->GetDeviceScheduledManagement(i))
            AddScheduledManagement(state);

    // Called once the shifts of the access groups and of the scheduled states are all in the
    // lists, so that it works on the complete set, and before cards are attached to shifts.
    FWeekzoneList->Optimize();
    LoadCards(index);
    // Needs the cards from LoadCards and the shifts found above, so it comes last. When the model
    // is to stay unchanged, neither elements nor the cards' loaded controllers are touched.
    if (!FLeaveModelUnchanged) RecordLoadedModel(index);
}

void TDriverAccess::AddScheduledManagement(TDeviceScheduledManagement* state) {
    // Takes in states of this controller's own elements and of controllers in a group directly
    // below it. A state without an element or device, or one of another controller, is passed over
    // without a message. Entries therefore have a non-null element and device, which
    // GenerateScheduledManagementPacket relies on.
    TDeviceElement* element = state->GetDeviceElement();
    TDevice* device = element ? element->GetDevice() : nullptr;
    if (!device) return;
    if (device != FController) {
        auto* child = dynamic_cast<TController*>(device);
        TControllerGroup* parent = child ? child->GetParentGroup() : nullptr;
        if (!parent || parent->GetController() != FController) return;
    }
    // Tested before the entry is added, so exactly FMaxScheduledStates entries fit. With a limit
    // of 8 the ninth state that belongs here raises the message, while foreign states do not
    // count.
    if (GetScheduledManagementCount() >= FMaxScheduledStates)
        RaiseTableLimit(SScheduledManagementLimitExceeded, FController, FMaxScheduledStates);
    TShift* shift = TShift::Create(FShiftList.get());
    // A scheduled state has no access point of its own to pass, so the shift item carries just the
    // schedules and the start date.
    shift->AddItem(nullptr, state->GetSchedule(), state->GetHolidaySchedule(), state->GetStartDate());
    FScheduledManagement.push_back({state, FShiftList->GetUniqueShift(shift)});
}

void TDriverAccess::PrepareFreeAccessScheduledManagement() {
    // A state from an earlier call is freed first, since the pointer is about to be replaced and
    // is its sole owner. The null assignment keeps the destructor from freeing it again if a test
    // below returns early.
    if (FFreeAccess) {
        TOBPersistent::FreeDetached(FFreeAccess);
        FFreeAccess = nullptr;
    }
    TRoom* room = GetSeparateRoom(FController);
    if (!room || !room->GetFreeAccessEnabled() || !room->GetFreeAccessSchedule()) return;
    TPhysicalDoor* door = FController->GetFirstDoor();
    TPhysicalAccessPoint* entrance = door ? door->GetPhysicalEntrance() : nullptr;
    if (!entrance || !IsDeviceTypeSupportFreeAccess(static_cast<uint32_t>(FController->GetTypeCode())))
        return;
    // A schedule for free access is made only if at least one card is marked as owner of the room.
    // The mark is read as bit 0x10 of the flags that SetRoomOwnerFlag fills in, and the search
    // ends at the first such card.
    bool owner = false;
    for (int32_t i = 0; Cards && !owner && i < Cards->GetCount(); ++i)
        if (const TCard* card = Cards->GetCard(i)) {
            uint8_t flags2 = 0;
            SetRoomOwnerFlag(FController, card, flags2);
            owner = (flags2 & 0x10) != 0;
        }
    if (!owner) return;
    auto* state =
        TModelObject::CreateInStorage<TDeviceScheduledManagement>(nullptr, SFreeAccessScheduledManagement);
    // Stored right after creation, before the setters run, so that the constructor's cleanup finds
    // the state if one of them throws.
    FFreeAccess = state;
    state->SetDeviceElement(entrance);
    state->SetSchedule(room->GetFreeAccessSchedule());
    state->SetStartDate(room->GetFreeAccessStartDate());
    // The values 7 and 6 are passed through as they are by AccessPointHardwareStateToOperation.
    // The record of this state thus gets 6 for the scheduled time and 7 for the rest.
    state->SetHardwareStateNormal(7);
    state->SetHardwareStateScheduled(6);
}

void TDriverAccess::LoadCards(TModelIndex& index) {
    const bool barrierType = FController->GetTypeCode() == DriverAccessBarrierTypeCode;
    // An explicit list replaces the model's whole card set. Cards outside it are then neither
    // loaded nor stripped of their entry for this controller by this loop.
    const int32_t total = FOnlyCards ? static_cast<int32_t>(FOnlyCards->size())
                          : Cards    ? Cards->GetCount()
                                     : 0;
    for (int32_t i = 0; i < total; ++i) {
        TCard* card = FOnlyCards ? (*FOnlyCards)[static_cast<std::size_t>(i)] : Cards->GetCard(i);
        if (!card) continue;
        TCardHolder* holder = card->GetCardHolder();
        const TCardType type = card->GetCardType();
        // A card without a holder, a disabled or defective one, or one of a dismissed holder skips
        // both ways of being loaded and goes straight to the removal of its entry below.
        if (holder && type != ctDisabled && type != ctDefective && !holder->IsDismissed()) {
            const bool visitor = dynamic_cast<TVisitor*>(holder) != nullptr;
            TAccessGroup* group = holder->GetAccess();
            if (auto info = index.InfoOfGroup.find(group); group && info != index.InfoOfGroup.end()) {
                // The main shift first, then those of the further groups (none where a group has none).
                const std::vector<TShift*>& shifts = FLoadedAccessInfos[info->second].Shifts;
                (visitor ? FTemporaryCardList : FCardList)->AddCard(card, rt42Bit, shifts);
                // Loaded is filled as cards are accepted and read at the end of the same pass, so
                // a card has to be entered here before the test below looks for it.
                index.Loaded.insert(card);
            } else if (!visitor &&
                       (card->GetDisalarm() || card->GetSecurity() || card->GetVIP() ||
                        (barrierType && card->GetConfirmationOfOpeningBarrier())) &&
                       group && index.DroppedItems.count(group)) {
                // A permanent card with special rights is loaded without a shift if its group lost
                // empty items in the calculation. The same card in a group where nothing was
                // dropped is not loaded, nor is a visitor's card.
                FCardList->AddCardWithoutAccess(card, rt42Bit);
                index.Loaded.insert(card);
            }
        }
        // A card that stays loaded keeps its entry; the others lose it.
        if (!FLeaveModelUnchanged && !index.Loaded.count(card))
            if (TDeviceSet* loaded = card->GetLoadedControllers(); loaded && loaded->IsContain(FController))
                loaded->Delete(FController);
    }
}

void TDriverAccess::RecordLoadedModel(TModelIndex& index) {
    // Existing elements are used up in order before new ones are created, which keeps the group's
    // set from being rebuilt on each load. With 3 free elements and 2 shifts, the first two are
    // set anew and the third is deleted below.
    for (const TLoadedAccessInfo& info : FLoadedAccessInfos)
        for (std::size_t i = 0; i < info.Shifts.size(); ++i) {
            const TShift* shift = info.Shifts[i];
            if (!shift) continue;
            TControllerLoadedElement* element = nullptr;
            if (auto free = index.FreeOfGroup.find(info.AccessGroup); free != index.FreeOfGroup.end()) {
                TModelIndex::TFreeElements& elements = index.Free[free->second];
                if (elements.Next < elements.Elements.size()) element = elements.Elements[elements.Next++];
            }
            // Elements without a controller are also among the free ones, so the controller has to
            // be set again together with the group and shift index.
            if (element) {
                element->SetController(FController);
                element->SetGroupIndex(static_cast<int32_t>(i));
                element->SetIndex(shift->GetShiftListIndex());
            } else {
                element =
                    TControllerLoadedElement::Create(info.AccessGroup->GetStorage(), FController,
                                                     static_cast<int32_t>(i), shift->GetShiftListIndex());
                info.AccessGroup->GetLoadedElements()->Add(element);
            }
        }

    // Both lists are covered, so permanent and visitor cards alike note the shifts loaded into
    // this controller.
    for (int32_t i = 0; i < FCardList->GetCount(); ++i)
        FCardList->GetCards(i)->AddLoadedShifts(FController);
    for (int32_t i = 0; i < FTemporaryCardList->GetCount(); ++i)
        FTemporaryCardList->GetCards(i)->AddLoadedShifts(FController);

    // What no shift took again goes, from the last to the first.
    for (TModelIndex::TFreeElements& free : index.Free) {
        // A group whose free elements were all taken again needs no pass through its set.
        if (free.Next >= free.Elements.size()) continue;
        TOBShortSet* elements = free.Group->GetLoadedElements();
        // A hash set of the leftovers lets one pass over the group's elements decide each of them
        // by a lookup.
        std::unordered_set<const TControllerLoadedElement*> gone(
            free.Elements.begin() + static_cast<long>(free.Next), free.Elements.end());
        // Running backwards keeps the indexes still to be visited valid, as a deletion moves only
        // the elements behind it. An item of another type casts to null, which is not in the set,
        // and so it stays.
        for (int32_t e = elements->GetCount() - 1; e >= 0; --e)
            if (gone.count(dynamic_cast<TControllerLoadedElement*>(elements->GetItems(e))))
                elements->Delete(e);
    }
}

void TDriverAccess::CheckCardLimits() const {
    const int32_t permanent = FCardList->GetCount();
    const int32_t temporary = FTemporaryCardList->GetCount();
    const int32_t reserve = FTemporaryCardReserve;
    const std::string name = DriverAccessControllerName(FController);
    // Places reserved for temporary cards count even while unused. With a reserve of 200 and 50
    // temporary cards, 200 are counted; with 250 cards it is 250.
    const int32_t counted = std::max(reserve, temporary);
    // In this mode the permanent cards alone are held against the limit. The test of the temporary
    // cards against their reserve further down applies in both modes.
    if (FPermanentCardsOnly) {
        if (permanent > FMaxCards)
            throw EOMRemoteCallFailure(StrFormat(
                SPermanentCardsLimitExceeded, {name, std::to_string(permanent), std::to_string(FMaxCards)}));
    } else if (static_cast<int64_t>(permanent) + counted > FMaxCards) {
        if (reserve == 0)
            throw EOMRemoteCallFailure(StrFormat(
                SCardsAndTemporaryLimitExceeded,
                {name, std::to_string(permanent), std::to_string(counted), std::to_string(FMaxCards)}));
        std::string text =
            StrFormat(SCardsLimitExceeded,
                      {name, std::to_string(permanent), std::to_string(counted), std::to_string(FMaxCards)});
        // With a limit of 1000, 900 permanent cards, a reserve of 200 and 50 temporary cards, 1100
        // places are wanted, yet 950 would do. A smaller reserve solves this, so the hint is
        // added; with 150 temporary cards it would not help and is left out.
        if (static_cast<int64_t>(permanent) + temporary <= FMaxCards)
            text += std::string("\r\n") + STryToDecreaseTemporaryCards;
        throw EOMRemoteCallFailure(text);
    }
    // Reached when the total fits. With a limit of 1000, 500 permanent cards and a reserve of 100,
    // 120 temporary cards pass the first test and are refused here.
    if (reserve > 0 && temporary > reserve)
        throw EOMRemoteCallFailure(StrFormat(STemporaryCardsLimitExceeded,
                                             {name, std::to_string(temporary), std::to_string(reserve)}));
}

// ---- Generating the tables ----

int32_t TDriverAccess::ShiftNumber(const TShift* shift) const {
    // Callers that store the result cast it to one byte. A number above LargestByteNumber is
    // therefore given as no shift, since the cast would otherwise cut it down to the number of a
    // different shift.
    if (!shift) return NoShiftNumber;
    const int32_t number = shift->GetShiftListIndex();
    return number > LargestByteNumber ? NoShiftNumber : number;
}

void TDriverAccess::GeneratePackets() {
    // Week zones follow time zones because they can add to them, and floor accesses follow week
    // zones because GenerateWeekzonesPacket sizes their table. The card tables take shift numbers
    // from the lists built earlier, not from the shift table's bytes.
    GenerateTimezonesPacket();
    GenerateWeekzonesPacket();
    if (HasFloors())
        GenerateFloorAccessPacket();
    else
        GenerateShiftsPacket();
    GenerateCardsPacket();
    GenerateTempCardsPacket();
    GenerateHolidaysPacket();
    GenerateAccessForGroupsPacket();
    GenerateScheduledManagementPacket();
    GenerateCardGroupPacket();
}

void TDriverAccess::GenerateTimezonesPacket() {
    // The buffer is sized from the current count, so this method can be called again after the
    // list has grown and then replaces the whole table.
    FTimezones.assign(static_cast<std::size_t>(FTimezoneList->GetCount()) * TimezoneRecordSize,
                      DriverAccessNone);
    FTimezoneList->GenerateTimezones(FTimezones);
}

void TDriverAccess::GenerateWeekzonesPacket() {
    FWeekzones.assign(static_cast<std::size_t>(FWeekzoneList->GetElementaryBlocksCount()) *
                          static_cast<std::size_t>(FWeekzoneList->GetBlockSize()),
                      DriverAccessNone);
    // The floor table is given its size here, one row per floor access and one byte per floor, and
    // is filled later by GenerateFloorAccessPacket, which does not resize it.
    FFloorAccess.assign(HasFloors() ? static_cast<std::size_t>(FShiftList->GetFloorAccessCount()) *
                                          static_cast<std::size_t>(FController->FloorCount())
                                    : 0,
                        DriverAccessNone);
    FWeekzoneList->GenerateWeekzones(0, FWeekzones);
    // Week zones may add time zones while they are written; the time-zone table follows them.
    if (FTimezones.size() != static_cast<std::size_t>(FTimezoneList->GetCount()) * TimezoneRecordSize)
        GenerateTimezonesPacket();
}

void TDriverAccess::GenerateShiftsPacket() {
    // The table has a fixed size whatever the number of shifts, with unused records left at 0xFF.
    // FShiftItems receives the item behind each record, which the checks before sending need.
    FShifts.assign(ShiftTableSize, DriverAccessNone);
    FShiftList->GenerateShifts(FShifts, FShiftCount, FDoorCount, &FShiftItems);
}

void TDriverAccess::GenerateFloorAccessPacket() {
    // GenerateFloorAccesses reports no door count, so it is set by hand: the shift records of a
    // controller with floors count as those of a single door.
    FDoorCount = 1;
    FShifts.assign(ShiftTableSize, DriverAccessNone);
    FShiftList->GenerateFloorAccesses(FFloorAccess, FShifts, FShiftCount, &FShiftItems);
}

void TDriverAccess::GenerateCardsPacket() {
    // Row i belongs to card i of FCardList. FAccessForGroups uses the same row order, and
    // PrepareCardExPacket joins the two by this index, so the orders must not drift apart.
    FCards.assign(static_cast<std::size_t>(FCardList->GetCount()) * CardRecordSize, DriverAccessNone);
    for (int32_t i = 0; i < FCardList->GetCount(); ++i) {
        const TddCard* card = FCardList->GetCards(i);
        TPacketCard record;
        record.fill(DriverAccessNone);
        // The record carries the shift of the main group only. The shifts of the further groups go
        // into the table that GenerateAccessForGroupsPacket writes.
        MakeCardPacketEx(FController, card->GetCard(), card->GetReaderType(), ShiftNumber(card->GetShift()),
                         record);
        std::memcpy(FCards.data() + static_cast<std::size_t>(i) * CardRecordSize, record.data(),
                    CardRecordSize);
    }
}

void TDriverAccess::GenerateTempCardsPacket() {
    // Visitor cards have a table of their own with a different record size, so positions here are
    // independent of those in FCards.
    FTempCards.assign(static_cast<std::size_t>(FTemporaryCardList->GetCount()) * TemporaryCardRecordSize,
                      DriverAccessNone);
    for (int32_t i = 0; i < FTemporaryCardList->GetCount(); ++i) {
        const TddCard* card = FTemporaryCardList->GetCards(i);
        TPacketTemporaryCard record;
        record.fill(DriverAccessNone);
        MakeTemporaryCardPacketEx(FController, card->GetCard(), card->GetReaderType(),
                                  ShiftNumber(card->GetShift()), record);
        std::memcpy(FTempCards.data() + static_cast<std::size_t>(i) * TemporaryCardRecordSize, record.data(),
                    TemporaryCardRecordSize);
    }
}

void TDriverAccess::GenerateHolidaysPacket() {
    // Reset first, so that a model without a holiday list leaves an empty table and a count of 0.
    FHolidayCount = 0;
    FHolidays.clear();
    THolidaysList* list = DayLists ? DayLists->GetHolidaysList() : nullptr;
    TYearDaySet* days = list ? list->GetHolidays() : nullptr;
    if (!days) return;
    const int32_t count = days->GetCount();
    if (count > FMaxHolidays) {
        // A controller with a limit of 0 must not block the whole load because the model has
        // holidays, so that case is only traced. With a limit of 32, a 33rd holiday raises the
        // error.
        if (FMaxHolidays != 0) RaiseTableLimit(SHolidaysLimitExceeded, FController, FMaxHolidays);
        Trace(StrFormat(SHolidaysNotSupported, {DriverAccessControllerName(FController)}), tlInformation);
    }
    FHolidays.assign(static_cast<std::size_t>(count) * HolidayRecordSize, DriverAccessNone);
    for (int32_t i = 0; i < count; ++i)
        if (const TYearDay* day = days->GetDays(i)) {
            // The day comes before the month: 25 December gives the bytes 25 and 12. A null entry
            // in the set keeps its place as two bytes of 0xFF.
            FHolidays[static_cast<std::size_t>(i) * 2] = static_cast<uint8_t>(day->GetDay());
            FHolidays[static_cast<std::size_t>(i) * 2 + 1] = static_cast<uint8_t>(day->GetMonth());
        }
    FHolidayCount = count;
}

void TDriverAccess::GenerateAccessForGroupsPacket() {
    FOtherGroupCount = 0;
    FAccessForGroups.clear();
    TControllerGroupSet* groups = FController->GetGroups();
    // Rows exist for permanent cards only. Without such cards or without controller groups the
    // table stays empty and FOtherGroupCount 0, which also takes the group bytes out of the
    // extended card records.
    if (FCardList->GetCount() == 0 || !groups || groups->GetCount() == 0) return;
    // The main group is already in the card record, so 4 controller groups leave 3 bytes per card.
    // Byte k stands for controller group k + 1.
    FOtherGroupCount = FGroupCount - 1;
    if (FOtherGroupCount <= 0) return;
    const auto width = static_cast<std::size_t>(FOtherGroupCount);
    FAccessForGroups.assign(static_cast<std::size_t>(FCardList->GetCount()) * width, DriverAccessNone);
    // With 3 further groups, the second one (k = 1) of card 2 lies at 2 * 3 + 1 = 7. The smaller
    // of the two counts bounds k, so a card with more shifts than the row has bytes cannot write
    // into the next card's row.
    for (int32_t i = 0; i < FCardList->GetCount(); ++i) {
        const TddCard* card = FCardList->GetCards(i);
        for (int32_t k = 0; k < std::min(card->GetOtherCount(), FOtherGroupCount); ++k)
            if (const TShift* shift = card->GetOtherGroupShift(k))
                FAccessForGroups[static_cast<std::size_t>(i) * width + static_cast<std::size_t>(k)] =
                    static_cast<uint8_t>(ShiftNumber(shift));
    }
}

void TDriverAccess::GenerateScheduledManagementPacket() {
    FScheduledStates.assign(FScheduledManagement.size() * ScheduledStateRecordSize, DriverAccessNone);
    for (std::size_t i = 0; i < FScheduledManagement.size(); ++i) {
        const TScheduledManagementEntry& entry = FScheduledManagement[i];
        const TDeviceScheduledManagement* state = entry.ScheduledManagement;
        TDeviceElement* element = state->GetDeviceElement();
        TDevice* device = element->GetDevice();
        uint8_t* record = FScheduledStates.data() + i * ScheduledStateRecordSize;
        // The controller's own elements are addressed as port 0 and device 127. Those of a
        // controller below it get the medium of the port it is connected to, or 0 if that is no
        // device port, and its slave id.
        const bool own = device == FController;
        const auto* port = dynamic_cast<const TDevicePort*>(DriverAccessConnectedPort(device));
        record[0] = own ? 0 : (port ? port->GetMedia() : 0);
        record[1] = own ? 127 : static_cast<uint8_t>(device->GetSlavePhysicalId());
        uint8_t kind = 0, scheduled = 0, normal = 0;
        // The element's own index is the starting value; for an access point that has a reader,
        // the reader's index replaces it below.
        int32_t deviceIndex = element->GetDeviceIndex();
        if (auto* point = dynamic_cast<TPhysicalAccessPoint*>(element)) {
            scheduled = AccessPointHardwareStateToOperation(state->GetHardwareStateScheduled());
            normal = AccessPointHardwareStateToOperation(state->GetHardwareStateNormal());
            // The operations 1 and 2 of an access point are those that switch the PIN on and off.
            // They are sent as kind 4, the kind of a reader, and other operations as kind 1.
            kind = scheduled == 1 || scheduled == 2 ? 4 : 1;
            if (point->GetReader()) deviceIndex = point->GetReader()->GetDeviceIndex();
        } else if (dynamic_cast<TInput*>(element)) {
            kind = 2;
            scheduled = InputHardwareStateToOperation(state->GetHardwareStateScheduled());
            normal = InputHardwareStateToOperation(state->GetHardwareStateNormal());
        } else if (dynamic_cast<TOutput*>(element)) {
            kind = 3;
            scheduled = OutputHardwareStateToOperation(state->GetHardwareStateScheduled());
            normal = OutputHardwareStateToOperation(state->GetHardwareStateNormal());
        } else if (dynamic_cast<TReader*>(element)) {
            kind = 4;
            scheduled = ReaderHardwareStateToOperation(state->GetHardwareStateScheduled());
            normal = ReaderHardwareStateToOperation(state->GetHardwareStateNormal());
        }
        // An element of none of the four types above keeps kind and both operations at 0, so the
        // record is still sent and the count stays equal to the entries.
        record[2] = kind;
        record[3] = static_cast<uint8_t>(deviceIndex);
        record[4] = scheduled;
        record[5] = normal;
        // Not null for entries made by AddScheduledManagement, but a shift number too large for a
        // byte still becomes the number for no shift.
        record[6] = static_cast<uint8_t>(ShiftNumber(entry.Shift));
        record[7] = 0;
    }
}

void TDriverAccess::GenerateCardGroupPacket() {
    // The size comes from the list's total, while the loops below go through the groups one by
    // one. The two have to agree, or the running position would leave the buffer or stop short of
    // its end.
    FCardGroups.assign(static_cast<std::size_t>(FCardGroupList->GetTotal()) * CardGroupRecordSize,
                       DriverAccessNone);
    std::size_t at = 0;
    for (int32_t g = 0; g < FCardGroupList->GetCount(); ++g) {
        const TddCardGroup* group = FCardGroupList->GetItems(g);
        for (int32_t c = 0; c < group->GetCount(); ++c) {
            // The groups are written one after another without a separator; the group number g
            // inside each record tells where a card belongs.
            const TPacketCardGroup record = MakeCardGroupPacket(*group->GetCard(c), static_cast<uint16_t>(g));
            std::memcpy(FCardGroups.data() + at, record.data(), CardGroupRecordSize);
            at += CardGroupRecordSize;
        }
    }
}

// ---- Operation codes ----

uint8_t TDriverAccess::AccessPointHardwareStateToOperation(int32_t state) {
    // The free access states 6 and 7 are already operations and must not be decoded. For other
    // states the first match wins: a state with both the PIN enabled and the fire bit gives 1, not
    // 3, and one with none of the four bits gives 5.
    if (state == 6 || state == 7) return static_cast<uint8_t>(state);
    const uint32_t states = TPhysicalAccessPoint::DecodeStates(state);
    if (states & apsPinEnabled) return 1;
    if (states & apsPinDisabled) return 2;
    if (states & apsBurglary) return 4;
    if (states & apsFire) return 3;
    return 5;
}

uint8_t TDriverAccess::InputHardwareStateToOperation(int32_t state) {
    // Masked gives 6 and anything else 7, the same pair as for a reader. Other bits of the state
    // have no influence.
    return (TInput::DecodeStates(state) & isMasked) ? 6 : 7;
}

uint8_t TDriverAccess::OutputHardwareStateToOperation(int32_t state) {
    // Modes other than on are all sent as 2.
    return TOutput::DecodeMode(state) == omOn ? 1 : 2;
}

uint8_t TDriverAccess::ReaderHardwareStateToOperation(int32_t state) {
    return (TReader::DecodeStates(state) & rsMasked) ? 6 : 7;
}

// ---- Slices ----

std::size_t TDriverAccess::PrepareSetTimezonesPacket(std::span<uint8_t> dest, int32_t first,
                                                     int32_t count) const {
    return DriverAccessCopy(dest, FTimezones, TimezoneRecordSize, first, count);
}

std::size_t TDriverAccess::PrepareSetWeekzonesPacket(std::span<uint8_t> dest, int32_t firstBlock,
                                                     int32_t count) const {
    // The block size can be 0 when there are no week zones; DriverAccessCopy then accepts a count
    // of 0 and refuses any other.
    return DriverAccessCopy(dest, FWeekzones, static_cast<std::size_t>(FWeekzoneList->GetBlockSize()),
                            firstBlock, count);
}

std::size_t TDriverAccess::PrepareSetShiftsPacket(std::span<uint8_t> dest, int32_t doorIndex, int32_t first,
                                                  int32_t count) const {
    if (doorIndex < 0 || doorIndex >= ShiftTableDoors)
        throw EAssertionFailed("Door index " + std::to_string(doorIndex) + " outside the shift table");
    // One door's part is cut out first, so that first counts from the start of that door and a
    // range that is too long is refused instead of running on into the next door's records.
    const std::vector<uint8_t> door(FShifts.begin() + static_cast<long>(doorIndex * ShiftTableDoorSize),
                                    FShifts.begin() +
                                        static_cast<long>((doorIndex + 1) * ShiftTableDoorSize));
    // Checks just the records asked for, so a bad record elsewhere does not stop this slice.
    // Numbers outside the table yield no item here and are refused by the copy that follows.
    for (int32_t shift = first; shift < first + count; ++shift)
        if (const TShiftItem* item = GetShiftRecordItem(doorIndex, shift))
            TShiftList::CheckShiftRecord(*item, FController);
    return DriverAccessCopy(dest, door, sizeof(TPacketShift), first, count);
}

void TDriverAccess::CheckShiftRecords() const {
    // Covers the whole table in one go, where PrepareSetShiftsPacket checks the requested range.
    // Places without an item are unused records and need no check.
    for (const TShiftItem* item : FShiftItems)
        if (item) TShiftList::CheckShiftRecord(*item, FController);
}

const TShiftItem* TDriverAccess::GetShiftRecordItem(int32_t doorIndex, int32_t shift) const {
    if (doorIndex < 0 || doorIndex >= ShiftTableDoors || shift < 0 || shift >= ShiftTableCapacity)
        return nullptr;
    // The items lie door by door, ShiftTableCapacity places each: shift 3 of door 1 is at
    // ShiftTableCapacity + 3. The size test also covers a table that has not been generated, for
    // which null is returned.
    const auto at = static_cast<std::size_t>(doorIndex * ShiftTableCapacity + shift);
    return at < FShiftItems.size() ? FShiftItems[at] : nullptr;
}

std::size_t TDriverAccess::PrepareSetShiftsPacketInMemory(std::span<uint8_t> dest, int32_t doorIndex,
                                                          int32_t first, int32_t count) const {
    // A negative count must not become a huge size, so the buffer is empty then, and the call
    // below refuses the range.
    std::vector<uint8_t> records(static_cast<std::size_t>(std::max(count, 0)) * sizeof(TPacketShift));
    PrepareSetShiftsPacket(records, doorIndex, first, count);
    const std::size_t bytes = static_cast<std::size_t>(count) * 8;
    CheckTableSize(dest, bytes);
    for (int32_t i = 0; i < count; ++i) {
        // Records of 6 bytes are spread to 8 with two bytes of 0xFF behind them. Record 2 moves
        // from byte 12 to byte 16, and bytes 22 and 23 are the filling.
        std::memcpy(dest.data() + static_cast<std::size_t>(i) * 8,
                    records.data() + static_cast<std::size_t>(i) * 6, 6);
        dest[static_cast<std::size_t>(i) * 8 + 6] = 0xFF;
        dest[static_cast<std::size_t>(i) * 8 + 7] = 0xFF;
    }
    return bytes;
}

std::size_t TDriverAccess::PrepareSetShiftsPacketNormalized(std::span<uint8_t> dest, int32_t doorIndex,
                                                            int32_t first, int32_t count) const {
    const std::size_t bytes = PrepareSetShiftsPacket(dest, doorIndex, first, count);
    // A fixed day, so the same record gives the same normalized date on every call, whatever
    // today's date is.
    const double reference = EncodeDate(2002, 1, 1);
    for (int32_t i = 0; i < count; ++i) {
        uint8_t* record = dest.data() + static_cast<std::size_t>(i) * sizeof(TPacketShift);
        // A record whose last byte is 0xFF is made 0xFF throughout, so leftovers in its other
        // bytes cannot make two such records differ.
        if (record[5] == 0xFF) {
            std::fill_n(record, sizeof(TPacketShift), uint8_t{0xFF});
            continue;
        }
        const int32_t year = 2000 + record[0], month = record[1], day = record[2];
        // A date that does not exist is left as it stands, since it cannot be encoded. The bytes
        // 24, 2, 30 are such a case, as February 2024 has 29 days.
        if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) continue;
        // Byte 4 of the record goes into the calculation and stays unchanged itself; only the
        // three date bytes are written back, the year again as an offset from 2000.
        const double date = NormalizeDate(reference, EncodeDate(year, month, day), record[4]);
        int32_t y = 0, m = 0, d = 0;
        DecodeDate(date, y, m, d);
        record[0] = static_cast<uint8_t>(y - 2000);
        record[1] = static_cast<uint8_t>(m);
        record[2] = static_cast<uint8_t>(d);
    }
    return bytes;
}

std::size_t TDriverAccess::PrepareSetAccessForFloorsPacket(std::span<uint8_t> dest, int32_t firstRow,
                                                           int32_t count) const {
    // The row width is the number of floors. A controller without floors has an empty table, so
    // any count above 0 is refused.
    return DriverAccessCopy(dest, FFloorAccess,
                            static_cast<std::size_t>(std::max(FController->FloorCount(), 1)), firstRow,
                            count);
}

std::size_t TDriverAccess::PrepareSetCardsPacket(std::span<uint8_t> dest, int32_t first,
                                                 int32_t count) const {
    return DriverAccessCopy(dest, FCards, CardRecordSize, first, count);
}

std::size_t TDriverAccess::PrepareSetTempCardsPacket(std::span<uint8_t> dest, int32_t first,
                                                     int32_t count) const {
    return DriverAccessCopy(dest, FTempCards, TemporaryCardRecordSize, first, count);
}

std::size_t TDriverAccess::PrepareSetHolidaysPacket(std::span<uint8_t> dest, int32_t first,
                                                    int32_t count) const {
    return DriverAccessCopy(dest, FHolidays, HolidayRecordSize, first, count);
}

std::size_t TDriverAccess::PrepareSetCardGroupPacket(std::span<uint8_t> dest, int32_t first,
                                                     int32_t count) const {
    return DriverAccessCopy(dest, FCardGroups, CardGroupRecordSize, first, count);
}

std::size_t TDriverAccess::PrepareSetScheduledManagementPacket(std::span<uint8_t> dest, int32_t first,
                                                               int32_t count) const {
    // The full record starts with the port and the device. A controller without group support gets
    // the part from byte 2 on, which begins with the kind of the element.
    if (SupportsGroups())
        return DriverAccessCopy(dest, FScheduledStates, ScheduledStateRecordSize, first, count);
    std::vector<uint8_t> records(static_cast<std::size_t>(std::max(count, 0)) * ScheduledStateRecordSize);
    // The range is checked against the full table here, before a negative count could reach the
    // size calculation below.
    DriverAccessCopy(records, FScheduledStates, ScheduledStateRecordSize, first, count);
    const std::size_t bytes = static_cast<std::size_t>(count) * ScheduledStateShortRecordSize;
    CheckTableSize(dest, bytes);
    for (int32_t i = 0; i < count; ++i)
        std::memcpy(dest.data() + static_cast<std::size_t>(i) * ScheduledStateShortRecordSize,
                    records.data() + static_cast<std::size_t>(i) * ScheduledStateRecordSize + 2,
                    ScheduledStateShortRecordSize);
    return bytes;
}

std::size_t TDriverAccess::PrepareSetAccessForGroupsPacket(std::span<uint8_t> dest, int32_t firstCard,
                                                           int32_t count) const {
    // Without further groups nothing is copied and 0 is returned, whatever range was asked for, so
    // callers need no test of their own.
    if (FOtherGroupCount <= 0) return DriverAccessCopy(dest, FAccessForGroups, 1, 0, 0);
    return DriverAccessCopy(dest, FAccessForGroups, static_cast<std::size_t>(FOtherGroupCount), firstCard,
                            count);
}

std::size_t TDriverAccess::PrepareSetAccessForGroupPacket(std::span<uint8_t> dest, int32_t group,
                                                          int32_t firstCard, int32_t count) const {
    if (group < 0 || group >= FOtherGroupCount)
        throw EAssertionFailed("Further controller group " + std::to_string(group) + " outside the table");
    // The table is stored card by card, while this method returns one group's column. All rows of
    // the range are fetched and one byte is picked from each: with 3 further groups, group 1 of
    // the third card is byte 2 * 3 + 1 = 7.
    std::vector<uint8_t> rows(static_cast<std::size_t>(std::max(count, 0)) *
                              static_cast<std::size_t>(FOtherGroupCount));
    PrepareSetAccessForGroupsPacket(rows, firstCard, count);
    CheckTableSize(dest, static_cast<std::size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        dest[static_cast<std::size_t>(i)] =
            rows[static_cast<std::size_t>(i) * static_cast<std::size_t>(FOtherGroupCount) +
                 static_cast<std::size_t>(group)];
    return static_cast<std::size_t>(count);
}

std::size_t TDriverAccess::GetCardExSize(TSetCardExTable table) const {
    // The plain record, one byte per further group and, with an antipassback configuration, one
    // byte for the position. PrepareCardExPacket lays the bytes out in just this order, so the two
    // must change together.
    return (table == sctTemporary ? TemporaryCardRecordSize : CardRecordSize) +
           static_cast<std::size_t>(FOtherGroupCount) + (FApbConfiguration ? 1 : 0);
}

std::size_t TDriverAccess::GetFormatSizeForCardEx(TSetCardExTable table) const {
    // Two bytes for each pair that PrepareFormatForCardEx writes, under the same conditions. If
    // they differed, the format would overrun the checked size or end early.
    return 4 + (table == sctTemporary ? 2 : 0) + (FOtherGroupCount > 0 ? 2 : 0) + (FApbConfiguration ? 2 : 0);
}

std::size_t TDriverAccess::PrepareFormatForCardEx(TSetCardExTable table, std::span<uint8_t> dest) const {
    const std::size_t size = GetFormatSizeForCardEx(table);
    CheckTableSize(dest, size);
    std::size_t at = 0;
    // Each field of the extended record is described by a code and a length in bytes. A temporary
    // card with 2 further groups and antipassback gives 1 5, 2 9, 3 11, 5 2, 6 1, which is 4 + 2 +
    // 2 + 2 = 10 bytes.
    const auto pair = [&](uint8_t code, uint8_t length) {
        dest[at++] = code;
        dest[at++] = length;
    };
    pair(1, 5);
    pair(2, 9);
    if (table == sctTemporary) pair(3, 11);
    if (FOtherGroupCount > 0) pair(5, static_cast<uint8_t>(FOtherGroupCount));
    if (FApbConfiguration) pair(6, 1);
    return at;
}

std::size_t TDriverAccess::PrepareCardExPacket(std::span<uint8_t> dest, TSetCardExTable table, int32_t first,
                                               int32_t count) const {
    const bool temporary = table == sctTemporary;
    const TddCardList& list = temporary ? *FTemporaryCardList : *FCardList;
    const std::size_t recordSize = temporary ? TemporaryCardRecordSize : CardRecordSize;
    const std::size_t size = GetCardExSize(table);
    std::vector<uint8_t> records(static_cast<std::size_t>(std::max(count, 0)) * recordSize);
    // The copy checks first and count against the chosen table. The direct accesses to
    // FAccessForGroups and to the card list in the loop below rely on that check.
    DriverAccessCopy(records, temporary ? FTempCards : FCards, recordSize, first, count);
    const std::size_t bytes = static_cast<std::size_t>(count) * size;
    CheckTableSize(dest, bytes);
    const auto others = static_cast<std::size_t>(FOtherGroupCount);
    for (int32_t i = 0; i < count; ++i) {
        uint8_t* out = dest.data() + static_cast<std::size_t>(i) * size;
        std::memcpy(out, records.data() + static_cast<std::size_t>(i) * recordSize, recordSize);
        if (others) {
            // The group table has rows for permanent cards only, so a temporary card's group bytes
            // are filled with 0xFF. Reading a row by its index would give the shifts of some
            // permanent card.
            if (temporary)
                std::fill_n(out + recordSize, others, uint8_t{0xFF});
            else
                std::memcpy(out + recordSize,
                            FAccessForGroups.data() + static_cast<std::size_t>(first + i) * others, others);
        }
        if (FApbConfiguration)
            out[recordSize + others] = GetCardPosition(list.GetCards(first + i)->GetCard());
    }
    return bytes;
}

uint8_t TDriverAccess::GetCardPosition(const TCard* card) const {
    // Two values stand outside the zones: 255 when no location of the cardholder is known, and 254
    // when the location is known but the configuration gives no zone for its room.
    const TCardHolder* holder = card ? card->GetCardHolder() : nullptr;
    TCardHolderLocation* location =
        holder && CardHolderLocations ? CardHolderLocations->GetLocationByCardHolder(holder) : nullptr;
    if (!location) return 255;
    uint8_t zone = 0;
    if (FApbConfiguration &&
        FApbConfiguration->GetRoomZoneForMinihost(FController, location->GetRoom(), zone))
        return zone;
    return 254;
}

} // namespace kord
