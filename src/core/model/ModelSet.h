#pragma once
// The base of every model collection: a short set with an owning model object, optionally unique item
// names, and the same batched announcements as model objects. A set owns the items whose owner it is:
// deleting such an item from it frees the item; deleting an item it only shares does not.
//
// A long set finds names through an index of its items' names (one per way of comparing them), kept
// up to date with adds and deletions and built again after any other change of the items or of any
// item's name, so that adding to a set with unique names costs no walk over its items.
#include "core/database/objects/OBShortSet.h"
#include "core/model/ModelObject.h"
#include "rtl/FlatMultiMap.h"

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kord {

extern int32_t _ModelSet;
extern int32_t _ModelSet_Owner;
extern int32_t _ModelSet_UniqueNames;

class TModelSet : public TOBShortSet {
public:
    static void InitMetadata();

    // A new set of class T in the owner's storage (no owner: without storage).
    template <class T = TModelSet>
    static T* Create(TModelObject* owner, int32_t itemClassId, bool uniqueNames);

    TModelObject* GetOwner() const { return FOwner; }
    bool GetUniqueNames() const { return FUniqueNames; }
    // Called with the item whenever an item announces a change, held back or not.
    const TNotificationEvent& GetOnItemChanged() const { return FOnItemChanged; }
    void SetOnItemChanged(TNotificationEvent handler) { FOnItemChanged = std::move(handler); }

    // Takes the properties of source (unique names; descendants add theirs).
    virtual void AssignProperties(TModelSet& source);
    // Holds exactly the items of source afterwards, both sets sharing them.
    virtual void Assign(TModelSet* source);
    // Raises when another item already has the name.
    virtual void CheckName(TModelObject* object, const std::string& name);
    // Empties the set and fills it from source: copies of the items source owns (of all of them with
    // copyAll), the other items themselves.
    virtual void Clone(TModelSet* source, bool copyAll);

    // Compares with every item except object, exactly or regardless of case, both names trimmed or not.
    void CheckNameEx(TModelObject* object, const std::string& name, bool ignoreCase, bool trim);
    // The first item with exactly this name; -1 or none without one.
    int32_t IndexByName(const std::string& name) const;
    TModelObject* GetItemByName(const std::string& name) const;
    // The name itself when no item has it, else the first of "name[1]", "name[2]", ... that none has.
    std::string MakeUniqueName(const std::string& name) const;

    // Makes the set the object's owner (adding it), taking it from its previous owner set. Answers
    // whether the set owns it.
    bool OwnObject(TModelObject* object);
    // OwnObject for every item of set.
    void OwnSet(TOBSet& set);

    void LockNotification() { FNotification.Lock(); }
    void UnlockNotification() { FNotification.Unlock(*this); }
    int32_t GetNotificationLockCount() const { return FNotification.GetLockCount(); }
    void DoChange(TNotificationMessage kind) { FNotification.Change(*this, kind); }

    void ObjectChanged() override;

protected:
    // What Create does once the set exists: holds its announcements until AfterConstruction.
    void Construct(TModelObject* owner, int32_t itemClassId, bool uniqueNames);

    void DoModifying(TOBPersistent* object, TOBSetModifyAction action, bool& accept) override;
    void DoModify(TOBPersistent* object, TOBSetModifyAction action) override;
    void AfterConstruction() override;
    void BeforeDestruction() override;
    // The items this set owns.
    void CollectParts(std::vector<TOBPersistent*>& parts) const override;

private:
    struct TNameIndex {
        bool IgnoreCase = false;
        bool Trim = false;
        bool Built = false;
        // An item of another storage was met: the set is walked until its items change.
        bool Foreign = false;
        // What the index was built from: the set's items and the names of the storage's objects.
        uint64_t ItemsVersion = 0;
        uint64_t NameChangeCount = 0;
        // The items by the hash of their name's key; a hit is confirmed against the item's name.
        TFlatMultiMap<TModelObject*> Items;
    };

    // The name as a way of comparing sees it: trimmed or not, and a case-free key when case is ignored
    // (else the name itself, in place; scratch holds a key that had to be made).
    static std::string_view NameKey(const std::string& name, bool ignoreCase, bool trim,
                                    std::string& scratch);
    static uint64_t NameHash(std::string_view key);
    // Calls visit(item) for every item of the index whose name has the key, until it answers true.
    template <class F>
    static bool FindName(const TNameIndex& index, std::string_view key, F&& visit);
    // The index for the way of comparing, up to date; none for a short set, which is walked instead.
    TNameIndex* NameIndex(bool ignoreCase, bool trim) const;
    // Follows one add or deletion that has just happened, or drops what cannot follow it.
    void UpdateNameIndexes(TOBPersistent* object, TOBSetModifyAction action);

    TModelObject* FOwner = nullptr;
    bool FUniqueNames = false;
    TModelNotification FNotification;
    TNotificationEvent FOnItemChanged;
    mutable std::unique_ptr<std::vector<TNameIndex>> FNameIndexes;
};

template <class T>
T* TModelSet::Create(TModelObject* owner, int32_t itemClassId, bool uniqueNames) {
    static_assert(std::is_base_of_v<TModelSet, T>);
    return New<T>(owner ? owner->GetStorage() : nullptr,
                  [&](T& set) { static_cast<TModelSet&>(set).Construct(owner, itemClassId, uniqueNames); });
}

// A lock reference that keeps an object in memory while the holder lives.
class TKeepAlive {
public:
    explicit TKeepAlive(TOBPersistent* object) : FObject(object) {
        if (FObject) FObject->_AddRef();
    }
    TKeepAlive(TKeepAlive&& other) noexcept : FObject(std::exchange(other.FObject, nullptr)) {}
    ~TKeepAlive() {
        if (FObject) FObject->_Release();
    }
    TKeepAlive(const TKeepAlive&) = delete;
    TKeepAlive& operator=(const TKeepAlive&) = delete;
    TKeepAlive& operator=(TKeepAlive&&) = delete;
    TOBPersistent* Get() const { return FObject; }

private:
    TOBPersistent* FObject;
};

// Holds the announcements of a model object or set for a scope.
template <class T>
class TNotificationLock {
public:
    explicit TNotificationLock(T& target) : FTarget(target) { FTarget.LockNotification(); }
    ~TNotificationLock() { FTarget.UnlockNotification(); }
    TNotificationLock(const TNotificationLock&) = delete;
    TNotificationLock& operator=(const TNotificationLock&) = delete;

private:
    T& FTarget;
};

} // namespace kord
