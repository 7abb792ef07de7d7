/*
 * Builds, renames, announces and destroys the named objects of the model. Construct takes a
 * notification hold and AfterConstruction drops it, so a new object has joined its owner set by
 * the time its creation goes out. Changes run through DoChange, which tells the owning set and
 * then the notification, which sends or keeps them. Renaming an object that a set may hold also
 * moves a counter, the storage's own or a shared one, by which the sets see that their name
 * indexes are stale. Factories recorded with the classes let CreateOfClass build an object from
 * its class id.
 */
#include "core/model/ModelObject.h"

#include "core/database/base/OBException.h"
#include "core/database/objects/OBStorage.h"
#include "core/model/CustomGroup.h"
#include "core/model/ModelSet.h"
#include "core/model/ModelStrings.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace kord {

int32_t _ModelObject = -1;
int32_t _ModelObject_Name = -1;
int32_t _ModelObject_Owner = -1;
int32_t _ModelObject_Group = -1;

namespace {

struct TFactories {
    std::mutex Lock;
    std::map<int32_t, TModelObjectFactory> ByClass;
};

// Built on first use, so a class registered during static initialisation finds it whatever order
// the source files start in.
TFactories& Factories() {
    static TFactories factories;
    return factories;
}

// Characters (code points) of a UTF-8 text.
size_t Utf8Length(const std::string& text) {
    size_t length = 0;
    // Bytes of the form 10xxxxxx continue a character and are skipped: C3 A9 counts as one.
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++length;
    return length;
}

// The fields of the class and its ancestors that can hold a set, the only ones CollectParts reads.
// Found once per class and thread, and again only when classes or fields were registered since: events
// are released by the thousand, and walking the class tree for each cost more than the rest of it.
const std::vector<const TFieldDefinition*>& SetFieldsOf(int32_t classId) {
    struct TKnown {
        int32_t HighClass = -1;
        int32_t HighField = -1;
        std::vector<const TFieldDefinition*> Fields;
    };
    // One cache per thread, so no lock is needed. The returned reference outlives growth of the
    // map, but a later call for the same class may refill the vector behind it.
    thread_local std::unordered_map<int32_t, TKnown> known;
    TKnown& entry = known[classId];
    const int32_t highClass = HighClassId(), highField = HighFieldId();
    if (entry.HighClass == highClass && entry.HighField == highField) return entry.Fields;
    entry.Fields.clear();
    auto mayHoldSet = [](int32_t itemClassId) {
        // A field without an item class may hold anything, and one typed with an ancestor of
        // TModelSet can still point to a set, hence the test in both directions.
        return itemClassId < 0 || ClassInheritsFrom(itemClassId, _ModelSet) ||
               ClassInheritsFrom(_ModelSet, itemClassId);
    };
    for (int32_t id = classId; id != NoParentId;) {
        const TClassDefinition* def = GetClassDefPtr(id);
        if (!def) break;
        for (int32_t fieldId : def->Fields) {
            const TFieldDefinition* field = GetFieldDefPtr(fieldId);
            if (field && field->FieldType == ftObject && mayHoldSet(field->ItemClassId))
                entry.Fields.push_back(field);
        }
        id = def->ParentClassId;
    }
    // These marks were read before the walk: a class or field registered meanwhile leaves them
    // behind, and the next call walks again.
    entry.HighClass = highClass;
    entry.HighField = highField;
    return entry.Fields;
}

} // namespace

static TAutoInitMetadata<TModelObject> ModelObjectMetadata;

// The state counts at the moment of sending, not when the kind was held: an nmChanged kept back
// until the object is in osDestruction is dropped.
void TModelNotification::Send(TOBPersistent& object, TNotificationMessage kind) {
    const TOBPersistentState state = object.GetState();
    bool send = false;
    switch (kind) {
    case nmCreated:
        send = state == osConstruction || state == osLoading;
        break;
    case nmDestroyed:
        send = state == osDestruction;
        break;
    case nmChanged:
        send = state == osConstruction || state == osStoring;
        break;
    case nmShowOrSelect:
    case nmGoTo:
        break;
    }
    if (send) WindowNotifier().Notify(kind, &object, nullptr);
}

void TModelNotification::Change(TOBPersistent& object, TNotificationMessage kind) {
    if (FLockCount > 0) {
        // Repeats fold into one bit: three changes under a hold give one nmChanged at release.
        FPending |= static_cast<uint8_t>(1u << kind);
        return;
    }
    Send(object, kind);
}

void TModelNotification::Unlock(TOBPersistent& object) {
    if (FLockCount == 0 || --FLockCount > 0) return;
    // Taken before sending: a receiver may change the object again, which is then sent on its own.
    const uint8_t pending = std::exchange(FPending, 0);
    for (TNotificationMessage kind : {nmCreated, nmChanged, nmDestroyed})
        if (pending & (1u << kind)) Send(object, kind);
}

namespace {

std::atomic<uint64_t>& UnstoredNameChanges() {
    static std::atomic<uint64_t> changes{0};
    return changes;
}

void NoteRenameOf(const TOBPersistent& object) {
    // An object that nothing locks is in no set: no index holds its name.
    if (!object.IsLocked()) return;
    if (TOBStorage* storage = object.GetStorage()) {
        storage->NoteNameChange();
    } else {
        UnstoredNameChanges().fetch_add(1, std::memory_order_relaxed);
    }
}

// FName written by loading, applying another client's changes or a rollback is a rename too.
class TModelObjectNameAccessor final : public IFieldAccessor {
public:
    explicit TModelObjectNameAccessor(TFieldAccessorPtr member) : FMember(std::move(member)) {}
    TFieldValue Get(const TOBPersistent& object) const override { return FMember->Get(object); }
    void Set(TOBPersistent& object, const TFieldValue& value) const override {
        // Written first, counted second: an index rebuilt between the two would otherwise hold the
        // old name under the new count.
        FMember->Set(object, value);
        NoteRenameOf(object);
    }

private:
    TFieldAccessorPtr FMember;
};

} // namespace

void TModelObject::NameChanged() {
    NoteRenameOf(*this);
}

uint64_t TModelObject::GetUnstoredNameChangeCount() {
    return UnstoredNameChanges().load(std::memory_order_relaxed);
}

void TModelObject::InitMetadata() {
    auto registration = RegisterModelClass<TModelObject, TOBPersistent>(_ModelObject, "TModelObject");
    if (!registration.IsNew()) return;
    TFieldDefinition& name = AddFieldDefinition(_ModelObject_Name, registration.ClassId());
    name.Accessor = std::make_shared<TModelObjectNameAccessor>(MakeFieldAccessor(&TModelObject::FName));
    name.Name = "FName";
    name.ContainerType = ctSingle;
    name.FieldType = ftString;
    name.FieldTypeEx = fteString;
    name.Size = 4;
    registration.Object<TOBSet>(_ModelObject_Owner, &TModelObject::FOwner, "FOwner")
        .Indexed()
        .Object<TCustomGroup>(_ModelObject_Group, &TModelObject::FGroup, "FGroup");
}

TOBStorage* TModelObject::StorageOf(TModelSet* set) {
    return set ? set->GetStorage() : nullptr;
}

void TModelObject::RegisterFactory(int32_t classId, TModelObjectFactory factory) {
    TFactories& factories = Factories();
    std::lock_guard lock(factories.Lock);
    factories.ByClass[classId] = factory;
}

// The factory is copied out under the lock and called after its release: std::mutex is not
// recursive, and a DoCreate that builds further objects by class id would block itself. A class id
// without a factory ends in ecInvalidItemClass.
TModelObject* TModelObject::CreateOfClass(int32_t classId, TModelSet* set, const std::string& name) {
    TModelObjectFactory factory = nullptr;
    {
        TFactories& factories = Factories();
        std::lock_guard lock(factories.Lock);
        auto it = factories.ByClass.find(classId);
        if (it != factories.ByClass.end()) factory = it->second;
    }
    if (!factory) throw TOBException(ecInvalidItemClass);
    return factory(set, name);
}

void TModelObject::Construct(TModelSet* set, const std::string& name) {
    LockNotification();
    DoCreate(set, name);
}

void TModelObject::DoCreate(TModelSet* set, const std::string& name) {
    // Under construction: no change records.
    FName = name;
    // Just the back reference: the object enters the set's items in AfterConstruction, once the
    // descendants' DoCreate has run.
    FOwner = set;
}

void TModelObject::AfterConstruction() {
    const bool isNew = GetState() == osConstruction;
    TOBPersistent::AfterConstruction();
    // In a set with unique names a duplicate makes this throw, before nmCreated is noted.
    if (isNew && FOwner) FOwner->Add(this);
    // What the storage loads for itself is no news; what arrives with another client's changes is.
    if (!GetStorage() || !GetStorage()->GetLoadingObjects()) DoChange(nmCreated);
    if (isNew) UnlockNotification();
}

void TModelObject::BeforeDestruction() {
    TOBPersistent::BeforeDestruction();
    DoChange(nmDestroyed);
}

void TModelObject::DoDestroy() {
    TOBPersistent::DoDestroy();
    // Cleared first: the owner's deletion then finds an item it no longer owns and leaves it to this one.
    if (TOBSet* owner = FOwner) {
        FOwner = nullptr;
        owner->Delete(this);
    }
}

void TModelObject::CollectParts(std::vector<TOBPersistent*>& parts) const {
    auto take = [&](TOBPersistent* object) {
        // Owned sets are parts; a set merely referred to, such as the object's own owner, is not,
        // and null falls out at the cast.
        auto* set = dynamic_cast<TModelSet*>(object);
        if (set && set->GetOwner() == this) parts.push_back(set);
    };
    for (const TFieldDefinition* field : SetFieldsOf(GetClassId())) {
        const TFieldValue value = field->Accessor->Get(*this);
        if (field->ContainerType == ctSingle)
            take(std::get<TOBPersistent*>(value));
        else
            for (TOBPersistent* object : std::get<TObjectDynArray>(value))
                take(object);
    }
}

void TModelObject::ObjectChanged() {
    TOBPersistent::ObjectChanged();
    DoChange(nmChanged);
}

void TModelObject::DoChange(TNotificationMessage kind) {
    if (kind == nmChanged) {
        // The owning set hears of a change at once, even while the window announcements are held.
        if (auto* owner = dynamic_cast<TModelSet*>(FOwner); owner && owner->GetOnItemChanged())
            owner->GetOnItemChanged()(this);
    }
    FNotification.Change(*this, kind);
}

void TModelObject::SetName(const std::string& name) {
    if (name == FName) return;
    if (auto* owner = dynamic_cast<TModelSet*>(FOwner); owner && owner->GetUniqueNames())
        owner->CheckName(this, name);
    SetField(_ModelObject_Name, FName, name);
    // SetField is handed the member itself, not the counting accessor, so the rename is counted
    // here.
    NameChanged();
    DoChange(nmChanged);
}

void TModelObject::SetGroup(TCustomGroup* group) {
    if (SetField(_ModelObject_Group, FGroup, group)) DoChange(nmChanged);
}

// Moves the back reference alone: callers put the object into the sets' items or take it out
// themselves, and no nmChanged is sent from here.
void TModelObject::SetOwner(TOBSet* owner) {
    SetField(_ModelObject_Owner, FOwner, owner);
}

void TModelObject::Assign(TModelObject* source) {
    if (!source) throw Exception(ModelString(sSourceObjectMustBeSpecified));
    if (SetField(_ModelObject_Name, FName, source->FName)) NameChanged();
    DoChange(nmChanged);
}

std::string GetModelObjectName(const TModelObject* object, const std::string& defaultName) {
    return object ? object->GetName() : defaultName;
}

std::string ModelObjectSetToString(TOBSet* set, int32_t maxLength, const std::string& defaultText,
                                   const std::string& separator) {
    if (!set || set->GetCount() == 0) return defaultText;
    std::string text;
    size_t length = 0;
    for (int32_t i = 0; i < set->GetCount(); ++i) {
        const std::string name = GetModelObjectName(set->GetItemsAs<TModelObject>(i), std::string());
        if (i > 0) {
            // The first name is taken whatever its length. With maxLength 6, separator ", " and
            // the names AB, CD, EF: CD passes (2 + 2), the text is then 6 long, and EF would make
            // 8, so the result is "AB, CD, ...". The limit decides which names go in; the closing
            // separator and dots come on top of it.
            if (maxLength > 0 && static_cast<size_t>(maxLength) < length + Utf8Length(name)) {
                text += separator + "...";
                break;
            }
            text += separator;
        }
        text += name;
        length = Utf8Length(text);
    }
    return text;
}

} // namespace kord
