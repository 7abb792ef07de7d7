#pragma once
// Lists of days on which an access right follows an exception schedule instead of its own. The one kind
// the system itself knows is the holiday list (THolidaysList).
#include "core/model/ModelSet.h"

namespace kord {

class THolidaysList;

extern int32_t _DayList;
extern int32_t _DayListSet;

// The common base of day lists; no fields of its own.
class TDayList : public TModelObject {
public:
    static void InitMetadata();
};

class TDayListSet : public TModelSet {
public:
    static void InitMetadata();
    static TDayListSet* Create(TModelObject* owner, bool uniqueNames);

    TDayList* GetDayLists(int32_t index) const { return GetItemsAs<TDayList>(index); }
    // The first holiday list of the set; none without one.
    THolidaysList* GetHolidaysList() const;
};

// The root collection of day lists (names not unique); none before the root is initialised.
extern TDayListSet* DayLists;
// Finds the collection in the root, or creates it; an empty collection gets the holiday list
// "Holidays". Registered with the root at load time.
void InitializeDayListCollections();

} // namespace kord
