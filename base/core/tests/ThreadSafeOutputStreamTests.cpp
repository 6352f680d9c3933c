/*
 * Tests ThreadSafeOutputStream, which wraps another OutputStream held by SmartPtr and serialises
 * calls to it. RecordingOutputStream records each write call and each flush. The tests use it to
 * check several things: every value reaches the wrapped stream in one call; line ends flush only
 * when the constructor flag is true; a failing write rethrows without leaving the stream locked;
 * and destruction does not flush. The concurrency test runs four threads through a small
 * BufferedOutputStream and checks that every printed line arrives whole.
 */
#include "base/core/ThreadSafeOutputStream.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/core/BufferedOutputStream.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "base/core/StringBuilder.h"
#include "base/core/VectorOutputStream.h"
#include "support/RecordingStreams.h"

using namespace base::core;
using zelvor_test::Bytes;
using zelvor_test::RecordingOutputStream;

namespace {

class ThreadSafeOutputStreamTest : public ::testing::Test {
protected:
    // Members initialise in declaration order, so sinkRef owns the sink before out is built from
    // it. sink stays a raw pointer used only to read what was recorded.
    ThreadSafeOutputStreamTest()
        : sink(new RecordingOutputStream(LittleEndian)), sinkRef(sink), out(new ThreadSafeOutputStream(sinkRef, true)) {}

    RecordingOutputStream* sink;
    SmartPtr<OutputStream> sinkRef;
    SmartPtr<OutputStream> out;
};

TEST_F(ThreadSafeOutputStreamTest, LineEndsFlushTheWrappedStream) {
    out->println("a line");
    EXPECT_EQ(sink->flushes, 1);
    out->print("two\nlines");  // a line feed inside a text is not a line end
    EXPECT_EQ(sink->flushes, 1);
    // The integer 10 is written as a single line-feed byte and counts as a line end, unlike the
    // line feed inside the text above.
    out->print(10);
    EXPECT_EQ(sink->flushes, 2);
    // print('x') alone flushes nothing. The following println brings the count to 3.
    out->print('x');
    out->println();
    EXPECT_EQ(sink->flushes, 3);
    EXPECT_EQ(sink->all(), zelvor_test::bytesOf("a line\ntwo\nlines\nx\n"));
}

TEST_F(ThreadSafeOutputStreamTest, WithoutFlushOnNewlineNothingIsFlushed) {
    // This wrapper shares the fixture's sink. With false, only the explicit flush() reaches it.
    SmartPtr<OutputStream> quiet(new ThreadSafeOutputStream(sinkRef, false));
    quiet->println("x");
    quiet->print(10);
    EXPECT_EQ(sink->flushes, 0);
    quiet->flush();
    EXPECT_EQ(sink->flushes, 1);
}

TEST_F(ThreadSafeOutputStreamTest, ValuesReachTheWrappedStreamInOneCallEach) {
    EXPECT_EQ(out->getEndianMode(), LittleEndian);
    out->writeInt16(0x0102);
    out->writeInt32(3);
    out->writeInt64(4);
    out->writeFloat(1.0f);
    out->writeDouble(2.0);
    out->writeFloatBE(1.0f);
    // Each value arrives as one write sized 2, 4, 8, 4, 8 and 4 bytes. writeFloatBE writes
    // big-endian even though the stream is little-endian.
    EXPECT_EQ(sink->writeSizes(), (std::vector<uint64_t>{2, 4, 8, 4, 8, 4}));
    // In little-endian order, 0x0102 arrives as bytes 2, 1.
    EXPECT_EQ(sink->writes[0], (Bytes{2, 1}));
    EXPECT_EQ(sink->writes[5], (Bytes{0x3F, 0x80, 0, 0}));
}

// Every writer of the base class is reachable through the concrete type, also the forms
// whose other overloads this class overrides; each still reaches the wrapped stream in one
// call with the bytes of its order.
TEST_F(ThreadSafeOutputStreamTest, BaseWritersAreReachableThroughTheConcreteType) {
    struct Case {
        const char* name;
        void (*call)(ThreadSafeOutputStream&);
        Bytes bytes;
    };
    const Case cases[] = {
        {"writeInt64 in the stream's order", [](ThreadSafeOutputStream& s) { s.writeInt64(0x0102); },
         Bytes{2, 1, 0, 0, 0, 0, 0, 0}},
        {"writeInt64 with a mode", [](ThreadSafeOutputStream& s) { s.writeInt64(0x0102, BigEndian); },
         Bytes{0, 0, 0, 0, 0, 0, 1, 2}},
        {"writeFloat in the stream's order", [](ThreadSafeOutputStream& s) { s.writeFloat(1.0f); },
         Bytes{0, 0, 0x80, 0x3F}},
        {"writeFloat with a mode", [](ThreadSafeOutputStream& s) { s.writeFloat(1.0f, BigEndian); },
         Bytes{0x3F, 0x80, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh sink so that its single write is checked alone. The fixture's
        // sink is unused here.
        auto* sinkStream = new RecordingOutputStream(LittleEndian);
        SmartPtr<OutputStream> sinkOwner(sinkStream);
        SmartPtr<ThreadSafeOutputStream> stream(new ThreadSafeOutputStream(sinkOwner, true));
        c.call(*stream);
        ASSERT_EQ(sinkStream->writes.size(), 1u);
        EXPECT_EQ(sinkStream->writes[0], c.bytes);
    }
}

TEST_F(ThreadSafeOutputStreamTest, ExceptionsPropagateAndReleaseTheLock) {
    // failWrites makes the sink throw IOException on write, and the wrapper passes the exception
    // on.
    sink->failWrites = true;
    EXPECT_THROW(out->writeInt32(1), IOException);
    sink->failWrites = false;
    // This second thread would block if the failed call had kept the lock. Only one recorded write
    // is expected in total.
    std::thread other([&] { out->writeInt32(2); });
    other.join();
    EXPECT_EQ(sink->writes.size(), 1u);
}

TEST_F(ThreadSafeOutputStreamTest, DestroyingDoesNotFlush) {
    // Dropping the fixture's only handle destroys the wrapper, while sinkRef keeps the sink alive
    // for the check.
    out = nullptr;
    EXPECT_EQ(sink->flushes, 0);
}

// Lines printed by several threads at once through a buffered stream arrive
// whole: every line in the output is one that some thread printed.
TEST(ThreadSafeOutputStreamConcurrencyTest, LinesFromManyThreadsNeverInterleave) {
    Bytes collected;
    SmartPtr<OutputStream> vector(new VectorOutputStream(collected));
    // Each line is about 55 bytes with its line feed, so successive lines straddle the points
    // where the 64-byte buffer writes through to the vector.
    SmartPtr<OutputStream> buffered(new BufferedOutputStream(vector, 64));
    SmartPtr<OutputStream> out(new ThreadSafeOutputStream(buffered, true));

    constexpr int kThreads = 4;
    constexpr int kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i) {
                StringBuilder line;
                line << "thread " << static_cast<int32_t>(t) << " line " << static_cast<int32_t>(i)
                     << " with some padding to cross the buffer";
                out->println(line);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }

    // Every thread's lines are distinct, so the set holds kThreads * kLines = 800 entries.
    std::set<std::string> expected;
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kLines; ++i) {
            expected.insert("thread " + std::to_string(t) + " line " + std::to_string(i) +
                            " with some padding to cross the buffer");
        }
    }
    const std::string text(collected.begin(), collected.end());
    std::set<std::string> seen;
    size_t lines = 0;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        // A trailing fragment with no line feed fails here.
        ASSERT_NE(end, std::string::npos);
        seen.insert(text.substr(start, end - start));
        ++lines;
        start = end + 1;
    }
    // Equal sets alone would hide duplicates. With the line count also equal to 800, each expected
    // line appears exactly once.
    EXPECT_EQ(lines, expected.size());
    EXPECT_EQ(seen, expected);
}

}  // namespace
