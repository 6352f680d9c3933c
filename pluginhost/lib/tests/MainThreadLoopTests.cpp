// The main thread's event loop on its own: queue order, stops, nested runs, the tick's priority
// and coalescing, descriptor watches and posts after the loop has closed.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/MainThreadLoop.h"
#include "protocol/LambdaPluginHostAction.h"

using base::core::SmartPtr;

namespace {

// Runs actions as they come and records the order of every unit.
class RecordingClient : public MainThreadLoop::Client
{
public:
    void dispatchAction(const SmartPtr<PluginHostAction>& action) override { action->run(); }
    void dispatchTick() override
    {
        ++ticks;
        units.push_back("tick");
        if (onTick)
            onTick();
    }
    void dispatchWatch(const std::function<void()>& onReadable) override
    {
        units.push_back("watch");
        onReadable();
    }

    std::atomic<int> ticks{0};
    std::vector<std::string> units;  // loop thread only
    std::function<void()> onTick;
};

SmartPtr<PluginHostAction> action(std::function<void()> function)
{
    return SmartPtr<PluginHostAction>(new LambdaPluginHostAction(std::move(function)));
}

}  // namespace

TEST(MainThreadLoopConcurrency, PostsOfFourThreadsRunOnceEachInEachThreadsOrder)
{
    RecordingClient client;
    auto loop = MainThreadLoop::create(client, 0);
    constexpr int kThreads = 4;
    constexpr int kPerThread = 2000;
    std::vector<std::vector<int>> seen(kThreads);  // loop thread only
    std::atomic<int> finishedPosters{0};

    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i)
                ASSERT_TRUE(loop->post(action([&seen, t, i] { seen[t].push_back(i); })));
            if (finishedPosters.fetch_add(1) + 1 == kThreads)
                loop->postStop(nullptr);
        });
    }
    loop->run();
    for (auto& poster : posters)
        poster.join();

    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(static_cast<size_t>(kPerThread), seen[t].size()) << "thread " << t;
        for (int i = 0; i < kPerThread; ++i)
            ASSERT_EQ(i, seen[t][i]) << "thread " << t;
    }
}

TEST(MainThreadLoopConcurrency, StopFromAnotherThreadEndsOnlyTheRunThatTookIt)
{
    RecordingClient client;
    auto loop = MainThreadLoop::create(client, 0);
    std::atomic<int32_t> depthWhenStopReturned{-1};
    std::thread stopper;

    loop->post(action([&] {
        // A modal wait inside a unit of the outer run.
        stopper = std::thread([&] {
            auto completion = std::make_shared<RunCompletion>();
            ASSERT_TRUE(loop->postStop(completion));
            completion->wait();
            // The nested run has ended, the outer one still runs.
            depthWhenStopReturned = loop->getRunDepth();
            loop->post(action([&] { loop->postStop(nullptr); }));
        });
        EXPECT_EQ(1, loop->getRunDepth());
        loop->run();
    }));
    loop->run();
    stopper.join();

    EXPECT_EQ(1, depthWhenStopReturned.load());
    EXPECT_EQ(0, loop->getRunDepth());
}

TEST(MainThreadLoop, StopEndsTheInnermostRunAfterTheEntriesPostedBeforeIt)
{
    RecordingClient client;
    auto loop = MainThreadLoop::create(client, 0);
    std::vector<std::string> order;
    loop->post(action([&] {
        loop->post(action([&] { order.push_back("inner work"); }));
        loop->postStop(nullptr);
        loop->post(action([&] { order.push_back("outer work"); }));
        loop->postStop(nullptr);
        loop->run();
        order.push_back("nested run ended");
    }));
    loop->run();
    order.push_back("outer run ended");
    EXPECT_EQ((std::vector<std::string>{"inner work", "nested run ended", "outer work",
                                        "outer run ended"}),
              order);
}

TEST(MainThreadLoop, StopPostedBeforeTheRunEndsItAfterEarlierPosts)
{
    RecordingClient client;
    auto loop = MainThreadLoop::create(client, 0);
    int ran = 0;
    loop->post(action([&] { ++ran; }));
    loop->postStop(nullptr);
    loop->post(action([&] { ran += 10; }));
    loop->run();
    EXPECT_EQ(1, ran);
    loop->postStop(nullptr);
    loop->run();
    EXPECT_EQ(11, ran);
}

TEST(MainThreadLoop, PostedWorkComesBeforeADueTickAndLateTicksCoalesce)
{
    RecordingClient client;
    auto loop = MainThreadLoop::create(client, 1);
    loop->post(action([&] {
        client.units.push_back("A");
        // Several tick periods pass while A runs; B is posted while the tick is due.
        std::this_thread::sleep_for(std::chrono::milliseconds(8));
        loop->post(action([&] {
            client.units.push_back("B");
            loop->postStop(nullptr);
        }));
    }));
    loop->run();
    // A tick already taken up before A ran may still come before B; none that fell due while A
    // ran does, and the periods that passed meanwhile make one tick, after B.
    int ticksBetweenAAndB = 0;
    int ticksAfterB = 0;
    enum { BeforeA, AfterA, AfterB } phase = BeforeA;
    for (const auto& unit : client.units) {
        if (unit == "A")
            phase = AfterA;
        else if (unit == "B")
            phase = AfterB;
        else if (unit == "tick" && phase == AfterA)
            ++ticksBetweenAAndB;
        else if (unit == "tick" && phase == AfterB)
            ++ticksAfterB;
    }
    EXPECT_LE(ticksBetweenAAndB, 1);
    EXPECT_EQ(1, ticksAfterB);
}

TEST(MainThreadLoopConcurrency, TicksKeepComingWhilePostsStreamIn)
{
    RecordingClient client;
    auto loop = MainThreadLoop::create(client, 2);
    std::atomic<int> posted{0};
    std::atomic<int> ran{0};
    std::atomic<bool> enough{false};
    client.onTick = [&] {
        if (client.ticks.load() >= 5)
            enough = true;
    };
    std::thread poster([&] {
        // At least a thousand posts, and on until five ticks have come between them.
        while (!enough.load() || posted.load() < 1000) {
            loop->post(action([&] { ran.fetch_add(1); }));
            posted.fetch_add(1);
        }
        loop->postStop(nullptr);
    });
    loop->run();
    poster.join();
    EXPECT_GE(client.ticks.load(), 5);
    // Every post made before the stop ran before the run ended.
    EXPECT_EQ(posted.load(), ran.load());
    EXPECT_GE(ran.load(), 1000);
}

TEST(MainThreadLoopConcurrency, WatchedDescriptorWakesTheLoop)
{
    RecordingClient client;
    auto loop = MainThreadLoop::create(client, 0);
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    int32_t watchId = -1;
    std::string received;
    watchId = loop->addWatch(fds[0], [&] {
        char byte;
        if (read(fds[0], &byte, 1) == 1)
            received.push_back(byte);
        if (received.size() == 3) {
            loop->removeWatch(watchId);
            loop->postStop(nullptr);
        }
    });
    std::thread writer([&] {
        for (char byte : std::string("xyz"))
            ASSERT_EQ(1, write(fds[1], &byte, 1));
    });
    loop->run();
    writer.join();
    EXPECT_EQ("xyz", received);
    close(fds[0]);
    close(fds[1]);
}

TEST(MainThreadLoop, ClosedLoopRefusesPostsAndReleasesWhatWasQueued)
{
    RecordingClient client;
    auto loop = MainThreadLoop::create(client, 0);
    bool ran = false;
    SmartPtr<PluginHostAction> queued = action([&] { ran = true; });
    auto completion = std::make_shared<RunCompletion>();
    ASSERT_TRUE(loop->post(queued));
    ASSERT_TRUE(loop->postStop(completion));
    EXPECT_EQ(2, queued->getRefCount());

    loop->close();
    EXPECT_EQ(1, queued->getRefCount());
    // A stopper waiting for a run that will never come is let go.
    EXPECT_TRUE(completion->wait(0));

    SmartPtr<PluginHostAction> late = action([&] { ran = true; });
    EXPECT_FALSE(loop->post(late));
    EXPECT_EQ(1, late->getRefCount());
    EXPECT_FALSE(loop->postStop(std::make_shared<RunCompletion>()));
    EXPECT_FALSE(ran);
}

TEST(MainThreadLoop, TimerRemovedByAnEarlierUnitOfTheTurnDoesNotFire)
{
    // Two timers of the same period expire in the same turn; whichever runs first removes the
    // other, which must not run (its callback would reach a plug-in already told it is gone).
    RecordingClient client;
    auto loop = MainThreadLoop::create(client, 0);
    int32_t first = -1;
    int32_t second = -1;
    std::vector<int32_t> fired;
    auto onTimer = [&](int32_t self) {
        fired.push_back(self);
        loop->removeTimer(first);
        loop->removeTimer(second);
        loop->postStop(nullptr);
    };
    first = loop->addTimer(1, [&] { onTimer(first); });
    second = loop->addTimer(1, [&] { onTimer(second); });
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    usleep(5000);  // both expire before the loop first looks
    loop->run();
    EXPECT_EQ(fired.size(), 1u);
    loop->removeTimer(first);  // removing twice is harmless
}

TEST(MainThreadLoop, WatchesReportTheConditionsThatAreReady)
{
    RecordingClient client;
    auto loop = MainThreadLoop::create(client, 0);
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    std::vector<uint32_t> ready;
    const int32_t readWatch = loop->addWatch(fds[0], MainThreadLoop::kWatchReadable, [&](uint32_t events) {
        ready.push_back(events);
        loop->postStop(nullptr);
    });
    // The writer goes: the read end reports a hang-up as an error.
    close(fds[1]);
    loop->run();
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_NE(ready[0] & MainThreadLoop::kWatchError, 0u);
    EXPECT_FALSE(loop->modifyWatch(readWatch + 100, MainThreadLoop::kWatchWritable));
    loop->removeWatch(readWatch);
    close(fds[0]);
}

// A watch asked to be served runs in the next turn with what it waits for, once however often
// it was asked, when its descriptor is a socket that is non-blocking at the time of asking
// (its owner may change the flag after the watch was added). A blocking socket and a pipe are
// left to real readiness: their callbacks may read without checking, and a blocking read with
// nothing pending would stop the loop for good.
TEST(MainThreadLoop, OnlyANonBlockingSocketsWatchIsServedOnceInTheNextTurn)
{
    struct Case {
        const char* name;
        bool socket;
        bool nonBlockingWhenWatched;
        bool nonBlockingWhenAsked;
        bool served;
    };
    const Case cases[] = {
        {"non-blocking socket", true, true, true, true},
        {"socket made non-blocking after the watch", true, false, true, true},
        {"blocking socket", true, false, false, false},
        {"socket made blocking after the watch", true, true, false, false},
        {"non-blocking pipe", false, true, true, false},
    };
    auto setNonBlocking = [](int fd, bool on) {
        const int flags = fcntl(fd, F_GETFL);
        return flags >= 0 && fcntl(fd, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK) == 0;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingClient client;
        auto loop = MainThreadLoop::create(client, 0);
        int fds[2];
        ASSERT_EQ(0, c.socket ? socketpair(AF_UNIX, SOCK_STREAM, 0, fds) : pipe(fds));
        ASSERT_TRUE(setNonBlocking(fds[0], c.nonBlockingWhenWatched));
        std::vector<uint32_t> calls;
        const int32_t watch =
            loop->addWatch(fds[0], MainThreadLoop::kWatchReadable, [&](uint32_t events) { calls.push_back(events); });
        ASSERT_TRUE(setNonBlocking(fds[0], c.nonBlockingWhenAsked));
        loop->serveSocketWatch(watch);
        loop->serveSocketWatch(watch);
        loop->serveSocketWatch(watch + 100);  // unknown: ignored
        // Two turns: the first serves the watch, the second (nothing asked, nothing ready) nobody.
        loop->post(action([&] { loop->post(action([&] { loop->postStop(nullptr); })); }));
        loop->run();
        EXPECT_EQ(calls, c.served ? std::vector<uint32_t>{MainThreadLoop::kWatchReadable} : std::vector<uint32_t>{});
        loop->removeWatch(watch);
        close(fds[0]);
        close(fds[1]);
    }
}
