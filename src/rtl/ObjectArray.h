#pragma once
// An array of objects of one item class. It owns its items (and deletes them when they are deleted
// from it, cleared or when it is destroyed) unless it is set to share them. Sorted, it inserts each
// item in the order of CompareObjects.
#include "rtl/Exception.h"

#include <algorithm>
#include <string>
#include <vector>

namespace kord {

class EObjectArrayError : public Exception {
public:
    using Exception::Exception;
};

enum TObjectArrayAction {
    oaAdd,
    oaDelete,
    oaClear,
};

template <class T>
class TObjectArray {
public:
    TObjectArray() = default;
    virtual ~TObjectArray() {
        if (!FSharedObjects)
            for (T* item : FItems)
                delete item;
    }
    TObjectArray(const TObjectArray&) = delete;
    TObjectArray& operator=(const TObjectArray&) = delete;

    // Answers the new item's index, or -1 when DoModifying refused it. An owning array refuses an
    // object it already holds, which it would otherwise delete twice.
    int Add(T* object) {
        if (!object) throw EObjectArrayError("Cannot add nothing to an object array");
        if (!FSharedObjects && IndexOf(object) >= 0)
            throw EObjectArrayError("The object is already in the object array that owns it");
        bool allow = true;
        DoModifying(object, oaAdd, allow);
        if (!allow) return -1;
        auto pos = FItems.end();
        if (FSorted)
            pos = std::upper_bound(FItems.begin(), FItems.end(), object,
                                   [this](const T* a, const T* b) { return CompareObjects(a, b) < 0; });
        int index = static_cast<int>(pos - FItems.begin());
        FItems.insert(pos, object);
        DoModify(object, oaAdd);
        return index;
    }

    // Removes the item (and deletes it when the array owns it) unless DoModifying refuses.
    void Delete(int index) {
        CheckIndex(index);
        T* object = FItems[static_cast<std::size_t>(index)];
        bool allow = true;
        DoModifying(object, oaDelete, allow);
        if (!allow) return;
        FItems.erase(FItems.begin() + index);
        DoModify(object, oaDelete);
        if (!FSharedObjects) delete object;
    }
    // False when the object is not in the array.
    bool Delete(T* object) {
        int index = IndexOf(object);
        if (index < 0) return false;
        Delete(index);
        return true;
    }

    int IndexOf(const T* object) const {
        auto it = std::find(FItems.begin(), FItems.end(), object);
        return it == FItems.end() ? -1 : static_cast<int>(it - FItems.begin());
    }
    T* GetItems(int index) const {
        CheckIndex(index);
        return FItems[static_cast<std::size_t>(index)];
    }
    int Count() const { return static_cast<int>(FItems.size()); }

    // Removes every item (deleting them when the array owns them) unless DoModifying refuses.
    void Clear() {
        bool allow = true;
        DoModifying(nullptr, oaClear, allow);
        if (!allow) return;
        std::vector<T*> items;
        items.swap(FItems);
        DoModify(nullptr, oaClear);
        if (!FSharedObjects)
            for (T* item : items)
                delete item;
    }

    bool GetSorted() const { return FSorted; }
    // Switching it on sorts the present items.
    void SetSorted(bool sorted) {
        if (sorted && !FSorted)
            std::stable_sort(FItems.begin(), FItems.end(),
                             [this](const T* a, const T* b) { return CompareObjects(a, b) < 0; });
        FSorted = sorted;
    }
    bool GetSharedObjects() const { return FSharedObjects; }
    void SetSharedObjects(bool shared) { FSharedObjects = shared; }

protected:
    // Before a change: object is nullptr for oaClear; setting allow to false cancels the change.
    virtual void DoModifying(T* /*object*/, TObjectArrayAction /*action*/, bool& /*allow*/) {}
    // After a change, before a deleted owned item is freed.
    virtual void DoModify(T* /*object*/, TObjectArrayAction /*action*/) {}
    // The order of a sorted array: negative, 0 or positive. Items that compare equal keep the order
    // they were added in. The base compares nothing, so it keeps the order of adding.
    virtual int CompareObjects(const T* /*a*/, const T* /*b*/) const { return 0; }

private:
    void CheckIndex(int index) const {
        if (index < 0 || index >= Count())
            throw EObjectArrayError("Object array index " + std::to_string(index) + " out of range (" +
                                    std::to_string(Count()) + " items)");
    }

    std::vector<T*> FItems;
    bool FSorted = false;
    bool FSharedObjects = false;
};

} // namespace kord
