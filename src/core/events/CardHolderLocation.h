#pragma once
// Where each cardholder was last placed: the room (none: outside every room) and when. The access
// events move holders; the personnel-location window lets an operator move them by hand. A holder's
// location is made on its first placement and goes when the holder or the room is deleted.
#include "core/model/ModelSet.h"

#include <unordered_map>

namespace kord {

class TCardHolder;
class TRoom;

extern int32_t _CardHolderLocation;
extern int32_t _CardHolderLocation_CardHolder;
extern int32_t _CardHolderLocation_DateTime;
extern int32_t _CardHolderLocation_Room;
extern int32_t _CardHolderLocationSet;

class TCardHolderLocationSet;

class TCardHolderLocation : public TModelObject {
public:
    static void InitMetadata();

    TCardHolder* GetCardHolder() const { return FCardHolder; }
    double GetDateTime() const { return FDateTime; }
    TRoom* GetRoom() const { return FRoom; }
    void SetDateTime(double value);
    void SetRoom(TRoom* room);

private:
    friend class TCardHolderLocationSet;

    // A new location of the holder in the set; the holder is known before the set indexes it.
    static TCardHolderLocation* Create(TCardHolderLocationSet* set, TCardHolder* holder);

    TCardHolder* FCardHolder = nullptr;
    double FDateTime = 0;
    TRoom* FRoom = nullptr;
};

// Follows the deletion of holders and rooms in its storage's transactions, so that a deleted holder or
// room takes its locations with it in the same transaction.
class TCardHolderLocationSet : public TModelSet, public IWindowNotificationHandler {
public:
    static void InitMetadata();
    static TCardHolderLocationSet* Create(TModelObject* owner);
    ~TCardHolderLocationSet() override;

    // Starts following deletions (the root initialization procedure calls it).
    void FollowDeletions();
    void Notification(TObject* sender, TNotificationMessage kind, TObject* object) override;

    TCardHolderLocation* GetLocationByIndex(int32_t index) const {
        return GetItemsAs<TCardHolderLocation>(index);
    }
    // The holder's location, or none.
    TCardHolderLocation* GetLocationByCardHolder(const TCardHolder* holder);
    // Places the holder in the room (none: outside) at the time, making its location when it has none.
    // An older placement never overwrites a newer one.
    void SetCardHolderLocation(TCardHolder* holder, TRoom* room, double dateTime);
    // Deletes the locations of the set's members, resp. those in the room.
    void DeleteLocationsByCardHolders(TOBSet& holders);
    void DeleteLocationsByRoom(const TRoom* room);

    void FieldChanged(int32_t fieldId) override;

protected:
    void DoModify(TOBPersistent* object, TOBSetModifyAction action) override;

private:
    // Built on first use after the items changed other than one by one (loading, another client's
    // change, a rollback).
    void BuildIndex();
    void IndexLocation(TCardHolderLocation* location);

    std::unordered_map<const TCardHolder*, TCardHolderLocation*> FIndex;
    bool FIndexBuilt = false;
};

// The root collection of locations; none before the unit is initialised.
extern TCardHolderLocationSet* CardHolderLocations;

// The root initialization procedure: finds or creates CardHolderLocations, and forgets the holders
// the monitor saw at doors.
void InitializeCardHolderLocations();

} // namespace kord
