#pragma once
// A named group kept in the database; model objects refer to one as their group.
#include "core/database/objects/OBPersistent.h"

#include <memory>
#include <string>

namespace kord {

class TObjectEnumerator;

extern int32_t _CustomGroup;
extern int32_t _CustomGroup_Name;

class TCustomGroup : public TOBPersistent {
public:
    static void InitMetadata();

    // A new group in the storage.
    static TCustomGroup* Create(TOBStorage& storage, const std::string& name);
    // The first stored group with exactly this name; none without one.
    static TCustomGroup* Find(TOBStorage& storage, const std::string& name);
    // The stored group with this name, made when there is none.
    static TCustomGroup* Provide(TOBStorage& storage, const std::string& name);
    // All stored groups (without use references).
    static std::unique_ptr<TObjectEnumerator> Enumerate(TOBStorage& storage);

    const std::string& GetName() const { return FName; }
    // Recorded; groups announce nothing.
    void SetName(const std::string& name);

private:
    std::string FName;
};

} // namespace kord
