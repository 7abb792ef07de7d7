/*
 * Turns the rows of a running query into what the object layer needs: object ids, type and class
 * ids, change records, arrays of field items and live objects. Each reader refines the one before
 * it: ReadNext moves the query, ReadCurrentRow takes over the row's key values, and the getters
 * then work on that row, so ReadNext must have returned true before they are called. Columns 0 and
 * 1 hold the object's id and type, and field data starts at column 2. An object comes from storage
 * if it is already there, otherwise straight from the row or through the loader. Objects handed
 * out are also kept referenced across query runs, so a repeated query can find them again.
 */
#include "core/database/storage/OBADOQueryReader.h"

#include "core/database/base/OBException.h"
#include "core/database/objects/ClassEnumerators.h"
#include "core/database/objects/OBPersistent.h"
#include "core/database/objects/OBStorage.h"
#include "core/database/storage/ModificationListReader.h"
#include "core/database/storage/OBADOQuery.h"
#include "rtl/Exception.h"
#include "rtl/Trace.h"

#include <algorithm>
#include <utility>

namespace kord {

const char* const SPositionIsNotInitialized = "Read error: position is not initialized";
const char* const SEndOfDataReached = "Read error: end of data reached";

namespace {

bool IsIdItem(const TFieldDefinition& field) {
    return field.FieldTypeEx == fteObjectId || field.FieldTypeEx == fteObject;
}

// A complex field without item rows still gets a value. Its kind must match the field: an id array
// for object fields, a string array for the rest.
TFieldValue EmptyItems(const TFieldDefinition& field) {
    if (IsIdItem(field)) return TObjectIdDynArray();
    return TStringDynArray();
}

// One simple field's column as its change-record value; NULL reads as the kind's zero.
TFieldValue ReadSimpleField(const TSqlReader& row, int column, const TFieldDefinition& field) {
    // An array is stored as one blob whatever its element type, so this test has to come before
    // the switch on that type.
    if (field.ContainerType == ctArray) return row.GetBlob(column);
    switch (field.FieldTypeEx) {
    case fteUnknown:
        return row.GetBlob(column);
    case fteBool:
        return row.GetInt64(column) != 0;
    case fteChar:
    case fteByte:
    case fteWord:
    case fteInteger:
    case fteCardinal:
        return row.GetInt64(column);
    case fteDouble:
    case fteDateTime:
        return row.GetDouble(column);
    case fteObjectId:
    case fteObject:
        return TObjectId(row.GetInt64(column));
    case fteString:
    case fteText:
        return row.GetText(column);
    }
    throw TOBException(ecInvalidFieldSpecified);
}

} // namespace

// Linear search through the class definitions. Gives -1 for a type id that no class carries, so
// callers must be ready for a negative class id.
int32_t GetClassIdForType(int32_t typeId) {
    for (const auto& def : ClassDefinitions())
        if (def.TypeId == typeId) return def.ClassId;
    return -1;
}

// TOBADOQueryReader

bool TOBADOQueryReader::ReadNext() {
    // An inactive query also resets the position, so that reading begins at the first row once the
    // query is active again.
    if (!FQuery.GetActive()) {
        FPositioned = false;
        FAtEnd = false;
        return false;
    }
    if (!FPositioned)
        FPositioned = true; // the query stands on its first row already
    else if (!FAtEnd)
        FQuery.MoveNext();
    // Once the end is reached the query is no longer moved, so further calls keep returning false
    // until Reset or Close.
    FAtEnd = FQuery.IsEof();
    if (!FAtEnd) ReadCurrentRow();
    return !FAtEnd;
}

void TOBADOQueryReader::ReadCurrentRow() {
    FCurrentObjectId = TObjectId(FQuery.GetRecordset().GetInt64(0));
}

void TOBADOQueryReader::Reset() {
    FPositioned = false;
    FAtEnd = false;
    FQuery.Rewind();
}

void TOBADOQueryReader::Close() {
    FPositioned = false;
    FAtEnd = false;
    FQuery.Close();
}

// Guards the getters: before the first ReadNext and after the last row, the cached ids belong to
// no row.
void TOBADOQueryReader::CheckValidPosition() const {
    if (!FPositioned) throw EInvalidOperation(SPositionIsNotInitialized);
    if (FAtEnd) throw EInvalidOperation(SEndOfDataReached);
}

TObjectId TOBADOQueryReader::GetCurrentObjectId() const {
    CheckValidPosition();
    return FCurrentObjectId;
}

// TTypeReader

void TTypeReader::ReadCurrentRow() {
    TOBADOQueryReader::ReadCurrentRow();
    // Only marks the type id as stale. The column is read when somebody asks for it, and then once
    // per row.
    FTypeIdRead = false;
}

void TTypeReader::ReadCurrentTypeId() const {
    FCurrentTypeId = static_cast<int32_t>(FQuery.GetRecordset().GetInt64(1));
    FTypeIdRead = true;
}

int32_t TTypeReader::GetCurrentTypeId() const {
    CheckValidPosition();
    if (!FTypeIdRead) ReadCurrentTypeId();
    return FCurrentTypeId;
}

int32_t TTypeReader::GetCurrentClassId() const {
    const int32_t typeId = GetCurrentTypeId();
    // Rows come class by class: the last answer is nearly always the next one.
    if (typeId != FCachedTypeId || FCachedClassId < 0) {
        // A type without a class leaves -1 in the cache, which the test above treats as nothing
        // cached, so it is looked up again on each call.
        FCachedClassId = GetClassIdForType(typeId);
        FCachedTypeId = typeId;
    }
    return FCachedClassId;
}

// TModificationReader

TModificationReader::TModificationReader(TSelectModificationsQuery& query)
    : TTypeReader(query), FModificationsQuery(query) {}

bool TModificationReader::ReadNext() {
    // Dropped before the move, because the referenced ids collected so far belong to the row being
    // left.
    FModificationBuilt = false;
    return TTypeReader::ReadNext();
}

// Maps the fields of the query's class to columns and rebuilds the map only when that class
// changes. Simple fields take columns from 2 upwards in enumeration order; complex ones have no
// column and get -1. With simple A, complex B and simple C the result is 2, -1, 3. The query must
// select its columns in this same order, or values land in the wrong fields.
const std::vector<TModificationReader::TColumnField>& TModificationReader::Fields() {
    const int32_t classId = FQuery.GetClassId();
    if (classId == FFieldsClassId) return FFields;
    FFields.clear();
    if (classId != _OBPersistent) {
        TFieldDefinitionEnumerator fields(classId, fcfSimple | fcfComplex);
        int column = 2;
        while (fields.MoveNext()) {
            const TFieldDefinition& field = fields.GetCurrent();
            FFields.push_back({&field, IsComplexField(field) ? -1 : column});
            if (!IsComplexField(field)) ++column;
        }
    }
    FFieldsClassId = classId;
    return FFields;
}

// Reads the whole row into id and value pairs and, along the way, collects the ids of objects it
// refers to. Both outputs are emptied first, so nothing of an earlier row remains.
void TModificationReader::ReadCurrentValues(std::vector<std::pair<int32_t, TFieldValue>>& values) {
    CheckValidPosition();
    FReferencedObjects.Clear();
    values.clear();
    const TSqlReader& row = FQuery.GetRecordset();
    for (const TColumnField& item : Fields()) {
        const TFieldDefinition& field = *item.Field;
        if (item.Column < 0) {
            // Items of complex fields are not in this row; the query holds them by field and
            // owner. Null means that the owner has none.
            const TFieldValue* items =
                FModificationsQuery.FindComplexFieldItems(field.FieldId, FCurrentObjectId);
            if (items && field.FieldTypeEx == fteObject)
                for (TObjectId id : std::get<TObjectIdDynArray>(*items))
                    if (!id.IsEmpty()) FReferencedObjects.AddItem(id, _OBPersistent);
            values.emplace_back(field.FieldId, items ? *items : EmptyItems(field));
            continue;
        }
        TFieldValue value = ReadSimpleField(row, item.Column, field);
        if (field.FieldTypeEx == fteObject) {
            const TObjectId id = std::get<TObjectId>(value);
            // The column gives only the id, not the class of the object referred to, so the id is
            // entered under _OBPersistent.
            if (!id.IsEmpty()) FReferencedObjects.AddItem(id, _OBPersistent);
        }
        values.emplace_back(field.FieldId, std::move(value));
    }
    FModificationBuilt = true;
}

void TModificationReader::BuildCurrentModification(TOBModification& modification, TModificationKind kind) {
    std::vector<std::pair<int32_t, TFieldValue>> values;
    ReadCurrentValues(values);
    Fill(modification, kind, values);
}

// Moves the values out of the vector, so its contents must not be used again until
// ReadCurrentValues refills it.
void TModificationReader::Fill(TOBModification& modification, TModificationKind kind,
                               std::vector<std::pair<int32_t, TFieldValue>>& values) const {
    modification.PrepareToLoading(kind, FCurrentObjectId, GetCurrentClassId());
    modification.ReserveRecords(values.size());
    for (auto& [fieldId, value] : values)
        modification.SetFieldValue(fieldId, std::move(value));
}

TOBModification& TModificationReader::AddCurrentModificationToList(TOBModificationList& list,
                                                                   TModificationKind kind) {
    // Everything is read before the record joins the list: a failed conversion adds nothing.
    ReadCurrentValues(FValues);
    TOBModification& modification = list.AddModification();
    Fill(modification, kind, FValues);
    return modification;
}

// Same row reading as for a change record, but the values go directly into an object constructed
// in the list. They too are moved out of FValues.
TOBPersistent& TModificationReader::ConstructCurrentObject(TOBModificationList& list) {
    ReadCurrentValues(FValues);
    TOBPersistent& object = list.ConstructObject(FCurrentObjectId, GetCurrentClassId());
    for (auto& [fieldId, value] : FValues)
        list.SetConstructedValue(object, fieldId, std::move(value));
    return object;
}

const TObjectIdToClassIdMap& TModificationReader::GetCurrentReferencedIdentifiers() {
    // If the row's values have not been read yet, they are read here only for their side effect of
    // collecting the references. The returned map is a member and changes with the next row read.
    if (!FModificationBuilt) {
        std::vector<std::pair<int32_t, TFieldValue>> values;
        ReadCurrentValues(values);
    }
    return FReferencedObjects;
}

// TFieldItemsReader

TFieldItemsReader::TFieldItemsReader(TSelectFieldItemsQuery& query)
    : TTypeReader(query), FItemsQuery(query) {}

bool TFieldItemsReader::ReadNext() {
    // The query already stands on the first row of the next owner.
    FItems = std::monostate();
    // Makes the base ReadNext take the current row instead of moving on. With rows (7,a), (7,b),
    // (9,c) the first call collects a and b and stops on owner 9; another move would skip c.
    FPositioned = false;
    return TTypeReader::ReadNext();
}

// Gathers all adjacent rows with the same owner id into one array. Rows must therefore come
// grouped by owner; an owner appearing again later would be returned as a second, separate group.
void TFieldItemsReader::ReadCurrentRow() {
    TTypeReader::ReadCurrentRow();
    // The owner's row is left behind below.
    ReadCurrentTypeId();
    const TFieldDefinition* field = GetFieldDefPtr(FItemsQuery.GetFieldId());
    if (IsIdItem(*field)) {
        TObjectIdDynArray ids;
        // The first row is known to belong to the owner, so it is taken before any comparison. The
        // end is tested before the id, as there is no row to read past the last one.
        do {
            ids.push_back(TObjectId(FQuery.GetRecordset().GetInt64(2)));
            FQuery.MoveNext();
        } while (!FQuery.IsEof() && FQuery.GetRecordset().GetInt64(0) == FCurrentObjectId.Value);
        FItems = std::move(ids);
    } else {
        TStringDynArray texts;
        do {
            texts.push_back(FQuery.GetRecordset().GetText(2));
            FQuery.MoveNext();
        } while (!FQuery.IsEof() && FQuery.GetRecordset().GetInt64(0) == FCurrentObjectId.Value);
        FItems = std::move(texts);
    }
}

const TFieldValue& TFieldItemsReader::GetCurrentItems() const {
    CheckValidPosition();
    return FItems;
}

// Hands the array over without copying. Until the next ReadNext, the items then read as an empty
// variant.
TFieldValue TFieldItemsReader::TakeCurrentItems() {
    CheckValidPosition();
    return std::exchange(FItems, std::monostate());
}

// TObjectReader

TObjectReader::TObjectReader(TSelectObjectsQuery& query)
    : TModificationReader(query), FObjectsQuery(query),
      FLoader(std::make_unique<TModificationListReader>(query.GetConnection(), query.GetMainMetadata(),
                                                        &query.GetStorage())) {}

TObjectReader::~TObjectReader() {
    // A carried entry's reference has passed to FKeeping, so it is skipped here and released once,
    // in the loop below.
    for (const TKeptObject& kept : FKept)
        if (!kept.Carried) LetGo(kept.Object);
    for (TOBPersistent* object : FKeeping)
        LetGo(object);
}

// Runs in the destructor and while a run is being changed, so a failing release is traced and the
// remaining objects are still let go.
void TObjectReader::LetGo(TOBPersistent* object) noexcept {
    try {
        object->_Release();
    } catch (...) {
        TraceException("Cannot let go of an object read by a query");
    }
}

// Example: run 1 reads A and B, run 2 reads A and C. On the first object of run 3, B is released,
// while A and C become the kept set to match against.
void TObjectReader::StartKeeping() {
    if (FKeepingRun == FQuery.GetRunNumber()) return;
    // A new run: the last one's objects take the place of the ones before them, which go.
    FKeepingRun = FQuery.GetRunNumber();
    std::vector<TKeptObject> previous;
    previous.swap(FKept);
    FKept.reserve(FKeeping.size());
    for (TOBPersistent* kept : FKeeping)
        FKept.push_back({kept});
    FKeeping.clear();
    FKeptCursor = 0;
    for (const TKeptObject& kept : previous)
        if (!kept.Carried) LetGo(kept.Object);
}

// Each entry in FKeeping owns one reference, either taken over from the last run's entry or newly
// added. Objects beyond MaxKeptObjects are returned to the caller without being held.
void TObjectReader::Keep(TOBPersistent* object) {
    if (FKeeping.size() >= MaxKeptObjects) return;
    FKeeping.reserve(std::min(MaxKeptObjects, FKept.size() + 1));
    // The rows mostly come as in the last run, some new ones among them: the last run's object is
    // looked for from where the last match left off, a few ahead.
    for (size_t i = FKeptCursor; i < FKept.size() && i < FKeptCursor + 8; ++i) {
        // With the cursor at 3, entries 3 to 10 are tried. A miss leaves the cursor where it is,
        // so a new row does not disturb the matching of those after it.
        TKeptObject& kept = FKept[i];
        if (kept.Object != object || kept.Carried) continue;
        kept.Carried = true;
        FKeptCursor = i + 1;
        FKeeping.push_back(object);
        return;
    }
    // The object may still have an uncarried entry outside the searched range. That entry keeps
    // its own reference and gives it up at the next run, so the counts balance.
    object->_AddRef();
    FKeeping.push_back(object);
}

bool TObjectReader::IsBuiltFromRow() {
    const int32_t classId = FQuery.GetClassId();
    if (classId == FBuiltClassId) return FBuiltFromRow;
    FBuiltClassId = classId;
    // Set before the fields are examined: should that throw, later calls for this class answer
    // false and objects go through the loader.
    FBuiltFromRow = false;
    const TClassDefinition* def = GetClassDefPtr(classId);
    const std::vector<TColumnField>& fields = Fields();
    // Direct building needs a class that can be instantiated and fields that each have a column
    // and hold a single value.
    FBuiltFromRow = def && def->ClassRef.NewInstance &&
                    std::all_of(fields.begin(), fields.end(), [](const TColumnField& item) {
                        return item.Column >= 0 && item.Field->ContainerType == ctSingle;
                    });
    FRowFieldIds.clear();
    for (const TColumnField& item : fields)
        FRowFieldIds.push_back(item.Field->FieldId);
    return FBuiltFromRow;
}

TOBPersistent* TObjectReader::GetCurrentObject() {
    // Before the row's object is looked for: what goes now may be that object, which is then made anew.
    StartKeeping();
    TOBPersistent* object = FindOrLoadCurrentObject();
    Keep(object);
    return object;
}

TOBPersistent* TObjectReader::FindOrLoadCurrentObject() {
    const TObjectId id = GetCurrentObjectId();
    TOBStorage& storage = FObjectsQuery.GetStorage();
    if (TOBPersistent* object = storage.FindObject(id)) return object;
    // Most rows (events) hold simple fields and refer to objects in memory already: those are made
    // straight from the row, without a change list or the loader.
    // (A selection with descendants may give rows of another class, with other fields.)
    if (GetCurrentClassId() == FQuery.GetClassId() && IsBuiltFromRow())
        if (TOBPersistent* object = LoadFromRow(storage, id)) return object;
    {
        TOBModificationList list(&storage);
        list.PrepareToLoading();
        AddCurrentModificationToList(list, mkConstruction);
        const TClassDefinition* def = GetClassDefPtr(GetCurrentClassId());
        FLoader->SetMissingReferencesCleared(def && def->InDatabaseParts);
        FLoader->SetAdditionalParts(FObjectsQuery.GetAdditionalParts());
        // The row was read when the change record was added, so the references are ready and the
        // row is not converted twice.
        FLoader->LoadMultipleObjects(GetCurrentReferencedIdentifiers(), list);
        storage.LoadList(list);
    }
    if (TOBPersistent* object = storage.FindObject(id)) return object;
    TOBStorage::RaiseObjectIsNotFound(id);
}

// Returns null, before any object is made, when a referenced object is not in memory; the caller
// then falls back to the loader. An empty reference is no obstacle.
TOBPersistent* TObjectReader::LoadFromRow(TOBStorage& storage, TObjectId id) {
    CheckValidPosition();
    const TSqlReader& row = FQuery.GetRecordset();
    const std::vector<TColumnField>& fields = Fields();
    // The references first, looked up together: a row referring to an object not in memory is loaded
    // with it instead.
    FRowReferenceIds.clear();
    for (const TColumnField& item : fields)
        if (item.Field->FieldTypeEx == fteObject) FRowReferenceIds.emplace_back(row.GetInt64(item.Column));
    storage.BindReferenceArray(FRowReferenceIds, FRowReferences);
    for (size_t i = 0; i < FRowReferenceIds.size(); ++i)
        if (!FRowReferenceIds[i].IsEmpty() && !FRowReferences[i]) return nullptr;
    return storage.LoadObjectFromRow(
        id, GetCurrentClassId(),
        [&](TOBPersistent& object) {
            // Counts object fields only, in the order in which their ids were collected. For
            // fields integer, object, string, object, the two object fields take references 0 and
            // 1.
            size_t reference = 0;
            for (const TColumnField& item : fields) {
                const TFieldDefinition& field = *item.Field;
                if (field.FieldTypeEx == fteObject)
                    field.Accessor->Set(object, FRowReferences[reference++]);
                else
                    field.Accessor->Set(object, ReadSimpleField(row, item.Column, field));
            }
        },
        FRowFieldIds);
}

} // namespace kord
