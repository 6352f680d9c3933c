#include "base/core/SharedMemory.h"

#include "base/core/ChildProcess.h"
#include "base/core/Exception.h"
#include "support/ChildMode.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

using namespace base::core;
using zelvor_test::ChildMode;

namespace {

constexpr uint64_t kPeerBlockSize = 65536 + 31;

uint8_t creatorByte(uint64_t i) { return static_cast<uint8_t>(i * 7 + 1); }
uint8_t openerByte(uint64_t i) { return static_cast<uint8_t>(i * 13 + 5); }

std::string messageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Exception& e) {
        return e.getMessage().toUtf8();
    }
    return "(no exception)";
}

std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", value);
    return text;
}

// The three numbers of a generated name; empty when the name is not three
// upper-case hexadecimal numbers without leading zeros joined by "-".
std::vector<std::string> nameParts(const String& name) {
    std::vector<std::string> parts(1);
    for (char c : name.toUtf8()) {
        if (c == '-') parts.emplace_back();
        else if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) parts.back() += c;
        else return {};
    }
    for (const std::string& part : parts)
        if (part.empty() || (part.size() > 1 && part[0] == '0')) return {};
    return parts;
}

}  // namespace

// Opens the creator's block: the first half must hold the creator's pattern,
// the second half zeros; then writes its own pattern into the second half.
ZELVOR_CHILD_MODE(sharedMemoryPeer) {
    SmartPtr<SharedMemory> block = new SharedMemory(String(argv[0]), std::strtoull(argv[1], nullptr, 10));
    try {
        block->open();
    } catch (const Exception&) {
        return 1;
    }
    auto* bytes = static_cast<uint8_t*>(block->getBaseAddress());
    const uint64_t half = block->getSize() / 2;
    for (uint64_t i = 0; i < half; ++i)
        if (bytes[i] != creatorByte(i)) return 2;
    for (uint64_t i = half; i < block->getSize(); ++i) {
        if (bytes[i] != 0) return 3;
        bytes[i] = openerByte(i);
    }
    return 0;
}

// The first block of a fresh process carries the counter 1.
ZELVOR_CHILD_MODE(sharedMemoryFirstName) {
    SmartPtr<SharedMemory> block = SharedMemory::allocate(64);
    std::string expectedStart = "1-";
    std::string expectedEnd = "-" + hex(static_cast<uint32_t>(getpid()));
    std::string name = block->getName().toUtf8();
    if (name.compare(0, 2, expectedStart) != 0) return 1;
    if (name.size() < expectedEnd.size() ||
        name.compare(name.size() - expectedEnd.size(), expectedEnd.size(), expectedEnd) != 0)
        return 2;
    return 0;
}

TEST(SharedMemoryTest, BothProcessesSeeTheSameBytes) {
    SmartPtr<SharedMemory> block = SharedMemory::allocate(kPeerBlockSize);
    auto* bytes = static_cast<uint8_t*>(block->getBaseAddress());
    ASSERT_NE(nullptr, bytes);
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(bytes) % 32);
    const uint64_t half = kPeerBlockSize / 2;
    for (uint64_t i = 0; i < kPeerBlockSize; ++i) ASSERT_EQ(0, bytes[i]) << "at " << i;
    for (uint64_t i = 0; i < half; ++i) bytes[i] = creatorByte(i);

    std::vector<String> command;
    for (const std::string& part : ChildMode::commandFor(
             "sharedMemoryPeer", {block->getName().toUtf8(), std::to_string(kPeerBlockSize)}))
        command.push_back(String(part.c_str()));
    ASSERT_EQ(0, ChildProcess::runAndWait(command));
    for (uint64_t i = half; i < kPeerBlockSize; ++i) ASSERT_EQ(openerByte(i), bytes[i]) << "at " << i;
}

TEST(SharedMemoryTest, GeneratedNamesAreCounterRandomAndProcessIdInUpperCaseHex) {
    SmartPtr<SharedMemory> first = SharedMemory::allocate(32);
    SmartPtr<SharedMemory> second = SharedMemory::allocate(32);
    std::vector<std::string> a = nameParts(first->getName());
    std::vector<std::string> b = nameParts(second->getName());
    ASSERT_EQ(3u, a.size()) << first->getName().toUtf8();
    ASSERT_EQ(3u, b.size()) << second->getName().toUtf8();
    EXPECT_EQ(std::stoul(a[0], nullptr, 16) + 1, std::stoul(b[0], nullptr, 16));
    EXPECT_EQ(hex(static_cast<uint32_t>(getpid())), a[2]);
    EXPECT_FALSE(first->isOpened());

    EXPECT_EQ(0, ChildProcess::runAndWait([] {
                  std::vector<String> command;
                  for (const std::string& part : ChildMode::commandFor("sharedMemoryFirstName"))
                      command.push_back(String(part.c_str()));
                  return command;
              }()));
}

TEST(SharedMemoryTest, OpenFailuresNameTheBlockAndItsSize) {
    SmartPtr<SharedMemory> block = SharedMemory::allocate(4096);
    const std::string name = block->getName().toUtf8();
    struct Case {
        const char* what;
        std::string name;
        uint64_t size;
        const char* expected;
    };
    const Case cases[] = {
        {"nobody created it", "zelvor-no-such-block", 4096,
         "Could not open shared memory with name \"zelvor-no-such-block\" and size of 4096: No such file or directory"},
        {"larger than the block", name, 4097, nullptr},
        {"same size", name, 4096, "(no exception)"},
        {"smaller than the block", name, 100, "(no exception)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SmartPtr<SharedMemory> opener = new SharedMemory(String(c.name.c_str()), c.size);
        std::string expected = c.expected != nullptr
                                   ? c.expected
                                   : "Could not map shared memory with name \"" + c.name +
                                         "\" and size of " + std::to_string(c.size) + ": Invalid argument";
        EXPECT_EQ(expected, messageOf([&] { opener->open(); }));
        bool opened = c.expected != nullptr && std::string(c.expected) == "(no exception)";
        EXPECT_EQ(opened, opener->isOpened());
        EXPECT_EQ(opened, opener->getBaseAddress() != nullptr);
    }
}

TEST(SharedMemoryTest, CreatorRemovesTheNameWhenItClosesAndCloseIsIdempotent) {
    SmartPtr<SharedMemory> block = SharedMemory::allocate(64);
    String name = block->getName();
    SmartPtr<SharedMemory> opener = new SharedMemory(name, 64);
    opener->open();
    static_cast<uint8_t*>(block->getBaseAddress())[3] = 42;
    block->close();
    block->close();
    EXPECT_EQ(nullptr, block->getBaseAddress());
    EXPECT_EQ(0u, block->getSize());
    // What is mapped stays mapped; the name is gone for new openers.
    EXPECT_EQ(42, static_cast<uint8_t*>(opener->getBaseAddress())[3]);
    SmartPtr<SharedMemory> late = new SharedMemory(name, 64);
    EXPECT_NE("(no exception)", messageOf([&] { late->open(); }));
    opener->close();
    opener->close();
    EXPECT_FALSE(opener->isOpened());
}
