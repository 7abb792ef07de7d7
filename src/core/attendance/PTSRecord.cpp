/*
 * Keeps the time-sheet ledger as stored objects. A record adds up the elapsed time of one type for
 * an employee and date: Open starts a running interval, and Close adds it to the duration. A
 * progress object stores the last processing time and event id. One table of default types
 * supplies the codes used by new records, by the lookup of types and by the enumerator's filter.
 * Records read through the enumerator can be loaded into an array with one slot per type, which
 * the functions at the end query for a given moment.
 */
#include "core/attendance/PTSRecord.h"

#include "core/attendance/ElapsedTime.h"
#include "core/database/storage/OBADOQuery.h"
#include "core/events/HardwareEvent.h"
#include "core/personnel/CardHolder.h"

#include <cmath>
#include <mutex>
#include <vector>

namespace kord {

// These ids are -1 until the InitMetadata of their class has run, so code that needs one calls
// InitMetadata first.
int32_t _PTSRecordType = -1;
int32_t _PTSRecordType_Symbol = -1;
int32_t _PTSRecordType_Code = -1;
int32_t _PTSRecord = -1;
int32_t _PTSRecord_Employee = -1;
int32_t _PTSRecord_LastIntervalStart = -1;
int32_t _PTSRecord_Duration = -1;
int32_t _PTSRecord_RecordTypeCode = -1;
int32_t _PTSRecord_RecordDate = -1;
int32_t _PTSProgress = -1;
int32_t _PTSProgress_LastProcessingTime = -1;
int32_t _PTSProgress_LastEventId = -1;

namespace {

struct TDefaultRecordType {
    uint16_t Code;
    const char* Symbol;
    const char* Description;
};

// The order matters: Entry looks up by index, while CodeToIndex turns a code straight into an
// index. Entry i must therefore keep code i for 1 to 9.
const TDefaultRecordType DefaultRecordTypes[PTSRTIndexCount] = {
    {PTSNoTypeCode, "", ""},        {1, "tw", "Time worked"},
    {2, "fa", "Failure to appear"}, {3, "d", "Delay"},
    {4, "l", "Lateness"},           {5, "t", "Truancy"},
    {6, "ar", "Absence reasoned"},  {7, "au", "Absence unreasoned"},
    {8, "el", "Early leaving"},     {9, "ow", "Overtime worked"},
};

const TDefaultRecordType& Entry(TPTSRTIndex index) {
    const auto i = static_cast<size_t>(index);
    // An index outside the table, a negative one included (it becomes a huge size_t), gets the
    // entry without a type.
    return DefaultRecordTypes[i < PTSRTIndexCount ? i : 0];
}

} // namespace

uint16_t DefaultRecordTypeCode(TPTSRTIndex index) {
    return Entry(index).Code;
}

const char* DefaultRecordTypeSymbol(TPTSRTIndex index) {
    return Entry(index).Symbol;
}

std::string DefaultRecordTypeDescription(TPTSRTIndex index) {
    return Entry(index).Description;
}

static TAutoInitMetadata<TPTSRecordType> PTSRecordTypeMetadata;
static TAutoInitMetadata<TPTSRecord> PTSRecordMetadata;
static TAutoInitMetadata<TPTSProgress> PTSProgressMetadata;
void TPTSRecordType::InitMetadata() {
    RegisterModelClass<TPTSRecordType, TModelObject>(_PTSRecordType, "TPTSRecordType")
        .String(_PTSRecordType_Symbol, &TPTSRecordType::FSymbol, "FSymbol")
        .Word(_PTSRecordType_Code, &TPTSRecordType::FCode, "FCode")
        .LoadOnDemandOnly();
}

// Returns the first type in the storage that has the index's default code, or null when there is
// none. A type whose code was changed is no longer found under its old index.
TPTSRecordType* TPTSRecordType::GetDefaultRecordType(TOBStorage& storage, TPTSRTIndex index) {
    if (index == priUnused) return nullptr;
    TPTSRecordTypeEnumerator types(storage);
    while (types.MoveNext())
        if (types.GetCurrentRecordType()->GetCode() == DefaultRecordTypeCode(index))
            return types.GetCurrentRecordType();
    return nullptr;
}

TPTSRTIndex TPTSRecordType::CodeToIndex(uint16_t code) {
    // Code 9 gives index 9; 0, 10 and anything above give priUnused.
    return code >= 1 && code <= 9 ? static_cast<TPTSRTIndex>(code) : priUnused;
}

void TPTSRecordType::SetSymbol(const std::string& value) {
    if (SetField(_PTSRecordType_Symbol, FSymbol, value)) DoChange(nmChanged);
}

void TPTSRecordType::SetCode(uint16_t value) {
    if (SetField(_PTSRecordType_Code, FCode, value)) DoChange(nmChanged);
}

// Adds the default types whose codes the storage lacks. A type already there keeps its symbol and
// description, and a second run creates nothing.
void InitializeDefaultRecordTypes(TOBStorage& storage) {
    bool found[PTSRTIndexCount] = {};
    {
        // The enumerator has a block of its own, so it is gone before the loop below creates
        // objects in the storage it reads.
        TPTSRecordTypeEnumerator types(storage);
        while (types.MoveNext())
            found[TPTSRecordType::CodeToIndex(types.GetCurrentRecordType()->GetCode())] = true;
    }
    for (int32_t i = 1; i < PTSRTIndexCount; ++i) {
        if (found[i]) continue;
        const auto index = static_cast<TPTSRTIndex>(i);
        auto* type =
            TModelObject::CreateInStorage<TPTSRecordType>(&storage, DefaultRecordTypeDescription(index));
        type->SetSymbol(DefaultRecordTypeSymbol(index));
        type->SetCode(DefaultRecordTypeCode(index));
    }
}

void TPTSRecord::InitMetadata() {
    // The employee field refers to this class, so its metadata comes first.
    TCardHolder::InitMetadata();
    RegisterClass<TPTSRecord, TOBPersistent>(_PTSRecord, "TPTSRecord")
        .Object<TCardHolder>(_PTSRecord_Employee, &TPTSRecord::FEmployee, "FEmployee")
        .DateTime(_PTSRecord_LastIntervalStart, &TPTSRecord::FLastIntervalStart, "FLastIntervalStart")
        .Double(_PTSRecord_Duration, &TPTSRecord::FDuration, "FDuration")
        .Word(_PTSRecord_RecordTypeCode, &TPTSRecord::FRecordTypeCode, "FRecordTypeCode")
        .DateTime(_PTSRecord_RecordDate, &TPTSRecord::FRecordDate, "FRecordDate")
        .LoadOnDemandOnly();
}

// The new record goes into the employee's storage, or into none when there is no employee.
TPTSRecord* TPTSRecord::Create(TPTSRTIndex index, TCardHolder* employee, double recordDate) {
    return New<TPTSRecord>(employee ? employee->GetStorage() : nullptr, [&](TPTSRecord& record) {
        record.FEmployee = employee;
        record.FRecordTypeCode = DefaultRecordTypeCode(index);
        record.FRecordDate = recordDate;
    });
}

void TPTSRecord::SetEmployee(TCardHolder* value) {
    SetField(_PTSRecord_Employee, FEmployee, value);
}

// Date-times equal within half a millisecond are the same moment.
static bool SameRecordMoment(double a, double b) {
    // Date-times count days, and a day has 86400000 milliseconds.
    return std::abs(a - b) < 0.5 / 86400000.0;
}

void TPTSRecord::SetLastIntervalStart(double value) {
    // Close stores 0 as the start of a closed record, so a step between positive and non-positive
    // is written however small it is; the tolerance alone would swallow it.
    if (SameRecordMoment(value, FLastIntervalStart) && (value > 0) == (FLastIntervalStart > 0)) return;
    BeforeChange(_PTSRecord_LastIntervalStart);
    FLastIntervalStart = value;
}

void TPTSRecord::SetDuration(double value) {
    SetField(_PTSRecord_Duration, FDuration, value);
}

void TPTSRecord::SetRecordTypeCode(uint16_t value) {
    SetField(_PTSRecord_RecordTypeCode, FRecordTypeCode, value);
}

void TPTSRecord::SetRecordDate(double value) {
    if (SameRecordMoment(value, FRecordDate)) return;
    BeforeChange(_PTSRecord_RecordDate);
    FRecordDate = value;
}

void TPTSRecord::Open(double t) {
    // A record already open keeps its earlier start, so opening it twice loses no time.
    if (!IsOpened()) SetLastIntervalStart(t);
}

void TPTSRecord::Close(double t) {
    if (!IsOpened()) return;
    // The duration is taken before the start is reset, because it is measured from that start.
    // Opened at 22:00 and closed at 6:00, a record gains 8/24 of a day, but 7/24 in the night the
    // clocks go forward. A moment before the start would reduce the duration.
    SetDuration(FDuration + ElapsedDays(FLastIntervalStart, t));
    SetLastIntervalStart(0);
}

double TPTSRecord::CalculateDuration(double now) const {
    // The running part is added to the result only; the record stays open and unchanged. With 0.25
    // stored and an interval open since 12:00, 18:00 gives 0.5 on a day without a clock change.
    return IsOpened() ? FDuration + ElapsedDays(FLastIntervalStart, now) : FDuration;
}

void TPTSProgress::InitMetadata() {
    THardwareEvent::InitMetadata();
    RegisterClass<TPTSProgress, TOBPersistent>(_PTSProgress, "TPTSProgress")
        .DateTime(_PTSProgress_LastProcessingTime, &TPTSProgress::FLastProcessingTime, "FLastProcessingTime")
        .ObjectId<THardwareEvent>(_PTSProgress_LastEventId, &TPTSProgress::FLastEventId, "FLastEventId")
        .LoadOnDemandOnly();
}

TPTSProgress* TPTSProgress::Create(TOBStorage* storage, double lastProcessingTime, int64_t lastEventId) {
    return New<TPTSProgress>(storage, [&](TPTSProgress& progress) {
        progress.FLastProcessingTime = lastProcessingTime;
        progress.FLastEventId = TObjectId{lastEventId};
    });
}

TPTSProgress* TPTSProgress::Find(TOBStorage& storage) {
    // The comma expression registers the class before its id is read.
    TObjectEnumerator progress(storage, (InitMetadata(), _PTSProgress));
    if (!progress.MoveNext()) return nullptr;
    auto* found = progress.GetCurrentAs<TPTSProgress>();
    // The found object gets a reference of its own, which passes to the caller.
    TOBPersistent::Get(found);
    return found;
}

void TPTSProgress::SetLastProcessingTime(double value) {
    SetField(_PTSProgress_LastProcessingTime, FLastProcessingTime, value);
}

void TPTSProgress::SetLastEventId(int64_t value) {
    SetField(_PTSProgress_LastEventId, FLastEventId, TObjectId{value});
}

void TPTSRecordArray::Put(TPTSRecord* record) {
    if (!record) return;
    const TPTSRTIndex index = record->GetRecordType();
    TPTSRecord*& slot = FRecords[static_cast<size_t>(index)];
    // The new reference is taken before the old one is released: when the same record is put
    // again, releasing first could drop its last reference.
    record->Get();
    TOBPersistent::Unget(slot);
    slot = record;
}

void TPTSRecordArray::Clear() {
    for (TPTSRecord*& record : FRecords)
        TOBPersistent::UngetAndNil(record);
}

namespace {

// The later end of the interval moved to the end of its day (unless it is FutureInfinity), the
// direction kept.
TInterval RecordSelectionInterval(TInterval interval) {
    const bool reversed = interval.Finish < interval.Start;
    double& later = reversed ? interval.Start : interval.Finish;
    // A finish of 45000.25 becomes one millisecond before 45001, so records dated later that day
    // are still selected. In a reversed interval it is the start that moves.
    if (later < FutureInfinity) later = std::floor(later) + 1 - 1.0 / 86400000;
    return interval;
}

} // namespace

// A negative dateFieldId applies the interval to the record date; any other value names the date
// field to use instead.
TPTSRecordEnumerator::TPTSRecordEnumerator(TOBStorage& storage, const TCardHolder* employee,
                                           const TInterval& interval, TPTSRTIndexSet types, int32_t limit,
                                           int32_t dateFieldId)
    : TObjectEnumerator(storage, (TPTSRecord::InitMetadata(), _PTSRecord),
                        dateFieldId < 0 ? _PTSRecord_RecordDate : dateFieldId),
      FEmployeeId(TOBPersistent::GetPersistentObjectId(employee)), FTypes(types), FLimit(limit) {
    SetInterval(RecordSelectionInterval(interval));
}

void TPTSRecordEnumerator::Reset() {
    TObjectEnumerator::Reset();
    // The conditions are added anew after each base Reset; an empty employee id leaves the
    // employee unrestricted.
    if (!FEmployeeId.IsEmpty())
        Where(TSqlCondition::Field(_PTSRecord_Employee, soEqual, TSqlValue(FEmployeeId.Value)));
    // An empty set means no filter by type. Otherwise each bit from index 1 up adds its default
    // code, so the bits of 1 and 9 select codes 1 and 9.
    if (FTypes != 0) {
        std::vector<TSqlValue> codes;
        for (int32_t i = 1; i < PTSRTIndexCount; ++i)
            if (FTypes & PTSRTIndexBit(static_cast<TPTSRTIndex>(i)))
                codes.emplace_back(static_cast<int64_t>(DefaultRecordTypeCode(static_cast<TPTSRTIndex>(i))));
        Where(TSqlCondition::In(TSqlColumnRef::Field(_PTSRecord_RecordTypeCode), std::move(codes)));
    }
}

int32_t TPTSRecordEnumerator::Open() {
    TSelectObjectsQuery& query = GetQuery();
    query.SetTopRowCount(FLimit);
    // With a row limit no count is made and 0 is returned, which does not mean that nothing was
    // found.
    const auto count = FLimit > 0 ? 0 : static_cast<int32_t>(query.GetCount());
    query.Execute();
    return count;
}

// Replaces the array's contents with what the enumerator selects. Several records of one type
// leave only the last one read, so the selection should be narrow enough to give one per type.
void LoadPTSRecordArray(TPTSRecordEnumerator& records, TPTSRecordArray& array) {
    array.Clear();
    records.Reset();
    while (records.MoveNext())
        array.Put(records.GetCurrentRecord());
}

bool IsOpenedInterval(const TPTSRecordArray& array, TPTSRTIndex index, double t) {
    const TPTSRecord* record = array[index];
    // The comparison is strict: at the very moment of its start an interval does not count as open
    // yet.
    return record && record->IsOpened() && t > record->GetLastIntervalStart();
}

double IntervalDuration(const TPTSRecordArray& array, TPTSRTIndex index, double t) {
    const TPTSRecord* record = array[index];
    if (!record) return 0;
    // For a moment at or before the start of the open interval only the stored duration counts, so
    // the running part cannot be negative. With 0.25 stored and an interval open since 12:00,
    // 11:00 gives 0.25.
    return IsOpenedInterval(array, index, t) ? record->CalculateDuration(t) : record->GetDuration();
}

} // namespace kord
