#pragma once

// Writes a request as the client's batch writer does (type id, async id when the class awaits a
// reply, fields) and reads messages back from little-endian bytes.

#include "base/core/OutputStream.h"
#include "protocol/PluginHostNotification.h"
#include "protocol/PluginHostRequest.h"
#include "support/WireBytes.h"

namespace wire_test {

inline void writeRequest(base::core::OutputStream& out, const PluginHostRequest& request)
{
    out.writeInt32(request.getTypeId());
    if (request.awaitsReply())
        out.writeInt32(request._asyncRequestId);
    request.writeFields(out);
}

inline Bytes requestBytes(const PluginHostRequest& request, std::vector<size_t>* boolOffsets = nullptr)
{
    Bytes bytes;
    RecordingOutputStream out(bytes);
    writeRequest(out, request);
    if (boolOffsets)
        *boolOffsets = out.boolOffsets;
    return bytes;
}

inline Bytes notificationBytes(const PluginHostNotification& notification,
                               std::vector<size_t>* boolOffsets = nullptr)
{
    Bytes bytes;
    RecordingOutputStream out(bytes);
    notification.write(out);
    if (boolOffsets)
        *boolOffsets = out.boolOffsets;
    return bytes;
}

inline Bytes responseBytes(const PluginHostResponse& response)
{
    Bytes bytes;
    RecordingOutputStream out(bytes);
    response.write(out);
    return bytes;
}

inline base::core::SmartPtr<PluginHostRequest> readRequest(const Bytes& bytes)
{
    LittleEndianInput in(bytes);
    return PluginHostRequest::read(nullptr, in);
}

inline base::core::SmartPtr<PluginHostNotification> readNotification(const Bytes& bytes)
{
    LittleEndianInput in(bytes);
    return PluginHostNotification::read(in);
}

// Both registries, as every connection handler and proxy builds them.
inline void registerProtocol()
{
    PluginHostRequest::registerAll();
    PluginHostNotification::registerAll();
}

}  // namespace wire_test
