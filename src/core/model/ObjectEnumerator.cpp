#include "core/model/ObjectEnumerator.h"

#include "core/database/objects/OBPersistent.h"
#include "core/database/objects/OBStorage.h"
#include "core/model/ModelStrings.h"
#include "core/model/ModelUtils.h"
#include "rtl/Trace.h"

#include <algorithm>
#include <utility>

namespace kord {

namespace {

// Object references compare by their ids.
TFieldValue Normalized(const TFieldValue& value) {
    if (const auto* object = std::get_if<TOBPersistent*>(&value))
        return TOBPersistent::GetPersistentObjectId(*object);
    return value;
}

std::optional<double> AsNumber(const TFieldValue& value) {
    if (const auto* v = std::get_if<double>(&value)) return *v;
    if (const auto* v = std::get_if<int64_t>(&value)) return static_cast<double>(*v);
    if (const auto* v = std::get_if<bool>(&value)) return *v ? 1.0 : 0.0;
    return std::nullopt;
}

// -1, 0 or 1; none for values that do not compare.
std::optional<int> CompareValues(const TFieldValue& left, const TFieldValue& right) {
    const TFieldValue a = Normalized(left);
    const TFieldValue b = Normalized(right);
    if (auto x = AsNumber(a), y = AsNumber(b); x && y) return *x < *y ? -1 : *x > *y ? 1 : 0;
    if (const auto* x = std::get_if<std::string>(&a))
        if (const auto* y = std::get_if<std::string>(&b)) return x->compare(*y) < 0 ? -1 : *x == *y ? 0 : 1;
    if (const auto* x = std::get_if<TObjectId>(&a))
        if (const auto* y = std::get_if<TObjectId>(&b)) return CompareObjectIds(*x, *y);
    return std::nullopt;
}

bool Matches(const TOBPersistent& object, const TObjectCondition& condition) {
    const std::optional<int> compare =
        CompareValues(GetFieldValue(object, condition.FieldId), condition.Value);
    if (!compare) return false;
    switch (condition.Operator) {
    case coEqual:
        return *compare == 0;
    case coGreaterOrEqual:
        return *compare >= 0;
    case coLessOrEqual:
        return *compare <= 0;
    }
    return false;
}

} // namespace

TObjectEnumerator::TObjectEnumerator(TOBStorage& storage, int32_t classId, int32_t dateFieldId)
    : FStorage(storage), FClassId(classId), FDateFieldId(dateFieldId) {
    TObjectEnumerator::Reset();
}

TObjectEnumerator::~TObjectEnumerator() {
    DropCurrent();
}

void TObjectEnumerator::DropCurrent() {
    TOBPersistent* current = std::exchange(FCurrent, nullptr);
    if (current && FCurrentUsed) current->Unget();
    FCurrentUsed = false;
}

void TObjectEnumerator::AddCondition(int32_t fieldId, TConditionOperator op, TFieldValue value) {
    FConditions.push_back({fieldId, op, std::move(value)});
}

void TObjectEnumerator::Reset() {
    DropCurrent();
    FRows.reset();
    FNextRow = 0;
    FConditions.clear();
    // A reversed interval is the same span read from its end.
    TInterval interval = FInterval;
    FDescending = interval.Finish < interval.Start;
    if (FDescending) std::swap(interval.Start, interval.Finish);
    if (FDateFieldId < 0) return;
    if (interval.Start > PastInfinity) AddCondition(FDateFieldId, coGreaterOrEqual, interval.Start);
    if (interval.Finish < FutureInfinity) AddCondition(FDateFieldId, coLessOrEqual, interval.Finish);
}

std::vector<TObjectId> TObjectEnumerator::Select() {
    struct TRow {
        double Date;
        TObjectId Id;
    };
    std::vector<TRow> rows;
    {
        TOBStorage::TObjectsSnapshot objects = FStorage.GetRegisteredObjects();
        for (TOBPersistent* object : objects) {
            if (object->GetClassId() != FClassId || object->GetState() != osStoring) continue;
            if (!std::all_of(FConditions.begin(), FConditions.end(),
                             [&](const TObjectCondition& condition) { return Matches(*object, condition); }))
                continue;
            double date = 0;
            if (FDateFieldId >= 0) date = AsNumber(GetFieldValue(*object, FDateFieldId)).value_or(0);
            rows.push_back({date, object->GetObjectId()});
        }
    }
    std::sort(rows.begin(), rows.end(), [this](const TRow& a, const TRow& b) {
        if (FDateFieldId >= 0 && a.Date != b.Date) return FDescending ? a.Date > b.Date : a.Date < b.Date;
        return CompareObjectIds(a.Id, b.Id) < 0;
    });
    std::vector<TObjectId> ids;
    ids.reserve(rows.size());
    for (const TRow& row : rows)
        ids.push_back(row.Id);
    return ids;
}

bool TObjectEnumerator::MoveNext() {
    if (!FRows) {
        Reset();
        FRows = Select();
        FNextRow = 0;
        FEstimatedCount = static_cast<int32_t>(FRows->size());
    }
    DropCurrent();
    while (FNextRow < FRows->size()) {
        const TObjectId id = (*FRows)[FNextRow++];
        TOBPersistent* object = nullptr;
        try {
            object = FStorage.GetObject(id);
        } catch (const std::exception&) {
            TraceException("Reading modification error");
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
    return false;
}

TOBPersistent* TObjectEnumerator::GetCurrent() const {
    if (!FCurrent) throw EInvalidOperation(ModelString(seInvalidOperationNoDataToProcess));
    return FCurrent;
}

int32_t TObjectEnumerator::GetCount() {
    Reset();
    return static_cast<int32_t>(Select().size());
}

void TObjectEnumerator::Delete() {
    Reset();
    for (TObjectId id : Select())
        if (TOBPersistent* object = FStorage.FindObject(id)) object->Destroy();
}

} // namespace kord
