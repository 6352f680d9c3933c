// Processing blocks of real CLAP plug-ins loaded with dlopen (the project's test plug-in and
// the zam plug-ins) through the host's audio context over one shared-memory slot: events from
// the engine's lists to the plug-in and back, the audio in place, the block length, output that
// breaks the rules (reported once, the host goes on), the audio thread's allocations, and
// plug-ins that crash or hang (in a child process).

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <thread>

#include "clap/ClapNativeAudioContext.h"
#include "clap/ClapPlugin.h"
#include "clap/ClapPluginInstance.h"
#include "clap/abi/ext/State.h"
#include "host/PluginAudioContext.h"
#include "host/RemotePluginAudioContext.h"
#include "plugin/PluginIOState.h"
#include "pluginhost/testplugins/clap/TestPluginModes.h"
#include "support/AllocationProbe.h"
#include "support/ChildMode.h"
#include "support/ClapProcessFixture.h"
#include "support/ZamPluginFiles.h"

using namespace zelvor_test;
using namespace zelvor::testplugin;

namespace {

constexpr int32_t kFrames = 256;

std::vector<std::string> described(const std::vector<PluginAudioEvent>& records)
{
    std::vector<std::string> result;
    for (const PluginAudioEvent& record : records)
        result.push_back(describe(record));
    return result;
}

PluginAudioEvent actionRecord(int action, int16_t offset = 0)
{
    return midiRecord(offset, kActionStatus, kActionController, static_cast<uint8_t>(action));
}

class ClapProcess : public ::testing::Test
{
protected:
    ClapProcessFixture fixture{ZELVOR_TEST_CLAP_PLUGIN_PATH, kGainId, kFrames};
};

// The test plug-in echoes note, expression and MIDI events: what the engine sent comes back
// through both conversions.
TEST_F(ClapProcess, EngineEventsReachThePluginAndItsEventsReachTheEngine)
{
    const std::vector<uint8_t> bytes = {0xF0, 0x43, 0x12, 0xF7};
    struct Case {
        const char* name;
        PluginAudioEvent record;
        const char* back;  // null: nothing comes back
    };
    const std::vector<Case> cases = {
        {"midi note-on velocity 0", midiRecord(3, 0x93, 0x40, 0x00), "NoteOn@3 id=-1 ch=3 key=64 v=0"},
        {"midi note-off", midiRecord(4, 0x82, 0x30, 0x7F), "NoteOff@4 id=-1 ch=2 key=48 v=1"},
        {"midi controller", midiRecord(5, 0xB0, 0x07, 0x64), "Midi@5 b0 7 64"},
        {"note-on", noteRecord(PluginAudioEventType::NoteOn, 6, 42, 1, 60, 0.5f),
         "NoteOn@6 id=-1 ch=1 key=60 v=0.5"},
        {"choke everything", noteRecord(PluginAudioEventType::NoteChoke, 7, 3, -1, -1, 0),
         "NoteChoke@7 id=-1 ch=-1 key=-1"},
        {"volume 2 is clamped to 4 and comes back as its cube root",
         expressionRecord(8, 0, 60, 2.0f, 0), "NoteExpression@8 id=-1 ch=0 key=60 kind=0 v=1.5874"},
        {"pan", expressionRecord(9, 0, 60, -0.5f, 1), "NoteExpression@9 id=-1 ch=0 key=60 kind=1 v=-0.5"},
        {"sysex", sysexRecord(10, bytes, 4), "SysEx@10 n=4 f0 43 12 f7"},
        {"sysex count past its field", sysexRecord(11, {0xF0, 1, 2}, 200),
         "SysEx@11 n=16 f0 1 2 0 0 0 0 0 0 0 0 0 0 0 0 0"},
        {"note-on key out of range", noteRecord(PluginAudioEventType::NoteOn, 0, 1, 0, 300, 1), nullptr},
        {"unknown expression kind", expressionRecord(0, 0, 60, 0.5f, 77), nullptr},
        {"send count is the host's", typedRecord(12, 0), nullptr},
        {"offset past the block", midiRecord(999, 0xB1, 1, 2), "Midi@255 b1 1 2"},
        {"negative offset", midiRecord(-5, 0xB1, 1, 2), "Midi@0 b1 1 2"},
    };
    for (const Case& c : cases) {
        fixture.setInputEvents({c.record});
        EXPECT_EQ(1, fixture.process(kFrames)) << c.name;
        const auto back = described(fixture.outputEvents());
        if (c.back == nullptr)
            EXPECT_TRUE(back.empty()) << c.name << ": " << (back.empty() ? "" : back[0]);
        else
            EXPECT_EQ(std::vector<std::string>{c.back}, back) << c.name;
    }
    EXPECT_TRUE(fixture.takeMisbehaviours().empty());
}

TEST_F(ClapProcess, ListCountsFromTheEngineAreBoundedAndUnknownParametersDropped)
{
    const int32_t counts[] = {-1, INT32_MIN, 1 << 30};
    for (int32_t count : counts) {
        fixture.setInputEvents({});
        std::memcpy(reinterpret_cast<uint8_t*>(fixture.context().getInputEvents()) -
                        plugin_audio_slot::kInputEventsOffset + plugin_audio_slot::kInputEventCountOffset,
                    &count, sizeof(count));
        EXPECT_EQ(1, fixture.process(kFrames)) << count;
    }
    fixture.setInputEvents({});
    fixture.setParameterChanges({parameterChange(65535, 0, 0.5), parameterChange(40000, 3, 1.0, true)});
    EXPECT_EQ(1, fixture.process(kFrames));
    EXPECT_TRUE(fixture.outputEvents().empty());
}

TEST_F(ClapProcess, TheBlockHasTheEnginesFrameCountAtMostTheMaximum)
{
    for (int32_t channel = 0; channel < 2; ++channel) {
        for (int32_t i = 0; i < 1024; ++i) {
            fixture.input(channel)[i] = 0.25f;
            fixture.output(channel)[i] = -7.0f;
        }
    }
    fixture.setInputEvents({});
    fixture.process(100);
    for (int32_t channel = 0; channel < 2; ++channel) {
        EXPECT_FLOAT_EQ(0.25f, fixture.output(channel)[0]);
        EXPECT_FLOAT_EQ(0.25f, fixture.output(channel)[99]);
        EXPECT_FLOAT_EQ(-7.0f, fixture.output(channel)[100]) << "past the engine's frames";
    }
    fixture.process(5000);
    for (int32_t channel = 0; channel < 2; ++channel) {
        EXPECT_FLOAT_EQ(0.25f, fixture.output(channel)[kFrames - 1]);
        EXPECT_FLOAT_EQ(-7.0f, fixture.output(channel)[kFrames]) << "past the maximum";
    }
}

// Sets parameter values through the test plug-in's own state (values the host's parameter
// list is not needed for).
bool loadValues(const clap_plugin* plugin, const std::vector<std::pair<uint32_t, double>>& values)
{
    const auto* state = static_cast<const clap_plugin_state*>(plugin->get_extension(plugin, CLAP_EXT_STATE));
    if (state == nullptr)
        return false;
    struct Stream {
        std::vector<uint8_t> bytes;
        size_t at = 0;
    } stream;
    auto append = [&](const void* data, size_t size) {
        const auto* p = static_cast<const uint8_t*>(data);
        stream.bytes.insert(stream.bytes.end(), p, p + size);
    };
    const uint32_t version = kStateVersion, count = static_cast<uint32_t>(values.size());
    append("ZTPS", 4);
    append(&version, 4);
    append(&count, 4);
    for (const auto& [id, value] : values) {
        append(&id, 4);
        append(&value, 8);
    }
    clap_istream in{&stream, [](const clap_istream* s, void* buffer, uint64_t size) -> int64_t {
                        auto* data = static_cast<Stream*>(s->ctx);
                        const size_t n = std::min<size_t>(size, data->bytes.size() - data->at);
                        std::memcpy(buffer, data->bytes.data() + data->at, n);
                        data->at += n;
                        return static_cast<int64_t>(n);
                    }};
    return state->load(plugin, &in);
}

// The gain set, the block shows it in the slot's output channels.
TEST_F(ClapProcess, ThePluginsGainIsAppliedToTheSlotsChannels)
{
    ASSERT_TRUE(loadValues(fixture.instance().getClapPlugin(), {{kParamGain, 20.0 * std::log10(0.5)}}));

    for (int32_t i = 0; i < kFrames; ++i) {
        fixture.input(0)[i] = std::sin(0.1f * i);
        fixture.input(1)[i] = 0.8f;
    }
    fixture.setInputEvents({});
    EXPECT_EQ(1, fixture.process(kFrames));
    for (int32_t i = 0; i < kFrames; ++i) {
        EXPECT_NEAR(0.5f * std::sin(0.1f * i), fixture.output(0)[i], 1e-6) << i;
        EXPECT_NEAR(0.4f, fixture.output(1)[i], 1e-6) << i;
    }
}

// A plug-in with gain-adjustment metering: every block carries its value as the first record of
// list B; a NaN (the test plug-in's answer while bypassed) carries none. The plug-in without
// the extension never sends one.
TEST(ClapProcessMetering, TheGainAdjustmentTravelsWithTheBlock)
{
    ClapProcessFixture metering(ZELVOR_TEST_CLAP_PLUGIN_PATH, kMeteringId, kFrames);
    const struct { double gain; double bypass; bool carried; } cases[] = {
        {0.0, 0.0, true},
        {-7.5, 0.0, true},
        {-7.5, 1.0, false},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(loadValues(metering.instance().getClapPlugin(),
                               {{kParamGain, c.gain}, {kParamBypass, c.bypass}}));
        metering.setInputEvents({midiRecord(3, 0xB0, 1, 2)});
        metering.process(kFrames);
        const auto records = metering.outputEvents();
        ASSERT_EQ(c.carried ? 2u : 1u, records.size()) << c.gain << " " << c.bypass;
        if (c.carried) {
            EXPECT_EQ(int16_t(PluginAudioEventType::GainAdjustment), records[0].type);
            EXPECT_EQ(0, records[0].sampleOffset);
            double decibels;
            std::memcpy(&decibels, records[0].payload, sizeof(decibels));
            EXPECT_DOUBLE_EQ(c.gain, decibels);
        }
        EXPECT_EQ("Midi@3 b0 1 2", describe(records.back()));
    }
}

TEST_F(ClapProcess, UnsortedOutputIsReportedOnceAndRaisedToItsPredecessor)
{
    fixture.setInputEvents({actionRecord(kActionUnsortedEvents, 0)});
    fixture.process(kFrames);
    const auto records = fixture.outputEvents();
    ASSERT_EQ(3u, records.size());
    EXPECT_EQ(10, records[0].sampleOffset);
    EXPECT_EQ(10, records[1].sampleOffset);
    EXPECT_EQ(20, records[2].sampleOffset);
    EXPECT_EQ(std::vector<std::string>{"Plugin produced output events which are not sorted: 5 came after 10"},
              fixture.takeMisbehaviours());

    fixture.process(kFrames);
    EXPECT_EQ(3u, fixture.outputEvents().size());
    EXPECT_TRUE(fixture.takeMisbehaviours().empty()) << "one report per instance";
}

TEST_F(ClapProcess, OutputEventsTheHostCannotTakeAreRefusedAndTheRestArrives)
{
    struct Case {
        const char* name;
        int action;
        size_t records;
    };
    const Case cases[] = {
        // The note claiming 2048 bytes is refused, the normal one behind it arrives.
        {"oversized event", kActionOversizedEvent, 1},
        {"more events than the offsets reserved", kActionManyEvents, kManyEventsCount},
        // The list is rebuilt around the SysEx payload; every event keeps its place.
        {"sysex, then more bytes than the arena", kActionSysexThenFlood, 1 + kFloodEventCount},
    };
    for (const Case& c : cases) {
        fixture.setInputEvents({actionRecord(c.action, 2)});
        EXPECT_EQ(1, fixture.process(kFrames)) << c.name;
        const auto records = fixture.outputEvents();
        ASSERT_EQ(c.records, records.size()) << c.name;
        if (c.action == kActionOversizedEvent) {
            EXPECT_EQ("NoteOn@2 id=-1 ch=0 key=60 v=1", describe(records[0]));
        }
        if (c.action == kActionSysexThenFlood) {
            EXPECT_EQ("SysEx@2 n=16 f0 7d 1 2 3 4 5 6 7 8 9 a b c d f7", describe(records[0]));
            EXPECT_EQ("NoteOn@2 id=-1 ch=0 key=0 v=1", describe(records[1]));
            EXPECT_EQ("NoteOn@2 id=-1 ch=0 key=103 v=1", describe(records.back()));
        }
    }
    EXPECT_TRUE(fixture.takeMisbehaviours().empty());
}

// Five floods in one block are more events than list B holds: it is filled, the rest dropped.
TEST_F(ClapProcess, OutputBeyondListBIsDropped)
{
    std::vector<PluginAudioEvent> floods(5, actionRecord(kActionSysexThenFlood, 1));
    fixture.setInputEvents(floods);
    EXPECT_EQ(1, fixture.process(kFrames));
    const auto records = fixture.outputEvents();
    ASSERT_EQ(static_cast<size_t>(plugin_audio_slot::kOutputEventCapacity), records.size());
    EXPECT_EQ("SysEx@1 n=16 f0 7d 1 2 3 4 5 6 7 8 9 a b c d f7", describe(records[1001]));
    EXPECT_TRUE(fixture.takeMisbehaviours().empty());
}

TEST_F(ClapProcess, AnExceptionOutOfProcessIsReportedAndTheHostGoesOn)
{
    fixture.setInputEvents({actionRecord(kActionThrow)});
    EXPECT_EQ(0, fixture.process(kFrames));
    EXPECT_EQ(std::vector<std::string>{"Plugin threw an exception out of process()"},
              fixture.takeMisbehaviours());
    EXPECT_EQ(1, fixture.process(kFrames, true)) << "the first flag answers 1 whatever the plug-in did";
    fixture.setInputEvents({midiRecord(1, 0xB0, 1, 2)});
    EXPECT_EQ(1, fixture.process(kFrames));
    EXPECT_EQ(std::vector<std::string>{"Midi@1 b0 1 2"}, described(fixture.outputEvents()));
}

TEST_F(ClapProcess, StartStopAndResetReachThePlugin)
{
    PluginAudioContext& context = fixture.context();
    context.stopProcessing();
    EXPECT_EQ(PluginInstance::Active, fixture.instance().getActivationState());
    context.clearBuffers();
    context.startProcessing();
    EXPECT_EQ(PluginInstance::Processing, fixture.instance().getActivationState());
    fixture.setInputEvents({});
    EXPECT_EQ(1, fixture.process(kFrames));
}

// CLAP allows process() only between start_processing and stop_processing of an active
// plug-in. A block for an instance that is not processing never reaches the plug-in: it is
// answered 0 (a block that could not be processed, whatever the first flag), and the slot's
// output channels and list B are left as they were. A start command for an instance that is
// not active starts nothing.
TEST(ClapProcessOutsideStartAndStop, ABlockOfAnInstanceThatIsNotProcessingNeverReachesThePlugin)
{
    struct Case {
        const char* name;
        void (*prepare)(ClapProcessFixture&);
        PluginInstance::ActivationState state;
    };
    const Case cases[] = {
        {"stopped", [](ClapProcessFixture& f) { f.context().stopProcessing(); }, PluginInstance::Active},
        {"stopped twice", [](ClapProcessFixture& f) {
             f.context().stopProcessing();
             f.context().stopProcessing();
         },
         PluginInstance::Active},
        {"deactivated", [](ClapProcessFixture& f) {
             f.context().stopProcessing();
             f.instance().deactivate();
         },
         PluginInstance::Inactive},
        {"deactivated, then a start command", [](ClapProcessFixture& f) {
             f.context().stopProcessing();
             f.instance().deactivate();
             f.context().startProcessing();
         },
         PluginInstance::Inactive},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClapProcessFixture fixture(ZELVOR_TEST_CLAP_PLUGIN_PATH, kGainId, kFrames);
        c.prepare(fixture);
        EXPECT_EQ(c.state, fixture.instance().getActivationState());
        for (int32_t i = 0; i < kFrames; ++i) {
            fixture.input(0)[i] = 0.5f;
            fixture.output(0)[i] = 7.0f;
        }
        // The gain would echo the note to list B and copy the input to the output.
        fixture.setInputEvents({noteRecord(PluginAudioEventType::NoteOn, 0, 1, 0, 60, 0.8f)});
        EXPECT_EQ(0, fixture.process(kFrames, true));
        EXPECT_EQ(0, fixture.process(kFrames, false));
        EXPECT_TRUE(fixture.outputEvents().empty());
        int32_t untouched = 0;
        for (int32_t i = 0; i < kFrames; ++i)
            untouched += fixture.output(0)[i] == 7.0f;
        EXPECT_EQ(kFrames, untouched);
    }
}

// The engine's parameter changes are converted on the audio thread with the parameter records
// of the last activation, while the main thread reads the plug-in's parameter info again (the
// plug-in asked for an info rescan): the two never share a record, which ThreadSanitizer
// checks. The records the audio thread uses are renewed only while it does not run (restart).
TEST_F(ClapProcess, AnInfoRescanWhileProcessingLeavesTheAudioThreadsRecordsAlone)
{
    const auto& hostParams =
        *static_cast<const clap_host_params*>(ClapPluginInstance::parametersHostExtension(CLAP_EXT_PARAMS));
    ClapPluginInstance& instance = fixture.instance();
    fixture.setInputEvents({});
    fixture.setParameterChanges({parameterChange(0, 5, 0.25), parameterChange(1, 9, 1.0)});
    std::atomic<bool> done{false};
    std::thread audio([&] {
        fixture.process(kFrames, true);
        for (int block = 0; block < 400; ++block)
            fixture.process(kFrames);
        done = true;
    });
    int rescans = 0;
    while (!done || rescans == 0) {
        hostParams.rescan(instance.getClapHost(), CLAP_PARAM_RESCAN_INFO);
        instance.processStateChanges();
        fixture.takeMisbehaviours();
        ++rescans;
    }
    audio.join();
    EXPECT_GT(rescans, 0);
    EXPECT_TRUE(fixture.takeMisbehaviours().empty());
}

// Buses of several channels each, and a direction without buses: every bus's data32 starts at
// its first channel in the context's pointer array, which points into the attached slot.
TEST_F(ClapProcess, EachBusSeesItsOwnChannelsOfTheSlot)
{
    using base::core::SmartPtr;
    PluginIOState state;
    state.inputBuses = {SmartPtr<PluginAudioBus>(new PluginAudioBus(base::core::String("a"), 0, 2, true)),
                        SmartPtr<PluginAudioBus>(new PluginAudioBus(base::core::String("b"), 2, 1, false)),
                        SmartPtr<PluginAudioBus>(new PluginAudioBus(base::core::String("c"), 3, 3, false))};
    SmartPtr<PluginAudioContext> context(new RemotePluginAudioContext(fixture.instance(), kFrames, state));
    state.audioContext = context;
    fixture.instance().createNativeAudioContext(state);
    auto* native = dynamic_cast<ClapNativeAudioContext*>(context->getNativeContext());
    ASSERT_NE(nullptr, native);
    ASSERT_TRUE(context->attachToThread(0));
    const clap_process& block = native->getProcess();
    ASSERT_EQ(3u, block.audio_inputs_count);
    EXPECT_EQ(0u, block.audio_outputs_count);
    EXPECT_EQ(nullptr, block.audio_outputs);
    EXPECT_EQ(static_cast<uint32_t>(kFrames), block.frames_count);
    EXPECT_EQ(&native->getTransport(), block.transport);
    const uint32_t channels[] = {2, 1, 3};
    const int32_t first[] = {0, 2, 3};
    for (int bus = 0; bus < 3; ++bus) {
        EXPECT_EQ(channels[bus], block.audio_inputs[bus].channel_count);
        EXPECT_EQ(nullptr, block.audio_inputs[bus].data64);
        for (uint32_t c = 0; c < channels[bus]; ++c)
            EXPECT_EQ(fixture.input(first[bus] + static_cast<int32_t>(c)), block.audio_inputs[bus].data32[c])
                << bus << "/" << c;
    }
    state.audioContext = nullptr;
}

// Blocks of the test plug-in on an audio thread of their own, with notes and MIDI going in and
// coming back: after the first block, the thread asks the heap for nothing.
TEST_F(ClapProcess, TheAudioThreadAllocatesNothingAfterTheFirstBlock)
{
    fixture.setInputEvents({noteRecord(PluginAudioEventType::NoteOn, 0, 1, 0, 60, 0.8f),
                            midiRecord(16, 0xB0, 7, 100), expressionRecord(32, 0, 60, 0.5f, 1),
                            sysexRecord(48, {0xF0, 1, 0xF7}, 3),
                            noteRecord(PluginAudioEventType::NoteOff, 200, 1, 0, 60, 0.0f)});
    fixture.setParameterChanges({parameterChange(0, 5, 0.5)});
    std::size_t allocations = SIZE_MAX;
    size_t lastCount = 0;
    std::thread audio([&] {
        fixture.process(kFrames, true);
        wire_test::AllocationProbe::countAllocationsOnThisThread();
        const std::size_t before = wire_test::AllocationProbe::countedAllocations();
        for (int block = 0; block < 200; ++block)
            fixture.process(kFrames);
        allocations = wire_test::AllocationProbe::countedAllocations() - before;
        lastCount = fixture.outputEvents().size();
    });
    audio.join();
    EXPECT_EQ(0u, allocations);
    EXPECT_EQ(5u, lastCount);
}

// ---- Plug-ins that end the process: only the child dies -----------------------------------

constexpr int kReturned = 3;

// Child side: processes one block whose list A carries the action (argv[0]); prints a line
// right before the block and answers kReturned when the block came back.
ZELVOR_CHILD_MODE(clapProcessAction)
{
    if (argc < 1)
        return 2;
    ClapProcessFixture child(ZELVOR_TEST_CLAP_PLUGIN_PATH, kGainId, kFrames);
    child.setInputEvents({actionRecord(std::atoi(argv[0]))});
    const char line[] = "processing\n";
    if (write(STDOUT_FILENO, line, sizeof(line) - 1) < 0)
        return 2;
    child.process(kFrames);
    return kReturned;
}

TEST(ClapProcessChild, APluginThatCrashesTakesOnlyItsProcess)
{
    const int crash = ChildMode::runAndWait(
        ChildMode::commandFor("clapProcessAction", {std::to_string(kActionCrash)}));
    EXPECT_NE(0, crash);
    EXPECT_NE(kReturned, crash);
    EXPECT_EQ(kReturned, ChildMode::runAndWait(ChildMode::commandFor(
                             "clapProcessAction", {std::to_string(kActionNone)})));
}

TEST(ClapProcessChild, APluginThatHangsIsStillInsideProcessWhenKilled)
{
    int ends[2];
    ASSERT_EQ(0, pipe(ends));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(ends[1], STDOUT_FILENO);
        close(ends[0]);
        auto command = ChildMode::commandFor("clapProcessAction", {std::to_string(kActionHang)});
        std::vector<char*> argv;
        for (auto& arg : command)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(ends[1]);
    std::string output;
    char buffer[64];
    while (output.find("processing\n") == std::string::npos) {
        const ssize_t count = read(ends[0], buffer, sizeof(buffer));
        if (count <= 0)
            break;
        output.append(buffer, static_cast<size_t>(count));
    }
    close(ends[0]);
    EXPECT_NE(std::string::npos, output.find("processing\n")) << output;
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child returned on its own";
}

// ---- Third-party plug-ins --------------------------------------------------------------------

// Starts this binary in a child mode and collects what it writes to standard output.
int runCapturing(const std::vector<std::string>& command, std::string& output)
{
    int ends[2];
    if (pipe(ends) != 0)
        return -1;
    const pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        dup2(ends[1], STDOUT_FILENO);
        close(ends[0]);
        // Some of these plug-ins leak in their own code (unknown module frames once unloaded);
        // the leak checker judges the host's code in the tests that use our own plug-in.
        const char* options = getenv("ASAN_OPTIONS");
        const std::string withoutLeaks = std::string(options ? options : "") + ":detect_leaks=0";
        setenv("ASAN_OPTIONS", withoutLeaks.c_str(), 1);
        std::vector<std::string> arguments = command;
        std::vector<char*> argv;
        for (auto& arg : arguments)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(ends[1]);
    char buffer[256];
    for (ssize_t count; (count = read(ends[0], buffer, sizeof(buffer))) > 0;)
        output.append(buffer, static_cast<size_t>(count));
    close(ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

constexpr int kZamBlocks = 86;

// Child side: every plug-in of one module (argv[0]) processes a 440 Hz sine in blocks of 256
// frames; for each the child prints "<id> blocks <n> finite <0|1>" before the instance is shut
// down. With a second argument the engine's transport block is left all zero.
ZELVOR_CHILD_MODE(clapProcessSine)
{
    if (argc < 1)
        return 2;
    std::vector<base::core::String> ids;
    {
        base::core::SmartPtr<ClapPlugin> module(new ClapPlugin(nullptr, base::core::String(argv[0])));
        module->load();
        ids = module->listPluginIds();
    }
    for (const auto& id : ids) {
        ClapProcessFixture zam(argv[0], id.toUtf8(), kFrames);
        if (argc > 1)
            zam.transport() = PluginTransportInfo{};
        const int32_t inputs = zam.context().getInputChannelCount();
        const int32_t outputs = zam.context().getOutputChannelCount();
        double phase = 0;
        bool finite = outputs > 0;
        int processed = 0;
        for (int block = 0; block < kZamBlocks; ++block) {
            for (int32_t i = 0; i < kFrames; ++i, phase += 2 * M_PI * 440 / 48000)
                for (int32_t c = 0; c < inputs; ++c)
                    zam.input(c)[i] = 0.5f * static_cast<float>(std::sin(phase));
            zam.setInputEvents({});
            if (zam.process(kFrames, block == 0) == 0)
                break;
            for (int32_t c = 0; c < outputs; ++c)
                for (int32_t i = 0; i < kFrames; ++i)
                    finite = finite && std::isfinite(zam.output(c)[i]);
            ++processed;
        }
        const std::string line = id.toUtf8() + " blocks " + std::to_string(processed) + " finite " +
                                 std::to_string(finite ? 1 : 0) + "\n";
        if (write(STDOUT_FILENO, line.data(), line.size()) < 0)
            return 2;
    }
    return 0;
}

size_t countOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// Each module runs in a child, so one plug-in that fails cannot take the others with it, and
// their own leaks stay out of this process. The plug-ins of this family call the host's
// clap.latency unchecked when they are deactivated: their shutdown is only judged where the
// host offers that extension.
TEST(ClapProcessZam, EveryPluginProcessesASineWithoutError)
{
    // zam-plugins' modules only: the folder may hold any other package's.
    const std::vector<std::string> modules = zelvor_test::zamPluginFiles("/usr/lib/clap", ".clap");
    if (modules.empty())
        GTEST_SKIP() << "zam-plugins are not installed";
    bool hostHasLatency;
    {
        ClapProcessFixture probe(ZELVOR_TEST_CLAP_PLUGIN_PATH, kGainId, kFrames);
        const clap_host* host = probe.instance().getClapHost();
        hostHasLatency = host->get_extension(host, "clap.latency") != nullptr;
    }
    size_t plugins = 0;
    for (const std::string& module : modules) {
        std::string output;
        const int code = runCapturing(ChildMode::commandFor("clapProcessSine", {module}), output);
        const std::string name = zelvor_test::zamPluginFileName(module);
        const size_t good = countOf(output, " blocks 86 finite 1\n");
        EXPECT_GE(good, 1u) << name << ": " << output;
        EXPECT_EQ(countOf(output, " blocks "), good) << name << ": " << output;
        if (hostHasLatency) {
            EXPECT_EQ(0, code) << name;
        }
        plugins += good;
    }
    EXPECT_GE(plugins, 17u);
}

// A transport block the engine left empty announces neither tempo nor time signature: a delay
// that divides by them keeps running.
TEST(ClapProcessZam, AnEmptyTransportBlockDoesNotStopATempoSyncedDelay)
{
    const std::string module = "/usr/lib/clap/ZamDelay.clap";
    if (!std::filesystem::exists(module))
        GTEST_SKIP() << "ZamDelay is not installed";
    std::string output;
    runCapturing(ChildMode::commandFor("clapProcessSine", {module, "empty"}), output);
    EXPECT_NE(std::string::npos, output.find(" blocks 86 finite 1\n")) << output;
}

}  // namespace
