#include "protocol/PluginHostRequest.h"

#include <exception>

#include "base/core/Exception.h"
#include "base/core/InputStream.h"
#include "base/core/OutputStream.h"
#include "base/core/Log.h"
#include "base/core/StringBuilder.h"
#include "host/PluginHost.h"
#include "host/PluginHostProxyHandler.h"
#include "protocol/AllRequests.h"
#include "protocol/PluginHostResponse.h"

using base::core::SmartPtr;

namespace {

std::vector<PluginHostRequest::RegistryEntry>& registry()
{
    static std::vector<PluginHostRequest::RegistryEntry> entries;
    return entries;
}

}  // namespace

void PluginHostRequest::registerAll()
{
    auto& entries = registry();
    if (!entries.empty())
        return;
    entries.reserve(kRequestClassCount);
#define PLUGINHOST_REGISTER_REQUEST(Class, awaits, sentAtOnce, flushed)   \
    Class::sTypeId = static_cast<int32_t>(entries.size()) + 1;             \
    entries.push_back(RegistryEntry{Class::sTypeId, #Class, &Class::create});
    PLUGINHOST_REQUEST_TABLE(PLUGINHOST_REGISTER_REQUEST)
#undef PLUGINHOST_REGISTER_REQUEST
}

void PluginHostRequest::destroyRegistry()
{
    std::vector<RegistryEntry>().swap(registry());
}

const std::vector<PluginHostRequest::RegistryEntry>& PluginHostRequest::getRegistry()
{
    return registry();
}

SmartPtr<PluginHostRequest> PluginHostRequest::read(PluginHostProxyHandler* handler,
                                                    base::core::InputStream& in)
{
    int32_t typeId = in.readInt32();
    const auto& entries = registry();
    if (typeId < 1 || typeId > static_cast<int32_t>(entries.size())) {
        base::core::StringBuilder message;
        message << "Unknown request type " << typeId;
        throw base::core::IOException(message.toString());
    }
    SmartPtr<PluginHostRequest> request(entries[typeId - 1].factory(handler));
    if (request->awaitsReply())
        request->_asyncRequestId = in.readInt32();
    request->readFields(in);
    return request;
}

PluginHostRequest::PluginHostRequest(PluginHostProxyHandler* handler) : _handler(handler) {}

PluginHostRequest::~PluginHostRequest() = default;

namespace {

void logNoHandler(const char* what, const PluginHostRequest& request)
{
    base::core::log(base::core::String(), base::core::LogSeverity::Error,
                    [&](base::core::StringBuilder& text) {
                        text << "PluginHost: " << what << " without a connection: "
                             << request.toString();
                    });
}

}  // namespace

void PluginHostRequest::run()
{
    if (!_handler) {
        logNoHandler("Cannot run request", *this);
        return;
    }
    // Every request of every format ends here: a failure becomes the request's answer, never the
    // end of the host and of every instance in it.
    try {
        _handler->getHost().runRequest(*this);
    } catch (const base::core::Exception& failure) {
        answerFailure(failure.getMessage());
    } catch (const std::exception& failure) {
        answerFailure(base::core::String(failure.what()));
    } catch (...) {
        answerFailure(base::core::String("Unknown exception"));
    }
}

void PluginHostRequest::answerFailure(const base::core::String& message) noexcept
{
    // Called inside run's handlers: nothing may leave here, or the failure would end the host
    // after all.
    try {
        base::core::log(base::core::String(), base::core::LogSeverity::Error,
                        [&](base::core::StringBuilder& text) {
                            text << "PluginHost: Request failed: " << toString() << ": ";
                            if (!message.isNull())
                                text << message;
                        });
        if (!awaitsReply() || mReplied)
            return;
        // The error reply goes without afterRun: it has run already (and may be what failed),
        // or the failed run left nothing for it to send ahead.
        mAfterRunCalled = true;
        base::core::StringBuilder text;
        text << "Could not run " << getTypeName() << ": ";
        if (!message.isNull())
            text << message;
        sendErrorReply(text.toString());
    } catch (...) {
        // No storage left or a connection that fails while it flushes: the request stays
        // unanswered; the engine's wait for it ends with the connection.
    }
}

void PluginHostRequest::sendReply(const SmartPtr<PluginHostReply>& reply)
{
    // At most once per request, also when it throws: the reply that answers the failure does
    // not run it again.
    if (!mAfterRunCalled) {
        mAfterRunCalled = true;
        afterRun();
    }
    if (!reply)
        return;
    mReplied = true;
    reply->_request = SmartPtr<PluginHostRequest>(this);
    if (!_handler) {
        logNoHandler("Dropping the reply to a request", *this);
        return;
    }
    _handler->queueResponse(reply);
}

void PluginHostRequest::sendErrorReply(const base::core::String& message)
{
    sendReply(SmartPtr<PluginHostReply>(new PluginHostErrorReply(message)));
}

void PluginHostRequest::replyWithError(const base::core::String& message,
                                       const base::core::Exception& exception)
{
    base::core::StringBuilder text;
    if (!message.isNull())
        text << message;
    text << ": ";
    if (!exception.getMessage().isNull())
        text << exception.getMessage();
    sendErrorReply(text.toString());
}

void PluginHostRequest::appendFields(base::core::StringBuilder&) const {}

bool PluginHostRequest::isForPluginInstance(int32_t) const
{
    return false;
}

void PluginHostRequest::readFields(base::core::InputStream&) {}

void PluginHostRequest::writeFields(base::core::OutputStream&) const {}

SmartPtr<PluginHostReply> PluginHostRequest::createReply(base::core::InputStream&) const
{
    return SmartPtr<PluginHostReply>(new PluginHostVoidReply());
}

base::core::String PluginHostRequest::toString() const
{
    base::core::StringBuilder builder;
    builder << getTypeName() << "(";
    appendFields(builder);
    builder << ")";
    return builder.toString();
}
