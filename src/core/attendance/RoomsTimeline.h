#pragma once
// Time lines per room with one universe: the working maps of the worktime calculator (stays,
// requirements, reasons, attendance). Rooms keep the order in which they got their line.
#include "core/model/Interval.h"
#include "core/time/TimeLine.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace kord {

class TRoom;

class TRoomsTimeline {
public:
    TRoomsTimeline() = default;
    TRoomsTimeline(const TRoomsTimeline&) = delete;
    TRoomsTimeline& operator=(const TRoomsTimeline&) = delete;

    const TInterval& GetUniversum() const { return FUniversum; }
    // On the object and on every line.
    void SetUniversum(const TInterval& universum);

    // The room's line, made empty with the universe when the room has none.
    TTimeLine& GetTimelineByRoom(TRoom* room);
    bool GetHasTimelineForRoom(const TRoom* room) const { return FIndex.contains(room); }
    // The room's line, or none.
    const TTimeLine* FindTimeline(const TRoom* room) const;
    void DeleteRoom(const TRoom* room);
    int32_t GetCount() const { return static_cast<int32_t>(FLines.size()); }
    // EAssertionFailed outside 0..count-1.
    TRoom* GetRoom(int32_t index) const;
    TTimeLine& GetTimeline(int32_t index) const;
    void Clear();

    // This object becomes a copy of the source (universe and lines).
    void Assign(const TRoomsTimeline& source);
    // Per room of other: own line ∪= other's line.
    void DisjunctionWith(const TRoomsTimeline& other);
    // Rooms that other lacks are deleted; per room of other: own line ∩= other's line.
    void ConjunctionWith(const TRoomsTimeline& other);
    // Per room of other that this object has: own line −= other's line.
    void SubtractionWith(const TRoomsTimeline& other);
    // Subtracted from every line.
    void RemoveInterval(const TInterval& interval);
    void RemoveTimeline(const TTimeLine& line);
    // A new line with the union of every room's line (empty, with the universe, without rooms).
    TTimeLinePtr DisjunctionForAllRooms() const;

private:
    struct TEntry {
        TRoom* Room;
        TTimeLinePtr Line;
    };
    void Reindex();

    TInterval FUniversum{0, 1};
    std::vector<TEntry> FLines;
    std::unordered_map<const TRoom*, size_t> FIndex;
};

} // namespace kord
