#pragma once
// Tells when the registry file may have changed, also by another process or an editor: inotify on its
// folder, not on the file, since writers replace the file by renaming a new one over it and a file
// created later must be seen too.
#include "rtl/FileDescriptor.h"
#include "rtl/ThreadSafety.h"

#include <filesystem>
#include <functional>
#include <memory>

namespace kord {

class TEventReaction;

class TRegistryWatcher {
public:
    // onChange runs on the reactor thread, without the watcher's lock held; the folder is watched
    // again after it. Without inotify (traced) it never runs.
    TRegistryWatcher(std::filesystem::path fileName, std::function<void()> onChange);
    // Returns only when onChange is not running and will not run again.
    ~TRegistryWatcher();
    TRegistryWatcher(const TRegistryWatcher&) = delete;
    TRegistryWatcher& operator=(const TRegistryWatcher&) = delete;

    // Starts watching the folder when it is not watched yet; a folder that does not exist yet is
    // watched at a later call.
    void Arm() EXCLUDES(FLock);

private:
    void EventsArrived() EXCLUDES(FLock);

    const std::filesystem::path FFileName;
    const std::function<void()> FOnChange;
    TMutex FLock;
    TFileDescriptor FInotify;
    // The reactor thread drops the watch when the folder goes away or moves.
    int FWatch GUARDED_BY(FLock) = -1;
    std::unique_ptr<TEventReaction> FReaction; // after the descriptor it watches: destroyed first
};

} // namespace kord
