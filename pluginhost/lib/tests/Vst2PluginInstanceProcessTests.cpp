// One processed block of a VST 2 instance against the project's test plug-in (dlopen), with the
// slot's shared memory filled as the engine fills it: time information, parameter changes, list A
// as VST 2 events, MIDI output into list B, the accumulating routine, the tail decision, a
// plug-in that throws, and no allocation on the audio thread.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/core/Exception.h"
#include "host/PluginAudioContext.h"
#include "support/AllocationProbe.h"
#include "support/ClapProcessFixture.h"
#include "support/Vst2TestSupport.h"
#include "vst2/Vst2EventBuffer.h"
#include "vst2/Vst2PluginApi.h"

namespace zelvor_test {
namespace {

using namespace zelvor::testvst2;
using namespace vst2;

// Frames per block in every test below; the fixture is also created with this block size.
constexpr int32_t kBlock = 256;

struct Vst2Process : ClapProcessFixture
{
    // The plug-in id is passed as its decimal text; the path defaults to the test shell module.
    explicit Vst2Process(int32_t id, const char* path = ZELVOR_TEST_VST2_SHELL_PATH)
        : ClapProcessFixture(Vst2PluginApi::getInstance(), path, std::to_string(id), kBlock)
    {
    }
    // The fixture's instance is created through Vst2PluginApi, which is what this static_cast
    // relies on.
    Vst2PluginInstance& vst2() const { return static_cast<Vst2PluginInstance&>(pluginInstance()); }
    const Probe& probe() const { return probeOf(vst2()); }
};

TEST(Vst2PluginInstanceProcess, TheGainProcessesTheSlotChannels)
{
    Vst2Process fixture(kGainId);
    // Channel 0 gets 0.25 and channel 1 gets 0.5, so each output shows which input reached it.
    for (int32_t c = 0; c < 2; ++c)
        for (int32_t i = 0; i < kBlock; ++i)
            fixture.input(c)[i] = 0.25f * static_cast<float>(c + 1);
    fixture.process(kBlock, true);
    EXPECT_EQ(fixture.output(0)[10], 0.25f);  // gain 0.5 -> x1
    EXPECT_EQ(fixture.output(1)[255], 0.5f);
    EXPECT_EQ(fixture.probe().lastFrames, kBlock);
    EXPECT_EQ(fixture.probe().processLevelInProcess, kVstProcessLevelRealtime);
    // Frame count 0 calls nothing.
    const int32_t calls = fixture.probe().processCalls;
    fixture.process(0);
    // A block of zero frames reaches neither process routine.
    EXPECT_EQ(fixture.probe().processCalls, calls);
}

TEST(Vst2PluginInstanceProcess, TimeInformationFollowsTheTransport)
{
    Vst2Process fixture(kGainId);
    struct Case
    {
        double tempo;
        uint16_t numerator, denominator;
        uint32_t flags;
        double expectedTempo;
        int32_t expectedNumerator;
        int32_t expectedFlags;
    };
    // Each row is sent, tempo, signature numerator and transport flags, and compared with what the
    // plug-in read from its time request; a 0/0 signature reaches it as numerator 4.
    const Case cases[] = {
        {120, 3, 4, 0x0, 120, 3, 0x3F80},
        {120, 3, 4, 0x1 | 0x4, 120, 3, 0x3F80 | 0x2 | 0x1},
        {120, 3, 4, 0x10 | 0x20 | 0x40, 120, 3, 0x3F80 | 0x4 | 0x8 | 0x40},
        {5, 3, 4, 0x0, 110, 3, 0x3F80 & 0x3BCF},
        {120, 0, 0, 0x0, 120, 4, 0x3F80 & 0x1FFF},
    };
    for (const Case& c : cases) {
        PluginTransportInfo& transport = fixture.transport();
        transport.tempo = c.tempo;
        transport.timeSignatureNumerator = c.numerator;
        transport.timeSignatureDenominator = c.denominator;
        transport.flags = c.flags;
        // Song position and latencies are the same in every row; the latencies are read back
        // through the host callback after the loop.
        transport.songPositionSamples = 48000;
        transport.songPositionBeats = 2.5;
        transport.inputLatency = 11;
        transport.outputLatency = 22;
        fixture.process(kBlock);
        const VstTimeInfo& time = fixture.probe().lastTime;
        ASSERT_TRUE(fixture.probe().timeValid);
        EXPECT_EQ(time.tempo, c.expectedTempo);
        EXPECT_EQ(time.timeSigNumerator, c.expectedNumerator);
        EXPECT_EQ(time.flags, c.expectedFlags) << c.tempo << " " << c.flags;
        EXPECT_EQ(time.samplePos, 48000.0);
        EXPECT_EQ(time.ppqPos, 2.5);
        // The fixture's sample rate, not a value taken from the transport.
        EXPECT_EQ(time.sampleRate, 48000.0);
    }
    EXPECT_EQ(Vst2PluginInstance::audioMaster(fixture.vst2().getEffect(), audioMasterGetInputLatency, 0, 0, nullptr, 0), 11);
    EXPECT_EQ(Vst2PluginInstance::audioMaster(fixture.vst2().getEffect(), audioMasterGetOutputLatency, 0, 0, nullptr, 0), 22);
}

TEST(Vst2PluginInstanceProcess, ParameterChangesInsideTheBlockApplyBeforeTheAudio)
{
    Vst2Process fixture(kGainId);
    // Parameter 0 changes at offset kBlock, exactly the frame count, and is applied; parameter 1
    // at kBlock + 1 is dropped, and parameter 999 does not exist.
    fixture.setParameterChanges({parameterChange(0, kBlock, 0.25), parameterChange(1, kBlock + 1, 0.0),
                                 parameterChange(999, 0, 1.0)});
    fixture.process(kBlock);
    // Cleared so that no later block applies these changes again.
    fixture.setParameterChanges({});
    EXPECT_DOUBLE_EQ(fixture.vst2().getParameterNormalizedValue(0), 0.25) << "offset == frames applies";
    EXPECT_DOUBLE_EQ(fixture.vst2().getParameterNormalizedValue(1), 1.0) << "offset past the block is dropped";
}

TEST(Vst2PluginInstanceProcess, EngineEventsBecomeVst2Events)
{
    Vst2Process fixture(kGainId);
    const std::vector<uint8_t> sysex = {0xF0, 0x7D, 0x10, 0x20, 0xF7};
    fixture.setInputEvents({
        noteRecord(PluginAudioEventType::NoteOn, 1, -1, 3, 64, 0.0f),
        noteRecord(PluginAudioEventType::NoteOff, 2, -1, 3, 64, 0.0f),
        noteRecord(PluginAudioEventType::NoteOn, 3, -1, 0, 60, 1.0f),
        midiRecord(4, 0xB0, 7, 100),
        sysexRecord(5, sysex, 200),  // a length past the inline bytes is held to them
        midiRecord(-1, 0x90, 1, 1),  // before the block
        midiRecord(kBlock, 0x90, 2, 2),  // after it
        typedRecord(6, 7),           // not for VST 2
    });
    fixture.process(kBlock);
    const Probe& probe = fixture.probe();
    ASSERT_EQ(probe.midiCount, 4);
    // A note-on with velocity 0.0 goes out with velocity 1 rather than 0, velocity 1.0 becomes
    // 127, and the channel goes into the status byte (0x93 for channel 3).
    const uint8_t expected[4][3] = {{0x93, 64, 1}, {0x83, 64, 0}, {0x90, 60, 127}, {0xB0, 7, 100}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(0, std::memcmp(probe.midi[i], expected[i], 3)) << i;
        // Each delta equals the event's sample offset 1 to 4; the events at -1, at kBlock and the
        // typed record are not passed on.
        EXPECT_EQ(probe.midiDelta[i], i + 1);
    }
    ASSERT_EQ(probe.sysexCount, 1);
    EXPECT_EQ(probe.sysexBytes, 16);
    EXPECT_EQ(0, std::memcmp(probe.sysex, sysex.data(), sysex.size()));
}

TEST(Vst2PluginInstanceProcess, ManyEventsGrowTheBufferOnce)
{
    Vst2Process fixture(kGainId);
    std::vector<PluginAudioEvent> events;
    for (int i = 0; i < 513; ++i)
        events.push_back(midiRecord(static_cast<int16_t>(i % kBlock), 0xB0, 1, static_cast<uint8_t>(i % 128)));
    fixture.setInputEvents(events);
    fixture.process(kBlock);
    EXPECT_EQ(fixture.probe().totalEventsLastCall, 513);
    // After the single block the event buffer of slot 0 has room for 1024 events.
    EXPECT_EQ(Vst2EventBuffer::forSlot(0)->capacity(), 1024);
}

TEST(Vst2PluginInstanceProcess, MidiOutputLandsInListBInsideTheBlock)
{
    Vst2Process fixture(kGainId);
    // The test plug-in is told to send notes back from its process call.
    labAction(fixture.vst2(), kEchoMidi, 3.0f);
    fixture.process(kBlock);
    const std::vector<PluginAudioEvent> out = fixture.outputEvents();
    ASSERT_EQ(out.size(), 3u) << "the SysEx output is dropped";
    const int16_t offsets[3] = {0, kBlock - 1, 0};
    for (size_t i = 0; i < out.size(); ++i) {
        EXPECT_EQ(out[i].type, 0);
        EXPECT_EQ(out[i].sampleOffset, offsets[i]) << i;
        EXPECT_EQ(out[i].payload[0], 0x90);
        // The three outputs carry notes 60, 61 and 62 in order.
        EXPECT_EQ(out[i].payload[1], 60 + i);
    }
}

TEST(Vst2PluginInstanceProcess, TheAccumulatingRoutineGetsZeroedOutputs)
{
    Vst2Process fixture(kSynthId);
    fixture.setInputEvents({noteRecord(PluginAudioEventType::NoteOn, 0, -1, 0, 60, 0.8f)});
    fixture.process(kBlock);
    fixture.setInputEvents({});
    // The second block has no events, so its output depends only on what the synth adds into the
    // buffers.
    fixture.process(kBlock);
    EXPECT_EQ(fixture.output(0)[0], 0.25f) << "added once into zeroed outputs, not twice";
    EXPECT_EQ(fixture.output(1)[kBlock - 1], 0.25f);
}

TEST(Vst2PluginInstanceProcess, TheTailDecidesWhetherTheEngineKeepsProcessing)
{
    Vst2Process fixture(kGainId);
    EXPECT_EQ(fixture.process(kBlock, true), 1) << "keep alive";
    EXPECT_EQ(fixture.process(kBlock), 2) << "no tail reported, sound in stop";
    labAction(fixture.vst2(), kSetTail, 1000.0f);
    EXPECT_EQ(fixture.process(kBlock, true), 1);
    // With a 1000-sample tail, two blocks make 512 samples, still inside the tail.
    EXPECT_EQ(fixture.process(kBlock), 2);  // 512 of 1000
    // After three blocks 1024 samples have passed, more than 1000, so processing may stop.
    EXPECT_EQ(fixture.process(kBlock), 0);  // 1024 > 1000
    labAction(fixture.vst2(), kSetTail, 1.0f);
    EXPECT_EQ(fixture.process(kBlock), 0) << "no tail";
    labAction(fixture.vst2(), kSetTail, -1.0f);
    EXPECT_EQ(fixture.process(kBlock), 1) << "infinite";
}

TEST(Vst2PluginInstanceProcess, AProcessThatThrowsIsReportedOnceAndTheHostGoesOn)
{
    Vst2Process fixture(kThrowingId);
    fixture.process(kBlock);
    fixture.process(kBlock);
    const std::vector<std::string> reports = fixture.takeMisbehaviours();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], "Plugin threw an exception out of process()");
    // Both blocks still called the plug-in after the first threw.
    EXPECT_EQ(fixture.probe().processCalls, 2);
}

TEST(Vst2PluginInstanceProcess, AbsurdChannelCountsAreRefusedOrNeverReachPastTheArrays)
{
    // 2^30 outputs are read as 1024, whose designed buses (pairs and monos over the same channels)
    // are more than an audio context takes: a clear refusal, no allocation of the declared count.
    try {
        Vst2Process fixture(kHugeCountsId);
        FAIL() << "created";
    } catch (const base::core::Exception& e) {
        // 2048 = 512 stereo pairs (1024 channels) plus 1024 monos over the same outputs.
        EXPECT_EQ(e.getMessage().toUtf8(), "Too many audio channels for one plug-in instance: 2048");
    }
    // Counts that grow behind the host's back: the channels the context lacks get scratch
    // buffers, so the plug-in never writes through a pointer that is not ours.
    Vst2Process fixture(kGainId);
    // The plug-in now declares 40 channels while the audio context was set up for 2.
    labAction(fixture.vst2(), kSetChannelCounts, 40.0f);
    for (int32_t i = 0; i < kBlock; ++i)
        fixture.input(0)[i] = 0.5f;
    EXPECT_GE(fixture.process(kBlock), 0);
    // Output 0 is still the gain's pass-through of 0.5, so the slot's own channels are processed
    // as before.
    EXPECT_EQ(fixture.output(0)[3], 0.5f);
    EXPECT_EQ(fixture.probe().processCalls, 1);
    // Set back to 2 before the fixture is destroyed.
    labAction(fixture.vst2(), kSetChannelCounts, 2.0f);
}

TEST(Vst2PluginInstanceProcess, TheAudioThreadAllocatesNothingAfterTheFirstBlock)
{
    Vst2Process fixture(kGainId);
    labAction(fixture.vst2(), kEchoMidi, 2.0f);
    fixture.setInputEvents({noteRecord(PluginAudioEventType::NoteOn, 1, -1, 0, 60, 1.0f), midiRecord(3, 0xB0, 1, 2)});
    fixture.setParameterChanges({parameterChange(0, 0, 0.5)});
    fixture.transport().flags = 0x1;
    // An audio thread of its own, as the host's: the first block may grow buffers, later ones not.
    std::size_t before = 0;
    std::size_t after = 0;
    std::thread audio([&] {
        // The first block may grow event and scratch buffers; only later ones are counted.
        fixture.process(kBlock, true);
        wire_test::AllocationProbe::countAllocationsOnThisThread();
        before = wire_test::AllocationProbe::countedAllocations();
        // Fifty further blocks alternate the second argument, with the same events, parameter
        // change, transport flags and MIDI echo each time.
        for (int block = 0; block < 50; ++block)
            fixture.process(kBlock, block % 2 == 0);
        after = wire_test::AllocationProbe::countedAllocations();
    });
    audio.join();
    EXPECT_EQ(after, before);
    // 51 = the first block plus the 50 counted ones.
    EXPECT_EQ(fixture.probe().processCalls, 51);
}

}  // namespace
}  // namespace zelvor_test
