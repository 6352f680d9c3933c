// The audio gate of an instance: audio threads enter and leave, the main thread closes and
// waits for those inside, with a bound.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "plugin/AudioUseGate.h"

TEST(AudioUseGate, ClosedUntilOpenedAndRefusedEntriesLeaveNothingBehind)
{
    AudioUseGate gate;
    EXPECT_TRUE(gate.isClosed());
    EXPECT_FALSE(gate.tryEnter());
    EXPECT_EQ(0u, gate.usersInside());
    gate.open();
    ASSERT_TRUE(gate.tryEnter());
    ASSERT_TRUE(gate.tryEnter());
    EXPECT_EQ(2u, gate.usersInside());
    gate.close();
    EXPECT_FALSE(gate.tryEnter());
    EXPECT_EQ(2u, gate.usersInside());
    EXPECT_FALSE(gate.waitUntilEmpty(1));  // two are still inside
    gate.leave();
    gate.leave();
    EXPECT_TRUE(gate.waitUntilEmpty(0));
    gate.open();
    EXPECT_TRUE(gate.tryEnter());
    gate.leave();
}

// The closer waits for an audio thread that is inside until it leaves; threads that come after
// the close are refused. Run under ThreadSanitizer: what the audio thread wrote inside is seen
// by the main thread after the wait, and what the main thread wrote before opening is seen by
// the next audio thread inside.
TEST(AudioUseGate, CloseWaitsForTheThreadInsideAndOrdersTheirWork)
{
    AudioUseGate gate;
    int sharedState = 1;  // plain: the gate alone orders the two threads' accesses
    gate.open();
    std::atomic<bool> entered{false};
    std::atomic<bool> mayLeave{false};
    std::thread audio([&] {
        ASSERT_TRUE(gate.tryEnter());
        entered = true;
        while (!mayLeave.load())
            std::this_thread::yield();
        sharedState = 2;
        gate.leave();
    });
    while (!entered.load())
        std::this_thread::yield();
    gate.close();
    std::thread late([&] { EXPECT_FALSE(gate.tryEnter()); });
    late.join();
    mayLeave = true;
    EXPECT_TRUE(gate.waitUntilEmpty(60000));
    EXPECT_EQ(2, sharedState);
    sharedState = 3;
    gate.open();
    audio.join();
    std::thread next([&] {
        ASSERT_TRUE(gate.tryEnter());
        EXPECT_EQ(3, sharedState);
        gate.leave();
    });
    next.join();
}
