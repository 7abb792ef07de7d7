#pragma once
// The event log over the database: new events are bound to the current part of the event-log chain
// (TADOEventLogStorage), stored events are read from every enabled part.
#include "core/events/AbstractEventCollection.h"

namespace kord {

class TADOEventCollection : public TAbstractEventCollection {
public:
    std::unique_ptr<TEventEnumerator>
    FindEventsByCardHolder(TCardHolder* cardHolder, const TInterval& interval, int32_t limit) override;
    std::unique_ptr<TEventEnumerator> FindEventsByCard(TCard* card, const TInterval& interval,
                                                       int32_t limit) override;
    std::unique_ptr<TEventEnumerator> FindEventsBySender(TModelObject* sender, const TInterval& interval,
                                                         int32_t limit) override;
    std::unique_ptr<TEventEnumerator> FindEventsByDateTime(const TInterval& interval, int32_t limit) override;
    std::unique_ptr<TEventEnumerator> FindEventsByParties(TOBSet* cardHolders, TOBSet* messages,
                                                          TOBSet* senders, TOBSet* cards,
                                                          const TInterval& interval, int32_t limit,
                                                          bool orFlag) override;
    void RegisterEvent(THardwareEvent* event) override;
    // Nothing: a stored event stays in the log.
    void UnregisterEvent(THardwareEvent* event) override;
};

// The process's event log.
extern TAbstractEventCollection* EventCollection;

} // namespace kord
