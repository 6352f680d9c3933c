#include "base/core/NamedPipe.h"

#include "base/core/ChildProcess.h"
#include "base/core/Exception.h"
#include "support/ChildMode.h"

#include <gtest/gtest.h>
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
void waitUntilBlockedIn(pid_t tid, long syscallNumber) {
    std::string path = "/proc/self/task/" + std::to_string(tid) + "/syscall";
    for (;;) {
        std::ifstream file(path);
        if (!file.is_open()) return;  // no such view on this system: go on unsynchronised
        long current = -1;
        if (file >> current && current == syscallNumber) return;
        std::this_thread::yield();
    }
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
    String taken = uniquePipeName("taken");
    SmartPtr<NamedServerPipe> takenServer = new NamedServerPipe(taken, true, true);
    String connected = uniquePipeName("connected");
    SmartPtr<NamedServerPipe> connectedServer = new NamedServerPipe(connected, true, true);
    SmartPtr<NamedPipe> firstClient = NamedPipe::open(connected, nullptr, true, true);
    SmartPtr<NamedPipe> accepted = connectedServer->waitForConnection(nullptr);
    String waiting = uniquePipeName("waiting");
    SmartPtr<NamedServerPipe> waitingServer = new NamedServerPipe(waiting, true, true);
    SmartPtr<NamedPipe> waitingClient = NamedPipe::open(waiting, nullptr, true, true);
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
        {"another client waits already", [&] { NamedPipe::open(waiting, nullptr, true, true); },
         "Could open named pipe handle on client: Resource temporarily unavailable"},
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
