#pragma once
// What the worktime calculator computes for one person: fifteen time lines and six per-room maps,
// all over the calculation interval.
#include "core/attendance/RoomsTimeline.h"

#include <array>

namespace kord {

enum TWorktimeArrayTimeline : uint8_t {
    watHoursWorked,
    watHoursWorkedWithException,
    watComingLater,
    watAbsence,
    watTruancy,
    watLeavingLater,
    watAbsenceForException,
    watAbsenceReasoned,
    watComingEarly,
    watLeavingEarly,
    watOvertimeForException,
    watOvertimeReasoned,
    watAbsenceUnreasonedTotal,
    watOvertimeUnreasonedTotal,
    watAttendanceTotal
};
inline constexpr size_t WorktimeArrayTimelineCount = 15;

enum TWorktimeArrayRoomsTimeline : uint8_t {
    warWorktimeForRooms,
    warWorktimeForRoomGroups,
    warOvertimeExceptions,
    warAbsenceExceptions,
    warAttendanceExceptions,
    warAttendance
};
inline constexpr size_t WorktimeArrayRoomsTimelineCount = 6;

class TWorktimeArray {
public:
    TWorktimeArray();
    TWorktimeArray(const TWorktimeArray&) = delete;
    TWorktimeArray& operator=(const TWorktimeArray&) = delete;

    const TInterval& GetUniversum() const { return FUniversum; }
    // On all 21 members.
    void SetUniversum(const TInterval& universum);
    TTimeLine& GetTimeline(TWorktimeArrayTimeline index) const { return *FTimelines[index]; }
    TRoomsTimeline& GetRoomsTimeline(TWorktimeArrayRoomsTimeline index) { return FRooms[index]; }
    const TRoomsTimeline& GetRoomsTimeline(TWorktimeArrayRoomsTimeline index) const { return FRooms[index]; }
    // The owning slot of a line, for the steps that hand lines to other engines and take them back.
    TTimeLinePtr& TimelineSlot(TWorktimeArrayTimeline index) { return FTimelines[index]; }

private:
    TInterval FUniversum{0, 1};
    std::array<TTimeLinePtr, WorktimeArrayTimelineCount> FTimelines;
    std::array<TRoomsTimeline, WorktimeArrayRoomsTimelineCount> FRooms;
};

} // namespace kord
