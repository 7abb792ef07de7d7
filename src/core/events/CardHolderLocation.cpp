/*
 * Stores the last known room and time of cardholders and finds a record by its holder through a
 * hash index. A placement looks the holder up, makes a record if there is none, and writes time
 * and room unless the stored time is newer. The index is only a cache: additions and removals
 * adjust it one at a time, wholesale changes mark it unbuilt, and the next lookup rebuilds it from
 * the items. Deletion notices for holders and rooms remove the matching records, once the root
 * initialization has filled the global pointer and subscribed the set.
 */
#include "core/events/CardHolderLocation.h"

#include "core/access/Room.h"
#include "core/events/CardHolderLocationMonitor.h"
#include "core/model/Root.h"
#include "core/personnel/CardHolder.h"

#include <vector>

namespace kord {

int32_t _CardHolderLocation = -1;
int32_t _CardHolderLocation_CardHolder = -1;
int32_t _CardHolderLocation_DateTime = -1;
int32_t _CardHolderLocation_Room = -1;
int32_t _CardHolderLocationSet = -1;

TCardHolderLocationSet* CardHolderLocations = nullptr;

static TAutoInitMetadata<TCardHolderLocation> CardHolderLocationMetadata;
static TAutoInitMetadata<TCardHolderLocationSet> CardHolderLocationSetMetadata;
static TRootInitialization CardHolderLocationsInitialization(InitializeCardHolderLocations,
                                                             [] { CardHolderLocations = nullptr; });

void TCardHolderLocation::InitMetadata() {
    RegisterModelClass<TCardHolderLocation, TModelObject>(_CardHolderLocation, "TCardHolderLocation")
        .Object<TCardHolder>(_CardHolderLocation_CardHolder, &TCardHolderLocation::FCardHolder, "FCardHolder")
        .DateTime(_CardHolderLocation_DateTime, &TCardHolderLocation::FDateTime, "FDateTime")
        .Object<TRoom>(_CardHolderLocation_Room, &TCardHolderLocation::FRoom, "FRoom");
}

TCardHolderLocation* TCardHolderLocation::Create(TCardHolderLocationSet* set, TCardHolder* holder) {
    return New<TCardHolderLocation>(set->GetStorage(), [&](TCardHolderLocation& location) {
        // Must precede Construct: adding the object to the set reaches IndexLocation, which skips
        // a location without a holder. A built index would then miss it, and the next placement
        // would make a second record.
        location.FCardHolder = holder;
        location.Construct(set, "");
    });
}

void TCardHolderLocation::SetDateTime(double value) {
    if (SetField(_CardHolderLocation_DateTime, FDateTime, value)) DoChange(nmChanged);
}

void TCardHolderLocation::SetRoom(TRoom* room) {
    if (SetField(_CardHolderLocation_Room, FRoom, room)) DoChange(nmChanged);
}

void TCardHolderLocationSet::InitMetadata() {
    RegisterClass<TCardHolderLocationSet, TModelSet>(_CardHolderLocationSet, "TCardHolderLocationSet");
}

TCardHolderLocationSet* TCardHolderLocationSet::Create(TModelObject* owner) {
    TCardHolderLocation::InitMetadata();
    return TModelSet::Create<TCardHolderLocationSet>(owner, _CardHolderLocation, false);
}

TCardHolderLocationSet::~TCardHolderLocationSet() {
    WindowNotifier().UnregisterEvent(this);
}

void TCardHolderLocationSet::FollowDeletions() {
    WindowNotifier().RegisterEvent(1u << nmDestroyed, _CardHolder, true, this);
    WindowNotifier().RegisterEvent(1u << nmDestroyed, _Room, true, this);
}

void TCardHolderLocationSet::Notification(TObject*, TNotificationMessage kind, TObject* object) {
    auto* deleted = dynamic_cast<TOBPersistent*>(object);
    // The started-transaction test also guarantees that the Delete calls below run inside a
    // transaction. A set that is itself being destroyed leaves its items alone.
    TOBStorage* storage = GetStorage();
    // Only a deletion of this client's own transaction: another client's deletion arrives together
    // with the deletion of the locations it made.
    if (kind != nmDestroyed || !deleted || !storage || deleted->GetStorage() != storage ||
        !storage->GetTransaction().GetStarted() || GetState() == osDestruction)
        return;
    if (auto* holder = dynamic_cast<TCardHolder*>(deleted)) {
        // Scans the items instead of asking the index, which knows just one location per holder
        // while duplicates may exist. Going from the end keeps the indexes still to be visited
        // valid after a Delete.
        for (int32_t i = GetCount() - 1; i >= 0; --i)
            if (TCardHolderLocation* location = GetLocationByIndex(i);
                location && location->FCardHolder == holder)
                Delete(i);
    } else if (auto* room = dynamic_cast<TRoom*>(deleted)) {
        DeleteLocationsByRoom(room);
    }
}

void TCardHolderLocationSet::IndexLocation(TCardHolderLocation* location) {
    if (!location || !location->FCardHolder) return;
    // Two clients placing a new holder at once leave two locations: the later placement counts.
    auto [it, added] = FIndex.emplace(location->FCardHolder, location);
    // With times 10.0 and 10.5 the index ends up at 10.5 whichever comes first; with equal times
    // the one indexed first stays.
    if (!added && it->second->FDateTime < location->FDateTime) it->second = location;
}

void TCardHolderLocationSet::BuildIndex() {
    FIndex.clear();
    for (int32_t i = 0; i < GetCount(); ++i)
        IndexLocation(GetLocationByIndex(i));
    FIndexBuilt = true;
}

TCardHolderLocation* TCardHolderLocationSet::GetLocationByCardHolder(const TCardHolder* holder) {
    if (!holder) return nullptr;
    // Lookups must come through here and not read FIndex directly, since its pointers may be out
    // of date while FIndexBuilt is false.
    if (!FIndexBuilt) BuildIndex();
    auto it = FIndex.find(holder);
    return it == FIndex.end() ? nullptr : it->second;
}

void TCardHolderLocationSet::SetCardHolderLocation(TCardHolder* holder, TRoom* room, double dateTime) {
    if (!holder) return;
    TCardHolderLocation* location = GetLocationByCardHolder(holder);
    if (!location) location = TCardHolderLocation::Create(this, holder);
    // With 100.50 stored, an event at 100.25 is dropped, while another at exactly 100.50 still
    // goes through and may change the room. A location just made has time 0, so an ordinary date
    // passes.
    if (location->FDateTime > dateTime) return;
    location->SetDateTime(dateTime);
    location->SetRoom(room);
}

void TCardHolderLocationSet::DeleteLocationsByCardHolders(TOBSet& holders) {
    for (int32_t i = GetCount() - 1; i >= 0; --i)
        if (TCardHolderLocation* location = GetLocationByIndex(i);
            location && location->FCardHolder && holders.IsContain(location->FCardHolder))
            Delete(i);
}

// A null room matches the locations outside every room, so a caller that means a real room must
// check it first, as Notification does.
void TCardHolderLocationSet::DeleteLocationsByRoom(const TRoom* room) {
    for (int32_t i = GetCount() - 1; i >= 0; --i)
        if (TCardHolderLocation* location = GetLocationByIndex(i); location && location->FRoom == room)
            Delete(i);
}

void TCardHolderLocationSet::DoModify(TOBPersistent* object, TOBSetModifyAction action) {
    if (auto* location = dynamic_cast<TCardHolderLocation*>(object); location && FIndexBuilt) {
        if (action == maAdd) {
            IndexLocation(location);
        } else {
            // Another location of the same holder (left by two clients) may stand in.
            auto it = FIndex.find(location->FCardHolder);
            // Removing a duplicate that the index does not point to leaves the index valid; only
            // the loss of the indexed one forces a rebuild.
            if (it != FIndex.end() && it->second == location) FIndexBuilt = false;
        }
    }
    TModelSet::DoModify(object, action);
}

void TCardHolderLocationSet::FieldChanged(int32_t fieldId) {
    TModelSet::FieldChanged(fieldId);
    // Loaded, changed by another client or brought back by a rollback: not told item by item.
    if (fieldId == _OBShortSet_Items || fieldId == _OBShortSet_Count) FIndexBuilt = false;
}

void InitializeCardHolderLocations() {
    // A model loaded anew starts without sightings: they name the objects of the model before.
    CardHolderLocationMonitor().Clear();
    // Registration comes before the next statement because the class id used there starts as -1.
    TCardHolderLocation::InitMetadata();
    CardHolderLocations = ProvideRootCollection<TCardHolderLocationSet>(
        _CardHolderLocation, [] { return TCardHolderLocationSet::Create(nullptr); });
    if (CardHolderLocations) CardHolderLocations->FollowDeletions();
}

} // namespace kord
