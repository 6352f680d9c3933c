/*
 * Tests MemoryInputStream over a fixed four-byte array. Seeking or skipping up to the end is
 * allowed. Going past it throws an IOException with a fixed message and leaves the position
 * unchanged. Reads return fewer bytes near the end and zero at the end. Multi-byte reads follow
 * the byte order given to the constructor.
 */
#include "base/core/MemoryInputStream.h"

#include <gtest/gtest.h>

#include "base/core/Exception.h"
#include "base/core/String.h"

using namespace base::core;

namespace {

const uint8_t kFour[] = {1, 2, 3, 4};

// Passes only if call throws an IOException whose message matches exactly. Returning normally
// records a failure, and other exception types propagate.
void expectIOException(const std::function<void()>& call, const char* message) {
    try {
        call();
        ADD_FAILURE() << "expected: " << message;
    } catch (const IOException& e) {
        EXPECT_EQ(e.getMessage().compare(message), 0) << message;
    }
}

TEST(MemoryInputStreamTest, SeekToTheEndIsAllowedAndLeavesNothingToRead) {
    MemoryInputStream in(kFour, sizeof kFour);
    in.seek(4);
    EXPECT_EQ(in.getPosition(), 4u);
    // At the end readByte throws, yet seeking backwards still works afterwards.
    EXPECT_THROW(in.readByte(), EOSException);
    in.seek(1);
    EXPECT_EQ(in.readByte(), 2);
}

TEST(MemoryInputStreamTest, BoundsAreCheckedAndThePositionKept) {
    MemoryInputStream in(kFour, sizeof kFour);
    expectIOException([&] { in.seek(5); }, "Cannot seek beyond end of memory region");
    expectIOException([&] { in.skip(5); }, "Cannot skip beyond end of memory region");
    // Both refused moves left the position at 0.
    EXPECT_EQ(in.getPosition(), 0u);
    in.skip(4);
    EXPECT_EQ(in.getPosition(), 4u);
}

TEST(MemoryInputStreamTest, ReadGivesWhatIsLeftThenZero) {
    MemoryInputStream in(kFour, sizeof kFour);
    uint8_t buffer[8] = {};
    EXPECT_EQ(in.read(buffer, 3), 3u);
    // Only one byte is left after three, and it lands at buffer[0].
    EXPECT_EQ(in.read(buffer, 8), 1u);
    EXPECT_EQ(buffer[0], 4);
    EXPECT_EQ(in.read(buffer, 8), 0u);
}

TEST(MemoryInputStreamTest, KnowsPositionAndLength) {
    MemoryInputStream in(kFour, sizeof kFour, nullptr, LittleEndian);
    EXPECT_TRUE(in.hasPosition());
    EXPECT_TRUE(in.hasLength());
    EXPECT_TRUE(in.canSeek());
    EXPECT_EQ(in.getLength(), 4u);
    // With LittleEndian, the first byte, 1, is the least significant.
    EXPECT_EQ(in.readInt32(), 0x04030201);
    EXPECT_EQ(in.available(), 0u);  // the default, not the bytes left
}

}  // namespace
