#pragma once
// The loader: reads a requested set of objects, and every object they refer to, into one change list of
// construction records (change records for objects already live in the storage) that the storage then
// applies. References are followed breadth-first, pass after pass, until nothing is missing.
//
// Each pass reads the requested objects class by class: one statement per class, joined over the
// class's ancestor tables (a load of everything first asks which classes have stored objects at all) (ids
// requested one by one go in batches of an IN list); then the items of the complex fields, one statement per
// field (the side table alone when every class that can own the field is read whole); then the classes of
// objects known only by id, in one statement per batch. Rows are streamed. A whole load reads in one
// transaction of the connection (its own when the connection has none), so it sees one state of the database.
//
// A list that constructs objects gets the objects themselves instead of construction records: they are
// registered in the storage as they are read and count as loaded through it.
//
// A loader belongs to one thread and one connection; it is reusable: each load sets and clears its list.
// A failed load raises and leaves a partial list, which the caller discards.
#include "core/database/objects/OBModification.h"
#include "core/database/objects/ObjectIdToClassIdMap.h"
#include "core/database/storage/OBADOQuery.h"

#include <map>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kord {

class TOBStorage;
class TModificationReader;
class TFieldItemsReader;

class TModificationListReader {
public:
    // storage: where live objects are looked up (none: nothing is live).
    TModificationListReader(TSqlConnection& connection, const TMetadata& mainMetadata, TOBStorage* storage);
    ~TModificationListReader();
    TModificationListReader(const TModificationListReader&) = delete;
    TModificationListReader& operator=(const TModificationListReader&) = delete;

    // The enabled additional database parts, newest first: objects of classes kept there are read
    // from each of them.
    void SetAdditionalParts(std::vector<const TMetadata*> additionalParts);

    // One object (classId -1 when its class is still to be read) and what it refers to.
    void LoadSingleObject(TObjectId id, int32_t classId, TOBModificationList& list);
    void LoadMultipleObjects(const TObjectIdToClassIdMap& objects, TOBModificationList& list);
    // Reads the objects again even when they are live in the storage (change records then). With gone,
    // an object that is no longer in the database is put there (id and class) instead of raising
    // "Object ... is not found".
    void ReloadMultipleObjects(const TObjectIdToClassIdMap& objects, TOBModificationList& list,
                               std::vector<std::pair<TObjectId, int32_t>>* gone = nullptr);
    // Every object of every class not flagged LoadOnDemandOnly, and what they refer to.
    void LoadAllObjects(TOBModificationList& list);
    // When set, a referenced object that is no longer stored (deleted) reads as none instead of
    // raising "Object ... is not found": rows of classes kept in the database parts have no foreign
    // keys, and the history keeps its entries about objects deleted since.
    void SetMissingReferencesCleared(bool value) { FMissingReferencesCleared = value; }

    // The state of the last load.
    bool IsLoadedObject(TObjectId id) const { return FLoaded.count(id.Value) != 0; }
    bool IsObjectLocal(TObjectId id) const;
    bool IsReloadingRequired(TObjectId id) const { return FReloadRequests.count(id.Value) != 0; }
    bool IsRequestedComplexFieldOwner(TObjectId id) const;
    bool IsLoadingRequired(TObjectId id) const;
    bool IsClassRequested(int32_t classId) const;
    static bool HasClassComplexFields(int32_t classId);

private:
    template <class TRequest>
    void Run(TOBModificationList& list, TRequest&& request);
    void SetList(TOBModificationList& list);
    // The list makes the objects read for construction at once (see TOBModificationList).
    bool ConstructsObjects() const;
    void RequestObject(TObjectId id, int32_t classId);
    void RequestReloading(TObjectId id, int32_t classId);
    void RegisterLoadedModification(TOBModification& modification);
    TOBModification& GetModification(TObjectId id);

    void LoadRequestedObjects();
    // The type ids of the objects stored (not deleted) in the main database, read in one statement.
    std::unordered_set<int32_t> ReadStoredTypeIds();
    static bool MayHaveStoredObjects(int32_t classId, const std::unordered_set<int32_t>& storedTypeIds);
    void LoadClass(int32_t classId, bool allRows, const std::vector<TObjectId>& ids);
    void ReadClassRows(int32_t classId, std::unordered_set<int64_t>* found);
    void LoadCurrentModification(TModificationReader& reader, bool classHasComplexFields);
    void LoadFieldItems(int32_t fieldId, const std::map<int32_t, std::vector<TObjectId>>& ownersByClass);
    void LoadPartFieldItems(const TFieldDefinition& field, int32_t classId,
                            const std::vector<TObjectId>& owners);
    bool AreAllOwnersReadWhole(const TFieldDefinition& field) const;
    void ReadWholeSideTable(const TFieldDefinition& field);
    void ReadFieldItems(const TFieldDefinition& field);
    void LoadCurrentFieldItems(TFieldItemsReader& reader, const TFieldDefinition& field);
    // Sorts the owners for the lookups below.
    void SortComplexFieldOwners();
    bool IsComplexFieldOwner(int64_t id) const;
    // Gives a requested owner its items (and asks for the objects they refer to).
    void StoreFieldItems(TObjectId owner, const TFieldDefinition& field, TFieldValue items);
    void LoadRequestedObjectTypes();
    // A requested object was not found: a reload with a list of the gone takes it there, a reference
    // that may be missing reads as none, anything else raises.
    void ObjectNotFound(TObjectId id);

    TSqlConnection& FConnection;
    const TMetadata& FMainMetadata;
    TOBStorage* FStorage;
    TSelectObjectTypesQuery FTypesQuery;
    TSelectModificationsQuery FObjectsQuery;
    TSelectFieldItemsQuery FItemsQuery;

    TOBModificationList* FList = nullptr;
    // By object id: reloads asked for, objects to read (class -1: class still to be read), owners
    // whose complex fields are still to be read, and what this load has read (none for an object of
    // a class this program does not know).
    std::unordered_map<int64_t, int32_t> FReloadRequests;
    std::unordered_map<int64_t, int32_t> FRequested;
    // The owners as (id, class) in the order read, sorted by id once the pass reads their items: a load
    // holds one entry per object of a class with sets or arrays, so they take no node each.
    std::vector<std::pair<int64_t, int32_t>> FComplexFieldOwners;
    bool FComplexFieldOwnersSorted = false;
    std::unordered_map<int64_t, TOBModification*> FLoaded;
    bool FLoadAll = false;
    std::vector<std::pair<TObjectId, int32_t>>* FGone = nullptr;
    bool FMissingReferencesCleared = false;
    // Classes read whole in the current pass: their items are read whole too.
    std::unordered_set<int32_t> FAllRowsClasses;
};

} // namespace kord
