/*
 * Checks that a DelegatingInputStream passes byte reads, seeks, skips and the length through to
 * the stream it wraps, sharing its position and bounds, while it decodes multi-byte values in its
 * own byte order.
 */
#include "base/core/DelegatingInputStream.h"

#include <gtest/gtest.h>

#include "base/core/Exception.h"
#include "base/core/MemoryInputStream.h"
#include "base/core/SmartPtr.h"

using namespace base::core;

namespace {

TEST(DelegatingInputStreamTest, ForwardsBytesButReadsValuesInItsOwnOrder) {
    const uint8_t bytes[] = {1, 0, 0, 0, 2, 0, 0, 0};
    SmartPtr<InputStream> wrapped(new MemoryInputStream(bytes, sizeof bytes, nullptr, BigEndian));
    SmartPtr<InputStream> in(new DelegatingInputStream(wrapped, nullptr, LittleEndian));
    EXPECT_EQ(in->readInt32(), 1);
    EXPECT_EQ(in->getPosition(), 4u);
    EXPECT_EQ(wrapped->getPosition(), 4u);
    EXPECT_TRUE(in->hasLength());
    EXPECT_EQ(in->getLength(), 8u);
    in->seek(0);
    // Bytes 01 00 00 00 read as little-endian through the delegate give 1, but read through the
    // big-endian wrapped stream they give 0x01000000.
    EXPECT_EQ(wrapped->readInt32(), 0x01000000);  // the wrapped stream keeps its own order
    in->skip(3);
    EXPECT_EQ(in->readByte(), 0);
    // The position goes seek 0, wrapped read to 4, skip to 7, and readByte to 8, which equals the
    // length, so one more byte is past the end.
    EXPECT_THROW(in->skip(1), IOException);  // the wrapped stream's bounds apply
}

}  // namespace
