#include "core/events/EventEnumerator.h"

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

} // namespace kord
