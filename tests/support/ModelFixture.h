#pragma once
// Model classes and helpers for the model tests: an in-memory storage, a recorder of announcements, a
// model class with a field of its own, and a set sorted by name.
#include "core/model/ModelSet.h"
#include "rtl/WindowNotifier.h"
#include "support/MemoryStorageFixture.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace kord::test {

inline int32_t _TestPart = -1, _TestPart_Size = -1, _NameSortedSet = -1;

class TTestPart : public TModelObject {
public:
    static void InitMetadata() {
        RegisterModelClass<TTestPart, TModelObject>(_TestPart, "TTestPart")
            .Integer(_TestPart_Size, &TTestPart::FSize, "FSize");
    }
    int32_t GetSize() const { return FSize; }
    void SetSize(int32_t value) {
        if (SetField(_TestPart_Size, FSize, value)) DoChange(nmChanged);
    }
    void Assign(TModelObject* source) override {
        TModelObject::Assign(source);
        if (auto* part = dynamic_cast<TTestPart*>(source)) SetSize(part->FSize);
    }

protected:
    // A new part starts with size 7, set (and announced) while it is built.
    void DoCreate(TModelSet* set, const std::string& name) override {
        TModelObject::DoCreate(set, name);
        SetSize(7);
    }

private:
    int32_t FSize = 0;
};

// Ordered by item name.
class TNameSortedSet : public TModelSet {
public:
    static void InitMetadata() { RegisterClass<TNameSortedSet, TModelSet>(_NameSortedSet, "TNameSortedSet"); }

protected:
    int CompareObjects(TOBPersistent* a, TOBPersistent* b) override {
        return static_cast<TModelObject*>(a)->GetName().compare(static_cast<TModelObject*>(b)->GetName());
    }
};

inline TAutoInitMetadata<TTestPart> TestPartMetadata;
inline TAutoInitMetadata<TNameSortedSet> NameSortedSetMetadata;

// Every announcement of the window notifier, in order; safe to fill from the storage's writer thread.
class TAnnouncements : public IWindowNotificationHandler {
public:
    TAnnouncements() {
        WindowNotifier().RegisterEvent(AllNotificationsMask, static_cast<TObject*>(nullptr), this);
    }
    ~TAnnouncements() override { WindowNotifier().UnregisterEvent(this); }

    void Notification(TObject*, TNotificationMessage kind, TObject* object) override {
        std::lock_guard lock(FLock);
        FItems.emplace_back(kind, object);
    }
    // The kinds announced for the object.
    std::vector<TNotificationMessage> Of(const TObject* object) {
        std::lock_guard lock(FLock);
        std::vector<TNotificationMessage> kinds;
        for (const auto& [kind, announced] : FItems)
            if (announced == object) kinds.push_back(kind);
        return kinds;
    }
    // The objects announced with the kind.
    std::vector<TObject*> With(TNotificationMessage kind) {
        std::lock_guard lock(FLock);
        std::vector<TObject*> objects;
        for (const auto& [announcedKind, object] : FItems)
            if (announcedKind == kind) objects.push_back(object);
        return objects;
    }
    void Clear() {
        std::lock_guard lock(FLock);
        FItems.clear();
    }

private:
    std::mutex FLock;
    std::vector<std::pair<TNotificationMessage, TObject*>> FItems;
};

using TKinds = std::vector<TNotificationMessage>;

class ModelTest : public MemoryStorageTest {
protected:
    // A collection in the storage (as the model's root collections are), made in the running
    // transaction.
    template <class T = TModelSet>
    T* NewCollection(bool uniqueNames, int32_t itemClassId = _ModelObject) {
        T* set = TModelSet::Create<T>(nullptr, itemClassId, uniqueNames);
        set->SetStorage(Storage.get());
        return set;
    }

    static std::vector<std::string> Names(const TOBSet& set) {
        std::vector<std::string> names;
        for (int32_t i = 0; i < set.GetCount(); ++i)
            names.push_back(GetModelObjectName(set.GetItemsAs<TModelObject>(i), "nil"));
        return names;
    }
};

inline std::string MessageOf(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(nothing raised)";
}

} // namespace kord::test
