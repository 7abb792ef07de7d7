#pragma once
// Streams stored events from every enabled part of the event log, in time order (a reversed interval
// gives the newest first), optionally up to a number of rows and limited to one party: a cardholder,
// a card or a sender (a device as sender also finds the events it reported itself).
#include "core/database/base/ObjectId.h"
#include "core/model/Interval.h"
#include "core/model/ObjectEnumerator.h"

namespace kord {

class TCard;
class TCardHolder;
class THardwareEvent;
class TModelObject;
class TOBSet;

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

// Events of several parties at once: of any of the cardholders, with any of the messages, sent by
// (or, for devices, reported by) any of the senders, with any of the cards; each present set is one
// condition, joined with OR or AND. An empty or missing set sets no condition.
class TMultiplePartiesEventEnumerator : public TEventEnumerator {
public:
    TMultiplePartiesEventEnumerator(TOBStorage& storage, TOBSet* cardHolders, TOBSet* messages,
                                    TOBSet* senders, TOBSet* cards, const TInterval& interval, int32_t limit,
                                    bool orConnector);
    // The same over identifier lists.
    TMultiplePartiesEventEnumerator(TOBStorage& storage, TObjectIdDynArray cardHolders,
                                    TObjectIdDynArray messages, TObjectIdDynArray senders,
                                    TObjectIdDynArray cards, const TInterval& interval, int32_t limit,
                                    bool orConnector);
    void Reset() override;

private:
    TObjectIdDynArray FCardHolders, FMessages, FSenders, FCards;
    bool FOr;
};

} // namespace kord
