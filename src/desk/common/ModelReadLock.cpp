#include "desk/common/ModelReadLock.h"

#include "core/database/OBClient.h"
#include "core/database/objects/OBStorage.h"
#include "rtl/ThreadSafety.h"

namespace kord {

// The lock is the storage's own pair (notifier, then storage), taken in the system's order; the
// analysis cannot follow a storage that may be absent.
TModelReadLock::TModelReadLock() NO_THREAD_SAFETY_ANALYSIS {
    if (DatabaseClient().GetConnected()) FStorage = &DatabaseClient().GetStorage();
    if (FStorage) FStorage->lock();
}

TModelReadLock::~TModelReadLock() NO_THREAD_SAFETY_ANALYSIS {
    if (FStorage) FStorage->unlock();
}

} // namespace kord
