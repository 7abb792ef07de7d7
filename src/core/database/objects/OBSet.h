#pragma once
// A persistent object that holds other persistent objects. Its items are an array field (a side table
// in the database); its changes travel in change records like any field; it raises events before and
// after each addition and removal. All sets of one item class are linked in a process-wide registry (a
// ring through two links in each set, so joining and leaving cost the same however many sets exist),
// so that a deleted object disappears from every set that holds it.
#include "core/database/objects/OBPersistent.h"

#include <functional>
#include <string>

namespace kord {

enum TOBSetModifyAction : uint8_t {
    maAdd,
    maDelete
};

class TOBSet;
using TOBSetModifyEvent =
    std::function<void(TOBSet& sender, TOBPersistent* object, TOBSetModifyAction action)>;
using TOBSetModifyingEvent =
    std::function<void(TOBSet& sender, TOBPersistent* object, TOBSetModifyAction action, bool& accept)>;
using TSetNotificationEvent = std::function<void(TOBSet& sender)>;

extern int32_t _OBSet;
extern int32_t _OBSet_SharedObjects;
extern int32_t _OBSet_ItemTypeId;

class TOBSet : public TOBPersistent {
public:
    static void InitMetadata();

    // The class id of the items (-1: none yet). A set first joins the registry ring of its first item
    // class; a set whose item class changes later is in no ring from then on.
    int32_t GetItemClass() const { return FItemClass; }
    void SetItemClass(int32_t classId);
    bool GetSharedObjects() const { return FSharedObjects; }
    void SetSharedObjects(bool value);

    void SetOnModify(TOBSetModifyEvent handler) { FOnModify = std::move(handler); }
    void SetOnModifying(TOBSetModifyingEvent handler) { FOnModifying = std::move(handler); }
    void SetOnChange(TSetNotificationEvent handler) { FOnChange = std::move(handler); }

    // Adding: a set argument adds its items one by one.
    bool Add(TOBPersistent* object);
    bool AddObject(TOBPersistent* object);
    void AddSet(TOBSet& set);

    // Removing.
    void Delete(int32_t index);
    void Delete(TOBPersistent* object);
    void DeleteObject(TOBPersistent* object);
    void DeleteSet(TOBSet& set);
    void DeleteObjectsOfClass(int32_t classId);
    void Intersect(TOBSet& set);
    virtual void Clear();

    // Queries.
    bool IsContain(TOBPersistent* object);
    int32_t IndexOf(TOBPersistent* object);
    int32_t IndexById(TObjectId id);
    // The next item of the class after index (start with -1); false at the end.
    bool FindObject(int32_t classId, int32_t& index, TOBPersistent*& object);
    int32_t CountObjectOfClass(int32_t classId);
    bool IsContainObjectOfClass(int32_t classId);
    bool GetIsEmpty() { return GetCount() == 0; }
    bool IsInclude(TOBSet& set);
    bool IsEqual(TOBSet& set);
    bool IsEqualWithOrder(TOBSet& set);
    bool IsContainItemOfSet(TOBSet& set);

    virtual int32_t GetCount() const = 0;
    virtual TOBPersistent* GetItems(int32_t index) const = 0;
    template <class T>
    T* GetItemsAs(int32_t index) const {
        return dynamic_cast<T*>(GetItems(index));
    }
    // Forget the object in a lookup cache.
    virtual void UngetObject(TOBPersistent* object);
    virtual void ClearCache() {}

    void ObjectChanged() override;

    // The registry of sets.
    static void RegisterSet(TOBSet* set);
    static void UnregisterSet(TOBSet* set);
    // Called when an object is destroyed: every set of its class and ancestors whose storage is the
    // given one (or none) forgets it.
    static void DeleteFromSets(TOBPersistent* object, TOBStorage* storage);
    static void DumpSetStatistics();

protected:
    TOBSet();
    ~TOBSet() override;

    virtual void AddItem(TOBPersistent* object, int32_t index) = 0;
    virtual void DeleteItem(int32_t index) = 0;
    virtual void DoModifying(TOBPersistent* object, TOBSetModifyAction action, bool& accept);
    virtual void DoModify(TOBPersistent* object, TOBSetModifyAction action);
    // Whether the object is held; index is where it is, or where it would go.
    virtual bool FindItem(TOBPersistent* object, int32_t& index) = 0;

    void AfterConstruction() override;
    void BeforeDestruction() override;
    void DoDestroy() override;

private:
    friend struct TSetRegistry;

    bool FSharedObjects = true;
    // -1: no item class (real type ids are never negative).
    int32_t FItemTypeId = -1;
    int32_t FItemClass = -1;
    bool FRegistered = false;
    bool FLeftRegistry = false;
    // The neighbours in the ring of the item class while registered.
    TOBSet* FRingPrev = nullptr;
    TOBSet* FRingNext = nullptr;
    TOBSetModifyEvent FOnModify;
    TOBSetModifyingEvent FOnModifying;
    TSetNotificationEvent FOnChange;
};

} // namespace kord
