/*
 * Checks how an index parameter cuts a count into steps, how packets and whole arrays are appended
 * to a packet array, and that a card parameter asked for unsupported loading throws. The step
 * cases go through one helper that walks a parameter to its end, so nothing is left to walk
 * afterwards.
 */
#include "link/framework/CommandParameter.h"
#include "link/framework/Packet95.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace kord::test {
namespace {

std::vector<std::pair<uint32_t, uint32_t>> Steps(TIndexParameter& parameter) {
    std::vector<std::pair<uint32_t, uint32_t>> steps;
    // The end is tested before the first read, so a count or an increment of 0 gives no step and
    // no endless loop.
    for (; !parameter.EndOfIndex(); parameter.Next())
        steps.emplace_back(parameter.GetIndex(), parameter.GetIncrement());
    return steps;
}

TEST(CommandParameterTest, AnIndexParameterWalksTheRangeInCutSteps) {
    const struct {
        uint32_t Count, Increment;
        std::vector<std::pair<uint32_t, uint32_t>> Steps;
    } cases[] = {
        {10, 4, {{0, 4}, {4, 4}, {8, 2}}},
        {8, 4, {{0, 4}, {4, 4}}},
        {3, 10, {{0, 3}}},
        {0, 4, {}},
        {5, 0, {}},
    };
    for (const auto& c : cases) {
        TIndexParameter parameter(c.Count, nullptr, c.Increment);
        EXPECT_EQ(Steps(parameter), c.Steps) << c.Count << "/" << c.Increment;
        EXPECT_TRUE(parameter.EndOfIndex());
    }
    // The shift 7 moves the value but not the steps: 10 by 4 still makes 4, 4 and 2.
    TShiftParameter shift(10, nullptr, 7, 4);
    EXPECT_EQ(shift.GetValue(), 7u);
    EXPECT_EQ(Steps(shift).size(), 3u);
}

TEST(CommandParameterTest, PacketArraysAppendPacketsAndWholeArrays) {
    TPacket95Array packets;
    TPacket95 first{};
    first[0] = 0x95;
    TPacket95 second{};
    second[1023] = 0x53;
    EXPECT_EQ(AddPacket95ToArray(packets, first), 0);
    EXPECT_EQ(AddPacket95ToArray(packets, second), 1);
    // Source and target are the same array, so the append must cope with its own growth: packets 2
    // and 3 become copies of 0 and 1.
    AddPacket95ArrayToArray(packets, packets);
    ASSERT_EQ(packets.size(), 4u);
    EXPECT_EQ(packets[2][0], 0x95);
    EXPECT_EQ(packets[3][1023], 0x53);
}

TEST(CommandParameterTest, ACardExParameterRefusesUnsupportedLoading) {
    try {
        TSetCardExParameter parameter(nullptr, true, false);
        FAIL();
    } catch (const Exception& error) {
        EXPECT_STREQ(error.what(), "Operation is unsupported now");
    }
}

} // namespace
} // namespace kord::test
