// What the host offers CLAP plug-ins through clap_host: the extension table, the request
// functions, the thread rules of each callback, logging, latency, ports, scratch memory,
// transport control, and the main loop's timers and descriptor watches. The plug-ins are real
// modules loaded with dlopen: the project's test plug-in (its gain and its host probe, which
// hands the host's calls into it to the test).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/core/Thread.h"
#include "clap/abi/All.h"
#include "host/PluginHost.h"
#include "pluginhost/testplugins/clap/TestPluginModes.h"
#include "protocol/AllNotifications.h"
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

// The probe's listener with std::function members; unset ones do nothing.
struct Listener
{
    std::function<void(clap_id)> onTimer;
    std::function<void(int, uint32_t)> onFd;
    std::function<void(uint32_t)> exec;
    std::function<void()> onMainThread;
    std::function<void()> onActivate;

    ProbeListener table()
    {
        ProbeListener result{};
        result.context = this;
        result.onTimer = [](void* self, clap_id id) { call(static_cast<Listener*>(self)->onTimer, id); };
        result.onFd = [](void* self, int fd, uint32_t flags) { call(static_cast<Listener*>(self)->onFd, fd, flags); };
        result.exec = [](void* self, uint32_t index) { call(static_cast<Listener*>(self)->exec, index); };
        result.onMainThread = [](void* self) { call(static_cast<Listener*>(self)->onMainThread); };
        result.onActivate = [](void* self) { call(static_cast<Listener*>(self)->onActivate); };
        return result;
    }

    template <class F, class... Args>
    static void call(F& f, Args... args)
    {
        if (f)
            f(args...);
    }
};

// Runs a param-value event of the gain plug-in's action parameter through params.flush on
// the calling thread: the plug-in runs the action there.
void runGainAction(const AudioThreadClapInstance& instance, int action, zelvor_test::ClapTestOutputEvents* out = nullptr)
{
    const clap_plugin* plugin = instance.getClapPlugin();
    const auto* params = static_cast<const clap_plugin_params*>(plugin->get_extension(plugin, CLAP_EXT_PARAMS));
    ASSERT_NE(params, nullptr);
    zelvor_test::ClapTestInputEvents in;
    zelvor_test::ClapTestOutputEvents localOut;
    in.addParamValue(0, zelvor::testplugin::kParamAction, action);
    params->flush(plugin, in.list(), (out != nullptr ? out : &localOut)->list());
}

class ClapHostExtensionTest : public ClapHostTestFixture
{
protected:
    SmartPtr<AudioThreadClapInstance> createProbe(Listener& listener)
    {
        SmartPtr<AudioThreadClapInstance> instance = createInstance(zelvor::testplugin::kHostProbeId);
        listenerTable = listener.table();
        probe(*instance).setListener(instance->getClapPlugin(), &listenerTable);
        return instance;
    }

    ProbeListener listenerTable{};
};

// ---- get_extension ---------------------------------------------------------------------------

TEST_F(ClapHostExtensionTest, ExtensionIdsMatchExactlyAndForeignRecordsGetNothing)
{
    SmartPtr<AudioThreadClapInstance> instance = createInstance(zelvor::testplugin::kGainId);
    const clap_host* host = instance->getClapHost();
    for (const char* offered : {"clap.thread-check", "clap.log", "clap.state", "clap.latency", "clap.thread-pool",
                                "clap.audio-ports", "clap.note-ports", "clap.transport-control/2",
                                "clap.scratch-memory/1", "clap.timer-support", "clap.posix-fd-support"})
        EXPECT_NE(host->get_extension(host, offered), nullptr) << offered;
    // Ids the host only asks plug-ins for, near misses and other spellings.
    for (const char* refused : {"clap.render", "clap.preset-load/2", "clap.resource-directory/1", "clap.state-context/2",
                                "CLAP.LOG", "clap.log ", "clap.lo", "clap.log/1", "clap.transport-control", "",
                                "clap.scratch-memory", "clap.thread-pool\n"})
        EXPECT_EQ(host->get_extension(host, refused), nullptr) << refused;
    EXPECT_EQ(host->get_extension(host, nullptr), nullptr);

    // A record that is not one of ours (a plug-in handing over a copy) reaches no instance.
    clap_host copy = *host;
    copy.host_data = nullptr;
    const auto* check = static_cast<const clap_host_thread_check*>(host->get_extension(host, CLAP_EXT_THREAD_CHECK));
    EXPECT_FALSE(check->is_main_thread(&copy));
    EXPECT_FALSE(check->is_main_thread(nullptr));
}

// ---- thread check and the wrong-thread reports ----------------------------------------------

TEST_F(ClapHostExtensionTest, ThreadCheckKnowsTheMainAndTheCurrentAudioThread)
{
    SmartPtr<AudioThreadClapInstance> instance = createInstance(zelvor::testplugin::kGainId);
    const clap_host* host = instance->getClapHost();
    const auto* check = instance->hostExtension<clap_host_thread_check>(CLAP_EXT_THREAD_CHECK);
    EXPECT_TRUE(check->is_main_thread(host));
    EXPECT_FALSE(check->is_audio_thread(host));

    std::atomic<bool> audioMain{true}, audioAudio{false}, otherAudio{true};
    std::thread audio([&] {
        instance->asAudioThread([&] {
            audioMain = check->is_main_thread(host);
            audioAudio = check->is_audio_thread(host);
            // Another thread while this one processes is still not the audio thread.
            std::thread other([&] { otherAudio = check->is_audio_thread(host); });
            other.join();
        });
    });
    audio.join();
    EXPECT_FALSE(audioMain);
    EXPECT_TRUE(audioAudio);
    EXPECT_FALSE(otherAudio);
    EXPECT_FALSE(check->is_audio_thread(host));
}

// Main-thread callbacks called twice from another thread: the checks report every call, the
// note-port callbacks (which a plug-in may call often) once per instance and callback.
TEST_F(ClapHostExtensionTest, MainThreadCallbacksFromAnotherThreadAreReported)
{
    SmartPtr<AudioThreadClapInstance> instance = createInstance(zelvor::testplugin::kGainId);
    const clap_host* host = instance->getClapHost();
    const auto* notePorts = instance->hostExtension<clap_host_note_ports>(CLAP_EXT_NOTE_PORTS);
    const auto* scratch = instance->hostExtension<clap_host_scratch_memory>(CLAP_EXT_SCRATCH_MEMORY);
    const auto* transport = instance->hostExtension<clap_host_transport_control>(CLAP_EXT_TRANSPORT_CONTROL);
    const auto* timers = instance->hostExtension<clap_host_timer_support>(CLAP_EXT_TIMER_SUPPORT);
    const auto* fds = instance->hostExtension<clap_host_posix_fd_support>(CLAP_EXT_POSIX_FD_SUPPORT);

    struct Case
    {
        const char* name;
        std::function<void()> call;
        size_t reports;  // of two calls
    };
    clap_id timerId = 0;
    const Case cases[] = {
        {"clap_host_hote_ports.supported_dialects", [&] { EXPECT_EQ(notePorts->supported_dialects(host), 7u); }, 1},
        {"clap_host_hote_ports.rescan", [&] { notePorts->rescan(host, CLAP_NOTE_PORTS_RESCAN_ALL); }, 1},
        {"clap_host_scratch_memory.reserve", [&] { EXPECT_FALSE(scratch->reserve(host, 64)); }, 2},
        {"clap_host_transport_control.request_start", [&] { transport->request_start(host); }, 2},
        {"clap_host_transport_control.request_tempo", [&] { transport->request_tempo(host, 120.0); }, 2},
        {"clap_host_timer_support.register_timer",
         [&] {
             EXPECT_FALSE(timers->register_timer(host, 10, &timerId));
             EXPECT_EQ(timerId, CLAP_INVALID_ID);
         },
         2},
        {"clap_host_posix_fd_support.register_fd", [&] { EXPECT_FALSE(fds->register_fd(host, 0, CLAP_POSIX_FD_READ)); },
         2},
    };
    for (const Case& c : cases) {
        StdoutCapture capture;
        std::thread other([&] {
            c.call();
            c.call();
        });
        other.join();
        const std::string expected = std::string("Plug-in misbehaving: Plugin called ") + c.name +
                                     "() on the wrong thread, is must be called on the main thraed.";
        EXPECT_EQ(countOf(capture.text(), expected), c.reports) << c.name;
    }
    // Reports from other threads reach the engine from the main thread.
    instance->sendQueuedMisbehaviours();
    runPostedWork();
    const std::vector<std::string> names = takeQueuedNames();
    EXPECT_GE(std::count(names.begin(), names.end(), "PluginMisbehavingNotification"), 1);
    // On the main thread nothing is reported.
    StdoutCapture quiet;
    EXPECT_EQ(notePorts->supported_dialects(host), 7u);
    EXPECT_EQ(quiet.text().find("misbehaving"), std::string::npos);
}

// ---- log ------------------------------------------------------------------------------------

TEST_F(ClapHostExtensionTest, LogSeveritiesMapToLevels)
{
    SmartPtr<AudioThreadClapInstance> instance = createInstance(zelvor::testplugin::kGainId);
    const clap_host* host = instance->getClapHost();
    const auto* log = instance->hostExtension<clap_host_log>(CLAP_EXT_LOG);
    struct Case
    {
        clap_log_severity severity;
        const char* word;  // null: not written
    };
    const Case cases[] = {{CLAP_LOG_DEBUG, nullptr},  {CLAP_LOG_INFO, "info"},
                          {CLAP_LOG_WARNING, "warning"}, {CLAP_LOG_ERROR, "error"},
                          {CLAP_LOG_FATAL, "fatal"},  {CLAP_LOG_HOST_MISBEHAVING, "error"},
                          {CLAP_LOG_PLUGIN_MISBEHAVING, "error"}, {7, "info"},
                          {-3, "info"}};
    for (const Case& c : cases) {
        StdoutCapture capture;
        log->log(host, c.severity, "probe text");
        const std::string text = capture.text();
        if (c.word == nullptr) {
            EXPECT_EQ(text.find("probe text"), std::string::npos) << c.severity;
        } else {
            EXPECT_NE(text.find(std::string("Zelvor Test Test Gain ") + c.word + "] probe text"), std::string::npos)
                << c.severity << ": " << text;
        }
    }
}

TEST_F(ClapHostExtensionTest, LogKeepsTheLastErrorOfTheMainThreadOnly)
{
    SmartPtr<AudioThreadClapInstance> instance = createInstance(zelvor::testplugin::kGainId);
    const clap_host* host = instance->getClapHost();
    const auto* log = instance->hostExtension<clap_host_log>(CLAP_EXT_LOG);
    EXPECT_TRUE(instance->getLastErrorText().isNull());

    log->log(host, CLAP_LOG_ERROR, "first failure");
    EXPECT_EQ(instance->getLastErrorText().toUtf8(), "first failure");
    log->log(host, CLAP_LOG_WARNING, "only a warning");
    EXPECT_EQ(instance->getLastErrorText().toUtf8(), "first failure");

    StdoutCapture capture;
    std::thread audio([&] { log->log(host, CLAP_LOG_ERROR, "from the audio thread"); });
    audio.join();
    EXPECT_NE(capture.text().find("from the audio thread"), std::string::npos);
    EXPECT_EQ(instance->getLastErrorText().toUtf8(), "first failure");

    // A blank error writes no line but still becomes the last error.
    StdoutCapture blank;
    log->log(host, CLAP_LOG_FATAL, " \t\r\n");
    EXPECT_EQ(blank.text(), "");
    EXPECT_EQ(instance->getLastErrorText().toUtf8(), " \t\r\n");
}

TEST_F(ClapHostExtensionTest, LogSurvivesHostileTexts)
{
    SmartPtr<AudioThreadClapInstance> instance = createInstance(zelvor::testplugin::kGainId);
    const clap_host* host = instance->getClapHost();
    const auto* log = instance->hostExtension<clap_host_log>(CLAP_EXT_LOG);

    StdoutCapture capture;
    log->log(host, CLAP_LOG_ERROR, "bad \xC3\x28 bytes");
    log->log(host, CLAP_LOG_ERROR, nullptr);
    // A runaway text: the line is cut to the bound, at a character boundary (the euro signs
    // are three bytes each, so a byte cut would leave a broken character behind).
    std::string huge;
    while (huge.size() < 200 * 1024)
        huge += "\xE2\x82\xAC";
    log->log(host, CLAP_LOG_INFO, huge.c_str());
    const std::string text = capture.text();
    EXPECT_EQ(countOf(text, "plugin tried to log with invalid UTF-8"), 1u);
    EXPECT_EQ(text.find("bad "), std::string::npos);
    const size_t euros = countOf(text, "\xE2\x82\xAC");
    EXPECT_GT(euros, 20000u);
    EXPECT_LE(euros * 3, 64u * 1024u);
    // The invalid text did not replace the last error; the null one made it empty.
    EXPECT_EQ(instance->getLastErrorText().toUtf8(), "");
}

// ---- request functions --------------------------------------------------------------------

TEST_F(ClapHostExtensionTest, RequestCallbackIsPostedOnceAndNeverRunsInsideTheRequest)
{
    Listener listener;
    SmartPtr<AudioThreadClapInstance> instance = createProbe(listener);
    const clap_host* host = instance->getClapHost();
    std::vector<uint32_t> callThreads;
    int nestedRequests = 0;
    listener.onMainThread = [&] {
        callThreads.push_back(threadId());
        // A request from inside the callback asks for one more call, later.
        if (nestedRequests++ == 0)
            host->request_callback(host);
    };

    host->request_callback(host);
    host->request_callback(host);
    EXPECT_TRUE(callThreads.empty());  // not inside the plug-in's own call
    std::thread other([&] { host->request_callback(host); });
    other.join();
    runPostedWork();
    runPostedWork();
    ASSERT_EQ(callThreads.size(), 2u);
    EXPECT_EQ(callThreads[0], threadId());  // the test's thread is the host's main thread
    EXPECT_EQ(callThreads[1], threadId());

    // From another thread alone: one call on the main thread.
    std::thread later([&] { host->request_callback(host); });
    later.join();
    runPostedWork();
    EXPECT_EQ(callThreads.size(), 3u);
}

TEST_F(ClapHostExtensionTest, RequestCallbackWithoutOnMainThreadIsReportedOnceAndAfterDestroyCallsNothing)
{
    Listener listener;
    SmartPtr<AudioThreadClapInstance> instance = createProbe(listener);
    const clap_host* host = instance->getClapHost();
    int calls = 0;
    listener.onMainThread = [&] { ++calls; };

    probe(*instance).setOnMainThreadOffered(instance->getClapPlugin(), false);
    StdoutCapture capture;
    host->request_callback(host);
    host->request_callback(host);
    runPostedWork();
    EXPECT_EQ(countOf(capture.text(), "Plugin called clap_host.request_callback() but clap_plugin.on_main_thread is null"),
              1u);
    EXPECT_EQ(calls, 0);

    // Posted, then the plug-in is destroyed before the work runs: nothing is called.
    probe(*instance).setOnMainThreadOffered(instance->getClapPlugin(), true);
    host->request_callback(host);
    instance->shutDown();
    runPostedWork();
    EXPECT_EQ(calls, 0);
}

TEST_F(ClapHostExtensionTest, ACallbackRequestedInsideCreatePluginRunsOnceTheInstanceExists)
{
    // The plug-in asks for a callback before create_plugin has handed out its object.
    SmartPtr<AudioThreadClapInstance> instance = createInstance(zelvor::testplugin::kCallsHostInCreateId);
    runPostedWork();
    const clap_plugin* plugin = instance->getClapPlugin();
    const auto* params = static_cast<const clap_plugin_params*>(plugin->get_extension(plugin, CLAP_EXT_PARAMS));
    double callbacks = 0;
    params->get_value(plugin, zelvor::testplugin::kParamCallbacks, &callbacks);
    EXPECT_EQ(callbacks, 1.0);
}

TEST_F(ClapHostExtensionTest, RestartAndProcessRequestsReachTheEngineFromAnyThread)
{
    SmartPtr<AudioThreadClapInstance> instance = createInstance(zelvor::testplugin::kGainId);
    // The gain plug-in's actions, run where a plug-in would call from: its audio thread.
    std::thread audio([&] {
        instance->asAudioThread([&] {
            runGainAction(*instance, zelvor::testplugin::kActionRequestProcess);
            runGainAction(*instance, zelvor::testplugin::kActionRequestRestart);
        });
    });
    audio.join();
    EXPECT_TRUE(takeQueuedNames().empty());  // nothing before the main thread ran the work
    runPostedWork();
    EXPECT_EQ(takeQueuedNames(), (std::vector<std::string>{"PluginProcessRequest", "RequestRestartProcessingNotification"}));

    // On the main thread the request is handled at once.
    runGainAction(*instance, zelvor::testplugin::kActionRequestProcess);
    EXPECT_EQ(takeQueuedNames(), (std::vector<std::string>{"PluginProcessRequest"}));
}

TEST_F(ClapHostExtensionTest, CallsFromThePluginsOwnThreadAreCheckedAndMovedToTheMainThread)
{
    SmartPtr<AudioThreadClapInstance> instance = createInstance(zelvor::testplugin::kGainId);
    const double callbacksBefore = [&] {
        double value = 0;
        const clap_plugin* plugin = instance->getClapPlugin();
        const auto* params = static_cast<const clap_plugin_params*>(plugin->get_extension(plugin, CLAP_EXT_PARAMS));
        params->get_value(plugin, zelvor::testplugin::kParamCallbacks, &value);
        return value;
    }();
    StdoutCapture capture;
    runGainAction(*instance, zelvor::testplugin::kActionCallsFromOwnThread);
    runPostedWork();
    // params.rescan is a main-thread callback: reported as a wrong-thread call and still done.
    // latency.changed and request_callback accept any thread: latency.changed while active is
    // reported once, and not as a wrong thread.
    const std::string text = capture.text();
    EXPECT_EQ(countOf(text, "wrong thread"), 1u) << text;
    EXPECT_EQ(countOf(text, "Plugin called clap_host_params.rescan() on the wrong thread"), 1u) << text;
    EXPECT_EQ(countOf(text, "plugin reported latency change while activated"), 1u) << text;
    double callbacks = 0;
    const clap_plugin* plugin = instance->getClapPlugin();
    const auto* params = static_cast<const clap_plugin_params*>(plugin->get_extension(plugin, CLAP_EXT_PARAMS));
    params->get_value(plugin, zelvor::testplugin::kParamCallbacks, &callbacks);
    EXPECT_EQ(callbacks, callbacksBefore + 1);
}

TEST_F(ClapHostExtensionTest, ALatencyChangeAskedFromTheAudioThreadEndsInARestartRequest)
{
    // The gain changes its latency on the audio thread, asks for a callback, and from
    // on_main_thread reports the change and asks for a restart.
    SmartPtr<AudioThreadClapInstance> instance = createInstance(zelvor::testplugin::kGainId);
    StdoutCapture capture;
    std::thread audio([&] {
        instance->asAudioThread([&] { runGainAction(*instance, zelvor::testplugin::kActionChangeLatency); });
    });
    audio.join();
    EXPECT_FALSE(instance->getStateChangeFlags().isSet(StateChangeFlags::Latency));
    runPostedWork();
    runPostedWork();
    EXPECT_TRUE(instance->getStateChangeFlags().isSet(StateChangeFlags::Latency) || instance->isRestartCued());
    const std::vector<std::string> names = takeQueuedNames();
    EXPECT_NE(std::find(names.begin(), names.end(), "RequestRestartProcessingNotification"), names.end());
    const std::string text = capture.text();
    EXPECT_EQ(countOf(text, "plugin reported latency change while activated"), 1u) << text;
    EXPECT_EQ(text.find("wrong thread"), std::string::npos) << text;
    EXPECT_EQ(instance->getLatency(), int32_t(zelvor::testplugin::kChangedLatency));
}

// ---- state, ports, latency ------------------------------------------------------------------

TEST_F(ClapHostExtensionTest, AudioPortsRescanFlagsChooseNamesOrBuses)
{
    struct Case
    {
        uint32_t flags;
        bool names;
        bool buses;
    };
    const Case cases[] = {{0, false, false},
                          {CLAP_AUDIO_PORTS_RESCAN_NAMES, true, false},
                          {CLAP_AUDIO_PORTS_RESCAN_FLAGS, false, true},
                          {CLAP_AUDIO_PORTS_RESCAN_NAMES | CLAP_AUDIO_PORTS_RESCAN_FLAGS, true, true},
                          {CLAP_AUDIO_PORTS_RESCAN_LIST, false, true}};
    for (const Case& c : cases) {
        SmartPtr<AudioThreadClapInstance> instance = createInstance(zelvor::testplugin::kGainId);
        const auto* ports = instance->hostExtension<clap_host_audio_ports>(CLAP_EXT_AUDIO_PORTS);
        EXPECT_TRUE(ports->is_rescan_flag_supported(instance->getClapHost(), c.flags));
        // From the audio thread, as plug-ins do.
        std::thread audio([&] { ports->rescan(instance->getClapHost(), c.flags); });
        audio.join();
        EXPECT_EQ(instance->getStateChangeFlags().isSet(StateChangeFlags::IoBusNames), c.names) << c.flags;
        runPostedWork();
        EXPECT_EQ(instance->isRestartCued() || instance->getStateChangeFlags().isSet(StateChangeFlags::IoBuses), c.buses)
            << c.flags;
        instance->shutDown();
    }
}

TEST_F(ClapHostExtensionTest, LatencyChangesAreReportedOncePerKind)
{
    SmartPtr<AudioThreadClapInstance> gain = createInstance(zelvor::testplugin::kGainId);
    Listener listener;
    SmartPtr<AudioThreadClapInstance> probeInstance = createProbe(listener);

    StdoutCapture capture;
    for (int i = 0; i < 2; ++i) {
        gain->hostExtension<clap_host_latency>(CLAP_EXT_LATENCY)->changed(gain->getClapHost());
        probeInstance->hostExtension<clap_host_latency>(CLAP_EXT_LATENCY)->changed(probeInstance->getClapHost());
    }
    const std::string text = capture.text();
    EXPECT_EQ(countOf(text, "plugin reported latency change while activated"), 2u) << text;  // once per instance
    EXPECT_EQ(countOf(text, "plugin reported latency change without implementing latency interface"), 1u) << text;
    // The gain has a latency interface: its flag is set for the next state-change pass.
    EXPECT_TRUE(gain->getStateChangeFlags().isSet(StateChangeFlags::Latency));
    EXPECT_FALSE(probeInstance->getStateChangeFlags().isSet(StateChangeFlags::Latency));
}

TEST_F(ClapHostExtensionTest, MarkDirtyFromAnyThreadReachesTheEngine)
{
    SmartPtr<AudioThreadClapInstance> instance = createInstance(zelvor::testplugin::kGainId);
    const auto* state = instance->hostExtension<clap_host_state>(CLAP_EXT_STATE);
    std::thread other([&] { state->mark_dirty(instance->getClapHost()); });
    other.join();
    runPostedWork();
    EXPECT_EQ(takeQueuedNames(), (std::vector<std::string>{"PluginModifiedNotification"}));
}

// ---- scratch memory ---------------------------------------------------------------------------

TEST_F(ClapHostExtensionTest, ScratchMemoryIsReservedDuringActivationAndReachedOnTheAudioThread)
{
    Listener listener;
    SmartPtr<AudioThreadClapInstance> instance = createProbe(listener);
    const clap_host* host = instance->getClapHost();
    const auto* scratch = instance->hostExtension<clap_host_scratch_memory>(CLAP_EXT_SCRATCH_MEMORY);

    StdoutCapture outside;
    EXPECT_FALSE(scratch->reserve(host, 1024));
    EXPECT_FALSE(scratch->reserve(host, 1024));
    EXPECT_EQ(countOf(outside.text(), "clap_host_scratch_memory.reserve() must be called during plugin->activate()"), 1u);

    // Reserved inside activate: the largest size succeeds, one byte more fails and clears it.
    std::vector<bool> answers;
    std::vector<uint32_t> sizes = {131072};
    listener.onActivate = [&] {
        for (uint32_t size : sizes)
            answers.push_back(scratch->reserve(host, size));
    };
    instance->deactivate();
    instance->activate();
    EXPECT_EQ(answers, (std::vector<bool>{true}));

    void* memory = nullptr;
    std::thread audio([&] {
        instance->asAudioThread([&] {
            memory = scratch->access(host);
            if (memory != nullptr)
                std::memset(memory, 0x5A, 131072);  // the whole reservation is usable
        });
    });
    audio.join();
    EXPECT_NE(memory, nullptr);

    // Off the audio thread: refused every time, reported once (the plug-in may ask per block).
    StdoutCapture wrongThread;
    EXPECT_EQ(scratch->access(host), nullptr);
    EXPECT_EQ(scratch->access(host), nullptr);
    EXPECT_EQ(countOf(wrongThread.text(), "Plugin called clap_host_scratch_memory.access() on the wrong thread, is must "
                                          "be called on the audio thraed."),
              1u);

    answers.clear();
    sizes = {4096, 131073};
    instance->deactivate();
    instance->activate();
    EXPECT_EQ(answers, (std::vector<bool>{true, false}));
    std::thread cleared([&] { instance->asAudioThread([&] { memory = scratch->access(host); }); });
    cleared.join();
    EXPECT_EQ(memory, nullptr);
}

// ---- transport control --------------------------------------------------------------------

TEST_F(ClapHostExtensionTest, TransportRequestsBecomeActionCodes)
{
    SmartPtr<AudioThreadClapInstance> instance = createInstance(zelvor::testplugin::kGainId);
    const clap_host* host = instance->getClapHost();
    const auto* transport = instance->hostExtension<clap_host_transport_control>(CLAP_EXT_TRANSPORT_CONTROL);
    struct Case
    {
        std::function<void()> call;
        int32_t action;  // -1: nothing sent
    };
    const Case cases[] = {
        {[&] { transport->request_start(host); }, 0},
        {[&] { transport->request_stop(host); }, 1},
        {[&] { transport->request_continue(host); }, 2},
        {[&] { transport->request_pause(host); }, 3},
        {[&] { transport->request_toggle_play(host); }, 4},
        {[&] { transport->request_toggle_loop(host); }, 5},
        {[&] { transport->request_enable_loop(host, true); }, 6},
        {[&] { transport->request_enable_loop(host, false); }, 7},
        {[&] { transport->request_enable_record(host, true); }, 8},
        {[&] { transport->request_enable_record(host, false); }, 9},
        {[&] { transport->request_toggle_record(host); }, 10},
        {[&] { transport->request_tempo(host, 133.0); }, -1},
        {[&] { transport->request_time_signature(host, 7, 8); }, -1},
        {[&] { transport->request_jump(host, 1 << 20); }, -1},
        {[&] { transport->request_loop_region(host, 0, 1 << 20); }, -1},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        cases[i].call();
        std::vector<int32_t> sent;
        for (const SmartPtr<PluginHostResponse>& response : takeQueued()) {
            if (auto* request = dynamic_cast<TransportActionRequest*>(response.get()))
                sent.push_back(request->_action);
        }
        const std::vector<int32_t> expected =
            cases[i].action < 0 ? std::vector<int32_t>{} : std::vector<int32_t>{cases[i].action};
        EXPECT_EQ(sent, expected) << "case " << i;
    }
}

// ---- timers and descriptors -----------------------------------------------------------------

TEST_F(ClapHostExtensionTest, TimersFireOnTheMainThreadUntilUnregistered)
{
    Listener listener;
    SmartPtr<AudioThreadClapInstance> instance = createProbe(listener);
    const clap_host* host = instance->getClapHost();
    const auto* timers = instance->hostExtension<clap_host_timer_support>(CLAP_EXT_TIMER_SUPPORT);

    clap_id fast = CLAP_INVALID_ID;
    clap_id slow = CLAP_INVALID_ID;
    ASSERT_TRUE(timers->register_timer(host, 0, &fast));  // a period of 0 is raised, not refused
    ASSERT_TRUE(timers->register_timer(host, 60000, &slow));
    EXPECT_EQ(fast, 1u);  // timer ids start at 1
    EXPECT_NE(slow, fast);
    EXPECT_FALSE(timers->register_timer(host, 10, nullptr));

    std::vector<clap_id> fired;
    std::vector<uint32_t> threads;
    listener.onTimer = [&](clap_id id) {
        fired.push_back(id);
        threads.push_back(threadId());
        if (fired.size() == 3) {
            // Unregistered from inside its own call: no further calls.
            EXPECT_TRUE(timers->unregister_timer(host, id));
            stopLoop();
        }
    };
    runLoopUntilStopped();
    EXPECT_EQ(fired, (std::vector<clap_id>{fast, fast, fast}));
    for (uint32_t thread : threads)
        EXPECT_EQ(thread, threadId());
    EXPECT_FALSE(timers->unregister_timer(host, fast));
    EXPECT_FALSE(timers->unregister_timer(host, 12345));

    // A second instance's timer runs the loop on; the first instance's timers are gone.
    Listener otherListener;
    SmartPtr<AudioThreadClapInstance> other = createInstance(zelvor::testplugin::kHostProbeId);
    ProbeListener otherTable = otherListener.table();
    probe(*other).setListener(other->getClapPlugin(), &otherTable);
    int otherFired = 0;
    otherListener.onTimer = [&](clap_id) {
        if (++otherFired == 3)
            stopLoop();
    };
    clap_id otherId = CLAP_INVALID_ID;
    ASSERT_TRUE(other->hostExtension<clap_host_timer_support>(CLAP_EXT_TIMER_SUPPORT)
                    ->register_timer(other->getClapHost(), 1, &otherId));
    runLoopUntilStopped();
    EXPECT_EQ(fired.size(), 3u);
    EXPECT_EQ(otherFired, 3);
}

TEST_F(ClapHostExtensionTest, DestroyedInstancesTimersNeverFire)
{
    Listener listener;
    SmartPtr<AudioThreadClapInstance> doomed = createProbe(listener);
    int doomedFired = 0;
    listener.onTimer = [&](clap_id) { ++doomedFired; };
    clap_id id = CLAP_INVALID_ID;
    ASSERT_TRUE(doomed->hostExtension<clap_host_timer_support>(CLAP_EXT_TIMER_SUPPORT)
                    ->register_timer(doomed->getClapHost(), 1, &id));
    doomed->shutDown();
    doomed = nullptr;  // the fixture still holds it; its plug-in is gone

    Listener witnessListener;
    SmartPtr<AudioThreadClapInstance> witness = createInstance(zelvor::testplugin::kHostProbeId);
    ProbeListener table = witnessListener.table();
    probe(*witness).setListener(witness->getClapPlugin(), &table);
    int witnessFired = 0;
    witnessListener.onTimer = [&](clap_id) {
        if (++witnessFired == 5)
            stopLoop();
    };
    clap_id witnessId = CLAP_INVALID_ID;
    ASSERT_TRUE(witness->hostExtension<clap_host_timer_support>(CLAP_EXT_TIMER_SUPPORT)
                    ->register_timer(witness->getClapHost(), 1, &witnessId));
    runLoopUntilStopped();
    EXPECT_EQ(doomedFired, 0);
}

TEST_F(ClapHostExtensionTest, DescriptorWatchesReportReadinessAndRefuseBadDescriptors)
{
    Listener listener;
    SmartPtr<AudioThreadClapInstance> instance = createProbe(listener);
    const clap_host* host = instance->getClapHost();
    const auto* fds = instance->hostExtension<clap_host_posix_fd_support>(CLAP_EXT_POSIX_FD_SUPPORT);
    int pipeFds[2];
    ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK), 0);

    std::vector<std::pair<int, uint32_t>> calls;
    listener.onFd = [&](int fd, uint32_t flags) {
        calls.emplace_back(fd, flags);
        char byte;
        if ((flags & CLAP_POSIX_FD_READ) != 0)
            (void)!read(fd, &byte, 1);
        stopLoop();
    };
    ASSERT_TRUE(fds->register_fd(host, pipeFds[0], CLAP_POSIX_FD_READ));
    EXPECT_FALSE(fds->register_fd(host, pipeFds[0], CLAP_POSIX_FD_READ));  // already registered
    ASSERT_EQ(write(pipeFds[1], "x", 1), 1);
    runLoopUntilStopped();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], std::make_pair(pipeFds[0], uint32_t(CLAP_POSIX_FD_READ)));

    // The write end, watched for writing after a modification.
    ASSERT_TRUE(fds->register_fd(host, pipeFds[1], CLAP_POSIX_FD_ERROR));
    ASSERT_TRUE(fds->modify_fd(host, pipeFds[1], CLAP_POSIX_FD_WRITE));
    EXPECT_FALSE(fds->modify_fd(host, 987, CLAP_POSIX_FD_WRITE));
    runLoopUntilStopped();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1], std::make_pair(pipeFds[1], uint32_t(CLAP_POSIX_FD_WRITE)));

    EXPECT_TRUE(fds->unregister_fd(host, pipeFds[1]));
    EXPECT_TRUE(fds->unregister_fd(host, pipeFds[0]));
    EXPECT_FALSE(fds->unregister_fd(host, pipeFds[0]));
    // Descriptors the system refuses: never open, negative.
    EXPECT_FALSE(fds->register_fd(host, -1, CLAP_POSIX_FD_READ));
    EXPECT_FALSE(fds->register_fd(host, 1 << 20, CLAP_POSIX_FD_READ));

    // A descriptor still registered when the instance goes is unwatched with it.
    ASSERT_TRUE(fds->register_fd(host, pipeFds[0], CLAP_POSIX_FD_READ));
    ASSERT_EQ(write(pipeFds[1], "y", 1), 1);
    instance->shutDown();
    runPostedWork();
    EXPECT_EQ(calls.size(), 2u);
    close(pipeFds[0]);
    close(pipeFds[1]);
}

// A toolkit may have read its connection's events into a queue of its own before it registered
// the connection, or during a call into its editor: a socket's on_fd is also called once right
// after its registration and after a call into the editor (serveFdsSoon), with the flags it was
// registered for, however often that is asked for before the call comes, and never again while
// the host is idle. A pipe is served only when ready (on_fd may read it without checking).
TEST_F(ClapHostExtensionTest, ASocketIsServedAfterItsRegistrationAndAfterEditorCallsButNotWhileIdle)
{
    Listener listener;
    SmartPtr<AudioThreadClapInstance> instance = createProbe(listener);
    const clap_host* host = instance->getClapHost();
    const auto* fds = instance->hostExtension<clap_host_posix_fd_support>(CLAP_EXT_POSIX_FD_SUPPORT);
    int sockets[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, sockets), 0);
    int pipeFds[2];
    ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK), 0);
    std::vector<std::pair<int, uint32_t>> calls;
    bool askAgainInside = false;
    listener.onFd = [&](int fd, uint32_t flags) {
        calls.emplace_back(fd, flags);
        if (askAgainInside)
            instance->serveFdsSoon();  // as a call into the editor made from inside on_fd
    };
    auto idleTurns = [&] {
        for (int turn = 0; turn < 20; ++turn)
            runPostedWork();
    };

    ASSERT_TRUE(fds->register_fd(host, pipeFds[0], CLAP_POSIX_FD_READ));
    ASSERT_TRUE(fds->register_fd(host, sockets[0], CLAP_POSIX_FD_READ | CLAP_POSIX_FD_ERROR));
    idleTurns();
    const std::vector<std::pair<int, uint32_t>> once = {{sockets[0], uint32_t(CLAP_POSIX_FD_READ)}};
    EXPECT_EQ(calls, once);

    instance->serveFdsSoon();
    instance->serveFdsSoon();
    askAgainInside = true;
    idleTurns();
    const std::vector<std::pair<int, uint32_t>> twice = {once[0], once[0]};
    EXPECT_EQ(calls, twice);

    EXPECT_TRUE(fds->unregister_fd(host, sockets[0]));
    EXPECT_TRUE(fds->unregister_fd(host, pipeFds[0]));
    for (int fd : {sockets[0], sockets[1], pipeFds[0], pipeFds[1]})
        close(fd);
}

}  // namespace
