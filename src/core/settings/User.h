#pragma once
// Operator accounts. The storage keeps each login with its password hash and access bits in its own
// table; the model mirrors each login as a TUser carrying the operator's rights areas, the objects the
// operator may see and the classes closed to the operator. Saving a user writes its login in the same
// database transaction as the model save, so a failed save leaves the login as it was.
#include "core/model/ModelSet.h"
#include "core/settings/ClassIds.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace kord {

enum TUserPermission : uint8_t {
    upDBA,
    upHardware,
    upPersonnel,
    upAccess,
    upWorktime,
    upReports,
    upControl,
    upGuard,
    upVisitors
};
inline constexpr int32_t UserPermissionCount = upVisitors + 1;
// Bit n is permission n.
using TUserPermissions = uint16_t;
constexpr TUserPermissions UserPermissionBit(TUserPermission permission) {
    return static_cast<TUserPermissions>(1u << permission);
}
constexpr TUserPermissions MakeUserPermissions(std::initializer_list<TUserPermission> permissions) {
    TUserPermissions set = 0;
    for (TUserPermission permission : permissions)
        set |= UserPermissionBit(permission);
    return set;
}

extern const std::array<const char*, UserPermissionCount> UserPermissionStrings;

// The permission whose display name is text; upDBA when none is.
TUserPermission StrToUserPermission(const std::string& text);
bool ValidateUserPermissionString(const std::string& text);
// "[Hardware, Reports]": the names held, in order.
std::string UserPermissionsToString(TUserPermissions permissions);
// Reads what UserPermissionsToString writes; names that are not display names are ignored, a text
// without the brackets is the empty set.
TUserPermissions StrToUserPermissions(const std::string& text);

extern int32_t _User;
extern int32_t _User_Permissions;
extern int32_t _User_Password;
extern int32_t _User_PermittedObjects;
extern int32_t _User_RestrictedTypes;
extern int32_t _UserSet;

extern const char* const SCannotDemoteLastAdministrator;

class TUser : public TModelObject {
public:
    static void InitMetadata();

    TUserPermissions GetPermissions() const { return FPermissions; }
    bool HasPermission(TUserPermission permission) const {
        return FPermissions & UserPermissionBit(permission);
    }
    // Taking upDBA from the last administrator of the user set is refused.
    void SetPermissions(TUserPermissions permissions);
    // Takes the password and keeps its salted hash only; an empty password is refused.
    void SetPassword(const std::string& password);
    // The stored form (a salted slow hash), empty while the user has no password.
    const std::string& GetPasswordHash() const { return FPassword; }
    TModelSet* GetPermittedObjects() const { return FPermittedObjects; }
    const TClassIds& GetRestrictedTypes() const { return *FClassIds; }

    bool GetClassPermitted(int32_t classId) const { return !FClassIds->GetIsMember(classId); }
    void SetClassPermitted(int32_t classId, bool permitted) { FClassIds->SetIsMember(classId, !permitted); }

    // The stored form of a password, as the storage checks it at logon.
    static std::string EncryptPassword(const std::string& password);

    // Writes the login inside the running transaction: full access with upDBA, else connect and write.
    void Save();
    // Writes the login with these access bits (0 removes it); the saved-login name becomes the name.
    void SaveUser(uint32_t access);
    // The login name the user was last saved under.
    const std::string& GetSavedName() const { return FSavedName; }

    void FieldChanged(int32_t fieldId) override;
    void TransactionFinished(bool success) override;

protected:
    void DoCreate(TModelSet* set, const std::string& name) override;
    void AfterConstruction() override;
    // The last administrator of Users cannot be deleted.
    void BeforeDestruction() override;
    // A deleted user's login goes with it.
    void DoDestroy() override;

private:
    TUserPermissions FPermissions = 0;
    std::string FPassword;
    TModelSet* FPermittedObjects = nullptr;
    TByteArray FRestrictedTypes;

    std::string FSavedName;
    // The saved-login name as of the last commit, taken back when a transaction fails.
    std::string FCommittedSavedName;
    std::unique_ptr<TClassIds> FClassIds;
};

class TUserSet : public TModelSet {
public:
    static void InitMetadata();
    static TUserSet* Create(TModelObject* owner);

    // The model set's check, then names that differ only in case or surrounding blanks are refused too.
    void CheckName(TModelObject* object, const std::string& name) override;
    TUser* GetUser(int32_t index) const { return GetItemsAs<TUser>(index); }
    // The users of set holding all of permissions.
    static int32_t GetUserCountInSet(const TOBSet* set, TUserPermissions permissions);
    int32_t GetAdministratorCount() const;
};

extern TUserSet* Users;
// Finds or creates Users. Registered with the root at load time.
void InitializeUserCollections();

} // namespace kord
