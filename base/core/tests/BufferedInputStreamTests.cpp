/*
 * Tests BufferedInputStream against a source that records every call it receives. CountingSource
 * wraps a MemoryInputStream over the bytes 0 to 199 and logs the size of each read, each seek and
 * skip position, and each close. The fixture builds one source per test and keeps it alive through
 * sourceRef, while the raw pointer is kept to inspect the logs. Each test wraps the source with
 * buffered(), which uses capacity 8 by default. From the logs, the tests tell which requests the
 * buffer served and which reached the source.
 */
#include "base/core/BufferedInputStream.h"

#include <gtest/gtest.h>

#include <numeric>

#include "base/core/DelegatingInputStream.h"
#include "base/core/Exception.h"
#include "base/core/MemoryInputStream.h"
#include "base/core/SmartPtr.h"
#include "support/RecordingStreams.h"

using namespace base::core;
using zelvor_test::Bytes;

namespace {

// A seekable source over 0, 1, 2, ... that records the calls it receives.
class CountingSource : public DelegatingInputStream {
public:
    // Big-endian, so readInt16 at 40 gives (40 << 8) | 41.
    explicit CountingSource(const Bytes& data)
        : DelegatingInputStream(new MemoryInputStream(data.data(), data.size()), nullptr, BigEndian) {}

    uint64_t read(void* buffer, uint64_t count) override {
        readRequests.push_back(count);
        return DelegatingInputStream::read(buffer, count);
    }
    void seek(uint64_t position) override {
        seeks.push_back(position);
        DelegatingInputStream::seek(position);
    }
    void skip(uint64_t count) override {
        skips.push_back(count);
        DelegatingInputStream::skip(count);
    }
    // A fixed 1000 lets a test separate the buffered count from the source's count.
    uint64_t available() override { return 1000; }
    // Only counts the call; the wrapped memory stream is not closed.
    void close() override { ++closes; }

    std::vector<uint64_t> readRequests;
    std::vector<uint64_t> seeks;
    std::vector<uint64_t> skips;
    int closes = 0;
};

class BufferedInputStreamTest : public ::testing::Test {
protected:
    BufferedInputStreamTest() : data(200) {
        std::iota(data.begin(), data.end(), 0);
        source = new CountingSource(data);
        // sourceRef shares ownership with every BufferedInputStream made by buffered(), so the
        // source outlives them.
        sourceRef = source;
    }

    SmartPtr<BufferedInputStream> buffered(uint64_t capacity = 8) {
        return SmartPtr<BufferedInputStream>(new BufferedInputStream(sourceRef, capacity));
    }

    Bytes data;
    CountingSource* source;
    SmartPtr<InputStream> sourceRef;
};

TEST_F(BufferedInputStreamTest, LargeReadOnEmptyBufferGoesStraightToTheSource) {
    auto in = buffered();
    uint8_t out[100];
    EXPECT_EQ(in->read(out, 100), 100u);
    // A single request of 100 shows that the large read bypassed the empty buffer.
    EXPECT_EQ(source->readRequests, (std::vector<uint64_t>{100}));
    EXPECT_EQ(out[99], 99);
    EXPECT_EQ(in->getPosition(), 100u);
}

TEST_F(BufferedInputStreamTest, BufferedBytesAreServedWithoutSourceReads) {
    auto in = buffered();
    uint8_t out[10];
    EXPECT_EQ(in->read(out, 3), 3u);
    // The 3-byte read first filled a whole buffer of 8.
    EXPECT_EQ(source->readRequests, (std::vector<uint64_t>{8}));
    // Never more than what the buffer holds, and no source read for it.
    EXPECT_EQ(in->read(out, 10), 5u);
    EXPECT_EQ(out[0], 3);
    EXPECT_EQ(source->readRequests.size(), 1u);
    EXPECT_EQ(in->read(out, 1), 1u);
    EXPECT_EQ(out[0], 8);
    // Only the empty buffer caused a second fill of 8.
    EXPECT_EQ(source->readRequests, (std::vector<uint64_t>{8, 8}));
}

TEST_F(BufferedInputStreamTest, SeekBackInsideTheBufferCostsNoSourceCall) {
    auto in = buffered();
    in->skip(16);  // past two buffers' worth: the buffer now starts at 16
    uint8_t out[3];
    in->read(out, 3);
    EXPECT_EQ(out[0], 16);
    const auto readsBefore = source->readRequests.size();
    in->seek(16);
    EXPECT_EQ(in->getPosition(), 16u);
    in->seek(24);  // the end of the buffered bytes is inside too
    EXPECT_EQ(in->getPosition(), 24u);
    in->seek(16);
    EXPECT_EQ(in->readByte(), 16);
    EXPECT_EQ(source->readRequests.size(), readsBefore);
    EXPECT_EQ(source->seeks, (std::vector<uint64_t>{}));
}

TEST_F(BufferedInputStreamTest, SeekOutsideTheBufferMovesTheSource) {
    auto in = buffered();
    // The buffer now holds 0..7.
    in->readByte();
    in->seek(150);
    EXPECT_EQ(source->seeks, (std::vector<uint64_t>{150}));
    EXPECT_EQ(in->getPosition(), 150u);
    EXPECT_EQ(in->readByte(), 150);
    // After the read at 150 the buffer holds 150..157, so 7 bytes remain, plus the 1000 the source
    // reports.
    EXPECT_EQ(in->available(), 7u + 1000u);
}

TEST_F(BufferedInputStreamTest, SkipWithinAndBeyondTheBuffer) {
    auto in = buffered();
    in->readByte();  // buffer holds 0..7, next is 1
    in->skip(4);
    EXPECT_TRUE(source->skips.empty());
    EXPECT_EQ(in->getPosition(), 5u);
    in->skip(10);  // 3 from the buffer, 7 from the source
    EXPECT_EQ(source->skips, (std::vector<uint64_t>{7}));
    EXPECT_EQ(in->getPosition(), 15u);
    EXPECT_EQ(in->readByte(), 15);
}

TEST_F(BufferedInputStreamTest, StartsAtTheSourcePosition) {
    // The source is moved before it is wrapped; the buffered stream starts from the source's
    // current position.
    source->seek(40);
    auto in = buffered();
    EXPECT_EQ(in->getPosition(), 40u);
    EXPECT_EQ(in->readInt16(), (40 << 8) | 41);
    EXPECT_EQ(in->getPosition(), 42u);
}

TEST_F(BufferedInputStreamTest, ForwardsLengthAndCloseButDoesNotCloseWhenDestroyed) {
    {
        auto in = buffered();
        EXPECT_TRUE(in->hasLength());
        EXPECT_EQ(in->getLength(), 200u);
        EXPECT_TRUE(in->canSeek());
    }
    // Destroying the buffered stream does not close the source.
    EXPECT_EQ(source->closes, 0);
    buffered()->close();
    EXPECT_EQ(source->closes, 1);
}

TEST_F(BufferedInputStreamTest, EndOfSourceIsEndOfStream) {
    // Capacity 64; skipping 198 leaves only bytes 198 and 199.
    auto in = buffered(64);
    in->skip(198);
    EXPECT_EQ(in->readByte(), 198);
    EXPECT_EQ(in->readByte(), 199);
    EXPECT_THROW(in->readByte(), EOSException);
}

TEST(BufferedInputStreamOverTrickleTest, TypedValuesCrossBufferBoundaries) {
    Bytes bytes;
    for (int i = 0; i < 50; ++i) {
        for (int b = 0; b < 8; ++b) {
            bytes.push_back(static_cast<uint8_t>(i));
        }
    }
    SmartPtr<InputStream> source(new zelvor_test::TricklingInputStream(bytes, 3, LittleEndian));
    // A capacity of 5 is smaller than an 8-byte value, so every readInt64 spans buffer refills.
    BufferedInputStream* in = new BufferedInputStream(source, 5);
    SmartPtr<InputStream> keep(in);
    EXPECT_EQ(in->getEndianMode(), LittleEndian);
    for (int i = 0; i < 50; ++i) {
        // Each value is eight bytes equal to i, so byte order does not matter. Example: i = 2
        // gives 0x0202020202020202.
        ASSERT_EQ(in->readInt64(), static_cast<int64_t>(0x0101010101010101ull * static_cast<uint64_t>(i)));
    }
    // 50 values of 8 bytes give position 400.
    EXPECT_EQ(in->getPosition(), 400u);
}

}  // namespace
