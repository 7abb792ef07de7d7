#pragma once
// Streams the stored objects of one class, one at a time, optionally bounded by a date-time field and
// ordered by it (a reversed interval gives the newest first). Descendants add their own conditions in
// Reset.
//
// The selection is made over the objects that the storage holds in memory (saved objects only);
// objects that have left memory are not found.
#include "core/database/objects/ClassDefinitions.h"
#include "core/model/Interval.h"

#include <optional>
#include <vector>

namespace kord {

class TOBStorage;
class TOBPersistent;

enum TConditionOperator : uint8_t {
    coEqual,
    coGreaterOrEqual,
    coLessOrEqual
};

// Field value, compared with the operator, against Value.
struct TObjectCondition {
    int32_t FieldId = -1;
    TConditionOperator Operator = coEqual;
    TFieldValue Value;
};

class TObjectEnumerator {
public:
    // dateFieldId -1: no date field (no bounds, no order by date).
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
    // Reads the next object; false at the end. The first call selects.
    bool MoveNext();
    // Back to the start, with a fresh selection on the next MoveNext. Descendants add their
    // conditions after calling this.
    virtual void Reset();
    // How many objects the selection holds now.
    int32_t GetCount();
    // Deletes every selected object (inside the caller's transaction).
    void Delete();
    // The size of the running selection.
    int32_t GetEstimatedCount() const { return FEstimatedCount; }

    int32_t GetClassId() const { return FClassId; }
    int32_t GetDateFieldId() const { return FDateFieldId; }
    // Takes effect at the next Reset.
    const TInterval& GetInterval() const { return FInterval; }
    void SetInterval(const TInterval& interval) { FInterval = interval; }
    // When set, the current object does not get a use reference.
    bool GetSuppressUse() const { return FSuppressUse; }
    void SetSuppressUse(bool value) { FSuppressUse = value; }

protected:
    void AddCondition(int32_t fieldId, TConditionOperator op, TFieldValue value);
    TOBStorage& GetStorage() const { return FStorage; }

private:
    void DropCurrent();
    std::vector<TObjectId> Select();

    TOBStorage& FStorage;
    int32_t FClassId;
    int32_t FDateFieldId;
    TInterval FInterval = TimeUniversum;
    std::vector<TObjectCondition> FConditions;
    bool FDescending = false;
    std::optional<std::vector<TObjectId>> FRows;
    size_t FNextRow = 0;
    TOBPersistent* FCurrent = nullptr;
    bool FCurrentUsed = false;
    bool FSuppressUse = false;
    int32_t FEstimatedCount = 0;
};

} // namespace kord
