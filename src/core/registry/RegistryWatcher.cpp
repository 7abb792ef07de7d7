/*
 * Turns inotify events on the registry file's folder into calls of the change callback. The
 * constructor opens a non-blocking descriptor and hands it to a reactor reaction, but no folder is
 * watched until Arm is called. EventsArrived drains the descriptor under the lock and decides
 * whether the file may be affected; then, with the lock released, it runs the callback and calls
 * Arm, which takes the lock itself.
 */
#include "core/registry/RegistryWatcher.h"

#include "rtl/Reactor.h"
#include "rtl/Trace.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <sys/inotify.h>
#include <unistd.h>

namespace kord {

namespace {

void TraceRegistryNotificationOff(int error) {
    char code[16];
    std::snprintf(code, sizeof code, "%.8x", static_cast<unsigned>(error));
    Trace(std::string("Registry notification is off. Code = ") + code, tlInformation);
}

} // namespace

TRegistryWatcher::TRegistryWatcher(std::filesystem::path fileName, std::function<void()> onChange)
    : FFileName(std::move(fileName)), FOnChange(std::move(onChange)) {
    FInotify.Reset(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!FInotify) {
        TraceRegistryNotificationOff(errno);
        return;
    }
    FReaction = std::make_unique<TEventReaction>(
        TReactor::GetInstance(), [this] { EventsArrived(); }, FInotify.Get());
    FReaction->SetActive(true);
}

TRegistryWatcher::~TRegistryWatcher() {
    // Waits for a handler that runs now on the reactor thread, before the descriptor it reads closes.
    FReaction.reset();
}

void TRegistryWatcher::Arm() {
    TLockGuard lock(FLock);
    // A negative FWatch means that nothing is watched, so repeated calls keep the present watch.
    if (!FInotify || FWatch >= 0) return;
    auto folder = FFileName.parent_path();
    if (folder.empty()) folder = ".";
    FWatch = inotify_add_watch(FInotify.Get(), folder.c_str(),
                               IN_CLOSE_WRITE | IN_MOVED_TO | IN_ATTRIB | IN_MOVE_SELF | IN_ONLYDIR);
    // A missing folder is an expected state and is not traced; FWatch stays negative, so the next
    // call tries again.
    if (FWatch < 0 && errno != ENOENT) TraceRegistryNotificationOff(errno);
}

// On the reactor thread.
void TRegistryWatcher::EventsArrived() {
    const std::string name = FFileName.filename().string();
    bool changed = false;
    {
        TLockGuard lock(FLock);
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            ssize_t count = read(FInotify.Get(), buffer, sizeof buffer);
            if (count < 0 && errno == EINTR) continue;
            // An empty queue gives EAGAIN here and ends the drain; on a blocking descriptor the
            // read would wait with the lock held.
            if (count <= 0) break;
            for (char* p = buffer; p < buffer + count;) {
                auto* event = reinterpret_cast<inotify_event*>(p);
                p += sizeof(inotify_event) + event->len;
                // Events were lost, perhaps one for this file, so an overflow counts as a change.
                // It carries wd -1, which equals FWatch while nothing is watched, so it is tested
                // first.
                if (event->mask & IN_Q_OVERFLOW) {
                    changed = true;
                } else if (event->wd == FWatch && (event->mask & (IN_IGNORED | IN_MOVE_SELF))) {
                    // The folder went away or moved: watch it again when it is back (at the latest
                    // when the file is written from here).
                    if (event->mask & IN_MOVE_SELF) inotify_rm_watch(FInotify.Get(), FWatch);
                    // The IN_IGNORED that follows a removed watch still carries the old descriptor
                    // and no longer matches.
                    FWatch = -1;
                    changed = true;
                } else if (event->wd == FWatch && event->len > 0 && name == event->name) {
                    changed = true;
                }
            }
        }
    }
    if (!changed) return;
    FOnChange();
    Arm();
}

} // namespace kord
