#pragma once
// An access right: a holder may pass one access point, or every point of an access-point group, under a
// schedule counted from a start date, optionally a limited number of times, with holiday exceptions.
#include "core/model/ModelSet.h"

#include <string>

namespace kord {

class TAccessPoint;
class TAccessExceptionSet;
class TSchedule;

extern int32_t _Access;
extern int32_t _Access_AccessPoint;
extern int32_t _Access_StartDate;
extern int32_t _Access_Schedule;
extern int32_t _Access_Exceptions;
extern int32_t _Access_ControlPassCount;
extern int32_t _Access_PassCount;
extern int32_t _AccessSet;

// What the pass counts say when passes are not limited.
inline constexpr uint16_t UnlimitedPassCount = 65535;

class TAccess : public TModelObject {
public:
    static void InitMetadata();

    TAccessPoint* GetAccessPoint() const { return FAccessPoint; }
    // The stored date; a weekly schedule counts from the next Sunday (a Sunday stays).
    double GetStartDate() const;
    double GetStoredStartDate() const { return FStartDate; }
    TSchedule* GetSchedule() const { return FSchedule; }
    TAccessExceptionSet* GetExceptions() const { return FExceptions; }
    bool GetControlPassCount() const { return FControlPassCount; }
    int32_t GetPassCount() const { return FPassCount; }

    void SetAccessPoint(TAccessPoint* point);
    // The date part; nothing while the schedule is weekly.
    void SetStartDate(double date);
    void SetSchedule(TSchedule* schedule);
    void SetControlPassCount(bool value);
    // Only 1 to 254.
    void SetPassCount(int32_t count);

    // "<point> - <schedule description>".
    std::string GetDescription() const;
    // False without a schedule (the out values stay untouched). Otherwise holidaySchedule is the
    // schedule of the last holiday-list exception, isEmpty tells that schedule and holiday schedule
    // are both empty, and the answer is loadEmpty or not isEmpty.
    bool ShouldBeLoaded(TSchedule*& holidaySchedule, bool loadEmpty, bool& isEmpty) const;

    // The point, dates, schedule, pass limit and copies of the exceptions, then the name.
    void Assign(TModelObject* source) override;

protected:
    // Starts today, one pass, no exceptions.
    void DoCreate(TModelSet* set, const std::string& name) override;
    void DoDestroy() override;

private:
    friend class TAccessSet;

    TAccessPoint* FAccessPoint = nullptr;
    double FStartDate = 0;
    TSchedule* FSchedule = nullptr;
    TAccessExceptionSet* FExceptions = nullptr;
    bool FControlPassCount = false;
    int32_t FPassCount = 1;
};

// The accesses of one group, in the operator's order.
class TAccessSet : public TModelSet {
public:
    static void InitMetadata();
    static TAccessSet* Create(TModelObject* owner);

    TAccess* GetAccess(int32_t index) const { return GetItemsAs<TAccess>(index); }
    // The first access for exactly the point, or a new one for it.
    TAccess* AddAccessPoint(TAccessPoint* point);
    // The first access for exactly the point; none without one.
    TAccess* GetAccessByPoint(const TAccessPoint* point) const;
    // Deletes the first access for the point.
    void RemoveAccessPoint(const TAccessPoint* point);
};

} // namespace kord
