/*
 * Tests the queue that remembers recent event records, a ring of slots whose index tells where the
 * last record went. One test goes once round the ring until the oldest record is overwritten. The
 * other changes one key value at a time to show which differences make a record count as another.
 */
#include "core/events/EventRecordQueue.h"
#include "core/time/DateTime.h"

#include <gtest/gtest.h>

using namespace kord;

namespace {

// Times are counted in days, so a second is this fraction of one.
const double Second = 1.0 / 86400;

TEventRecord Record(double dateTime, int32_t aux = 0) {
    return {dateTime, nullptr, 8, "0000012345", aux};
}

TEST(EventRecordQueueTest, SlotsGoRoundAndTheOldestRecordIsForgotten) {
    TEventRecordQueue queue;
    const double t0 = EncodeDate(2026, 3, 2);
    const TEventRecord first = Record(t0);
    queue.PushRecord(first);
    // The first record goes to slot 1, not 0, so slot 0 is the last to be filled.
    EXPECT_EQ(queue.GetIndex(), 1);
    EXPECT_TRUE(queue.ContainsRecord(first));
    // Records of other seconds, so the lookup of first's second must find it among them.
    for (int32_t i = 1; i < TEventRecordQueue::RecordCount - 1; ++i)
        queue.PushRecord(Record(t0 + (i % 500) * Second, i));
    // One push before the loop and 99,998 in it bring the index to 99,999, the last slot.
    EXPECT_EQ(queue.GetIndex(), TEventRecordQueue::RecordCount - 1);
    EXPECT_TRUE(queue.ContainsRecord(first));
    // The 100,000th record takes slot 0; the next one overwrites slot 1, which held the first.
    queue.PushRecord(Record(t0 + 7 * Second, -1));
    EXPECT_EQ(queue.GetIndex(), 0);
    EXPECT_TRUE(queue.ContainsRecord(first));
    queue.PushRecord(Record(t0 + 9 * Second, -2));
    EXPECT_EQ(queue.GetIndex(), 1);
    EXPECT_FALSE(queue.ContainsRecord(first));
    EXPECT_TRUE(queue.ContainsRecord(Record(t0 + 9 * Second, -2)));
    EXPECT_TRUE(queue.ContainsRecord(Record(t0 + 7 * Second, -1)));
}

TEST(EventRecordQueueTest, RecordsOfOneSecondAreTellApartByEveryKeyValue) {
    TEventRecordQueue queue;
    const double t0 = EncodeDate(2026, 3, 2) + 0.25;
    const TEventRecord record = Record(t0 + 0.2 * Second, 5);
    queue.PushRecord(record);
    TEventRecord other = record;
    other.Aux = 6;
    EXPECT_FALSE(queue.ContainsRecord(other));
    other = record;
    other.Code = 9;
    EXPECT_FALSE(queue.ContainsRecord(other));
    other = record;
    other.CardCode = "0000054321";
    EXPECT_FALSE(queue.ContainsRecord(other));
    other = record;
    // Just an address that differs from the record's null device.
    other.Device = reinterpret_cast<TDevice*>(&queue);
    EXPECT_FALSE(queue.ContainsRecord(other));
    // Same second, another millisecond.
    other = record;
    other.DateTime += 0.001 * Second;
    EXPECT_FALSE(queue.ContainsRecord(other));
    // The same time as a slightly different double.
    other = record;
    other.DateTime += 1e-12;
    EXPECT_TRUE(queue.ContainsRecord(other));
}

} // namespace
