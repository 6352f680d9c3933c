/*
 * Tests the vector-backed streams and StdStringOutputStream. Output is appended after what the
 * caller's vector or string already holds, numbers are written big-endian, and input hands out
 * what is left and then 0.
 */
#include <gtest/gtest.h>

#include "base/core/Exception.h"
#include "base/core/StdStringOutputStream.h"
#include "base/core/String.h"
#include "base/core/VectorInputStream.h"
#include "base/core/VectorOutputStream.h"

using namespace base::core;

namespace {

TEST(VectorStreamTest, OutputAppendsToTheCallersVector) {
    std::vector<uint8_t> bytes{0xAA};
    VectorOutputStream out(bytes);
    out.writeInt16(0x0102);
    out.writeByte(3);
    out.writeString(String("ok"));
    // 0xAA stays in front; 0x0102 is written as 1, 2; the string is written as a 4-byte big-endian
    // length, 2, followed by its bytes.
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0xAA, 1, 2, 3, 0, 0, 0, 2, 'o', 'k'}));
    EXPECT_EQ(out.getEndianMode(), BigEndian);
}

TEST(VectorStreamTest, InputReadsPiecesThenZero) {
    const std::vector<uint8_t> bytes{1, 2, 3};
    VectorInputStream in(bytes);
    uint8_t buffer[8];
    EXPECT_EQ(in.read(buffer, 2), 2u);
    // Only one byte is left, so the read of 8 is short and returns 1.
    EXPECT_EQ(in.read(buffer, 8), 1u);
    EXPECT_EQ(buffer[0], 3);
    EXPECT_EQ(in.read(buffer, 8), 0u);
}

// A read of no bytes needs no memory, wherever the stream stands.
TEST(VectorStreamTest, ReadOfNoBytesWithoutMemoryGivesZero) {
    const std::vector<uint8_t> bytes{1, 2};
    VectorInputStream in(bytes);
    for (int step = 0; step < 3; ++step) {
        SCOPED_TRACE(step);
        // A null buffer with a count of 0 returns 0 at the start, in the middle and at the end.
        EXPECT_EQ(in.read(nullptr, 0), 0u);
        if (step < 2) {
            EXPECT_EQ(in.readByte(), step + 1);
        }
    }
}

TEST(VectorStreamTest, EmptyVectorIsAtItsEnd) {
    const std::vector<uint8_t> bytes;
    VectorInputStream in(bytes);
    uint8_t byte;
    EXPECT_EQ(in.read(&byte, 1), 0u);
    // At the end read() returns 0, but readByte() throws EOSException.
    EXPECT_THROW(in.readByte(), EOSException);
}

TEST(StdStringOutputStreamTest, CollectsUtf8Text) {
    std::string text = ">";
    StdStringOutputStream out(text);
    out.print(String("caf\xC3\xA9"));
    out.println();
    // The é goes through as its two UTF-8 bytes, and println() adds "\n".
    EXPECT_EQ(text, ">caf\xC3\xA9\n");
}

}  // namespace
