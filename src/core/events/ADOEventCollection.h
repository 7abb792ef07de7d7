#pragma once
// The event log over the database: new events are bound to the current part of the event-log chain
// (TADOEventLogStorage), stored events are read from every enabled part.
#include "core/events/AbstractEventCollection.h"
#include "core/events/EventRecordQueue.h"

namespace kord {

class TADOEventCollection : public TAbstractEventCollection {
public:
    std::unique_ptr<TEventEnumerator> FindEventByObjectId(TObjectId objectId) override;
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
    std::unique_ptr<TEventEnumerator> FindEventsByDeviceElements(TOBSet* elements, const TInterval& interval,
                                                                 int64_t startId, int32_t limit) override;
    int64_t CountEvents(const TInterval& interval) override;
    int64_t EstimateEventBounds(const TInterval& interval, TSelectionBoundsList& parts) override;
    void Clear() override;
    // With "DisableDuplicatedEventsInsertion" off every event is unique and none is remembered. The
    // callers hold the database-client lock, which serialises the ring.
    bool IsUniqueEvent(double dateTime, TDevice* device, int32_t code, const std::string& cardCode,
                       int32_t aux) override;
    void RegisterEvent(THardwareEvent* event) override;
    // Nothing: a stored event stays in the log.
    void UnregisterEvent(THardwareEvent* event) override;

private:
    TEventRecordQueue FRecords;
};

// The process's event log.
extern TAbstractEventCollection* EventCollection;

} // namespace kord
