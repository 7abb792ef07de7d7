/*
 * Keeps two tables of failure counts, by login and by client, and turns the counts into waits.
 * Fail raises one entry in each and reports the later of their two ends, while AddressWait reads
 * the client table alone and changes nothing. Callers pass the current time in, and both tables
 * are touched only under FLock.
 */
#include "web/WebLogonThrottle.h"

#include <algorithm>
#include <arpa/inet.h>

namespace kord {

namespace {

// The client an address counts for. An IPv6 client is usually given a whole /64 network and may send
// from any address in it: its failures count together.
std::string WebThrottleClient(const std::string& address) {
    in6_addr parsed{};
    // Text that is no IPv6 address is its own client. So is an IPv4-mapped one: all of these share
    // their first 64 bits and would otherwise fall together into one client.
    if (inet_pton(AF_INET6, address.c_str(), &parsed) != 1 || IN6_IS_ADDR_V4MAPPED(&parsed)) return address;
    std::fill(parsed.s6_addr + 8, parsed.s6_addr + 16, uint8_t{0});
    char text[INET6_ADDRSTRLEN] = "";
    inet_ntop(AF_INET6, &parsed, text, sizeof text);
    return std::string(text) + "/64";
}

} // namespace

std::chrono::milliseconds TWebLogonThrottle::DelayOf(int failures) const {
    if (failures <= FPolicy.FreeFailures) return std::chrono::milliseconds(0);
    // With the default policy the 4th failure earns 1 s, the 5th 2 s, the 8th 16 s, and the 9th 32
    // s, cut to 30 s. The cap of 30 keeps the shift within 64 bits however high the count climbs.
    const int doublings = std::min(failures - FPolicy.FreeFailures - 1, 30);
    const auto delay = FPolicy.FirstDelay * (int64_t{1} << doublings);
    return std::min<std::chrono::milliseconds>(delay, FPolicy.MaxDelay);
}

std::chrono::milliseconds TWebLogonThrottle::AddressWait(const std::string& address, TClock::time_point now) {
    const std::string client = WebThrottleClient(address);
    TLockGuard lock(FLock);
    const auto found = FAddresses.find(client);
    if (found == FAddresses.end() || found->second.Until <= now) return std::chrono::milliseconds(0);
    // Rounded up, so that a rest below one millisecond does not read as zero, which means "may try
    // now".
    return std::chrono::ceil<std::chrono::milliseconds>(found->second.Until - now);
}

TWebLogonThrottle::TFailure TWebLogonThrottle::Fail(const std::string& login, const std::string& address,
                                                    TClock::time_point now) {
    const std::string client = WebThrottleClient(address);
    TLockGuard lock(FLock);
    TEntry& byLogin = Count(FLogins, login, now);
    // The entries lie in different tables, so making room for this one cannot erase the first,
    // whose reference is still in use.
    TEntry& byAddress = Count(FAddresses, client, now);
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
        // Room is made before the new entry goes in: with no failures yet, it would itself be the
        // first choice for removal.
        MakeRoom(table, now);
        found = table.emplace(key, TEntry()).first;
    }
    TEntry& entry = found->second;
    if (entry.Failures > 0 && now - entry.Last >= FPolicy.ForgetAfter) entry = TEntry();
    ++entry.Failures;
    entry.Last = now;
    // Callers read the clock before they get the lock, so times may arrive out of order; the
    // maximum keeps a running wait from being shortened.
    entry.Until = std::max(entry.Until, now + DelayOf(entry.Failures));
    return entry;
}

void TWebLogonThrottle::MakeRoom(TTable& table, TClock::time_point now) {
    if (table.size() < MaxEntries) return;
    // Expired entries of other keys are swept only here, when the table is full, so the pass over
    // the whole table is not paid on each failure.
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
