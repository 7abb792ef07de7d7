/*
 * Keeps each saved object as a class id and a map of field values under its id, and answers a load
 * by turning that map back into a construction modification. SaveModifications first swaps
 * temporary ids for permanent ones, in the list and in its targets, and then writes the list into
 * the map. One non-recursive mutex guards the maps, the counters, the root id and the current
 * user, so code that holds it must not call a method that takes it.
 */
#include "core/database/objects/OBMemoryStorage.h"

#include "core/database/base/OBException.h"
#include "core/database/objects/OBModification.h"
#include "core/database/objects/OBPersistent.h"
#include "core/database/objects/OBUser.h"
#include "core/database/objects/ObjectIdRemapper.h"

namespace kord {

// Definitions that already have a type id are left alone, so building a second storage changes
// nothing; class id 4 gets type id 5.
TOBMemoryStorage::TOBMemoryStorage() {
    // Without a database schema, the type ids follow the class ids.
    for (int32_t id = LowClassId; id <= HighClassId(); ++id)
        if (TClassDefinition* def = GetClassDefPtr(id); def && def->TypeId == 0) def->TypeId = id + 1;
}

TOBMemoryStorage::~TOBMemoryStorage() {
    // Called here, while this class's overrides and maps still exist; in the base destructor a
    // virtual call would no longer reach them.
    Shutdown();
}

std::string TOBMemoryStorage::GetCurrentUserName() {
    std::lock_guard lock(FLock);
    return FCurrentUser;
}

TObjectId TOBMemoryStorage::GetRootId() {
    std::lock_guard lock(FLock);
    return FRootId;
}

void TOBMemoryStorage::SetRootId(TObjectId id) {
    std::lock_guard lock(FLock);
    FRootId = id;
}

void TOBMemoryStorage::LoadObject(TObjectId id, int32_t classId, TOBModificationList& list) {
    std::lock_guard lock(FLock);
    auto it = FObjects.find(id.Value);
    if (it == FObjects.end()) return;
    // A class mismatch is answered like an unknown id: the list stays as it was. _OBPersistent
    // skips the check and accepts an object of whatever class.
    if (classId != _OBPersistent && !ClassInheritsFrom(it->second.ClassId, classId)) return;
    TOBModification& modification = list.AddModification();
    modification.PrepareToLoading(mkConstruction, id, it->second.ClassId);
    for (const auto& [fieldId, value] : it->second.Fields)
        modification.SetFieldValue(fieldId, value);
    list.PrepareToLoading();
}

TObjectId TOBMemoryStorage::GenerateObjectId(int32_t) {
    std::lock_guard lock(FLock);
    // Ids are never handed out twice, also after the object was deleted.
    return TObjectId(++FLastId);
}

void TOBMemoryStorage::SaveModifications(TOBModificationList& list) {
    TObjectIdRemapper remapper;
    for (int32_t i = 0; i < list.GetCount(); ++i) {
        const TOBModification& modification = list.GetItem(i);
        // FLock is not held during this pass, because GenerateObjectId takes it for itself.
        if (modification.GetObjectId().IsTemporary())
            remapper.Add(modification.GetObjectId(), GenerateObjectId(modification.GetClassId()));
    }
    if (remapper.GetCount()) {
        list.RemapObjectIdentifiers(remapper);
        // The records have their new ids by now, but id fields inside the target objects still
        // hold the old ones until this writes them back.
        list.ApplyRemappedObjectIdentifiers();
    }
    std::lock_guard lock(FLock);
    for (int32_t i = 0; i < list.GetCount(); ++i) {
        const TOBModification& modification = list.GetItem(i);
        const int64_t id = modification.GetObjectId().Value;
        switch (modification.GetKind()) {
        case mkConstruction:
            FObjects[id].ClassId = modification.GetClassId();
            FObjects[id].Fields.clear();
            // A construction starts from an empty field map and then stores its records as a
            // change does, so no field of an earlier object under this id survives.
            [[fallthrough]];
        case mkChanging:
            for (const auto& record : modification.Records())
                FObjects[id].Fields[record.FieldId] = modification.WholeValue(record);
            // An entry that this change has just created still has class id -1 and takes the
            // modification's class here.
            if (FObjects[id].ClassId < 0) FObjects[id].ClassId = modification.GetClassId();
            break;
        case mkDestruction:
            FObjects.erase(id);
            break;
        }
    }
    ++FSaveCount;
}

bool TOBMemoryStorage::LockObject(TLockingType, TOBPersistent*) {
    return true; // one process: nobody else to conflict with
}

void TOBMemoryStorage::UnlockObject(TLockingType, TOBPersistent*) {}

bool TOBMemoryStorage::LockClass(TLockingType, int32_t) {
    return true;
}

void TOBMemoryStorage::UnlockClass(TLockingType, int32_t) {}

void TOBMemoryStorage::CancelModifications() {}

void TOBMemoryStorage::GetUser(TOBUser& user) {
    std::lock_guard lock(FLock);
    auto it = FUsers.find(user.GetOriginalName());
    if (it == FUsers.end()) throw TOBException(ecBadLogin);
    user.SetName(it->first);
    user.SetPassword(it->second.Password);
    user.SetAccess(it->second.Access);
}

void TOBMemoryStorage::SetUser(TOBUser& user) {
    std::lock_guard lock(FLock);
    // After a rename the entry under the old name goes first; the original name is then moved on,
    // so that the next call finds the entry under its new key.
    if (user.GetOriginalName() != user.GetName()) FUsers.erase(user.GetOriginalName());
    FUsers[user.GetName()] = {user.GetPassword(), user.GetAccess()};
    user.SetOriginalName(user.GetName());
}

std::unique_ptr<TOBUser> TOBMemoryStorage::GetCurrentUser() {
    auto user = std::make_unique<TOBUser>(this, GetCurrentUserName());
    user->Load();
    return user;
}

void TOBMemoryStorage::Reconnect(const std::string& userName, const std::string& password) {
    TOBUser user(this, userName);
    try {
        user.Load();
    } catch (const TOBException&) {
        throw TOBException(ecBadLogin);
    }
    // An unknown user, a wrong password and a missing right to connect give the same error code,
    // and FCurrentUser changes only after these checks.
    if (!user.CheckPassword(password) || !TOBUser::CanConnect(user.GetAccess()))
        throw TOBException(ecBadLogin);
    std::lock_guard lock(FLock);
    FCurrentUser = userName;
}

int32_t TOBMemoryStorage::GetSaveCount() {
    std::lock_guard lock(FLock);
    return FSaveCount;
}

bool TOBMemoryStorage::IsStored(TObjectId id) {
    std::lock_guard lock(FLock);
    return FObjects.count(id.Value) != 0;
}

} // namespace kord
