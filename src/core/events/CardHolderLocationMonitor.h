#pragma once
// Follows the access events to the rooms the holders pass into. A controller may report the holder
// with one event and the passage (or its cancellation) with a following one that names nobody, so the
// last holder seen at each physical access point is remembered for a short while: for a granting, the
// point's open time plus a second; for a denial, its message's complex-event window. The remembered
// holders live only in memory; the locations are stored in CardHolderLocations.
#include "core/database/base/ObjectId.h"

#include <map>
#include <optional>
#include <vector>

namespace kord {

class TCardHolder;
class THardwareEvent;
class TEventMessage;
class TModelObject;
class TOBStorage;
class TPhysicalAccessPoint;
class TRoom;
struct TEventBatchRow;

class TCardHolderLocationMonitor {
public:
    // A new event: the holder's placement goes into CardHolderLocations in the running transaction.
    void ProcessEvent(THardwareEvent* event);
    // The event of a batch row: its placement, in the running transaction (the batch's).
    void ProcessBatchRow(const TEventBatchRow& row);

    // The holder last seen at the point when the time lies within that sighting's validity; else none.
    TCardHolder* GetLastCardHolderAtDoor(const TPhysicalAccessPoint* point, double dateTime) const;
    // Remembers the holder at the point for length days from the time (none forgets the point). An
    // older sighting never replaces a newer one.
    void SetLastCardHolderAtDoor(const TPhysicalAccessPoint* point, double dateTime, double length,
                                 TCardHolder* holder);
    // Forgets every sighting (the model is loaded anew).
    void Clear() { FLastAtDoor.clear(); }

private:
    struct TPlacement {
        TCardHolder* CardHolder = nullptr;
        TRoom* Room = nullptr;
        double DateTime = 0;
    };
    struct TSighting {
        TObjectId CardHolder;
        double DateTime = 0;
        double Length = 0;
    };

    // Which holder the event moves where (none: no placement); remembers the holder at the point.
    std::optional<TPlacement> Follow(double dateTime, const TEventMessage* message, TCardHolder* holder,
                                     TModelObject* sender);
    static void Place(const TPlacement& placement);

    // Keyed by the point's object id: a deleted point's address may serve another object later.
    std::map<int64_t, TSighting> FLastAtDoor;
};

// The process's one monitor. It has no lock of its own: events are made under the storage's lock.
TCardHolderLocationMonitor& CardHolderLocationMonitor();

} // namespace kord
