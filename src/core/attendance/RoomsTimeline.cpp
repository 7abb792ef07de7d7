/*
 * Keeps one time line per room in FLines, in the order of arrival, and finds a room's position
 * through the hash map FIndex. GetTimelineByRoom is the one place that adds a room, and the
 * merging methods build on it. Positions shift when an entry goes, so DeleteRoom and
 * ConjunctionWith call Reindex before another lookup takes place.
 */
#include "core/attendance/RoomsTimeline.h"

#include "rtl/Exception.h"

namespace kord {

void TRoomsTimeline::SetUniversum(const TInterval& universum) {
    FUniversum = universum;
    for (TEntry& entry : FLines)
        entry.Line->SetUniversum(universum);
}

TTimeLine& TRoomsTimeline::GetTimelineByRoom(TRoom* room) {
    auto found = FIndex.find(room);
    if (found != FIndex.end()) return *FLines[found->second].Line;
    // The size before the push is the position the new entry gets: with two rooms present the
    // index stores 2. The line sits behind its own pointer, so a reference handed out earlier
    // stays valid when FLines grows.
    FIndex.emplace(room, FLines.size());
    FLines.push_back({room, TTimeLine::CreateDetached(FUniversum)});
    return *FLines.back().Line;
}

const TTimeLine* TRoomsTimeline::FindTimeline(const TRoom* room) const {
    auto found = FIndex.find(room);
    return found == FIndex.end() ? nullptr : FLines[found->second].Line.get();
}

void TRoomsTimeline::DeleteRoom(const TRoom* room) {
    auto found = FIndex.find(room);
    if (found == FIndex.end()) return;
    FLines.erase(FLines.begin() + static_cast<std::ptrdiff_t>(found->second));
    Reindex();
}

TRoom* TRoomsTimeline::GetRoom(int32_t index) const {
    if (index < 0 || index >= GetCount()) throw EAssertionFailed("Room index out of range");
    return FLines[static_cast<size_t>(index)].Room;
}

TTimeLine& TRoomsTimeline::GetTimeline(int32_t index) const {
    if (index < 0 || index >= GetCount()) throw EAssertionFailed("Room index out of range");
    return *FLines[static_cast<size_t>(index)].Line;
}

void TRoomsTimeline::Clear() {
    FLines.clear();
    FIndex.clear();
}

void TRoomsTimeline::Assign(const TRoomsTimeline& source) {
    // Clear would empty the source as well if both were the same object.
    if (&source == this) return;
    Clear();
    FUniversum = source.FUniversum;
    for (const TEntry& entry : source.FLines)
        GetTimelineByRoom(entry.Room).DisjunctionWith(*entry.Line);
}

void TRoomsTimeline::DisjunctionWith(const TRoomsTimeline& other) {
    for (const TEntry& entry : other.FLines)
        GetTimelineByRoom(entry.Room).DisjunctionWith(*entry.Line);
}

void TRoomsTimeline::ConjunctionWith(const TRoomsTimeline& other) {
    std::vector<TEntry> kept;
    for (TEntry& entry : FLines)
        if (other.GetHasTimelineForRoom(entry.Room)) kept.push_back(std::move(entry));
    // The index still holds the old positions here, so it is rebuilt before GetTimelineByRoom
    // looks anything up. A room that only other has gets a new empty line below, and the
    // intersection leaves it empty.
    FLines = std::move(kept);
    Reindex();
    for (const TEntry& entry : other.FLines)
        GetTimelineByRoom(entry.Room).ConjunctionWith(*entry.Line);
}

void TRoomsTimeline::SubtractionWith(const TRoomsTimeline& other) {
    for (TEntry& entry : FLines)
        if (const TTimeLine* line = other.FindTimeline(entry.Room)) entry.Line->SubtractionWith(*line);
}

void TRoomsTimeline::RemoveInterval(const TInterval& interval) {
    if (interval.Start >= interval.Finish) return;
    for (TEntry& entry : FLines)
        entry.Line->SubtractionWith(interval);
}

void TRoomsTimeline::RemoveTimeline(const TTimeLine& line) {
    for (TEntry& entry : FLines)
        entry.Line->SubtractionWith(line);
}

TTimeLinePtr TRoomsTimeline::DisjunctionForAllRooms() const {
    TTimeLinePtr result = TTimeLine::CreateDetached(FUniversum);
    for (const TEntry& entry : FLines)
        result->DisjunctionWith(*entry.Line);
    return result;
}

void TRoomsTimeline::Reindex() {
    FIndex.clear();
    for (size_t i = 0; i < FLines.size(); ++i)
        FIndex.emplace(FLines[i].Room, i);
}

} // namespace kord
