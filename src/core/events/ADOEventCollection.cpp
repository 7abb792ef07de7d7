#include "core/events/ADOEventCollection.h"

#include "core/database/OBClient.h"
#include "core/database/storage/OBADOStorage.h"
#include "core/events/ADOEventLogStorage.h"

namespace kord {

namespace {

TADOEventCollection TheEventCollection;

// The storage the event log serves; the database client's before the log is initialized.
TOBStorage& LogStorage() {
    if (TOBStorage* storage = ADOEventLogStorage().GetStorage()) return *storage;
    return DatabaseClient().GetStorage();
}

} // namespace

TAbstractEventCollection* EventCollection = &TheEventCollection;

std::unique_ptr<TEventEnumerator> TADOEventCollection::FindEventsByCardHolder(TCardHolder* cardHolder,
                                                                              const TInterval& interval,
                                                                              int32_t limit) {
    return std::make_unique<TSinglePartyEventEnumerator>(LogStorage(), cardHolder, nullptr, nullptr, interval,
                                                         limit);
}

std::unique_ptr<TEventEnumerator>
TADOEventCollection::FindEventsByCard(TCard* card, const TInterval& interval, int32_t limit) {
    return std::make_unique<TSinglePartyEventEnumerator>(LogStorage(), nullptr, card, nullptr, interval,
                                                         limit);
}

std::unique_ptr<TEventEnumerator>
TADOEventCollection::FindEventsBySender(TModelObject* sender, const TInterval& interval, int32_t limit) {
    return std::make_unique<TSinglePartyEventEnumerator>(LogStorage(), nullptr, nullptr, sender, interval,
                                                         limit);
}

std::unique_ptr<TEventEnumerator> TADOEventCollection::FindEventsByDateTime(const TInterval& interval,
                                                                            int32_t limit) {
    return std::make_unique<TEventEnumerator>(LogStorage(), interval, limit);
}

std::unique_ptr<TEventEnumerator> TADOEventCollection::FindEventsByParties(TOBSet* cardHolders,
                                                                           TOBSet* messages, TOBSet* senders,
                                                                           TOBSet* cards,
                                                                           const TInterval& interval,
                                                                           int32_t limit, bool orFlag) {
    return std::make_unique<TMultiplePartiesEventEnumerator>(LogStorage(), cardHolders, messages, senders,
                                                             cards, interval, limit, orFlag);
}

void TADOEventCollection::RegisterEvent(THardwareEvent* event) {
    ADOEventLogStorage().RegisterEvent(event);
}

void TADOEventCollection::UnregisterEvent(THardwareEvent*) {}

} // namespace kord
