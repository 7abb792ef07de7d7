#pragma once
// The base of every object that lives in the database: identity and class, life-cycle state, the
// storage it belongs to, its change record in the running transaction, and two counters that decide
// when the instance may leave memory.
//
// Ownership: instances are made by New (new objects) or by the loaders, and are owned by the object
// model itself: nobody deletes them. Destroy deletes an object from the model; an object that nobody
// uses any more (Get/Unget) and that nothing locks (_AddRef/_Release) leaves memory on its own; the
// storage frees what is left when it goes.
#include "core/database/base/OBCommon.h"
#include "core/database/objects/ClassDefinitions.h"
#include "rtl/Object.h"
#include "rtl/UndoOnFailure.h"

#include <array>
#include <atomic>
#include <utility>
#include <vector>

namespace kord {

class TOBStorage;
class TOBModification;

enum TOBPersistentState : uint8_t {
    osInitial,
    osConstruction,
    osLoading,
    osStoring,
    osDestruction
};
extern const std::array<const char*, 5> OBPersistentStateStrings;

// A reference loaded only when first needed.
struct TOBDemand {
    TObjectId ObjectId;
    TOBPersistent* Object = nullptr;
};

class TOBPersistent : public TObject {
public:
    // The root class registers nothing: its class id stays -1.
    static void InitMetadata() {}

    // A new object of class T in the storage (none: a detached object). init runs once the object is
    // attached, before AfterConstruction, as a constructor body would.
    template <class T, class Init>
    static T* New(TOBStorage* storage, Init&& init);
    template <class T>
    static T* New(TOBStorage* storage) {
        return New<T>(storage, [](T&) {});
    }

    // A bare instance for the loaders: given id and class, state osLoading, registered; no model set-up.
    static TOBPersistent* NewPersistentInstance(int32_t classId, TObjectId id, TOBStorage* storage);
    // Completes a loaded instance (osStoring with a read lock), or takes one out of memory (not out of
    // the database).
    void CreateFromDatabase();
    void DestroyFromDatabase();

    // Deletes the object from the model: recorded in the transaction and saved at commit.
    void Destroy();

    TObjectId GetObjectId() const { return FObjectId; }
    int32_t GetClassId() const { return FClassId; }
    TOBPersistentState GetState() const { return FState; }
    TOBStorage* GetStorage() const { return FStorage; }
    TOBModification* GetCurrentModification() const { return FModification; }
    std::string GetClassName() const;
    bool InheritsFrom(int32_t classId) const { return ClassInheritsFrom(FClassId, classId); }

    void SetStorage(TOBStorage* storage);
    // A detached object (no storage) is owned by whoever made it: no storage will ever free it, so its
    // owner does, whatever its counts. An owner freed at its storage's end passes ownerTornDown: the
    // objects the detached one refers to may be gone already, so it lets go of none of them.
    static void FreeDetached(TOBPersistent* object, bool ownerTornDown = false);

    // Use counting: an object whose use count falls back to zero is garbage and leaves memory once
    // nothing locks it.
    void Get();
    int32_t Unget();
    // The same for a caller that knows the object is alive: it has just found it among its storage's
    // registered objects, or it holds a use of it. The monitor is not asked (see PersistentMonitor.h).
    void GetLive();
    int32_t UngetLive();
    static void Get(TOBPersistent* object) {
        if (object) object->Get();
    }
    static int32_t Unget(TOBPersistent* object) { return object ? object->Unget() : 0; }
    template <class T>
    static void UngetAndNil(T*& object) {
        Unget(object);
        object = nullptr;
    }
    int32_t GetUseCount() const { return FUseCount.load(); }
    bool IsGarbage() const { return FUseCount.load() == -1; }
    void SetIsGarbage(bool value);

    // Lock counting: references that keep the instance in memory.
    void _AddRef();
    void _Release();
    int32_t GetLockCount() const { return FLockCount.load(); }
    bool IsLocked() const { return FLockCount.load() > 0; }

    // Every setter of a persisted field calls this with the field's id before it assigns.
    virtual void BeforeChange(int32_t fieldId);
    // BeforeChange for an array of references whose elements change from index `from` on only.
    void BeforeChangeFrom(int32_t fieldId, int32_t from);
    // Called when change records are applied.
    virtual void FieldChanged(int32_t /*fieldId*/) {}
    virtual void ObjectChanged() {}
    virtual void TransactionFinished(bool success);
    // Runs for every object the transaction changed, at the outermost commit before anything is saved:
    // a rule that other clients may break meanwhile is checked here against the stored rows. Raising
    // stops the commit.
    virtual void CheckBeforeCommit() {}

    // The object's change record in the running transaction, created on first use.
    TOBModification* GetModification();
    bool IsAbortedConstruction() const { return FState == osDestruction && !FStorage; }

    void LockInBase(TLockingType kind);
    void UnlockInBase(TLockingType kind);

    // Generic setters for an object-reference or Boolean field of the class.
    void _SetObjectFieldValue(int32_t fieldId, TOBPersistent* value);
    void _SetBooleanFieldValue(int32_t fieldId, bool value);

    static TObjectId GetPersistentObjectId(const TOBPersistent* object) {
        return object ? object->FObjectId : EmptyObjectId;
    }
    static TOBPersistent* GetOnDemand(TOBDemand& demand, TOBStorage* storage);
    static void SetOnDemand(TOBDemand& demand, TOBPersistent* object);
    static void UngetOnDemand(TOBDemand& demand);

protected:
    TOBPersistent();
    // Only the object model frees instances.
    ~TOBPersistent() override;

    virtual void DoGet() {}
    virtual void DoUnget() {}
    virtual void AfterConstruction();
    virtual void BeforeDestruction();
    // The model-level teardown of a deleted object (what a destructor body would do), run by Destroy
    // while the object is still whole; a rollback brings the recorded fields back.
    virtual void DoDestroy() {}
    // The objects that live and die with this one in memory (a model object's own sets, a set's own
    // items): when it leaves memory as garbage they leave with it, since they refer to it.
    virtual void CollectParts(std::vector<TOBPersistent*>& /*parts*/) const {}

    // Assigns a persisted field, recording the change when the value differs.
    template <class T, class V>
    bool SetField(int32_t fieldId, T& member, V&& value) {
        if (member == value) return false;
        BeforeChange(fieldId);
        member = std::forward<V>(value);
        return true;
    }

    // Binds the instance to the registered record of its dynamic class.
    void BindClass();

    // True while the storage frees every object at its end: destructors must not touch other objects
    // then (they are being freed too).
    bool IsTornDown() const { return FTornDown; }

private:
    friend class TOBStorage;
    friend class TOBModification;
    friend class TOBModificationList;

    void InitInstance(TOBStorage* storage);
    void FreeInstance();
    void ReleaseUnlocked();
    // Lets go of the parts ReleaseUnlocked held, as garbage once their whole has left memory.
    static void ReleaseParts(const std::vector<TOBPersistent*>& parts, bool asGarbage);
    void AbandonInstance();
    void DeleteFromSetsOfNoStorage();

    TObjectId FObjectId;
    int32_t FClassId = -1;
    TOBPersistentState FState = osInitial;
    TOBStorage* FStorage = nullptr;
    TOBModification* FModification = nullptr;
    std::atomic<int32_t> FUseCount{0};
    std::atomic<int32_t> FLockCount{0};
    bool FTornDown = false;
};

template <class T, class Init>
T* TOBPersistent::New(TOBStorage* storage, Init&& init) {
    static_assert(std::is_base_of_v<TOBPersistent, T>);
    T::InitMetadata();
    T* object = new T();
    {
        TUndoOnFailure undoOnFailure([&] { static_cast<TOBPersistent*>(object)->AbandonInstance(); });
        static_cast<TOBPersistent*>(object)->InitInstance(storage);
    }
    {
        TUndoOnFailure undoOnFailure([&] { static_cast<TOBPersistent*>(object)->Destroy(); });
        init(*object);
        static_cast<TOBPersistent*>(object)->AfterConstruction();
    }
    return object;
}

// Calls Unget on the object when the scope ends.
class TOBUseGuard {
public:
    explicit TOBUseGuard(TOBPersistent* object) : FObject(object) { TOBPersistent::Get(object); }
    ~TOBUseGuard() { TOBPersistent::Unget(FObject); }
    TOBUseGuard(const TOBUseGuard&) = delete;
    TOBUseGuard& operator=(const TOBUseGuard&) = delete;

private:
    TOBPersistent* FObject;
};

// Objects used (Get) for the list's holder, each let go (Unget) when the list goes.
template <class T>
class TOBUseList {
public:
    TOBUseList() = default;
    ~TOBUseList() {
        for (T* object : FItems)
            TOBPersistent::Unget(object);
    }
    TOBUseList(TOBUseList&& other) noexcept : FItems(std::exchange(other.FItems, {})) {}
    TOBUseList& operator=(TOBUseList&& other) noexcept {
        std::swap(FItems, other.FItems);
        return *this;
    }
    TOBUseList(const TOBUseList&) = delete;
    TOBUseList& operator=(const TOBUseList&) = delete;

    // Uses the object for the list.
    void Add(T* object) {
        FItems.reserve(FItems.size() + 1);
        TOBPersistent::Get(object);
        FItems.push_back(object);
    }
    // Takes over the other list's uses.
    void Append(TOBUseList&& other) {
        FItems.insert(FItems.end(), other.FItems.begin(), other.FItems.end());
        other.FItems.clear();
    }
    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }
    size_t size() const { return FItems.size(); }

private:
    std::vector<T*> FItems;
};

} // namespace kord
