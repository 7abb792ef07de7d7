/*
 * Checks small helpers shared by the database code: lock compatibility, version error messages,
 * the users group name and the locale of worker threads. The group test depends on the machine it
 * runs on, and the locale test changes a process-wide default.
 */
#include "core/database/base/OBCommon.h"
#include "rtl/SoftwareVersion.h"

#include <gtest/gtest.h>

using namespace kord;

TEST(OBCommon, LockCompatibility) {
    struct Case {
        TLockingType a, b;
        bool ok;
    } cases[] = {
        {ltRead, ltWrite, true},     {ltWrite, ltWrite, false},   {ltProtect, ltRead, true},
        {ltMemory, ltProtect, true}, {ltDelete, ltDelete, false}, {ltWrite, ltMemory, true},
        {ltRead, ltProtect, true},   {ltProtect, ltWrite, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConsistentLocks(c.a, c.b), c.ok)
            << LockingTypeStrings[c.a] << " vs " << LockingTypeStrings[c.b];
}

#include "core/database/base/OBException.h"
#include "rtl/MiscServs.h"

#include <grp.h>
#include <langinfo.h>
#include <thread>

TEST(OBCommon, IncompatibleVersionMessages) {
    const TVersion required = SoftwareVersion;
    EXPECT_STREQ(
        TOBIncompatibleDatabaseVersionException({3, 23, 1, 0}, required).what(),
        "Database is incompatible with this software: database must be upgraded to version 3.24.0.0");
    EXPECT_STREQ(
        TOBIncompatibleDatabaseVersionException({3, 25, 0, 0}, required).what(),
        "Database is incompatible with this software: software must be upgraded to version 3.25.0.0");
    EXPECT_STREQ(TOBIncompatibleDatabaseVersionException(IgnoreDatabaseVersion, IgnoreDatabaseVersion).what(),
                 "Database is incompatible with this software");
    EXPECT_EQ(TOBIncompatibleDatabaseVersionException({1, 0, 0, 0}, required).Code(),
              ecIncompatibleDatabaseVersion);
}

TEST(OBCommon, UsersGroupNameFollowsTheUnixGroup) {
    // Asks the system itself, so the test holds with or without the group.
    const bool exists = getgrnam(ApplicationUsersGroupName) != nullptr;
    EXPECT_EQ(GetApplicationUsersGroupFullName(),
              exists ? GetHostName() + "\\" + ApplicationUsersGroupName : std::string());
}

TEST(OBCommon, WorkerThreadTakesTheDefaultLocale) {
    SetDefaultThreadLocale("C.UTF-8");
    std::string codeset;
    std::thread([&] {
        InitThreadLocale();
        // nl_langinfo answers for the calling thread, so it must run in the worker, after
        // InitThreadLocale.
        codeset = nl_langinfo(CODESET);
    }).join();
    SetDefaultThreadLocale("");
    EXPECT_EQ(codeset, "UTF-8");
}
