/*
 * Keeps one counted login per recorder and closes it some time after its last user has gone. Login
 * finds or makes the entry in FEntries, Logout lowers its count, and the pool's thread runs
 * CollectGarbage to close what stays unused. When connection data change under users, the old
 * login moves to FReplaced and is matched there by recorder and handle. FLock guards both
 * containers and is held while the login and logout procedures run, so these must not call back
 * into the pool.
 */
#include "core/video/DvrLoginDataList.h"

#include "rtl/Trace.h"

#include <algorithm>

namespace kord {

namespace {

// Ports 554 and 66090 (554 + 65536) count as equal here, so such a change keeps the present login.
bool SameConnection(const TDvrConnection& a, const TDvrConnection& b) {
    // The port as the recorder takes it: 16 bits.
    return a.Host == b.Host && static_cast<uint16_t>(a.Port) == static_cast<uint16_t>(b.Port) &&
           a.User == b.User && a.SealedPassword == b.SealedPassword;
}

} // namespace

bool TDvrLoginClock::Sleep(std::chrono::milliseconds period) {
    std::unique_lock lock(FLock);
    // The predicate is tested before the wait and after each wake-up, so an Interrupt between two
    // sleeps is not lost and a spurious wake-up does not cut the period short.
    return !FWake.wait_for(lock, period, [&] { return FInterrupted; });
}

void TDvrLoginClock::Interrupt() {
    {
        std::lock_guard lock(FLock);
        FInterrupted = true;
    }
    FWake.notify_all();
}

TDvrLoginDataList::TDvrLoginDataList(TDvrLoginHandle invalidHandle, TLoginProc onLogin, TLogoutProc onLogout,
                                     std::unique_ptr<IDvrLoginClock> clock)
    : FInvalidHandle(invalidHandle), FOnLogin(std::move(onLogin)), FOnLogout(std::move(onLogout)),
      FClock(clock ? std::move(clock) : std::make_unique<TDvrLoginClock>()) {
    // Started in the body, when the lock, the clock and the containers that Execute uses are
    // already constructed.
    FThread = std::thread([this] { Execute(); });
}

TDvrLoginDataList::~TDvrLoginDataList() {
    FClock->Interrupt();
    // Joined before FLock is taken: a running CollectGarbage needs that lock to finish, so joining
    // under it would deadlock.
    FThread.join();
    std::lock_guard lock(FLock);
    for (const TDvrLoginData& entry : FReplaced)
        DoLogout(entry);
    FReplaced.clear();
    for (auto it = FEntries.rbegin(); it != FEntries.rend(); ++it)
        DoLogout(it->second);
    FEntries.clear();
}

void TDvrLoginDataList::Execute() {
    while (FClock->Sleep(CheckPeriod)) {
        try {
            CollectGarbage();
        } catch (...) {
            // A logout that throws must not end the checks.
            TraceException("Recorder login check");
        }
    }
}

void TDvrLoginDataList::DoLogout(const TDvrLoginData& entry) {
    if (!IsValid(entry.Handle) || !FOnLogout) return;
    // Exceptions stay here, so CollectGarbage still erases the entry and the destructor goes on to
    // the next one.
    try {
        FOnLogout(entry.Connection, entry.Handle);
    } catch (...) {
        TraceException("Recorder logout");
    }
}

TDvrLoginHandle TDvrLoginDataList::Login(const TDvr* dvr, TDvrDeviceInfo& deviceInfo) {
    if (!dvr) return FInvalidHandle;
    // Copied before the pool's lock: the model's lock is never taken under it.
    TDvrConnection connection = TDvrConnection::Of(*dvr);
    std::lock_guard lock(FLock);
    auto [found, added] = FEntries.try_emplace(dvr);
    TDvrLoginData& entry = found->second;
    if (added) {
        entry.Dvr = dvr;
        entry.Handle = FInvalidHandle;
    }
    if (added || !SameConnection(entry.Connection, connection)) {
        if (IsValid(entry.Handle)) {
            if (entry.UseCount > 0) {
                // Its users keep the old login until they leave; the new data get a login of their own.
                FReplaced.push_back(entry);
            } else {
                DoLogout(entry);
            }
        }
        entry.Connection = std::move(connection);
        entry.Handle = FInvalidHandle;
        entry.UseCount = 0;
        entry.DeviceInfo = {};
    }
    // Also reached by an older entry whose login failed. If the procedure throws, the entry stays
    // with the invalid handle and no users, so a later call tries again or the checks drop it.
    if (!IsValid(entry.Handle) && FOnLogin) {
        TDvrDeviceInfo info;
        entry.Handle = FOnLogin(entry.Connection, info);
        // The separate info keeps whatever a failed login wrote out of the entry.
        if (IsValid(entry.Handle)) entry.DeviceInfo = std::move(info);
    }
    deviceInfo = entry.DeviceInfo;
    if (IsValid(entry.Handle)) {
        ++entry.UseCount;
        entry.Idle = false;
    }
    return entry.Handle;
}

void TDvrLoginDataList::Logout(const TDvr* dvr, TDvrLoginHandle handle) {
    if (!IsValid(handle)) return;
    std::lock_guard lock(FLock);
    const auto found = FEntries.find(dvr);
    // After a replacement an old user's handle differs from the current one, so its leave is
    // looked up among the replaced logins.
    if (found != FEntries.end() && found->second.Handle == handle) {
        if (found->second.UseCount > 0) --found->second.UseCount;
        return;
    }
    const auto replaced = std::find_if(FReplaced.begin(), FReplaced.end(), [&](const TDvrLoginData& entry) {
        return entry.Dvr == dvr && entry.Handle == handle;
    });
    if (replaced == FReplaced.end()) return;
    if (--replaced->UseCount > 0) return;
    DoLogout(*replaced);
    FReplaced.erase(replaced);
}

void TDvrLoginDataList::CollectGarbage() {
    std::lock_guard lock(FLock);
    for (auto it = FEntries.begin(); it != FEntries.end();) {
        TDvrLoginData& entry = it->second;
        if (entry.UseCount == 0 && entry.Idle) {
            DoLogout(entry);
            it = FEntries.erase(it);
            continue;
        }
        // With checks at 10 s and 20 s, a login left at 3 s is marked at 10 and closed at 20; a
        // Login at 15 clears the mark.
        if (entry.UseCount == 0) entry.Idle = true;
        ++it;
    }
}

std::optional<TDvrLoginData> TDvrLoginDataList::Find(const TDvr* dvr) const {
    std::lock_guard lock(FLock);
    const auto found = FEntries.find(dvr);
    if (found == FEntries.end()) return std::nullopt;
    // Returned as a copy, since the entry may change or be erased once the lock is released.
    return found->second;
}

std::size_t TDvrLoginDataList::GetCount() const {
    std::lock_guard lock(FLock);
    return FEntries.size() + FReplaced.size();
}

} // namespace kord
