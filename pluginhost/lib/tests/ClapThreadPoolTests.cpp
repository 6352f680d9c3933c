// The thread pool the host offers CLAP plug-ins: tasks spread over the host's plug-in pool with
// the requesting audio thread taking part, the inline cases, the refusals and their reports,
// and a switch of the real-time mode while a run is in flight. Concurrency tests: they run under
// ThreadSanitizer too. The plug-ins are real modules loaded with dlopen (the test plug-in's gain
// and host probe, and a third-party plug-in without a thread-pool interface).

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/core/Thread.h"
#include "base/core/ThreadPool.h"
#include "clap/abi/All.h"
#include "host/PluginHost.h"
#include "pluginhost/testplugins/clap/TestPluginModes.h"
#include "support/TextCount.h"
#include "support/ClapHostTestFixture.h"
#include "support/ClapTestEvents.h"
#include "support/StdoutCapture.h"

using base::core::SmartPtr;
using zelvor::testplugin::ProbeListener;
using zelvor_test::StdoutCapture;

namespace {

using zelvor_test::countOf;

uint32_t threadId()
{
    return base::core::Thread::getCurrentThreadId();
}

constexpr char kOffAudioThread[] = "clap_host_thread_pool.request_exec must be called from the audio thread.";
constexpr char kRecursive[] = "clap_host_thread_pool.request_exec called recursively.";

// What the plug-in's tasks saw; filled from several threads at once.
struct TaskLog
{
    std::mutex mutex;
    std::vector<uint32_t> indexes;
    std::set<uint32_t> threads;
    bool sawAudioThread = false;

    void add(uint32_t index, uint32_t thread, bool isAudioThread)
    {
        std::lock_guard<std::mutex> lock(mutex);
        indexes.push_back(index);
        threads.insert(thread);
        sawAudioThread = sawAudioThread || isAudioThread;
    }
};

class ClapThreadPoolTest : public ClapHostTestFixture
{
protected:
    void SetUp() override
    {
        ClapHostTestFixture::SetUp();
        instance = createInstance(zelvor::testplugin::kHostProbeId);
        table.context = this;
        table.exec = [](void* self, uint32_t index) { static_cast<ClapThreadPoolTest*>(self)->exec(index); };
        probe(*instance).setListener(instance->getClapPlugin(), &table);
        pool = instance->hostExtension<clap_host_thread_pool>(CLAP_EXT_THREAD_POOL);
        check = instance->hostExtension<clap_host_thread_check>(CLAP_EXT_THREAD_CHECK);
        clapHost = instance->getClapHost();
    }

    // Runs work on a new thread that is the instance's audio thread meanwhile.
    void onAudioThread(const std::function<void()>& work)
    {
        std::thread audio([&] { instance->asAudioThread(work); });
        audio.join();
    }

    bool requestExec(uint32_t tasks) { return pool->request_exec(clapHost, tasks); }

    void exec(uint32_t index)
    {
        log.add(index, threadId(), check->is_audio_thread(clapHost));
        if (onTask)
            onTask(index);
    }

    SmartPtr<AudioThreadClapInstance> instance;
    ProbeListener table{};
    const clap_host_thread_pool* pool = nullptr;
    const clap_host_thread_check* check = nullptr;
    const clap_host* clapHost = nullptr;
    TaskLog log;
    std::function<void(uint32_t)> onTask;
};

TEST_F(ClapThreadPoolTest, EveryTaskRunsOnceWithTheAudioThreadTakingPart)
{
    // Each task waits until every participant of the run holds a task: the starting thread and
    // one pool thread per queued copy, so the run provably uses them all, the audio thread too.
    const int32_t poolThreads = host().getThreadPool()->getThreadCount();
    const int32_t participants = std::min({2 * poolThreads, poolThreads, base::core::ThreadPool::kMaxParticipants});
    std::atomic<int32_t> arrived{0};
    std::atomic<bool> first{true};
    onTask = [&](uint32_t) {
        if (!first.load())
            return;
        if (arrived.fetch_add(1) + 1 >= participants)
            first = false;
        while (first.load())
            std::this_thread::yield();
    };
    uint32_t audioThread = 0;
    bool answered = false;
    bool audioAfter = false;
    onAudioThread([&] {
        audioThread = threadId();
        answered = requestExec(static_cast<uint32_t>(2 * poolThreads));
        audioAfter = check->is_audio_thread(clapHost);
    });
    EXPECT_TRUE(answered);
    EXPECT_TRUE(audioAfter);  // the audio thread is the audio thread again after the run
    std::vector<uint32_t> sorted = log.indexes;
    std::sort(sorted.begin(), sorted.end());
    std::vector<uint32_t> expected(static_cast<size_t>(2 * poolThreads));
    for (size_t i = 0; i < expected.size(); ++i)
        expected[i] = static_cast<uint32_t>(i);
    EXPECT_EQ(sorted, expected);
    EXPECT_EQ(log.threads.size(), static_cast<size_t>(participants));
    EXPECT_EQ(log.threads.count(audioThread), 1u);
    // During the run no thread counts as the audio thread, the requester included.
    EXPECT_FALSE(log.sawAudioThread);
}

TEST_F(ClapThreadPoolTest, SmallRequestsAndRequestsBeyondTheRingRunInline)
{
    uint32_t audioThread = 0;
    std::vector<bool> answers;
    onAudioThread([&] {
        audioThread = threadId();
        answers.push_back(requestExec(0));
        answers.push_back(requestExec(1));
    });
    EXPECT_EQ(answers, (std::vector<bool>{true, true}));
    EXPECT_EQ(log.indexes, (std::vector<uint32_t>{0}));
    EXPECT_EQ(log.threads, (std::set<uint32_t>{audioThread}));
    // An inline task runs in the audio thread's own call: it is the audio thread there.
    EXPECT_TRUE(log.sawAudioThread);

    // Sixteen parallel runs use the ring; the seventeenth in the same block runs inline, in
    // order; the next block starts with the ring again.
    TaskLog inlineLog;
    onAudioThread([&] {
        audioThread = threadId();
        for (int i = 0; i < ClapPluginInstance::kThreadPoolRingSize; ++i)
            EXPECT_TRUE(requestExec(8));
        onTask = [&](uint32_t index) { inlineLog.add(index, threadId(), false); };
        EXPECT_TRUE(requestExec(5));
        onTask = nullptr;
    });
    EXPECT_EQ(inlineLog.indexes, (std::vector<uint32_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(inlineLog.threads, (std::set<uint32_t>{audioThread}));
}

TEST_F(ClapThreadPoolTest, RequestsOffTheAudioThreadAreRefusedAndReportedOnce)
{
    StdoutCapture capture;
    EXPECT_FALSE(requestExec(4));  // the main thread, nothing processing
    std::thread other([&] { EXPECT_FALSE(requestExec(4)); });
    other.join();
    // While another thread is the audio thread.
    onAudioThread([&] {
        std::thread stranger([&] { EXPECT_FALSE(requestExec(4)); });
        stranger.join();
    });
    EXPECT_TRUE(log.indexes.empty());
    EXPECT_EQ(countOf(capture.text(), kOffAudioThread), 1u);
}

TEST_F(ClapThreadPoolTest, NestedRequestsAreRefused)
{
    StdoutCapture capture;
    std::vector<bool> nestedAnswers;
    std::mutex mutex;
    onTask = [&](uint32_t index) {
        if (index != 0)
            return;
        const bool answer = requestExec(2);
        std::lock_guard<std::mutex> lock(mutex);
        nestedAnswers.push_back(answer);
    };
    onAudioThread([&] {
        EXPECT_TRUE(requestExec(1));  // inline: the nested one finds the request busy
        EXPECT_TRUE(requestExec(3));  // parallel: no thread is the audio thread meanwhile
    });
    EXPECT_EQ(nestedAnswers, (std::vector<bool>{false, false}));
    const std::string text = capture.text();
    EXPECT_EQ(countOf(text, kRecursive), 1u) << text;
    EXPECT_EQ(countOf(text, kOffAudioThread), 1u) << text;
}

TEST_F(ClapThreadPoolTest, SwitchingTheRealtimeModeDuringARunKeepsItsPoolAlive)
{
    // A task holds the run open while the main thread replaces the host's pool; the run ends
    // on the old pool afterwards, and the old pool goes once nobody uses it.
    base::core::ThreadPool* oldPool = host().getThreadPool();
    std::atomic<bool> started{false};
    std::atomic<bool> switched{false};
    onTask = [&](uint32_t index) {
        if (index != 0)
            return;
        started = true;
        while (!switched.load())
            std::this_thread::yield();
    };
    bool answered = false;
    std::thread audio([&] { instance->asAudioThread([&] { answered = requestExec(6); }); });
    while (!started.load())
        std::this_thread::yield();
    host().setRealtime(true);
    EXPECT_NE(host().getThreadPool(), oldPool);
    switched = true;
    audio.join();
    EXPECT_TRUE(answered);
    EXPECT_EQ(log.indexes.size(), 6u);

    // The next run uses the new pool; the old one is released on a later tick.
    onTask = nullptr;
    onAudioThread([&] { EXPECT_TRUE(requestExec(6)); });
    EXPECT_EQ(log.indexes.size(), 12u);
    host().onTimer();
}

TEST_F(ClapThreadPoolTest, ThePluginsOwnPoolActionRunsThroughTheHost)
{
    // The gain plug-in asks for its four tasks itself and reports how many ran.
    SmartPtr<AudioThreadClapInstance> gain = createInstance(zelvor::testplugin::kGainId);
    const clap_plugin* plugin = gain->getClapPlugin();
    const auto* params = static_cast<const clap_plugin_params*>(plugin->get_extension(plugin, CLAP_EXT_PARAMS));
    zelvor_test::ClapTestInputEvents in;
    zelvor_test::ClapTestOutputEvents out;
    in.addParamValue(0, zelvor::testplugin::kParamAction, zelvor::testplugin::kActionUseThreadPool);
    StdoutCapture capture;
    std::thread audio([&] { gain->asAudioThread([&] { params->flush(plugin, in.list(), out.list()); }); });
    audio.join();
    double tasks = 0;
    params->get_value(plugin, zelvor::testplugin::kParamPoolTasks, &tasks);
    EXPECT_EQ(tasks, zelvor::testplugin::kPoolTaskCount);
    EXPECT_EQ(capture.text().find("misbehaving"), std::string::npos);
}

TEST_F(ClapThreadPoolTest, APluginWithoutThreadPoolInterfaceIsRefused)
{
    const char* path = "/usr/lib/clap/ZamComp.clap";
    if (access(path, R_OK) != 0)
        GTEST_SKIP() << "zam-plugins not installed";
    SmartPtr<AudioThreadClapInstance> zam = createInstance(nullptr, path);
    const auto* zamPool = zam->hostExtension<clap_host_thread_pool>(CLAP_EXT_THREAD_POOL);
    StdoutCapture capture;
    std::thread audio([&] {
        zam->asAudioThread([&] {
            EXPECT_FALSE(zamPool->request_exec(zam->getClapHost(), 4));
            EXPECT_FALSE(zamPool->request_exec(zam->getClapHost(), 4));
        });
    });
    audio.join();
    EXPECT_EQ(countOf(capture.text(), "The plugin called clap_host_thread_pool.request_exec() but did not provide a "
                                      "usable clap_plugin_thread_pool interface."),
              1u);
}

}  // namespace
