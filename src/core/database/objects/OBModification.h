#pragma once
// Change records: per touched object its kind (construction, change, destruction) and, per changed
// field, a value. In a running transaction the values are the old ones; at commit a copy holds the new
// ones, which the storage saves and other clients apply.
#include "core/database/base/OBCommon.h"
#include "core/database/objects/ClassDefinitions.h"
#include "rtl/Exception.h"

#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace kord {

class TOBPersistent;
class TOBStorage;
class TOBModificationList;
class TObjectIdRemapper;
class TByteStreamAbstract;

enum TModificationKind : uint8_t {
    mkConstruction,
    mkChanging,
    mkDestruction
};
enum TModificationDirection : uint8_t {
    mdObjectToBase,
    mdBaseToObject
};
TLockingType ModificationKindToLockingType(TModificationKind kind);

// Debug switches of commit and apply: trace the whole list.
extern std::atomic<bool> TraceModificationCommit;
extern std::atomic<bool> TraceModificationApply;

// A recorded value, read through a pointer's interface (none: no value; an empty variant counts as
// none). The value is kept in place: a record costs no allocation beyond what its value holds (a long
// text's or an array's elements), and a load of many objects holds each value once, in its record.
// Copying a record copies its value; the copies that a commit makes are refilled from the objects at
// once.
class TRecordValue {
public:
    TRecordValue() noexcept = default;
    TRecordValue(std::nullptr_t) noexcept {}
    explicit TRecordValue(TFieldValue value) noexcept : FValue(std::move(value)) {}

    const TFieldValue* get() const noexcept {
        return std::holds_alternative<std::monostate>(FValue) ? nullptr : &FValue;
    }
    const TFieldValue& operator*() const noexcept { return FValue; }
    const TFieldValue* operator->() const noexcept { return &FValue; }
    explicit operator bool() const noexcept { return get() != nullptr; }

private:
    TFieldValue FValue;
};

// One field's value as recorded: references travel as ids (an object reference as its id, an array
// of references as the array of their ids), everything else as the field gives it.
//
// A long array of references changed at its end (a set that grows) is recorded from the first index
// the transaction touched on (From): the elements before it are the same before and after the change,
// so neither the record nor the save carries them. From -1: the whole value.
struct TModificationRecord {
    int32_t FieldId = -1;
    TRecordValue Value;
    int32_t From = -1;
};

class EModificationFailure : public Exception {
public:
    EModificationFailure(const std::string& message, const std::string& modificationText);
};

class TOBModification {
public:
    explicit TOBModification(TOBModificationList* owner) : FOwner(owner) {}
    ~TOBModification();
    TOBModification(const TOBModification&) = delete;
    TOBModification& operator=(const TOBModification&) = delete;

    TModificationKind GetKind() const { return FKind; }
    void SetKind(TModificationKind kind) { FKind = kind; }
    TModificationDirection GetDirection() const { return FDirection; }
    TOBPersistent* GetTarget() const { return FTarget; }
    // Holds a lock reference on the target.
    void SetTarget(TOBPersistent* target);
    TObjectId GetObjectId() const;
    int32_t GetClassId() const;
    const TOBModification* GetSource() const { return FSource; }

    const std::vector<TModificationRecord>& Records() const { return FRecords; }
    int32_t IndexOfField(int32_t fieldId) const;

    void RegisterChange(int32_t fieldId);
    // RegisterChange for an array of references changed from index `from` on only.
    void RegisterChangeFrom(int32_t fieldId, int32_t from);
    void RegisterDestruction();
    void AddField(int32_t fieldId);
    void SetModificationValue(TModificationRecord& record);
    void SetFieldValue(int32_t fieldId, TFieldValue value);
    // Forgets the field's record, if any.
    void RemoveField(int32_t fieldId);
    // Room for this many records (a loader knows how many fields it sets).
    void ReserveRecords(size_t count) { FRecords.reserve(count); }

    void UpdateForCommit();
    void UpdateForRollback();
    void ApplyModificationRecord(const TModificationRecord& record);
    // The record's whole value: a record from an index on gets the elements before it from the
    // target, which has them unchanged.
    TFieldValue WholeValue(const TModificationRecord& record) const;
    void Apply();
    void Notify();
    void NotifyFieldChanged();
    void BindTarget();
    void PrepareToLoading(TModificationKind kind, TObjectId id, int32_t classId);
    bool IsEqualToSource() const;
    void Assign(const TOBModification& source);
    // The same as Assign, but no records.
    void AssignWithoutRecords(const TOBModification& source);
    // Forgets records and target.
    void Clear();

    // Gives the target its permanent id and rewrites every recorded reference.
    void RemapObjectIdentifiers(const TObjectIdRemapper& remapper);
    void ApplyRemappedObjectIdentifiers();

    void PutToByteStream(TByteStreamAbstract& stream) const;
    void GetFromByteStream(TByteStreamAbstract& stream);

    std::string ToStr() const;

private:
    friend class TOBModificationList;
    TFieldValue ReadField(int32_t fieldId) const;
    TFieldValue ReadFieldFrom(int32_t fieldId, int32_t from) const;

    TOBModificationList* FOwner;
    std::vector<TModificationRecord> FRecords;
    TModificationKind FKind = mkChanging;
    bool FReserved = false;
    TOBPersistent* FTarget = nullptr;
    TObjectId FObjectId;
    int32_t FClassId = -1;
    TModificationDirection FDirection = mdObjectToBase;
    const TOBModification* FSource = nullptr;
};

class TOBModificationList {
public:
    explicit TOBModificationList(TOBStorage* storage) : FStorage(storage) {}
    ~TOBModificationList();
    TOBModificationList(const TOBModificationList&) = delete;
    TOBModificationList& operator=(const TOBModificationList&) = delete;

    TOBStorage* GetStorage() const { return FStorage; }
    int32_t GetCount() const { return static_cast<int32_t>(FItems.size()); }
    TOBModification& GetItem(int32_t index) const { return *FItems.at(index); }
    bool IsEmpty() const { return FItems.empty() && FConstructed.empty(); }

    // A load into this list's storage may make the objects it reads at once, values set, instead of a
    // construction record each: a large load then holds every value once and no record per object.
    // They are registered in the storage but stay unannounced until Apply binds their references and
    // announces them (construction, then FieldChanged for each of their fields), as for records. A list
    // cleared before Apply takes them out of the storage again.
    void SetConstructsObjects(bool value) { FConstructsObjects = value && FStorage; }
    bool ConstructsObjects() const { return FConstructsObjects; }
    TOBPersistent& ConstructObject(TObjectId id, int32_t classId);
    // A value of a made object: set on it now, a reference (by id) bound at Apply.
    void SetConstructedValue(TOBPersistent& object, int32_t fieldId, TFieldValue value);
    int32_t GetConstructedCount() const { return static_cast<int32_t>(FConstructed.size()); }
    TOBPersistent* GetConstructedObject(int32_t index) const { return FConstructed.at(index); }

    TOBModification* GetModification(TOBPersistent* object, TModificationKind kind);
    TOBModification* FindModification(TObjectId id) const;
    TOBModification& AddModification();
    void Clear();
    // Copies of every modification that has a target (sharing the recorded values).
    void Assign(const TOBModificationList& list);
    bool HasDestructions() const;
    // Drops the modifications that hold no target any more.
    void Pack();
    // Drops one of the list's modifications.
    void Remove(const TOBModification* modification);
    // The list holds objects as the database has them, read again because what changed since the last
    // read is not known (a client registered anew, a commit whose outcome was lost), not changes that
    // other clients committed: a change of this client's own, saved over it, supersedes it.
    bool IsReadAgain() const { return FReadAgain; }
    void SetReadAgain(bool value) { FReadAgain = value; }

    void UpdateForCommit();
    void UpdateForRollback();
    void Apply(bool recovery);
    void ApplyUntilTarget(TOBPersistent* failed, TOBPersistent* lastNotified);
    void BindReferences();
    void PrepareToLoading() { FNeedsBinding = true; }
    // The newest change row of the database that a received list reflects (0: none).
    int64_t GetLastModificationId() const { return FLastModificationId; }
    void SetLastModificationId(int64_t id) { FLastModificationId = id; }
    bool NeedsBinding() const { return FNeedsBinding; }
    void RemapObjectIdentifiers(const TObjectIdRemapper& remapper);
    void ApplyRemappedObjectIdentifiers();
    void DeleteIdenticalChanges();
    TOBPersistent* GetObjectInstance(TObjectId id, int32_t classId);

    void PutToByteStream(TByteStreamAbstract& stream) const;
    void GetFromByteStream(TByteStreamAbstract& stream);

    std::string ToStr() const;

private:
    struct TConstructedReference {
        TOBPersistent* Object;
        int32_t FieldId;
        TObjectId Id;
    };
    struct TConstructedReferences {
        TOBPersistent* Object;
        int32_t FieldId;
        TObjectIdDynArray Ids;
    };
    void BindConstructedReferences();
    void NotifyConstructedFieldsChanged();
    friend class TOBModification;
    void TargetFreed() { ++FFreeCount; }
    void TargetTaken() { --FFreeCount; }
    void CountFree();

    TOBStorage* FStorage;
    std::vector<std::unique_ptr<TOBModification>> FItems;
    // How many of FItems hold no target: a new modification looks for one to reuse only when some
    // exist, so a commit of many new objects costs no scan of the list per object.
    int64_t FFreeCount = 0;
    // Made by a load, each locked by the list; references waiting for Apply.
    std::vector<TOBPersistent*> FConstructed;
    std::vector<TConstructedReference> FConstructedReferences;
    std::vector<TConstructedReferences> FConstructedArrays;
    bool FConstructsObjects = false;
    // From the start of Apply on, other objects may point at the made ones: they are not taken back.
    bool FConstructedApplied = false;
    bool FNeedsBinding = false;
    bool FReadAgain = false;
    int64_t FLastModificationId = 0;
};

std::string ModificationToStr(const TOBModification& modification);
std::string ModificationListToStr(const TOBModificationList& list);

} // namespace kord
