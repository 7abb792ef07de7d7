#include "core/database/objects/OBWindowNotifier.h"

#include "core/database/objects/OBPersistent.h"

#include <typeinfo>
#include <unordered_map>

namespace kord {

int32_t TOBWindowNotifier::ClassIdOf(const TObject* object) const {
    if (!object) return TWindowNotifier::ClassIdOf(object);
    // The classes whose objects need no cast, found by one cast per class and thread: a cast walks the
    // class tree comparing type names, and thousands of events leaving memory are each announced. Only
    // where an object's one TObject is its persistent part's is the cast skipped.
    thread_local std::unordered_map<const std::type_info*, bool> castFree;
    const std::type_info* type = &typeid(*object);
    const auto known = castFree.find(type);
    if (known != castFree.end() && known->second)
        return static_cast<const TOBPersistent*>(object)->GetClassId();
    auto* persistent = dynamic_cast<const TOBPersistent*>(object);
    if (known == castFree.end())
        castFree.emplace(type, persistent && persistent == static_cast<const TOBPersistent*>(object));
    return persistent ? persistent->GetClassId() : TWindowNotifier::ClassIdOf(object);
}

bool TOBWindowNotifier::ClassInheritsFrom(int32_t classId, int32_t ancestorId) const {
    return kord::ClassInheritsFrom(classId, ancestorId);
}

bool TOBWindowNotifier::LockObject(TObject* object) {
    auto* persistent = dynamic_cast<TOBPersistent*>(object);
    if (!persistent) return false;
    persistent->_AddRef();
    return true;
}

void TOBWindowNotifier::UnlockObject(TObject* object) {
    if (auto* persistent = dynamic_cast<TOBPersistent*>(object)) persistent->_Release();
    TWindowNotifier::UnlockObject(object);
}

bool TOBWindowNotifier::IsObjectDestroyed(const TObject* object) const {
    auto* persistent = dynamic_cast<const TOBPersistent*>(object);
    return persistent ? persistent->GetState() == osDestruction : TWindowNotifier::IsObjectDestroyed(object);
}

namespace {

// The object model's notifier replaces the plain one when the library loads.
const bool NotifierInstalled = [] {
    SetWindowNotifier(std::make_unique<TOBWindowNotifier>());
    return true;
}();

} // namespace

} // namespace kord
