/*
 * Tests ThreadGroup and ThreadGroupThread through two subclasses. CountingThread repeats
 * runIteration until the call answers false or the group stops, and records the iteration count
 * and the floating-point control word. StoppingThread calls stop() from inside a group thread. The
 * tests cover thread naming, the control word inside a thread and after it exits, stop() joining
 * filled slots and skipping empty ones, refilling a slot, and destroying a running group. Threads
 * go to startThread as SmartPtr, so both the slot and the test can hold a finished thread.
 */
#include "base/core/ThreadGroup.h"

#include "base/core/FloatingPointControl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace base::core;

namespace {

// Runs a given number of iterations (or until stopped) and records what the
// floating-point control word looked like inside and after.
class CountingThread : public ThreadGroupThread {
public:
    // A negative iterationsBeforeEnd, the default, makes the thread run until the group stops. A
    // count n makes runIteration answer false on its nth call, so the thread ends after exactly n
    // iterations.
    CountingThread(ThreadGroup& group, uint64_t index, int iterationsBeforeEnd = -1)
        : ThreadGroupThread(group, index), mIterationsBeforeEnd(iterationsBeforeEnd) {}

    std::atomic<int> iterations{0};
    // These are atomic because the worker writes them and the test thread reads them after stop or
    // join.
    std::atomic<uint32_t> mxcsrInside{0};
    std::atomic<uint32_t> mxcsrAfter{0};

protected:
    bool runIteration() override {
        // This is read on every pass, so the value kept is the one from the last iteration.
        mxcsrInside = FloatingPointControl::read();
        int done = ++iterations;
        // Only unbounded threads yield, which gives up the CPU on each pass while the test waits
        // to stop them.
        if (mIterationsBeforeEnd < 0) std::this_thread::yield();
        // Example: with a limit of 3, done takes the values 1, 2 and 3, and the answers are true,
        // true and false, so iterations ends at 3.
        return mIterationsBeforeEnd < 0 || done < mIterationsBeforeEnd;
    }
    void onThreadExit() override {
        // The base exit step runs first, so mxcsrAfter holds the control word as it is after that
        // step.
        ThreadGroupThread::onThreadExit();
        mxcsrAfter = FloatingPointControl::read();
    }

private:
    const int mIterationsBeforeEnd;
};

// Slot 0 of its group: stops the group from inside its first iteration.
class StoppingThread : public ThreadGroupThread {
public:
    using ThreadGroupThread::ThreadGroupThread;
    // The test sets this after construction and before startThread, and runIteration uses it
    // without a null check.
    ThreadGroup* group = nullptr;
    std::atomic<bool> othersJoined{false};
    std::atomic<bool> selfStillStarted{false};

protected:
    bool runIteration() override {
        group->stop();
        bool joined = true;
        // The loop starts at 1 because slot 0 is this thread. The other slots must already be
        // filled, because getThread(i) is dereferenced.
        for (uint64_t i = 1; i < group->getCount(); ++i)
            joined = joined && group->getThread(i)->getState() == Thread::State::Joined;
        othersJoined = joined;
        // If this thread is still Started after its own stop(), stop() left the calling thread
        // unjoined.
        selfStillStarted = getState() == Thread::State::Started;
        return true;
    }
};

}  // namespace

TEST(ThreadGroupTest, ThreadsAreNamedByGroupNameAndIndexWithoutSeparator) {
    struct Case {
        const char* group;
        uint64_t index;
        const char* expected;
    };
    // Digits follow the group name directly, so group "a1" with index 2 gives "a12".
    const Case cases[] = {{"x", 0, "x0"}, {"x", 1, "x1"}, {"Audio", 12, "Audio12"}, {"a1", 2, "a12"}, {"g-", 3, "g-3"}};
    for (const Case& c : cases) {
        // The group gets index + 1 slots so that index is a valid slot. The thread is constructed
        // but never started.
        ThreadGroup group(c.index + 1, ThreadPriority::Normal, String(c.group));
        CountingThread thread(group, c.index);
        EXPECT_EQ(String(c.expected), thread.getName());
        EXPECT_EQ(ThreadPriority::Normal, thread.getPriority());
    }
}

TEST(ThreadGroupTest, ThreadsRunRealtimeFloatingPointAndRestoreWhatTheyStartedWith) {
    const uint32_t original = FloatingPointControl::read();
    // A new thread starts with its creator's control word: make it one that
    // differs from the realtime setting in every field that matters.
    const uint32_t inherited = (original & ~0x8040u & ~0x0200u) | 0x6000u;
    FloatingPointControl::write(inherited);
    ThreadGroup group(1, ThreadPriority::Normal, String("fp"));
    SmartPtr<CountingThread> thread = new CountingThread(group, 0, 1);
    group.startThread(0, thread);
    // stop() joins the thread, so both atomics are final before they are read.
    group.stop();
    FloatingPointControl::write(original);

    const uint32_t inside = thread->mxcsrInside.load();
    EXPECT_EQ(0x8040u, inside & 0x8040u);
    EXPECT_EQ(0x1F80u, inside & 0x1F80u);
    EXPECT_EQ(0u, inside & 0x6000u);
    // On exit the thread's word returns to the inherited one, not to the test's original.
    EXPECT_EQ(inherited, thread->mxcsrAfter.load());
}

TEST(ThreadGroupTest, StopSetsTheFlagJoinsEveryThreadAndSkipsEmptySlots) {
    ThreadGroup group(3, ThreadPriority::Normal, String("stop"));
    SmartPtr<CountingThread> first = new CountingThread(group, 0);
    SmartPtr<CountingThread> third = new CountingThread(group, 2);
    group.startThread(0, first);
    group.startThread(2, third);
    group.stop();
    EXPECT_TRUE(group.isStopped());
    // Slot 1 was never filled, and stop() passed over it without failing.
    EXPECT_TRUE(group.getThread(1).isNull());
    EXPECT_EQ(Thread::State::Joined, first->getState());
    EXPECT_EQ(Thread::State::Joined, third->getState());
    // An unbounded thread runs until it is stopped, so the test can only assert at least one
    // iteration.
    EXPECT_GE(first->iterations.load(), 1);

    // The flag stays set: a thread started now runs one iteration and ends.
    SmartPtr<CountingThread> late = new CountingThread(group, 1);
    group.startThread(1, late);
    late->join();
    EXPECT_EQ(1, late->iterations.load());
}

TEST(ThreadGroupTest, ThreadThatAnswersFalseEndsWithoutAStop) {
    ThreadGroup group(1, ThreadPriority::Normal, String("end"));
    SmartPtr<CountingThread> thread = new CountingThread(group, 0, 3);
    group.startThread(0, thread);
    // No stop is called here. join returns because runIteration answered false on its third call.
    thread->join();
    EXPECT_EQ(3, thread->iterations.load());
    EXPECT_FALSE(group.isStopped());
    EXPECT_EQ(thread.get(), group.getThread(0).get());  // the slot keeps the finished thread
}

TEST(ThreadGroupTest, RefillingASlotJoinsTheThreadThatLeavesItEvenWhenHeldElsewhere) {
    SmartPtr<CountingThread> previous;
    {
        ThreadGroup group(1, ThreadPriority::Normal, String("refill"));
        previous = new CountingThread(group, 0, 3);
        group.startThread(0, previous);
        SmartPtr<CountingThread> replacement = new CountingThread(group, 0, 1);
        group.startThread(0, replacement);
        // The old thread has ended before the slot was handed over, so it can
        // never read the stop flag of the group destroyed below.
        EXPECT_EQ(Thread::State::Joined, previous->getState());
        EXPECT_EQ(3, previous->iterations.load());
        EXPECT_EQ(replacement.get(), group.getThread(0).get());

        // Emptying the slot joins its thread as well.
        group.startThread(0, nullptr);
        EXPECT_TRUE(group.getThread(0).isNull());
        EXPECT_EQ(Thread::State::Joined, replacement->getState());
    }
    // previous outlives the group through the test's own SmartPtr, and it stays Joined after the
    // group is gone.
    EXPECT_EQ(Thread::State::Joined, previous->getState());
}

TEST(ThreadGroupTest, StopFromAGroupThreadJoinsTheOthersAndLeavesTheCaller) {
    ThreadGroup group(3, ThreadPriority::Normal, String("self"));
    SmartPtr<StoppingThread> stopper = new StoppingThread(group, 0);
    stopper->group = &group;
    // These unbounded threads end only through the stopper's stop(). They are started first so
    // that their slots are filled when the stopper inspects them.
    group.startThread(1, new CountingThread(group, 1));
    group.startThread(2, new CountingThread(group, 2));
    group.startThread(0, stopper);
    // The test still has to join the stopper, because stop() left it running.
    stopper->join();
    EXPECT_TRUE(stopper->othersJoined.load());
    EXPECT_TRUE(stopper->selfStillStarted.load());
}

TEST(ThreadGroupTest, EmptyGroupCanBeStoppedAndDestroyed) {
    // With zero slots, stop() has nothing to join.
    ThreadGroup group(0, ThreadPriority::Realtime, String("none"));
    group.stop();
    EXPECT_EQ(0u, group.getCount());
}

TEST(ThreadGroupTest, DestroyingARunningGroupEndsItsThreads) {
    SmartPtr<CountingThread> thread;
    {
        ThreadGroup group(1, ThreadPriority::Normal, String("gone"));
        thread = new CountingThread(group, 0);
        group.startThread(0, thread);
    }
    thread->join();
    EXPECT_GE(thread->iterations.load(), 1);
}
