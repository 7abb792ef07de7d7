#include "core/model/ObjectEnumerator.h"

#include "core/database/objects/OBPersistent.h"
#include "core/database/storage/OBADOQuery.h"
#include "core/database/storage/OBADOQueryReader.h"
#include "core/database/storage/OBADOStorage.h"
#include "core/database/storage/OBDatabase.h"
#include "core/model/ModelStrings.h"
#include "rtl/Exception.h"
#include "rtl/Trace.h"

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
    : FStorage(DatabaseStorage(storage)), FClassId(classId), FDateFieldId(dateFieldId) {
    TObjectEnumerator::Reset();
}

TObjectEnumerator::~TObjectEnumerator() {
    DropCurrent();
    FQuery.reset();
}

void TObjectEnumerator::DropCurrent() {
    TOBPersistent* current = std::exchange(FCurrent, nullptr);
    if (current && FCurrentUsed) current->Unget();
    FCurrentUsed = false;
}

void TObjectEnumerator::Where(TSqlCondition condition) {
    FQuery->Where(std::move(condition));
}

void TObjectEnumerator::Reset() {
    DropCurrent();
    FExecuted = false;
    // For the parts the storage has now (a new event log part, one deleted meanwhile): a query whose
    // connection still has the parts attached is kept, else made again on a fresh one.
    if (!FQuery || !FQuery->IsConnectionCurrent()) {
        FQuery.reset();
        FQuery = std::make_unique<TSelectObjectsQuery>(FStorage);
    }
    FQuery->Initialize();
    FQuery->SetAdditionalParts(FFromMainDatabase ? std::vector<const TMetadata*>{&FStorage.GetMainMetadata()}
                                                 : FStorage.GetDatabase().GetEnabledAdditionalParts());
    FQuery->SelectObjects(FClassId);
    // A reversed interval is the same span read from its end.
    TInterval interval = FInterval;
    const bool descending = interval.Finish < interval.Start;
    if (descending) std::swap(interval.Start, interval.Finish);
    if (FDateFieldId >= 0) {
        if (interval.Start > PastInfinity)
            Where(TSqlCondition::Field(FDateFieldId, soGreaterOrEqual, TSqlValue(interval.Start)));
        if (interval.Finish < FutureInfinity)
            Where(TSqlCondition::Field(FDateFieldId, soLessOrEqual, TSqlValue(interval.Finish)));
        FQuery->OrderBy(FDateFieldId, descending);
    }
    FQuery->OrderBy(TSqlColumnRef::ObjectId(), descending);
}

bool TObjectEnumerator::MoveNext() {
    if (!FExecuted) {
        Reset();
        FEstimatedCount = Open();
        FExecuted = true;
    }
    DropCurrent();
    TObjectReader& reader = FQuery->GetObjectReader();
    while (reader.ReadNext()) {
        TOBPersistent* object = nullptr;
        try {
            object = reader.GetCurrentObject();
        } catch (const std::exception&) {
            TraceException(FReadErrorCaption);
            continue;
        }
        if (!object) continue;
        FCurrent = object;
        if (!FSuppressUse) {
            object->Get();
            FCurrentUsed = true;
        }
        return true;
    }
    // The snapshot the rows were read in ends with them.
    FQuery->SetPrepared(false);
    return false;
}

int32_t TObjectEnumerator::Open() {
    const auto count = static_cast<int32_t>(FQuery->GetCount());
    FQuery->Execute();
    return count;
}

TOBPersistent* TObjectEnumerator::GetCurrent() const {
    if (!FCurrent) throw EInvalidOperation(ModelString(seInvalidOperationNoDataToProcess));
    return FCurrent;
}

int32_t TObjectEnumerator::GetCount() {
    Reset();
    return static_cast<int32_t>(FQuery->GetCount());
}

void TObjectEnumerator::Delete() {
    Reset();
    FQuery->DeleteObjects();
}

} // namespace kord
