#pragma once
// The root of the model: one persistent object, the root collection set, from which every top-level
// collection of the model is reached (all doors, all cardholders, all devices ...). Its id is the
// storage's root id. Model units register an initialization procedure when the library loads; after
// the client has connected, Initialize loads (or, in a new database, creates) the root collection set
// and runs the procedures, which find or create their collections: for every storage it starts, so the
// units' globals belong to the storage started last.
#include "core/database/objects/OBPersistent.h"
#include "rtl/Exception.h"

#include <functional>
#include <mutex>
#include <vector>

namespace kord {

class TOBSet;

extern int32_t _RootCollectionSet;
extern int32_t _RootCollectionSet_Identifiers;

class TRootCollectionSet : public TOBPersistent {
public:
    static void InitMetadata();

    // The slot of a collection: the database type id of its key class.
    static int32_t GetCollectionIndex(int32_t classId);
    // The collection of a key class, loaded when needed; none when it has none.
    TOBSet* GetCollection(int32_t classId);
    template <class T>
    T* GetCollectionAs(int32_t classId) {
        return dynamic_cast<T*>(GetCollection(classId));
    }
    // Stores the collection of a key class (none empties the slot); the set joins the root's storage.
    void SetCollection(int32_t classId, TOBSet* set);

    TObjectIdDynArray FIdentifiers;
};

class TRoot {
public:
    using TInitializationProcedure = std::function<void()>;

    // Model units call it when the library loads; procedures run in registration order.
    void RegisterInitializationProcedure(TInitializationProcedure procedure);
    // What a unit does when the storage of its collections goes: forget them (its globals).
    void RegisterResetProcedure(TInitializationProcedure procedure);
    // Inside a transaction of the storage, right after the client connected.
    void Initialize(TOBStorage& storage);
    TRootCollectionSet* GetCollectionSet() const { return FCollectionSet; }
    // Forgets the collection set and the units' collections (the storage they lived in is going), so
    // that objects made afterwards, without storage, never reach into it.
    void Reset();

private:
    std::mutex FLock;
    std::vector<TInitializationProcedure> FProcedures;
    std::vector<TInitializationProcedure> FResetProcedures;
    TRootCollectionSet* FCollectionSet = nullptr;
    TOBStorage* FStorage = nullptr;
    // How many of FProcedures have run for FCollectionSet.
    size_t FProceduresRun = 0;
};

TRoot& Root();

// What an initialization procedure does for each of its collections: the root's collection of the key
// class, or, when it has none, a new one from create, stored in the root.
template <class T, class Create>
T* ProvideRootCollection(int32_t classId, Create&& create) {
    TRootCollectionSet* root = Root().GetCollectionSet();
    TOBSet* stored = root->GetCollection(classId);
    // A stored collection of another class is refused rather than replaced: its members would be lost.
    if (stored && !dynamic_cast<T*>(stored)) throw EInvalidCast("Invalid class typecast");
    T* collection = static_cast<T*>(stored);
    if (!collection) {
        collection = create();
        root->SetCollection(classId, collection);
    }
    return collection;
}

// Registers a unit's initialization procedure when the library loads:
//   static TRootInitialization DoorsInitialization([] { ... });
// and, with a reset, what forgets its collections again:
//   static TRootInitialization DoorsInitialization(InitializeDoors, [] { Doors = nullptr; });
struct TRootInitialization {
    explicit TRootInitialization(TRoot::TInitializationProcedure procedure,
                                 TRoot::TInitializationProcedure reset = nullptr) {
        Root().RegisterInitializationProcedure(std::move(procedure));
        if (reset) Root().RegisterResetProcedure(std::move(reset));
    }
};

} // namespace kord
