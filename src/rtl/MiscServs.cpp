/*
 * Asks the system for the host name, the interface addresses and a steady clock, rounds array
 * sizes and periodic dates, and writes small files. Nothing is remembered between calls:
 * WaitInterval keeps its time in the caller's variable. Most failures come back as a plain value
 * (an empty name, false, the start date), and SaveDebugInfo traces its own.
 */
#include "rtl/MiscServs.h"

#include "rtl/AtomicFile.h"
#include "rtl/Exception.h"
#include "rtl/Trace.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <limits.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>

namespace kord {

std::string GetHostName() {
    char name[HOST_NAME_MAX + 1] = {};
    // The buffer starts zeroed and its last byte is withheld from gethostname, so even a truncated
    // name ends in a zero.
    if (gethostname(name, sizeof(name) - 1) != 0) return std::string();
    return name;
}

bool IsHostIP(std::string_view text) {
    // inet_pton reads up to a terminating zero, which a string_view does not promise.
    const std::string address(text);
    in_addr v4{};
    in6_addr v6{};
    bool isV4 = inet_pton(AF_INET, address.c_str(), &v4) == 1;
    bool isV6 = !isV4 && inet_pton(AF_INET6, address.c_str(), &v6) == 1;
    if (!isV4 && !isV6) return false;
    // An IPv4 address written as IPv6 ("::ffff:a.b.c.d") is the IPv4 address.
    if (isV6 && IN6_IS_ADDR_V4MAPPED(&v6)) {
        std::memcpy(&v4, &v6.s6_addr[12], sizeof(v4));
        isV4 = true;
        isV6 = false;
    }

    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    bool found = false;
    for (ifaddrs* it = list; it && !found; it = it->ifa_next) {
        // getifaddrs also lists interfaces that have no address; their ifa_addr is null.
        if (!it->ifa_addr) continue;
        if (isV4 && it->ifa_addr->sa_family == AF_INET) {
            auto* a = reinterpret_cast<const sockaddr_in*>(it->ifa_addr);
            found = a->sin_addr.s_addr == v4.s_addr;
        } else if (isV6 && it->ifa_addr->sa_family == AF_INET6) {
            auto* a = reinterpret_cast<const sockaddr_in6*>(it->ifa_addr);
            found = std::memcmp(&a->sin6_addr, &v6, sizeof(v6)) == 0;
        }
    }
    freeifaddrs(list);
    return found;
}

std::string GetGGWorkstationName() {
    return GetHostName();
}

int64_t MonotonicMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool WaitInterval(int64_t& time, int64_t interval) {
    const int64_t now = MonotonicMilliseconds();
    if (now - time < interval) return false;
    // Counts on from now, not from time + interval, so a late call is not followed by a burst:
    // with time 5000 and interval 1000, a call at 7300 answers true and the next true comes at
    // 8300.
    time = now;
    return true;
}

std::size_t GetReallocMemorySize(std::size_t current, std::size_t needed, std::size_t step) {
    if (needed <= current) return current;
    if (step == 0) return needed;
    // Rounds the shortfall up to whole steps: current 10, needed 25 and step 8 give 22 / 8 = 2
    // steps, so 26.
    const std::size_t steps = (needed - current + step - 1) / step;
    if (steps > (std::numeric_limits<std::size_t>::max() - current) / step) return needed;
    return current + steps * step;
}

int CompareMemory(const void* a, const void* b, std::size_t size) {
    // memcmp must not get null pointers even for size 0, so empty buffers are answered first.
    if (size == 0) return 0;
    int r = std::memcmp(a, b, size);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

double NormalizeDate(double reference, double startDate, double period) {
    // Written as !(period > 0) so that a NaN period is caught as well.
    if (!(period > 0) || !std::isfinite(period) || !std::isfinite(reference) || !std::isfinite(startDate))
        return startDate;
    // floor also goes down for a reference before startDate: start 3, period 2 and reference 0
    // give k = -2 and the date -1.
    double k = std::floor((reference - startDate) / period);
    double result = startDate + k * period;
    // Rounding may put the result a hair on the wrong side of reference.
    if (result > reference)
        result = startDate + (k - 1) * period;
    else if (result + period <= reference)
        result = startDate + (k + 1) * period;
    return result;
}

std::string MakeValidFileName(std::string_view text) {
    std::string result(text);
    for (auto& c : result) {
        // Where char is signed, UTF-8 bytes from 0x80 up would be negative and pass for control
        // characters.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || std::strchr("/\\:*?\"<>|", c) != nullptr) c = '_';
    }
    if (result.empty() || result == ".")
        result = "_";
    else if (result == "..")
        result = "__";
    return result;
}

void SaveDebugInfo(std::string_view name, const void* buffer, std::size_t size) noexcept {
    try {
        const auto folder = ProgramDataFolder() / "debug";
        std::filesystem::create_directories(folder);
        const auto path = folder / MakeValidFileName(name);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        if (size > 0) out.write(static_cast<const char*>(buffer), static_cast<std::streamsize>(size));
        // Closed before the test so that a failure to flush the last bytes is noticed too.
        out.close();
        if (!out) Trace("Cannot write diagnostic file " + path.string(), tlError);
    } catch (...) {
        TraceException("Cannot save diagnostic file");
    }
}

void WriteOwnerOnlyFile(const std::filesystem::path& file, const std::string& text) {
    // Renamed into place: a link planted under the name is replaced, never followed.
    WriteFileAtomically(file, text, S_IRUSR | S_IWUSR);
}

} // namespace kord
