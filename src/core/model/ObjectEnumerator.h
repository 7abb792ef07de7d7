#pragma once
// Streams the stored objects of one class from the database, one at a time, through a query over the
// storage's tables (Parts of the event log included), optionally bounded by a date-time field and
// ordered by it (a reversed interval gives the newest first). Each object read is made live in the
// storage. Descendants add their own conditions in Reset. The query runs on a connection of its own,
// in one read snapshot, so the storage's connection stays free while the enumeration runs.
#include "core/database/objects/ClassDefinitions.h"
#include "core/database/sql/SqlCondition.h"
#include "core/model/Interval.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kord {

class TOBStorage;
class TOBADOStorage;
class TOBPersistent;
class TSelectObjectsQuery;

extern const char* const SEnumeratorNeedsDatabase;

class TObjectEnumerator {
public:
    // dateFieldId -1: no date field (no bounds, no order by date). Raises SEnumeratorNeedsDatabase
    // for a storage that is not a database's.
    TObjectEnumerator(TOBStorage& storage, int32_t classId, int32_t dateFieldId = -1);
    virtual ~TObjectEnumerator();
    TObjectEnumerator(const TObjectEnumerator&) = delete;
    TObjectEnumerator& operator=(const TObjectEnumerator&) = delete;

    // The object read last; raises EInvalidOperation without one.
    TOBPersistent* GetCurrent() const;
    template <class T>
    T* GetCurrentAs() const {
        return dynamic_cast<T*>(GetCurrent());
    }
    // Reads the next object; false at the end. The first call runs the query; a row that cannot be
    // read is traced and skipped.
    bool MoveNext();
    // Back to the start, with a fresh selection on the next MoveNext. Descendants add their
    // conditions (Where) after calling this.
    virtual void Reset();
    // How many objects the selection holds now.
    int32_t GetCount();
    // Deletes in the database every object the selection holds (TSelectObjectTypesQuery::DeleteObjects);
    // answers how many were deleted.
    int64_t Delete();
    // The number of rows of the running selection, counted when it started (or, where a descendant
    // estimates it, worked out when first asked for).
    int32_t GetEstimatedCount() const;

    int32_t GetClassId() const { return FClassId; }
    int32_t GetDateFieldId() const { return FDateFieldId; }
    // Takes effect at the next Reset.
    const TInterval& GetInterval() const { return FInterval; }
    void SetInterval(const TInterval& interval) {
        FInterval = interval;
        FConditionsSet = false;
    }
    // A class kept in the database parts read from its table in the main database alone, which holds
    // every object saved from the main database (the history); takes effect at the next Reset.
    void SetFromMainDatabase(bool value) {
        FFromMainDatabase = value;
        FConditionsSet = false;
    }
    // When set, the current object does not get a use reference.
    bool GetSuppressUse() const { return FSuppressUse; }
    void SetSuppressUse(bool value) { FSuppressUse = value; }

protected:
    // A condition of the selection, a bound parameter of the query.
    void Where(TSqlCondition condition);
    // The query of the selection as Reset and the Where calls since left it, built on first use (a
    // query an earlier enumeration gave back to the storage, when its connection is current).
    TSelectObjectsQuery& GetQuery();
    // Runs the selection at the first step and answers the estimated number of its objects, or
    // EstimatedWhenAsked; by default the rows are counted first.
    virtual int32_t Open();
    static constexpr int32_t EstimatedWhenAsked = -1;
    // The estimate of a selection that Open left for later, worked out when first asked for (a read that
    // streams gives its first row before it has looked at every part).
    virtual int32_t Estimate() const { return 0; }
    // Makes `query` select what GetQuery's query selects (the same class, interval, conditions and
    // order), over the storage's enabled parts.
    void BuildQuery(TSelectObjectsQuery& query) const;
    // A Reset ran to its end, the descendants' conditions with it: the first MoveNext need not reset
    // again, unless a setter that takes effect at the next Reset calls ResetNeeded meanwhile.
    void MarkConditionsSet() { FConditionsSet = true; }
    void ResetNeeded() { FConditionsSet = false; }
    // The trace heading of a row that cannot be read.
    void SetReadErrorCaption(const char* caption) { FReadErrorCaption = caption; }
    TOBADOStorage& GetStorage() const { return FStorage; }
    // Changes with every step and every Reset: what descendants derive from the current object holds
    // while it stays the same.
    uint64_t GetStepNumber() const { return FStepNumber; }

private:
    void DropCurrent();
    // The selection's conditions: the interval's, then the descendants'.
    std::vector<TSqlCondition> WhereList() const;
    void BuildQuery(TSelectObjectsQuery& query, std::vector<TSqlCondition> where) const;

    TOBADOStorage& FStorage;
    int32_t FClassId;
    int32_t FDateFieldId;
    TInterval FInterval = TimeUniversum;
    std::unique_ptr<TSelectObjectsQuery> FQuery;
    // The descendants' conditions since the last Reset; the query holds them once built.
    std::vector<TSqlCondition> FConditions;
    bool FBuilt = false;
    bool FConditionsSet = false;
    bool FExecuted = false;
    TOBPersistent* FCurrent = nullptr;
    bool FCurrentUsed = false;
    bool FSuppressUse = false;
    bool FFromMainDatabase = false;
    mutable int32_t FEstimatedCount = 0;
    uint64_t FStepNumber = 0;
    const char* FReadErrorCaption = "Reading modification error";
};

} // namespace kord
