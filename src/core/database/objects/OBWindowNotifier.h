#pragma once
// The object model's window notifier: it knows the classes of persistent objects, and keeps an object
// in memory while a queued notification or the object history names it.
#include "rtl/WindowNotifier.h"

namespace kord {

class TOBWindowNotifier : public TWindowNotifier {
public:
    // Takes a reference on persistent objects only.
    bool LockObject(TObject* object) override;
    void UnlockObject(TObject* object) override;
    // A persistent object deleted from the model (or only being deleted).
    bool IsObjectDestroyed(const TObject* object) const override;

protected:
    int32_t ClassIdOf(const TObject* object) const override;
    bool ClassInheritsFrom(int32_t classId, int32_t ancestorId) const override;
};

} // namespace kord
