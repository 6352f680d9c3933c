/*
 * Checks Socket's connection strings ("loopback:<port>" and "unix:<path>"), its port range check,
 * its error messages, and how its streams behave after a close or after the socket is released.
 * TestListener plays the service side with plain POSIX socket calls, so the bytes that Socket
 * writes and reads are compared with what the system actually delivers. messageOf turns a thrown
 * Exception into its message, so expected failures are compared as strings.
 */
#include "base/core/Socket.h"

#include "base/core/Exception.h"

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace base::core;

namespace {

using Bytes = std::vector<uint8_t>;

// Yields the message of any base::core Exception the action throws, or the marker "(no
// exception)". Other exception types pass through.
std::string messageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Exception& e) {
        return e.getMessage().toUtf8();
    }
    return "(no exception)";
}

// The service side of a test: a listening socket and the one peer it accepts.
class TestListener {
public:
    // TCP on 127.0.0.1, any free port.
    TestListener() {
        mListener = socket(AF_INET, SOCK_STREAM, 0);
        // Zero-initialised, so sin_port is 0 and bind lets the system pick a free port.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(mListener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(mListener, 4);
        socklen_t length = sizeof address;
        // Reads back the port the system chose.
        getsockname(mListener, reinterpret_cast<sockaddr*>(&address), &length);
        mPort = ntohs(address.sin_port);
    }
    // Unix-domain at path.
    explicit TestListener(const std::string& path) : mPath(path) {
        mListener = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The path is copied without a terminator; the zero-initialised struct supplies the NUL
        // when the path is shorter than sun_path.
        std::memcpy(address.sun_path, path.data(), path.size());
        // Removes a leftover socket file at the path so that bind can use it.
        unlink(path.c_str());
        bind(mListener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(mListener, 4);
    }
    // Closes the accepted peer before the listener and removes the Unix-domain socket file, if
    // there is one.
    ~TestListener() {
        closePeer();
        close(mListener);
        if (!mPath.empty()) unlink(mPath.c_str());
    }

    int port() const { return mPort; }
    void accept() { mPeer = ::accept(mListener, nullptr, nullptr); }
    // MSG_NOSIGNAL makes sending to a closed peer return an error instead of raising SIGPIPE.
    void send(const Bytes& bytes) { ::send(mPeer, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    // Reads until count bytes have arrived or recv reports end of stream or an error. Fewer bytes
    // are then returned: after the client sends one byte and shuts its output, receive(2) gives
    // {1}.
    Bytes receive(size_t count) {
        Bytes bytes(count);
        size_t got = 0;
        while (got < count) {
            ssize_t n = recv(mPeer, bytes.data() + got, count - got, 0);
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        bytes.resize(got);
        return bytes;
    }
    // Can be called repeatedly; -1 marks that there is no peer.
    void closePeer() {
        if (mPeer >= 0) close(mPeer);
        mPeer = -1;
    }

private:
    int mListener = -1;
    int mPeer = -1;
    int mPort = 0;
    std::string mPath;
};

// A port on which nothing listens (it was free a moment ago).
int unusedPort() {
    // The listener closes on return, so the port is free again, and nothing listens there unless
    // another process takes it.
    TestListener listener;
    return listener.port();
}

std::string temporaryPath(const char* leaf) {
    // The process id keeps paths of concurrent test runs apart.
    return "/tmp/zelvor-socket-test-" + std::to_string(getpid()) + "-" + leaf;
}

}  // namespace

// Only the lower-case prefixes "loopback:" and "unix:" are accepted. Any other prefix, a missing
// colon or an empty string throws InvalidArgumentException, while a malformed loopback port throws
// NumberFormatException.
TEST(SocketTest, ConnectionStringsSelectLoopbackOrUnixAndRejectAnythingElse) {
    struct Case {
        const char* connection;
        const char* expected;
    };
    const Case cases[] = {
        {"Loopback:5000", "Unrecognized connection string"},
        {"LOOPBACK:5000", "Unrecognized connection string"},
        {"UNIX:/tmp/x", "Unrecognized connection string"},
        {"tcp:5000", "Unrecognized connection string"},
        {"loopback", "Unrecognized connection string"},
        {"", "Unrecognized connection string"},
        {"loopback:50a", "Invalid number: 50a"},
        {"unix:/nonexistent/zelvor.sock", "Could not connect to /nonexistent/zelvor.sock: No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.connection);
        EXPECT_EQ(c.expected, messageOf([&] { Socket::connect(String(c.connection)); }));
    }
    EXPECT_THROW(Socket::connect(String("tcp:1")), InvalidArgumentException);
    EXPECT_THROW(Socket::connect(String("loopback:x")), NumberFormatException);
}

TEST(SocketTest, PortsOutsideOneTo65535AreRefusedNeverCut) {
    // A listener at p: p + 65536 must not reach it (the resolver keeps 16 bits).
    TestListener service;
    const int port = service.port();
    const std::string range = ": a port is a number from 1 to 65535";
    struct Case {
        std::string text;
        std::string expected;  // empty: the port is taken and a connection is tried
    };
    // Cases with an empty expectation only show that the port passes the range check; "00080"
    // parses as 80.
    const Case cases[] = {
        {"0", "Invalid port 0" + range},
        {"1", ""},
        {"65535", ""},
        {"65536", "Invalid port 65536" + range},
        {"99999", "Invalid port 99999" + range},
        {std::to_string(port + 65536), "Invalid port " + std::to_string(port + 65536) + range},
        // 2^32 + p: parseInt's value wraps to p.
        {std::to_string(4294967296LL + port), "Invalid port " + std::to_string(4294967296LL + port) + range},
        {"00080", ""},
        {"-1", "Invalid port -1" + range},
        {"-65535", "Invalid port -65535" + range},
        {"port", "Invalid number: port"},
        {"", "Invalid number: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string message = messageOf([&] { Socket::connect(String(("loopback:" + c.text).c_str())); });
        if (c.expected.empty()) {
            // Connected to whatever listens there, or refused by the system, never by the range.
            EXPECT_TRUE(message == "(no exception)" ||
                        message.rfind("Could not create local client socket for port ", 0) == 0)
                << message;
        } else {
            EXPECT_EQ(c.expected, message);
        }
    }
    // The numeric forms the metadata action uses.
    for (int number : {0, -1, 65536, port + 65536}) {
        SCOPED_TRACE(number);
        const std::string expected = "Invalid port " + std::to_string(number) + range;
        // connectLocal and create apply the same range check and give the same message.
        EXPECT_EQ(expected, messageOf([&] { Socket::connectLocal(number); }));
        EXPECT_EQ(expected, messageOf([&] { Socket::create(String("127.0.0.1"), number); }));
    }
}

TEST(SocketTest, LoopbackConnectionCarriesBigEndianValuesBothWays) {
    TestListener service;
    SmartPtr<Socket> socket =
        Socket::connect(String(("loopback:" + std::to_string(service.port())).c_str()));
    service.accept();
    EXPECT_EQ(String("127.0.0.1"), socket->getHost());
    EXPECT_EQ(service.port(), socket->getPort());
    // Values are written big-endian; writeString writes a 32-bit length, then the bytes, so 42 and
    // "Hi" become the 10 bytes checked below.
    socket->getOutputStream()->writeInt32(42);
    socket->getOutputStream()->writeString(String("Hi"));
    socket->getOutputStream()->flush();
    EXPECT_EQ((Bytes{0, 0, 0, 42, 0, 0, 0, 2, 'H', 'i'}), service.receive(10));
    service.send({0x01, 0x02, 0x03, 0x04});
    // The bytes 01 02 03 04 read as 0x01020304, which shows readInt32 is big-endian too.
    EXPECT_EQ(0x01020304, socket->getInputStream()->readInt32());
}

TEST(SocketTest, NothingListeningListsTheThreeAttemptsOnePerLine) {
    const int port = unusedPort();
    std::string message = messageOf([&] { Socket::connectLocal(port); });
    const std::string head = "Could not create local client socket for port " + std::to_string(port) +
                             ":\nCould not connect to 127.0.0.1: Could not connect: Connection refused\n"
                             "Could not connect to localhost: ";
    EXPECT_EQ(head, message.substr(0, head.size()));
    EXPECT_NE(std::string::npos, message.find("\nCould not connect to ::1: "));
    EXPECT_EQ('\n', message.back());
    EXPECT_EQ(4, std::count(message.begin(), message.end(), '\n'));
}

TEST(SocketTest, PeerThatClosesMakesReadsThrowConnectionClosed) {
    TestListener service;
    SmartPtr<Socket> socket = Socket::connectLocal(service.port());
    service.accept();
    service.send({7});
    // The byte sent before the close can still be read; the next read meets end of stream and
    // throws ConnectionClosedException instead of returning a value.
    service.closePeer();
    EXPECT_EQ(7, socket->getInputStream()->readByte());
    EXPECT_THROW(socket->getInputStream()->readByte(), ConnectionClosedException);
}

TEST(SocketTest, ClosedOutputRefusesWritesWhileReadsGoOn) {
    TestListener service;
    SmartPtr<Socket> socket = Socket::connectLocal(service.port());
    service.accept();
    socket->getOutputStream()->writeByte(1);
    socket->getOutputStream()->close();  // writes the buffer out, then shuts the direction
    EXPECT_EQ((Bytes{1}), service.receive(2));  // then end of stream
    // flush is included because writeByte alone might only buffer; either way the closed stream
    // must refuse the write.
    EXPECT_EQ("Socket output stream has been closed", messageOf([&] {
                  socket->getOutputStream()->writeByte(2);
                  socket->getOutputStream()->flush();
              }));
    // Shutting the output direction leaves input working.
    service.send({9});
    EXPECT_EQ(9, socket->getInputStream()->readByte());
}

TEST(SocketTest, StreamsKeptAfterTheSocketIsReleasedThrowInsteadOfDangling) {
    TestListener service;
    SmartPtr<Socket> socket = Socket::connectLocal(service.port());
    service.accept();
    SmartPtr<InputStream> input = socket->getInputStream();
    SmartPtr<OutputStream> output = socket->getOutputStream();
    // Releases the test's reference to the socket while the stream references stay held.
    socket = nullptr;
    EXPECT_EQ("Socket input stream has been closed", messageOf([&] { input->readByte(); }));
    EXPECT_EQ("Socket output stream has been closed", messageOf([&] {
                  output->writeInt32(1);
                  output->flush();
              }));
}

TEST(SocketTest, UnixPathsAreUsedWholeOrRefused) {
    // sun_path holds 108 bytes: 107 of path and the terminating NUL.
    const std::string base = temporaryPath("");
    // The temporary path is padded with 'p' to exactly 107 bytes, the longest that fits in
    // sun_path with its NUL.
    const std::string fitting = base + std::string(107 - base.size(), 'p');
    TestListener service(fitting);
    struct Case {
        const char* what;
        std::string path;
        const char* expected;
    };
    const Case cases[] = {
        // Cut to 107 bytes this would reach the listener above.
        {"108 bytes", fitting + "x", "File name too long"},
        {"much longer", fitting + std::string(200, 'x'), "File name too long"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ("Could not connect to " + c.path + ": " + c.expected,
                  messageOf([&] { Socket::connect(String(("unix:" + c.path).c_str())); }));
    }
    // The 107-byte path is used whole and reaches the listener.
    SmartPtr<Socket> socket = Socket::connect(String(("unix:" + fitting).c_str()));
    service.accept();
    // A Unix-domain socket reports port -1 and a null host.
    EXPECT_EQ(-1, socket->getPort());
    EXPECT_TRUE(socket->getHost().isNull());
    service.send({0, 1});
    // The bytes 0, 1 read as a big-endian 16-bit value give 1.
    EXPECT_EQ(1, socket->getInputStream()->readInt16());
}
