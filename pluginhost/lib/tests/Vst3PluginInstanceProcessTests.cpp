// VST 3 processing with the project's test bundle through the real module path and the slot of
// the shared audio memory: audio, engine events there and back through the plug-in, parameter
// changes both ways with their sample offsets, MIDI-mapped controllers, latency changes ending in
// a restart request, block results, transport, misbehaviour reported once, a crash and a hang in
// a child process, and an audio thread that allocates nothing after the first block.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "host/PluginAudioContext.h"
#include "plugin/PluginInstance.h"
#include "plugin/PluginIOState.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"
#include "support/AllocationProbe.h"
#include "support/ChildMode.h"
#include "support/ClapProcessFixture.h"
#include "support/Vst3ProcessFixture.h"
#include "Vst3TestPluginModes.h"
#include "vst3/Vst3PluginInstance.h"

namespace zelvor_test {
namespace {

namespace modes = vst3_test_plugin;
using namespace Steinberg::Vst;

constexpr int32_t kFrames = 256;

// The parameter's plug-in index is its place in the plug-in's list.
constexpr uint16_t kGainIndex = 0;
constexpr uint16_t kLatencyIndex = 4;
constexpr uint16_t kTailIndex = 5;
constexpr uint16_t kActionIndex = 7;

PluginParameterChange actionChange(modes::Action action)
{
    return parameterChange(kActionIndex, 0, static_cast<int32_t>(action) / 10.0);
}

class Vst3Process : public testing::Test
{
protected:
    Vst3ProcessFixture fixture{ZELVOR_TEST_VST3_PLUGIN_PATH, modes::kGainId, kFrames};
    modes::Observations& observed = *fixture.observations();
};

TEST_F(Vst3Process, TheGainScalesTheSlotsChannelsInPlace)
{
    for (int32_t i = 0; i < kFrames; ++i) {
        fixture.input(0)[i] = 0.5f;
        fixture.input(1)[i] = -0.25f;
    }
    fixture.setParameterChanges({parameterChange(kGainIndex, 0, 0.25)});  // gain 0.5
    EXPECT_EQ(fixture.process(kFrames), 1);
    EXPECT_FLOAT_EQ(fixture.output(0)[10], 0.25f);
    EXPECT_FLOAT_EQ(fixture.output(1)[kFrames - 1], -0.125f);
    EXPECT_EQ(observed.numSamples, kFrames);
    EXPECT_EQ(observed.numInputs, 1);
    EXPECT_EQ(observed.numOutputs, 1);
    EXPECT_EQ(observed.lastProcessMode, kRealtime);
    // More frames than the context holds: the block stays inside the channel buffers.
    fixture.setParameterChanges({});
    fixture.process(kFrames * 4);
    EXPECT_EQ(observed.numSamples, kFrames);
}

// Engine events go to the plug-in, which sends every event back: each comes out as the engine
// record the format makes of it.
TEST_F(Vst3Process, EngineEventsGoThereAndBackThroughThePlugin)
{
    struct Case
    {
        PluginAudioEvent in;
        const char* out;  // null: nothing comes back
    };
    const Case cases[] = {
        {midiRecord(5, 0x93, 0x40, 0x00), "NoteOn@5 id=-1 ch=3 key=64 v=0.00787402"},
        {midiRecord(6, 0x83, 0x40, 0x40), "NoteOff@6 id=-1 ch=3 key=64 v=0.503937"},
        {midiRecord(7, 0xA1, 60, 127), "NoteExpression@7 id=-1 ch=1 key=60 kind=4 v=1"},
        {noteRecord(PluginAudioEventType::NoteOn, 8, 77, 2, 61, 0.5f), "NoteOn@8 id=-1 ch=2 key=61 v=0.5"},
        {noteRecord(PluginAudioEventType::NoteOff, 9, 77, 2, 61, 0.25f), "NoteOff@9 id=-1 ch=2 key=61 v=0.25"},
        {expressionRecord(10, 1, 60, 0.75f, 4), "NoteExpression@10 id=-1 ch=1 key=60 kind=4 v=0.75"},
        {noteRecord(PluginAudioEventType::NoteOn, 11, 77, 17, 61, 0.5f), nullptr},
        {sysexRecord(12, {0xF0, 1, 0xF7}, 3), nullptr},
        {midiRecord(13, 0xB0, 1, 2), nullptr},
    };
    for (const Case& c : cases) {
        fixture.setInputEvents({c.in});
        fixture.process(kFrames);
        const std::vector<PluginAudioEvent> out = fixture.outputEvents();
        if (c.out == nullptr) {
            EXPECT_TRUE(out.empty()) << describe(c.in);
        } else {
            ASSERT_EQ(out.size(), 1u) << describe(c.in);
            EXPECT_EQ(describe(out[0]), c.out);
        }
    }
    // A note expression finds its key only for a note the plug-in itself has on.
    fixture.setInputEvents({noteRecord(PluginAudioEventType::NoteOn, 0, 1, 0, 60, 0.5f),
                            expressionRecord(1, 0, 60, 0.0f, 1)});
    fixture.process(kFrames);
    const std::vector<PluginAudioEvent> out = fixture.outputEvents();
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(describe(out[1]), "NoteExpression@1 id=-1 ch=0 key=60 kind=1 v=0");
}

TEST_F(Vst3Process, EngineParameterChangesReachThePluginWithTheirOffsetsAndComeBackFromIt)
{
    fixture.setParameterChanges({
        parameterChange(kGainIndex, 10, 0.2),
        parameterChange(kGainIndex, 20, 0.3),
        parameterChange(kGainIndex, 0x8000 | 30, 0.4),  // not shown to the editor, still processed
        parameterChange(kGainIndex, 999, 0.6),          // offset past the block: its last frame
        parameterChange(200, 5, 0.9),                   // no such parameter: skipped
        parameterChange(kTailIndex, 40, 7.0),           // out of range: 1
    });
    fixture.process(kFrames);
    struct Point
    {
        uint32_t id;
        int32_t offset;
        double value;
    };
    const std::vector<Point> expected = {{modes::kGainParameter, 10, 0.2},
                                         {modes::kGainParameter, 20, 0.3},
                                         {modes::kGainParameter, 30, 0.4},
                                         {modes::kGainParameter, kFrames - 1, 0.6},
                                         {modes::kTailParameter, 40, 1.0}};
    ASSERT_EQ(observed.pointCount, static_cast<int32_t>(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(observed.pointIds[i], expected[i].id) << i;
        EXPECT_EQ(observed.pointOffsets[i], expected[i].offset) << i;
        EXPECT_DOUBLE_EQ(observed.pointValues[i], expected[i].value) << i;
    }
    // The plug-in answered on "Echo"; its last point reaches the controller and the engine at
    // the next idle tick.
    fixture.setParameterChanges({});
    fixture.instance().onIdle();
    EXPECT_DOUBLE_EQ(fixture.instance().getParameterNormalizedValue(modes::kEchoParameter), 0.6);
    EXPECT_DOUBLE_EQ(fixture.instance().getParameterNormalizedValue(modes::kGainParameter), 0.6);
}

TEST_F(Vst3Process, MappedMidiControllersBecomeParameterPointsAndFillTheLearnMailbox)
{
    fixture.setInputEvents({midiRecord(3, 0xB0, 7, 127),       // CC 7 -> Gain
                            midiRecord(4, 0xE0, 0x00, 0x40),   // pitch bend -> Tail
                            midiRecord(5, 0xB1, 7, 0)});       // channel 1 is not mapped
    fixture.process(kFrames);
    ASSERT_EQ(observed.pointCount, 2);
    EXPECT_EQ(observed.pointIds[0], modes::kGainParameter);
    EXPECT_EQ(observed.pointOffsets[0], 3);
    EXPECT_DOUBLE_EQ(observed.pointValues[0], 1.0);
    EXPECT_EQ(observed.pointIds[1], modes::kTailParameter);
    EXPECT_NEAR(observed.pointValues[1], 8192.0 / 16383.0, 1e-6);
}

TEST_F(Vst3Process, TheFirstControllerSinceTheLastIdleTickIsHandedToMidiLearn)
{
    observed.learnCount = 0;
    fixture.setInputEvents({midiRecord(0, 0xB2, 21, 5), midiRecord(1, 0xB3, 22, 6)});
    fixture.process(kFrames);
    fixture.process(kFrames);  // while the mailbox is pending, later controllers do not overwrite it
    fixture.setInputEvents({});
    fixture.instance().onIdle();
    fixture.instance().onIdle();  // emptied: nothing more
    ASSERT_EQ(observed.learnCount, 1);
    EXPECT_EQ(observed.learned[0], 2 * 1000 + 21);
    fixture.setInputEvents({midiRecord(0, 0xB0, 7, 5)});  // a mapped controller fills it too
    fixture.process(kFrames);
    fixture.setInputEvents({});
    fixture.instance().onIdle();
    ASSERT_EQ(observed.learnCount, 2);
    EXPECT_EQ(observed.learned[1], 7);
}

TEST_F(Vst3Process, ALatencyChangeOfThePluginEndsInARestartRequest)
{
    fixture.takeNotificationNames();
    fixture.setParameterChanges({parameterChange(kLatencyIndex, 0, 0.5)});
    fixture.process(kFrames);
    fixture.setParameterChanges({});
    // The controller hears the new value at the idle tick and asks for a restart.
    fixture.instance().onIdle();
    fixture.instance().processStateChanges();
    const std::vector<std::string> names = fixture.takeNotificationNames();
    EXPECT_EQ(std::count(names.begin(), names.end(), "RequestRestartProcessingNotification"), 1)
        << testing::PrintToString(names);
    EXPECT_EQ(fixture.instance().getLatency(), 500);
}

TEST_F(Vst3Process, ARestartTakesTheNewLatencyReactivatesThePluginAndProcessingGoesOn)
{
    fixture.setParameterChanges({parameterChange(kLatencyIndex, 0, 0.25)});
    fixture.process(kFrames);
    fixture.setParameterChanges({});
    fixture.instance().onIdle();
    fixture.instance().processStateChanges();
    ASSERT_TRUE(fixture.instance().isRestartCued());
    const int busCalls = observed.busCallCount;
    fixture.restartProcessing();
    EXPECT_FALSE(fixture.instance().isRestartCued());
    EXPECT_EQ(fixture.instance().getIOState()->latency, 250);
    // Activation and the restart step each activate the four buses again.
    EXPECT_EQ(observed.busCallCount, busCalls + 8);
    for (int32_t i = 0; i < kFrames; ++i)
        fixture.input(0)[i] = 1.0f;
    EXPECT_EQ(fixture.process(kFrames), 1);
    EXPECT_FLOAT_EQ(fixture.output(0)[0], 1.0f) << "unity gain after the restart";
}

TEST_F(Vst3Process, BusActivityChangedWhileProcessingAsksForARestart)
{
    fixture.takeNotificationNames();
    fixture.instance().setAudioInputBusActive(1, true);
    fixture.instance().setAudioInputBusActive(1, false);  // back before the restart: still due
    fixture.instance().processStateChanges();
    const std::vector<std::string> names = fixture.takeNotificationNames();
    EXPECT_EQ(std::count(names.begin(), names.end(), "RequestRestartProcessingNotification"), 1)
        << testing::PrintToString(names);
}

TEST_F(Vst3Process, BlockResultsFollowInputTailAndLatency)
{
    struct Case
    {
        double tail;  // parameter value: tail = value x 10000 samples, 1 = infinite
        std::vector<int32_t> silentResults;
    };
    const Case cases[] = {
        {0.1024, {2, 2, 2, 2, 0, 0}},
        {0.0, {0, 0}},
        {1.0, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        fixture.setParameterChanges({parameterChange(kTailIndex, 0, c.tail)});
        EXPECT_EQ(fixture.process(kFrames, true), 1) << "input resets the silence";
        fixture.setParameterChanges({});
        std::vector<int32_t> results;
        for (size_t i = 0; i < c.silentResults.size(); ++i)
            results.push_back(fixture.process(kFrames, false));
        EXPECT_EQ(results, c.silentResults) << c.tail;
        // Without input the first bus is flagged silent (one bit per channel).
        EXPECT_EQ(observed.inputSilenceFlags, 3u);
    }
}

TEST_F(Vst3Process, AnEmptyTransportIsGivenAsValidDefaults)
{
    PluginTransportInfo& transport = fixture.transport();
    transport.tempo = 0.0;
    transport.timeSignatureNumerator = 0;
    transport.timeSignatureDenominator = 4;
    transport.systemTimeNanos = std::numeric_limits<double>::infinity();
    fixture.process(kFrames);
    EXPECT_EQ(observed.tempo, 110.0);
    EXPECT_EQ(observed.contextState & ProcessContext::kTempoValid, 0u);
    EXPECT_EQ(observed.timeSigNumerator, 4);
    EXPECT_EQ(observed.timeSigDenominator, 4);
    EXPECT_EQ(observed.contextState & ProcessContext::kTimeSigValid, 0u);

    transport.tempo = 140.0;
    transport.timeSignatureNumerator = 7;
    transport.timeSignatureDenominator = 8;
    transport.flags = 1u | (1u << 5);  // playing, recording
    fixture.process(kFrames);
    EXPECT_EQ(observed.tempo, 140.0);
    EXPECT_NE(observed.contextState & ProcessContext::kTempoValid, 0u);
    EXPECT_NE(observed.contextState & ProcessContext::kPlaying, 0u);
    EXPECT_NE(observed.contextState & ProcessContext::kRecording, 0u);
    EXPECT_EQ(observed.timeSigNumerator, 7);
}

TEST_F(Vst3Process, AnExceptionOutOfProcessIsReportedOnceAndProcessingGoesOn)
{
    fixture.takeMisbehaviours();
    for (int round = 0; round < 2; ++round) {
        fixture.setParameterChanges({actionChange(modes::kThrowInProcess)});
        fixture.process(kFrames);
    }
    fixture.setParameterChanges({});
    EXPECT_EQ(fixture.takeMisbehaviours(), std::vector<std::string>{"Plugin threw an exception out of process()"});
    EXPECT_EQ(fixture.process(kFrames), 1);
}

TEST_F(Vst3Process, BadOutputEventsAreDroppedOrMendedAndEachKindReportedOnce)
{
    fixture.takeMisbehaviours();
    for (int round = 0; round < 2; ++round) {
        fixture.setParameterChanges({actionChange(modes::kBadOutputEvents)});
        fixture.process(kFrames);
        const std::vector<PluginAudioEvent> out = fixture.outputEvents();
        ASSERT_EQ(out.size(), 2u);
        EXPECT_EQ(describe(out[0]), "NoteOn@0 id=-1 ch=0 key=60 v=0.787402");
        EXPECT_EQ(describe(out[1]), "NoteExpression@0 id=-1 ch=0 key=61 kind=4 v=0.023622");
    }
    fixture.setParameterChanges({});
    const std::vector<std::string> reports = fixture.takeMisbehaviours();
    EXPECT_EQ(reports, (std::vector<std::string>{
                           "the plugin produced an output note on event with an invalid pitch: 200, the pitch must "
                           "be between 0 and 127, droping event",
                           "the plugin produced an output note on event with an invalid velocity: 100.0, the velocity "
                           "must be between 0 and 1",
                           "the plugin produced an output poly pressure event with an invalid pressure: 3.0, the "
                           "pressure must be between 0 and 1"}));
}

TEST_F(Vst3Process, ARestartAskedFromTheAudioThreadIsHandledOnTheMainThread)
{
    fixture.takeNotificationNames();
    fixture.setParameterChanges({actionChange(modes::kRestartFromAudioThread)});
    std::thread audio([&] { fixture.process(kFrames); });
    audio.join();
    fixture.setParameterChanges({});
    fixture.instance().processStateChanges();
    const std::vector<std::string> names = fixture.takeNotificationNames();
    EXPECT_EQ(std::count(names.begin(), names.end(), "RequestRestartProcessingNotification"), 1)
        << testing::PrintToString(names);
}

TEST_F(Vst3Process, AnInstanceThatIsNotProcessingIsNeverCalled)
{
    fixture.context().stopProcessing();
    observed.numSamples = -1;
    EXPECT_EQ(fixture.process(kFrames, true), 1);
    EXPECT_EQ(observed.numSamples, -1);
    fixture.context().startProcessing();
}

// Blocks on an audio thread of their own with events and parameter changes going in and coming
// back: after the first block the thread asks the heap for nothing.
TEST_F(Vst3Process, TheAudioThreadAllocatesNothingAfterTheFirstBlock)
{
    fixture.setInputEvents({noteRecord(PluginAudioEventType::NoteOn, 0, 1, 0, 60, 0.8f),
                            midiRecord(16, 0xB0, 7, 100), expressionRecord(32, 0, 60, 0.5f, 1),
                            sysexRecord(48, {0xF0, 1, 0xF7}, 3),
                            noteRecord(PluginAudioEventType::NoteOff, 200, 1, 0, 60, 0.0f)});
    fixture.setParameterChanges({parameterChange(kGainIndex, 5, 0.5), parameterChange(kTailIndex, 9, 0.1)});
    std::size_t allocations = SIZE_MAX;
    size_t lastCount = 0;
    std::thread audio([&] {
        fixture.process(kFrames, true);
        wire_test::AllocationProbe::countAllocationsOnThisThread();
        const std::size_t before = wire_test::AllocationProbe::countedAllocations();
        for (int block = 0; block < 200; ++block)
            fixture.process(kFrames, block % 2 == 0);
        allocations = wire_test::AllocationProbe::countedAllocations() - before;
        lastCount = fixture.outputEvents().size();
    });
    audio.join();
    EXPECT_EQ(0u, allocations);
    EXPECT_EQ(3u, lastCount) << "note on, expression, note off come back";
}

// The extension interfaces: presentation latency passed when it changes (again after every
// activation), transport values and flags passed when they change, gain reduction per block.
TEST(Vst3ProcessExtensions, PresentationLatencyTransportStateAndGainReachThePluginAndTheEngine)
{
    Vst3ProcessFixture fixture(ZELVOR_TEST_VST3_PLUGIN_PATH, modes::kExtensionsId, kFrames);
    modes::Observations& observed = *fixture.observations();
    observed.latencyCallCount = 0;
    observed.transportCallCount = 0;
    PluginTransportInfo& transport = fixture.transport();
    transport.inputLatency = 100;
    transport.outputLatency = 200;
    transport.vendorExtensionFirst = -1;
    transport.vendorExtensionSecond = -1;
    fixture.process(kFrames);
    fixture.process(kFrames);  // unchanged: no calls
    const std::vector<int32_t> latencies(observed.latencyCalls, observed.latencyCalls + observed.latencyCallCount);
    EXPECT_EQ(latencies, (std::vector<int32_t>{(kInput << 24) | 100, (kOutput << 24) | 200}));

    // After a deactivation and activation the latencies are passed again.
    fixture.context().stopProcessing();
    fixture.instance().deactivate();
    fixture.instance().activate();
    fixture.context().startProcessing();
    fixture.process(kFrames);
    EXPECT_EQ(observed.latencyCallCount, 4);

    struct Step
    {
        int16_t valueA;
        int16_t valueB;
        uint32_t flags;
        std::vector<int32_t> calls;
    };
    const Step steps[] = {
        {5, 9, 0, {1005}},                    // value A wins over value B
        {-1, 7, 1u << 8, {2007, 3001}},       // value B; flag A set
        {-1, -1, 1u << 8, {}},                // nothing changed, no value
        {-1, -1, 1u << 7, {3000, 4001}},      // flag A cleared, flag B set
    };
    for (const Step& step : steps) {
        observed.transportCallCount = 0;
        transport.vendorExtensionFirst = step.valueA;
        transport.vendorExtensionSecond = step.valueB;
        transport.flags = step.flags;
        fixture.process(kFrames);
        const std::vector<int32_t> calls(observed.transportCalls,
                                         observed.transportCalls + observed.transportCallCount);
        EXPECT_EQ(calls, step.calls) << step.valueA << " " << step.valueB << " " << step.flags;
        const std::vector<PluginAudioEvent> out = fixture.outputEvents();
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].type, static_cast<int16_t>(PluginAudioEventType::GainAdjustment));
        double decibels = 0;
        std::memcpy(&decibels, reinterpret_cast<const uint8_t*>(&out[0]) + 8, sizeof(decibels));
        EXPECT_EQ(decibels, modes::kGainReductionDb);
    }
}

// ---- Plug-ins that end the process: only the child dies -----------------------------------

constexpr int kReturned = 3;

// Child side: one block whose list C runs the action argv[0]; prints a line right before the
// block and answers kReturned when the block came back.
ZELVOR_CHILD_MODE(vst3ProcessAction)
{
    if (argc < 1)
        return 2;
    Vst3ProcessFixture child(ZELVOR_TEST_VST3_PLUGIN_PATH, modes::kGainId, kFrames);
    child.setParameterChanges({actionChange(static_cast<modes::Action>(std::atoi(argv[0])))});
    const char line[] = "processing\n";
    if (write(STDOUT_FILENO, line, sizeof(line) - 1) < 0)
        return 2;
    child.process(kFrames);
    return kReturned;
}

TEST(Vst3ProcessChild, APluginThatCrashesTakesOnlyItsProcess)
{
    const int crash =
        ChildMode::runAndWait(ChildMode::commandFor("vst3ProcessAction", {std::to_string(modes::kCrashInProcess)}));
    EXPECT_NE(0, crash);
    EXPECT_NE(kReturned, crash);
    EXPECT_EQ(kReturned,
              ChildMode::runAndWait(ChildMode::commandFor("vst3ProcessAction", {std::to_string(modes::kNoAction)})));
}

TEST(Vst3ProcessChild, APluginThatHangsIsStillInsideProcessWhenKilled)
{
    int ends[2];
    ASSERT_EQ(0, pipe(ends));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(ends[1], STDOUT_FILENO);
        close(ends[0]);
        auto command = ChildMode::commandFor("vst3ProcessAction", {std::to_string(modes::kHangInProcess)});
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

}  // namespace
}  // namespace zelvor_test
