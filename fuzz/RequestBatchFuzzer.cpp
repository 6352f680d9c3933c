// Fuzzes the host's request reader as it reads its main pipe: request batches (int32 count,
// then that many requests through PluginHostRequest::read: type id, async id when the class
// awaits a reply, fields) from a 64 KiB little-endian buffered stream over a pipe.
//
// Input: one byte for the pipe's chunk size, then batches back to back.
// Properties: reading fails only with the stream's IOException family (unknown type, bad bool,
// negative count, end of stream); every request read gives its text form; written again as the
// client writes it, it reads back to the same bytes and the same text.

#include <string>

#include "base/core/Exception.h"
#include "base/core/MemoryInputStream.h"
#include "base/core/OutputStream.h"
#include "base/core/String.h"
#include "protocol/AllRequests.h"
#include "support/FuzzTarget.h"
#include "support/ProtocolFuzzing.h"

using namespace base::core;

namespace {

void checkRoundTrip(const PluginHostRequest& request)
{
    const String text = request.toString();
    const fuzz::Bytes first = fuzz::requestBytes(request);
    MemoryInputStream in(first.data(), first.size(), nullptr, LittleEndian);
    SmartPtr<PluginHostRequest> again = PluginHostRequest::read(nullptr, in);
    FUZZ_CHECK(in.getPosition() == first.size());
    FUZZ_CHECK(fuzz::requestBytes(*again) == first);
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
                SmartPtr<PluginHostRequest> request = PluginHostRequest::read(nullptr, *in);
                checkRoundTrip(*request);
            }
        }
    } catch (const IOException&) {
        // The host ends its connection on any of these.
    }
    return 0;
}

void fuzz::writeFuzzSeeds(SeedWriter& seeds)
{
    const auto requests = sampleRequests();
    // One batch per class, and one batch holding every class.
    for (const auto& request : requests) {
        seeds.addWritten(request->getTypeName(), LittleEndian,
                         [&](OutputStream& out) {
                             out.writeInt32(1);
                             writeRequest(out, *request);
                         },
                         {0});
    }
    // Texts beyond one 64 KiB chunk, which the pipe's reader collects as they arrive.
    SmartPtr<PluginHostRequest> longTexts = requests[0];
    auto& create = static_cast<CreatePluginInstanceRequest&>(*longTexts);
    create._presetName = String(std::string(70000, 'p').c_str());
    create._contextName = String(std::u16string(33000, u'\u00e9').c_str());
    seeds.addWritten("LongTexts", LittleEndian,
                     [&](OutputStream& out) {
                         out.writeInt32(1);
                         writeRequest(out, *longTexts);
                     },
                     {200});
    seeds.addWritten("AllRequests", LittleEndian,
                     [&](OutputStream& out) {
                         out.writeInt32(static_cast<int32_t>(requests.size()));
                         for (const auto& request : requests)
                             writeRequest(out, *request);
                     },
                     {13});
}
