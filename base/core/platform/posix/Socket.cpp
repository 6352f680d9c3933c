// POSIX backend of Socket: BSD sockets. The loopback fast path that the design
// asks for on connections to the local machine has no equivalent here and is
// skipped silently.
#include "base/core/Socket.h"

#include "base/core/BufferedInputStream.h"
#include "base/core/BufferedOutputStream.h"
#include "base/core/Exception.h"
#include "base/core/StringBuilder.h"
#include "base/core/TextEncoding.h"
#include "base/core/platform/posix/PosixIpcSupport.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace base::core {

namespace {

[[noreturn]] void throwWithErrorText(const char* text, int error) {
    StringBuilder message;
    message << text << posix::errorText(error);
    throw IOException(message.toString());
}

constexpr int32_t kFirstPort = 1;
constexpr int32_t kLastPort = 65535;

// The service resolver keeps only the low 16 bits of a port, so 99999 would reach 34463: a
// port outside the range is refused, never cut.
[[noreturn]] void throwPortOutOfRange(const String& portText) {
    StringBuilder message;
    message << "Invalid port " << portText << ": a port is a number from " << kFirstPort << " to "
            << kLastPort;
    throw IOException(message.toString());
}

void checkPort(int32_t port) {
    if (port < kFirstPort || port > kLastPort) throwPortOutOfRange(String::fromInt(port, 10));
}

// The port of a "loopback:" string as String::parseInt reads numbers (blanks, signs), which
// throws NumberFormatException for anything else. parseInt does not check for overflow, so a
// number of more than five significant digits is refused from its text before its value counts.
int32_t parsePort(const String& text) {
    const int32_t port = text.parseInt(10);
    int32_t digits = 0;
    for (int32_t i = 0; i < text.length(); ++i) {
        const int32_t c = text.charAt(i);
        if (c >= '0' && c <= '9' && (digits > 0 || c != '0')) ++digits;
    }
    if (digits > 5 || port < kFirstPort || port > kLastPort) throwPortOutOfRange(text);
    return port;
}

// A unix-domain failure names the socket path: the bare system text does not say which of
// several configured sockets was meant.
[[noreturn]] void throwUnixFailure(const String& path, int error) {
    StringBuilder message;
    message << "Could not connect to " << path << ": " << posix::errorText(error);
    throw IOException(message.toString());
}

}  // namespace

// The device streams. Each points back to its Socket without a reference; the
// Socket's destructor detaches them (and a close does too), after which every
// use throws.
class SocketInputStream : public AbstractInputStream {
public:
    explicit SocketInputStream(Socket* socket)
        : AbstractInputStream(&TextEncoding::UTF8, EndianMode::BigEndian), mSocket(socket) {}

    uint64_t read(void* buffer, uint64_t count) override {
        if (mSocket == nullptr) throw IOException(String("Socket input stream has been closed"));
        int32_t size = count > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(count);
        return static_cast<uint64_t>(mSocket->read(buffer, size));
    }

    uint64_t available() override {
        if (mSocket == nullptr) throw IOException(String("Socket input stream has been closed"));
        return static_cast<uint64_t>(mSocket->available());
    }

    void close() override {
        if (mSocket == nullptr) return;
        mSocket->shutdownDirection(true);
        mSocket = nullptr;
    }

    void detach() { mSocket = nullptr; }

private:
    Socket* mSocket;
};

class SocketOutputStream : public OutputStream {
public:
    explicit SocketOutputStream(Socket* socket)
        : OutputStream(&TextEncoding::UTF8, EndianMode::BigEndian), mSocket(socket) {}

    void write(const void* bytes, uint64_t count) override {
        if (mSocket == nullptr) throw IOException(String("Socket output stream has been closed"));
        mSocket->write(bytes, count);
    }

    void close() override {
        if (mSocket == nullptr) return;
        mSocket->shutdownDirection(false);
        mSocket = nullptr;
    }

    void detach() { mSocket = nullptr; }

private:
    Socket* mSocket;
};

Socket::Socket() = default;

Socket::~Socket() {
    if (mSocketInput != nullptr) mSocketInput->detach();
    if (mSocketOutput != nullptr) mSocketOutput->detach();
    closeHandle();
    mClosed = true;
}

void Socket::closeHandle() {
    if (mHandle >= 0) {
        ::close(static_cast<int>(mHandle));
        mHandle = -1;
    }
}

void Socket::shutdownDirection(bool receive) {
    if (mHandle >= 0) ::shutdown(static_cast<int>(mHandle), receive ? SHUT_RD : SHUT_WR);
}

SmartPtr<Socket> Socket::create(const String& host, int32_t port) {
    checkPort(port);
    if (host.isNull()) return connectLocal(port);
    SmartPtr<Socket> socket = new Socket();
    socket->connectToHost(host, port);
    return socket;
}

SmartPtr<Socket> Socket::connectLocal(int32_t port) {
    checkPort(port);
    static const char* const kHosts[] = {"127.0.0.1", "localhost", "::1"};
    String failures[3];
    for (int attempt = 0; attempt < 3; ++attempt) {
        try {
            return create(String(kHosts[attempt]), port);
        } catch (const IOException& e) {
            failures[attempt] = e.getMessage();
        }
    }
    StringBuilder message;
    message << "Could not create local client socket for port " << port << ":\n";
    for (int attempt = 0; attempt < 3; ++attempt)
        message << "Could not connect to " << kHosts[attempt] << ": " << failures[attempt] << "\n";
    throw IOException(message.toString());
}

SmartPtr<Socket> Socket::connect(const String& connection) {
    // Prefixes are case-sensitive.
    auto startsWith = [&](const char* prefix) {
        String text(prefix);
        return connection.length() >= text.length() &&
               connection.substring(0, static_cast<uint32_t>(text.length())) == text;
    };
    if (startsWith("loopback:")) return connectLocal(parsePort(connection.substring(9)));
    if (startsWith("unix:")) return connectUnix(connection.substring(5));
    throw InvalidArgumentException(String("Unrecognized connection string"));
}

void Socket::connectToHost(const String& host, int32_t port) {
    mHost = host;
    mPort = port;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    std::string node = posix::toUtf8(host);
    std::string service = std::to_string(port);
    addrinfo* addresses = nullptr;
    int result = getaddrinfo(node.c_str(), service.c_str(), &hints, &addresses);
    if (result != 0) {
        if (result == EAI_SYSTEM) throw IOException(posix::errorText(errno));
        throw IOException(String(gai_strerror(result)));
    }
    // Only the first address is tried, as the design does.
    const addrinfo& first = *addresses;
    int descriptor = ::socket(first.ai_family, first.ai_socktype | SOCK_CLOEXEC, first.ai_protocol);
    if (descriptor < 0) {
        int error = errno;
        freeaddrinfo(addresses);
        throwWithErrorText("Could not create socket: ", error);
    }
    mHandle = descriptor;
    mClosed = false;
    int noDelay = 1;
    setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    if (::connect(descriptor, first.ai_addr, first.ai_addrlen) != 0) {
        int error = errno;
        freeaddrinfo(addresses);
        closeHandle();
        mClosed = true;
        throwWithErrorText("Could not connect: ", error);
    }
    freeaddrinfo(addresses);
    createStreams();
}

SmartPtr<Socket> Socket::connectUnix(const String& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string bytes = posix::toUtf8(path);
    // A path that does not fit (with its terminating NUL) would be cut and could
    // reach a different socket; one with a NUL inside would be cut as well.
    if (bytes.size() >= sizeof address.sun_path) throwUnixFailure(path, ENAMETOOLONG);
    if (bytes.find('\0') != std::string::npos) throwUnixFailure(path, EINVAL);
    std::memcpy(address.sun_path, bytes.data(), bytes.size());
    int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0) throwUnixFailure(path, errno);
    if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        int error = errno;
        ::close(descriptor);
        throwUnixFailure(path, error);
    }
    SmartPtr<Socket> socket = new Socket();
    socket->mHandle = descriptor;
    socket->mClosed = false;
    socket->createStreams();
    return socket;
}

void Socket::createStreams() {
    if (mSocketInput != nullptr) mSocketInput->detach();
    if (mSocketOutput != nullptr) mSocketOutput->detach();
    mSocketInput = new SocketInputStream(this);
    mSocketOutput = new SocketOutputStream(this);
    SmartPtr<InputStream> input(mSocketInput);
    SmartPtr<OutputStream> output(mSocketOutput);
    mInput = new BufferedInputStream(input, kBufferSize);
    mOutput = new BufferedOutputStream(output, kBufferSize);
}

int32_t Socket::read(void* buffer, int32_t size) {
    ssize_t received = posix::retryOnInterrupt(
        [&] { return ::recv(static_cast<int>(mHandle), buffer, static_cast<size_t>(size), 0); });
    if (received == 0 && size > 0) throw ConnectionClosedException();
    if (received < 0) throw IOException(String("Error reading from socket"));
    return static_cast<int32_t>(received);
}

void Socket::write(const void* bytes, uint64_t count) {
    const char* next = static_cast<const char*>(bytes);
    while (count > 0) {
        ssize_t sent = posix::retryOnInterrupt(
            [&] { return ::send(static_cast<int>(mHandle), next, count, MSG_NOSIGNAL); });
        if (sent < 0) throwWithErrorText("Error writing to socket: ", errno);
        next += sent;
        count -= static_cast<uint64_t>(sent);
    }
}

int32_t Socket::available() {
    int count = 0;
    if (::ioctl(static_cast<int>(mHandle), FIONREAD, &count) != 0)
        throw IOException(String("ioctlsocket error."));
    return count;
}

}  // namespace base::core
