#pragma once
// What the logged-on operator may see and use. Every window (and any later service) asks the same
// object, so one answer holds everywhere. Nothing is permitted until an account's rights are read: a
// window opened before logon, or a logon name without an account, must not show the whole building.
#include "core/settings/User.h"

#include <array>
#include <cstdint>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <vector>

namespace kord {

class TModelObject;
class TOBPersistent;

// The class rights an operator account can close.
enum TOperatorClassRight : uint8_t {
    ocrRoom,
    ocrDevice,
    ocrWTSchemeTemplate,
    ocrCardHolder,
    ocrOBField,
    ocrOBFieldGroup,
    ocrVisitorAccessGroup,
    ocrSchedule,
    ocrDoor,
    ocrReport,
    ocrPlan,
    ocrBadge
};
inline constexpr int32_t OperatorClassRightCount = ocrBadge + 1;

extern const char* const SNoOperatorAccount; // "There is no operator account for the logon name \"%s\""

class TOperatorRights {
public:
    TOperatorRights();
    ~TOperatorRights();
    TOperatorRights(const TOperatorRights&) = delete;
    TOperatorRights& operator=(const TOperatorRights&) = delete;

    // Takes the rights of the account whose name equals the database client's logon name. Nothing
    // changes while the client is not connected.
    void LoadUserPermissions();
    // Takes the rights of the account with that logon name, compared without case. While no account
    // exists at all (a new installation, whose first operator must create the accounts) any name gets
    // everything; once one exists, a name without an account raises SNoOperatorAccount and leaves
    // nothing permitted.
    void LoadUserPermissions(const std::string& logonName);
    // Takes the rights of user; an administrator (upDBA) gets everything.
    void Load(const TUser& user);
    // Back to the state before logon: nothing permitted.
    void Clear();
    void PermitEverything();

    bool IsObjectPermitted(const TOBPersistent* object) const;

    bool HasPermission(TUserPermission permission) const { return FPermissions[permission]; }
    bool GetAnyRight() const { return FAnyRight; }
    bool GetReportsTreeVisible() const { return FReportsTreeVisible; }
    bool GetClassPermitted(TOperatorClassRight right) const { return FClassRights[right]; }
    // The account's permitted objects, shared with the account (not owned).
    const std::vector<TModelObject*>& GetPermittedObjects() const { return FPermittedObjectList; }

    // The account with that name, compared without case; the first match of Users, or none.
    static TUser* FindUserByName(const std::string& name);

private:
    bool InPermitted(const TOBPersistent* object) const;
    bool DeviceMember(const TOBPersistent* device) const;
    // The rule that judges objects of the object's class, remembered per class.
    int8_t RuleOf(const TOBPersistent* object) const;

    std::array<bool, UserPermissionCount> FPermissions{};
    std::array<bool, OperatorClassRightCount> FClassRights{};
    // No account read yet (or the last logon failed): nothing at all is permitted.
    bool FLoaded = false;
    bool FAnyRight = false;
    bool FReportsTreeVisible = false;
    // The account's own permitted-objects set: the core's membership helpers take a set.
    TOBSet* FPermittedSet = nullptr;
    std::vector<TModelObject*> FPermittedObjectList;
    mutable std::unordered_map<const std::type_info*, int8_t> FRuleByType;
};

// The process-wide rights of the logged-on operator, read by every window on the main thread.
TOperatorRights& OperatorRights();
inline bool IsObjectPermitted(const TOBPersistent* object) {
    return OperatorRights().IsObjectPermitted(object);
}

} // namespace kord
