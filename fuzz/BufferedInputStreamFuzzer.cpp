// Fuzzes BufferedInputStream against the stream it buffers: a fuzzer-chosen buffer size and a
// fuzzer-chosen sequence of reads, skips, seeks and typed reads run on a BufferedInputStream over
// a memory source and, as the reference, on a MemoryInputStream over the same bytes. The source
// may hand out fewer bytes per read than asked, as a socket or pipe does.
//
// Input (through FuzzedDataProvider): the buffer capacity, the content, the byte order, the
// source's largest read (0: no limit), then the operations.
// Properties: after every operation both streams stand at the same position; they hand out the
// same bytes and values and fail in the same operations with the same exception class; a short
// read of the buffered stream returns at least one byte unless the data has ended.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <vector>

#include "base/core/BufferedInputStream.h"
#include "base/core/Exception.h"
#include "base/core/MemoryInputStream.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "support/FuzzTarget.h"

using namespace base::core;

namespace {

// A memory source whose reads return at most `chunk` bytes (all of them when chunk is 0).
class ShortReadingSource : public MemoryInputStream
{
public:
    ShortReadingSource(const std::vector<uint8_t>& bytes, EndianMode mode, uint64_t chunk)
        : MemoryInputStream(bytes.data(), bytes.size(), nullptr, mode), mChunk(chunk)
    {
    }

    uint64_t read(void* buffer, uint64_t count) override
    {
        return MemoryInputStream::read(buffer, mChunk != 0 && count > mChunk ? mChunk : count);
    }

private:
    uint64_t mChunk;
};

enum Operation {
    kRead,
    kReadFully,
    kReadByte,
    kSkip,
    kSeek,
    kAvailable,
    kReadInt32,
    kReadInt64,
    kReadDouble,
    kReadString,
    kReadLine,
    kOperationCount
};

// 0: no exception, 1: end of stream, 2: another IOException.
template <typename Run>
int failureOf(Run run)
{
    try {
        run();
    } catch (const EOSException&) {
        return 1;
    } catch (const IOException&) {
        return 2;
    }
    return 0;
}

template <typename Value>
void compareValues(InputStream& buffered, InputStream& reference, Value (InputStream::*reader)())
{
    Value a{};
    Value b{};
    int failureA = failureOf([&] { a = (buffered.*reader)(); });
    int failureB = failureOf([&] { b = (reference.*reader)(); });
    FUZZ_CHECK(failureA == failureB);
    if (failureA == 0)
        FUZZ_CHECK(std::memcmp(&a, &b, sizeof a) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    const uint64_t capacity = input.ConsumeIntegralInRange<uint64_t>(1, 300);
    const std::vector<uint8_t> content =
        input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange<size_t>(0, 4096));
    const EndianMode mode = input.ConsumeBool() ? LittleEndian : BigEndian;

    const uint64_t chunk = input.ConsumeIntegralInRange<uint64_t>(0, 64);
    SmartPtr<InputStream> source(new ShortReadingSource(content, mode, chunk));
    SmartPtr<InputStream> buffered(new BufferedInputStream(source, capacity));
    MemoryInputStream reference(content.data(), content.size(), nullptr, mode);
    const uint64_t length = content.size();
    std::vector<uint8_t> a;
    std::vector<uint8_t> b;

    for (int step = 0; step < 256 && input.remaining_bytes() > 0; ++step) {
        const int operation = input.ConsumeIntegralInRange<int>(0, kOperationCount - 1);
        const uint64_t count = input.ConsumeIntegralInRange<uint64_t>(0, 2 * capacity + 8);
        switch (operation) {
        case kRead: {
            a.assign(count, 0);
            const uint64_t got = buffered->read(a.data(), count);
            FUZZ_CHECK(got <= count);
            FUZZ_CHECK((got == 0) == (count == 0 || reference.getPosition() == length));
            b.assign(got, 0);
            reference.readFully(b.data(), got);
            FUZZ_CHECK(got == 0 || std::memcmp(a.data(), b.data(), got) == 0);
            break;
        }
        case kReadFully: {
            a.assign(count, 0);
            b.assign(count, 0);
            int failureA = failureOf([&] { buffered->readFully(a.data(), count); });
            int failureB = failureOf([&] { reference.readFully(b.data(), count); });
            FUZZ_CHECK(failureA == failureB);
            if (failureA == 0)
                FUZZ_CHECK(a == b);
            break;
        }
        case kReadByte:
            compareValues<int>(*buffered, reference, &InputStream::readByte);
            break;
        case kSkip: {
            int failureA = failureOf([&] { buffered->skip(count); });
            int failureB = failureOf([&] { reference.skip(count); });
            FUZZ_CHECK(failureA == failureB);
            break;
        }
        case kSeek: {
            const uint64_t target = input.ConsumeIntegralInRange<uint64_t>(0, length + 2);
            int failureA = failureOf([&] { buffered->seek(target); });
            int failureB = failureOf([&] { reference.seek(target); });
            FUZZ_CHECK(failureA == failureB);
            break;
        }
        case kAvailable:
            FUZZ_CHECK(buffered->available() <= length - reference.getPosition());
            break;
        case kReadInt32:
            compareValues<int32_t>(*buffered, reference, &InputStream::readInt32);
            break;
        case kReadInt64:
            compareValues<int64_t>(*buffered, reference, &InputStream::readInt64);
            break;
        case kReadDouble:
            compareValues<double>(*buffered, reference, &InputStream::readDouble);
            break;
        case kReadString: {
            String textA;
            String textB;
            int failureA = failureOf([&] { textA = buffered->readString(); });
            int failureB = failureOf([&] { textB = reference.readString(); });
            FUZZ_CHECK(failureA == failureB);
            FUZZ_CHECK(textA == textB);
            break;
        }
        case kReadLine: {
            String textA;
            String textB;
            int failureA = failureOf([&] { textA = buffered->readLine(); });
            int failureB = failureOf([&] { textB = reference.readLine(); });
            FUZZ_CHECK(failureA == failureB);
            FUZZ_CHECK(textA == textB);
            break;
        }
        }
        FUZZ_CHECK(buffered->getPosition() == reference.getPosition());
    }
    return 0;
}

void fuzz::writeFuzzSeeds(SeedWriter& seeds)
{
    // FuzzedDataProvider takes integers from the end of the input and the content from the
    // front, so a seed is: content, then the operation bytes read backwards. A handful of
    // written values followed by a plain operation tail is enough for the fuzzer to start.
    fuzz::Bytes content = fuzz::writtenBytes(BigEndian, [](OutputStream& out) {
        out.writeInt32(0x01020304);
        out.writeString(String("buffered text"));
        out.writeDouble(1.5);
        out.writeString(String(std::string(400, 'x').c_str()));
        out.print("a line\nsecond line\n");
    });
    for (int variant = 0; variant < 4; ++variant) {
        fuzz::Bytes seed = content;
        for (int i = 0; i < 64; ++i)
            seed.push_back(static_cast<uint8_t>((i * 37 + variant * 11) & 0xFF));
        seeds.add("mixed" + std::to_string(variant), seed);
    }
}
