#pragma once
// Streams stored events from every enabled part of the event log, in time order (a reversed interval
// gives the newest first), optionally up to a number of rows and limited to one party: a cardholder,
// a card or a sender (a device as sender also finds the events it reported itself).
#include "core/model/Interval.h"
#include "core/model/ObjectEnumerator.h"

namespace kord {

class TCard;
class TCardHolder;
class THardwareEvent;
class TModelObject;

class TEventEnumerator : public TObjectEnumerator {
public:
    // limit 0: no limit.
    TEventEnumerator(TOBStorage& storage, const TInterval& interval, int32_t limit);

    bool MoveNext();
    // The event of the step, held by the enumerator until the next one; EInvalidOperation without one.
    THardwareEvent* GetEvent() const;

private:
    int32_t FLimit;
    int32_t FCount = 0;
};

class TSinglePartyEventEnumerator : public TEventEnumerator {
public:
    TSinglePartyEventEnumerator(TOBStorage& storage, TCardHolder* cardHolder, TCard* card,
                                TModelObject* sender, const TInterval& interval, int32_t limit);
    void Reset() override;

private:
    TCardHolder* FCardHolder;
    TCard* FCard;
    TModelObject* FSender;
};

} // namespace kord
