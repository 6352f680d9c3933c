#include "base/core/NamedPipe.h"

#include "base/core/ChildProcess.h"
#include "base/core/Exception.h"
#include "base/core/System.h"
#include "support/ChildMode.h"
#include "support/StdoutCapture.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace base::core;
using zelvor_test::ChildMode;

namespace {

using Bytes = std::vector<uint8_t>;

// What the server writes, as a little-endian stream must put it on the wire.
const Bytes kServerBatch = {
    0x04, 0x03, 0x02, 0x01,                          // int32 0x01020304
    0x06, 0x05,                                      // int16 0x0506
    0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01,  // int64 0x0102030405060708
    0x00, 0x00, 0x80, 0x3F,                          // float 1.0
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0,  // double -2.0
    0x02, 0x00, 0x00, 0x00, 0x48, 0x69,              // String "Hi"
    0x01, 0x00, 0x00, 0x80, 0x00, 0xE9,              // String U+00E9 (units stay big-endian)
    0x01,                                            // bool true
};

// What the client answers.
const Bytes kClientBatch = {
    0xFE, 0xFF, 0xFF, 0xFF,                          // int32 -2
    0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11,  // int64 0x1122334455667788
    0x02, 0x00, 0x00, 0x00, 0x6F, 0x6B,              // String "ok"
};

void writeServerBatch(OutputStream& out) {
    out.writeInt32(0x01020304);
    out.writeInt16(0x0506);
    out.writeInt64(0x0102030405060708LL);
    out.writeFloat(1.0f);
    out.writeDouble(-2.0);
    out.writeString(String("Hi"));
    const char16_t eAcute[] = {0x00E9, 0};
    out.writeString(String(eAcute));
    out.writeBool(true);
}

Bytes readBytes(InputStream& in, size_t count) {
    Bytes bytes(count);
    in.readFully(bytes.data(), count);
    return bytes;
}

String uniquePipeName(const char* test) {
    static std::atomic<int> counter{0};
    std::string name = std::string("ipc-test-") + test + "-" + std::to_string(getpid()) + "-" +
                       std::to_string(counter.fetch_add(1));
    return String(name.c_str());
}

std::vector<String> childCommand(const std::string& mode, const std::vector<std::string>& args) {
    std::vector<String> command;
    for (const std::string& part : ChildMode::commandFor(mode, args)) command.push_back(String(part.c_str()));
    return command;
}

std::string messageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Exception& e) {
        return e.getMessage().toUtf8();
    }
    return "(no exception)";
}

// Waits until the thread is blocked in the given system call, so that a test
// acts on a thread that is really waiting (not merely about to wait).
void waitUntilBlockedIn(pid_t tid, std::initializer_list<long> syscallNumbers) {
    std::string path = "/proc/self/task/" + std::to_string(tid) + "/syscall";
    for (;;) {
        std::ifstream file(path);
        if (!file.is_open()) return;  // no such view on this system: go on unsynchronised
        long current = -1;
        if (file >> current) {
            for (long number : syscallNumbers)
                if (current == number) return;
        }
        std::this_thread::yield();
    }
}

void waitUntilBlockedIn(pid_t tid, long syscallNumber) { waitUntilBlockedIn(tid, {syscallNumber}); }

// The process's monotonic clock, a quarter of a second later at every look, for
// the length of a test: a client's connect retries run out after a few short
// pauses instead of the real second.
class QuickClock : public System::ClockSource {
public:
    QuickClock() { System::setClockForTesting(this); }
    ~QuickClock() override { System::setClockForTesting(nullptr); }
    int64_t unixWallNanos() override { return 1700000000LL * 1000000000LL; }
    int64_t monotonicNanos() override { return mNow.fetch_add(250000000LL); }

private:
    std::atomic<int64_t> mNow{0};
};

sockaddr_un pipeAddress(const std::string& name, socklen_t& length) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = std::string(1, '\0') + "zelvor-pipe/" + name;
    std::memcpy(address.sun_path, path.data(), path.size());
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size());
    return address;
}

// A bare non-blocking connect to a pipe name; answers the descriptor or -errno.
int rawConnect(const std::string& name) {
    socklen_t length = 0;
    sockaddr_un address = pipeAddress(name, length);
    int descriptor = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (connect(descriptor, reinterpret_cast<sockaddr*>(&address), length) == 0) return descriptor;
    int error = errno;
    close(descriptor);
    return -error;
}

// SIGPIPE with its default action for the length of a test: a write that
// raised it would end the test program.
class DefaultSigpipe {
public:
    DefaultSigpipe() {
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        sigaction(SIGPIPE, &action, &mPrevious);
    }
    ~DefaultSigpipe() { sigaction(SIGPIPE, &mPrevious, nullptr); }

private:
    struct sigaction mPrevious {};
};

}  // namespace

// Client side of the two-process exchange: checks the server's bytes, answers
// with its own batch. Exit codes tell which step failed.
ZELVOR_CHILD_MODE(pipeExchangeClient) {
    try {
        SmartPtr<NamedPipe> pipe = NamedPipe::open(String(argv[0]), nullptr, true, true);
        if (readBytes(*pipe->getInputStream(), kServerBatch.size()) != kServerBatch) return 2;
        OutputStream& out = *pipe->getOutputStream();
        out.writeInt32(-2);
        out.writeInt64(0x1122334455667788LL);
        out.writeString(String("ok"));
        out.flush();
        // Wait for the server's end of stream before leaving.
        try {
            pipe->getInputStream()->readByte();
        } catch (const EOSException&) {
            return 0;
        }
        return 3;
    } catch (const Exception&) {
        return 1;
    }
}

// Writes half of an int32 and dies without any clean-up.
ZELVOR_CHILD_MODE(pipePeerDiesMidMessage) {
    SmartPtr<NamedPipe> pipe = NamedPipe::open(String(argv[0]), nullptr, true, true);
    pipe->getOutputStream()->writeInt16(0x0102);
    pipe->getOutputStream()->flush();
    raise(SIGKILL);
    return 1;
}

// Connects as another user with a bare socket; exits 0 when the server drops
// the connection instead of serving it, 5 when the pipe client refuses the
// server as expected.
ZELVOR_CHILD_MODE(pipeStranger) {
    if (setgid(65534) != 0 || setuid(65534) != 0) return 10;
    try {
        NamedPipe::open(String(argv[0]), nullptr, true, true);
        return 11;
    } catch (const IOException& e) {
        if (e.getMessage() != String("Could open named pipe handle on client: Permission denied")) return 12;
    }
    int descriptor = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = std::string(1, '\0') + "zelvor-pipe/" + argv[0];
    std::memcpy(address.sun_path, path.data(), path.size());
    if (connect(descriptor, reinterpret_cast<sockaddr*>(&address),
                static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size())) != 0)
        return 13;
    char byte = 0;
    return recv(descriptor, &byte, 1, 0) == 0 ? 0 : 14;
}

// As another user, fills the listen queue of the pipe named by argv[0] with
// bare connections until it refuses more, reports that on the descriptor
// argv[1] and then waits until the server has dropped every one of them.
// Exits 0 when all were dropped.
ZELVOR_CHILD_MODE(pipeStrangerFillsQueue) {
    alarm(20);  // a server that never drops them fails the test instead of hanging it
    if (setgid(65534) != 0 || setuid(65534) != 0) return 10;
    std::vector<int> held;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        int descriptor = rawConnect(argv[0]);
        if (descriptor == -EAGAIN) break;
        if (descriptor < 0) return 11;
        held.push_back(descriptor);
    }
    if (held.empty() || held.size() >= 1000) return 12;
    const char ready = 'r';
    if (write(std::atoi(argv[1]), &ready, 1) != 1) return 13;
    for (int descriptor : held) {
        int flags = fcntl(descriptor, F_GETFL);
        fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
        char byte = 0;
        if (recv(descriptor, &byte, 1, 0) > 0) return 14;  // served instead of dropped
    }
    return 0;
}

TEST(NamedPipeTest, LittleEndianBatchCrossesBetweenTwoProcessesInBothDirections) {
    String name = uniquePipeName("exchange");
    SmartPtr<NamedServerPipe> server = new NamedServerPipe(name, true, true);
    SmartPtr<ChildProcess> client = new ChildProcess();
    client->start(childCommand("pipeExchangeClient", {name.toUtf8()}));
    SmartPtr<NamedPipe> pipe = server->waitForConnection(nullptr);
    writeServerBatch(*pipe->getOutputStream());
    pipe->getOutputStream()->flush();
    EXPECT_EQ(kClientBatch, readBytes(*pipe->getInputStream(), kClientBatch.size()));
    pipe = nullptr;
    server = nullptr;
    EXPECT_EQ(0, client->waitForExit());
}

TEST(NamedPipeTest, PeerThatDiesMidMessageGivesEndOfStreamAndNoSignal) {
    DefaultSigpipe sigpipe;
    String name = uniquePipeName("dies");
    SmartPtr<NamedServerPipe> server = new NamedServerPipe(name, true, true);
    SmartPtr<ChildProcess> client = new ChildProcess();
    client->start(childCommand("pipePeerDiesMidMessage", {name.toUtf8()}));
    SmartPtr<NamedPipe> pipe = server->waitForConnection(nullptr);
    EXPECT_EQ("End of stream: Broken pipe", messageOf([&] { pipe->getInputStream()->readInt32(); }));
    client->waitForExit();
    OutputStream& out = *pipe->getOutputStream();
    EXPECT_EQ("Error writing to named pipe: Broken pipe", messageOf([&] {
                  out.writeInt32(1);
                  out.flush();
              }));
}

TEST(NamedPipeTest, OpenAndCreateFailuresCarryTheDesignedTexts) {
    QuickClock clock;
    String taken = uniquePipeName("taken");
    SmartPtr<NamedServerPipe> takenServer = new NamedServerPipe(taken, true, true);
    String connected = uniquePipeName("connected");
    SmartPtr<NamedServerPipe> connectedServer = new NamedServerPipe(connected, true, true);
    SmartPtr<NamedPipe> firstClient = NamedPipe::open(connected, nullptr, true, true);
    SmartPtr<NamedPipe> accepted = connectedServer->waitForConnection(nullptr);
    String waiting = uniquePipeName("waiting");
    SmartPtr<NamedServerPipe> waitingServer = new NamedServerPipe(waiting, true, true);
    SmartPtr<NamedPipe> waitingClient = NamedPipe::open(waiting, nullptr, true, true);
    // The queue has room for more than one client; the server serves the first.
    SmartPtr<NamedPipe> queuedClient = NamedPipe::open(waiting, nullptr, true, true);
    // The abstract socket name holds 95 bytes of a base name.
    String longest(std::string(95, 'n').c_str());
    String tooLong(std::string(96, 'n').c_str());

    struct Case {
        const char* what;
        std::function<void()> action;
        const char* expected;
    };
    const Case cases[] = {
        {"no server", [&] { NamedPipe::open(uniquePipeName("none"), nullptr, true, true); },
         "Could open named pipe handle on client: Connection refused"},
        {"server already connected", [&] { NamedPipe::open(connected, nullptr, true, true); },
         "Could open named pipe handle on client: Connection refused"},
        {"second wait on a served server", [&] { connectedServer->waitForConnection(nullptr); },
         "Failed while waiting for outbound host pipe connection: Bad file descriptor"},
        {"name taken", [&] { SmartPtr<NamedServerPipe> second = new NamedServerPipe(taken, true, true); },
         "Could create named pipe: Address already in use"},
        {"server name too long", [&] { SmartPtr<NamedServerPipe> s = new NamedServerPipe(tooLong, true, true); },
         "Could create named pipe: File name too long"},
        {"client name too long", [&] { NamedPipe::open(tooLong, nullptr, true, true); },
         "Could open named pipe handle on client: File name too long"},
        {"longest name", [&] { SmartPtr<NamedServerPipe> s = new NamedServerPipe(longest, true, true); },
         "(no exception)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.expected, messageOf(c.action));
    }
    // The client that opened before the server waited is the one it serves.
    SmartPtr<NamedPipe> served = waitingServer->waitForConnection(nullptr);
    waitingClient->getOutputStream()->writeInt32(7);
    waitingClient->getOutputStream()->flush();
    EXPECT_EQ(7, served->getInputStream()->readInt32());
    // The server serves one connection: a client queued behind the first meets the
    // end of the stream once the listener has gone.
    EXPECT_EQ("End of stream: Broken pipe", messageOf([&] { queuedClient->getInputStream()->readByte(); }));
}

// A replaced clock that stands still (as the host's instance tests install) must not keep a
// client without a server trying for ever: the pauses it has slept bound the retries too.
TEST(NamedPipeTest, ClientWithoutServerGivesUpUnderAClockThatStandsStill) {
    class StandingClock : public System::ClockSource {
    public:
        StandingClock() { System::setClockForTesting(this); }
        ~StandingClock() override { System::setClockForTesting(nullptr); }
        int64_t unixWallNanos() override { return 1700000000LL * 1000000000LL; }
        int64_t monotonicNanos() override { return 5; }
    } clock;
    try {
        NamedPipe::open(uniquePipeName("never"), nullptr, true, true);
        FAIL() << "open without a server succeeded";
    } catch (const IOException& failure) {
        EXPECT_EQ(failure.getMessage().toUtf8(), "Could open named pipe handle on client: Connection refused");
    }
}

TEST(NamedPipeTest, ServerThatNeverConnectedReleasesItsHandleAndName) {
    String name = uniquePipeName("unused");
    SmartPtr<NamedServerPipe> server = new NamedServerPipe(name, true, true);
    server = nullptr;
    // The name is bound as long as the handle is open.
    EXPECT_EQ("(no exception)", messageOf([&] { server = new NamedServerPipe(name, true, true); }));
}

TEST(NamedPipeTest, CloseFromAnotherThreadReleasesAWaitingServer) {
    SmartPtr<NamedServerPipe> server = new NamedServerPipe(uniquePipeName("close"), true, true);
    std::atomic<pid_t> waiterTid{0};
    std::string waitMessage;
    std::thread waiter([&] {
        waiterTid = static_cast<pid_t>(syscall(SYS_gettid));
        waitMessage = messageOf([&] { server->waitForConnection(nullptr); });
    });
    while (waiterTid.load() == 0) std::this_thread::yield();
    waitUntilBlockedIn(waiterTid.load(), SYS_accept4);
    server->close();
    waiter.join();
    EXPECT_EQ("Named server pipe was closed", waitMessage);
    EXPECT_EQ("Cannot wait for closed NamedPipe", messageOf([&] { server->waitForConnection(nullptr); }));
    // A closed server takes no clients any more.
    QuickClock clock;
    EXPECT_EQ("Could open named pipe handle on client: Connection refused",
              messageOf([&] { NamedPipe::open(server->getName(), nullptr, true, true); }));
}

TEST(NamedPipeTest, BlockedReadEndsWithEndOfStreamWhenEitherSideCloses) {
    struct Case {
        const char* what;
        bool closeServer;  // else the client's NamedPipe is released
    };
    for (const Case& c : {Case{"client released", false}, Case{"server closed", true}}) {
        SCOPED_TRACE(c.what);
        String name = uniquePipeName("blocked");
        SmartPtr<NamedServerPipe> server = new NamedServerPipe(name, true, true);
        SmartPtr<NamedPipe> client = NamedPipe::open(name, nullptr, true, true);
        SmartPtr<NamedPipe> connection = server->waitForConnection(nullptr);
        std::atomic<pid_t> readerTid{0};
        std::string readMessage;
        std::thread reader([&] {
            readerTid = static_cast<pid_t>(syscall(SYS_gettid));
            readMessage = messageOf([&] { connection->getInputStream()->readInt32(); });
        });
        while (readerTid.load() == 0) std::this_thread::yield();
        waitUntilBlockedIn(readerTid.load(), SYS_recvfrom);
        if (c.closeServer) server->close();
        else client = nullptr;
        reader.join();
        EXPECT_EQ("End of stream: Broken pipe", readMessage);
    }
}

TEST(NamedPipeTest, OneDirectionConnectionHasNoStreamForTheOther) {
    String name = uniquePipeName("oneway");
    SmartPtr<NamedServerPipe> server = new NamedServerPipe(name, /*inbound*/ true, /*outbound*/ false);
    SmartPtr<NamedPipe> client = NamedPipe::open(name, nullptr, /*outbound*/ true, /*inbound*/ false);
    SmartPtr<NamedPipe> connection = server->waitForConnection(nullptr);
    EXPECT_TRUE(connection->getOutputStream().isNull());
    EXPECT_TRUE(client->getInputStream().isNull());
    client->getOutputStream()->writeString(String("one way"));
    client->getOutputStream()->flush();
    EXPECT_EQ(String("one way"), connection->getInputStream()->readString());
    EXPECT_EQ(EndianMode::LittleEndian, connection->getInputStream()->getEndianMode());
    EXPECT_EQ(EndianMode::LittleEndian, client->getOutputStream()->getEndianMode());
}

TEST(NamedPipeTest, StreamsCloseOnceAndTheDestructorWritesOutWhatIsBuffered) {
    String name = uniquePipeName("closing");
    SmartPtr<NamedServerPipe> server = new NamedServerPipe(name, true, true);
    SmartPtr<NamedPipe> client = NamedPipe::open(name, nullptr, true, true);
    SmartPtr<NamedPipe> connection = server->waitForConnection(nullptr);
    client->getOutputStream()->writeInt32(99);  // buffered, not flushed
    client->getInputStream()->close();
    client->getInputStream()->close();
    client = nullptr;  // closes the output stream, which writes the buffer out
    EXPECT_EQ(99, connection->getInputStream()->readInt32());
    EXPECT_EQ("End of stream: Broken pipe", messageOf([&] { connection->getInputStream()->readByte(); }));
    connection->getOutputStream()->close();
    connection->getOutputStream()->close();
}

TEST(NamedPipeTest, ServerRefusesAPeerOfAnotherUserAndWaitsOn) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to start a process of another user";
    String name = uniquePipeName("stranger");
    SmartPtr<NamedServerPipe> server = new NamedServerPipe(name, true, true);
    SmartPtr<NamedPipe> connection;
    std::thread waiter([&] { connection = server->waitForConnection(nullptr); });
    EXPECT_EQ(0, ChildProcess::runAndWait(childCommand("pipeStranger", {name.toUtf8()})));
    SmartPtr<NamedPipe> client = NamedPipe::open(name, nullptr, true, true);
    waiter.join();
    client->getOutputStream()->writeByte(5);
    client->getOutputStream()->flush();
    EXPECT_EQ(5, connection->getInputStream()->readByte());
}

// A stranger who fills the listen queue before the server waits cannot keep our
// own client out: the client is refused at first and retries, the server drops
// the stranger's connections (and says so once) and serves ours.
TEST(NamedPipeTest, AStrangerFillingTheQueueFirstCannotBlockTheConnection) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to start a process of another user";
    std::string name = uniquePipeName("crowded").toUtf8();
    SmartPtr<NamedServerPipe> server = new NamedServerPipe(String(name.c_str()), true, true);
    int ready[2];
    ASSERT_EQ(0, pipe(ready));  // the writing end is inherited by the stranger
    SmartPtr<ChildProcess> stranger = new ChildProcess();
    stranger->start(childCommand("pipeStrangerFillsQueue", {name, std::to_string(ready[1])}));
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(1, read(ready[0], &byte, 1)) << "the stranger could not fill the queue";
    close(ready[0]);
    ASSERT_EQ(-EAGAIN, rawConnect(name));

    SmartPtr<NamedPipe> client;
    std::string openMessage;
    std::atomic<pid_t> openerTid{0};
    std::thread opener([&] {
        openerTid = static_cast<pid_t>(syscall(SYS_gettid));
        openMessage = messageOf([&] { client = NamedPipe::open(String(name.c_str()), nullptr, true, true); });
    });
    while (openerTid.load() == 0) std::this_thread::yield();
    // Refused once, pausing before the next attempt.
    waitUntilBlockedIn(openerTid.load(), {SYS_clock_nanosleep, SYS_nanosleep});

    zelvor_test::StdoutCapture capture;
    SmartPtr<NamedPipe> connection = server->waitForConnection(nullptr);
    opener.join();
    const std::string log = capture.text();
    ASSERT_EQ("(no exception)", openMessage);
    writeServerBatch(*connection->getOutputStream());
    connection->getOutputStream()->flush();
    EXPECT_EQ(kServerBatch, readBytes(*client->getInputStream(), kServerBatch.size()));
    client->getOutputStream()->writeInt32(-2);
    client->getOutputStream()->flush();
    EXPECT_EQ(-2, connection->getInputStream()->readInt32());
    EXPECT_EQ(0, stranger->waitForExit());
    EXPECT_NE(log.find(" warning] Named pipe " + name + ": dropped a connection of user 65534\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(" warning] Named pipe " + name + ": dropped "), log.rfind(" warning] Named pipe "))
        << "the count of dropped connections follows the first line: " << log;
}
