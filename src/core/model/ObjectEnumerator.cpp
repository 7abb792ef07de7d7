/*
 * Walks the objects of one class in a database storage, optionally limited by a date interval and
 * added conditions. The first MoveNext builds and runs the query; later calls step its reader and
 * hold each object with GetLive, unless use is suppressed, until the next step. Reset releases
 * that object and drops the conditions, so the following MoveNext runs the query anew. The query
 * is taken from the storage when first needed and handed back on destruction.
 */
#include "core/model/ObjectEnumerator.h"

#include "core/database/objects/OBPersistent.h"
#include "core/database/storage/OBADOQuery.h"
#include "core/database/storage/OBADOQueryReader.h"
#include "core/database/storage/OBADOStorage.h"
#include "core/database/storage/OBDatabase.h"
#include "core/model/ModelStrings.h"
#include "rtl/Exception.h"
#include "rtl/Trace.h"

#include <algorithm>
#include <utility>

namespace kord {

const char* const SEnumeratorNeedsDatabase = "Objects are enumerated from a database storage only";

namespace {

TOBADOStorage& DatabaseStorage(TOBStorage& storage) {
    auto* database = dynamic_cast<TOBADOStorage*>(&storage);
    if (!database) throw EInvalidOperation(SEnumeratorNeedsDatabase);
    return *database;
}

} // namespace

TObjectEnumerator::TObjectEnumerator(TOBStorage& storage, int32_t classId, int32_t dateFieldId)
    : FStorage(DatabaseStorage(storage)), FClassId(classId), FDateFieldId(dateFieldId) {}

TObjectEnumerator::~TObjectEnumerator() {
    DropCurrent();
    // The next enumeration takes it with its reader and connection.
    if (FQuery) FStorage.ReturnObjectsQuery(std::move(FQuery));
}

// FCurrentUsed records whether GetLive was really called for this object, so a later change of
// FSuppressUse cannot unbalance the pair.
void TObjectEnumerator::DropCurrent() {
    ++FStepNumber;
    TOBPersistent* current = std::exchange(FCurrent, nullptr);
    // Alive while the enumerator uses it.
    if (current && FCurrentUsed) current->UngetLive();
    FCurrentUsed = false;
}

// Clearing FBuilt makes the next GetQuery rebuild; rows already being read are not affected, since
// MoveNext does not call it again after the first step.
void TObjectEnumerator::Where(TSqlCondition condition) {
    FConditions.push_back(std::move(condition));
    FBuilt = false;
}

void TObjectEnumerator::Reset() {
    FConditionsSet = false;
    DropCurrent();
    FExecuted = false;
    FConditions.clear();
    FBuilt = false;
}

TSelectObjectsQuery& TObjectEnumerator::GetQuery() {
    // Built from the conditions, or run (a count, the bounds): the next run resets.
    FConditionsSet = false;
    if (FBuilt && FQuery && FQuery->IsConnectionCurrent()) return *FQuery;
    // For the parts the storage has now (a new event log part, one deleted meanwhile): a query whose
    // connection still has the parts attached is kept, else one is taken on a current one.
    std::vector<TSqlCondition> where = WhereList();
    if (!FQuery || !FQuery->IsConnectionCurrent()) {
        // A query on an outdated connection is destroyed here, not returned to the storage for
        // reuse.
        FQuery.reset();
        FQuery = FStorage.TakeObjectsQuery(FClassId, where);
    }
    // Must precede BuildQuery, which moves the conditions out of where.
    FQuery->NoteSelection(FClassId, where);
    BuildQuery(*FQuery, std::move(where));
    FBuilt = true;
    return *FQuery;
}

std::vector<TSqlCondition> TObjectEnumerator::WhereList() const {
    std::vector<TSqlCondition> where;
    where.reserve(FConditions.size() + 2);
    // A negative field id means neither a date filter nor a date order.
    if (FDateFieldId >= 0) {
        // A reversed interval is the same span read from its end.
        const double start = std::min(FInterval.Start, FInterval.Finish);
        // Start 20 and Finish 10 give field >= 10 and field <= 20, both ends included; an infinite
        // end adds no condition.
        const double finish = std::max(FInterval.Start, FInterval.Finish);
        if (start > PastInfinity)
            where.push_back(TSqlCondition::Field(FDateFieldId, soGreaterOrEqual, TSqlValue(start)));
        if (finish < FutureInfinity)
            where.push_back(TSqlCondition::Field(FDateFieldId, soLessOrEqual, TSqlValue(finish)));
    }
    where.insert(where.end(), FConditions.begin(), FConditions.end());
    return where;
}

void TObjectEnumerator::BuildQuery(TSelectObjectsQuery& query) const {
    BuildQuery(query, WhereList());
}

void TObjectEnumerator::BuildQuery(TSelectObjectsQuery& query, std::vector<TSqlCondition> where) const {
    query.Initialize();
    query.SetAdditionalParts(FFromMainDatabase ? std::vector<const TMetadata*>{&FStorage.GetMainMetadata()}
                                               : FStorage.GetDatabase().GetEnabledAdditionalParts());
    query.SelectObjects(FClassId);
    for (TSqlCondition& condition : where)
        query.Where(std::move(condition));
    // With Start 20 and Finish 10 the rows come latest first; equal ends read ascending. The
    // object id settles the order of rows with the same date.
    const bool descending = FInterval.Finish < FInterval.Start;
    if (FDateFieldId >= 0) query.OrderBy(FDateFieldId, descending);
    query.OrderBy(TSqlColumnRef::ObjectId(), descending);
}

int32_t TObjectEnumerator::GetEstimatedCount() const {
    // Estimated once and kept; MoveNext replaces it with the query's count when it runs.
    if (FEstimatedCount == EstimatedWhenAsked) FEstimatedCount = Estimate();
    return FEstimatedCount;
}

bool TObjectEnumerator::MoveNext() {
    if (!FExecuted) {
        // Has to be tested before GetQuery, which clears the flag.
        if (!FConditionsSet) Reset();
        GetQuery();
        FEstimatedCount = Open();
        FExecuted = true;
    }
    // Released before the reader advances, also when no row follows, after which GetCurrent
    // throws.
    DropCurrent();
    TObjectReader& reader = FQuery->GetObjectReader();
    while (reader.ReadNext()) {
        TOBPersistent* object = nullptr;
        try {
            object = reader.GetCurrentObject();
        } catch (const std::exception&) {
            // An object that cannot be read is traced and skipped, so fewer objects may come than
            // FEstimatedCount says.
            TraceException(FReadErrorCaption);
            continue;
        }
        if (!object) continue;
        FCurrent = object;
        if (!FSuppressUse) {
            // Found among the storage's objects and locked by the reader.
            object->GetLive();
            FCurrentUsed = true;
        }
        return true;
    }
    // The snapshot the rows were read in ends with them.
    FQuery->SetPrepared(false);
    return false;
}

int32_t TObjectEnumerator::Open() {
    TSelectObjectsQuery& query = GetQuery();
    const auto count = static_cast<int32_t>(query.GetCount());
    query.Execute();
    return count;
}

TOBPersistent* TObjectEnumerator::GetCurrent() const {
    if (!FCurrent) throw EInvalidOperation(ModelString(seInvalidOperationNoDataToProcess));
    return FCurrent;
}

// Ends an enumeration in progress: the current object is released and the next MoveNext starts
// from the first row.
int32_t TObjectEnumerator::GetCount() {
    Reset();
    return static_cast<int32_t>(GetQuery().GetCount());
}

// Resets first as GetCount does, so conditions added earlier through Where are gone unless Reset
// is overridden to add them.
int64_t TObjectEnumerator::Delete() {
    Reset();
    return GetQuery().DeleteObjects();
}

} // namespace kord
