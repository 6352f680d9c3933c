/*
 * Tests MemoryOutputStream writing into a caller's buffer of fixed capacity. A write that would
 * run past capacity throws an IOException with a fixed message, stores none of its bytes and keeps
 * the position. Printed text advances the position by bytes of the stream's encoding.
 */
#include "base/core/MemoryOutputStream.h"

#include <gtest/gtest.h>

#include "base/core/Exception.h"
#include "base/core/String.h"
#include "base/core/TextEncoding.h"

using namespace base::core;

namespace {

void expectEndOfArea(const std::function<void()>& call) {
    try {
        call();
        ADD_FAILURE() << "expected IOException";
    } catch (const IOException& e) {
        EXPECT_EQ(e.getMessage().compare("End of valid memory area reached"), 0);
    }
}

TEST(MemoryOutputStreamTest, FillsExactlyToCapacityThenRefuses) {
    // The fifth byte lies outside the 4-byte capacity and guards against any write past it.
    uint8_t buffer[5] = {0, 0, 0, 0, 0xEE};
    MemoryOutputStream out(buffer, 4);
    out.writeInt32(0x01020304);  // big-endian by default
    EXPECT_EQ(out.getPosition(), 4u);
    expectEndOfArea([&] { out.writeByte(9); });
    EXPECT_EQ(buffer[4], 0xEE);
    EXPECT_EQ(buffer[0], 1);
    EXPECT_EQ(buffer[3], 4);
}

TEST(MemoryOutputStreamTest, TooLargeWriteStoresNothing) {
    uint8_t buffer[4] = {};
    MemoryOutputStream out(buffer, 4);
    expectEndOfArea([&] { out.write("abcde", 5); });
    EXPECT_EQ(out.getPosition(), 0u);
    EXPECT_EQ(buffer[0], 0);
    out.write("ab", 2);
    // 2 bytes written plus 4 exceeds 4, so the whole int is refused and the position stays at 2.
    expectEndOfArea([&] { out.writeInt32(1); });
    EXPECT_EQ(out.getPosition(), 2u);
}

TEST(MemoryOutputStreamTest, PositionCountsEncodedBytes) {
    uint8_t buffer[16] = {};
    MemoryOutputStream out(buffer, sizeof buffer, &TextEncoding::UTF16LE);
    // Each character becomes one two-byte UTF-16LE unit, low byte first, so the position is 4 and
    // buffer[2] holds the second unit's low byte.
    out.print("h\xC3\xA9");
    EXPECT_EQ(out.getPosition(), 4u);
    EXPECT_EQ(buffer[2], 0xE9);
    EXPECT_EQ(out.getEncoding(), &TextEncoding::UTF16LE);
}

}  // namespace
