#pragma once
// The object model's window notifier: it knows the classes of persistent objects, and keeps an object
// in memory while a queued notification names it.
#include "rtl/WindowNotifier.h"

namespace kord {

class TOBWindowNotifier : public TWindowNotifier {
protected:
    int32_t ClassIdOf(const TObject* object) const override;
    bool ClassInheritsFrom(int32_t classId, int32_t ancestorId) const override;
    void LockObject(TObject* object) override;
    void UnlockObject(TObject* object) override;
};

} // namespace kord
