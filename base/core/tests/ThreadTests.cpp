/*
 * Tests Thread on Linux: names and the shortened system name, ids, joining from several threads or
 * from the thread itself, a refused start, deletion when the last SmartPtr goes away, sleep
 * rounding, and how priorities map onto scheduling policies and nice values. FunctionThread runs a
 * lambda as run() and counts its hooks in atomics, because the worker writes them and the test
 * thread reads them. ThreadPriorityTest clears the platform's injected real-time refusal and its
 * warning latch after each test, so that no test leaves them set for the next one.
 */
#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <string>
#include <thread>
#include <utility>

#include "base/core/SmartPtr.h"
#include "base/core/Thread.h"
#include "base/core/ThreadStackAllocator.h"
#include "base/core/platform/ThreadBackend.h"
#include "support/StdoutCapture.h"

using namespace base::core;

namespace {

// A thread that runs a function; records what it saw on the thread itself.
class FunctionThread : public Thread {
public:
    // The name defaults to "Worker" and the priority to Normal when a test doesn't need them.
    explicit FunctionThread(std::function<void(FunctionThread&)> body, const String& name = String("Worker"),
                            ThreadPriority priority = ThreadPriority::Normal)
        : Thread(name, priority), body(std::move(body)) {}

    // Set it to false before start() to make onThreadStart refuse; run() is then skipped.
    std::atomic<bool> startAnswer{true};
    std::atomic<int> runCalls{0};
    std::atomic<int> exitCalls{0};
    // Optional; tests that cannot join, or that drop the owner before checking, wait on this flag
    // instead.
    std::atomic<bool>* exitedFlag = nullptr;

protected:
    // Because of &&, startAnswer is read only when the base hook agrees to start.
    bool onThreadStart() override { return Thread::onThreadStart() && startAnswer.load(); }
    void run() override {
        runCalls.fetch_add(1);
        body(*this);
    }
    void onThreadExit() override {
        // The count is bumped before the flag is raised, so a waiter that sees the flag also sees
        // the count.
        exitCalls.fetch_add(1);
        if (exitedFlag)
            exitedFlag->store(true);
    }

private:
    std::function<void(FunctionThread&)> body;
};

// The buffer of 32 bytes is larger than the 16 bytes, terminator included, that Linux allows for a
// thread name.
std::string osThreadName() {
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    return name;
}

int osPolicy() {
    // The policy starts at -1, so a failed query gives a value that matches no SCHED_ constant.
    int policy = -1;
    sched_param parameters{};
    pthread_getschedparam(pthread_self(), &policy, &parameters);
    return policy;
}

TEST(ThreadTest, DefaultThreadIsUnnamedAndNormal) {
    struct Plain : Thread {
        void run() override {}
    };
    SmartPtr<Plain> thread(new Plain());
    EXPECT_EQ(thread->getName().toUtf8(), "Unnamed thread");
    EXPECT_EQ(static_cast<int>(thread->getPriority()), 4);
    EXPECT_EQ(thread->getState(), Thread::State::New);
    EXPECT_EQ(thread->getThreadId(), 0u);
}

// The system keeps at most 15 bytes of a name, so "PluginsThreadPool worker 12" is cut to its
// first 15 bytes, "PluginsThreadPo".
TEST(ThreadTest, NamesAreKeptWholeAndGivenToTheSystemShortened) {
    const struct {
        const char* name;
        const char* osName;
    } cases[] = {
        {"MemExpander", "MemExpander"},
        {"PluginsThreadPool worker 12", "PluginsThreadPo"},
        // 14 ASCII bytes and a two-byte character: the character does not fit and is cut whole.
        {"abcdefghijklmn\xC3\xA9xyz", "abcdefghijklmn"},
    };
    for (const auto& c : cases) {
        std::string seen;
        // `seen` is captured by reference and written on the worker; join() orders that write
        // before the check below.
        SmartPtr<FunctionThread> thread(new FunctionThread([&](FunctionThread&) { seen = osThreadName(); },
                                                           String(c.name)));
        thread->start();
        thread->join();
        EXPECT_EQ(seen, c.osName);
        // Only the system copy is shortened; getName() still returns the full name.
        EXPECT_EQ(thread->getName().toUtf8(), c.name);
    }
}

TEST(ThreadTest, IdAndHandleExistBeforeRunStarts) {
    std::atomic<uint32_t> idInRun{0};
    std::atomic<uint32_t> currentInRun{0};
    std::atomic<bool> selfInRun{false};
    SmartPtr<FunctionThread> thread(new FunctionThread([&](FunctionThread& self) {
        idInRun = self.getThreadId();
        currentInRun = Thread::getCurrentThreadId();
        selfInRun = self.isCurrentThread();
    }));
    thread->start();
    // Right after start() the state is already Started, before any join.
    EXPECT_EQ(thread->getState(), Thread::State::Started);
    thread->join();
    EXPECT_NE(idInRun.load(), 0u);
    EXPECT_EQ(idInRun.load(), currentInRun.load());
    // The worker's id differs from the id of the test thread that started it.
    EXPECT_NE(idInRun.load(), Thread::getCurrentThreadId());
    EXPECT_TRUE(selfInRun.load());
    EXPECT_EQ(thread->getState(), Thread::State::Joined);
    // After the join the id goes back to 0.
    EXPECT_EQ(thread->getThreadId(), 0u);
}

TEST(ThreadTest, RunGetsAScratchAllocatorThatGoesAway) {
    ThreadStackAllocator* during = nullptr;
    // `after` starts as a non-null value, so finding null afterwards shows that onThreadExit
    // really wrote it.
    ThreadStackAllocator* after = reinterpret_cast<ThreadStackAllocator*>(1);
    struct Probe : Thread {
        ThreadStackAllocator** during;
        ThreadStackAllocator** after;
        void run() override {
            *during = ThreadStackAllocator::current();
            (*during)->allocate(100000);
        }
        void onThreadExit() override { *after = ThreadStackAllocator::current(); }
    };
    SmartPtr<Probe> thread(new Probe());
    thread->during = &during;
    thread->after = &after;
    thread->start();
    thread->join();
    EXPECT_NE(during, nullptr);
    // By the time onThreadExit runs, the scratch allocator that run() used is no longer current.
    EXPECT_EQ(after, nullptr);
}

TEST(ThreadTest, JoinIsIdempotentAndSafeFromManyThreads) {
    std::atomic<bool> release{false};
    SmartPtr<FunctionThread> thread(new FunctionThread([&](FunctionThread&) {
        while (!release.load())
            std::this_thread::yield();
    }));
    thread->start();
    // Two joiners and then the test thread itself call join() on the same thread; all three must
    // return, and run() must happen once.
    std::thread joinerA([&] { thread->join(); });
    std::thread joinerB([&] { thread->join(); });
    // `release` is set only after both joiner threads exist, so they can enter join() while run()
    // may still be spinning.
    release = true;
    joinerA.join();
    joinerB.join();
    thread->join();
    EXPECT_EQ(thread->getState(), Thread::State::Joined);
    EXPECT_EQ(thread->runCalls.load(), 1);
}

TEST(ThreadTest, JoinOnItselfReturnsAtOnce) {
    std::atomic<bool> returned{false};
    SmartPtr<FunctionThread> thread(new FunctionThread([&](FunctionThread& self) {
        // A join from the thread itself returns at once instead of waiting on itself; the state
        // stays Started until an outside join.
        self.join();
        returned = true;
        EXPECT_EQ(self.getState(), Thread::State::Started);
    }));
    thread->start();
    thread->join();
    EXPECT_TRUE(returned.load());
}

TEST(ThreadTest, JoinOfANeverStartedThreadOnlyMarksIt) {
    SmartPtr<FunctionThread> thread(new FunctionThread([](FunctionThread&) {}));
    // With no start there is nothing to wait for; join() only moves the state to Joined.
    thread->join();
    EXPECT_EQ(thread->getState(), Thread::State::Joined);
    EXPECT_EQ(thread->runCalls.load(), 0);
}

TEST(ThreadTest, RefusedStartSkipsRunButStillExits) {
    SmartPtr<FunctionThread> thread(new FunctionThread([](FunctionThread&) {}));
    // onThreadStart now returns false: the test expects run() to be skipped and onThreadExit to
    // run exactly once.
    thread->startAnswer = false;
    thread->start();
    thread->join();
    EXPECT_EQ(thread->runCalls.load(), 0);
    EXPECT_EQ(thread->exitCalls.load(), 1);
}

TEST(ThreadTest, LastReleaseFromAnotherThreadWaitsForTheEnd) {
    std::atomic<bool> exited{false};
    std::atomic<bool> release{false};
    // The raw pointer is kept only to set exitedFlag; owner takes the one reference below.
    auto* thread = new FunctionThread([&](FunctionThread&) {
        while (!release.load())
            std::this_thread::yield();
    });
    thread->exitedFlag = &exited;
    SmartPtr<FunctionThread> owner(thread);
    owner->start();
    // The releaser may let run() finish before or during owner.reset(); either way, the flag must
    // already be set when reset() returns.
    std::thread releaser([&] { release = true; });
    owner.reset(); // joins before deleting
    EXPECT_TRUE(exited.load());
    releaser.join();
}

// The thread drops its own last reference inside run(): the object must stay valid until the
// entry has called onThreadExit (under AddressSanitizer a use after free fails the test).
TEST(ThreadTest, LastReleaseOnTheThreadItselfDefersDeletion) {
    std::atomic<bool> exited{false};
    // The holder is on the heap so that the lambda can delete it and drop the last reference from
    // inside run().
    auto* holder = new SmartPtr<FunctionThread>();
    auto* thread = new FunctionThread([holder](FunctionThread&) { delete holder; });
    thread->exitedFlag = &exited;
    *holder = SmartPtr<FunctionThread>(thread);
    thread->start();
    // The test spins instead of joining because the object may already be deleted; `exited` lives
    // on this stack and stays valid.
    while (!exited.load())
        std::this_thread::yield();
}

TEST(ThreadTest, SleepRoundsToWholeMilliseconds) {
    const struct {
        double seconds;
        int64_t millis;
    } cases[] = {{0.0004, 0}, {0.0005, 1}, {1.5, 1500}, {0.0, 0}, {-1.0, 0}, {2.0004, 2000}};
    for (const auto& c : cases)
        EXPECT_EQ(Thread::sleepMillis(c.seconds), c.millis) << c.seconds;
    // These sleeps only have to return; their length is not measured.
    Thread::sleep(0.0);
    Thread::sleep(0.001);
}

class ThreadPriorityTest : public testing::Test {
protected:
    void TearDown() override {
        platform::injectRealtimeRefusalForTesting(0);
        platform::resetRealtimeWarningForTesting();
    }

    // Runs a thread with priority and returns its scheduling policy as seen inside run().
    static int policyOfThreadWith(ThreadPriority priority) {
        std::atomic<int> policy{-1};
        SmartPtr<FunctionThread> thread(
            new FunctionThread([&](FunctionThread&) { policy = osPolicy(); }, String("Prio"), priority));
        thread->start();
        thread->join();
        return policy.load();
    }
};

TEST_F(ThreadPriorityTest, RealtimeIsFifoWhereThePlatformAllowsIt) {
    // Find out on a plain thread whether this machine allows the real-time class at all.
    int probe = -1;
    // The probe runs on a throwaway std::thread, so a successful switch to SCHED_FIFO leaves the
    // test thread's own policy as it was.
    std::thread([&] {
        sched_param parameters{};
        parameters.sched_priority = 1;
        probe = pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameters);
    }).join();
    // A non-zero probe is the error number from pthread_setschedparam, for example EPERM when the
    // privilege is missing.
    if (probe != 0)
        GTEST_SKIP() << "the real-time class is not permitted here (" << probe << ")";
    zelvor_test::StdoutCapture capture;
    EXPECT_EQ(policyOfThreadWith(ThreadPriority::Realtime), SCHED_FIFO);
    // A real-time request that succeeds prints nothing.
    EXPECT_EQ(capture.text(), "");
}

TEST_F(ThreadPriorityTest, RefusedRealtimeFallsBackWithOneWarning) {
    platform::resetRealtimeWarningForTesting();
    // Both threads below get EPERM for their real-time request and stay on SCHED_OTHER; the
    // warning is expected exactly once.
    platform::injectRealtimeRefusalForTesting(EPERM);
    zelvor_test::StdoutCapture capture;
    EXPECT_EQ(policyOfThreadWith(ThreadPriority::Realtime), SCHED_OTHER);
    EXPECT_EQ(policyOfThreadWith(ThreadPriority::Realtime), SCHED_OTHER);
    const std::string text = capture.text();
    const std::string warning = " warning] Couldn't setThreadPriority\nReason:Operation not permitted [1]\n";
    const size_t first = text.find(warning);
    ASSERT_NE(first, std::string::npos) << text;
    // A search that starts after the first match finds a second copy only if the warning was
    // printed again.
    EXPECT_EQ(text.find(warning, first + 1), std::string::npos) << text;
}

TEST_F(ThreadPriorityTest, OrdinaryLevelsBecomeNiceValues) {
    // Raising a thread above normal needs a privilege; where it is missing the refused
    // real-time request leaves the level where it was.
    int raiseResult = -1;
    // On Linux, setpriority with a thread id changes that one thread's nice value. Trying -2 on a
    // throwaway thread shows whether lowering nice is allowed here.
    std::thread([&] { raiseResult = setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), -2); }).join();
    // New threads start from the creating thread's nice value, so a refused real-time request that
    // cannot lower nice is expected to leave startNice.
    const int startNice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    struct Case {
        ThreadPriority priority;
        bool refuseRealtime;
        int expectedNice;
    };
    const Case cases[] = {
        {ThreadPriority::Normal, false, 0},
        {ThreadPriority::BelowNormal, false, 1},
        {ThreadPriority::Lowest, false, 2},
        {ThreadPriority::Realtime, true, raiseResult == 0 ? -2 : startNice},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.priority));
        // The refusal is set per case before the thread starts; the capture keeps a fallback
        // warning off the real stdout.
        platform::injectRealtimeRefusalForTesting(c.refuseRealtime ? EPERM : 0);
        std::atomic<int> nice{100};
        zelvor_test::StdoutCapture capture;
        SmartPtr<FunctionThread> thread(new FunctionThread(
            [&](FunctionThread&) { nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())); },
            String("Prio"), c.priority));
        thread->start();
        thread->join();
        EXPECT_EQ(nice.load(), c.expectedNice);
    }
}

TEST_F(ThreadPriorityTest, NormalAfterRealtimeLeavesTheRealtimeClass) {
    std::atomic<int> before{-1};
    std::atomic<int> after{-1};
    SmartPtr<FunctionThread> thread(new FunctionThread(
        [&](FunctionThread& self) {
            self.setThreadPriority(ThreadPriority::Realtime);
            before = osPolicy();
            // Going back to Normal must end up on SCHED_OTHER whether or not the real-time request
            // succeeded.
            self.setThreadPriority(ThreadPriority::Normal);
            after = osPolicy();
        },
        String("Prio")));
    thread->start();
    thread->join();
    EXPECT_EQ(after.load(), SCHED_OTHER);
}

TEST_F(ThreadPriorityTest, UnnamedValuesChangeNothing) {
    std::atomic<bool> unchanged{true};
    SmartPtr<FunctionThread> thread(new FunctionThread([&](FunctionThread& self) {
        // BelowNormal sets a known baseline. Each value below is cast to no named level and must
        // leave both the policy and nice as they were.
        self.setThreadPriority(ThreadPriority::BelowNormal);
        const int policy = osPolicy();
        const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
        for (int value : {0, 2, 3, 8, 255}) {
            self.setThreadPriority(static_cast<ThreadPriority>(value));
            if (osPolicy() != policy || getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())) != nice)
                unchanged = false;
        }
    }));
    thread->start();
    thread->join();
    EXPECT_TRUE(unchanged.load());
}

}  // namespace
