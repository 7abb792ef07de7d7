#pragma once
// A cardholder's account for the system's web pages: the login name (the object's name, unique in
// WebAccesses), a switch, the salted hash of its password, its web permissions, the objects it may see
// and the classes closed to it.
#include "core/model/ModelSet.h"
#include "core/settings/ClassIds.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace kord {

enum TWebAccessPermission : uint8_t {
    wapPersonalOrganizer,
    wapQuickReports,
    wapVisitRegistration,
    wapReception,
    wapCheckpoint,
    wapSettings
};
inline constexpr int32_t WebAccessPermissionCount = wapSettings + 1;
// Bit n is permission n.
using TWebAccessPermissions = uint8_t;
constexpr TWebAccessPermissions WebAccessPermissionBit(TWebAccessPermission permission) {
    return static_cast<TWebAccessPermissions>(1u << permission);
}

extern const std::array<const char*, WebAccessPermissionCount> WebAccessPermissionStrings;

extern int32_t _WebAccess;
extern int32_t _WebAccess_Enabled;
extern int32_t _WebAccess_Password;
extern int32_t _WebAccess_Permissions;
extern int32_t _WebAccess_PermittedObjects;
extern int32_t _WebAccess_RestrictedTypes;

class TWebAccess : public TModelObject {
public:
    static void InitMetadata();

    const std::string& GetUser() const { return GetName(); }
    // The set's unique-name check applies.
    void SetUser(const std::string& name) { SetName(name); }
    bool GetEnabled() const { return FEnabled; }
    void SetEnabled(bool enabled);
    // Takes the password and keeps its salted hash only; an empty password is refused.
    void SetPassword(const std::string& password);
    const std::string& GetPasswordHash() const { return FPassword; }
    // Whether the account may log on with the password: enabled, and the password matches its hash.
    bool CheckLogon(const std::string& password) const;
    TWebAccessPermissions GetPermissions() const { return FPermissions; }
    bool HasPermission(TWebAccessPermission permission) const {
        return FPermissions & WebAccessPermissionBit(permission);
    }
    void SetPermissions(TWebAccessPermissions permissions);
    TModelSet* GetPermittedObjects() const { return FPermittedObjects; }
    const TClassIds& GetRestrictedTypes() const { return *FClassIds; }

    bool GetClassPermitted(int32_t classId) const { return !FClassIds->GetIsMember(classId); }
    void SetClassPermitted(int32_t classId, bool permitted) { FClassIds->SetIsMember(classId, !permitted); }

protected:
    void DoCreate(TModelSet* set, const std::string& name) override;
    void AfterConstruction() override;
    void DoDestroy() override;

private:
    bool FEnabled = false;
    std::string FPassword;
    TWebAccessPermissions FPermissions = 0;
    TModelSet* FPermittedObjects = nullptr;
    TByteArray FRestrictedTypes;

    std::unique_ptr<TClassIds> FClassIds;
};

extern TModelSet* WebAccesses;
// Finds or creates WebAccesses. Registered with the root at load time.
void InitializeWebAccessCollections();

} // namespace kord
