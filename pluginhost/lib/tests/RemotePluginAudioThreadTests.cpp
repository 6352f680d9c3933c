// A host audio thread serving its pipe, with this test as the engine: it writes commands on the
// audio pipe and fills the shared slot, and a copying instance of the test format processes.

#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "base/core/Exception.h"
#include "base/core/InputStream.h"
#include "base/core/NamedPipe.h"
#include "base/core/OutputStream.h"
#include "base/core/ThreadGroup.h"
#include "host/PluginAudioThreadContextManager.h"
#include "host/PluginHost.h"
#include "host/RemotePluginAudioContext.h"
#include "host/RemotePluginAudioThread.h"
#include "plugin/Plugin.h"
#include "protocol/PluginHostResponse.h"
#include "support/AllocationProbe.h"
#include "support/InstanceTestFixture.h"
#include "support/StdoutCapture.h"

using base::core::SmartPtr;
using base::core::String;
using namespace plugin_audio_slot;

namespace {

// The fixture plays the engine. SetUp creates the server side of the shared slots, a
// CopyingInstance with a remote audio context registered under kInstanceId, and a realtime thread
// group. startThread opens a named server pipe and starts a RemotePluginAudioThread in group slot
// 1, which connects to it. command and process write a command byte, the slot and the instance id
// (plus a frame count and two bool bytes for Process). They release the slots while the answer is
// pending and reacquire them afterwards, so the audio thread touches the shared memory only in
// between. The tests check answers, slot contents, refusals, event sorting, host channel values,
// allocations, shutdown and teardown while blocks run.
constexpr int32_t kSlots = 2;
// Largest frame count a Process command may carry; one frame more is refused.
constexpr int32_t kBlockSize = 256;

// Copies every input channel to the output channel of the same number and reports 1. Its first
// block arms allocation counting on the audio thread.
class CopyingInstance : public TestPluginInstance
{
public:
    using TestPluginInstance::TestPluginInstance;

    int32_t process(uint32_t frames, bool) override
    {
        // Counting starts on the audio thread during its first block, so that block's own setup is
        // not counted, but every later allocation on that thread is.
        if (!counting) {
            wire_test::AllocationProbe::countAllocationsOnThisThread();
            counting = true;
        }
        PluginAudioContext& context = *currentAudioContext;
        // Only channels present on both sides are copied, which bounds c by the smaller of the two
        // counts.
        for (int32_t c = 0; c < context.getOutputChannelCount() &&
                            c < context.getInputChannelCount();
             ++c)
            std::memcpy(context.getOutputChannels()[c], context.getInputChannels()[c],
                        frames * sizeof(float));
        // The offsets of list A as the plug-in saw them.
        seenOffsets.clear();
        // Each event is recorded as sampleOffset * 100 + position, so offset 5 with position 1
        // reads 501. At most 16 are kept, matching the reserve in SetUp, so push_back never
        // allocates.
        for (int32_t i = 0; i < context.getInputEventCount() && i < 16; ++i)
            seenOffsets.push_back(context.getInputEvents()[i].sampleOffset * 100 +
                                  static_cast<int>(context.getInputEvents()[i].position));
        return 1;
    }

    PluginAudioContext* context() const { return getIOState()->audioContext.get(); }

    bool counting = false;
    std::vector<int32_t> seenOffsets;
};

class RemotePluginAudioThreadTest : public InstanceTestFixture
{
protected:
    void SetUp() override
    {
        InstanceTestFixture::SetUp();
        PluginAudioThreadContextManager::initServer(kSlots);
        // The process id plus a per-test counter gives each test its own pipe name, so runs do not
        // collide.
        static std::atomic<int> counter{0};
        mPipeId = String(("a" + std::to_string(getpid()) + "-" + std::to_string(++counter)).c_str());
        SmartPtr<Plugin> plugin = newInstance()->getPlugin();
        mInstance = new CopyingInstance(&host(), 1, plugin, 48000, kBlockSize, true);
        mInstance->seenOffsets.reserve(16);
        createInstance(*mInstance);
        // The remote context replaces the instance's audio context, sized to kBlockSize, before
        // the instance is registered.
        mInstance->getIOState()->audioContext =
            new RemotePluginAudioContext(*mInstance, kBlockSize, *mInstance->getIOState());
        // Commands naming kInstanceId find this instance only through this registration.
        ASSERT_TRUE(host().getPluginInstances().add(kInstanceId, mInstance.get()));
        mGroup = std::make_unique<base::core::ThreadGroup>(
            kSlots, base::core::ThreadPriority::Realtime, String("test-audio"));
    }

    void TearDown() override
    {
        // shutdownPipe wakes a thread blocked reading its pipe. The group is reset (joining its
        // threads) before the instance is removed and shut down, so no block can still be running
        // in it.
        if (mThread)
            mThread->shutdownPipe();
        mGroup.reset();
        mServer = nullptr;
        mPipe = nullptr;
        host().getPluginInstances().remove(kInstanceId);
        mInstance->shutDown();
        mInstance = nullptr;
        PluginAudioThreadContextManager::release();
        InstanceTestFixture::TearDown();
    }

    void startThread()
    {
        // The server pipe must exist before the thread starts, because the thread connects to it.
        // waitForConnection blocks until it has. The name uses worker index 1, matching the group
        // slot.
        mServer = new base::core::NamedServerPipe(PluginHost::getWorkerPipeName(mPipeId, 1),
                                                  true, true);
        mThread = new RemotePluginAudioThread(host(), *mGroup, mPipeId, 1);
        mGroup->startThread(1, mThread);
        mPipe = mServer->waitForConnection(nullptr);
    }

    base::core::OutputStream& out() { return *mPipe->getOutputStream(); }
    base::core::InputStream& in() { return *mPipe->getInputStream(); }

    int command(AudioThreadCommand command, int32_t slotIndex, int32_t instanceId)
    {
        out().writeByte(static_cast<int>(command));
        out().writeInt32(slotIndex);
        out().writeInt32(instanceId);
        // The slots are released before the flush, because the audio thread may use slot memory as
        // soon as the command arrives. They are taken back only after the one-byte answer, before
        // the test reads any output.
        PluginAudioThreadContextManager::releaseSlots();
        out().flush();
        const int answer = in().readByte();
        PluginAudioThreadContextManager::acquireSlots();
        return answer;
    }

    int32_t process(int32_t slotIndex, int32_t instanceId, int32_t frames, int first = 1,
                    int second = 0)
    {
        out().writeByte(static_cast<int>(AudioThreadCommand::Process));
        out().writeInt32(slotIndex);
        out().writeInt32(instanceId);
        out().writeInt32(frames);
        // The last two bytes are read as bools. A value of 2 ends the thread, as a later test
        // shows.
        out().writeByte(first);
        out().writeByte(second);
        PluginAudioThreadContextManager::releaseSlots();
        out().flush();
        // The answer is the plug-in's return value (1 for CopyingInstance) or PROCESS_REFUSED.
        const int32_t answer = in().readInt32();
        PluginAudioThreadContextManager::acquireSlots();
        return answer;
    }

    uint8_t* slot(int32_t k) { return PluginAudioThreadContextManager::get()->getSlot(k); }
    float* input(int32_t k, int32_t channel)
    {
        // Channel buffers sit at fixed offsets inside slot k, kChannelStride bytes apart.
        return reinterpret_cast<float*>(slot(k) + kInputChannelsOffset + channel * kChannelStride);
    }
    float* output(int32_t k, int32_t channel)
    {
        return reinterpret_cast<float*>(slot(k) + kOutputChannelsOffset +
                                        channel * kChannelStride);
    }
    void setInputEvents(int32_t k, const std::vector<std::pair<int16_t, double>>& events,
                        int32_t storedCount)
    {
        auto* records = reinterpret_cast<PluginAudioEvent*>(slot(k) + kInputEventsOffset);
        for (size_t i = 0; i < events.size(); ++i) {
            records[i] = PluginAudioEvent{};
            records[i].sampleOffset = events[i].first;
            records[i].position = events[i].second;
            records[i].type = static_cast<int16_t>(PluginAudioEventType::Midi);
        }
        // The count is stored separately from the records, so it need not match the vector, for
        // example when a test writes a count far beyond the list.
        std::memcpy(slot(k) + kInputEventCountOffset, &storedCount, 4);
    }

    static constexpr int32_t kInstanceId = 7;
    String mPipeId;
    SmartPtr<CopyingInstance> mInstance;
    std::unique_ptr<base::core::ThreadGroup> mGroup;
    SmartPtr<RemotePluginAudioThread> mThread;
    SmartPtr<base::core::NamedServerPipe> mServer;
    SmartPtr<base::core::NamedPipe> mPipe;
};

}  // namespace

TEST_F(RemotePluginAudioThreadTest, CommandsRunOnTheNamedInstanceInTheNamedSlot)
{
    startThread();
    // An answer of 5 is what every accepted non-Process command returns in these tests.
    EXPECT_EQ(5, command(AudioThreadCommand::StartProcessing, 1, kInstanceId));
    EXPECT_EQ(PluginInstance::Processing, mInstance->getActivationState());
    EXPECT_TRUE(mInstance->getIOState()->audioContext->processing.load());
    for (int32_t i = 0; i < kBlockSize; ++i) {
        input(1, 0)[i] = static_cast<float>(i);
        input(1, 1)[i] = -static_cast<float>(i);
    }
    EXPECT_EQ(1, process(1, kInstanceId, kBlockSize));
    EXPECT_EQ(255.0f, output(1, 0)[255]);
    EXPECT_EQ(-17.0f, output(1, 1)[17]);
    // Slot 0 stays zero, showing the block read and wrote only the named slot 1.
    EXPECT_EQ(0.0f, output(0, 0)[255]);  // slot 0 untouched
    // Once the block has ended, the context is no longer attached to any slot.
    EXPECT_EQ(-1, mInstance->context()->getAttachedSlotIndex());

    // Bytes 5..255 are skipped without an answer; the next command is served.
    out().writeByte(9);
    out().writeByte(255);
    EXPECT_EQ(5, command(AudioThreadCommand::ClearBuffers, 0, kInstanceId));
    EXPECT_EQ(5, command(AudioThreadCommand::StopProcessing, 0, kInstanceId));
    EXPECT_EQ(PluginInstance::Active, mInstance->getActivationState());
    EXPECT_FALSE(mInstance->getIOState()->audioContext->processing.load());

    // Shutdown: no answer, the thread closes its end.
    out().writeByte(static_cast<int>(AudioThreadCommand::Shutdown));
    out().flush();
    // After Shutdown the thread closes its end, so the next read reaches end of stream.
    EXPECT_THROW(in().readByte(), base::core::EOSException);
}

TEST_F(RemotePluginAudioThreadTest, CommandFieldsOutOfRangeAreRefusedWithoutTouchingMemory)
{
    startThread();
    struct Case
    {
        const char* name;
        int32_t slot;
        int32_t instance;
        int32_t frames;
    };
    for (const Case& bad : {Case{"unknown instance", 0, 8, 64}, Case{"negative id", 0, -1, 64},
                            Case{"huge id", 0, INT32_MAX, 64}, Case{"slot -1", -1, kInstanceId, 64},
                            Case{"slot = count", kSlots, kInstanceId, 64},
                            Case{"huge slot", INT32_MAX, kInstanceId, 64},
                            Case{"frames above block size", 0, kInstanceId, kBlockSize + 1},
                            Case{"frames above slot buffer", 0, kInstanceId, 1 << 20},
                            Case{"negative frames", 0, kInstanceId, -1}}) {
        // Any copy into slot 0 would turn output[0] into 3, which makes a wrongly served block
        // visible.
        input(0, 0)[0] = 3.0f;
        output(0, 0)[0] = 0.0f;
        EXPECT_EQ(RemotePluginAudioThread::PROCESS_REFUSED,
                  process(bad.slot, bad.instance, bad.frames))
            << bad.name;
        EXPECT_EQ(0.0f, output(0, 0)[0]) << bad.name;
        // Only cases whose sole fault is the slot or the instance are replayed as plain commands,
        // since those commands carry no frame count.
        if (bad.frames == 64) {
            for (auto c : {AudioThreadCommand::StartProcessing, AudioThreadCommand::StopProcessing,
                           AudioThreadCommand::ClearBuffers})
                EXPECT_EQ(RemotePluginAudioThread::COMMAND_REFUSED,
                          command(c, bad.slot, bad.instance))
                    << bad.name;
        }
    }
    EXPECT_EQ(PluginInstance::Active, mInstance->getActivationState());
    // The thread is still in step: a good command works.
    EXPECT_EQ(1, process(0, kInstanceId, 1));
    EXPECT_EQ(3.0f, output(0, 0)[0]);
}

TEST_F(RemotePluginAudioThreadTest, BoolByteOfTwoEndsOnlyThisThreadWithTheLostConnectionLine)
{
    startThread();
    zelvor_test::StdoutCapture capture;
    out().writeByte(static_cast<int>(AudioThreadCommand::Process));
    out().writeInt32(0);
    out().writeInt32(kInstanceId);
    out().writeInt32(16);
    out().writeByte(2);
    out().writeByte(0);
    out().flush();
    EXPECT_THROW(in().readByte(), base::core::EOSException);
    // Stopping the group joins the ended thread, so its log line is written before the capture is
    // read.
    mGroup->stop();
    const std::string log = capture.text();
    EXPECT_NE(std::string::npos,
              log.find("Lost connection on audio thread: Unexpected value for bool"))
        << log;
}

TEST_F(RemotePluginAudioThreadTest, UnsortedInputEventsAreSortedStablyByOffset)
{
    startThread();
    // Pairs are (offset, position). A stable sort by offset gives (0,5), (1,2), (1,4), (5,1) and
    // (5,3), which encode as 5, 102, 104, 501 and 503.
    setInputEvents(0, {{5, 1}, {1, 2}, {5, 3}, {1, 4}, {0, 5}}, 5);
    mInstance->context()->markInputEventsUnsorted();
    EXPECT_EQ(1, process(0, kInstanceId, 8));
    EXPECT_EQ((std::vector<int32_t>{5, 102, 104, 501, 503}), mInstance->seenOffsets);
    // The mark is used once: the next block keeps the engine's order.
    setInputEvents(0, {{5, 1}, {1, 2}}, 2);
    EXPECT_EQ(1, process(0, kInstanceId, 8));
    EXPECT_EQ((std::vector<int32_t>{501, 102}), mInstance->seenOffsets);
}

TEST_F(RemotePluginAudioThreadTest, HostChannelValuesFromTheSlotAreCheckedStoredAndApplied)
{
    startThread();
    // Flag value 2 lets the instance take host channel values; the tick test shows them ignored
    // without it.
    mInstance->setChannelAccessFlags(2);
    auto* records = reinterpret_cast<PluginAudioEvent*>(slot(0) + kInputEventsOffset);
    auto hostValue = [](PluginAudioEvent& e, uint32_t index, double value) {
        e = PluginAudioEvent{};
        e.type = static_cast<int16_t>(PluginAudioEventType::HostChannelParameter);
        // Layout used here: the index occupies the first four payload bytes and the double starts
        // at byte 8.
        std::memcpy(e.payload, &index, 4);
        std::memcpy(e.payload + 8, &value, 8);
    };
    auto sendCount = [](PluginAudioEvent& e, int32_t n) {
        e = PluginAudioEvent{};
        e.type = static_cast<int16_t>(PluginAudioEventType::SendCount);
        std::memcpy(e.payload, &n, 4);
    };
    hostValue(records[0], 0, 0.25);
    hostValue(records[1], 12, 0.5);          // beyond the table: skipped
    hostValue(records[2], 0xFFFFFFFFu, 0.5); // likewise
    sendCount(records[3], 9);                // more sends than there are: skipped
    sendCount(records[4], -1);
    sendCount(records[5], 2);
    hostValue(records[6], 5, 0.75);          // send 1
    hostValue(records[7], 11, 0.125);        // send 7, beyond the 2 in use
    // A count far beyond the list: clamped, the scan stays inside list A.
    const int32_t hostile = 1 << 28;
    std::memcpy(slot(0) + kInputEventCountOffset, &hostile, 4);
    // Records past the eight written are zeroed, so the clamped scan finds only empty events
    // there.
    for (int32_t i = 8; i < kInputEventCapacity; ++i)
        records[i] = PluginAudioEvent{};
    EXPECT_EQ(1, process(0, kInstanceId, 8));
    // Values stored during the block take effect only once they are applied on this thread.
    mInstance->applyPendingHostParameters();
    EXPECT_EQ(2, mInstance->getAppliedHostSendCount());
    EXPECT_EQ(0.25, mInstance->getAppliedHostParameterValue(0));
    EXPECT_EQ(0.75, mInstance->getAppliedHostParameterValue(5));
    EXPECT_EQ(0.0, mInstance->getAppliedHostParameterValue(11));  // not a send in use
    EXPECT_EQ(0.0, mInstance->getAppliedHostParameterValue(12));
}

TEST_F(RemotePluginAudioThreadTest, ProcessingBlocksAllocatesNothingAfterTheFirstBlock)
{
    startThread();
    EXPECT_EQ(5, command(AudioThreadCommand::StartProcessing, 0, kInstanceId));
    EXPECT_EQ(1, process(0, kInstanceId, kBlockSize));  // arms the count on the audio thread
    // Two events in slot 1 are pushed through the sorting path on the blocks marked unsorted.
    setInputEvents(1, {{3, 1}, {1, 2}}, 2);
    // The baseline is taken after the arming block, so only later allocations on the audio thread
    // count.
    const std::size_t before = wire_test::AllocationProbe::countedAllocations();
    for (int32_t block = 0; block < 200; ++block) {
        if (block % 10 == 0)
            mInstance->context()->markInputEventsUnsorted();
        // Blocks alternate between the two slots.
        EXPECT_EQ(1, process(block % kSlots, kInstanceId, kBlockSize));
    }
    EXPECT_EQ(5, command(AudioThreadCommand::ClearBuffers, 1, kInstanceId));
    // A refused block and a ClearBuffers command are measured too.
    EXPECT_EQ(RemotePluginAudioThread::PROCESS_REFUSED, process(1, 99, kBlockSize));
    EXPECT_EQ(0u, wire_test::AllocationProbe::countedAllocations() - before);
}

TEST_F(RemotePluginAudioThreadTest, StoppingTheGroupWakesAThreadBlockedOnItsPipe)
{
    startThread();
    EXPECT_EQ(1, process(0, kInstanceId, 4));
    // The engine is alive but sends nothing: the thread waits in a read.
    mThread->shutdownPipe();
    mGroup->stop();
    // Joined shows stop returned only after the woken thread had finished.
    EXPECT_EQ(base::core::Thread::State::Joined, mThread->getState());
}

TEST_F(RemotePluginAudioThreadTest, AudioPipeThatCannotBeOpenedEndsOnlyThatThread)
{
    zelvor_test::StdoutCapture capture;
    // No server pipe exists for this id, so the thread's open fails in group slot 0. The log names
    // the pipe with worker index 0.
    mThread = new RemotePluginAudioThread(host(), *mGroup, String("no-such-engine"), 0);
    mGroup->startThread(0, mThread);
    mGroup->stop();
    const std::string log = capture.text();
    EXPECT_NE(std::string::npos, log.find("PluginHost: Could not open audio pipe "
                                          "zelvor/engine/pluginno-such-engine/worker0"))
        << log;
}

TEST_F(RemotePluginAudioThreadTest, TheTickAppliesHostChannelValuesOnlyWithTheAccessBit)
{
    startThread();
    auto* records = reinterpret_cast<PluginAudioEvent*>(slot(0) + kInputEventsOffset);
    records[0] = PluginAudioEvent{};
    records[0].type = static_cast<int16_t>(PluginAudioEventType::HostChannelParameter);
    const uint32_t index = 2;
    const double value = 0.5;
    std::memcpy(records[0].payload, &index, 4);
    std::memcpy(records[0].payload + 8, &value, 8);
    const int32_t one = 1;
    std::memcpy(slot(0) + kInputEventCountOffset, &one, 4);

    // The record asks for host channel 2 to be set to 0.5.
    EXPECT_EQ(1, process(0, kInstanceId, 8));  // bit 2 clear: ignored
    host().beginEvent();
    host().onTimer();
    host().endEvent();
    // Even after a main-thread tick nothing was applied, because the block ran without the access
    // flag.
    EXPECT_EQ(0.0, mInstance->getAppliedHostParameterValue(2));

    mInstance->setChannelAccessFlags(2);
    takeQueued();
    EXPECT_EQ(1, process(0, kInstanceId, 8));
    host().beginEvent();
    host().onTimer();
    host().endEvent();
    // With the flag set, the block stores the value and the tick applies it on the main thread.
    EXPECT_EQ(0.5, mInstance->getAppliedHostParameterValue(2));
}

namespace {

// What must never happen while an engine misbehaves: the main thread tearing a plug-in down
// (deactivate, activate, destroy) while an audio command is inside it, and a block reaching a
// plug-in that was shut down.
std::atomic<int32_t> gTeardownWhileInside{0};
// Both counters are global so every SlowInstance across rounds adds to them. Tests reset or read
// them as their baseline, and expect them to stay at zero.
std::atomic<int32_t> gBlocksAfterShutDown{0};

// A plug-in whose blocks take about 0.2 ms and touch the instance throughout, so that the main
// thread's work lands inside one. holdBlocks keeps a block inside until it is cleared (a hang).
class SlowInstance : public TestPluginInstance
{
public:
    using TestPluginInstance::TestPluginInstance;

    // inside stays true for the whole block. The block spins at least 200 µs, and for as long as
    // holdBlocks is set, so that main-thread teardown overlaps it.
    int32_t process(uint32_t, bool) override
    {
        inside.store(true);
        if (getActivationState() == ShutDown)
            ++gBlocksAfterShutDown;
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
        while (std::chrono::steady_clock::now() < until || holdBlocks.load())
            ++work;
        ++blocks;
        inside.store(false);
        return 1;
    }
    void activate() override
    {
        noteTeardown();
        TestPluginInstance::activate();
    }
    void deactivate() override
    {
        noteTeardown();
        TestPluginInstance::deactivate();
    }
    void destroy() override
    {
        noteTeardown();
        TestPluginInstance::destroy();
    }

    std::atomic<bool> inside{false};
    std::atomic<bool> holdBlocks{false};
    std::atomic<int32_t> blocks{0};
    // work is touched only on the audio thread, so it need not be atomic.
    uint64_t work = 0;  // the audio thread's own

private:
    void noteTeardown()
    {
        // Any activate, deactivate or destroy that finds a block inside is counted as a failure.
        if (inside.load())
            ++gTeardownWhileInside;
    }
};

// The engine's audio thread: blocks for whichever instance id the test names, back to back,
// each instance started once. Counts the blocks the current instance processed.
class BlockPump
{
public:
    template <class Command, class Process>
    BlockPump(Command command, Process process)
        : mThread([this, command, process] {
              // The loop yields while no id is set. On a new id it sends StartProcessing once,
              // then 64-frame blocks on slot 0 back to back, counting the blocks answered 1.
              // mProcessed is zeroed before mCountedId changes, so a waiter that sees the new id
              // never reads the old id's count. This thread uses the fixture's pipe, so the main
              // thread must not send on it while an id is set.
              int32_t started = -1;
              while (!mStop.load()) {
                  const int32_t id = mCurrent.load();
                  if (id < 0) {
                      std::this_thread::yield();
                      continue;
                  }
                  if (id != started) {
                      command(AudioThreadCommand::StartProcessing, 0, id);
                      started = id;
                      mProcessed = 0;
                      mCountedId = id;
                  }
                  if (process(0, id, 64) == 1)
                      ++mProcessed;
              }
          })
    {
    }
    ~BlockPump()
    {
        // Setting mStop ends the loop after its current command; the join then waits for it.
        mStop = true;
        mThread.join();
    }

    void pump(int32_t id) { mCurrent = id; }
    // Waits (with a deadline) until blocks of id have been processed.
    bool waitForBlocks(int32_t id, int32_t count)
    {
        // The wait polls every 200 µs and returns false after 30 seconds, so a stalled pump fails
        // the test instead of hanging it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (mCountedId.load() != id || mProcessed.load() < count) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }

private:
    std::atomic<int32_t> mCurrent{-1};
    std::atomic<int32_t> mCountedId{-1};
    std::atomic<int32_t> mProcessed{0};
    std::atomic<bool> mStop{false};
    std::thread mThread;
};

}  // namespace

// The engine must not destroy or restart an instance while one of its blocks runs; when it does
// anyway, the host waits for the block to leave before it tears the plug-in down, and the block
// never runs on freed memory (AddressSanitizer and ThreadSanitizer watch this test).
TEST_F(RemotePluginAudioThreadTest, DestroyAndRestartWhileBlocksRunWaitForTheBlockToLeave)
{
    startThread();
    gTeardownWhileInside = 0;
    gBlocksAfterShutDown = 0;
    SmartPtr<Plugin> plugin = mInstance->getPlugin();
    BlockPump pump([this](AudioThreadCommand c, int32_t s, int32_t id) { return command(c, s, id); },
                   [this](int32_t s, int32_t id, int32_t frames) { return process(s, id, frames); });
    constexpr int32_t kRounds = 24;
    for (int32_t round = 0; round < kRounds; ++round) {
        // Each round uses a fresh id from 100 to 123. After destroy, the pump's blocks for the old
        // id are refused until the next id is set.
        const int32_t id = 100 + round;
        SmartPtr<SlowInstance> instance(new SlowInstance(&host(), id, plugin, 48000, kBlockSize, true));
        createInstance(*instance);
        instance->getIOState()->audioContext =
            new RemotePluginAudioContext(*instance, kBlockSize, *instance->getIOState());
        ASSERT_TRUE(host().getPluginInstances().add(id, instance.get()));
        pump.pump(id);
        ASSERT_TRUE(pump.waitForBlocks(id, 3)) << "round " << round;
        // Odd rounds also restart processing while blocks keep arriving.
        if (round % 2 == 1) {
            // A restart while blocks run: the plug-in is restarted between two blocks.
            bool rebuilt = false;
            instance->readyToRestartProcessing(rebuilt);
        }
        host().destroyPluginInstance(*instance);
        // destroyCalls of 1 shows the plug-in was destroyed exactly once despite the running
        // blocks.
        EXPECT_EQ(1, instance->destroyCalls) << "round " << round;
        EXPECT_EQ(nullptr, host().getPluginInstance(id));
    }
    // Blocks stop before the counters are read. The pump's destructor later joins its thread.
    pump.pump(-1);
    EXPECT_EQ(0, gTeardownWhileInside.load());
    EXPECT_EQ(0, gBlocksAfterShutDown.load());
}

// A block that does not return within the wait: the instance is taken out of the registry at
// once (no new command reaches it) but torn down only after the block has left, on a later
// tick; until then its module stays loaded.
TEST_F(RemotePluginAudioThreadTest, DestroyWhileABlockHangsTearsTheInstanceDownAfterTheBlockLeft)
{
    startThread();
    // A 50 ms wait makes the hang detectable quickly; the previous value is restored at the end.
    const int32_t previousWait = PluginInstance::setAudioLeaveTimeoutMillis(50);
    SmartPtr<Plugin> plugin = mInstance->getPlugin();
    SmartPtr<SlowInstance> instance(new SlowInstance(&host(), 40, plugin, 48000, kBlockSize, true));
    createInstance(*instance);
    instance->getIOState()->audioContext =
        new RemotePluginAudioContext(*instance, kBlockSize, *instance->getIOState());
    ASSERT_TRUE(host().getPluginInstances().add(40, instance.get()));
    plugin->incrementInstanceCount();
    // This module instance count is the baseline. It must stay unchanged while the instance waits
    // and drop by one after the teardown.
    const int32_t modulesInstances = plugin->getInstanceCount();

    instance->holdBlocks = true;
    std::atomic<int32_t> answer{0};
    std::thread engine([&] { answer = process(0, 40, 64); });
    // destroy must start only once the block is inside and held there.
    while (!instance->inside.load())
        std::this_thread::yield();

    zelvor_test::StdoutCapture capture;
    host().destroyPluginInstance(*instance);
    const std::string log = capture.text();
    EXPECT_NE(std::string::npos,
              log.find("PluginHost: An audio thread is still inside plug-in instance 40 after "
                       "50 ms; it is torn down once the audio thread has left"))
        << log;
    EXPECT_EQ(nullptr, host().getPluginInstance(40));
    EXPECT_EQ(0, instance->destroyCalls);
    EXPECT_EQ(modulesInstances, plugin->getInstanceCount());
    host().beginEvent();
    host().onTimer();
    host().endEvent();
    // A tick while the block is still held must not tear the instance down.
    EXPECT_EQ(0, instance->destroyCalls);

    instance->holdBlocks = false;
    engine.join();
    EXPECT_EQ(1, answer.load());
    // The instance is no longer registered, so a new block for it is refused.
    EXPECT_EQ(RemotePluginAudioThread::PROCESS_REFUSED, process(0, 40, 64));
    host().beginEvent();
    host().onTimer();
    host().endEvent();
    // The first tick after the block has left performs the deferred destroy.
    EXPECT_EQ(1, instance->destroyCalls);
    EXPECT_EQ(modulesInstances - 1, plugin->getInstanceCount());
    EXPECT_EQ(0, gTeardownWhileInside.load());
    PluginInstance::setAudioLeaveTimeoutMillis(previousWait);
}

// A restart whose wait for a hanging block runs out fails with its error and leaves the
// instance as it was: the block finishes, later blocks are served.
TEST_F(RemotePluginAudioThreadTest, RestartWhileABlockHangsFailsAndTheInstanceGoesOn)
{
    startThread();
    const int32_t previousWait = PluginInstance::setAudioLeaveTimeoutMillis(50);
    SmartPtr<Plugin> plugin = mInstance->getPlugin();
    SmartPtr<SlowInstance> instance(new SlowInstance(&host(), 41, plugin, 48000, kBlockSize, true));
    createInstance(*instance);
    instance->getIOState()->audioContext =
        new RemotePluginAudioContext(*instance, kBlockSize, *instance->getIOState());
    ASSERT_TRUE(host().getPluginInstances().add(41, instance.get()));

    instance->holdBlocks = true;
    std::atomic<int32_t> answer{0};
    // The block is held inside so that the restart's 50 ms wait runs out.
    std::thread engine([&] { answer = process(0, 41, 64); });
    while (!instance->inside.load())
        std::this_thread::yield();
    bool rebuilt = false;
    try {
        instance->readyToRestartProcessing(rebuilt);
        ADD_FAILURE() << "the restart did not fail";
    } catch (const base::core::Exception& failure) {
        EXPECT_EQ(String("An audio thread is still inside the plug-in after 50 ms"),
                  failure.getMessage());
    }
    // The failed restart left the plug-in active: it never deactivated.
    EXPECT_EQ(0, instance->deactivateCalls);
    instance->holdBlocks = false;
    engine.join();
    EXPECT_EQ(1, answer.load());
    // Once the block is released, it returns 1 and the next block is served normally.
    EXPECT_EQ(1, process(0, 41, 64));
    host().destroyPluginInstance(*instance);
    EXPECT_EQ(0, gTeardownWhileInside.load());
    PluginInstance::setAudioLeaveTimeoutMillis(previousWait);
}
