/*
 * Builds and changes single entries of the modification history and maps their fields to the
 * database. Create fills a new entry in a fixed order, with the modification type supplying the
 * value and any further links; the setters change it afterwards through the change tracking of the
 * base class. The list of linked objects starts with the target, and both Create and
 * SetLinkedObjects build it that way.
 */
#include "core/audit/Modification.h"

#include "core/audit/ModificationType.h"
#include "core/database/objects/OBStorage.h"
#include "core/settings/User.h"
#include "rtl/MiscServs.h"

namespace kord {

// These ids are -1 until InitMetadata has registered the class, so they can't be used to name a
// field before that.
int32_t _Modification = -1;
int32_t _Modification_DateTime = -1;
int32_t _Modification_HostName = -1;
int32_t _Modification_User = -1;
int32_t _Modification_ModificationType = -1;
int32_t _Modification_Target = -1;
int32_t _Modification_LinkedObjects = -1;
int32_t _Modification_StringValue = -1;
int32_t _Modification_OrdinalValue = -1;

static TAutoInitMetadata<TModification> ModificationMetadata;

namespace {

TUser* FindCurrentUser(TOBStorage* storage) {
    // Without a storage there is no current user to ask for, and without Users no list to search;
    // the entry then has no user.
    if (!storage || !Users) return nullptr;
    return dynamic_cast<TUser*>(Users->GetItemByName(storage->GetCurrentUserName()));
}

} // namespace

void TModification::InitMetadata() {
    RegisterModelClass<TModification, TModelObject>(_Modification, "TModification")
        // The history is selected by period and its entries about an object are deleted by target.
        .DateTime(_Modification_DateTime, &TModification::FDateTime, "FDateTime")
        .Indexed()
        .String(_Modification_HostName, &TModification::FHostName, "FHostName")
        .Object<TUser>(_Modification_User, &TModification::FUser, "FUser")
        .Object<TModificationType>(_Modification_ModificationType, &TModification::FModificationType,
                                   "FModificationType")
        .Object<TOBPersistent>(_Modification_Target, &TModification::FTarget, "FTarget")
        .Indexed()
        .ObjectArray<TOBPersistent>(_Modification_LinkedObjects, &TModification::FLinkedObjects,
                                    "FLinkedObjects")
        .Text(_Modification_StringValue, &TModification::FStringValue, "FStringValue")
        .Integer(_Modification_OrdinalValue, &TModification::FOrdinalValue, "FOrdinalValue")
        .InDatabaseParts()
        // The history only grows: it is read through selections, never with everything at start.
        .LoadOnDemandOnly();
}

TModification* TModification::Create(TModificationType* modificationType, TOBPersistent* target,
                                     double dateTime) {
    TOBStorage* storage = modificationType ? modificationType->GetStorage() : nullptr;
    return New<TModification>(storage, [&](TModification& record) {
        record.Construct(nullptr, "");
        record.FTarget = target;
        // A null target still takes position 0, so objects linked later start at index 1 in every
        // entry.
        record.FLinkedObjects.assign(1, target);
        record.FModificationType = modificationType;
        if (modificationType) {
            // The target and its link are set before the type is called, so what Link appends
            // follows them: a type that adds A and B gives target, A, B.
            modificationType->Store(target, record.FStringValue, record.FOrdinalValue);
            modificationType->Link(record);
        }
        record.FDateTime = dateTime;
        record.FHostName = GetGGWorkstationName();
        record.FUser = FindCurrentUser(storage);
    });
}

void TModification::SetModificationType(TModificationType* value) {
    SetField(_Modification_ModificationType, FModificationType, value);
}

void TModification::SetStringValue(const std::string& value) {
    SetField(_Modification_StringValue, FStringValue, value);
}

void TModification::SetUser(TUser* value) {
    SetField(_Modification_User, FUser, value);
}

void TModification::SetTarget(TOBPersistent* value) {
    // Changes the target field alone; the linked objects are a separate field and stay as they
    // are.
    SetField(_Modification_Target, FTarget, value);
}

TOBPersistent* TModification::GetLinkedObjectOrNil(int32_t index) const {
    // The negative test precedes the cast, so only a non-negative index is converted to size_t. A
    // null result can also come from a valid index whose element is null, such as 0 without a
    // target.
    if (index < 0 || static_cast<size_t>(index) >= FLinkedObjects.size()) return nullptr;
    return FLinkedObjects[static_cast<size_t>(index)];
}

void TModification::AddLinkedObject(TOBPersistent* object) {
    // The list is changed in place, not through SetField, so the change has to be announced before
    // the push and notified after it. Nulls and duplicates are appended like any other object.
    BeforeChange(_Modification_LinkedObjects);
    FLinkedObjects.push_back(object);
    DoChange(nmChanged);
}

void TModification::AddTwoLinkedObjects(TOBPersistent* a, TOBPersistent* b) {
    AddLinkedObject(a);
    AddLinkedObject(b);
}

void TModification::SetLinkedObjects(const std::vector<TOBPersistent*>& objects) {
    // Replaces the whole list. With target T, the objects A and B give T, A, B, and an empty
    // argument leaves just T; passing T itself would list it twice.
    std::vector<TOBPersistent*> linked{FTarget};
    linked.insert(linked.end(), objects.begin(), objects.end());
    // The notification depends on SetField returning true.
    if (SetField(_Modification_LinkedObjects, FLinkedObjects, std::move(linked))) DoChange(nmChanged);
}

void TModification::SetLinkedObjects(const TOBSet& set) {
    std::vector<TOBPersistent*> objects;
    objects.reserve(static_cast<size_t>(set.GetCount()));
    // Copies the members in index order, nulls included, so the positions in the set carry over,
    // shifted by one for the target.
    for (int32_t i = 0; i < set.GetCount(); ++i)
        objects.push_back(set.GetItems(i));
    SetLinkedObjects(objects);
}

std::string TModification::GetModificationText() const {
    return FModificationType ? FModificationType->GetModificationText(*this) : std::string();
}

} // namespace kord
