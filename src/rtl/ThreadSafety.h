#pragma once
// Locks that Clang's thread-safety analysis (-Wthread-safety) understands, and the annotations that
// state which lock guards which member and which calls need it held. libstdc++'s mutexes carry no
// annotations, so the annotated code locks these thin wrappers instead. Other compilers see plain
// std::mutex code: the macros expand to nothing.
#include <chrono>
#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define KORD_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define KORD_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) KORD_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY KORD_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) KORD_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) KORD_THREAD_ANNOTATION(pt_guarded_by(x))
#define ACQUIRED_BEFORE(...) KORD_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...) KORD_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
#define REQUIRES(...) KORD_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) KORD_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) KORD_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) KORD_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define EXCLUDES(...) KORD_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define RETURN_CAPABILITY(x) KORD_THREAD_ANNOTATION(lock_returned(x))
#define NO_THREAD_SAFETY_ANALYSIS KORD_THREAD_ANNOTATION(no_thread_safety_analysis)
#define ASSERT_CAPABILITY(x) KORD_THREAD_ANNOTATION(assert_capability(x))

namespace kord {

class CAPABILITY("mutex") TMutex {
public:
    void lock() ACQUIRE() { FMutex.lock(); }
    void unlock() RELEASE() { FMutex.unlock(); }
    bool try_lock() TRY_ACQUIRE(true) { return FMutex.try_lock(); }

    // Waits on the condition with the mutex held by the caller; it is held again on return.
    void Wait(std::condition_variable& condition) REQUIRES(this) {
        std::unique_lock<std::mutex> lock(FMutex, std::adopt_lock);
        condition.wait(lock);
        lock.release();
    }
    template <typename TClock, typename TDuration>
    std::cv_status WaitUntil(std::condition_variable& condition,
                             const std::chrono::time_point<TClock, TDuration>& deadline) REQUIRES(this) {
        std::unique_lock<std::mutex> lock(FMutex, std::adopt_lock);
        const auto status = condition.wait_until(lock, deadline);
        lock.release();
        return status;
    }

private:
    std::mutex FMutex;
};

// The role of the one thread that owns some members: they are GUARDED_BY the role, and the code that
// runs on that thread says so through a function marked ASSERT_CAPABILITY(role), which checks it.
class CAPABILITY("role") TThreadRole {};

// A mutex the thread holding it may take again (nested calls of one object's methods).
class CAPABILITY("mutex") TRecursiveMutex {
public:
    void lock() ACQUIRE() { FMutex.lock(); }
    void unlock() RELEASE() { FMutex.unlock(); }
    bool try_lock() TRY_ACQUIRE(true) { return FMutex.try_lock(); }

private:
    std::recursive_mutex FMutex;
};

// Holds the mutex for its scope; Unlock and Lock let it go and take it again inside that scope.
template <typename TLockable>
class SCOPED_CAPABILITY TLockGuard {
public:
    explicit TLockGuard(TLockable& mutex) ACQUIRE(mutex) : FMutex(mutex) { FMutex.lock(); }
    ~TLockGuard() RELEASE() {
        if (FHeld) FMutex.unlock();
    }
    TLockGuard(const TLockGuard&) = delete;
    TLockGuard& operator=(const TLockGuard&) = delete;

    void Unlock() RELEASE() {
        FMutex.unlock();
        FHeld = false;
    }
    void Lock() ACQUIRE() {
        FMutex.lock();
        FHeld = true;
    }

private:
    TLockable& FMutex;
    bool FHeld = true;
};

template <typename TLockable>
TLockGuard(TLockable&) -> TLockGuard<TLockable>;

} // namespace kord
