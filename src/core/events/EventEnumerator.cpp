#include "core/events/EventEnumerator.h"

#include "core/database/objects/OBSet.h"
#include "core/events/HardwareEvent.h"
#include "core/hardware/Device.h"
#include "core/personnel/Card.h"
#include "core/personnel/CardHolder.h"

namespace kord {

TEventEnumerator::TEventEnumerator(TOBStorage& storage, const TInterval& interval, int32_t limit)
    : TObjectEnumerator(storage, (THardwareEvent::InitMetadata(), _HardwareEvent), _CommonEvent_DateTime),
      FLimit(limit) {
    SetInterval(interval);
    TObjectEnumerator::Reset();
}

bool TEventEnumerator::MoveNext() {
    if (FLimit > 0 && FCount >= FLimit) return false;
    if (!TObjectEnumerator::MoveNext()) return false;
    ++FCount;
    return true;
}

THardwareEvent* TEventEnumerator::GetEvent() const {
    return GetCurrentAs<THardwareEvent>();
}

TSinglePartyEventEnumerator::TSinglePartyEventEnumerator(TOBStorage& storage, TCardHolder* cardHolder,
                                                         TCard* card, TModelObject* sender,
                                                         const TInterval& interval, int32_t limit)
    : TEventEnumerator(storage, interval, limit), FCardHolder(cardHolder), FCard(card), FSender(sender) {
    TSinglePartyEventEnumerator::Reset();
}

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

namespace {

TObjectIdDynArray IdsOf(TOBSet* set) {
    TObjectIdDynArray ids;
    if (!set) return ids;
    ids.reserve(static_cast<size_t>(set->GetCount()));
    for (int32_t i = 0; i < set->GetCount(); ++i)
        if (TOBPersistent* item = set->GetItems(i)) ids.push_back(item->GetObjectId());
    return ids;
}

} // namespace

TMultiplePartiesEventEnumerator::TMultiplePartiesEventEnumerator(TOBStorage& storage, TOBSet* cardHolders,
                                                                 TOBSet* messages, TOBSet* senders,
                                                                 TOBSet* cards, const TInterval& interval,
                                                                 int32_t limit, bool orConnector)
    : TEventEnumerator(storage, interval, limit), FCardHolders(IdsOf(cardHolders)),
      FMessages(IdsOf(messages)), FSenders(IdsOf(senders)), FCards(IdsOf(cards)), FOr(orConnector) {}

TMultiplePartiesEventEnumerator::TMultiplePartiesEventEnumerator(
    TOBStorage& storage, TObjectIdDynArray cardHolders, TObjectIdDynArray messages, TObjectIdDynArray senders,
    TObjectIdDynArray cards, const TInterval& interval, int32_t limit, bool orConnector)
    : TEventEnumerator(storage, interval, limit), FCardHolders(std::move(cardHolders)),
      FMessages(std::move(messages)), FSenders(std::move(senders)), FCards(std::move(cards)),
      FOr(orConnector) {}

void TMultiplePartiesEventEnumerator::Reset() {
    TEventEnumerator::Reset();
    std::vector<TSqlCondition> clauses;
    auto in = [](int32_t fieldId, const TObjectIdDynArray& ids) {
        return TSqlCondition::In(TSqlColumnRef::Field(fieldId), ids);
    };
    if (!FCardHolders.empty()) clauses.push_back(in(_HardwareEvent_CardHolder, FCardHolders));
    if (!FMessages.empty()) clauses.push_back(in(_HardwareEvent_Msg, FMessages));
    if (!FSenders.empty())
        clauses.push_back(
            TSqlCondition::Or({in(_HardwareEvent_Sender, FSenders), in(_HardwareEvent_Device, FSenders)}));
    if (!FCards.empty()) clauses.push_back(in(_HardwareEvent_Card, FCards));
    if (clauses.empty()) return;
    Where(FOr ? TSqlCondition::Or(std::move(clauses)) : TSqlCondition::And(std::move(clauses)));
}

} // namespace kord
