/*
 * Runs one short render on its own thread against a PluginAudioContext. It sets a 44.1 kHz
 * transport, starts processing, processes blocks and then stops, attaching to audio thread 0
 * before each step and detaching after it. A caller on another thread uses waitForEnd to learn
 * whether run finished in time and getStalledCommand to name the step that was outstanding. Both
 * sides share mCommand and mCommandStartNanos, which TestAudioCommandClock sets around each
 * plug-in call, and mEnded, guarded by mEndMutex and signalled through mEndChanged once render
 * returns. mPassed and mErrorMessage hold the outcome.
 */
#include "tools/TestAudioThread.h"

#include <chrono>
#include <cstring>

#include "base/core/Exception.h"
#include "base/core/StringBuilder.h"
#include "base/core/OutputStream.h"
#include "base/core/System.h"
#include "host/PluginAudioContext.h"
#include "plugin/PluginException.h"

namespace {

constexpr double kSampleRate = 44100.0;

// The values index kCommandTexts, so the enum and the text order must match.
enum Command : int32_t { kStart = 0, kProcess = 1, kStop = 2 };
constexpr const char* kCommandTexts[] = {"starting audio processing", "processing an audio block",
                                         "stopping audio processing"};

// Uses the steady clock, so measured waits are unaffected by changes to the wall clock.
int64_t nowNanos()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The engine's audio thread attaches before every call; a dead host has no thread to give.
void attach(PluginAudioContext& context)
{
    if (!context.attachToThread(0))
        throw base::core::IOException(
            base::core::String("Could not attach the audio context to audio thread 0"));
}

}  // namespace

// Marks one audio command outstanding for its lifetime (also when the command throws).
class TestAudioCommandClock
{
public:
    // Zero in mCommandStartNanos means nothing is outstanding, so a reading of 0 or less is stored
    // as 1. The start time is stored with release after the command, so a reader that acquires a
    // non-zero start also sees this command.
    TestAudioCommandClock(TestAudioThread& thread, int32_t command) : mThread(thread)
    {
        thread.mCommand.store(command, std::memory_order_relaxed);
        const int64_t now = nowNanos();
        thread.mCommandStartNanos.store(now > 0 ? now : 1, std::memory_order_release);
    }
    // Cleared in the destructor so that a throwing plug-in call still ends its outstanding mark.
    ~TestAudioCommandClock() { mThread.mCommandStartNanos.store(0, std::memory_order_release); }

    TestAudioCommandClock(const TestAudioCommandClock&) = delete;
    TestAudioCommandClock& operator=(const TestAudioCommandClock&) = delete;

private:
    TestAudioThread& mThread;
};

TestAudioThread::TestAudioThread(const base::core::SmartPtr<PluginAudioContext>& context)
    : Thread(base::core::String("Test audio thread"), base::core::ThreadPriority::Normal),
      mContext(context)
{
}

TestAudioThread::~TestAudioThread() = default;

// Returns true once run has finished, and false when a single command has been outstanding for
// timeoutMillis. With 2000 ms and a command started 1500 ms ago, it waits at most 500 ms more
// before checking again.
bool TestAudioThread::waitForEnd(int32_t timeoutMillis)
{
    // Widened first: 2000 ms is 2,000,000,000 ns, which is above INT32_MAX.
    const int64_t timeout = int64_t{timeoutMillis} * 1000000;
    std::unique_lock<std::mutex> lock(mEndMutex);
    while (!mEnded) {
        // Between commands the wait is a whole time-out; a command's own deadline is checked
        // again when it is reached (the render does not signal each block).
        int64_t wait = timeout;
        const int64_t started = mCommandStartNanos.load(std::memory_order_acquire);
        if (started != 0) {
            const int64_t waited = nowNanos() - started;
            if (waited >= timeout)
                return false;
            wait = timeout - waited;
        }
        // A spurious wakeup or notify only re-checks mEnded and recomputes the wait.
        mEndChanged.wait_for(lock, std::chrono::nanoseconds(wait));
    }
    return true;
}

const char* TestAudioThread::getStalledCommand() const
{
    const int32_t command = mCommand.load(std::memory_order_relaxed);
    // Any value outside 0 to 2 falls back to the processing text.
    return kCommandTexts[command >= kStart && command <= kStop ? command : kProcess];
}

// mEnded is set under the mutex, so a waiter cannot miss the notify between its check and its
// wait.
void TestAudioThread::run()
{
    render();
    std::lock_guard<std::mutex> lock(mEndMutex);
    mEnded = true;
    mEndChanged.notify_all();
}

// A failure leaves mPassed false and sets mErrorMessage. If processing had started, stopProcessing
// is tried once more so the plug-in is not left processing.
void TestAudioThread::render()
{
    base::core::System::out()->println("Running test audio engine");
    bool started = false;
    PluginAudioContext& context = *mContext;
    try {
        attach(context);
        PluginTransportInfo* transport = context.getTransport();
        transport->sampleRate = kSampleRate;
        transport->tempo = 120.0;
        transport->songPositionBeats = 0;
        transport->songPositionSeconds = 0;
        transport->songPositionSamples = 0;
        transport->timeSignatureNumerator = 4;
        transport->timeSignatureDenominator = 4;
        const int32_t frames = context.getMaximumFrames();
        // Inputs are silenced once, across the full maximum frame count, before any block runs.
        for (int32_t c = 0; c < context.getInputChannelCount(); ++c)
            std::memset(context.getInputChannels()[c], 0,
                        static_cast<size_t>(frames) * sizeof(float));
        context.detachFromThread();

        attach(context);
        {
            TestAudioCommandClock clock(*this, kStart);
            context.startProcessing();
        }
        // Set only after startProcessing returns, so the error path stops processing only when it
        // was actually started.
        started = true;
        context.processing = true;
        context.detachFromThread();

        // About half a second at 44.1 kHz: with 512 frames, 22050 / 512 gives 43 blocks, and a
        // maximum above 22050 frames gives none.
        const int32_t blocks = static_cast<int32_t>(22050 / frames);
        for (int32_t i = 0; i < blocks; ++i) {
            attach(context);
            context.sortInputEventsIfMarked();
            {
                TestAudioCommandClock clock(*this, kProcess);
                context.process(frames, true, false);
            }
            transport = context.getTransport();
            // Each block advances the position by frames / 44100 s, about 11.6 ms for 512 frames.
            transport->songPositionSeconds += frames / kSampleRate;
            transport->songPositionSamples += frames;
            context.detachFromThread();
        }

        attach(context);
        {
            TestAudioCommandClock clock(*this, kStop);
            context.stopProcessing();
        }
        context.processing = false;
        context.detachFromThread();
        mPassed = true;
    } catch (const base::core::Exception& failure) {
        base::core::StringBuilder text;
        text << "Error rendering audio: " << failure.getMessage();
        mErrorMessage = text.toString();
        // Detaches first, since the failure may have come while attached.
        context.detachFromThread();
        if (started) {
            try {
                // If reattaching fails, the extra stop is skipped.
                if (context.attachToThread(0)) {
                    TestAudioCommandClock clock(*this, kStop);
                    context.stopProcessing();
                    context.detachFromThread();
                }
            } catch (const base::core::Exception&) {
                context.detachFromThread();
            }
        }
        context.processing = false;
    }
}
