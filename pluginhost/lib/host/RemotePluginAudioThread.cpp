/*
 * Runs one host audio thread that serves one audio pipe. onThreadStart opens the pipe and
 * publishes its input stream. runIteration reads one command byte and hands the command's fields
 * to executeInstanceCommand or executeProcess, and onThreadExit closes both streams. Each command
 * admits the named instance through AdmittedInstance, attaches its audio context to the given slot
 * between acquireSlots and releaseSlots, calls the plug-in and writes one answer. shutdownPipe,
 * called from another thread, shares mPipeShutdown and mWakeableInput with the thread, so a
 * blocked read ends and the end is not logged as a lost connection.
 */
#include "host/RemotePluginAudioThread.h"

#include <exception>

#include "base/core/Exception.h"
#include "base/core/InputStream.h"
#include "base/core/Log.h"
#include "base/core/OutputStream.h"
#include "base/core/StringBuilder.h"
#include "host/PluginAudioContext.h"
#include "host/PluginAudioThreadContextManager.h"
#include "host/PluginHost.h"
#include "plugin/PluginInstance.h"
#include "plugin/PluginIOState.h"

using base::core::String;

namespace {

// One command's admission to the instance it names: while it is held, the main thread neither
// restarts nor destroys the instance (it waits at the instance's audio gate), so the instance,
// its IO state and its audio context stay valid without a lock or a counted reference. The
// engine should never destroy an instance while a command for it runs; this makes one that
// does harmless.
class AdmittedInstance
{
public:
    // The admission result is kept as it is; a null pointer means the instance was not admitted,
    // and then there is nothing to leave and context() answers null.
    AdmittedInstance(PluginHost& host, int32_t instanceId)
        : mInstance(host.admitPluginInstanceForAudio(instanceId))
    {
    }
    // The destructor leaves the gate only after an admission that succeeded, so each admission is
    // matched by exactly one leaveAudio; the deleted copy operations keep a second object from
    // leaving it again.
    ~AdmittedInstance()
    {
        if (mInstance != nullptr)
            mInstance->leaveAudio();
    }
    AdmittedInstance(const AdmittedInstance&) = delete;
    AdmittedInstance& operator=(const AdmittedInstance&) = delete;

    // The instance's audio context, or null (no such instance, gate closed, no context).
    PluginAudioContext* context() const
    {
        if (mInstance == nullptr)
            return nullptr;
        const base::core::SmartPtr<PluginIOState>& state = mInstance->getIOState();
        // An instance with no IO state, or with a state that has no audio context, counts as
        // having no context, so the command is refused.
        return state ? state->audioContext.get() : nullptr;
    }

private:
    PluginInstance* const mInstance;
};

// This is reached only from the catch blocks around plug-in calls, so a plug-in that throws is the
// only log line the command path writes.
void logPluginFailure(const char* what)
{
    base::core::StringBuilder text;
    text << "PluginHost: Audio command failed in the plug-in: " << what;
    base::core::logError(text.toString());
}

// Closes the output first, then the input, and tries each close on its own, so an IOException from
// one still lets the other close; a null stream is skipped.
void closeQuietly(base::core::InputStream* input, base::core::OutputStream* output)
{
    try {
        if (output)
            output->close();
    } catch (const base::core::IOException&) {
    }
    try {
        if (input)
            input->close();
    } catch (const base::core::IOException&) {
    }
}

}  // namespace

// A negative thread index becomes 0 for the thread group's id, as it does for the pipe name in
// onThreadStart; mAudioThreadIndex keeps the value as given.
RemotePluginAudioThread::RemotePluginAudioThread(PluginHost& host, base::core::ThreadGroup& group,
                                                 const String& pipeId, int32_t audioThreadIndex)
    : ThreadGroupThread(group, static_cast<uint64_t>(audioThreadIndex < 0 ? 0 : audioThreadIndex)),
      mHost(host), mPipeId(pipeId), mAudioThreadIndex(audioThreadIndex)
{
}

RemotePluginAudioThread::~RemotePluginAudioThread() = default;

void RemotePluginAudioThread::shutdownPipe()
{
    // The flag is stored before the stream is loaded. Either this call sees the stream that
    // onThreadStart published, or onThreadStart, which publishes before it checks the flag, sees
    // the flag and closes the stream itself.
    mPipeShutdown.store(true);
    if (base::core::InputStream* input = mWakeableInput.load()) {
        try {
            input->close();
        } catch (const base::core::IOException&) {
        }
    }
}

bool RemotePluginAudioThread::onThreadStart()
{
    if (!ThreadGroupThread::onThreadStart())
        return false;
    const String name =
        PluginHost::getWorkerPipeName(mPipeId, mAudioThreadIndex < 0 ? 0 : mAudioThreadIndex);
    try {
        mPipe = base::core::NamedPipe::open(name, nullptr, true, true);
    } catch (const base::core::Exception& failure) {
        base::core::StringBuilder text;
        text << "PluginHost: Could not open audio pipe " << name << ": " << failure.getMessage();
        base::core::logError(text.toString());
        return false;
    }
    // These raw pointers stay valid while mPipe holds the pipe.
    mInput = mPipe->getInputStream().get();
    mOutput = mPipe->getOutputStream().get();
    mWakeableInput.store(mInput);
    // A shutdown that came while the pipe was being opened saw no stream to close.
    if (mPipeShutdown.load())
        shutdownPipe();
    return true;
}

void RemotePluginAudioThread::onThreadExit()
{
    closeQuietly(mInput, mOutput);
    ThreadGroupThread::onThreadExit();
}

bool RemotePluginAudioThread::runIteration()
{
    try {
        // This read blocks, and the idle thread waits here; that is why shutdownPipe closes this
        // stream.
        const int command = mInput->readByte();
        switch (command) {
        case static_cast<int>(AudioThreadCommand::StartProcessing):
        case static_cast<int>(AudioThreadCommand::StopProcessing):
        case static_cast<int>(AudioThreadCommand::ClearBuffers):
            executeInstanceCommand(static_cast<AudioThreadCommand>(command));
            return true;
        case static_cast<int>(AudioThreadCommand::Process):
            executeProcess();
            return true;
        case static_cast<int>(AudioThreadCommand::Shutdown):
            return false;
        // A negative read result ends the loop. Any other unknown byte is skipped without an
        // answer, and the next byte is read as a new command.
        default:
            return command >= 0;
        }
    } catch (const base::core::IOException& failure) {
        // The handler ended reading on purpose: an orderly stop, not a lost connection.
        if (mPipeShutdown.load())
            return false;
        base::core::StringBuilder text;
        text << "Lost connection on audio thread: " << failure.getMessage();
        base::core::logError(text.toString());
        return false;
    }
}

void RemotePluginAudioThread::executeInstanceCommand(AudioThreadCommand command)
{
    // Both fields are read before any check, so a refused command still takes its bytes off the
    // pipe and the stream stays in step with the engine.
    const int32_t slotIndex = mInput->readInt32();
    const int32_t instanceId = mInput->readInt32();
    PluginAudioThreadContextManager::acquireSlots();
    uint8_t answer = COMMAND_REFUSED;
    {
        const AdmittedInstance admitted(mHost, instanceId);
        PluginAudioContext* context = admitted.context();
        // When attachToThread refuses, no plug-in call and no detach happen, and answer stays
        // COMMAND_REFUSED.
        if (context != nullptr && context->attachToThread(slotIndex)) {
            try {
                switch (command) {
                case AudioThreadCommand::StartProcessing:
                    context->startProcessing();
                    // The flag changes only after the plug-in call has returned; a throwing call
                    // leaves both the flag and the refused answer unchanged.
                    context->processing = true;
                    break;
                case AudioThreadCommand::StopProcessing:
                    context->stopProcessing();
                    context->processing = false;
                    break;
                default:
                    context->clearBuffers();
                    break;
                }
                answer = COMMAND_DONE;
            } catch (const base::core::Exception& failure) {
                logPluginFailure(failure.getMessage().toUtf8().c_str());
            } catch (const std::exception& failure) {
                logPluginFailure(failure.what());
            }
            // This runs after either catch, so a context whose plug-in threw a
            // base::core::Exception or a std::exception is still detached before the admission
            // ends.
            context->detachFromThread();
        }
    }
    // The slots are released only after the inner block has left the instance's gate. The answer
    // is written last, so an IOException from the write reaches runIteration's handler.
    PluginAudioThreadContextManager::releaseSlots();
    mOutput->writeByte(answer);
    mOutput->flush();
}

void RemotePluginAudioThread::executeProcess()
{
    const int32_t slotIndex = mInput->readInt32();
    const int32_t instanceId = mInput->readInt32();
    const int32_t frames = mInput->readInt32();
    const bool firstFlag = mInput->readBool();
    const bool secondFlag = mInput->readBool();
    PluginAudioThreadContextManager::acquireSlots();
    int32_t result = PROCESS_REFUSED;
    {
        const AdmittedInstance admitted(mHost, instanceId);
        PluginAudioContext* context = admitted.context();
        // For example, with getMaximumFrames() of 512, a frame count of 600 or -1 is refused here,
        // and -1 is written back without attaching the context.
        if (context != nullptr && frames >= 0 && frames <= context->getMaximumFrames() &&
            context->attachToThread(slotIndex)) {
            try {
                context->sortInputEventsIfMarked();
                // Input events are sorted before processing, and whatever process returns is sent
                // unchanged as the int32 answer.
                result = context->process(frames, firstFlag, secondFlag);
            } catch (const base::core::Exception& failure) {
                logPluginFailure(failure.getMessage().toUtf8().c_str());
            } catch (const std::exception& failure) {
                logPluginFailure(failure.what());
            }
            context->detachFromThread();
        }
    }
    PluginAudioThreadContextManager::releaseSlots();
    mOutput->writeInt32(result);
    mOutput->flush();
}
