#pragma once
// One part of the event-log chain: its database part, the span of the events it holds and an estimate
// of its size, read from the database when first needed and kept up to date as events are added.
#include <cstddef>
#include <cstdint>

namespace kord {

class TOBDatabasePart;
class THardwareEvent;

class TADOEventLog {
public:
    // What a new event adds to the estimate beside its comment.
    static constexpr int64_t EventSizeEstimate = 225;

    explicit TADOEventLog(TOBDatabasePart& part) : FPart(&part) {}

    TOBDatabasePart& GetPart() const { return *FPart; }
    // Loads the span and the size once.
    void EventsIntervalNeeded();
    // The earliest and latest event time (0 for an empty part), loaded first when needed.
    void GetEventsInterval(double& start, double& finish);
    double GetStart() const { return FStart; }
    double GetFinish() const { return FFinish; }
    bool GetIntervalLoaded() const { return FIntervalLoaded; }
    int64_t GetEstimatedSize() const { return FEstimatedSize; }
    // Whole megabytes of the estimate, loaded first when needed.
    int64_t GetFileSizeMB();
    void LoadEventsInterval();
    // The estimate becomes the part's reserved size.
    void ReloadEstimatedFileSize();
    // Binds the event to the part (the save writes it there) and counts it in.
    void RegisterEvent(THardwareEvent* event);
    // Counts an event written directly into the part.
    void AddEvent(double dateTime, size_t commentLength);

private:
    TOBDatabasePart* FPart;
    double FStart = 0;
    double FFinish = 0;
    bool FIntervalLoaded = false;
    int64_t FEstimatedSize = 0;
};

} // namespace kord
