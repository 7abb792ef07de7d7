#pragma once
// The records of the personnel time sheet: per employee, time worked, failure to appear, delay,
// lateness, truancy, reasoned and unreasoned absence, early leaving and overtime, each with the
// duration of its closed intervals and, while it runs, the moment it was opened. Durations are elapsed
// time (ElapsedTime.h); the moments are the model's wall-clock date-times.
#include "core/database/objects/OBPersistent.h"
#include "core/model/Interval.h"
#include "core/model/ModelObject.h"
#include "core/model/ObjectEnumerator.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace kord {

class TCardHolder;

enum TPTSRTIndex : int32_t {
    priUnused,
    priTimeWorked,
    priFailureToAppear,
    priDelay,
    priLateness,
    priTruancy,
    priAbsenceReasoned,
    priAbsenceUnreasoned,
    priEarlyLeaving,
    priOvertimeWorked
};
inline constexpr int32_t PTSRTIndexCount = 10;
// The code of no type (priUnused).
inline constexpr uint16_t PTSNoTypeCode = 65535;

uint16_t DefaultRecordTypeCode(TPTSRTIndex index);
const char* DefaultRecordTypeSymbol(TPTSRTIndex index);
// "Time worked" and so on; empty for priUnused.
std::string DefaultRecordTypeDescription(TPTSRTIndex index);

extern int32_t _PTSRecordType;
extern int32_t _PTSRecordType_Symbol;
extern int32_t _PTSRecordType_Code;
extern int32_t _PTSRecord;
extern int32_t _PTSRecord_Employee;
extern int32_t _PTSRecord_LastIntervalStart;
extern int32_t _PTSRecord_Duration;
extern int32_t _PTSRecord_RecordTypeCode;
extern int32_t _PTSRecord_RecordDate;

class TPTSRecordType : public TModelObject {
public:
    static void InitMetadata();
    // The stored object of a built-in type, read from the storage's database; none before
    // InitializeDefaultRecordTypes has made it (and for priUnused).
    static TPTSRecordType* GetDefaultRecordType(TOBStorage& storage, TPTSRTIndex index);
    // The code itself when it is 1..9, else priUnused.
    static TPTSRTIndex CodeToIndex(uint16_t code);

    const std::string& GetSymbol() const { return FSymbol; }
    uint16_t GetCode() const { return FCode; }
    // Recorded and announced when the value differs.
    void SetSymbol(const std::string& value);
    void SetCode(uint16_t value);

private:
    std::string FSymbol;
    uint16_t FCode = 0;
};

// Creates in the storage the stored object of every built-in type that its database lacks; running it
// again changes nothing. Inside a transaction. The builder runs it with each step: clients that only
// read the time sheet never write at their start-up.
void InitializeDefaultRecordTypes(TOBStorage& storage);

class TPTSRecord : public TOBPersistent {
public:
    static void InitMetadata();
    // A closed record of the built-in type in the employee's storage.
    static TPTSRecord* Create(TPTSRTIndex index, TCardHolder* employee, double recordDate);

    TCardHolder* GetEmployee() const { return FEmployee; }
    double GetLastIntervalStart() const { return FLastIntervalStart; }
    // Days of elapsed time.
    double GetDuration() const { return FDuration; }
    uint16_t GetRecordTypeCode() const { return FRecordTypeCode; }
    TPTSRTIndex GetRecordType() const { return TPTSRecordType::CodeToIndex(FRecordTypeCode); }
    double GetRecordDate() const { return FRecordDate; }

    void SetEmployee(TCardHolder* value);
    void SetLastIntervalStart(double value);
    void SetDuration(double value);
    void SetRecordTypeCode(uint16_t value);
    void SetRecordType(TPTSRTIndex index) { SetRecordTypeCode(DefaultRecordTypeCode(index)); }
    void SetRecordDate(double value);

    // When closed, the record runs from t.
    void Open(double t);
    // The elapsed time since the opening joins the duration; the record is closed.
    void Close(double t);
    bool IsOpened() const { return FLastIntervalStart > 0; }
    // The duration, with the running interval up to `now` while open.
    double CalculateDuration(double now) const;

private:
    TCardHolder* FEmployee = nullptr;
    double FLastIntervalStart = 0;
    double FDuration = 0;
    uint16_t FRecordTypeCode = PTSNoTypeCode;
    double FRecordDate = 0;
};

// Where the builder stands: the moment up to which the schedules and requisitions are replayed, and the
// newest passage of the event log taken so far (the log's insertion order). One object per database,
// written in the same transaction as the records of a step, so a restart resumes exactly there.
extern int32_t _PTSProgress;
extern int32_t _PTSProgress_LastProcessingTime;
extern int32_t _PTSProgress_LastEventId;

class TPTSProgress : public TOBPersistent {
public:
    static void InitMetadata();
    static TPTSProgress* Create(TOBStorage* storage, double lastProcessingTime, int64_t lastEventId);
    // The stored one; none before the first step. The answer carries a use of the caller's.
    static TPTSProgress* Find(TOBStorage& storage);

    double GetLastProcessingTime() const { return FLastProcessingTime; }
    int64_t GetLastEventId() const { return FLastEventId.Value; }
    void SetLastProcessingTime(double value);
    void SetLastEventId(int64_t value);

private:
    double FLastProcessingTime = 0;
    TObjectId FLastEventId;
};

// The record arrays: one entry per TPTSRTIndex, each holding a use of its record.
class TPTSRecordArray {
public:
    TPTSRecordArray() = default;
    ~TPTSRecordArray() { Clear(); }
    TPTSRecordArray(const TPTSRecordArray&) = delete;
    TPTSRecordArray& operator=(const TPTSRecordArray&) = delete;

    TPTSRecord* operator[](TPTSRTIndex index) const { return FRecords[static_cast<size_t>(index)]; }
    // A later record of a type replaces an earlier one.
    void Put(TPTSRecord* record);
    void Clear();

private:
    std::array<TPTSRecord*, PTSRTIndexCount> FRecords{};
};

class TPTSRecordEnumerator;
// Empties the array and puts each record of the enumerator at its type's index.
void LoadPTSRecordArray(TPTSRecordEnumerator& records, TPTSRecordArray& array);
// The entry exists, is open and t is after its opening.
bool IsOpenedInterval(const TPTSRecordArray& array, TPTSRTIndex index, double t);
// 0 without an entry, else its duration, with the running interval up to t when open before t.
double IntervalDuration(const TPTSRecordArray& array, TPTSRTIndex index, double t);

// A set of record types: bit (1 << TPTSRTIndex).
using TPTSRTIndexSet = uint16_t;
constexpr TPTSRTIndexSet PTSRTIndexBit(TPTSRTIndex index) {
    return static_cast<TPTSRTIndexSet>(1u << index);
}

// The stored records of one employee (everybody's without one) whose date field (_PTSRecord_RecordDate
// or _PTSRecord_LastIntervalStart) lies in the interval, its later end moved to the end of that day
// unless it is FutureInfinity; a reversed interval gives the newest first. A non-empty type set keeps
// the records of those built-in types; at most `limit` rows (0: all).
class TPTSRecordEnumerator : public TObjectEnumerator {
public:
    TPTSRecordEnumerator(TOBStorage& storage, const TCardHolder* employee, const TInterval& interval,
                         TPTSRTIndexSet types = 0, int32_t limit = 0, int32_t dateFieldId = -1);
    TPTSRecord* GetCurrentRecord() const { return GetCurrentAs<TPTSRecord>(); }
    void Reset() override;

protected:
    int32_t Open() override;

private:
    TObjectId FEmployeeId;
    TPTSRTIndexSet FTypes;
    int32_t FLimit;
};

class TPTSRecordTypeEnumerator : public TObjectEnumerator {
public:
    explicit TPTSRecordTypeEnumerator(TOBStorage& storage)
        : TObjectEnumerator(storage, (TPTSRecordType::InitMetadata(), _PTSRecordType)) {}
    TPTSRecordType* GetCurrentRecordType() const { return GetCurrentAs<TPTSRecordType>(); }
};

} // namespace kord
