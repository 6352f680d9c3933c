#include "tools/TestAudioThread.h"

#include <cstring>

#include "base/core/Exception.h"
#include "base/core/StringBuilder.h"
#include "base/core/OutputStream.h"
#include "base/core/System.h"
#include "host/PluginAudioContext.h"
#include "plugin/PluginException.h"

namespace {

constexpr double kSampleRate = 44100.0;

// The engine's audio thread attaches before every call; a dead host has no thread to give.
void attach(PluginAudioContext& context)
{
    if (!context.attachToThread(0))
        throw base::core::IOException(
            base::core::String("Could not attach the audio context to audio thread 0"));
}

}  // namespace

TestAudioThread::TestAudioThread(const base::core::SmartPtr<PluginAudioContext>& context)
    : Thread(base::core::String("Test audio thread"), base::core::ThreadPriority::Normal),
      mContext(context)
{
}

TestAudioThread::~TestAudioThread() = default;

void TestAudioThread::run()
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
        for (int32_t c = 0; c < context.getInputChannelCount(); ++c)
            std::memset(context.getInputChannels()[c], 0,
                        static_cast<size_t>(frames) * sizeof(float));
        context.detachFromThread();

        attach(context);
        context.startProcessing();
        started = true;
        context.processing = true;
        context.detachFromThread();

        const int32_t blocks = static_cast<int32_t>(22050 / frames);
        for (int32_t i = 0; i < blocks; ++i) {
            attach(context);
            context.sortInputEventsIfMarked();
            context.process(frames, true, false);
            transport = context.getTransport();
            transport->songPositionSeconds += frames / kSampleRate;
            transport->songPositionSamples += frames;
            context.detachFromThread();
        }

        attach(context);
        context.stopProcessing();
        context.processing = false;
        context.detachFromThread();
        mPassed = true;
    } catch (const base::core::Exception& failure) {
        base::core::StringBuilder text;
        text << "Error rendering audio: " << failure.getMessage();
        mErrorMessage = text.toString();
        context.detachFromThread();
        if (started) {
            try {
                if (context.attachToThread(0)) {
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
