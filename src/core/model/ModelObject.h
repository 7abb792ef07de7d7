#pragma once
// The base of every named object of the model (doors, cardholders, schedules, controllers, events ...):
// a name, the set that owns it, a group, and announcements of its creation, changes and destruction
// through the window notifier, which windows use to follow the model. A lock count holds the
// announcements back while a batch of changes is made; each held kind is sent once when it drops.
//
// Model objects are made by Create (the model's constructor: its body is DoCreate, which descendants
// extend) or, for a class known only by its id, by CreateOfClass. Every model class registers with
// RegisterModelClass instead of RegisterClass, which also records how to make its objects.
#include "core/database/objects/OBPersistent.h"
#include "core/database/objects/OBSet.h"
#include "rtl/WindowNotifier.h"

#include <functional>
#include <string>
#include <type_traits>

namespace kord {

class TModelSet;
class TCustomGroup;

extern int32_t _ModelObject;
extern int32_t _ModelObject_Name;
extern int32_t _ModelObject_Owner;
extern int32_t _ModelObject_Group;

using TNotificationEvent = std::function<void(TObject* sender)>;

// The held-back announcements of one model object or set.
class TModelNotification {
public:
    int32_t GetLockCount() const { return FLockCount; }
    void Lock() { ++FLockCount; }
    // Drops one hold (never below none); the last one sends what was held: created, changed,
    // destroyed, each once.
    void Unlock(TOBPersistent& object);
    // Sends the kind now, or holds it while locked.
    void Change(TOBPersistent& object, TNotificationMessage kind);

private:
    // Only what fits the object's state goes out: created while it is built or loaded, changed while it
    // is built or stored, destroyed while it is being deleted.
    static void Send(TOBPersistent& object, TNotificationMessage kind);

    int32_t FLockCount = 0;
    uint8_t FPending = 0; // bit (1 << kind)
};

class TModelObject;
using TModelObjectFactory = TModelObject* (*)(TModelSet* set, const std::string& name);

class TModelObject : public TOBPersistent {
public:
    static void InitMetadata();

    // A new object of class T in the set's storage, owned by the set and added to it (no set: a
    // free-standing object without storage).
    template <class T = TModelObject>
    static T* Create(TModelSet* set, const std::string& name);
    // A new object of class T in the storage, outside any set: a part that another object owns by a
    // reference field (the settings' outside room).
    template <class T>
    static T* CreateInStorage(TOBStorage* storage, const std::string& name);
    // The same for a registered model class known by its id.
    static TModelObject* CreateOfClass(int32_t classId, TModelSet* set, const std::string& name);
    static void RegisterFactory(int32_t classId, TModelObjectFactory factory);

    const std::string& GetName() const { return FName; }
    // In a set with unique names a name that another item has is refused before anything changes.
    virtual void SetName(const std::string& name);
    // Without a change record: a name derived again whenever the object is built (a field showing its
    // definition's name).
    void TakeName(const std::string& name) {
        FName = name;
        NameChanged();
    }
    TOBSet* GetOwner() const { return FOwner; }
    TCustomGroup* GetGroup() const { return FGroup; }
    void SetGroup(TCustomGroup* group);

    // Takes the values of source (the name here; descendants add theirs).
    virtual void Assign(TModelObject* source);

    void LockNotification() { FNotification.Lock(); }
    void UnlockNotification() { FNotification.Unlock(*this); }
    int32_t GetNotificationLockCount() const { return FNotification.GetLockCount(); }
    // Announces the object; a change is also reported to the owning model set's OnItemChanged.
    void DoChange(TNotificationMessage kind);

    void ObjectChanged() override;

    // Renames of objects that some set holds and no storage keeps: a storage counts its own objects'
    // renames; those outside every storage share this count, so their sets' name indexes stay current too.
    static uint64_t GetUnstoredNameChangeCount();

protected:
    // The body of Create: name and owner. Descendants extend it, calling this first.
    virtual void DoCreate(TModelSet* set, const std::string& name);
    // What Create does once the object exists: holds its announcements until AfterConstruction, then
    // runs DoCreate. A descendant's own Create with more arguments calls it before its own work.
    void Construct(TModelSet* set, const std::string& name);

    void AfterConstruction() override;
    void BeforeDestruction() override;
    // A deleted object leaves its owner.
    void DoDestroy() override;
    // The sets this object owns.
    void CollectParts(std::vector<TOBPersistent*>& parts) const override;

private:
    friend class TModelSet;
    friend class TModelMirrorSet;

    static TOBStorage* StorageOf(TModelSet* set);
    // With a change record.
    void SetOwner(TOBSet* owner);
    void NameChanged();

    std::string FName;
    TOBSet* FOwner = nullptr;
    TCustomGroup* FGroup = nullptr;
    TModelNotification FNotification;
};

template <class T>
T* TModelObject::Create(TModelSet* set, const std::string& name) {
    static_assert(std::is_base_of_v<TModelObject, T>);
    return New<T>(StorageOf(set),
                  [&](T& object) { static_cast<TModelObject&>(object).Construct(set, name); });
}

template <class T>
T* TModelObject::CreateInStorage(TOBStorage* storage, const std::string& name) {
    static_assert(std::is_base_of_v<TModelObject, T>);
    return New<T>(storage, [&](T& object) { static_cast<TModelObject&>(object).Construct(nullptr, name); });
}

// Registers a model class (see RegisterClass) and how to make its objects by class id.
template <class C, class Parent>
TClassRegistration<C> RegisterModelClass(int32_t& classVar, const char* className) {
    static_assert(std::is_base_of_v<TModelObject, C>);
    TClassRegistration<C> registration = RegisterClass<C, Parent>(classVar, className);
    if constexpr (!std::is_abstract_v<C> && std::is_default_constructible_v<C>) {
        if (registration.IsNew())
            TModelObject::RegisterFactory(registration.ClassId(),
                                          [](TModelSet* set, const std::string& name) -> TModelObject* {
                                              return TModelObject::Create<C>(set, name);
                                          });
    }
    return registration;
}

// The object's name, or defaultName for none.
std::string GetModelObjectName(const TModelObject* object, const std::string& defaultName);
// The names of the set's objects joined with the separator; defaultText for none or an empty set. With
// maxLength above 0 a name that would take the text (separators before it counted) past maxLength
// characters is replaced by separator + "..." and the list ends there.
std::string ModelObjectSetToString(TOBSet* set, int32_t maxLength, const std::string& defaultText,
                                   const std::string& separator);

} // namespace kord
