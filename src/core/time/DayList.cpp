/*
 * Registers the day list classes and keeps the global DayLists in step with the root. The root
 * initialization object is given one callback that finds or creates the collection and another
 * that resets the pointer.
 */
#include "core/time/DayList.h"

#include "core/model/ModelStrings.h"
#include "core/model/Root.h"
#include "core/time/HolidaysList.h"

namespace kord {

int32_t _DayList = -1;
int32_t _DayListSet = -1;

TDayListSet* DayLists = nullptr;

static TAutoInitMetadata<TDayList> DayListMetadata;
static TAutoInitMetadata<TDayListSet> DayListSetMetadata;
static TRootInitialization DayListCollectionsInitialization(InitializeDayListCollections,
                                                            [] { DayLists = nullptr; });

void TDayList::InitMetadata() {
    RegisterModelClass<TDayList, TModelObject>(_DayList, "TDayList");
}

void TDayListSet::InitMetadata() {
    RegisterClass<TDayListSet, TModelSet>(_DayListSet, "TDayListSet");
}

TDayListSet* TDayListSet::Create(TModelObject* owner, bool uniqueNames) {
    TDayList::InitMetadata();
    return TModelSet::Create<TDayListSet>(owner, _DayList, uniqueNames);
}

THolidaysList* TDayListSet::GetHolidaysList() const {
    // The set may hold day lists of other kinds; the search stops at the first item that is a
    // holiday list.
    for (int32_t i = 0; i < GetCount(); ++i)
        if (auto* list = GetItemsAs<THolidaysList>(i)) return list;
    return nullptr;
}

void InitializeDayListCollections() {
    DayLists =
        ProvideRootCollection<TDayListSet>(_DayList, [] { return TDayListSet::Create(nullptr, false); });
    // Only an empty collection is filled, so running this again over a filled one adds no second
    // list.
    if (DayLists->GetCount() == 0) TModelObject::Create<THolidaysList>(DayLists, ModelString(sHolidays));
}

} // namespace kord
