#pragma once
// Small shared vocabulary of the persistence framework: lock kinds, the required database version,
// thread locale and the users' group.
#include "rtl/ModuleVersionInfo.h"

#include <array>
#include <string>

namespace kord {

enum TLockingType : uint8_t {
    ltMemory,
    ltRead,
    ltWrite,
    ltDelete,
    ltProtect
};
extern const std::array<const char*, 5> LockingTypeStrings;

// Whether a lock of kind a may coexist with a held lock of kind b.
bool ConsistentLocks(TLockingType a, TLockingType b);

inline constexpr TVersion IgnoreDatabaseVersion{0, 0, 0, 0};
// The database version this software needs; the model root's start-up sets it.
TVersion GetRequiredDatabaseVersion();
void SetRequiredDatabaseVersion(const TVersion& version);

// The locale every worker thread uses (empty = leave the thread on the process locale).
std::string GetDefaultThreadLocale();
void SetDefaultThreadLocale(const std::string& localeName);
// Every worker thread calls this first: switches the calling thread to DefaultThreadLocale.
void InitThreadLocale();

// "host\TessornetUsers" when that Unix group exists, else empty; computed once.
std::string GetApplicationUsersGroupFullName();
inline constexpr const char* ApplicationUsersGroupName = "TessornetUsers";

} // namespace kord
