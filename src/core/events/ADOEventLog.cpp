/*
 * Keeps the time span and estimated size of one log part in memory, so that they need not be
 * queried for each event. The first request for either loads both from the database part; from
 * then on AddEvent widens the span and raises the estimate.
 */
#include "core/events/ADOEventLog.h"

#include "core/database/sql/SqliteConnection.h"
#include "core/database/storage/DetachedParts.h"
#include "core/database/storage/OBDatabasePart.h"
#include "core/events/HardwareEvent.h"

#include <algorithm>
#include <memory>

namespace kord {

void TADOEventLog::EventsIntervalNeeded() {
    if (FIntervalLoaded) return;
    LoadEventsInterval();
    ReloadEstimatedFileSize();
    // Set last: if loading throws, the flag stays false and the next request tries again.
    FIntervalLoaded = true;
}

void TADOEventLog::GetEventsInterval(double& start, double& finish) {
    EventsIntervalNeeded();
    start = FStart;
    finish = FFinish;
}

int64_t TADOEventLog::GetFileSizeMB() {
    EventsIntervalNeeded();
    // Whole division drops the remainder: 3,000,000 bytes give 2.
    return FEstimatedSize / (1024 * 1024);
}

void TADOEventLog::LoadEventsInterval() {
    const TMetadata& metadata = FPart->GetMetadata();
    const std::string column = metadata.GetFullColumnNameForField(_HardwareEvent, _CommonEvent_DateTime);
    // SQLite attaches only the newest parts to the storage's connection: an older one is read on a
    // connection of its own (the age check looks at exactly those).
    TSqlConnection* connection = &FPart->GetConnection();
    // Declared before the reader so that it is destroyed after it; the reader's connection must
    // outlive it.
    std::unique_ptr<TSqlConnection> own;
    if (auto* sqlite = dynamic_cast<TSqliteConnection*>(connection);
        sqlite && !sqlite->IsAttached(FPart->GetName())) {
        own = TDetachedParts::OpenReadConnection(sqlite->GetMainFileName(), {FPart->GetName()});
        connection = own.get();
    }
    auto reader = connection->Query("SELECT min(" + column + "), max(" + column + ") FROM " +
                                    metadata.GetTableNameForClass(_HardwareEvent));
    // Over an empty table min and max still return one row, with both values null, so the zeros
    // set here remain and mark the part as empty.
    FStart = FFinish = 0;
    if (reader->Next()) {
        if (!reader->IsNull(0)) FStart = reader->GetDouble(0);
        if (!reader->IsNull(1)) FFinish = reader->GetDouble(1);
    }
}

void TADOEventLog::ReloadEstimatedFileSize() {
    // The 64-bit factor matters from 2048 MB on, which is 2,147,483,648 bytes, one more than a
    // signed 32-bit integer holds.
    FEstimatedSize = FPart->GetFileSizeMB() * int64_t{1024 * 1024};
}

void TADOEventLog::RegisterEvent(THardwareEvent* event) {
    FPart->BindObject(event);
    AddEvent(event->GetDateTime(), event->GetComment().size());
}

void TADOEventLog::AddEvent(double dateTime, size_t commentLength) {
    if (!FIntervalLoaded) return;
    // An empty part has no span yet: its first event starts it.
    const bool empty = FStart == 0 && FFinish == 0;
    // Without the empty case, min would hold the start at 0. With a span of 10 to 20, an event at
    // 25 with a 30-byte comment moves the finish to 25 and adds 255 bytes.
    FStart = empty ? dateTime : std::min(FStart, dateTime);
    FFinish = empty ? dateTime : std::max(FFinish, dateTime);
    FEstimatedSize += EventSizeEstimate + static_cast<int64_t>(commentLength);
}

} // namespace kord
