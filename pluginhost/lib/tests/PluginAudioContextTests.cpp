// The shared audio memory as an instance's audio context sees it: slot pointers, private
// channels, list capacities and the counts that come from the engine.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "base/core/Exception.h"
#include "host/PluginAudioContext.h"
#include "host/PluginAudioThreadContextManager.h"
#include "plugin/PluginIOState.h"

using base::core::SmartPtr;

namespace {

using namespace plugin_audio_slot;

// Every override is empty and process always returns 0. The tests therefore exercise only the base
// class: its slot pointers, buffer length and count handling.
class PlainContext : public PluginAudioContext
{
public:
    using PluginAudioContext::PluginAudioContext;
    void startProcessing() override {}
    int32_t process(int32_t, bool, bool) override { return 0; }
    void stopProcessing() override {}
    void clearBuffers() override {}
};

// Builds one input bus and one output bus with the given channel counts. Callers dereference the
// returned pointer inside the constructor call, so the state lives until the end of that full
// expression.
SmartPtr<PluginIOState> layout(int32_t inputs, int32_t outputs)
{
    SmartPtr<PluginIOState> state(new PluginIOState());
    state->inputBuses.push_back(new PluginAudioBus("in", 0, inputs, true));
    state->outputBuses.push_back(new PluginAudioBus("out", 0, outputs, true));
    return state;
}

class PluginAudioContextTest : public ::testing::Test
{
protected:
    // Four slots make 0..3 the only valid indexes. TearDown releases the memory so that every test
    // starts from a fresh server.
    void SetUp() override { PluginAudioThreadContextManager::initServer(4); }
    void TearDown() override { PluginAudioThreadContextManager::release(); }
    // Returns the base address of slot k. Out-of-range indexes give nullptr, as the first test
    // checks.
    uint8_t* slot(int32_t k) { return PluginAudioThreadContextManager::get()->getSlot(k); }
};

}  // namespace

TEST_F(PluginAudioContextTest, BlockOfOneSlotHasTheDocumentedSize)
{
    // Pins the total byte count for one slot, so a change to any offset or list capacity in the
    // layout shows up here.
    EXPECT_EQ(2949311u, blockSize(1));
    EXPECT_EQ(0u, kSlotSize % 32);
    // A 32-aligned slot base and a slot size that is a multiple of 32 keep every channel at a
    // multiple of 0x1000 aligned as well.
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(slot(0)) % 32);
    // With four slots, index 4 is one past the last.
    EXPECT_EQ(nullptr, PluginAudioThreadContextManager::get()->getSlot(4));
    EXPECT_EQ(nullptr, PluginAudioThreadContextManager::get()->getSlot(-1));
    // Both zero slots and an oversized slot count are refused with IOException rather than
    // allocated.
    EXPECT_THROW(PluginAudioThreadContextManager::initServer(0), base::core::IOException);
    EXPECT_THROW(PluginAudioThreadContextManager::initServer(100000), base::core::IOException);
}

TEST_F(PluginAudioContextTest, AttachPointsIntoTheSlotAndReattachingTheSameSlotKeepsEverything)
{
    PlainContext context(256, *layout(2, 2));
    // 256 is already a multiple of 4, so the length is kept as given.
    EXPECT_EQ(256, context.getBufferLength());
    ASSERT_TRUE(context.attachToThread(2));
    // Input channel i sits at i * 0x1000, so channel 1 is at 0x1000. Outputs begin at 0x80000 (128
    // channels of 0x1000), putting output channel 1 at 0x81000.
    EXPECT_EQ(reinterpret_cast<float*>(slot(2) + 0x1000), context.getInputChannels()[1]);
    EXPECT_EQ(reinterpret_cast<float*>(slot(2) + 0x81000), context.getOutputChannels()[1]);
    EXPECT_EQ(reinterpret_cast<PluginAudioEvent*>(slot(2) + 0x100000), context.getInputEvents());
    EXPECT_EQ(reinterpret_cast<PluginTransportInfo*>(slot(2) + 0x2D0000), context.getTransport());
    float* before = context.getInputChannels()[0];
    context.detachFromThread();
    // Detaching clears the current index to -1 but remembers the last one. That memory is what
    // lets a reattach to slot 2 keep the same pointers.
    EXPECT_EQ(-1, context.getAttachedSlotIndex());
    EXPECT_EQ(2, context.getLastAttachedSlotIndex());
    ASSERT_TRUE(context.attachToThread(2));
    EXPECT_EQ(before, context.getInputChannels()[0]);
    ASSERT_TRUE(context.attachToThread(3));
    // Moving to slot 3 repoints channel 0 to the base of slot 3.
    EXPECT_EQ(reinterpret_cast<float*>(slot(3)), context.getInputChannels()[0]);
    // A slot the memory does not have changes nothing.
    for (int32_t bad : {4, -1, 1 << 30}) {
        // 1 << 30 is far past the four slots. Each failed attach leaves the context on slot 3.
        EXPECT_FALSE(context.attachToThread(bad)) << bad;
        EXPECT_EQ(3, context.getAttachedSlotIndex());
    }
}

TEST_F(PluginAudioContextTest, ChannelsFrom128OnArePrivateAlignedAndKeepTheirContents)
{
    PlainContext context(250, *layout(130, 1));
    // 250 frames round up to 252, the next multiple of 4.
    EXPECT_EQ(252, context.getBufferLength());
    ASSERT_TRUE(context.attachToThread(0));
    // Channel 127 is the last one backed by the slot; it sits at 127 * 0x1000.
    EXPECT_EQ(reinterpret_cast<float*>(slot(0) + 127 * 0x1000), context.getInputChannels()[127]);
    for (int32_t i : {128, 129}) {
        float* channel = context.getInputChannels()[i];
        EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(channel) % 32);
        // Channels 128 and 129 must lie outside the range spanned by all four slots, so they are
        // memory of the context itself.
        EXPECT_TRUE(channel < reinterpret_cast<float*>(slot(0)) ||
                    channel >= reinterpret_cast<float*>(slot(3) + kSlotSize));
        // Writes the last frame (index 251 of 252). Channel 128 gets 0.5 * 128 = 64.0 and channel
        // 129 gets 64.5.
        channel[251] = 0.5f * static_cast<float>(i);
    }
    // Unlike slot-backed channels, the private ones are not repointed by a new attach, so the
    // values written under slot 0 are still there under slot 1.
    ASSERT_TRUE(context.attachToThread(1));
    EXPECT_EQ(64.0f, context.getInputChannels()[128][251]);
    EXPECT_EQ(64.5f, context.getInputChannels()[129][251]);
}

TEST_F(PluginAudioContextTest, BlockSizesOutsideOneTo1024AndHugeLayoutsAreRefused)
{
    for (int32_t frames : {0, -1, 1025, 1 << 30})
        EXPECT_THROW(PlainContext(frames, *layout(2, 2)), base::core::IOException) << frames;
    // 1024 frames is the largest block accepted. 0, -1, 1025 and 1 << 30 all throw.
    EXPECT_NO_THROW(PlainContext(1024, *layout(2, 2)));
    // One channel past MAX_CHANNELS makes the layout itself invalid, whatever the block size.
    EXPECT_THROW(PlainContext(256, *layout(PluginAudioContext::MAX_CHANNELS + 1, 2)),
                 base::core::IOException);
}

TEST_F(PluginAudioContextTest, CountsFromTheEngineAreClampedToTheirListsCapacity)
{
    PlainContext context(64, *layout(2, 2));
    ASSERT_TRUE(context.attachToThread(1));
    struct Case
    {
        int32_t stored;
        int32_t events;
        int32_t changes;
    };
    for (const Case& c : {Case{-7, 0, 0}, Case{12, 12, 12}, Case{4096, 4096, 4096},
                          Case{4097, 4096, 4097}, Case{65537, 4096, 65536},
                          Case{INT32_MAX, 4096, 65536}}) {
        // The counts are written as four raw bytes straight into slot memory, the way the engine
        // leaves them, and are then read back through the context.
        std::memcpy(slot(1) + kInputEventCountOffset, &c.stored, 4);
        std::memcpy(slot(1) + kParameterChangeCountOffset, &c.stored, 4);
        // Negative counts read as 0. Events cap at 4096 and parameter changes at 65536, so 4097
        // stored gives 4096 events but 4097 changes, and 65537 gives 65536 changes.
        EXPECT_EQ(c.events, context.getInputEventCount()) << c.stored;
        EXPECT_EQ(c.changes, context.getParameterChangeCount()) << c.stored;
    }
}

TEST_F(PluginAudioContextTest, OutputEventsBeyond4096AreDroppedAndAHostileCountWritesNothing)
{
    PlainContext context(64, *layout(2, 2));
    ASSERT_TRUE(context.attachToThread(0));
    PluginAudioEvent event{};
    for (int32_t i = 0; i < 4096; ++i) {
        // Offsets cycle 0..63 and so stay inside the 64-frame block.
        event.sampleOffset = static_cast<int16_t>(i % 64);
        ASSERT_TRUE(context.addOutputEvent(event));
    }
    // The 4097th event is refused and the stored count stays at 4096.
    EXPECT_FALSE(context.addOutputEvent(event));
    int32_t count = 0;
    std::memcpy(&count, slot(0) + kOutputEventCountOffset, 4);
    EXPECT_EQ(4096, count);
    // A count the engine left out of range: the list counts as full, nothing is written past it.
    count = 1 << 30;
    std::memcpy(slot(0) + kOutputEventCountOffset, &count, 4);
    EXPECT_FALSE(context.addOutputEvent(event));
    count = -3;
    std::memcpy(slot(0) + kOutputEventCountOffset, &count, 4);
    // A negative stored count reads as an empty list. The event goes to index 0 and the count
    // becomes 1.
    EXPECT_TRUE(context.addOutputEvent(event));
    std::memcpy(&count, slot(0) + kOutputEventCountOffset, 4);
    EXPECT_EQ(1, count);
}
