/*
 * Turns a few requested ids, or a request for everything, into a closed set of records in a list.
 * Run prepares the shared maps, lets a callback record the requests and then repeats passes.
 * Reading a row takes its id out of FRequested and puts the ids it refers to in, with
 * _OBPersistent as the mark for a class not yet known. Owners of complex fields wait in
 * FComplexFieldOwners until the classes of the pass are read, and LoadRequestedObjectTypes then
 * gives the unknown ids a class for the next pass. An id leaves FRequested when it is loaded, live
 * already or noted as having nothing to load, which is what ends the loop.
 */
#include "core/database/storage/ModificationListReader.h"

#include "core/database/objects/ClassEnumerators.h"
#include "core/database/objects/OBPersistent.h"
#include "core/database/objects/OBStorage.h"
#include "core/database/sql/SqlTransaction.h"
#include "core/database/storage/OBADOQueryReader.h"
#include "core/database/storage/SqlQuerySite.h"
#include "rtl/UndoOnFailure.h"

#include <algorithm>

namespace kord {

namespace {

// Ids per IN list: far below every engine's limit on parameters, large enough to keep round trips few.
constexpr size_t IdBatchSize = 500;

const char* const SReadError = "Read error: ";

// With 1200 ids the action gets three arrays, of 500, 500 and 200 ids. With no ids it isn't called
// at all, so callers never build a statement with an empty IN list.
template <class TAction>
void ForEachBatch(const std::vector<TObjectId>& ids, TAction&& action) {
    for (size_t first = 0; first < ids.size(); first += IdBatchSize) {
        const size_t last = std::min(ids.size(), first + IdBatchSize);
        action(TObjectIdDynArray(ids.begin() + first, ids.begin() + last));
    }
}

// LoadClass reads exactly one class: an id asked for under a class that others inherit from (or that
// has no instances of its own) has its class read first.
int32_t ClassToRequest(int32_t classId) {
    const TClassDefinition* def = GetClassDefPtr(classId);
    // Answering _OBPersistent when in doubt costs an extra lookup in LoadRequestedObjectTypes.
    // Answering a class that doesn't match the stored row would make LoadClass miss the object and
    // report it as not found.
    if (!def || !def->ClassRef.NewInstance) return _OBPersistent;
    TInheritedClassesEnumerator descendants(classId, true);
    return descendants.MoveNext() ? _OBPersistent : classId;
}

// Unprepares after use, also on error.
class TUnprepareGuard {
public:
    explicit TUnprepareGuard(TOBADOQuery& query) : FQuery(query) {}
    ~TUnprepareGuard() {
        // The destructor may run while an exception from the load is already on its way. A second
        // one leaving it would end the program, so it is swallowed and the first error reaches the
        // caller.
        try {
            FQuery.SetPrepared(false);
        } catch (...) {}
    }
    TUnprepareGuard(const TUnprepareGuard&) = delete;
    TUnprepareGuard& operator=(const TUnprepareGuard&) = delete;

private:
    TOBADOQuery& FQuery;
};

} // namespace

// A null storage is allowed: IsObjectLocal and ConstructsObjects then answer false, and each
// object read becomes a construction record.
TModificationListReader::TModificationListReader(TSqlConnection& connection, const TMetadata& mainMetadata,
                                                 TOBStorage* storage)
    : FConnection(connection), FMainMetadata(mainMetadata), FStorage(storage),
      FTypesQuery(connection, mainMetadata), FObjectsQuery(connection, mainMetadata),
      FItemsQuery(connection, mainMetadata) {}

TModificationListReader::~TModificationListReader() = default;

void TModificationListReader::SetAdditionalParts(std::vector<const TMetadata*> additionalParts) {
    // An object left unread in a damaged part would look deleted: the load fails naming the part.
    auto* site = dynamic_cast<ISqlQuerySite*>(FStorage);
    // Stays null when there is no storage or when the storage is not a query site, since
    // dynamic_cast gives null for both.
    TOBDatabase* const database = site ? site->FindDatabase() : nullptr;
    FTypesQuery.SetRaisesOnDamagedParts(database);
    FObjectsQuery.SetRaisesOnDamagedParts(database);
    FItemsQuery.SetRaisesOnDamagedParts(database);
    // Copied here first and moved on the next line. In the opposite order this query would be
    // handed an emptied list.
    FItemsQuery.SetAdditionalParts(additionalParts);
    FObjectsQuery.SetAdditionalParts(std::move(additionalParts));
}

// Public entry points

template <class TRequest>
void TModificationListReader::Run(TOBModificationList& list, TRequest&& request) {
    // Has to come before request(), because it clears the very maps and the flag that request()
    // fills.
    SetList(list);
    // The list and a load-all request belong to this load only.
    struct TLoadEnd {
        TModificationListReader& Reader;
        // Runs on an exception too, so a failed load doesn't leave FList pointing at a list the
        // caller is about to discard. FLoaded and the request maps are kept, so questions about
        // the last load can still be answered until the next SetList.
        ~TLoadEnd() {
            Reader.FList = nullptr;
            Reader.FLoadAll = false;
        }
    } end{*this};
    // The statements of one load read one state: a commit between two of them neither mixes versions
    // nor loses an object that was referenced.
    auto transaction = TSqlTransaction::UnlessOpen(FConnection, tmSnapshot);
    // This step just records what is wanted; the reading starts in LoadRequestedObjects, inside
    // the transaction opened above.
    request();
    LoadRequestedObjects();
    transaction.Commit();
}

// An empty id, or an object that is already live, leaves FRequested empty; the passes then don't
// start and the list stays as it was.
void TModificationListReader::LoadSingleObject(TObjectId id, int32_t classId, TOBModificationList& list) {
    Run(list, [&] { RequestObject(id, ClassToRequest(classId)); });
}

void TModificationListReader::LoadMultipleObjects(const TObjectIdToClassIdMap& objects,
                                                  TOBModificationList& list) {
    Run(list, [&] {
        for (int32_t i = 0; i < objects.GetCount(); ++i)
            RequestObject(objects.GetObjectId(i), ClassToRequest(objects.GetClassId(i)));
    });
}

void TModificationListReader::ReloadMultipleObjects(const TObjectIdToClassIdMap& objects,
                                                    TOBModificationList& list,
                                                    std::vector<std::pair<TObjectId, int32_t>>* gone) {
    // ObjectNotFound looks at this pointer deep inside the passes. It refers to the caller's
    // vector, so it must not outlast the call: the undo clears it when Run throws, the last line
    // when Run returns.
    FGone = gone;
    {
        TUndoOnFailure undoOnFailure([&] { FGone = nullptr; });
        Run(list, [&] {
            for (int32_t i = 0; i < objects.GetCount(); ++i)
                RequestReloading(objects.GetObjectId(i), ClassToRequest(objects.GetClassId(i)));
        });
    }
    FGone = nullptr;
}

void TModificationListReader::LoadAllObjects(TOBModificationList& list) {
    // The flag is set inside the callback because SetList, which Run calls first, would reset it.
    Run(list, [&] { FLoadAll = true; });
}

// Requests

void TModificationListReader::SetList(TOBModificationList& list) {
    FReloadRequests.clear();
    FRequested.clear();
    FComplexFieldOwners.clear();
    FComplexFieldOwnersSorted = false;
    FLoaded.clear();
    FAllRowsClasses.clear();
    FLoadAll = false;
    FList = &list;
    // Records the caller already has in the list count as loaded, so a load into a filled list
    // doesn't read those objects again. FLoaded must have been cleared before this.
    for (int32_t i = 0; i < list.GetCount(); ++i)
        RegisterLoadedModification(list.GetItem(i));
}

bool TModificationListReader::IsObjectLocal(TObjectId id) const {
    return FStorage && FStorage->FindObject(id);
}

bool TModificationListReader::ConstructsObjects() const {
    // The list must belong to the same storage as the loader. Objects it constructs are looked up
    // again through FStorage, by IsObjectLocal and StoreFieldItems, and would not be found there
    // otherwise.
    return FStorage && FList && FList->ConstructsObjects() && FList->GetStorage() == FStorage;
}

bool TModificationListReader::IsLoadingRequired(TObjectId id) const {
    // A reload request outweighs the other two tests. A live object 7 normally needs no reading;
    // after RequestReloading it does, until its row is registered and the request is erased.
    return IsReloadingRequired(id) || (!IsLoadedObject(id) && !IsObjectLocal(id));
}

bool TModificationListReader::IsClassRequested(int32_t classId) const {
    if (FLoadAll) {
        const TClassDefinition* def = GetClassDefPtr(classId);
        return def && !def->LoadOnDemandOnly;
    }
    // Compares exact classes by walking through all requests. An id whose class is still open
    // counts for _OBPersistent and not for the class it later turns out to have.
    return std::any_of(FRequested.begin(), FRequested.end(),
                       [classId](const auto& item) { return item.second == classId; });
}

bool TModificationListReader::HasClassComplexFields(int32_t classId) {
    TFieldDefinitionEnumerator fields(classId, fcfComplex);
    return fields.MoveNext();
}

void TModificationListReader::RequestObject(TObjectId id, int32_t classId) {
    if (id.IsEmpty() || !IsLoadingRequired(id)) return;
    // emplace keeps an entry that is already there. If id 7 waits with an open class and is then
    // asked for as class 12, it becomes 12; if it is already known as 12, a later reference with
    // _OBPersistent leaves it at 12.
    const auto [item, added] = FRequested.emplace(id.Value, classId);
    if (!added && item->second == _OBPersistent) item->second = classId;
}

void TModificationListReader::RequestReloading(TObjectId id, int32_t classId) {
    // Being live is no reason to skip here, unlike in RequestObject. Both maps are needed:
    // FReloadRequests makes IsLoadingRequired true for a live object, and FRequested gives the
    // passes something to read.
    if (id.IsEmpty() || IsLoadedObject(id)) return;
    FReloadRequests[id.Value] = classId;
    FRequested[id.Value] = classId;
}

void TModificationListReader::RegisterLoadedModification(TOBModification& modification) {
    const int64_t id = modification.GetObjectId().Value;
    // FLoaded keeps a pointer to the record in the list, through which field items are added
    // later, so the record must stay at its address while the load runs.
    FLoaded[id] = &modification;
    FReloadRequests.erase(id);
    FRequested.erase(id);
}

TOBModification& TModificationListReader::GetModification(TObjectId id) {
    const auto found = FLoaded.find(id.Value);
    // A null entry marks an object known to have nothing to load; it has no record to hand out and
    // raises just like an id that was never read.
    if (found == FLoaded.end() || !found->second)
        throw Exception(SReadError + TOBStorage::ObjectIsNotFound(id));
    return *found->second;
}

// Passes

void TModificationListReader::LoadRequestedObjects() {
    // If object 1 refers to object 2, the first pass reads 1, notes 2 and looks up its class; the
    // second pass reads 2. Objects that refer to each other don't keep the loop going, since a
    // loaded id is not requested again.
    while (FLoadAll || !FRequested.empty() || !FComplexFieldOwners.empty()) {
        // Valid for one pass only. A class left over from an earlier pass would have the items of
        // all its objects read again for the few owners now read by id.
        FAllRowsClasses.clear();
        // The requests are copied out by class first, because LoadClass adds to and erases from
        // FRequested while it runs.
        std::map<int32_t, std::vector<TObjectId>> requestedByClass;
        for (const auto& [id, classId] : FRequested)
            if (classId != _OBPersistent) requestedByClass[classId].push_back(TObjectId(id));
        // A load of everything asks only the classes that have stored objects: most of a model's classes
        // have none in most databases, and each would cost a statement over its ancestors' tables.
        const std::unordered_set<int32_t> storedTypeIds =
            FLoadAll ? ReadStoredTypeIds() : std::unordered_set<int32_t>();
        for (int32_t classId = LowClassId; classId <= HighClassId(); ++classId) {
            if (FLoadAll && IsClassRequested(classId) && MayHaveStoredObjects(classId, storedTypeIds))
                LoadClass(classId, true, {});
            const auto requested = requestedByClass.find(classId);
            if (requested != requestedByClass.end()) LoadClass(classId, false, requested->second);
        }
        // Items come after all classes of the pass, so one statement can serve owners of several
        // classes, and before LoadRequestedObjectTypes, so ids found in the items get their class
        // in this same pass.
        if (!FComplexFieldOwners.empty()) {
            SortComplexFieldOwners();
            std::map<int32_t, std::vector<TObjectId>> ownersByClass;
            for (const auto& [id, classId] : FComplexFieldOwners)
                ownersByClass[classId].push_back(TObjectId(id));
            for (int32_t fieldId = LowFieldId; fieldId <= HighFieldId(); ++fieldId)
                if (IsComplexField(fieldId)) LoadFieldItems(fieldId, ownersByClass);
        }
        // Given back: the next pass reads far fewer owners, if any.
        std::vector<std::pair<int64_t, int32_t>>().swap(FComplexFieldOwners);
        FComplexFieldOwnersSorted = false;
        // Without this the loop would never end. Objects still requested at this point were not
        // met by the load of everything, for instance those of a LoadOnDemandOnly class, and are
        // read by id from now on.
        FLoadAll = false;
        LoadRequestedObjectTypes();
    }
}

std::unordered_set<int32_t> TModificationListReader::ReadStoredTypeIds() {
    std::unordered_set<int32_t> typeIds;
    const auto rows = FConnection.Query("SELECT DISTINCT " + QuoteIdentifier("TypeId") + " FROM " +
                                        TMetadata::GetBaseClassTableName() + " WHERE " +
                                        QuoteIdentifier("Deleted") + " = 0");
    while (rows->Next())
        typeIds.insert(static_cast<int32_t>(rows->GetInt64(0)));
    return typeIds;
}

bool TModificationListReader::MayHaveStoredObjects(int32_t classId,
                                                   const std::unordered_set<int32_t>& storedTypeIds) {
    // A class kept in the database parts has its rows in the parts' own tables.
    const TClassDefinition* def = GetClassDefPtr(classId);
    // The base table stores type ids, which is why the class id is translated before it is looked
    // up.
    return (def && def->InDatabaseParts) || storedTypeIds.count(GetTypeId(classId)) != 0;
}

void TModificationListReader::LoadClass(int32_t classId, bool allRows, const std::vector<TObjectId>& ids) {
    TUnprepareGuard unprepare(FObjectsQuery);
    if (allRows) {
        FAllRowsClasses.insert(classId);
        FObjectsQuery.SelectObjects(classId);
        ReadClassRows(classId, nullptr);
        return;
    }
    // An id may have been read since it was requested. It is then erased from FRequested instead
    // of read again; left there, it would keep the passes running for ever.
    std::vector<TObjectId> pending;
    for (TObjectId id : ids)
        if (IsLoadingRequired(id))
            pending.push_back(id);
        else
            FRequested.erase(id.Value);
    ForEachBatch(pending, [&](const TObjectIdDynArray& batch) {
        FObjectsQuery.Initialize();
        FObjectsQuery.SelectObjects(classId);
        FObjectsQuery.Where(TSqlCondition::In(TSqlColumnRef::ObjectId(), batch));
        // Rows are noted here because FLoaded can't tell what was found: an object constructed
        // straight into the storage gets no entry there.
        std::unordered_set<int64_t> found;
        ReadClassRows(classId, &found);
        for (TObjectId id : batch)
            if (!found.count(id.Value)) ObjectNotFound(id);
    });
}

void TModificationListReader::ObjectNotFound(TObjectId id) {
    const auto reload = FReloadRequests.find(id.Value);
    if (reload == FReloadRequests.end()) {
        // Applies to any missing id that is not a reload. When missing references are allowed, the
        // null entry keeps later references to the same id from requesting it again.
        if (!FMissingReferencesCleared) TOBStorage::RaiseObjectIsNotFound(id);
        FRequested.erase(id.Value);
        FLoaded[id.Value] = nullptr;
        return;
    }
    if (!FGone) TOBStorage::RaiseObjectIsNotFound(id);
    TOBPersistent* live = FStorage ? FStorage->FindObject(id) : nullptr;
    // The live object's class is preferred, because the class in the reload request may be
    // _OBPersistent. The entry has to be read before it is erased below.
    FGone->emplace_back(id, live ? live->GetClassId() : reload->second);
    // Known from now on as an object with nothing to load.
    FReloadRequests.erase(reload);
    FRequested.erase(id.Value);
    FLoaded[id.Value] = nullptr;
}

void TModificationListReader::ReadClassRows(int32_t classId, std::unordered_set<int64_t>* found) {
    const TClassDefinition* def = GetClassDefPtr(classId);
    const bool complex = def && HasClassComplexFields(classId);
    TModificationReader& reader = FObjectsQuery.GetModificationReader();
    FObjectsQuery.Execute();
    while (reader.ReadNext()) {
        // Noted before the row is looked at more closely, so a row that LoadCurrentModification
        // passes over is still not taken for a missing object.
        if (found) found->insert(reader.GetCurrentObjectId().Value);
        LoadCurrentModification(reader, complex);
    }
    FObjectsQuery.Close();
}

void TModificationListReader::LoadCurrentModification(TModificationReader& reader,
                                                      bool classHasComplexFields) {
    const TObjectId id = reader.GetCurrentObjectId();
    // A load of everything also meets objects that are live already, and an id can come up a
    // second time after it was loaded. The first record stands and the request is dropped.
    if (!IsLoadingRequired(id)) {
        FRequested.erase(id.Value);
        return;
    }
    // A live object gets past the test above only when its reloading was asked for, so a change
    // record is what the caller expects.
    const TModificationKind kind = IsObjectLocal(id) ? mkChanging : mkConstruction;
    if (kind == mkConstruction && ConstructsObjects()) {
        // Live in the storage from now on (not yet announced): known as loaded through it.
        reader.ConstructCurrentObject(*FList);
        FReloadRequests.erase(id.Value);
        FRequested.erase(id.Value);
    } else {
        RegisterLoadedModification(reader.AddCurrentModificationToList(*FList, kind));
    }
    // References are requested after the object itself is registered, so an object that refers to
    // itself doesn't ask for itself again. Their class is left open for LoadRequestedObjectTypes
    // to settle.
    const TObjectIdToClassIdMap& references = reader.GetCurrentReferencedIdentifiers();
    for (int32_t i = 0; i < references.GetCount(); ++i)
        RequestObject(references.GetObjectId(i), _OBPersistent);
    if (classHasComplexFields) {
        FComplexFieldOwners.emplace_back(id.Value, reader.GetCurrentClassId());
        FComplexFieldOwnersSorted = false;
    }
}

void TModificationListReader::LoadFieldItems(int32_t fieldId,
                                             const std::map<int32_t, std::vector<TObjectId>>& ownersByClass) {
    const TFieldDefinition& field = *GetFieldDefPtr(fieldId);
    // Classes read whole get their items whole, restricted by type; other owners go by id. A class
    // kept in the database parts has a flat table (with side tables) of its own in every part.
    std::vector<int32_t> wholeClasses;
    std::vector<TObjectId> owners;
    for (const auto& [classId, ids] : ownersByClass) {
        if (!ClassInheritsFrom(classId, field.OwnerClassId)) continue;
        // These owners are served at once, under their own class. They must not join the lists
        // below, whose statements select by the class that owns the field.
        if (GetClassDefPtr(classId)->InDatabaseParts) {
            LoadPartFieldItems(field, classId, ids);
            continue;
        }
        if (FAllRowsClasses.count(classId))
            wholeClasses.push_back(classId);
        else
            owners.insert(owners.end(), ids.begin(), ids.end());
    }
    // Returning here leaves no owner out: when the test holds, each class that can own the field
    // was read whole and none is kept in the parts, so owners is empty.
    if (!wholeClasses.empty() && AreAllOwnersReadWhole(field)) {
        ReadWholeSideTable(field);
        return;
    }
    TUnprepareGuard unprepare(FItemsQuery);
    if (!wholeClasses.empty()) {
        FItemsQuery.Initialize();
        FItemsQuery.SelectFieldItems(field.OwnerClassId, fieldId);
        FItemsQuery.WhereClassIn(wholeClasses);
        ReadFieldItems(field);
    }
    ForEachBatch(owners, [&](const TObjectIdDynArray& batch) {
        FItemsQuery.Initialize();
        FItemsQuery.SelectFieldItems(field.OwnerClassId, fieldId);
        FItemsQuery.Where(TSqlCondition::In(TSqlColumnRef::Owner(), batch));
        ReadFieldItems(field);
    });
}

bool TModificationListReader::AreAllOwnersReadWhole(const TFieldDefinition& field) const {
    TInheritedClassesEnumerator classes(field.OwnerClassId, false);
    while (classes.MoveNext()) {
        const TClassDefinition* def = GetClassDefPtr(classes.GetCurrentClassId());
        // A single class that was not read whole settles it, and LoadFieldItems goes back to
        // selecting by class and by id.
        if (!def || def->InDatabaseParts || !FAllRowsClasses.count(def->ClassId)) return false;
    }
    return true;
}

// Every object that can own the field is being read (a client's start): its side table alone gives
// every owner's items in order, without looking each row's owner up in the base table as a selection
// by class must. Rows of owners this load did not read (deleted ones, those of classes this program
// does not know) are passed over.
void TModificationListReader::ReadWholeSideTable(const TFieldDefinition& field) {
    const bool ids = field.FieldTypeEx == fteObjectId || field.FieldTypeEx == fteObject;
    // The order by Owner puts the rows of one owner next to each other, which the loop below
    // depends on: scattered rows would be stored as several separate values. The order by Index
    // keeps the items in sequence.
    const auto rows =
        FConnection.Query("SELECT " + QuoteIdentifier("Owner") + ", " + QuoteIdentifier("Item") + " FROM " +
                          FMainMetadata.GetTableNameForComplexField(field.FieldId) + " ORDER BY " +
                          QuoteIdentifier("Owner") + ", " + QuoteIdentifier("Index"));
    bool more = rows->Next();
    // An owner's ids are gathered here and kept in an array of their exact size: most owners hold a
    // few items, and a load keeps every owner's array until it is applied.
    TObjectIdDynArray idItems;
    // Each round takes one owner and stops on the first row of the next. With rows for owners 3, 3
    // and 5, the first round gathers two items for 3 and leaves the cursor on 5 for the second
    // round.
    while (more) {
        const int64_t owner = rows->GetInt64(0);
        const bool wanted = IsComplexFieldOwner(owner);
        idItems.clear();
        TStringDynArray textItems;
        do {
            // Rows of an unwanted owner are still stepped through, since the cursor has to reach
            // the next owner.
            if (wanted) {
                if (ids)
                    idItems.push_back(TObjectId(rows->GetInt64(1)));
                else
                    textItems.push_back(rows->GetText(1));
            }
            more = rows->Next();
        } while (more && rows->GetInt64(0) == owner);
        if (wanted)
            StoreFieldItems(TObjectId(owner), field,
                            ids ? TFieldValue(TObjectIdDynArray(idItems.begin(), idItems.end()))
                                : TFieldValue(std::move(textItems)));
    }
}

void TModificationListReader::LoadPartFieldItems(const TFieldDefinition& field, int32_t classId,
                                                 const std::vector<TObjectId>& owners) {
    TUnprepareGuard unprepare(FItemsQuery);
    if (FAllRowsClasses.count(classId)) {
        FItemsQuery.Initialize();
        // Selects by the owner's class and not by the class that declares the field, because each
        // such class has tables of its own.
        FItemsQuery.SelectFieldItems(classId, field.FieldId);
        ReadFieldItems(field);
        return;
    }
    ForEachBatch(owners, [&](const TObjectIdDynArray& batch) {
        FItemsQuery.Initialize();
        FItemsQuery.SelectFieldItems(classId, field.FieldId);
        FItemsQuery.Where(TSqlCondition::In(TSqlColumnRef::Owner(), batch));
        ReadFieldItems(field);
    });
}

// Runs whatever selection the caller has prepared on FItemsQuery, and closes it again so that the
// next batch can set up another.
void TModificationListReader::ReadFieldItems(const TFieldDefinition& field) {
    TFieldItemsReader& reader = FItemsQuery.GetFieldItemsReader();
    FItemsQuery.Execute();
    while (reader.ReadNext())
        LoadCurrentFieldItems(reader, field);
    FItemsQuery.Close();
}

void TModificationListReader::LoadCurrentFieldItems(TFieldItemsReader& reader,
                                                    const TFieldDefinition& field) {
    const TObjectId owner = reader.GetCurrentObjectId();
    // A selection by class also returns items of objects whose rows were passed over, such as live
    // ones. Those have no record to receive them, and GetModification would raise.
    if (!IsComplexFieldOwner(owner.Value)) return;
    StoreFieldItems(owner, field, reader.TakeCurrentItems());
}

void TModificationListReader::SortComplexFieldOwners() {
    if (FComplexFieldOwnersSorted) return;
    // An owner read twice keeps the class it was read with last.
    std::stable_sort(FComplexFieldOwners.begin(), FComplexFieldOwners.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // Going through the vector backwards makes unique keep the last entry of each id and gather
    // the kept ones at the end. Entries (7,A), (5,B), (7,C) sort to (5,B), (7,A), (7,C); (5,B) and
    // (7,C) remain at the back, and the erase removes the one leftover slot in front of them.
    const auto last = std::unique(FComplexFieldOwners.rbegin(), FComplexFieldOwners.rend(),
                                  [](const auto& a, const auto& b) { return a.first == b.first; });
    FComplexFieldOwners.erase(FComplexFieldOwners.begin(), last.base());
    FComplexFieldOwnersSorted = true;
}

bool TModificationListReader::IsComplexFieldOwner(int64_t id) const {
    // Before the pass sorts the owners they are in reading order, where a binary search could miss
    // an entry, so the whole vector is walked.
    if (!FComplexFieldOwnersSorted)
        return std::any_of(FComplexFieldOwners.begin(), FComplexFieldOwners.end(),
                           [id](const auto& owner) { return owner.first == id; });
    const auto found = std::lower_bound(FComplexFieldOwners.begin(), FComplexFieldOwners.end(), id,
                                        [](const auto& owner, int64_t value) { return owner.first < value; });
    return found != FComplexFieldOwners.end() && found->first == id;
}

bool TModificationListReader::IsRequestedComplexFieldOwner(TObjectId id) const {
    return IsComplexFieldOwner(id.Value);
}

void TModificationListReader::StoreFieldItems(TObjectId owner, const TFieldDefinition& field,
                                              TFieldValue items) {
    // Only fteObject items are followed; an array of fteObjectId keeps its ids without loading
    // what they name. This has to happen before items is moved away below.
    if (field.FieldTypeEx == fteObject)
        for (TObjectId id : std::get<TObjectIdDynArray>(items))
            RequestObject(id, _OBPersistent);
    // An owner this load made has no record.
    if (ConstructsObjects() && !FLoaded.count(owner.Value))
        if (TOBPersistent* object = FStorage->FindObject(owner)) {
            FList->SetConstructedValue(*object, field.FieldId, std::move(items));
            return;
        }
    GetModification(owner).SetFieldValue(field.FieldId, std::move(items));
}

void TModificationListReader::LoadRequestedObjectTypes() {
    // Collected first, because the batches below change FRequested as they go.
    std::vector<TObjectId> unknown;
    for (const auto& [id, classId] : FRequested)
        if (classId == _OBPersistent) unknown.push_back(TObjectId(id));
    if (unknown.empty()) return;
    TUnprepareGuard unprepare(FTypesQuery);
    TTypeReader& reader = FTypesQuery.GetTypeReader();
    ForEachBatch(unknown, [&](const TObjectIdDynArray& batch) {
        FTypesQuery.Initialize();
        FTypesQuery.SelectTypes(_OBPersistent);
        FTypesQuery.Where(TSqlCondition::In(TSqlColumnRef::ObjectId(), batch));
        FTypesQuery.Execute();
        std::unordered_set<int64_t> found;
        while (reader.ReadNext()) {
            const int64_t id = reader.GetCurrentObjectId().Value;
            found.insert(id);
            const int32_t classId = reader.GetCurrentClassId();
            if (classId != _OBPersistent) {
                // The id stays requested, now with its real class, and the next pass reads it with
                // the others of that class.
                FRequested[id] = classId;
                continue;
            }
            // A class this program does not know: nothing to make of it; references to it stay empty.
            FLoaded[id] = nullptr;
            FRequested.erase(id);
            FReloadRequests.erase(id);
        }
        FTypesQuery.Close();
        // Ids without a row go the same way as in LoadClass: gone, cleared or raised. Each of them
        // must leave FRequested or raise, or the next pass would ask for it again.
        for (TObjectId id : batch)
            if (!found.count(id.Value)) ObjectNotFound(id);
    });
}

} // namespace kord
