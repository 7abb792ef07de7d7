#pragma once
// The event log as the rest of the system sees it: new events are registered into it, stored events
// are found by party or by time. The database's implementation is TADOEventCollection.
#include "core/events/EventEnumerator.h"
#include "core/model/Interval.h"

#include <cstdint>
#include <memory>
#include <string>

namespace kord {

class TCard;
class TCardHolder;
class TDevice;
class THardwareEvent;
class TModelObject;
class TOBSet;

class TAbstractEventCollection {
public:
    virtual ~TAbstractEventCollection() = default;

    // The stored event with this object id, if any.
    virtual std::unique_ptr<TEventEnumerator> FindEventByObjectId(TObjectId objectId) = 0;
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
    // Events of device elements (readers, inputs, access points...): sent by one of them, or sent by
    // nobody and reported by one of their devices; only those whose object id is at least startId.
    virtual std::unique_ptr<TEventEnumerator> FindEventsByDeviceElements(TOBSet* elements,
                                                                         const TInterval& interval,
                                                                         int64_t startId, int32_t limit) = 0;
    // The number of stored events in the interval, over every enabled part.
    virtual int64_t CountEvents(const TInterval& interval) = 0;
    // parts: replaced by the id range of the interval's events in each enabled part. Answers their number.
    virtual int64_t EstimateEventBounds(const TInterval& interval, TSelectionBoundsList& parts) = 0;
    // Deletes every stored event.
    virtual void Clear() = 0;
    // False for a controller event that was inserted already (the duplicate filter); such an event is
    // to be dropped.
    virtual bool IsUniqueEvent(double dateTime, TDevice* device, int32_t code, const std::string& cardCode,
                               int32_t aux) = 0;
    // A new event goes into the log; registering one that is registered already changes nothing.
    virtual void RegisterEvent(THardwareEvent* event) = 0;
    virtual void UnregisterEvent(THardwareEvent* event) = 0;
};

} // namespace kord
