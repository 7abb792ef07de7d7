#pragma once
// An access exception pairs a day list with a one-day schedule: on the listed days the access right
// follows that schedule instead of its own. Each access right owns a set of them.
#include "core/model/ModelSet.h"

namespace kord {

class TDayList;
class TSchedule;

extern int32_t _AccessException;
extern int32_t _AccessException_DayList;
extern int32_t _AccessException_Schedule;
extern int32_t _AccessExceptionSet;

class TAccessException : public TModelObject {
public:
    static void InitMetadata();

    TDayList* GetDayList() const { return FDayList; }
    void SetDayList(TDayList* list);
    TSchedule* GetSchedule() const { return FSchedule; }
    // A schedule whose period is not 1 raises "One-day schedule must be specified"; none clears it.
    void SetSchedule(TSchedule* schedule);
    // Both references as they are, then the name.
    void Assign(TModelObject* source) override;

private:
    TDayList* FDayList = nullptr;
    TSchedule* FSchedule = nullptr;
};

class TAccessExceptionSet : public TModelSet {
public:
    static void InitMetadata();
    static TAccessExceptionSet* Create(TModelObject* owner, bool uniqueNames);

    TAccessException* GetAccessExceptions(int32_t index) const { return GetItemsAs<TAccessException>(index); }
};

} // namespace kord
