// The standard streams, tested by putting a descriptor of our own in place of
// descriptor 0, 1 or 2 for the length of one test. Output goes to a
// SOCK_SEQPACKET socket, which keeps the boundaries of every write(2), so the
// tests can count system calls as well as bytes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/core/BufferedOutputStream.h"
#include "base/core/Exception.h"
#include "base/core/SmartPtr.h"
#include "base/core/StdInputStream.h"
#include "base/core/StdOutputStream.h"
#include "base/core/String.h"
#include "base/core/ThreadSafeOutputStream.h"

using namespace base::core;

namespace {

class DescriptorSwap {
public:
    DescriptorSwap(int target, int replacement) : target(target), saved(::dup(target)) {
        std::fflush(nullptr);
        ::dup2(replacement, target);
    }
    ~DescriptorSwap() {
        ::dup2(saved, target);
        ::close(saved);
    }

private:
    int target;
    int saved;
};

// Descriptor `target` writes into a packet socket for the object's lifetime.
class CapturedOutput {
public:
    explicit CapturedOutput(int target) {
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
        swap = std::make_unique<DescriptorSwap>(target, pair[0]);
    }
    ~CapturedOutput() {
        swap.reset();
        ::close(pair[0]);
        ::close(pair[1]);
    }
    // One entry per write(2) so far.
    std::vector<std::string> writes() {
        std::vector<std::string> records;
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(pair[1], buffer, sizeof buffer, MSG_DONTWAIT);
            if (n < 0) {
                break;
            }
            records.emplace_back(buffer, static_cast<size_t>(n));
        }
        return records;
    }

private:
    int pair[2] = {-1, -1};
    std::unique_ptr<DescriptorSwap> swap;
};

using Writes = std::vector<std::string>;

TEST(StdOutputStreamTest, EachPrintlnIsOneWriteOfUtf8) {
    CapturedOutput captured(1);
    StdOutputStream out(StdOutputStream::Target::Output, false);
    out.println("h\xC3\xA9llo");
    out.println(String("second"));
    out.println();
    EXPECT_EQ(captured.writes(), (Writes{"h\xC3\xA9llo\n", "second\n", "\n"}));
}

TEST(StdOutputStreamTest, ErrorStreamWritesDescriptorTwoAndBytesPassUnchanged) {
    CapturedOutput captured(2);
    StdOutputStream err(StdOutputStream::Target::Error, false);
    err.write("\x01\x02\x03", 3);
    err.write("", 0);
    err.flush();
    EXPECT_EQ(captured.writes(), (Writes{std::string("\x01\x02\x03", 3)}));
}

// The chain the process uses: a line leaves in one write when its line end is
// printed, not before.
TEST(StdOutputStreamTest, BufferedChainWritesOneLinePerWrite) {
    CapturedOutput captured(1);
    SmartPtr<OutputStream> console(new StdOutputStream(StdOutputStream::Target::Output, false));
    SmartPtr<OutputStream> buffered(new BufferedOutputStream(console, 1024));
    SmartPtr<OutputStream> out(new ThreadSafeOutputStream(buffered, true));
    out->print("[info] ");
    out->print(String("starting"));
    EXPECT_TRUE(captured.writes().empty());
    out->println(" done");
    out->println("next");
    EXPECT_EQ(captured.writes(), (Writes{"[info] starting done\n", "next\n"}));
}

TEST(StdOutputStreamTest, WriteErrorsRaiseOnlyWhenChecked) {
    const int readOnly = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(readOnly, 0);
    {
        DescriptorSwap swap(1, readOnly);
        StdOutputStream unchecked(StdOutputStream::Target::Output, false);
        EXPECT_NO_THROW(unchecked.println("lost"));
        StdOutputStream checked(StdOutputStream::Target::Output, true);
        try {
            checked.write("x", 1);
            ADD_FAILURE() << "expected IOException";
        } catch (const IOException& e) {
            EXPECT_EQ(e.getMessage().compare("Error writing data"), 0);
        }
    }
    ::close(readOnly);
}

TEST(StdInputStreamTest, ReadsLinesUntilTheEndOfInput) {
    int pipeFds[2];
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    const std::string input = "first\nsecond";
    ASSERT_EQ(::write(pipeFds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    ::close(pipeFds[1]);
    {
        DescriptorSwap swap(0, pipeFds[0]);
        StdInputStream in;
        EXPECT_EQ(in.readLine().compare("first"), 0);
        uint8_t buffer[64];
        // Blocks until the count or the end of input: here the end.
        EXPECT_EQ(in.read(buffer, sizeof buffer), 6u);
        EXPECT_EQ(in.read(buffer, sizeof buffer), 0u);
    }
    ::close(pipeFds[0]);
}

TEST(StdInputStreamTest, ReadFailureRaises) {
    const int writeOnly = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writeOnly, 0);
    {
        DescriptorSwap swap(0, writeOnly);
        StdInputStream in;
        uint8_t byte;
        try {
            in.read(&byte, 1);
            ADD_FAILURE() << "expected IOException";
        } catch (const IOException& e) {
            EXPECT_EQ(e.getMessage().compare("Error reading from stream"), 0);
        }
    }
    ::close(writeOnly);
}

}  // namespace
