/*
 * Records changes to persistent objects as field values and carries them between live objects, a
 * storage and a byte stream. A change is registered before the field is altered, so its record
 * first holds the old value, ready for a rollback; UpdateForCommit replaces it with the new one. A
 * list that was read runs the other way: its targets are bound, Apply sets the values, and
 * notifications follow. References travel as ids, and a record holds a whole value or, when From
 * is not negative, only the tail of a reference array. The list owns its modifications, and each
 * holds a reference count on its target.
 */
#include "core/database/objects/OBModification.h"

#include "core/database/base/OBException.h"
#include "core/database/objects/ClassEnumerators.h"
#include "core/database/objects/OBPersistent.h"
#include "core/database/objects/OBStorage.h"
#include "core/database/objects/ObjectIdRemapper.h"
#include "core/database/objects/PersistentText.h"
#include "rtl/ByteStream.h"
#include "rtl/Trace.h"
#include "rtl/UndoOnFailure.h"
#include "rtl/WindowNotifier.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <type_traits>
#include <unordered_map>
#include <utility>

namespace kord {

std::atomic<bool> TraceModificationCommit{false};
std::atomic<bool> TraceModificationApply{false};

namespace {

const char* const STargetCannotBeAssigned = "Target cannot be assigned";
const char* const SArraySizeNotDivisible =
    "Size of array field data (%d) should be divisible by size of array item (%d)";
// Indexed by the enum's value in ToStr, so the order must follow TModificationKind.
constexpr std::array<const char*, 3> ModificationKindNames = {"mkConstruction", "mkChanging",
                                                              "mkDestruction"};
constexpr std::array<const char*, 2> DirectionNames = {"mdObjectToBase", "mdBaseToObject"};

const TFieldDefinition& FieldDef(int32_t fieldId) {
    const TFieldDefinition* def = GetFieldDefPtr(fieldId);
    if (!def) throw TOBException(ecInvalidFieldSpecified);
    return *def;
}

// References are recorded by id.
TFieldValue ToRecordValue(TFieldValue value) {
    // An id can be looked up again after the object has left memory, where a recorded pointer
    // would dangle.
    if (auto* object = std::get_if<TOBPersistent*>(&value))
        return TOBPersistent::GetPersistentObjectId(*object);
    if (auto* objects = std::get_if<TObjectDynArray>(&value)) {
        TObjectIdDynArray ids;
        ids.reserve(objects->size());
        for (TOBPersistent* item : *objects)
            ids.push_back(TOBPersistent::GetPersistentObjectId(item));
        return ids;
    }
    return value;
}

template <class T>
void PutLE(std::string& out, T value) {
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T)); // little-endian hosts only, as the streams
    out.append(reinterpret_cast<const char*>(bytes), sizeof(T));
}

template <class T>
T GetLE(const std::string& in, size_t& pos) {
    // Checked before the copy, so a short record ends in a stream error and leaves pos where it
    // was.
    if (pos + sizeof(T) > in.size()) throw EByteStreamError("Modification record is truncated");
    T value;
    std::memcpy(&value, in.data() + pos, sizeof(T));
    pos += sizeof(T);
    return value;
}

// The bytes of a recorded value, by the field's kind.
std::string EncodeValue(const TFieldDefinition& def, const TFieldValue& value) {
    std::string out;
    std::visit(
        [&](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::monostate>) {
            } else if constexpr (std::is_same_v<V, bool>) {
                out.push_back(v ? 1 : 0);
            } else if constexpr (std::is_same_v<V, int64_t>) {
                // A field of size 4 gets the low 4 bytes of the value; a size of 0 or above 8
                // falls back to all 8.
                const size_t size = def.Size > 0 && def.Size <= 8 ? def.Size : 8;
                unsigned char bytes[8];
                std::memcpy(bytes, &v, 8);
                out.append(reinterpret_cast<const char*>(bytes), size);
            } else if constexpr (std::is_same_v<V, double>) {
                PutLE(out, v);
            } else if constexpr (std::is_same_v<V, TObjectId>) {
                PutLE(out, v.Value);
            } else if constexpr (std::is_same_v<V, std::string>) {
                // The closing zero tells how DecodeValue must cut: "ab" takes 3 bytes, of which it
                // drops the last, and an empty string takes none.
                if (!v.empty()) {
                    out = v;
                    out.push_back('\0');
                }
            } else if constexpr (std::is_same_v<V, TByteArray>) {
                out.assign(v.begin(), v.end());
            } else if constexpr (std::is_same_v<V, TObjectIdDynArray>) {
                for (TObjectId id : v)
                    PutLE(out, id.Value);
            } else if constexpr (std::is_same_v<V, TStringDynArray>) {
                for (const auto& s : v) {
                    // A length goes before each string, so the strings may be empty or hold zero
                    // bytes: "ab" followed by an empty string takes 4 + 2 + 4 = 10 bytes.
                    PutLE(out, static_cast<uint32_t>(s.size()));
                    out += s;
                }
            } else {
                throw TOBException(ecInvalidFieldSpecified); // object pointers never reach a record
            }
        },
        value);
    return out;
}

// Reverses EncodeValue. The bytes carry no type of their own, so the container and the field type
// of the definition alone decide how they are read.
TFieldValue DecodeValue(const TFieldDefinition& def, const std::string& data) {
    size_t pos = 0;
    if (def.ContainerType == ctSingle) {
        switch (def.FieldType) {
        case ftObject:
        case ftObjectId:
            // No bytes at all stand for the empty id; one to seven bytes are refused by GetLE.
            return TObjectId(data.empty() ? 0 : GetLE<int64_t>(data, pos));
        case ftString:
            return data.empty() ? std::string() : data.substr(0, data.size() - 1);
        case ftSimple:
            break;
        }
        switch (def.FieldTypeEx) {
        case fteBool:
            return !data.empty() && data[0] != 0;
        case fteDouble:
        case fteDateTime:
            return GetLE<double>(data, pos);
        default: {
            // Starting from zero lets shorter data fill just the low bytes, and no data gives 0.
            int64_t v = 0;
            if (data.size() > 8) throw EByteStreamError("Modification record is too long");
            std::memcpy(&v, data.data(), data.size());
            // Sign-extend the signed kinds.
            if (def.FieldTypeEx == fteInteger && data.size() == 4) v = static_cast<int32_t>(v);
            return v;
        }
        }
    }
    switch (def.FieldType) {
    case ftObject:
    case ftObjectId: {
        TObjectIdDynArray ids;
        // The number of ids follows from the length: 24 bytes give 3 ids, and a remainder that is
        // no full id makes GetLE throw.
        while (pos < data.size())
            ids.push_back(TObjectId(GetLE<int64_t>(data, pos)));
        return ids;
    }
    case ftString: {
        TStringDynArray strings;
        while (pos < data.size()) {
            const auto length = GetLE<uint32_t>(data, pos);
            // Without this check substr would quietly return a shorter string when the data ends
            // early.
            if (pos + length > data.size()) throw EByteStreamError("Modification record is truncated");
            strings.push_back(data.substr(pos, length));
            pos += length;
        }
        return strings;
    }
    case ftSimple:
        break;
    }
    // Simple arrays stay raw bytes here; whether they divide into whole items is checked when the
    // value is applied.
    return TByteArray(data.begin(), data.end());
}

} // namespace

namespace {

// Sets a recorded value on the object: references (recorded by id) are looked up in the storage.
void ApplyRecordedValue(TOBPersistent& target, TOBStorage* storage, const TFieldDefinition& def,
                        const TFieldValue& value) {
    if (def.FieldType == ftObject) {
        if (def.ContainerType == ctSingle) {
            const auto* id = std::get_if<TObjectId>(&value);
            if (!id) throw TOBException(ecInvalidFieldSpecified);
            // An empty id sets the reference to null, and so does having no storage to look in.
            TOBPersistent* object = id->IsEmpty() || !storage ? nullptr : storage->FindObject(*id);
            def.Accessor->Set(target, object);
        } else {
            const auto* ids = std::get_if<TObjectIdDynArray>(&value);
            if (!ids) throw TOBException(ecInvalidFieldSpecified);
            // Sized with nulls beforehand, so without a storage the array keeps its length and
            // holds only empty references.
            TObjectDynArray objects(ids->size(), nullptr);
            if (storage) storage->BindReferenceArray(*ids, objects);
            def.Accessor->Set(target, objects);
        }
        return;
    }
    if (def.ContainerType == ctArray && def.FieldType == ftSimple) {
        const auto* bytes = std::get_if<TByteArray>(&value);
        // Ten bytes for items of 4 leave a remainder of 2 and are refused before the accessor sees
        // them.
        if (bytes && def.Size > 0 && bytes->size() % def.Size != 0) {
            char message[160];
            std::snprintf(message, sizeof(message), SArraySizeNotDivisible, static_cast<int>(bytes->size()),
                          static_cast<int>(def.Size));
            throw Exception(message);
        }
    }
    def.Accessor->Set(target, value);
}

} // namespace

TLockingType ModificationKindToLockingType(TModificationKind kind) {
    switch (kind) {
    case mkConstruction:
        return ltMemory;
    case mkChanging:
        return ltWrite;
    case mkDestruction:
        return ltDelete;
    }
    return ltMemory;
}

EModificationFailure::EModificationFailure(const std::string& message, const std::string& modificationText)
    : Exception("Modification failure: " + message + "\r\n" + modificationText) {}

// TOBModification

TOBModification::~TOBModification() {
    // Going through SetTarget releases the reference and tells the owner; the list methods that
    // destroy items therefore run CountFree afterwards.
    SetTarget(nullptr);
}

void TOBModification::SetTarget(TOBPersistent* target) {
    if (target == FTarget) return;
    // The new target is held first, and the old one is let go only at the very end, when FTarget
    // and the owner are up to date: releasing may destroy the object and run code that looks at
    // this modification.
    if (target) target->_AddRef();
    TOBPersistent* old = FTarget;
    FTarget = target;
    if (FOwner) {
        // The owner hears only of a slot that becomes taken or free; replacing one target with
        // another changes neither.
        if (!old)
            FOwner->TargetTaken();
        else if (!target)
            FOwner->TargetFreed();
    }
    if (old) old->_Release();
}

TObjectId TOBModification::GetObjectId() const {
    // A bound target answers for itself, so an id that was remapped on the object shows here at
    // once; the stored id serves until there is a target.
    return FTarget ? FTarget->GetObjectId() : FObjectId;
}

int32_t TOBModification::GetClassId() const {
    return FTarget ? FTarget->GetClassId() : FClassId;
}

void TOBModification::RemoveField(int32_t fieldId) {
    std::erase_if(FRecords,
                  [fieldId](const TModificationRecord& record) { return record.FieldId == fieldId; });
}

int32_t TOBModification::IndexOfField(int32_t fieldId) const {
    for (size_t i = 0; i < FRecords.size(); ++i)
        if (FRecords[i].FieldId == fieldId) return static_cast<int32_t>(i);
    return -1;
}

TFieldValue TOBModification::ReadField(int32_t fieldId) const {
    assert(FTarget);
    return ToRecordValue(FieldDef(fieldId).Accessor->Get(*FTarget));
}

TFieldValue TOBModification::ReadFieldFrom(int32_t fieldId, int32_t from) const {
    assert(FTarget);
    return ToRecordValue(FieldDef(fieldId).Accessor->GetFrom(*FTarget, static_cast<size_t>(from)));
}

TFieldValue TOBModification::WholeValue(const TModificationRecord& record) const {
    // A negative start marks a whole value, which needs no target.
    if (record.From < 0) return *record.Value;
    if (!FTarget) throw EModificationFailure(STargetCannotBeAssigned, ToStr());
    TFieldValue value = ReadField(record.FieldId);
    auto* ids = std::get_if<TObjectIdDynArray>(&value);
    if (!ids) throw TOBException(ecInvalidFieldSpecified);
    // Joins the target's present head to the recorded tail. With From 3, a current array 1 2 3 4 5
    // and a recorded tail 7 8, the result is 1 2 3 7 8. This holds only while the elements before
    // From are unchanged since the record was made.
    ids->resize(static_cast<size_t>(record.From));
    if (const auto* tail = std::get_if<TObjectIdDynArray>(record.Value.get()))
        ids->insert(ids->end(), tail->begin(), tail->end());
    return value;
}

// Must run before the field is altered, since the value read here is the one a rollback puts back.
// Later calls for the same field keep that first value.
void TOBModification::RegisterChange(int32_t fieldId) {
    // Constructions need no record per change, because UpdateForCommit reads their fields afresh,
    // and RegisterDestruction has recorded a destroyed object's fields already.
    if (FKind != mkChanging || fieldId == _OBPersistent_ObjectId) return;
    const int32_t index = IndexOfField(fieldId);
    if (index < 0) {
        AddField(fieldId);
    } else if (FRecords[index].From >= 0) {
        // The whole value may change now: the record takes the elements before its start along.
        TModificationRecord& record = FRecords[index];
        // The value is joined while From still marks the tail; resetting From first would make
        // WholeValue return the tail as if it were everything.
        record.Value = TRecordValue(WholeValue(record));
        record.From = -1;
    }
}

// Like RegisterChange, but promises that only elements from this index on will change, which keeps
// the record short for long reference arrays.
void TOBModification::RegisterChangeFrom(int32_t fieldId, int32_t from) {
    if (FKind != mkChanging) return;
    from = std::max(from, 0);
    const int32_t index = IndexOfField(fieldId);
    if (index < 0) {
        // With a start of 1000 in an array of 1002 items, just the last two are recorded.
        FRecords.push_back({fieldId, TRecordValue(ReadFieldFrom(fieldId, from)), from});
        return;
    }
    TModificationRecord& record = FRecords[index];
    // Whole, or from this index or an earlier one already.
    if (record.From <= from) return;
    // The elements between the two starts are unchanged so far: the target's own.
    TFieldValue value = ReadFieldFrom(fieldId, from);
    auto& ids = std::get<TObjectIdDynArray>(value);
    // With a record from 5 and a new start of 2, this keeps elements 2, 3 and 4 of the target and
    // the old tail from 5 goes behind them. The target's own elements from 5 on may have changed
    // already and must not be taken.
    ids.resize(static_cast<size_t>(record.From - from));
    if (const auto* tail = std::get_if<TObjectIdDynArray>(record.Value.get()))
        ids.insert(ids.end(), tail->begin(), tail->end());
    record.Value = TRecordValue(std::move(value));
    record.From = from;
}

void TOBModification::RegisterDestruction() {
    // The object may lose its values now: what a record took from it is recorded while it is there.
    for (TModificationRecord& record : FRecords)
        if (record.From >= 0) {
            record.Value = TRecordValue(WholeValue(record));
            record.From = -1;
        }
    // The fields without a record are added with their present values, while earlier records keep
    // their older ones. Together they form the full set from which a rollback can build the object
    // again as it was before its first change.
    TFieldDefinitionEnumerator fields(GetClassId(), fcfSimple | fcfComplex);
    while (fields.MoveNext())
        if (IndexOfField(fields.GetCurrent().FieldId) < 0) AddField(fields.GetCurrent().FieldId);
    FKind = mkDestruction;
}

void TOBModification::AddField(int32_t fieldId) {
    FRecords.push_back({fieldId, TRecordValue(ReadField(fieldId)), -1});
}

// Reads the field again from the same start. This overwrites the value saved at registration, so a
// rollback from these records is no longer possible afterwards.
void TOBModification::SetModificationValue(TModificationRecord& record) {
    record.Value = TRecordValue(record.From >= 0 ? ReadFieldFrom(record.FieldId, record.From)
                                                 : ReadField(record.FieldId));
}

void TOBModification::SetFieldValue(int32_t fieldId, TFieldValue value) {
    TRecordValue recorded(std::move(value));
    // A field has at most one record here: a second value replaces the first, and the record then
    // counts as whole.
    const int32_t index = IndexOfField(fieldId);
    if (index >= 0) {
        FRecords[index].Value = std::move(recorded);
        FRecords[index].From = -1;
    } else {
        FRecords.push_back({fieldId, std::move(recorded), -1});
    }
}

// Turns the records into what a storage must save. It reads from the target, so constructions and
// changes need one.
void TOBModification::UpdateForCommit() {
    switch (FKind) {
    case mkConstruction: {
        // Every field of the chain, the class's own first, as the field enumerator walks them; walked
        // here directly over the class records, since a commit of many new objects does this for each.
        // Counted first: growing the records one by one moved every value recorded so far.
        const auto parentOf = [](const TClassDefinition* def) {
            return def->ParentClassId == NoParentId ? nullptr : GetClassDefPtr(def->ParentClassId);
        };
        const TClassDefinition* const classDef = GetClassDefPtr(GetClassId());
        size_t count = 0;
        for (const TClassDefinition* def = classDef; def; def = parentOf(def))
            count += def->Fields.size();
        // Earlier records are dropped because each field of the class chain is read afresh below.
        FRecords.clear();
        FRecords.reserve(count);
        for (const TClassDefinition* def = classDef; def; def = parentOf(def))
            for (const int32_t fieldId : def->Fields)
                FRecords.push_back(
                    {fieldId, TRecordValue(ToRecordValue(FieldDef(fieldId).Accessor->Get(*FTarget))), -1});
        break;
    }
    case mkChanging:
        for (auto& record : FRecords)
            SetModificationValue(record);
        break;
    case mkDestruction:
        // The id and the class are enough to delete an object, so its recorded values are let go.
        FRecords.clear();
        break;
    }
}

// Prepares the modification to undo itself: the old values in its records are left as they are and
// become the ones that Apply writes to the object.
void TOBModification::UpdateForRollback() {
    if (FKind == mkConstruction)
        FKind = mkDestruction;
    else if (FKind == mkDestruction)
        FKind = mkConstruction;
    FDirection = mdBaseToObject;
}

void TOBModification::ApplyModificationRecord(const TModificationRecord& record) {
    assert(FTarget);
    // The target's own storage comes first and the list's is the fallback; with neither,
    // references are set to null.
    TOBStorage* storage =
        FTarget->GetStorage() ? FTarget->GetStorage() : (FOwner ? FOwner->GetStorage() : nullptr);
    const TFieldDefinition& def = FieldDef(record.FieldId);
    if (record.From < 0) {
        ApplyRecordedValue(*FTarget, storage, def, *record.Value);
        return;
    }
    const auto* ids = std::get_if<TObjectIdDynArray>(record.Value.get());
    // A start index has a meaning only for arrays of references, so other fields with a partial
    // record are refused.
    if (!ids || def.FieldType != ftObject || def.ContainerType != ctArray)
        throw TOBException(ecInvalidFieldSpecified);
    TObjectDynArray objects(ids->size(), nullptr);
    if (storage) storage->BindReferenceArray(*ids, objects);
    def.Accessor->SetFrom(*FTarget, static_cast<size_t>(record.From), objects);
}

void TOBModification::Apply() {
    try {
        for (const auto& record : FRecords)
            ApplyModificationRecord(record);
    } catch (const EModificationFailure&) {
        // This failure already carries the modification's text; wrapping it again would print that
        // text twice.
        throw;
    } catch (const std::exception& e) {
        throw EModificationFailure(e.what(), ToStr());
    }
}

// Expects the values to be set already. The list calls it in a pass of its own after Apply, so a
// handler can look at other objects of the same list.
void TOBModification::Notify() {
    assert(FTarget);
    switch (FKind) {
    case mkConstruction:
        FTarget->CreateFromDatabase();
        break;
    case mkChanging:
        FTarget->ObjectChanged();
        break;
    case mkDestruction:
        FTarget->DestroyFromDatabase();
        break;
    }
}

void TOBModification::NotifyFieldChanged() {
    assert(FTarget);
    for (const auto& record : FRecords)
        FTarget->FieldChanged(record.FieldId);
}

void TOBModification::BindTarget() {
    if (FTarget) return;
    TOBPersistent* target = FOwner ? FOwner->GetObjectInstance(FObjectId, FClassId) : nullptr;
    // There is no target without an owner, and none when the id belongs to an object of another
    // class.
    if (!target) throw EModificationFailure(STargetCannotBeAssigned, ToStr());
    SetTarget(target);
}

void TOBModification::PrepareToLoading(TModificationKind kind, TObjectId id, int32_t classId) {
    // Clear goes first because it drops the target; while one is bound, GetObjectId and GetClassId
    // would answer for it and not from the values set below.
    Clear();
    FKind = kind;
    FObjectId = id;
    FClassId = classId;
    FReserved = false;
    FDirection = mdBaseToObject;
}

bool TOBModification::IsEqualToSource() const {
    // Only changes can count as identical, and their records must match the source's in number and
    // in order.
    if (!FSource || FKind != mkChanging || FRecords.size() != FSource->FRecords.size()) return false;
    for (size_t i = 0; i < FRecords.size(); ++i) {
        const auto& mine = FRecords[i];
        const auto& theirs = FSource->FRecords[i];
        if (mine.FieldId != theirs.FieldId || mine.From != theirs.From) return false;
        // Records that point at one and the same value are equal without comparing contents, which
        // may be long arrays.
        if (mine.Value.get() != theirs.Value.get() &&
            (!mine.Value || !theirs.Value || *mine.Value != *theirs.Value))
            return false;
    }
    return true;
}

void TOBModification::Assign(const TOBModification& source) {
    AssignWithoutRecords(source);
    FRecords = source.FRecords;
}

void TOBModification::AssignWithoutRecords(const TOBModification& source) {
    FKind = source.FKind;
    FReserved = source.FReserved;
    SetTarget(source.FTarget);
    // Read through the getters, so the copy keeps the target's current id and class even after it
    // lets the target go.
    FObjectId = source.GetObjectId();
    FClassId = source.GetClassId();
    FDirection = source.FDirection;
    // A plain pointer without ownership: the source must still exist when IsEqualToSource is
    // called.
    FSource = &source;
}

void TOBModification::Clear() {
    FRecords.clear();
    SetTarget(nullptr);
    FSource = nullptr;
}

void TOBModification::RemapObjectIdentifiers(const TObjectIdRemapper& remapper) {
    if (FTarget) {
        TObjectId permanent;
        // The object itself moves to its permanent id before the records are mapped. With a
        // storage this goes through ReregisterObject, so that the storage learns of the new id;
        // without one the field is set directly.
        if (remapper.MapIdentifier(FTarget->GetObjectId(), permanent)) {
            if (TOBStorage* storage = FTarget->GetStorage())
                storage->ReregisterObject(FTarget, permanent);
            else
                FTarget->FObjectId = permanent;
        }
    }
    FObjectId = remapper.Map(FObjectId);
    for (auto& record : FRecords) {
        const TFieldDefinition& def = FieldDef(record.FieldId);
        if (def.FieldType != ftObject && def.FieldType != ftObjectId) continue;
        if (const auto* id = std::get_if<TObjectId>(record.Value.get())) {
            TObjectId mapped;
            if (remapper.MapIdentifier(*id, mapped)) record.Value = TRecordValue(mapped);
        } else if (const auto* ids = std::get_if<TObjectIdDynArray>(record.Value.get())) {
            // The copy starts at the first mapped item: a long set of stored items with a few new ones
            // at its end is searched once.
            TObjectId first;
            size_t at = 0;
            while (at < ids->size() && !remapper.MapIdentifier((*ids)[at], first))
                ++at;
            // No item needs mapping, so the record keeps its value and the array is not copied.
            if (at == ids->size()) continue;
            TObjectIdDynArray mapped(*ids);
            // If the third of five items is the first mapped one, at is 2: that item is stored
            // from the search and the loop handles positions 3 and 4.
            mapped[at] = first;
            for (size_t k = at + 1; k < mapped.size(); ++k)
                mapped[k] = remapper.Map(mapped[k]);
            record.Value = TRecordValue(std::move(mapped));
        }
    }
}

void TOBModification::ApplyRemappedObjectIdentifiers() {
    if (!FTarget) return;
    // Only plain id fields are written back. Reference fields hold pointers in the object, and
    // those stay right when the referenced object changes its id.
    for (const auto& record : FRecords)
        if (FieldDef(record.FieldId).FieldTypeEx == fteObjectId) ApplyModificationRecord(record);
}

void TOBModification::PutToByteStream(TByteStreamAbstract& stream) const {
    const size_t lengthPosition = stream.GetPosition();
    // A placeholder for the length, which is known only once the records are written; the value
    // put in later does not count these four bytes.
    stream.Put(int32_t(0));
    const size_t start = stream.GetPosition();
    stream.Put(static_cast<uint8_t>(FKind));
    stream.Put(GetObjectId().Value);
    stream.Put(GetClassId());
    stream.Put(FReserved);
    stream.Put(static_cast<int32_t>(FRecords.size()));
    for (const auto& record : FRecords) {
        // The stream carries whole values.
        const std::string data =
            EncodeValue(FieldDef(record.FieldId), record.From < 0 ? *record.Value : WholeValue(record));
        stream.Put(record.FieldId);
        stream.Put(static_cast<int32_t>(data.size()));
        if (!data.empty()) stream.SetData(data.data(), data.size());
    }
    const size_t end = stream.GetPosition();
    stream.SetPosition(lengthPosition);
    stream.Put(static_cast<int32_t>(end - start));
    // Back to the end, or the next write would land on the body just written.
    stream.SetPosition(end);
}

void TOBModification::GetFromByteStream(TByteStreamAbstract& stream) {
    int32_t length = 0;
    stream.Get(length);
    uint8_t kind = 0;
    stream.Get(kind);
    if (kind > mkDestruction) throw EByteStreamError("Invalid modification kind");
    int64_t id = 0;
    stream.Get(id);
    int32_t classId = -1;
    stream.Get(classId);
    // Must come before FReserved is read, as it resets that field, and before the records are
    // added, as it clears them.
    PrepareToLoading(static_cast<TModificationKind>(kind), TObjectId(id), classId);
    stream.Get(FReserved);
    int32_t count = 0;
    stream.Get(count);
    if (count < 0) throw EByteStreamError("Invalid record count");
    for (int32_t i = 0; i < count; ++i) {
        int32_t fieldId = -1, size = 0;
        stream.Get(fieldId);
        stream.Get(size);
        // Compared with the bytes that are left before the buffer is made, so a wrong size ends in
        // a stream error and not in a huge allocation.
        if (size < 0 || static_cast<size_t>(size) > stream.GetSize() - stream.GetPosition())
            throw EByteStreamError("Invalid record size");
        std::string data(static_cast<size_t>(size), '\0');
        if (size) stream.GetData(data.data(), data.size());
        FRecords.push_back({fieldId, TRecordValue(DecodeValue(FieldDef(fieldId), data)), -1});
    }
}

std::string TOBModification::ToStr() const {
    std::string text = "(Kind=";
    text += ModificationKindNames[FKind];
    text += ", ObjectId=" + ObjectIdToStr(GetObjectId());
    if (const TClassDefinition* def = GetClassDefPtr(GetClassId()))
        text += ", Class=" + def->ClassName;
    else
        text += ", Class=unknown(" + std::to_string(GetClassId()) + ")";
    char buffer[48];
    std::snprintf(buffer, sizeof(buffer), ", Sender=%p", static_cast<const void*>(FTarget));
    text += buffer;
    text += ", Direction=";
    text += DirectionNames[FDirection];
    for (size_t i = 0; i < FRecords.size(); ++i) {
        const TFieldDefinition* def = GetFieldDefPtr(FRecords[i].FieldId);
        // A tail from index 3 of a field named Items prints as "Items[3..] := ", a whole value
        // without brackets. Secret fields show only the mask, because this text ends up in
        // exception messages and in the trace.
        text += "\r\n\t\t#" + std::to_string(i) + ": " +
                (def ? def->Name : std::to_string(FRecords[i].FieldId)) +
                (FRecords[i].From >= 0 ? "[" + std::to_string(FRecords[i].From) + "..]" : std::string()) +
                " := " +
                (IsSecretField(FRecords[i].FieldId) ? std::string(SecretMask)
                                                    : FieldValueToStr(*FRecords[i].Value));
    }
    text += "\r\n\t)";
    return text;
}

std::string ModificationToStr(const TOBModification& modification) {
    return modification.ToStr();
}

// TOBModificationList

TOBModificationList::~TOBModificationList() {
    Clear();
}

// Reuses the first slot without a target before adding one, so the order of the items need not be
// the order of the calls.
TOBModification* TOBModificationList::GetModification(TOBPersistent* object, TModificationKind kind) {
    TOBModification* modification = nullptr;
    // The count spares a search through the whole list when no slot is free, the usual case while
    // a list only grows.
    if (FFreeCount > 0) {
        for (auto& item : FItems)
            if (!item->GetTarget()) {
                modification = item.get();
                // Drops the records and the source left over from the slot's earlier use.
                modification->Clear();
                break;
            }
    }
    if (!modification) modification = &AddModification();
    modification->SetKind(kind);
    modification->FDirection = mdObjectToBase;
    modification->SetTarget(object);
    return modification;
}

// Searches from the front and returns the first match; items without a target are compared by
// their stored id.
TOBModification* TOBModificationList::FindModification(TObjectId id) const {
    for (const auto& item : FItems)
        if (item->GetObjectId() == id) return item.get();
    return nullptr;
}

TOBModification& TOBModificationList::AddModification() {
    FItems.push_back(std::make_unique<TOBModification>(this));
    // A new item has no target yet and counts as free until SetTarget tells the list otherwise.
    ++FFreeCount;
    return *FItems.back();
}

void TOBModificationList::CountFree() {
    // Counts from scratch, because items that were moved out of the list and then destroyed have
    // reported to it as well.
    FFreeCount =
        std::count_if(FItems.begin(), FItems.end(), [](const auto& item) { return !item->GetTarget(); });
}

void TOBModificationList::Clear() {
    // Releasing targets may free objects; keep the list itself out of reach meanwhile.
    auto items = std::move(FItems);
    FItems.clear();
    auto constructed = std::move(FConstructed);
    FConstructed.clear();
    FConstructedReferences.clear();
    FConstructedArrays.clear();
    // Read and reset before anything is released. It decides below whether the made objects get an
    // ordinary _Release or are abandoned.
    const bool applied = std::exchange(FConstructedApplied, false);
    items.clear();
    CountFree();
    // Never announced and pointed at by nothing: they leave the storage as if never read.
    for (TOBPersistent* object : constructed)
        if (applied)
            object->_Release();
        else
            object->AbandonInstance();
    FNeedsBinding = false;
}

// Makes an object for a load without a modification of its own: its values go straight into it
// through SetConstructedValue, and Apply later binds its references and announces it.
TOBPersistent& TOBModificationList::ConstructObject(TObjectId id, int32_t classId) {
    assert(FConstructsObjects);
    TOBPersistent* object = TOBPersistent::NewPersistentInstance(classId, id, FStorage);
    {
        // Until the object is in FConstructed nothing would clean it up, so a failing push_back
        // has to abandon it here.
        TUndoOnFailure undoOnFailure([&] { object->AbandonInstance(); });
        FConstructed.push_back(object);
    }
    // The list's own count on the object, kept until Clear; the pointers stored for late binding
    // rely on it.
    object->_AddRef();
    return *object;
}

void TOBModificationList::SetConstructedValue(TOBPersistent& object, int32_t fieldId, TFieldValue value) {
    const TFieldDefinition& def = FieldDef(fieldId);
    if (def.FieldType == ftObject) {
        // Objects read later in the same load are bound at Apply; an empty reference needs nothing.
        if (const auto* id = std::get_if<TObjectId>(&value); id && !id->IsEmpty()) {
            FConstructedReferences.push_back({&object, fieldId, *id});
            return;
        }
        if (auto* ids = std::get_if<TObjectIdDynArray>(&value); ids && !ids->empty()) {
            FConstructedArrays.push_back({&object, fieldId, std::move(*ids)});
            return;
        }
    }
    // Reached by plain values and by empty references or arrays, which can be set at once as they
    // name no other object.
    ApplyRecordedValue(object, FStorage, def, value);
}

void TOBModificationList::BindConstructedReferences() {
    // Apply calls this after its recorded items have their values and before the first
    // notification, so handlers find the references in place.
    for (const auto& reference : FConstructedReferences)
        ApplyRecordedValue(*reference.Object, FStorage, FieldDef(reference.FieldId), reference.Id);
    for (auto& references : FConstructedArrays)
        ApplyRecordedValue(*references.Object, FStorage, FieldDef(references.FieldId), references.Ids);
    // Bound for good: the ids are not needed any more.
    FConstructedReferences = {};
    FConstructedArrays = {};
}

void TOBModificationList::NotifyConstructedFieldsChanged() {
    // Every field of the class, as a construction record holds them all.
    std::unordered_map<int32_t, std::vector<int32_t>> fieldsByClass;
    for (TOBPersistent* object : FConstructed) {
        auto [fields, added] = fieldsByClass.try_emplace(object->GetClassId());
        // The field list is built once per class: a load of 1000 objects of one class walks the
        // definitions a single time.
        if (added) {
            TFieldDefinitionEnumerator enumerator(object->GetClassId(), fcfSimple | fcfComplex);
            while (enumerator.MoveNext())
                fields->second.push_back(enumerator.GetCurrent().FieldId);
        }
        for (int32_t fieldId : fields->second)
            object->FieldChanged(fieldId);
    }
}

void TOBModificationList::Assign(const TOBModificationList& list) {
    Clear();
    // Free slots are not copied. Each copy points back to its item in the given list, which must
    // therefore outlive a later DeleteIdenticalChanges.
    for (const auto& item : list.FItems)
        if (item->GetTarget()) AddModification().Assign(*item);
}

bool TOBModificationList::HasDestructions() const {
    for (const auto& item : FItems)
        if (item->GetTarget() && item->GetKind() == mkDestruction) return true;
    return false;
}

void TOBModificationList::Remove(const TOBModification* modification) {
    // The item is moved out and destroyed only after erase_if is done, since releasing its target
    // may run code that reaches this list while its vector is half shifted.
    std::unique_ptr<TOBModification> dropped;
    std::erase_if(FItems, [&](std::unique_ptr<TOBModification>& item) {
        if (item.get() != modification) return false;
        dropped = std::move(item);
        return true;
    });
    dropped.reset();
    CountFree();
}

void TOBModificationList::Pack() {
    std::vector<std::unique_ptr<TOBModification>> dropped;
    std::erase_if(FItems, [&](std::unique_ptr<TOBModification>& item) {
        // Items without a target go, including ones just read from a stream, so a list that still
        // needs binding must be bound before it is packed.
        if (item->GetTarget()) return false;
        dropped.push_back(std::move(item));
        return true;
    });
    dropped.clear();
    CountFree();
}

void TOBModificationList::UpdateForCommit() {
    for (auto& item : FItems)
        if (item->GetTarget()) item->UpdateForCommit();
}

void TOBModificationList::UpdateForRollback() {
    // Free slots are included, unlike in UpdateForCommit, because nothing is read from a target
    // here.
    for (auto& item : FItems)
        item->UpdateForRollback();
}

void TOBModificationList::BindReferences() {
    if (!FNeedsBinding) return;
    for (auto& item : FItems)
        item->BindTarget();
    // Cleared only when each item has its target. If one fails, the flag stays set and a second
    // try passes over those already bound.
    FNeedsBinding = false;
}

// Sets the values, then announces them, in separate passes over the list. With recovery, a failure
// puts back the old values and takes back notices before the exception goes on to the caller.
void TOBModificationList::Apply(bool recovery) {
    BindReferences();
    // The targets' current values, with construction and destruction swapped: what undoes this apply.
    std::unique_ptr<TOBModificationList> recoveryList;
    if (recovery) {
        recoveryList = std::make_unique<TOBModificationList>(FStorage);
        // A construction is undone by a destruction, which holds no values: its records are not copied
        // (a load of many objects would otherwise hold them twice).
        recoveryList->FItems.reserve(FItems.size());
        for (const auto& item : FItems) {
            if (!item->GetTarget()) continue;
            TOBModification& copy = recoveryList->AddModification();
            if (item->GetKind() == mkConstruction) {
                copy.AssignWithoutRecords(*item);
                copy.UpdateForRollback();
            } else {
                // The copy brings the field list with the new values. After the kinds are swapped,
                // UpdateForCommit reads the target's current values over them, and a destruction,
                // now a construction, gets each field of its class.
                copy.Assign(*item);
                copy.UpdateForRollback();
                copy.UpdateForCommit();
            }
        }
    }
    if (TraceModificationApply) Trace("TOBModificationList.Apply..." + ToStr(), tlInformation);
    // Held until the recovery below has run too.
    std::unique_lock<TWindowNotifier> notifications;
    // The lock is taken only for a list with a storage; it is declared before the undo guard, so
    // it is released after the guard has run.
    if (FStorage) notifications = std::unique_lock(WindowNotifier());
    TOBPersistent* failed = nullptr;
    TOBPersistent* lastNotified = nullptr;
    size_t constructedNotified = 0;
    // Set before the first step that can throw: from here on Clear releases the made objects and
    // no longer abandons them.
    FConstructedApplied = FConstructedApplied || !FConstructed.empty();
    {
        TUndoOnFailure undoOnFailure([&] {
            if (recoveryList) {
                Trace("Error when applying modification", tlError);
                recoveryList->ApplyUntilTarget(failed, lastNotified);
                // Made objects already announced are taken back as recorded constructions are.
                for (size_t i = 0; i < constructedNotified; ++i)
                    try {
                        FConstructed[i]->DestroyFromDatabase();
                    } catch (...) {}
            }
        });
        for (auto& item : FItems)
            if (item->GetTarget()) {
                failed = item->GetTarget();
                item->Apply();
            }
        failed = nullptr;
        BindConstructedReferences();
        for (auto& item : FItems)
            if (item->GetTarget()) {
                failed = item->GetTarget();
                item->Notify();
                lastNotified = failed;
            }
        failed = nullptr;
        // Counted up only after CreateFromDatabase returns, so on a failure the recovery takes
        // back those already announced and not the one that threw.
        for (; constructedNotified < FConstructed.size(); ++constructedNotified)
            FConstructed[constructedNotified]->CreateFromDatabase();
        // Field notices come last, when the objects have had their create, change or destroy
        // notice.
        for (auto& item : FItems)
            if (item->GetTarget()) item->NotifyFieldChanged();
        NotifyConstructedFieldsChanged();
    }
}

// Runs on the recovery list, whose items hold the old values, and puts back first the values and
// then the notices.
void TOBModificationList::ApplyUntilTarget(TOBPersistent* failed, TOBPersistent* lastNotified) {
    for (auto& item : FItems) {
        if (!item->GetTarget()) continue;
        try {
            // Errors are dropped, as this runs while another exception is on its way: one object
            // that cannot be restored must not stop the rest.
            item->Apply();
        } catch (...) {}
        // The failed target is restored too, since its Apply may have set some fields before it
        // threw. With null nothing matches and the whole list is restored.
        if (item->GetTarget() == failed) break;
    }
    // Nothing was announced, so there is no notice to take back.
    if (!lastNotified) return;
    for (auto& item : FItems) {
        if (!item->GetTarget()) continue;
        // Kept before Notify, so the comparison below still works if the handler takes the target
        // away from the item.
        TOBPersistent* target = item->GetTarget();
        try {
            item->Notify();
        } catch (...) {}
        if (target == lastNotified) break;
    }
}

void TOBModificationList::RemapObjectIdentifiers(const TObjectIdRemapper& remapper) {
    for (auto& item : FItems)
        item->RemapObjectIdentifiers(remapper);
}

void TOBModificationList::ApplyRemappedObjectIdentifiers() {
    for (auto& item : FItems)
        item->ApplyRemappedObjectIdentifiers();
}

// Drops the changes that still hold the same records as the items they were copied from in Assign;
// the dropped ones are destroyed after the vector is in order again.
void TOBModificationList::DeleteIdenticalChanges() {
    std::vector<std::unique_ptr<TOBModification>> dropped;
    std::erase_if(FItems, [&](std::unique_ptr<TOBModification>& item) {
        if (!item->IsEqualToSource()) return false;
        dropped.push_back(std::move(item));
        return true;
    });
    dropped.clear();
    CountFree();
}

TOBPersistent* TOBModificationList::GetObjectInstance(TObjectId id, int32_t classId) {
    TOBPersistent* object = FStorage ? FStorage->FindObject(id) : nullptr;
    if (!object) {
        object = TOBPersistent::NewPersistentInstance(classId, id, FStorage);
        // The instance can turn out to be of another class than asked for; it is then given up,
        // and BindTarget reports the null as a failure.
        if (object->GetClassId() != classId) {
            object->AbandonInstance();
            return nullptr;
        }
        return object;
    }
    // The class must match exactly: an object of a descendant class is refused as well.
    return object->GetClassId() == classId ? object : nullptr;
}

void TOBModificationList::PutToByteStream(TByteStreamAbstract& stream) const {
    // The reader needs the count first, so the list is walked twice, and both loops must choose
    // items by the same test.
    int32_t count = 0;
    for (const auto& item : FItems)
        if (item->GetTarget()) ++count;
    stream.Put(count);
    for (const auto& item : FItems)
        if (item->GetTarget()) item->PutToByteStream(stream);
}

void TOBModificationList::GetFromByteStream(TByteStreamAbstract& stream) {
    Clear();
    // Set after Clear, which resets it.
    FNeedsBinding = true;
    int32_t count = 0;
    stream.Get(count);
    if (count < 0) throw EByteStreamError("Invalid modification count");
    {
        // A stream that breaks off leaves an empty list and not a half-read one.
        TUndoOnFailure undoOnFailure([&] { Clear(); });
        // The items read have an id and a class but no target, so methods that skip items without
        // a target pass them over until BindReferences has run.
        for (int32_t i = 0; i < count; ++i)
            AddModification().GetFromByteStream(stream);
    }
    FNeedsBinding = true;
}

std::string TOBModificationList::ToStr() const {
    std::string text = "(";
    // The number is the item's place in the list, so free slots leave gaps: #0 may be followed by
    // #2.
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i]->GetTarget()) text += "\r\n\t#" + std::to_string(i) + "=" + FItems[i]->ToStr();
    text += "\r\n)";
    return text;
}

std::string ModificationListToStr(const TOBModificationList& list) {
    return list.ToStr();
}

} // namespace kord
