// Fuzzes the engine's response reader: response batches (int32 count, then per response an int32
// async id; 0: a notification through PluginHostNotification::read; otherwise the ok bool and,
// when ok, the reply body read by PluginHostRequest::createReply of the request that awaits it,
// else the error String) from a 64 KiB little-endian buffered stream over a pipe.
//
// The reading client has one request of every replying class waiting: a non-zero async id picks
// the waiting request (id modulo the number of replying classes), so every reply reader is
// reachable without knowing the ids the client handed out.
//
// Input: one byte for the pipe's chunk size, then batches back to back.
// Properties: reading fails only with the stream's IOException family; every response gives its
// text form; written again as the host writes it, it reads back to the same bytes and text.

#include <vector>

#include "base/core/Exception.h"
#include "base/core/MemoryInputStream.h"
#include "base/core/OutputStream.h"
#include "base/core/String.h"
#include "pluginhost/lib/tests/support/MessageSamples.h"
#include "protocol/AllRequests.h"
#include "support/FuzzTarget.h"
#include "support/ProtocolFuzzing.h"

using namespace base::core;

namespace {

// One waiting request of every class that awaits a reply, in wire order.
const std::vector<SmartPtr<PluginHostRequest>>& waitingRequests()
{
    static const std::vector<SmartPtr<PluginHostRequest>>* requests = [] {
        fuzz::registerProtocol();
        auto* list = new std::vector<SmartPtr<PluginHostRequest>>();
        for (const auto& entry : PluginHostRequest::getRegistry()) {
            SmartPtr<PluginHostRequest> request(entry.factory(nullptr));
            if (request->awaitsReply())
                list->push_back(request);
        }
        return list;
    }();
    return *requests;
}

const SmartPtr<PluginHostRequest>& requestFor(int32_t asyncId)
{
    const auto& requests = waitingRequests();
    return requests[static_cast<uint32_t>(asyncId) % requests.size()];
}

fuzz::Bytes responseBytes(const PluginHostResponse& response, int32_t asyncId)
{
    return fuzz::writtenBytes(LittleEndian, [&](OutputStream& out) {
        fuzz::writeResponse(out, response, asyncId);
    });
}

// Reads one response of a batch; null for an error reply, which the client drops when nobody
// waits for it (here: never kept).
SmartPtr<PluginHostResponse> readResponse(InputStream& in, int32_t& asyncId)
{
    asyncId = in.readInt32();
    if (asyncId == 0)
        return PluginHostNotification::read(in);
    const SmartPtr<PluginHostRequest>& request = requestFor(asyncId);
    if (in.readBool()) {
        SmartPtr<PluginHostReply> reply = request->createReply(in);
        reply->_request = request;
        return reply;
    }
    SmartPtr<PluginHostReply> error(new PluginHostErrorReply(in.readString()));
    error->_request = request;
    return error;
}

void checkRoundTrip(const PluginHostResponse& response, int32_t asyncId)
{
    const String text = response.toString();
    const fuzz::Bytes first = responseBytes(response, asyncId);
    MemoryInputStream in(first.data(), first.size(), nullptr, LittleEndian);
    int32_t againId = 0;
    SmartPtr<PluginHostResponse> again = readResponse(in, againId);
    FUZZ_CHECK(againId == asyncId);
    FUZZ_CHECK(in.getPosition() == first.size());
    FUZZ_CHECK(responseBytes(*again, againId) == first);
    FUZZ_CHECK(again->toString() == text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    fuzz::registerProtocol();
    SmartPtr<InputStream> in = fuzz::mainPipeStream(data + 1, size - 1, data[0]);
    try {
        for (;;) {
            const int32_t count = in->readInt32();
            for (int32_t i = 0; i < count; ++i) {
                int32_t asyncId = 0;
                SmartPtr<PluginHostResponse> response = readResponse(*in, asyncId);
                checkRoundTrip(*response, asyncId);
            }
        }
    } catch (const IOException&) {
        // The client declares the host dead on any of these.
    }
    return 0;
}

void fuzz::writeFuzzSeeds(SeedWriter& seeds)
{
    const auto notifications = sampleNotifications();
    for (const auto& notification : notifications) {
        seeds.addWritten(notification->getTypeName(), LittleEndian,
                         [&](OutputStream& out) {
                             out.writeInt32(1);
                             writeResponse(out, *notification, 0);
                         },
                         {0});
    }

    // Replies: the async id that picks each replying class.
    const auto& requests = waitingRequests();
    std::vector<std::pair<SmartPtr<PluginHostReply>, int32_t>> replies;
    for (size_t index = 0; index < requests.size(); ++index) {
        const int32_t asyncId = static_cast<int32_t>(index == 0 ? requests.size() : index);
        const PluginHostRequest& request = *requests[index];
        // Zero bytes read as a reply with zero numbers, false flags, empty texts and no elements;
        // the reply's own writer then gives its canonical body.
        fuzz::Bytes body(256, 0);
        if (dynamic_cast<const CreatePluginInstanceRequest*>(&request)) {
            CreatePluginInstanceReply reply;
            reply._instanceId = 41;
            reply._pluginLatency = 256;
            reply._hasGUI = true;
            reply._instanceState = wire_test::sampleState();
            reply._ioState = new PluginIOState();
            reply._ioState->inputBuses.push_back(new PluginAudioBus("In", 0, 2, true));
            reply._ioState->outputBuses.push_back(new PluginAudioBus(u"Out \u00e9", 0, 2, true));
            body = writtenBytes(LittleEndian, [&](OutputStream& out) { reply.write(out); });
        }
        MemoryInputStream in(body.data(), body.size(), nullptr, LittleEndian);
        SmartPtr<PluginHostReply> reply = request.createReply(in);
        replies.emplace_back(reply, asyncId);
        seeds.addWritten(std::string("reply-") + request.getTypeName(), LittleEndian,
                         [&](OutputStream& out) {
                             out.writeInt32(1);
                             writeResponse(out, *reply, asyncId);
                         },
                         {0});
    }
    PluginHostErrorReply error(String(u"Could not load preset: \u00e9"));
    seeds.addWritten("AllResponses", LittleEndian,
                     [&](OutputStream& out) {
                         out.writeInt32(static_cast<int32_t>(notifications.size() + replies.size() + 1));
                         for (const auto& notification : notifications)
                             writeResponse(out, *notification, 0);
                         for (const auto& [reply, asyncId] : replies)
                             writeResponse(out, *reply, asyncId);
                         writeResponse(out, error, 3);
                     },
                     {13});
}
