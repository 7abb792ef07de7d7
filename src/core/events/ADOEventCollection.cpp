/*
 * Turns event-log queries into enumerators over one storage and filters out events that repeat a
 * recently remembered one. The find methods only build an enumerator for their criteria and hand
 * it to the caller, who owns it. Counting, estimating and clearing build a short-lived enumerator
 * over an interval and use it on the spot. Registration goes to the event-log storage instead, and
 * the duplicate test works from the records in FRecords without querying the database.
 */
#include "core/events/ADOEventCollection.h"

#include "core/database/OBClient.h"
#include "core/database/storage/OBADOStorage.h"
#include "core/events/ADOEventLogStorage.h"
#include "core/hardware/Device.h"
#include "core/hardware/DeviceElement.h"
#include "core/registry/KordRegistry.h"
#include "core/time/DateTime.h"
#include "rtl/Trace.h"

#include <algorithm>

namespace kord {

namespace {

TADOEventCollection TheEventCollection;

// The storage the event log serves; the database client's before the log is initialized.
TOBStorage& LogStorage() {
    // Looked up on every call rather than cached, so queries move to the log's own storage as soon
    // as it has one.
    if (TOBStorage* storage = ADOEventLogStorage().GetStorage()) return *storage;
    return DatabaseClient().GetStorage();
}

} // namespace

// The address of a static object is a constant, so this pointer is already set when the
// initialisers of other source files run, though the object behind it may not be constructed yet.
TAbstractEventCollection* EventCollection = &TheEventCollection;

std::unique_ptr<TEventEnumerator> TADOEventCollection::FindEventByObjectId(TObjectId objectId) {
    return std::make_unique<TObjectIdEventEnumerator>(LogStorage(), objectId);
}

std::unique_ptr<TEventEnumerator> TADOEventCollection::FindEventsByCardHolder(TCardHolder* cardHolder,
                                                                              const TInterval& interval,
                                                                              int32_t limit) {
    // The three pointers are card holder, card and sender in that order; each single-party search
    // fills its own place and leaves the other two null.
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

std::unique_ptr<TEventEnumerator> TADOEventCollection::FindEventsByDeviceElements(TOBSet* elements,
                                                                                  const TInterval& interval,
                                                                                  int64_t startId,
                                                                                  int32_t limit) {
    // Collects the devices of the elements, each id once and in order of first appearance:
    // elements on devices 7, 7 and 9 give 7, 9. A null set leaves the list empty.
    TObjectIdDynArray devices;
    if (elements)
        for (int32_t i = 0; i < elements->GetCount(); ++i) {
            auto* element = dynamic_cast<TDeviceElement*>(elements->GetItems(i));
            // Members that are not device elements, or have no device, add nothing to the device
            // list, but the enumerator still receives them, because the whole set is passed on as
            // senders.
            if (!element || !element->GetDevice()) continue;
            const TObjectId device = element->GetDevice()->GetObjectId();
            if (std::find(devices.begin(), devices.end(), device) == devices.end()) devices.push_back(device);
        }
    auto found = std::make_unique<TMultiplePartiesEventEnumerator>(LogStorage(), nullptr, nullptr, elements,
                                                                   nullptr, interval, limit, false);
    found->SetDevices(std::move(devices));
    found->SetStartFromId(startId);
    // The device list and start id are set after construction, so Reset comes last, once both are
    // in place.
    found->Reset();
    return found;
}

int64_t TADOEventCollection::CountEvents(const TInterval& interval) {
    TEventEnumerator events(LogStorage(), interval, 0);
    int64_t count = 0;
    // Only the count filled in through the argument is wanted here; EstimateEventBounds makes the
    // same call and keeps the returned parts too.
    events.GetBounds(count);
    return count;
}

int64_t TADOEventCollection::EstimateEventBounds(const TInterval& interval, TSelectionBoundsList& parts) {
    TEventEnumerator events(LogStorage(), interval, 0);
    int64_t count = 0;
    parts = events.GetBounds(count);
    return count;
}

void TADOEventCollection::Clear() {
    TEventEnumerator(LogStorage(), TimeUniversum, 0).Delete();
}

bool TADOEventCollection::IsUniqueEvent(double dateTime, TDevice* device, int32_t code,
                                        const std::string& cardCode, int32_t aux) {
    // Read for each event, so a change of the setting applies from the next one. Events that came
    // while it was off were not recorded and cannot match later.
    if (!KordRegistry().Data()->DisableDuplicatedEventsInsertion) return true;
    const TEventRecord record{dateTime, device, code, cardCode, aux};
    // The lookup must come before the push, or each record would find itself and every event would
    // count as a repeat. A repeat is pushed as well. The same event arriving three times in a row
    // gives true, false, false.
    const bool found = FRecords.ContainsRecord(record);
    FRecords.PushRecord(record);
    if (!found) return true;
    // A null device is allowed and is traced with an empty name.
    Trace("Warning: duplicated events ignored (time = " + FormatDateTime("dd.mm.yy HH:nn:ss", dateTime) +
              ", device = \"" + (device ? device->GetName() : std::string()) + "\", code = " +
              std::to_string(code) + ", card = \"" + cardCode + "\", aux = " + std::to_string(aux),
          tlInformation);
    return false;
}

void TADOEventCollection::RegisterEvent(THardwareEvent* event) {
    ADOEventLogStorage().RegisterEvent(event);
}

void TADOEventCollection::UnregisterEvent(THardwareEvent*) {}

} // namespace kord
