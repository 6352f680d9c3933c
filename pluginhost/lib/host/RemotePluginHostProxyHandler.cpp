/*
 * Runs the host program's end of the engine connection. The constructor installs the handler on
 * the host, opens the main pipe and the shared audio memory, then starts the request reader.
 * sendResponses writes the main thread's reply and notification batches, and startAudioThread
 * fills the audio thread group one index at a time. shutdown and exitWithCode end the process. A
 * terminator set through setProcessTerminator sits in an atomic, so whichever thread ends the
 * process reads the current one.
 */
#include "host/RemotePluginHostProxyHandler.h"

#include <atomic>
#include <cstdlib>

#include "base/core/Exception.h"
#include "base/core/Log.h"
#include "base/core/OutputStream.h"
#include "base/core/StringBuilder.h"
#include "host/PluginAudioThreadContextManager.h"
#include "host/PluginHost.h"
#include "host/RemotePluginAudioContext.h"
#include "host/RemotePluginAudioThread.h"
#include "host/RemotePluginHostProxyHandlerThread.h"
#include "plugin/PluginInstance.h"
#include "protocol/PluginHostNotification.h"
#include "protocol/PluginHostRequest.h"
#include "protocol/PluginHostResponse.h"

using base::core::SmartPtr;
using base::core::String;

namespace {

String concat(const char* prefix, const String& text)
{
    base::core::StringBuilder builder;
    builder << prefix << text;
    return builder.toString();
}

// Null until setProcessTerminator stores one. It is atomic because exitWithCode may run on any
// thread while the program installs its terminator.
std::atomic<RemotePluginHostProxyHandler::ProcessTerminator> gTerminator{nullptr};

void logInfo(const String& message)
{
    base::core::log(String(), base::core::LogSeverity::Info, message);
}

}  // namespace

void RemotePluginHostProxyHandler::setProcessTerminator(ProcessTerminator terminator)
{
    gTerminator.store(terminator);
}

void RemotePluginHostProxyHandler::onClientDied(const String& reason)
{
    base::core::logError(concat("PluginHost: Client died: ", reason));
    exitWithCode(1);
}

void RemotePluginHostProxyHandler::exitWithCode(int32_t code)
{
    base::core::StringBuilder text;
    text << "PluginHost: exiting with code " << code;
    logInfo(text.toString());
    // If the terminator returns, std::_Exit still ends the process, which keeps the [[noreturn]]
    // promise. _Exit runs no static destructors or atexit handlers.
    if (ProcessTerminator terminator = gTerminator.load())
        terminator(code);
    std::_Exit(code);
}

RemotePluginHostProxyHandler::RemotePluginHostProxyHandler(PluginHost& host, const String& pipeId,
                                                           int32_t audioThreadCount,
                                                           const String& sharedMemoryName)
    : PluginHostProxyHandler(host), mPipeId(pipeId), mAudioThreadCount(audioThreadCount)
{
    // Installed before anything can fail, so the reader thread finds this handler on the host once
    // it starts. The catch block removes it only while it is still this handler.
    host.setHandler(this);
    try {
        // MAX_SLOTS bounds both the thread group and the shared memory slots. For example, a count
        // of 0 throws before any pipe is opened.
        if (audioThreadCount < 1 || audioThreadCount > PluginAudioThreadContextManager::MAX_SLOTS) {
            base::core::StringBuilder text;
            text << "Invalid number of audio threads: " << audioThreadCount;
            throw base::core::IOException(text.toString());
        }
        mAudioThreads = std::make_unique<base::core::ThreadGroup>(
            static_cast<uint64_t>(audioThreadCount), base::core::ThreadPriority::Realtime,
            concat("zelvor-remote-pluginhost-", pipeId));
        PluginHostRequest::registerAll();
        PluginHostNotification::registerAll();
        mMainPipe = base::core::NamedPipe::open(PluginHost::getMainPipeName(pipeId), nullptr,
                                                true, true);
        mOutput = mMainPipe->getOutputStream();
        PluginAudioThreadContextManager::initClient(audioThreadCount, sharedMemoryName);
        // The reader starts last because once it runs it may hand batches to the host or call
        // onClientDied, so everything it touches must already exist.
        mReader = new RemotePluginHostProxyHandlerThread(*this, host,
                                                         mMainPipe->getInputStream());
        mReader->start();
    } catch (...) {
        mAudioThreads.reset();
        mMainPipe = nullptr;
        mOutput = nullptr;
        if (host.getHandler() == this)
            host.setHandler(nullptr);
        throw;
    }
}

RemotePluginHostProxyHandler::~RemotePluginHostProxyHandler()
{
    // The reader holds references to this handler and to the host, so it is stopped and joined
    // before the audio threads stop and before the handler leaves the host.
    if (mReader) {
        mReader->requestStop();
        mReader->join();
    }
    stopAudioThreads();
    if (getHost().getHandler() == this)
        getHost().setHandler(nullptr);
}

void RemotePluginHostProxyHandler::sendResponses(const ResponseQueue& queue)
{
    // What the main thread built before its answers (an instance's audio context) reaches the
    // audio threads through the engine: its next audio command follows these responses. The
    // audio threads acquire after reading a command; this tells ThreadSanitizer so.
    PluginAudioThreadContextManager::releaseSlots();
    try {
        base::core::OutputStream& out = *mOutput;
        // Example batch: one notification and one error reply are written as 2, then 0 and the
        // notification, then the request's async id, false and the reply body.
        out.writeInt32(static_cast<int32_t>(queue.size()));
        for (const SmartPtr<PluginHostResponse>& response : queue) {
            if (response->isNotification()) {
                out.writeInt32(0);
            } else {
                const auto& reply = static_cast<const PluginHostReply&>(*response);
                // A reply without an attached request is sent with async id -1.
                out.writeInt32(reply._request ? reply._request->_asyncRequestId : -1);
                out.writeBool(!reply.isError());
            }
            response->write(out);
        }
        out.flush();
    } catch (const base::core::IOException& failure) {
        // A failed write means the engine's end is gone. onClientDied exits with code 1, so no
        // later batch is attempted.
        onClientDied(concat("Could not send responses to client: ", failure.getMessage()));
    }
}

void RemotePluginHostProxyHandler::shutdown()
{
    logInfo(String("PluginHost: Shutting down..."));
    // Plugins are unloaded and the platform loop stopped before the reader is joined. requestStop
    // releases the reader's shutdown wait, so the reader does not reach its two-second time-out
    // and exit with 1 first.
    getHost().unloadUnusedPlugins();
    getHost().stopPlatformLoop();
    logInfo(String("PluginHost: Shutting down request reader thread"));
    if (mReader) {
        mReader->requestStop();
        mReader->join();
    }
    try {
        // A failure to close is ignored because the process exits right after.
        mOutput->close();
    } catch (const base::core::IOException&) {
    }
    logInfo(String("PluginHost: Shutting down audio threads"));
    stopAudioThreads();
    logInfo(String("PluginHost: Exiting due to shutdown"));
    exitWithCode(0);
}

void RemotePluginHostProxyHandler::stopAudioThreads()
{
    // There is no group to stop when the constructor failed before creating it.
    if (!mAudioThreads)
        return;
    // A thread blocked reading its pipe only looks at the group's stop flag between commands:
    // ending reading on every pipe first bounds the join.
    for (uint64_t i = 0; i < mAudioThreads->getCount(); ++i) {
        const SmartPtr<base::core::ThreadGroupThread>& thread = mAudioThreads->getThread(i);
        // Slots that were never started hold null and are skipped.
        if (thread)
            static_cast<RemotePluginAudioThread&>(*thread).shutdownPipe();
    }
    mAudioThreads->stop();
}

void RemotePluginHostProxyHandler::startAudioThread(int32_t audioThreadIndex)
{
    base::core::StringBuilder text;
    text << "PluginHost: Starting new audio thread for processing plugin " << audioThreadIndex;
    logInfo(text.toString());
    // A negative index is treated as 0. With four threads, -1 starts thread 0 and 5 is refused.
    const int32_t index = audioThreadIndex < 0 ? 0 : audioThreadIndex;
    if (index >= mAudioThreadCount) {
        base::core::StringBuilder refusal;
        refusal << "PluginHost: No audio thread " << audioThreadIndex << " in a connection of "
                << mAudioThreadCount;
        base::core::logError(refusal.toString());
        return;
    }
    const SmartPtr<base::core::ThreadGroupThread>& running =
        mAudioThreads->getThread(static_cast<uint64_t>(index));
    if (running && running->getState() == base::core::Thread::State::Started) {
        // Replacing it would wait for the running thread's end, which the engine decides.
        base::core::logError(String("PluginHost: Audio thread already running"));
        return;
    }
    // A slot whose thread has ended, or was never started, gets a new RemotePluginAudioThread for
    // this pipe id and index. The thread also gets the group, whose stop flag it checks between
    // commands.
    mAudioThreads->startThread(static_cast<uint64_t>(index),
                               new RemotePluginAudioThread(getHost(), *mAudioThreads, mPipeId,
                                                           index));
}

SmartPtr<PluginAudioContext> RemotePluginHostProxyHandler::createAudioContext(
    PluginInstance& instance, const PluginIOState& state)
{
    // The context is sized by the instance's own block size.
    return new RemotePluginAudioContext(instance, instance.getBlockSize(), state);
}
