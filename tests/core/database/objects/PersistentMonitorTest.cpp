#include "core/database/objects/PersistentMonitor.h"

#include "core/database/objects/OBShortSet.h"
#include "support/SqlFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace kord;

// Objects come and go in any order, many of them close together in memory: every live one stays known
// and every gone one unknown, through the table's growth and the removals amid runs of neighbours.
TEST(PersistentMonitor, KnowsExactlyTheLiveObjects) {
    TPersistentMonitor monitor;
    constexpr size_t Count = 5000;
    std::vector<char> memory(Count * 16);
    const auto object = [&](size_t i) {
        return reinterpret_cast<const TOBPersistent*>(memory.data() + 16 * i);
    };
    for (size_t i = 0; i < Count; ++i)
        monitor.ObjectCreated(object(i));
    monitor.ObjectCreated(object(7)); // twice: still one
    EXPECT_EQ(monitor.GetCount(), Count);
    for (size_t i = 0; i < Count; i += 3)
        monitor.ObjectDestroyed(object(i));
    monitor.ObjectDestroyed(object(0)); // gone already: traced, nothing else changes
    size_t live = 0;
    for (size_t i = 0; i < Count; ++i) {
        if (i % 3 == 0) {
            EXPECT_ANY_THROW(monitor.ObjectUsed(object(i))) << i;
        } else {
            EXPECT_NO_THROW(monitor.ObjectUsed(object(i))) << i;
            ++live;
        }
    }
    EXPECT_EQ(monitor.GetCount(), live);
    for (size_t i = 0; i < Count; i += 3)
        monitor.ObjectCreated(object(i));
    EXPECT_EQ(monitor.GetCount(), Count);
    EXPECT_NO_THROW(monitor.ObjectUsed(object(0)));
}

// Every object of a stretch of pages goes, and the pages with it: none is known any more, and objects
// at the same places are known again once they are made.
TEST(PersistentMonitor, EmptiedPagesLeaveAndComeBack) {
    TPersistentMonitor monitor;
    constexpr size_t Count = 2000;
    std::vector<char> memory(Count * 24);
    const auto object = [&](size_t i) {
        return reinterpret_cast<const TOBPersistent*>(memory.data() + 24 * i);
    };
    for (size_t i = 0; i < Count; ++i)
        monitor.ObjectCreated(object(i));
    for (size_t i = 0; i < Count; ++i)
        monitor.ObjectDestroyed(object(i));
    EXPECT_EQ(monitor.GetCount(), 0u);
    for (size_t i = 0; i < Count; i += 97)
        EXPECT_ANY_THROW(monitor.ObjectUsed(object(i))) << i;
    for (size_t i = Count; i-- > 0;)
        if (i % 5 == 0) monitor.ObjectCreated(object(i));
    EXPECT_EQ(monitor.GetCount(), Count / 5);
    for (size_t i = 0; i < Count; ++i)
        if (i % 5 == 0)
            EXPECT_NO_THROW(monitor.ObjectUsed(object(i))) << i;
        else
            EXPECT_ANY_THROW(monitor.ObjectUsed(object(i))) << i;
}

// The dump names each live object by its class and its own address.
TEST(PersistentMonitor, TheDumpNamesTheLiveObjects) {
    test::TTraceCapture trace;
    TOBShortSet* first = TOBShortSet::Create(nullptr, _OBShortSet);
    TOBShortSet* second = TOBShortSet::Create(nullptr, _OBShortSet);
    PersistentMonitor().DumpObjects();
    const std::string text = trace.Text();
    for (const TOBShortSet* set : {first, second}) {
        char line[64];
        std::snprintf(line, sizeof(line), "TOBShortSet(%p)", static_cast<const void*>(set));
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }
    TOBPersistent::FreeDetached(first);
    TOBPersistent::FreeDetached(second);
}
