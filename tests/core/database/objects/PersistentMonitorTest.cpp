#include "core/database/objects/PersistentMonitor.h"

#include <gtest/gtest.h>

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
