/*
 * Keeps the process-wide settings of the persistence code, namely the required database version
 * and the worker locale name, each behind its own mutex and copied out on reading. It also decides
 * which locks may coexist and looks up the users' group. A locale name set later reaches a thread
 * only when that thread calls InitThreadLocale again.
 */
#include "core/database/base/OBCommon.h"

#include <clocale>
#include <grp.h>
#include <locale.h>
#include <mutex>
#include <unistd.h>
#include <vector>

#include "rtl/MiscServs.h"

namespace kord {

const std::array<const char*, 5> LockingTypeStrings = {"ltMemory", "ltRead", "ltWrite", "ltDelete",
                                                       "ltProtect"};

namespace {

// Highest ordinal of a new lock that may coexist with a held lock, indexed by the held kind.
constexpr std::array<uint8_t, 5> LockCompatibility = {4, 4, 1, 1, 1};

std::mutex VersionLock;
TVersion RequiredVersion = IgnoreDatabaseVersion;

std::mutex LocaleLock;
std::string DefaultLocaleName;

} // namespace

// A held ltWrite has the limit 1, so a new ltRead (1) passes and a new ltWrite (2) does not; a
// held ltRead has the limit 4, which lets every kind in.
bool ConsistentLocks(TLockingType a, TLockingType b) {
    return static_cast<uint8_t>(a) <= LockCompatibility.at(b);
}

TVersion GetRequiredDatabaseVersion() {
    std::lock_guard lock(VersionLock);
    return RequiredVersion;
}

void SetRequiredDatabaseVersion(const TVersion& version) {
    std::lock_guard lock(VersionLock);
    RequiredVersion = version;
}

std::string GetDefaultThreadLocale() {
    std::lock_guard lock(LocaleLock);
    return DefaultLocaleName;
}

void SetDefaultThreadLocale(const std::string& localeName) {
    std::lock_guard lock(LocaleLock);
    DefaultLocaleName = localeName;
}

void InitThreadLocale() {
    const std::string name = GetDefaultThreadLocale();
    if (name.empty()) return;
    // uselocale does not take ownership: the thread keeps its locale object and frees it when it ends.
    struct TThreadLocale {
        locale_t Locale = static_cast<locale_t>(nullptr);
        ~TThreadLocale() { Reset(static_cast<locale_t>(nullptr)); }
        void Reset(locale_t next) {
            // The thread must leave the old locale before it is freed; with no next one it returns
            // to the process locale.
            uselocale(next ? next : LC_GLOBAL_LOCALE);
            if (Locale) freelocale(Locale);
            Locale = next;
        }
    };
    thread_local TThreadLocale threadLocale;
    locale_t loc = newlocale(LC_ALL_MASK, name.c_str(), static_cast<locale_t>(nullptr));
    // An unknown locale name leaves the thread on the locale it had.
    if (!loc) return;
    threadLocale.Reset(loc);
}

std::string GetApplicationUsersGroupFullName() {
    // A failed lookup is kept as well: a group created later is not seen until the process
    // restarts.
    static const std::string fullName = [] {
        std::vector<char> buffer(16384);
        group grp{};
        group* result = nullptr;
        if (getgrnam_r(ApplicationUsersGroupName, &grp, buffer.data(), buffer.size(), &result) != 0 ||
            !result)
            return std::string();
        return GetHostName() + "\\" + ApplicationUsersGroupName;
    }();
    return fullName;
}

} // namespace kord
