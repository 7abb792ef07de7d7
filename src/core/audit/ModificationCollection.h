#pragma once
// The way to the stored modification history: selection of entries by the objects they concern, the
// operators who made them, their types and a period, and the purge of references to objects that are
// deleted. Entries are read from the database (the enabled database parts) one at a time; every value
// is a bound parameter.
#include "core/model/Interval.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kord {

class TOBPersistent;
class TOBSet;
class TOBStorage;
class TModification;

class IModificationEnumerator {
public:
    virtual ~IModificationEnumerator() = default;
    // False at the end; the first call runs the selection.
    virtual bool MoveNext() = 0;
    // Raises EInvalidOperation without a current entry.
    virtual TModification* GetCurrent() const = 0;
    // Starts again (with a fresh selection) at the next MoveNext.
    virtual void Reset() = 0;
    // The number of entries the running selection held when it started.
    virtual int32_t GetEstimatedCount() const = 0;
};

class TModificationCollection {
public:
    // Entries ordered by date (newest first for a reversed interval) within the interval (both ends
    // included). Each set given and not empty narrows the selection: objects to the entries that have
    // one of them among their linked objects, types to entries of these types, users to entries made
    // by these operators.
    std::unique_ptr<IModificationEnumerator> Select(TOBStorage& storage, TOBSet* objects, TOBSet* types,
                                                    TOBSet* users, const TInterval& interval);
    // In the storage of DatabaseClient.
    std::unique_ptr<IModificationEnumerator> Select(TOBSet* objects, TOBSet* types, TOBSet* users,
                                                    const TInterval& interval);

    // Before the object is deleted, in its storage's database: for an operator the entries are kept
    // without it. The entries about any other object stay as they are: the trail keeps every entry,
    // and a deleted object reads as none in them while its id (never given again) still names it.
    // Writes no change records.
    void DeleteAllReferences(TOBPersistent& object);
    // The same for every member of the set.
    void DeleteAllReferencesToObjects(TOBSet& set);
    // The same for operators already deleted, known by their ids (ids are never given again).
    void DeleteAllReferencesToUsers(TOBStorage& storage, const std::vector<int64_t>& userIds);

    // How the entry names its target and its linked objects (element 0 is the target as linked),
    // also those deleted since: a live object's name, else the object's id as stored with the entry;
    // empty where nothing is linked. The ids are read from the main database.
    std::string GetTargetName(const TModification& record);
    std::vector<std::string> GetLinkedObjectNames(const TModification& record);
};

extern TModificationCollection ModificationCollection;

} // namespace kord
