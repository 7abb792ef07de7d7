/*
 * Keeps the operator accounts of the object model in step with the logins the storage holds.
 * Setters change the model's fields, and Save then copies name, password hash and access bits into
 * a TOBUser inside the transaction already running. Two saved-name fields follow a rename, so the
 * stored login can still be found after a commit or a rollback. Demotion and deletion both consult
 * the owning set's administrator count, so that one holder of upDBA remains.
 */
#include "core/settings/User.h"

#include "core/database/objects/OBStorage.h"
#include "core/database/objects/OBTransaction.h"
#include "core/database/objects/OBUser.h"
#include "core/database/objects/PasswordHash.h"
#include "core/model/ModelStrings.h"
#include "core/model/Root.h"
#include "rtl/Exception.h"
#include "rtl/StringUtils.h"

namespace kord {

// Ids hold -1 until the InitMetadata methods register the classes, so code that passes them on has
// to register first.
int32_t _User = -1;
int32_t _User_Permissions = -1;
int32_t _User_Password = -1;
int32_t _User_PermittedObjects = -1;
int32_t _User_RestrictedTypes = -1;
int32_t _UserSet = -1;

TUserSet* Users = nullptr;

const char* const SCannotDemoteLastAdministrator =
    "The last administrator cannot lose the administrator right";

// Entry n is the name of permission n, because the conversions below cast the index to
// TUserPermission. The array and the enumeration must be reordered together.
const std::array<const char*, UserPermissionCount> UserPermissionStrings = {
    ModelString(sUserPermissionDBA),       ModelString(sUserPermissionHardware),
    ModelString(sUserPermissionPersonnel), ModelString(sUserPermissionAccess),
    ModelString(sUserPermissionWorktime),  ModelString(sUserPermissionReports),
    ModelString(sUserPermissionControl),   ModelString(sUserPermissionGuard),
    ModelString(sUserPermissionVisitors)};

static TAutoInitMetadata<TUser> UserMetadata;
static TAutoInitMetadata<TUserSet> UserSetMetadata;
static TRootInitialization UserCollectionsInitialization(InitializeUserCollections, [] { Users = nullptr; });

// A result of upDBA means either a match on the first name or no match, so StrToUserPermissions
// validates each token before calling this.
TUserPermission StrToUserPermission(const std::string& text) {
    for (int32_t i = 0; i < UserPermissionCount; ++i)
        if (text == UserPermissionStrings[i]) return static_cast<TUserPermission>(i);
    return upDBA;
}

bool ValidateUserPermissionString(const std::string& text) {
    for (const char* name : UserPermissionStrings)
        if (text == name) return true;
    return false;
}

std::string UserPermissionsToString(TUserPermissions permissions) {
    std::string text = "[";
    for (int32_t i = 0; i < UserPermissionCount; ++i) {
        if (!(permissions & UserPermissionBit(static_cast<TUserPermission>(i)))) continue;
        // A size of 1 means only the bracket is written, so the first name gets no comma.
        // Permissions 34 (bits 1 and 5) yield two names with one comma, and 0 yields "[]".
        if (text.size() > 1) text += ", ";
        text += UserPermissionStrings[i];
    }
    return text + "]";
}

TUserPermissions StrToUserPermissions(const std::string& text) {
    TUserPermissions permissions = 0;
    // The size test must come first, since front and back need a non-empty text.
    if (text.size() <= 1 || text.front() != '[' || text.back() != ']') return permissions;
    // Trimmed, so that the text UserPermissionsToString writes (a blank after each comma) reads back.
    for (const std::string& token : StrGetTokens(text.substr(1, text.size() - 2), ",", true, false))
        if (ValidateUserPermissionString(token)) permissions |= UserPermissionBit(StrToUserPermission(token));
    return permissions;
}

// TUserSet::Create and InitializeUserCollections both call this, so repeated registration has to
// be harmless. FPermissions is registered as a word to match the 16 bits of TUserPermissions.
void TUser::InitMetadata() {
    RegisterModelClass<TUser, TModelObject>(_User, "TUser")
        .Word(_User_Permissions, &TUser::FPermissions, "FPermissions")
        .String(_User_Password, &TUser::FPassword, "FPassword")
        .Object<TModelSet>(_User_PermittedObjects, &TUser::FPermittedObjects, "FPermittedObjects")
        .SimpleArray(_User_RestrictedTypes, &TUser::FRestrictedTypes, "FRestrictedTypes");
}

void TUser::DoCreate(TModelSet* set, const std::string& name) {
    TModelObject::DoCreate(set, name);
    FPermittedObjects = TModelSet::Create(this, _ModelObject, false);
}

// Covers a user that reaches this point without the set DoCreate makes. FClassIds is created here
// too, so the restricted-type methods, which dereference it, cannot be used earlier.
void TUser::AfterConstruction() {
    if (!FPermittedObjects && GetState() == osConstruction) {
        BeforeChange(_User_PermittedObjects);
        FPermittedObjects = TModelSet::Create(this, _ModelObject, false);
    }
    FSavedName = GetName();
    FCommittedSavedName = FSavedName;
    FClassIds = TClassIds::CreateForField(*this, FRestrictedTypes, _User_RestrictedTypes);
    TModelObject::AfterConstruction();
}

// The count is taken while this user still holds upDBA, so a count of 1 means this user is the
// only one left. A user whose owner is not a TUserSet skips the check.
void TUser::SetPermissions(TUserPermissions permissions) {
    // Deleting the last administrator is refused; demoting it would leave the database without one
    // just the same.
    if (HasPermission(upDBA) && !(permissions & UserPermissionBit(upDBA)))
        if (auto* set = dynamic_cast<TUserSet*>(GetOwner()); set && set->GetAdministratorCount() <= 1)
            throw Exception(SCannotDemoteLastAdministrator);
    if (SetField(_User_Permissions, FPermissions, permissions)) DoChange(nmChanged);
}

// The hash is salted, so setting the same password again still gives a new text and counts as a
// change.
void TUser::SetPassword(const std::string& password) {
    if (SetField(_User_Password, FPassword, EncryptPassword(password))) DoChange(nmChanged);
}

std::string TUser::EncryptPassword(const std::string& password) {
    return TOBUser::EncryptPassword(password);
}

void TUser::Save() {
    SaveUser(HasPermission(upDBA) ? TOBUser::AccessConnect | TOBUser::AccessWrite | TOBUser::AccessDba
                                  : TOBUser::AccessConnect | TOBUser::AccessWrite);
}

void TUser::SaveUser(uint32_t access) {
    TOBStorage* storage = GetStorage();
    if (!storage) return;
    // The login joins the database transaction that the model save commits or rolls back.
    storage->GetTransaction().CheckStarted();
    // Access 0 removes the login and needs no password. Other access bits require a real hash, so
    // a user who was never given a password is refused here.
    if (access != 0 && !TPasswordHash::IsHash(FPassword)) throw Exception(SEmptyPasswordRefused);
    // The save carries a record of the user, so its commit (or rollback) also ends the login's write.
    if (GetState() != osDestruction) BeforeChange(_User_Password);
    // The login is addressed by its saved name and then given the current one, so a rename from
    // "guard1" to "guard2" changes the existing login. FSavedName advances only after Save
    // returns, so an exception leaves it unchanged.
    TOBUser login(storage, FSavedName);
    login.SetName(GetName());
    login.SetPassword(FPassword);
    login.SetAccess(access);
    login.Save();
    FSavedName = GetName();
}

void TUser::FieldChanged(int32_t fieldId) {
    TModelObject::FieldChanged(fieldId);
    // Another client's rename (or a rollback) brings the name the login is stored under.
    if (fieldId == _ModelObject_Name) {
        FSavedName = GetName();
        FCommittedSavedName = FSavedName;
    }
}

// After a saved rename from "guard1" to "guard2", only FCommittedSavedName still holds "guard1".
// Success moves it to "guard2"; failure returns FSavedName to "guard1".
void TUser::TransactionFinished(bool success) {
    TModelObject::TransactionFinished(success);
    if (success)
        FCommittedSavedName = FSavedName;
    else
        FSavedName = FCommittedSavedName;
}

// The check precedes the base call, so a refusal comes before any destruction work. An object
// already in osDestruction is not checked.
void TUser::BeforeDestruction() {
    if (GetState() != osDestruction && HasPermission(upDBA)) {
        auto* set = dynamic_cast<TUserSet*>(GetOwner());
        if (set && set->GetAdministratorCount() <= 1)
            throw Exception(ModelString(sCannotDeleteLastAdministrator));
    }
    TModelObject::BeforeDestruction();
}

// The login is removed first, while the name and storage needed to address it are still at hand.
// The state test avoids destroying a permitted-objects set twice.
void TUser::DoDestroy() {
    SaveUser(0);
    TModelObject::DoDestroy();
    if (FPermittedObjects && FPermittedObjects->GetState() != osDestruction) FPermittedObjects->Destroy();
}

void TUserSet::InitMetadata() {
    RegisterClass<TUserSet, TModelSet>(_UserSet, "TUserSet");
}

TUserSet* TUserSet::Create(TModelObject* owner) {
    TUser::InitMetadata();
    return TModelSet::Create<TUserSet>(owner, _User, true);
}

void TUserSet::CheckName(TModelObject* object, const std::string& name) {
    TModelSet::CheckName(object, name);
    CheckNameEx(object, name, true, true);
}

// A user counts only when holding all the requested bits: for permissions 3, a user with 1 is left
// out. A mask of 0 counts every user, and a null set gives 0.
int32_t TUserSet::GetUserCountInSet(const TOBSet* set, TUserPermissions permissions) {
    int32_t count = 0;
    for (int32_t i = 0; set && i < set->GetCount(); ++i)
        if (auto* user = set->GetItemsAs<TUser>(i);
            user && (user->GetPermissions() & permissions) == permissions)
            ++count;
    return count;
}

int32_t TUserSet::GetAdministratorCount() const {
    return GetUserCountInSet(this, UserPermissionBit(upDBA));
}

void InitializeUserCollections() {
    // Registration must precede the next line, which passes _User by value.
    TUser::InitMetadata();
    Users = ProvideRootCollection<TUserSet>(_User, [] { return TUserSet::Create(nullptr); });
}

} // namespace kord
