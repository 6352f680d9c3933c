#include "host/RemotePluginHostProxyHandlerThread.h"

#include <exception>
#include <vector>

#include "base/core/Exception.h"
#include "base/core/Log.h"
#include "base/core/StringBuilder.h"
#include "host/PluginAudioThreadContextManager.h"
#include "host/PluginHost.h"
#include "host/RemotePluginHostProxyHandler.h"
#include "protocol/HostControlRequests.h"
#include "protocol/PluginFeatureRequests.h"
#include "protocol/PluginHostRequest.h"

using base::core::SmartPtr;
using base::core::String;

namespace {

String concat(const char* prefix, const String& text)
{
    base::core::StringBuilder builder;
    builder << prefix << text;
    return builder.toString();
}

}  // namespace

RemotePluginHostProxyHandlerThread::RemotePluginHostProxyHandlerThread(
    RemotePluginHostProxyHandler& handler, PluginHost& host,
    const SmartPtr<base::core::InputStream>& input)
    : Thread(String("request-reader"), base::core::ThreadPriority::Normal), mHandler(handler),
      mHost(host), mInput(input)
{
}

RemotePluginHostProxyHandlerThread::~RemotePluginHostProxyHandlerThread() = default;

void RemotePluginHostProxyHandlerThread::requestStop()
{
    mStop.store(true);
    mShutdownSemaphore.release();
    try {
        mInput->close();
    } catch (const base::core::IOException&) {
    }
}

void RemotePluginHostProxyHandlerThread::run()
{
    try {
        readBatches();
    } catch (const base::core::IOException& failure) {
        RemotePluginHostProxyHandler::onClientDied(concat("Error reading requests: ", failure.getMessage()));
    } catch (const base::core::Exception& failure) {
        // Not a broken stream but a field that could not be decoded: the connection cannot be
        // trusted to be in step any more, which ends it like a lost one.
        RemotePluginHostProxyHandler::onClientDied(concat("Error reading requests: ", failure.getMessage()));
    } catch (const std::exception& failure) {
        RemotePluginHostProxyHandler::onClientDied(concat("Error reading requests: ", String(failure.what())));
    }
    base::core::log(String(), base::core::LogSeverity::Info,
                    String("PluginHost: Request reader thread finished"));
}

void RemotePluginHostProxyHandlerThread::readBatches()
{
    std::vector<SmartPtr<PluginHostRequest>> batch;
    base::core::InputStream& in = *mInput;
    while (!mStop.load()) {
        // Taken as unsigned; the requests are read one by one, so a count larger than what
        // follows only ends in end of stream, never in a large allocation.
        const uint32_t count = static_cast<uint32_t>(in.readInt32());
        // The engine sends a request (a destruction) only after the audio answers it waited
        // for: what the audio threads did before answering is done (tells ThreadSanitizer so).
        PluginAudioThreadContextManager::acquireSlots();
        for (uint32_t i = 0; i < count; ++i) {
            SmartPtr<PluginHostRequest> request = PluginHostRequest::read(&mHandler, in);
            if (request->isSynchronousReplyToNotification()) {
                auto& menuRequest = static_cast<CreatedContextMenuRequest&>(*request);
                mHost.deliverContextMenu(menuRequest.getContextMenuInfo());
                continue;
            }
            const bool isShutdown = request->getTypeId() == ShutdownRequest::sTypeId;
            batch.push_back(request);
            if (!isShutdown)
                continue;
            mHost.receiveRequests(batch);
            batch.clear();
            mStop.store(true);
            if (!mShutdownSemaphore.acquire(SHUTDOWN_TIMEOUT_MILLIS)) {
                base::core::logError(
                    String("PluginHost: Did not shutdown cleanly within 2 seconds - exiting..."));
                RemotePluginHostProxyHandler::exitWithCode(1);
            }
            // The main thread is closing the connection: the rest of this batch is not read.
            return;
        }
        mHost.receiveRequests(batch);
        batch.clear();
    }
}
