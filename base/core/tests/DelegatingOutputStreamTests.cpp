/*
 * Checks that a DelegatingOutputStream encodes values and text with its own byte order and text
 * encoding and forwards flush, sync and close once each. It also checks that destroying it neither
 * flushes nor closes the wrapped stream.
 */
#include "base/core/DelegatingOutputStream.h"

#include <gtest/gtest.h>

#include "base/core/BufferedOutputStream.h"
#include "base/core/SmartPtr.h"
#include "base/core/TextEncoding.h"
#include "support/RecordingStreams.h"

using namespace base::core;
using zelvor_test::Bytes;
using zelvor_test::RecordingOutputStream;

namespace {

TEST(DelegatingOutputStreamTest, ValuesAndTextUseItsOwnOrderAndEncoding) {
    auto* sink = new RecordingOutputStream(BigEndian, &TextEncoding::UTF8);
    SmartPtr<OutputStream> sinkRef(sink);
    // The sink is big-endian and UTF-8, while the delegate is little-endian and UTF-16LE, so each
    // value written shows which settings were used.
    SmartPtr<OutputStream> out(new DelegatingOutputStream(sinkRef, &TextEncoding::UTF16LE, LittleEndian));
    out->writeInt32(1);
    out->print('A');
    // 1 as little-endian gives 01 00 00 00, and 'A' in UTF-16LE gives 'A' 0; each value reaches
    // the sink as a single write.
    EXPECT_EQ(sink->writes, (std::vector<Bytes>{{1, 0, 0, 0}, {'A', 0}}));
    out->flush();
    out->sync();
    out->close();
    // Each of the delegate's flush, sync and close calls is forwarded exactly once.
    EXPECT_EQ(sink->flushes, 1);
    EXPECT_EQ(sink->syncs, 1);
    EXPECT_EQ(sink->closes, 1);
}

// Letting it go neither flushes nor closes the wrapped stream: a buffered
// stream behind it decides for itself, and drops its bytes.
TEST(DelegatingOutputStreamTest, DestroyingLeavesTheWrappedStreamToItsOwnDestructor) {
    auto* sink = new RecordingOutputStream();
    SmartPtr<OutputStream> sinkRef(sink);
    {
        // A 16-byte buffer holds the four bytes of writeInt32(7), so they reach the sink only if
        // something flushes it.
        SmartPtr<OutputStream> buffered(new BufferedOutputStream(sinkRef, 16));
        SmartPtr<OutputStream> out(new DelegatingOutputStream(buffered, nullptr, BigEndian));
        out->writeInt32(7);
    }
    EXPECT_TRUE(sink->writes.empty());
    EXPECT_EQ(sink->flushes, 0);
    EXPECT_EQ(sink->closes, 0);
}

}  // namespace
