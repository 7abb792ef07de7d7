/*
 * Checks ConsistentLocks against a table of lock pairs: write conflicts with write and protect,
 * and delete with delete, while memory goes with protect and write, and read with both.
 */
#include "core/database/OBCommon.h"

#include <gtest/gtest.h>

using namespace kord;

TEST(OBCommon, LockCompatibility) {
    struct Case {
        TLockingType a, b;
        bool ok;
    } cases[] = {
        {ltRead, ltWrite, true},     {ltWrite, ltWrite, false},  {ltProtect, ltRead, true},
        {ltMemory, ltProtect, true}, {ltDelete, ltDelete, false}, {ltWrite, ltMemory, true},
        {ltRead, ltProtect, true},   {ltProtect, ltWrite, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConsistentLocks(c.a, c.b), c.ok) << LockingTypeStrings[c.a] << " vs " << LockingTypeStrings[c.b];
}
