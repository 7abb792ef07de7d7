#include "core/database/objects/OBWindowNotifier.h"

#include "core/database/objects/OBPersistent.h"

namespace kord {

int32_t TOBWindowNotifier::ClassIdOf(const TObject* object) const {
    auto* persistent = dynamic_cast<const TOBPersistent*>(object);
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
