/*
 * Keeps the web accounts as model objects in one root collection. Unlike TUser, an account writes
 * no separate login: CheckLogon verifies a password against the hash held in the object itself.
 * The setters notify only when SetField reports a change. Each account has its own set of
 * permitted objects, which is destroyed along with it.
 */
#include "core/settings/WebAccess.h"

#include "core/database/objects/PasswordHash.h"
#include "core/model/Root.h"

namespace kord {

int32_t _WebAccess = -1;
int32_t _WebAccess_Enabled = -1;
int32_t _WebAccess_Password = -1;
int32_t _WebAccess_Permissions = -1;
int32_t _WebAccess_PermittedObjects = -1;
int32_t _WebAccess_RestrictedTypes = -1;

TModelSet* WebAccesses = nullptr;

// Entry n names permission n, so the order must follow TWebAccessPermission.
const std::array<const char*, WebAccessPermissionCount> WebAccessPermissionStrings = {
    "Personal organizer", "Quick reports", "Visit registration", "Reception", "Checkpoint", "Settings"};

static TAutoInitMetadata<TWebAccess> WebAccessMetadata;
static TRootInitialization WebAccessCollectionsInitialization(InitializeWebAccessCollections,
                                                              [] { WebAccesses = nullptr; });

// FPermissions is registered as a byte, matching TWebAccessPermissions. Six of its eight bits are
// in use, so a ninth permission would need a wider type in both places.
void TWebAccess::InitMetadata() {
    RegisterModelClass<TWebAccess, TModelObject>(_WebAccess, "TWebAccess")
        .Boolean(_WebAccess_Enabled, &TWebAccess::FEnabled, "FEnabled")
        .String(_WebAccess_Password, &TWebAccess::FPassword, "FPassword")
        .Byte(_WebAccess_Permissions, &TWebAccess::FPermissions, "FPermissions")
        .Object<TModelSet>(_WebAccess_PermittedObjects, &TWebAccess::FPermittedObjects, "FPermittedObjects")
        .SimpleArray(_WebAccess_RestrictedTypes, &TWebAccess::FRestrictedTypes, "FRestrictedTypes");
}

void TWebAccess::DoCreate(TModelSet* set, const std::string& name) {
    TModelObject::DoCreate(set, name);
    FPermittedObjects = TModelSet::Create(this, _ModelObject, false);
}

// Supplies the permitted-objects set when DoCreate has not made one. FClassIds works on
// FRestrictedTypes and must exist before a class permission is read or set.
void TWebAccess::AfterConstruction() {
    if (!FPermittedObjects && GetState() == osConstruction) {
        BeforeChange(_WebAccess_PermittedObjects);
        FPermittedObjects = TModelSet::Create(this, _ModelObject, false);
    }
    FClassIds = TClassIds::CreateForField(*this, FRestrictedTypes, _WebAccess_RestrictedTypes);
    TModelObject::AfterConstruction();
}

void TWebAccess::DoDestroy() {
    TModelObject::DoDestroy();
    // A set already in osDestruction is skipped, so it is not destroyed twice.
    if (FPermittedObjects && FPermittedObjects->GetState() != osDestruction) FPermittedObjects->Destroy();
}

void TWebAccess::SetEnabled(bool enabled) {
    if (SetField(_WebAccess_Enabled, FEnabled, enabled)) DoChange(nmChanged);
}

void TWebAccess::SetPassword(const std::string& password) {
    if (SetField(_WebAccess_Password, FPassword, TPasswordHash::Hash(password))) DoChange(nmChanged);
}

// The switch is tested first, so a disabled account fails whatever the password, without a hash
// being computed.
bool TWebAccess::CheckLogon(const std::string& password) const {
    return FEnabled && TPasswordHash::Verify(password, FPassword);
}

void TWebAccess::SetPermissions(TWebAccessPermissions permissions) {
    if (SetField(_WebAccess_Permissions, FPermissions, permissions)) DoChange(nmChanged);
}

void InitializeWebAccessCollections() {
    // Gives _WebAccess its id before the collection is looked up or created with it.
    TWebAccess::InitMetadata();
    WebAccesses = ProvideRootCollection<TModelSet>(
        _WebAccess, [] { return TModelSet::Create(nullptr, _WebAccess, true); });
}

} // namespace kord
