#pragma once
// The keys of the controller events inserted last, to refuse the same event reported twice (a
// controller that sends a record again after a lost acknowledgement). A fixed ring of RecordCount
// slots: a record is forgotten after RecordCount newer ones. Lookups go by the record's millisecond,
// code and aux, so a burst of records of one second is not walked record by record.
#include <cstdint>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace kord {

class TDevice;

struct TEventRecord {
    double DateTime = 0;
    TDevice* Device = nullptr;
    int32_t Code = 0;
    std::string CardCode;
    int32_t Aux = 0;
};

// Same time to the millisecond, same device, code, card code and aux.
bool SameEventRecord(const TEventRecord& a, const TEventRecord& b);

class TEventRecordQueue {
public:
    static constexpr int32_t RecordCount = 100000;

    TEventRecordQueue();

    // Into the slot after the one written last (1 first, 0 after RecordCount - 1), forgetting the
    // record that slot held.
    void PushRecord(const TEventRecord& record);
    bool ContainsRecord(const TEventRecord& record) const;
    // The slot written last.
    int32_t GetIndex() const { return FIndex; }

private:
    struct TSlot {
        TEventRecord Record;
        bool Used = false;
    };

    std::vector<TSlot> FRecords;
    int32_t FIndex = 0;
    // (Unix millisecond of the record, code, aux, slot), in that order.
    std::set<std::tuple<int64_t, int32_t, int32_t, int32_t>> FKeys;
};

} // namespace kord
