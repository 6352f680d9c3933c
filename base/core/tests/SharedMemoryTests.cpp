#include "base/core/SharedMemory.h"

#include "base/core/ChildProcess.h"
#include "base/core/Exception.h"
#include "support/ChildMode.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

using namespace base::core;
using zelvor_test::ChildMode;
using zelvor_test::TemporaryFolder;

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

namespace {

// Writes text to path in one step (a reader never sees half of it).
void publish(const std::string& path, const std::string& text) {
    TemporaryFolder::writeFile(path + ".part", text);
    std::rename((path + ".part").c_str(), path.c_str());
}

// Waits, with a deadline, until path exists.
bool waitForFile(const std::string& path) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!TemporaryFolder::exists(path)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::vector<String> commandOf(const std::string& mode, const std::vector<std::string>& args) {
    std::vector<String> command;
    for (const std::string& part : ChildMode::commandFor(mode, args)) command.push_back(String(part.c_str()));
    return command;
}

}  // namespace

// Creates a block, marks its first byte, publishes the name in the file argv[0] and waits to be
// killed.
ZELVOR_CHILD_MODE(sharedMemoryCreatorUntilKilled) {
    SmartPtr<SharedMemory> block = SharedMemory::allocate(kPeerBlockSize);
    static_cast<uint8_t*>(block->getBaseAddress())[0] = 0x5A;
    publish(argv[0], block->getName().toUtf8());
    for (;;) pause();
}

// Opens the block named argv[0], expects the creator's mark, answers with its own in the second
// byte, publishes "opened" in the file argv[1] and waits to be killed.
ZELVOR_CHILD_MODE(sharedMemoryOpenerUntilKilled) {
    SmartPtr<SharedMemory> block = new SharedMemory(String(argv[0]), kPeerBlockSize);
    try {
        block->open();
    } catch (const Exception&) {
        return 1;
    }
    auto* bytes = static_cast<uint8_t*>(block->getBaseAddress());
    if (bytes[0] != 0x5A) return 2;
    bytes[1] = 0xA5;
    publish(argv[1], "opened");
    for (;;) pause();
}

// However the two sides end, nothing is left behind in the system's shared-memory folder: the
// name does not outlive the moment the block is mapped, while openers still reach the block as
// long as its creator lives.
TEST(SharedMemoryTest, CreatorAndOpenerKilledLeaveNothingBehind) {
    TemporaryFolder folder;
    SmartPtr<ChildProcess> creator = new ChildProcess();
    creator->start(commandOf("sharedMemoryCreatorUntilKilled", {folder / "name"}));
    ASSERT_TRUE(waitForFile(folder / "name"));
    const std::string name = TemporaryFolder::readFile(folder / "name");
    SmartPtr<ChildProcess> opener = new ChildProcess();
    opener->start(commandOf("sharedMemoryOpenerUntilKilled", {name, folder / "opened"}));
    ASSERT_TRUE(waitForFile(folder / "opened"));

    // A third process still reaches the block by its name and sees what both sides wrote.
    SmartPtr<SharedMemory> late = new SharedMemory(String(name.c_str()), kPeerBlockSize);
    late->open();
    EXPECT_EQ(0xA5, static_cast<uint8_t*>(late->getBaseAddress())[1]);
    late->close();

    EXPECT_FALSE(TemporaryFolder::exists("/dev/shm/" + name)) << "while both sides live";
    creator->terminate(9);
    opener->terminate(9);
    creator->waitForExit();
    opener->waitForExit();
    EXPECT_FALSE(TemporaryFolder::exists("/dev/shm/" + name)) << "after both were killed";
    SmartPtr<SharedMemory> orphan = new SharedMemory(String(name.c_str()), kPeerBlockSize);
    EXPECT_EQ("Could not open shared memory with name \"" + name + "\" and size of " +
                  std::to_string(kPeerBlockSize) + ": No such file or directory",
              messageOf([&] { orphan->open(); }));
}
