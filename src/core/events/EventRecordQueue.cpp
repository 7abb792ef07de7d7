#include "core/events/EventRecordQueue.h"

#include <cmath>

namespace kord {

namespace {

constexpr double UnixEpoch = 25569.0; // 1970-01-01 as a date-time

// Unix milliseconds: records equal to the millisecond fall into the same second.
int64_t Milliseconds(double dateTime) {
    return std::llround((dateTime - UnixEpoch) * 86400000.0);
}

int64_t UnixSeconds(double dateTime) {
    const int64_t ms = Milliseconds(dateTime);
    return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

} // namespace

bool SameEventRecord(const TEventRecord& a, const TEventRecord& b) {
    return Milliseconds(a.DateTime) == Milliseconds(b.DateTime) && a.Device == b.Device && a.Code == b.Code &&
           a.CardCode == b.CardCode && a.Aux == b.Aux;
}

// The ring grows as records come: every client has one, and most never see a controller event.
TEventRecordQueue::TEventRecordQueue() = default;

void TEventRecordQueue::PushRecord(const TEventRecord& record) {
    FIndex = FIndex + 1 > RecordCount - 1 ? 0 : FIndex + 1;
    if (static_cast<size_t>(FIndex) >= FRecords.size()) FRecords.resize(static_cast<size_t>(FIndex) + 1);
    TSlot& slot = FRecords[static_cast<size_t>(FIndex)];
    if (slot.Used) FKeys.erase({UnixSeconds(slot.Record.DateTime), FIndex});
    slot.Record = record;
    slot.Used = true;
    FKeys.insert({UnixSeconds(record.DateTime), FIndex});
}

bool TEventRecordQueue::ContainsRecord(const TEventRecord& record) const {
    const int64_t second = UnixSeconds(record.DateTime);
    for (auto key = FKeys.lower_bound({second, 0}); key != FKeys.end() && key->first == second; ++key)
        if (SameEventRecord(FRecords[static_cast<size_t>(key->second)].Record, record)) return true;
    return false;
}

} // namespace kord
