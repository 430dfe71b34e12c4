/*
 * Checks that the ring holds 63 bytes, refuses one more, and gives the bytes back in the order
 * they were put, also after its indices have wrapped.
 */
#include <gtest/gtest.h>

#include "link/loopback_ring.h"

using namespace sondeck;

TEST(LoopbackRing, HoldsAtMost63BytesInOrder)
{
    LoopbackRing ring;
    EXPECT_TRUE(ring.isEmpty());
    EXPECT_FALSE(ring.take().has_value());
    for (int i = 0; i < 63; ++i)
        ASSERT_TRUE(ring.put(uint8_t(i))) << i;
    EXPECT_TRUE(ring.isFull());
    EXPECT_FALSE(ring.put(0xFF)) << "the 64th byte has no room";
    EXPECT_EQ(ring.count(), 63);
    for (int i = 0; i < 63; ++i)
        ASSERT_EQ(ring.take(), uint8_t(i));
    EXPECT_FALSE(ring.take().has_value());
    EXPECT_EQ(ring.count(), 0);
}

TEST(LoopbackRing, KeepsOrderAcrossTheWrap)
{
    LoopbackRing ring;
    // Move both indices near the end of the slots, then run across the wrap
    // several times with the ring partly and completely full.
    int next = 0;
    int expected = 0;
    for (int round = 0; round < 10; ++round) {
        const int fill = round % 2 ? 63 : 37;
        // 374 bytes pass through in all, so the values repeat after 255; both counters are cut to
        // uint8_t alike and stay comparable.
        while (ring.count() < fill)
            ASSERT_TRUE(ring.put(uint8_t(next++)));
        // Rounds 0, 3, 6 and 9 empty the ring, the others take 29 bytes: round 1 leaves 34 of 63,
        // so round 2 adds only 3 to reach 37.
        const int drain = round % 3 == 0 ? ring.count() : 29;
        for (int i = 0; i < drain; ++i)
            ASSERT_EQ(ring.take(), uint8_t(expected++)) << "round " << round;
    }
    while (auto byte = ring.take())
        ASSERT_EQ(*byte, uint8_t(expected++));
    EXPECT_EQ(expected, next);
}
