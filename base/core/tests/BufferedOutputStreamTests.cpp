#include "base/core/BufferedOutputStream.h"

#include <gtest/gtest.h>

#include <numeric>

#include "base/core/Exception.h"
#include "base/core/SmartPtr.h"
#include "support/RecordingStreams.h"

using namespace base::core;
using zelvor_test::Bytes;
using zelvor_test::RecordingOutputStream;

namespace {

class BufferedOutputStreamTest : public ::testing::Test {
protected:
    BufferedOutputStreamTest() : sink(new RecordingOutputStream(LittleEndian)), sinkRef(sink) {}

    SmartPtr<BufferedOutputStream> make(uint32_t capacity) {
        return SmartPtr<BufferedOutputStream>(new BufferedOutputStream(sinkRef, capacity));
    }

    RecordingOutputStream* sink;
    SmartPtr<OutputStream> sinkRef;
};

// Writes of the given sizes (bytes numbered across all writes) into a buffer of
// capacity 8: what the wrapped stream sees during the writes, what a flush adds,
// and the total count.
struct CallPattern {
    const char* name;
    std::vector<uint64_t> writes;
    std::vector<uint64_t> passedOn;
    uint64_t leftInBuffer;
};

class BufferedOutputCallPatternTest : public BufferedOutputStreamTest,
                                      public ::testing::WithParamInterface<CallPattern> {};

TEST_P(BufferedOutputCallPatternTest, PassesWholeBuffersOrTheCallersBytes) {
    const CallPattern& p = GetParam();
    auto out = make(8);
    Bytes all(200);
    std::iota(all.begin(), all.end(), 0);
    uint64_t offset = 0;
    for (uint64_t n : p.writes) {
        out->write(all.data() + offset, n);
        offset += n;
    }
    EXPECT_EQ(sink->writeSizes(), p.passedOn);
    EXPECT_EQ(out->getTotalWritten(), offset);

    out->flush();
    std::vector<uint64_t> afterFlush = p.passedOn;
    if (p.leftInBuffer > 0) {
        afterFlush.push_back(p.leftInBuffer);
    }
    EXPECT_EQ(sink->writeSizes(), afterFlush);
    EXPECT_EQ(sink->all(), Bytes(all.begin(), all.begin() + static_cast<long>(offset)));
    EXPECT_EQ(sink->flushes, 1);
}

const CallPattern kPatterns[] = {
    {"SmallWritesStayBuffered", {3, 4}, {}, 7},
    {"ThreeThenFiveFillOneBuffer", {3, 5}, {8}, 0},
    {"WholeBufferIntoEmptyGoesDirect", {8}, {8}, 0},
    {"LargeWriteIntoEmptyGoesDirect", {20}, {20}, 0},
    {"ThreeThenTwentyIsBufferPlusDirectRest", {3, 20}, {8, 15}, 0},
    {"ThreeThenTenLeavesFive", {3, 10}, {8}, 5},
    {"ThreeThenThirteenPassesExactlyOneBufferOfRest", {3, 13}, {8, 8}, 0},
    {"ManySingleBytes", {1, 1, 1, 1, 1, 1, 1, 1, 1}, {8}, 1},
    {"EmptyWriteChangesNothing", {0, 2, 0}, {}, 2},
};

INSTANTIATE_TEST_SUITE_P(Capacity8, BufferedOutputCallPatternTest, ::testing::ValuesIn(kPatterns),
                         [](const auto& info) { return std::string(info.param.name); });

// An empty block may come without memory (an empty vector's data() is null): nothing is
// copied or passed on, whatever the buffer holds.
TEST_F(BufferedOutputStreamTest, EmptyBlockWithoutMemoryWritesNothing) {
    for (const uint64_t before : {uint64_t{0}, uint64_t{3}, uint64_t{7}}) {
        SCOPED_TRACE(before);
        sink->writes.clear();
        auto out = make(8);
        const Bytes bytes(before, 0x5A);
        out->write(bytes.data(), before);
        out->write(nullptr, 0);
        EXPECT_TRUE(sink->writes.empty());
        EXPECT_EQ(out->getTotalWritten(), before);
        out->flush();
        EXPECT_EQ(sink->all(), bytes);
    }
}

TEST_F(BufferedOutputStreamTest, DestroyingWithBufferedBytesPassesNoneOn) {
    {
        auto out = make(8);
        out->write("abc", 3);
    }
    EXPECT_TRUE(sink->writes.empty());
    EXPECT_EQ(sink->flushes, 0);
    EXPECT_EQ(sink->closes, 0);
}

TEST_F(BufferedOutputStreamTest, SyncAndCloseDrainFirst) {
    auto out = make(8);
    out->write("ab", 2);
    out->sync();
    EXPECT_EQ(sink->writeSizes(), (std::vector<uint64_t>{2}));
    EXPECT_EQ(sink->syncs, 1);
    out->write("cd", 2);
    out->close();
    EXPECT_EQ(sink->writeSizes(), (std::vector<uint64_t>{2, 2}));
    EXPECT_EQ(sink->closes, 1);
    out->flush();  // nothing buffered: only the wrapped flush
    EXPECT_EQ(sink->writes.size(), 2u);
    EXPECT_EQ(sink->flushes, 2);
}

// close is write, flush, close, in that order, whether or not bytes are buffered: a device
// that only pushes out its own buffer on flush would otherwise lose them.
TEST_F(BufferedOutputStreamTest, CloseWritesFlushesThenClosesTheWrappedStream) {
    for (const uint64_t buffered : {uint64_t{0}, uint64_t{5}}) {
        SCOPED_TRACE(buffered);
        sink->calls.clear();
        auto out = make(8);
        const Bytes bytes(buffered, 0x33);
        out->write(bytes.data(), buffered);
        out->close();
        EXPECT_EQ(sink->calls, buffered > 0 ? "wfc" : "fc");
    }
}

TEST_F(BufferedOutputStreamTest, FailedWriteIsNotCounted) {
    auto out = make(8);
    out->write("abc", 3);
    sink->failWrites = true;
    EXPECT_THROW(out->write("0123456789", 10), IOException);
    EXPECT_EQ(out->getTotalWritten(), 3u);
    // The buffer still holds only what it held before the failed call.
    sink->failWrites = false;
    out->flush();
    EXPECT_EQ(sink->all(), (Bytes{'a', 'b', 'c'}));
}

TEST_F(BufferedOutputStreamTest, TakesOrderAndEncodingOfTheWrappedStream) {
    auto out = make(16);
    EXPECT_EQ(out->getEndianMode(), LittleEndian);
    out->writeInt32(1);
    out->writeInt16(2);
    out->flush();
    EXPECT_EQ(sink->writes, (std::vector<Bytes>{{1, 0, 0, 0, 2, 0}}));
    EXPECT_EQ(out->getTotalWritten(), 6u);
}

}  // namespace
