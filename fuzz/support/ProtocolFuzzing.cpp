/*
 * Builds the helpers for the host-protocol fuzz targets: a buffered stream over fuzz bytes that
 * arrive in pipe-sized pieces, and writers that lay requests and responses out in wire order. The
 * sample builders register both message families, then create and fill one instance of each class
 * from the class tables, so seeds and fuzz inputs share one layout. requestBytes runs writeRequest
 * against an in-memory little-endian stream to produce seed bytes.
 */
#include "support/ProtocolFuzzing.h"

#include "base/core/BufferedInputStream.h"
#include "base/core/NamedPipe.h"
#include "base/core/OutputStream.h"
#include "pluginhost/lib/tests/support/MessageSamples.h"
#include "support/PipeLikeInputStream.h"

namespace fuzz {

void registerProtocol()
{
    PluginHostRequest::registerAll();
    PluginHostNotification::registerAll();
}

base::core::SmartPtr<base::core::InputStream> mainPipeStream(const uint8_t* data, size_t size,
                                                             size_t chunk)
{
    base::core::SmartPtr<base::core::InputStream> pipe(
        new PipeLikeInputStream(data, size, base::core::LittleEndian, chunk));
    // The buffer sits over the chunked pipe, so a read longer than one chunk is put together from
    // several short pipe reads.
    return new base::core::BufferedInputStream(pipe, base::core::NamedPipe::kBufferSize);
}

void writeRequest(base::core::OutputStream& out, const PluginHostRequest& request)
{
    out.writeInt32(request.getTypeId());
    // Only classes that await a reply carry an async id; the others go straight from type id to
    // fields.
    if (request.awaitsReply())
        out.writeInt32(request._asyncRequestId);
    request.writeFields(out);
}

Bytes requestBytes(const PluginHostRequest& request)
{
    return writtenBytes(base::core::LittleEndian,
                        [&](base::core::OutputStream& out) { writeRequest(out, request); });
}

void writeResponse(base::core::OutputStream& out, const PluginHostResponse& response,
                   int32_t asyncRequestId)
{
    if (response.isNotification()) {
        // Async id 0 marks a notification, which carries no ok flag.
        out.writeInt32(0);
    } else {
        out.writeInt32(asyncRequestId);
        // Any response that is not a notification is treated as a PluginHostReply, and the ok flag
        // is the inverse of its isError.
        out.writeBool(!static_cast<const PluginHostReply&>(response).isError());
    }
    response.write(out);
}

std::vector<base::core::SmartPtr<PluginHostRequest>> sampleRequests()
{
    registerProtocol();
    std::vector<base::core::SmartPtr<PluginHostRequest>> requests;
    // Ids start at 1 and grow by one per request that awaits a reply, so no sample request uses 0,
    // the id that marks notifications.
    int32_t asyncId = 1;
#define FUZZ_SAMPLE_REQUEST(Class, ...)                     \
    {                                                       \
        base::core::SmartPtr<Class> request(new Class());   \
        wire_test::fill(*request);                          \
        if (request->awaitsReply())                         \
            request->_asyncRequestId = asyncId++;           \
        requests.push_back(request);                        \
    }
    // Expands once per row of the request table, adding one filled instance of each class in table
    // order.
    PLUGINHOST_REQUEST_TABLE(FUZZ_SAMPLE_REQUEST)
#undef FUZZ_SAMPLE_REQUEST
    return requests;
}

std::vector<base::core::SmartPtr<PluginHostNotification>> sampleNotifications()
{
    registerProtocol();
    std::vector<base::core::SmartPtr<PluginHostNotification>> notifications;
#define FUZZ_SAMPLE_NOTIFICATION(Class)                         \
    {                                                           \
        base::core::SmartPtr<Class> notification(new Class()); \
        wire_test::fill(*notification);                         \
        notifications.push_back(notification);                  \
    }
    // Each notification class gets one filled instance, with no async id to assign.
    PLUGINHOST_NOTIFICATION_TABLE(FUZZ_SAMPLE_NOTIFICATION)
#undef FUZZ_SAMPLE_NOTIFICATION
    return notifications;
}

}  // namespace fuzz
