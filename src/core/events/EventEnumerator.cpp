/*
 * Selects hardware events ordered by their time and steps through them, passing over repeated rows
 * unless the registry lets them through. Reset builds the selection: a descendant runs the
 * inherited Reset first, then adds its own conditions with Where, and its constructor calls that
 * Reset by qualified name once its fields are filled. MoveNext takes rows from the base enumerator
 * and, after the first one, asks IsSeen about them. GetEvent gives the current row as a hardware
 * event both to that check and to the caller.
 */
#include "core/events/EventEnumerator.h"

#include "core/database/objects/OBShortSet.h"
#include "core/events/HardwareEvent.h"
#include "core/hardware/Device.h"
#include "core/personnel/Card.h"
#include "core/personnel/CardHolder.h"
#include "core/registry/KordRegistry.h"
#include "rtl/Trace.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <typeinfo>
#include <utility>

namespace kord {

namespace {

// The millisecond a date-time falls in: events of the same one count as at the same time.
int64_t MillisecondOf(double dateTime) {
    // Rounded rather than truncated, so that floating-point noise does not split equal times: 0.5
    // of a day gives 43200000.
    return std::llround(dateTime * 86400000.0);
}

// A missing party counts as 0, so two events that both lack a card agree on it.
int64_t SeenIdOf(const TOBPersistent* object) {
    return object ? object->GetObjectId().Value : 0;
}

} // namespace

// The comma expression runs InitMetadata first, so that the class id is read after the
// registration.
TEventEnumerator::TEventEnumerator(TOBStorage& storage, const TInterval& interval, int32_t limit)
    : TObjectEnumerator(storage, (THardwareEvent::InitMetadata(), _HardwareEvent), _CommonEvent_DateTime),
      FLimit(limit) {
    SetReadErrorCaption("Error at reading event");
    SetInterval(interval);
    // A virtual call made here could not reach a descendant's Reset, so the descendants'
    // constructors call their own afterwards.
    TObjectEnumerator::Reset();
}

TEventEnumerator::~TEventEnumerator() {
    ForgetSeen();
}

TEventEnumerator::TSeenEvent::TSeenEvent(const THardwareEvent& event, int64_t millisecond)
    : Millisecond(millisecond), Msg(SeenIdOf(event.GetMsg())), Device(SeenIdOf(event.GetDevice())),
      Card(SeenIdOf(event.GetCard())), CardHolder(SeenIdOf(event.GetCardHolder())),
      Sender(SeenIdOf(event.GetSender())), CardCode(event.GetCardCode()), Comment(event.GetComment()) {}

// The time is left out of the comparison: IsSeen keeps records of one millisecond at a time in
// FSeen, so both sides already share it.
bool TEventEnumerator::TSeenEvent::IsSameStoredEvent(const TSeenEvent& other) const {
    return Msg == other.Msg && Device == other.Device && Card == other.Card &&
           CardHolder == other.CardHolder && Sender == other.Sender && CardCode == other.CardCode &&
           Comment == other.Comment;
}

void TEventEnumerator::Reset() {
    TObjectEnumerator::Reset();
    FHasCurrent = false;
    FCount = 0;
    // Events answered by the previous run must not hide the same rows when they are read again.
    ForgetSeen();
    if (FStartFromId > 0) Where(TSqlCondition::ObjectId(soGreaterOrEqual, TSqlValue(FStartFromId)));
    // A descendant's conditions follow, within its own Reset.
    MarkConditionsSet();
}

void TEventEnumerator::ForgetSeen() noexcept {
    FSeen.clear();
    ReleaseLast();
}

void TEventEnumerator::ReleaseLast() noexcept {
    // The pointer is cleared before the release, so an exception from _Release cannot leave FLast
    // pointing at an object already let go. The exception is traced here because leaving a
    // noexcept function would end the program.
    THardwareEvent* last = std::exchange(FLast, nullptr);
    if (!last) return;
    try {
        last->_Release();
    } catch (...) {
        TraceException("Cannot let go of an event answered by an enumeration");
    }
}

// Rows A, B, A of one millisecond show the path. The first A starts a new time and is only
// referenced in FLast. B has the same time, so A is written to FSeen, B is compared with it and
// added. The second A finds FLast empty, takes the time from the front of FSeen, matches the first
// record and is reported as seen.
bool TEventEnumerator::IsSeen(THardwareEvent& event, int64_t millisecond) {
    const bool sameTime =
        FLast ? FLastMillisecond == millisecond : !FSeen.empty() && FSeen.front().Millisecond == millisecond;
    if (!sameTime) {
        // Ordered by time: nothing answered before can come again.
        ForgetSeen();
        // The reference keeps the event alive after the enumerator has moved to the next row.
        event._AddRef();
        FLast = &event;
        FLastMillisecond = millisecond;
        return false;
    }
    if (FLast) {
        // The record is copied out of the event, so this has to come before ReleaseLast.
        FSeen.emplace_back(*FLast, FLastMillisecond);
        ReleaseLast();
    }
    TSeenEvent seen(event, millisecond);
    for (const TSeenEvent& answered : FSeen)
        if (answered.IsSameStoredEvent(seen)) return true;
    FSeen.push_back(std::move(seen));
    return false;
}

bool TEventEnumerator::MoveNext() {
    // FCount grows by answered events, so repeats passed over do not use up the limit.
    if (FLimit > 0 && FCount >= FLimit) return false;
    if (!FHasCurrent) FSelectDuplicates = KordRegistry().Data()->EnableDuplicatedEventsSelection;
    // Without a current row this is the first step of a run: its event is answered without going
    // through IsSeen, and remembering starts with the second.
    const bool skipDuplicates = FHasCurrent && !FSelectDuplicates;
    if (!skipDuplicates) ForgetSeen();
    for (;;) {
        if (!TObjectEnumerator::MoveNext()) {
            FHasCurrent = false;
            return false;
        }
        FHasCurrent = true;
        if (!skipDuplicates) break;
        THardwareEvent* event = GetEvent();
        // A row that is no hardware event cannot be compared; it is passed over without being
        // counted.
        if (!event) continue;
        if (IsSeen(*event, MillisecondOf(event->GetDateTime()))) continue;
        break;
    }
    ++FCount;
    return true;
}

int32_t TEventEnumerator::Open() {
    TSelectObjectsQuery& query = GetQuery();
    query.SetTopRowCount(FLimit);
    query.Execute();
    return FLimit > 0 ? 0 : EstimatedWhenAsked;
}

// Adds up max - min + 1 for each part: ids 100 to 149 and 1000 to 1009 give 50 + 10 = 60. Ids
// inside a range that the selection does not match are counted too, so the result is a rough upper
// figure. A part whose lowest id is 0 adds nothing.
int32_t TEventEnumerator::Estimate() const {
    TSelectObjectsQuery bounds(GetStorage());
    // The descendants' conditions and the start id with it.
    BuildQuery(bounds);
    int64_t ignored = 0;
    int64_t estimate = 0;
    for (const TPartSelectionBounds& part : bounds.GetBounds(false, ignored))
        if (part.Bounds.MinObjectId > 0) estimate += part.Bounds.MaxObjectId - part.Bounds.MinObjectId + 1;
    // Summed in 64 bits and capped, because wide id ranges can exceed what the 32-bit result
    // holds.
    return static_cast<int32_t>(std::min<int64_t>(estimate, INT32_MAX));
}

// The cast is remembered by step number, not by object address. A null result, for a row of
// another class, is not kept and the cast is tried again on the next call.
THardwareEvent* TEventEnumerator::GetEvent() const {
    // Asked for again for the same step (the duplicates' check, then the caller): cast once.
    if (FEventStep != GetStepNumber() || !FEvent) {
        // Nearly every row is a plain hardware event: its type is compared before any cast is searched.
        TOBPersistent* current = GetCurrent();
        FEvent = typeid(*current) == typeid(THardwareEvent) ? static_cast<THardwareEvent*>(current)
                                                            : dynamic_cast<THardwareEvent*>(current);
        FEventStep = GetStepNumber();
    }
    return FEvent;
}

TSelectionBoundsList TEventEnumerator::GetBounds(int64_t& count) {
    // The virtual call brings in the descendant's conditions and the current start id. It also
    // ends an enumeration under way, which begins again from its first row.
    Reset();
    return GetQuery().GetBounds(true, count);
}

TObjectIdEventEnumerator::TObjectIdEventEnumerator(TOBStorage& storage, TObjectId objectId)
    : TEventEnumerator(storage, TimeUniversum, 1), FObjectId(objectId) {
    // The base constructor ran without the id condition; FObjectId is set by now, so it can be
    // added.
    TObjectIdEventEnumerator::Reset();
}

void TObjectIdEventEnumerator::Reset() {
    TEventEnumerator::Reset();
    Where(TSqlCondition::ObjectId(soEqual, TSqlValue(FObjectId.Value)));
}

TSinglePartyEventEnumerator::TSinglePartyEventEnumerator(TOBStorage& storage, TCardHolder* cardHolder,
                                                         TCard* card, TModelObject* sender,
                                                         const TInterval& interval, int32_t limit)
    : TEventEnumerator(storage, interval, limit), FCardHolder(cardHolder), FCard(card), FSender(sender) {
    TSinglePartyEventEnumerator::Reset();
}

// The parties are kept as plain pointers and asked for their ids at each Reset, so they must
// outlive the enumerator's last Reset. A null party sets no condition.
void TSinglePartyEventEnumerator::Reset() {
    TEventEnumerator::Reset();
    auto is = [](int32_t fieldId, const TOBPersistent* object) {
        return TSqlCondition::Field(fieldId, soEqual, TSqlValue(object->GetObjectId().Value));
    };
    if (FCardHolder) Where(is(_HardwareEvent_CardHolder, FCardHolder));
    if (FCard) Where(is(_HardwareEvent_Card, FCard));
    if (FSender) {
        // Events sent by a device itself or reported by it.
        if (dynamic_cast<TDevice*>(FSender))
            Where(
                TSqlCondition::Or({is(_HardwareEvent_Sender, FSender), is(_HardwareEvent_Device, FSender)}));
        else
            Where(is(_HardwareEvent_Sender, FSender));
    }
}

// A null or empty set leaves both members unset, which IsEmpty reports and Reset takes as no
// condition. With 299 members the ids are listed; from 300 on the stored form is used if the set
// qualifies.
TEventParties::TEventParties(TOBSet* set) {
    if (!set || set->GetCount() == 0) return;
    // A stored set as the database has it: no pending change, a short set's items in its side table.
    if (set->GetCount() > MaxListedParties && set->GetStorage() && !set->GetObjectId().IsTemporary() &&
        !set->GetCurrentModification() && dynamic_cast<TOBShortSet*>(set)) {
        StoredSetId = set->GetObjectId().Value;
        return;
    }
    Ids.reserve(static_cast<size_t>(set->GetCount()));
    for (int32_t i = 0; i < set->GetCount(); ++i)
        if (TOBPersistent* item = set->GetItems(i)) Ids.push_back(item->GetObjectId());
}

namespace {

// The column holds one of the parties.
TSqlCondition IsParty(int32_t fieldId, const TEventParties& parties) {
    const TSqlColumnRef column = TSqlColumnRef::Field(fieldId);
    // For a stored set the database looks up the members as the query runs, while listed ids stay
    // as they were when the parties were built.
    if (parties.IsStored())
        return TSqlCondition::InFieldItems(
            column, _OBShortSet_Items, TSqlColumnRef::Item(),
            TSqlCondition::Compare(TSqlColumnRef::Owner(), soEqual, TSqlValue(parties.StoredSetId)));
    return TSqlCondition::In(column, parties.Ids);
}

} // namespace

TMultiplePartiesEventEnumerator::TMultiplePartiesEventEnumerator(TOBStorage& storage, TOBSet* cardHolders,
                                                                 TOBSet* messages, TOBSet* senders,
                                                                 TOBSet* cards, const TInterval& interval,
                                                                 int32_t limit, bool orConnector)
    : TEventEnumerator(storage, interval, limit), FCardHolders(cardHolders), FSenders(senders), FCards(cards),
      FOr(orConnector) {
    // An empty FSenders covers a null set too, so senders is not dereferenced then. Once emplaced,
    // an empty list means that no sender is a device; without a value it means that this is
    // unknown.
    if (!FSenders.IsEmpty() && !FSenders.IsStored()) {
        FSenderDevices.emplace();
        for (int32_t i = 0; i < senders->GetCount(); ++i)
            if (auto* device = dynamic_cast<TDevice*>(senders->GetItems(i)))
                FSenderDevices->push_back(device->GetObjectId());
    }
    // Messages are few: always listed.
    if (messages)
        for (int32_t i = 0; i < messages->GetCount(); ++i)
            if (TOBPersistent* item = messages->GetItems(i)) FMessages.Ids.push_back(item->GetObjectId());
    TMultiplePartiesEventEnumerator::Reset();
}

TMultiplePartiesEventEnumerator::TMultiplePartiesEventEnumerator(
    TOBStorage& storage, TObjectIdDynArray cardHolders, TObjectIdDynArray messages, TObjectIdDynArray senders,
    TObjectIdDynArray cards, const TInterval& interval, int32_t limit, bool orConnector)
    : TEventEnumerator(storage, interval, limit), FCardHolders(std::move(cardHolders)),
      FMessages(std::move(messages)), FSenders(std::move(senders)), FCards(std::move(cards)),
      FOr(orConnector) {
    // Bare ids do not tell which senders are devices, so FSenderDevices stays without a value and
    // Reset looks for all of them in the device column too.
    TMultiplePartiesEventEnumerator::Reset();
}

void TMultiplePartiesEventEnumerator::Reset() {
    TEventEnumerator::Reset();
    std::vector<TSqlCondition> clauses;
    if (!FCardHolders.IsEmpty()) clauses.push_back(IsParty(_HardwareEvent_CardHolder, FCardHolders));
    if (!FMessages.IsEmpty()) clauses.push_back(IsParty(_HardwareEvent_Msg, FMessages));
    // For senders 5 (a door) and 7 (a device) listed from a set, the clause is Sender in (5, 7) or
    // Device in (7). If SetDevices gave 7, the device part also requires an empty Sender, and this
    // form takes precedence over FSenderDevices.
    if (!FSenders.IsEmpty()) {
        if (!FDevices.empty())
            clauses.push_back(TSqlCondition::Or(
                {IsParty(_HardwareEvent_Sender, FSenders),
                 TSqlCondition::And(
                     {TSqlCondition::IsNull(TSqlColumnRef::Field(_HardwareEvent_Sender)),
                      TSqlCondition::In(TSqlColumnRef::Field(_HardwareEvent_Device), FDevices)})}));
        else if (!FSenderDevices)
            clauses.push_back(TSqlCondition::Or(
                {IsParty(_HardwareEvent_Sender, FSenders), IsParty(_HardwareEvent_Device, FSenders)}));
        else if (FSenderDevices->empty())
            clauses.push_back(IsParty(_HardwareEvent_Sender, FSenders));
        else
            clauses.push_back(
                TSqlCondition::Or({IsParty(_HardwareEvent_Sender, FSenders),
                                   IsParty(_HardwareEvent_Device, TEventParties(*FSenderDevices))}));
    }
    if (!FCards.IsEmpty()) clauses.push_back(IsParty(_HardwareEvent_Card, FCards));
    // Without parties there is nothing to join, and the interval and start id alone select the
    // events.
    if (clauses.empty()) return;
    // The clauses go in as one condition, so OR joins the parties among themselves and does not
    // loosen the start id set before.
    Where(FOr ? TSqlCondition::Or(std::move(clauses)) : TSqlCondition::And(std::move(clauses)));
}

} // namespace kord
