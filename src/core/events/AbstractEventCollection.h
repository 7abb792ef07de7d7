#pragma once
// The event log as the rest of the system sees it: new events are registered into it, stored events
// are found by party or by time. The database's implementation is TADOEventCollection.
#include "core/events/EventEnumerator.h"
#include "core/model/Interval.h"

#include <memory>

namespace kord {

class TCard;
class TCardHolder;
class THardwareEvent;
class TModelObject;
class TOBSet;

class TAbstractEventCollection {
public:
    virtual ~TAbstractEventCollection() = default;

    // limit: the most events answered, 0 for all.
    virtual std::unique_ptr<TEventEnumerator>
    FindEventsByCardHolder(TCardHolder* cardHolder, const TInterval& interval, int32_t limit) = 0;
    virtual std::unique_ptr<TEventEnumerator> FindEventsByCard(TCard* card, const TInterval& interval,
                                                               int32_t limit) = 0;
    virtual std::unique_ptr<TEventEnumerator>
    FindEventsBySender(TModelObject* sender, const TInterval& interval, int32_t limit) = 0;
    virtual std::unique_ptr<TEventEnumerator> FindEventsByDateTime(const TInterval& interval,
                                                                   int32_t limit) = 0;
    // Any set may be none; orFlag joins the parties' conditions with OR, else with AND.
    virtual std::unique_ptr<TEventEnumerator> FindEventsByParties(TOBSet* cardHolders, TOBSet* messages,
                                                                  TOBSet* senders, TOBSet* cards,
                                                                  const TInterval& interval, int32_t limit,
                                                                  bool orFlag) = 0;
    // A new event goes into the log; registering one that is registered already changes nothing.
    virtual void RegisterEvent(THardwareEvent* event) = 0;
    virtual void UnregisterEvent(THardwareEvent* event) = 0;
};

} // namespace kord
