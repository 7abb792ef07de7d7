/*
 * Creates the array's lines at construction, so that later calls can dereference them unchecked,
 * and moves lines and per-room maps to one universe together.
 */
#include "core/attendance/WorktimeArray.h"

namespace kord {

TWorktimeArray::TWorktimeArray() {
    for (TTimeLinePtr& line : FTimelines)
        line = TTimeLine::CreateDetached(FUniversum);
}

void TWorktimeArray::SetUniversum(const TInterval& universum) {
    FUniversum = universum;
    for (TTimeLinePtr& line : FTimelines)
        line->SetUniversum(universum);
    for (TRoomsTimeline& rooms : FRooms)
        rooms.SetUniversum(universum);
}

} // namespace kord
