#pragma once
// A storage without a database: saved objects are kept as their field values in memory, so objects can
// be saved, leave memory and be loaded again. For tools and tests that need the object model alone.
#include "core/database/objects/ClassDefinitions.h"
#include "core/database/objects/OBStorage.h"

#include <map>
#include <mutex>

namespace kord {

class TOBMemoryStorage : public TOBStorage {
public:
    TOBMemoryStorage();
    ~TOBMemoryStorage() override;

    std::string GetCurrentUserName() override;
    TObjectId GetRootId() override;
    void SetRootId(TObjectId id) override;
    void LoadObject(TObjectId id, int32_t classId, TOBModificationList& list) override;
    TObjectId GenerateObjectId(int32_t classId) override;
    void SaveModifications(TOBModificationList& list) override;
    bool LockObject(TLockingType kind, TOBPersistent* object) override;
    void UnlockObject(TLockingType kind, TOBPersistent* object) override;
    bool LockClass(TLockingType kind, int32_t classId) override;
    void UnlockClass(TLockingType kind, int32_t classId) override;
    void CancelModifications() override;
    void GetUser(TOBUser& user) override;
    void SetUser(TOBUser& user) override;
    std::unique_ptr<TOBUser> GetCurrentUser() override;
    void Reconnect(const std::string& userName, const std::string& password) override;

    // How many change lists were saved, and whether an object is stored.
    int32_t GetSaveCount();
    bool IsStored(TObjectId id);

private:
    struct TStoredObject {
        int32_t ClassId = -1;
        std::map<int32_t, TFieldValue> Fields;
    };
    struct TStoredUser {
        std::string Password;
        uint32_t Access = 0;
    };

    std::mutex FLock;
    std::map<int64_t, TStoredObject> FObjects;
    std::map<std::string, TStoredUser> FUsers;
    std::string FCurrentUser;
    TObjectId FRootId;
    int64_t FLastId = 0;
    int32_t FSaveCount = 0;
};

} // namespace kord
