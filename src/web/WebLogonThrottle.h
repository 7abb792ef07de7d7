#pragma once
// Failed logons of the web service, counted per login and per client address, and the growing delay
// they earn: after a few failures each further one is answered later, the delay doubling up to a limit,
// and a client address whose delay is running is refused without its password being checked until the
// delay is over. Nothing is ever locked for good, and an account is never refused because of another
// address's failures: a valid password from elsewhere is checked and answered at once; only its failures
// wait longer. Counts are forgotten some time after the last failure. The addresses of one IPv6 /64
// network count as one client's.
#include "rtl/ThreadSafety.h"

#include <chrono>
#include <cstddef>
#include <string>
#include <unordered_map>

namespace kord {

struct TWebLogonPolicy {
    // Failures answered without delay.
    int FreeFailures = 3;
    // The delay of the first failure after those; each further one doubles it, up to MaxDelay.
    std::chrono::milliseconds FirstDelay{1000};
    std::chrono::milliseconds MaxDelay{30000};
    // A login or an address without a failure for this long starts again from none.
    std::chrono::milliseconds ForgetAfter{15 * 60 * 1000};
};

class TWebLogonThrottle {
public:
    using TClock = std::chrono::steady_clock;

    struct TFailure {
        int LoginFailures = 0;
        int AddressFailures = 0;
        // How long the refusal waits before it is answered.
        std::chrono::milliseconds Delay{0};
    };

    explicit TWebLogonThrottle(const TWebLogonPolicy& policy = TWebLogonPolicy()) : FPolicy(policy) {}

    // How long attempts from the address are still refused unchecked; zero when it may try now.
    std::chrono::milliseconds AddressWait(const std::string& address, TClock::time_point now);
    // Counts a failed logon of the login from the address.
    TFailure Fail(const std::string& login, const std::string& address, TClock::time_point now);
    // The delay that the given number of failures earns.
    std::chrono::milliseconds DelayOf(int failures) const;

    const TWebLogonPolicy& GetPolicy() const { return FPolicy; }

private:
    struct TEntry {
        int Failures = 0;
        TClock::time_point Last{};
        TClock::time_point Until{};
    };
    using TTable = std::unordered_map<std::string, TEntry>;
    // Unknown logins are counted too, so the table of either kind is bounded.
    static constexpr size_t MaxEntries = 10000;

    TEntry& Count(TTable& table, const std::string& key, TClock::time_point now) REQUIRES(FLock);
    void MakeRoom(TTable& table, TClock::time_point now) REQUIRES(FLock);

    const TWebLogonPolicy FPolicy;
    TMutex FLock;
    TTable FLogins GUARDED_BY(FLock);
    TTable FAddresses GUARDED_BY(FLock);
};

} // namespace kord
