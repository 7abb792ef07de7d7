/*
 * Turns access events into room placements for cardholders. Single events and batch rows both go
 * through Follow, which settles the holder, chooses the room on one side of the door and remembers
 * the holder at that point; Place then writes the result to the root collection of locations. The
 * remembered sightings link successive events, so events should arrive in time order for a
 * nameless one to find its holder.
 */
#include "core/events/CardHolderLocationMonitor.h"

#include "core/access/Room.h"
#include "core/database/objects/OBStorage.h"
#include "core/database/objects/OBTransaction.h"
#include "core/events/CardHolderLocation.h"
#include "core/events/EventBatch.h"
#include "core/events/EventMessage.h"
#include "core/events/HardwareEvent.h"
#include "core/hardware/PhysicalAccessPoint.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/personnel/CardHolder.h"
#include "rtl/Trace.h"

namespace kord {

namespace {

constexpr double SecondsPerDay = 86400.0;

// Entry or exit occurred: the holder is where the point leads, as after a granting.
bool IsPassageCode(int32_t code) {
    return code == 98 || code == 99;
}

} // namespace

TCardHolderLocationMonitor& CardHolderLocationMonitor() {
    static TCardHolderLocationMonitor monitor;
    return monitor;
}

TCardHolder* TCardHolderLocationMonitor::GetLastCardHolderAtDoor(const TPhysicalAccessPoint* point,
                                                                 double dateTime) const {
    if (!point || !point->GetStorage()) return nullptr;
    auto it = FLastAtDoor.find(point->GetObjectId().Value);
    if (it == FLastAtDoor.end()) return nullptr;
    const TSighting& sighting = it->second;
    // Both ends count. A sighting at T lasting 6 seconds answers for T through T + 6 s, but not
    // for an event stamped before T or at T + 7 s.
    if (sighting.DateTime > dateTime || dateTime > sighting.DateTime + sighting.Length) return nullptr;
    // Found again by id: the holder may have been deleted since.
    auto* holder = dynamic_cast<TCardHolder*>(point->GetStorage()->FindObject(sighting.CardHolder));
    return holder && holder->GetState() != osDestruction ? holder : nullptr;
}

void TCardHolderLocationMonitor::SetLastCardHolderAtDoor(const TPhysicalAccessPoint* point, double dateTime,
                                                         double length, TCardHolder* holder) {
    if (!point) return;
    const int64_t key = point->GetObjectId().Value;
    // Forgetting ignores the time: even a sighting newer than dateTime is erased.
    if (!holder) {
        FLastAtDoor.erase(key);
        return;
    }
    const TSighting sighting{holder->GetObjectId(), dateTime, length};
    auto [it, added] = FLastAtDoor.emplace(key, sighting);
    // At equal times the later call wins, so a second event with the same stamp replaces the
    // holder and the length.
    if (!added && it->second.DateTime <= dateTime) it->second = sighting;
}

std::optional<TCardHolderLocationMonitor::TPlacement>
TCardHolderLocationMonitor::Follow(double dateTime, const TEventMessage* message, TCardHolder* holder,
                                   TModelObject* sender) {
    auto* point = dynamic_cast<TPhysicalAccessPoint*>(sender);
    const TPhysicalDoor* door = point ? point->GetPhysicalDoor() : nullptr;
    // Events from senders other than access points, or from points without a door, neither place
    // anyone nor touch the sightings.
    if (!door) return std::nullopt;
    const int32_t code = message ? message->GetCode() : -1;
    const bool granting = THardwareEvent::IsGranting(code, sender);
    // A passage or its cancellation that names nobody belongs to the holder just seen there.
    if (!holder && (granting || THardwareEvent::IsCancelGranting(code, sender)))
        holder = GetLastCardHolderAtDoor(point, dateTime);
    if (!holder) return std::nullopt;
    // A cancelled passage or a denial leaves the holder in the room the point leads out of.
    TRoom* room = nullptr;
    // Without a logical access point or the Rooms collection, room stays null, which is stored as
    // outside every room.
    if (TAccessPoint* logical = door->GetCorrespondAccessPoint(point); logical && Rooms)
        room = granting || IsPassageCode(code) ? Rooms->GetRoomByEntrance(logical)
                                               : Rooms->GetRoomByExit(logical);
    // An event that is neither a granting nor a denial keeps length 0 and so ends the sighting.
    // After a granting at T with open time 5, a nameless cancellation at T + 3 s finds the holder
    // and is remembered with length 0; another at T + 4 s finds nobody.
    double length = 0;
    // Times are counted in days, so an open time of 5 gives 6 / 86400 of a day.
    if (granting)
        length = (point->GetOpenTime() + 1) / SecondsPerDay;
    else if (THardwareEvent::IsDenying(code, sender) && message)
        length = message->GetComplexEventLookupInterval() / SecondsPerDay;
    // Comes before the antipassback return, so such a denial still records who stood at the point.
    SetLastCardHolderAtDoor(point, dateTime, length, holder);
    // An antipassback denial says where the controller believes the holder is, not where it went.
    if (THardwareEvent::IsAntipassbackDenying(code)) return std::nullopt;
    return TPlacement{holder, room, dateTime};
}

void TCardHolderLocationMonitor::Place(const TPlacement& placement) {
    if (CardHolderLocations)
        CardHolderLocations->SetCardHolderLocation(placement.CardHolder, placement.Room, placement.DateTime);
}

void TCardHolderLocationMonitor::ProcessEvent(THardwareEvent* event) {
    if (!event) return;
    if (auto placement =
            Follow(event->GetDateTime(), event->GetMsg(), event->GetCardHolder(), event->GetSender()))
        Place(*placement);
}

void TCardHolderLocationMonitor::ProcessBatchRow(const TEventBatchRow& row) {
    // Rows share the sightings with single events, so a row that names nobody can take its holder
    // from an earlier row of the batch.
    if (auto placement = Follow(row.DateTime, row.Message, row.CardHolder, row.Sender)) Place(*placement);
}

} // namespace kord
