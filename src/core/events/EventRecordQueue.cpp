#include "core/events/EventRecordQueue.h"

#include <cmath>
#include <limits>

namespace kord {

namespace {

constexpr double UnixEpoch = 25569.0; // 1970-01-01 as a date-time

// Unix milliseconds: records equal to the millisecond fall into the same second.
int64_t Milliseconds(double dateTime) {
    return std::llround((dateTime - UnixEpoch) * 86400000.0);
}

std::tuple<int64_t, int32_t, int32_t, int32_t> RecordKey(const TEventRecord& record, int32_t slot) {
    return {Milliseconds(record.DateTime), record.Code, record.Aux, slot};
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
    if (slot.Used) FKeys.erase(RecordKey(slot.Record, FIndex));
    slot.Record = record;
    slot.Used = true;
    FKeys.insert(RecordKey(record, FIndex));
}

bool TEventRecordQueue::ContainsRecord(const TEventRecord& record) const {
    const auto first = RecordKey(record, std::numeric_limits<int32_t>::min());
    for (auto key = FKeys.lower_bound(first);
         key != FKeys.end() && std::get<0>(*key) == std::get<0>(first) && std::get<1>(*key) == record.Code &&
         std::get<2>(*key) == record.Aux;
         ++key)
        if (SameEventRecord(FRecords[static_cast<size_t>(std::get<3>(*key))].Record, record)) return true;
    return false;
}

} // namespace kord
