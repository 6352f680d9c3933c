// Fuzzes the String wire form as every peer and file reader meets it: InputStream::readString in
// both byte orders, over a stream that knows its length (memory, files) and over one that does
// not (a pipe), which takes the growing-buffer path for long bodies.
//
// Input: one selector byte (bit 0: little-endian, bit 1: pipe-like stream, bits 2-7: the pipe's
// chunk size), then String wire forms back to back until the bytes end.
// Properties: the reader fails only with the stream's IOException family; every String read is
// written again by OutputStream::writeString and reads back equal.

#include <string>

#include "base/core/Exception.h"
#include "base/core/MemoryInputStream.h"
#include "base/core/OutputStream.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "support/FuzzTarget.h"
#include "support/PipeLikeInputStream.h"

using namespace base::core;

namespace {

void checkRoundTrip(const String& text, EndianMode mode)
{
    fuzz::Bytes bytes = fuzz::writtenBytes(mode, [&](OutputStream& out) { out.writeString(text); });
    MemoryInputStream in(bytes.data(), bytes.size(), nullptr, mode);
    FUZZ_CHECK(in.readString() == text);
    FUZZ_CHECK(in.getPosition() == bytes.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t selector = data[0];
    const EndianMode mode = (selector & 1) ? LittleEndian : BigEndian;
    SmartPtr<InputStream> in;
    if (selector & 2)
        in = new fuzz::PipeLikeInputStream(data + 1, size - 1, mode, selector >> 2);
    else
        in = new MemoryInputStream(data + 1, size - 1, nullptr, mode);
    try {
        for (;;) {
            String text = in->readString();
            checkRoundTrip(text, mode);
            (void)text.toUtf8();
            (void)text.toUtf16();
        }
    } catch (const IOException&) {
        // End of the bytes, a body that does not fit, or a malformed ASCII body.
    }
    return 0;
}

void fuzz::writeFuzzSeeds(SeedWriter& seeds)
{
    const String texts[] = {
        String("Reverb"),
        String(u"Bass \u00e9\U0001F600"),
        String(std::string(1500, 'a').c_str()),  // above the on-stack body size
        String(u"\xD800 lone surrogate"),
    };
    for (int order = 0; order < 2; ++order) {
        for (int pipe = 0; pipe < 2; ++pipe) {
            const EndianMode mode = order ? LittleEndian : BigEndian;
            const uint8_t selector = static_cast<uint8_t>(order | (pipe << 1) | (7 << 2));
            std::string name = std::string(order ? "le" : "be") + (pipe ? "-pipe" : "-memory");
            seeds.addWritten(name, mode,
                             [&](OutputStream& out) {
                                 for (const String& text : texts)
                                     out.writeString(text);
                                 out.writeString(String());
                             },
                             {selector});
        }
        // Bodies beyond one 64 KiB chunk: on a pipe the reader collects them in a buffer that
        // grows as bytes arrive. A seed this long also lifts libFuzzer's input size limit.
        const EndianMode mode = order ? LittleEndian : BigEndian;
        std::u16string wide(40000, u'\u00e9');
        seeds.addWritten(std::string(order ? "le" : "be") + "-pipe-long", mode,
                         [&](OutputStream& out) {
                             out.writeString(String(std::string(70000, 'z').c_str()));
                             out.writeString(String(wide.c_str()));
                         },
                         {static_cast<uint8_t>(order | 2 | (60 << 2))});
    }
}
