#include "web/WebLogonThrottle.h"

#include <algorithm>

namespace kord {

std::chrono::milliseconds TWebLogonThrottle::DelayOf(int failures) const {
    if (failures <= FPolicy.FreeFailures) return std::chrono::milliseconds(0);
    const int doublings = std::min(failures - FPolicy.FreeFailures - 1, 30);
    const auto delay = FPolicy.FirstDelay * (int64_t{1} << doublings);
    return std::min<std::chrono::milliseconds>(delay, FPolicy.MaxDelay);
}

std::chrono::milliseconds TWebLogonThrottle::AddressWait(const std::string& address, TClock::time_point now) {
    TLockGuard lock(FLock);
    const auto found = FAddresses.find(address);
    if (found == FAddresses.end() || found->second.Until <= now) return std::chrono::milliseconds(0);
    return std::chrono::ceil<std::chrono::milliseconds>(found->second.Until - now);
}

TWebLogonThrottle::TFailure TWebLogonThrottle::Fail(const std::string& login, const std::string& address,
                                                    TClock::time_point now) {
    TLockGuard lock(FLock);
    TEntry& byLogin = Count(FLogins, login, now);
    TEntry& byAddress = Count(FAddresses, address, now);
    TFailure failure;
    failure.LoginFailures = byLogin.Failures;
    failure.AddressFailures = byAddress.Failures;
    const auto until = std::max(byLogin.Until, byAddress.Until);
    if (until > now) failure.Delay = std::chrono::ceil<std::chrono::milliseconds>(until - now);
    return failure;
}

TWebLogonThrottle::TEntry& TWebLogonThrottle::Count(TTable& table, const std::string& key,
                                                    TClock::time_point now) {
    auto found = table.find(key);
    if (found == table.end()) {
        MakeRoom(table, now);
        found = table.emplace(key, TEntry()).first;
    }
    TEntry& entry = found->second;
    if (entry.Failures > 0 && now - entry.Last >= FPolicy.ForgetAfter) entry = TEntry();
    ++entry.Failures;
    entry.Last = now;
    entry.Until = std::max(entry.Until, now + DelayOf(entry.Failures));
    return entry;
}

void TWebLogonThrottle::MakeRoom(TTable& table, TClock::time_point now) {
    if (table.size() < MaxEntries) return;
    std::erase_if(table, [&](const auto& item) { return now - item.second.Last >= FPolicy.ForgetAfter; });
    if (table.size() < MaxEntries) return;
    // Still full of recent failures: the one with the fewest goes, the oldest among equals.
    const auto least = std::min_element(table.begin(), table.end(), [](const auto& a, const auto& b) {
        return a.second.Failures != b.second.Failures ? a.second.Failures < b.second.Failures
                                                      : a.second.Last < b.second.Last;
    });
    table.erase(least);
}

} // namespace kord
