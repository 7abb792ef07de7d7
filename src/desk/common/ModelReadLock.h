#pragma once
// The model as the main thread reads it: under the window notifier's lock and the storage's, which the
// storage's own thread holds while it applies what another workstation saved. Windows hold it while
// they fill, paint or follow a notification from model objects, so that none of them meets an object
// half changed or a set being rebuilt. Recursive on the holder's thread; nothing without a connection.
namespace kord {

class TOBStorage;

class TModelReadLock {
public:
    TModelReadLock();
    ~TModelReadLock();
    TModelReadLock(const TModelReadLock&) = delete;
    TModelReadLock& operator=(const TModelReadLock&) = delete;

private:
    TOBStorage* FStorage = nullptr;
};

} // namespace kord
