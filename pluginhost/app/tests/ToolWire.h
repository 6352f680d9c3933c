#pragma once
// The caller's side of the host program's tool connections, for tests: a loopback TCP (or
// Unix-domain) listener that the program connects to, and the big-endian wire vocabulary
// (bytes, int32, int64, double, Strings in the stream form). Plain system calls, so the tests
// do not depend on the code under test. Every read waits with a deadline and fails the test
// by exception instead of hanging.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

namespace zelvor_test {

// Bytes to send, built in the wire's byte order.
class Wire
{
public:
    Wire& byte(int value)
    {
        mBytes.push_back(static_cast<char>(value));
        return *this;
    }
    Wire& int32(int32_t value)
    {
        for (int shift = 24; shift >= 0; shift -= 8)
            mBytes.push_back(static_cast<char>((static_cast<uint32_t>(value) >> shift) & 0xFF));
        return *this;
    }
    Wire& int64(int64_t value)
    {
        for (int shift = 56; shift >= 0; shift -= 8)
            mBytes.push_back(static_cast<char>((static_cast<uint64_t>(value) >> shift) & 0xFF));
        return *this;
    }
    Wire& float64(double value)
    {
        int64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        return int64(bits);
    }
    // An ASCII text in the one-byte form (count, bytes).
    Wire& string(const std::string& ascii)
    {
        int32(static_cast<int32_t>(ascii.size()));
        mBytes += ascii;
        return *this;
    }
    Wire& raw(const std::string& bytes)
    {
        mBytes += bytes;
        return *this;
    }
    const std::string& bytes() const { return mBytes; }

private:
    std::string mBytes;
};

// One connection's reading and writing side.
class Connection
{
public:
    explicit Connection(int fd = -1) : mFd(fd) {}
    ~Connection() { close(); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void adopt(int fd)
    {
        close();
        mFd = fd;
    }
    void close()
    {
        if (mFd >= 0)
            ::close(mFd);
        mFd = -1;
    }
    bool isOpen() const { return mFd >= 0; }

    void send(const Wire& wire) const
    {
        const std::string& bytes = wire.bytes();
        size_t sent = 0;
        while (sent < bytes.size()) {
            ssize_t n = ::send(mFd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                throw std::runtime_error("send failed");
            sent += static_cast<size_t>(n);
        }
    }

    std::string read(size_t count, int timeoutMillis = 60000) const
    {
        std::string bytes;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMillis);
        while (bytes.size() < count) {
            if (!waitReadable(deadline))
                throw std::runtime_error("timed out waiting for the program's bytes");
            char buffer[4096];
            const size_t want = std::min(sizeof buffer, count - bytes.size());
            ssize_t n = ::recv(mFd, buffer, want, 0);
            if (n <= 0)
                throw std::runtime_error("the program closed the connection");
            bytes.append(buffer, static_cast<size_t>(n));
        }
        return bytes;
    }
    int byte() const { return static_cast<unsigned char>(read(1)[0]); }
    int32_t int32() const
    {
        const std::string b = read(4);
        uint32_t v = 0;
        for (unsigned char c : b)
            v = (v << 8) | c;
        return static_cast<int32_t>(v);
    }
    int64_t int64() const
    {
        const std::string b = read(8);
        uint64_t v = 0;
        for (unsigned char c : b)
            v = (v << 8) | c;
        return static_cast<int64_t>(v);
    }
    double float64() const
    {
        const int64_t bits = int64();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    bool boolean() const
    {
        const int value = byte();
        if (value > 1)
            throw std::runtime_error("bool byte " + std::to_string(value));
        return value == 1;
    }
    // A String as UTF-8 (the UTF-16 form is decoded for the Basic Multilingual Plane).
    std::string string() const
    {
        const uint32_t header = static_cast<uint32_t>(int32());
        const uint32_t units = header & 0x7FFFFFFFu;
        if (units > 1000000)
            throw std::runtime_error("String count " + std::to_string(units));
        if ((header & 0x80000000u) == 0)
            return read(units);
        const std::string body = read(size_t{units} * 2);
        std::string text;
        for (size_t i = 0; i < body.size(); i += 2) {
            const unsigned unit = (static_cast<unsigned char>(body[i]) << 8) | static_cast<unsigned char>(body[i + 1]);
            if (unit < 0x80) {
                text.push_back(static_cast<char>(unit));
            } else if (unit < 0x800) {
                text.push_back(static_cast<char>(0xC0 | (unit >> 6)));
                text.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
            } else {
                text.push_back(static_cast<char>(0xE0 | (unit >> 12)));
                text.push_back(static_cast<char>(0x80 | ((unit >> 6) & 0x3F)));
                text.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
            }
        }
        return text;
    }
    // True when the program closed its side (end of stream) within the deadline, and nothing
    // came before it.
    bool closedByPeer(int timeoutMillis = 60000) const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMillis);
        if (!waitReadable(deadline))
            return false;
        char c;
        return ::recv(mFd, &c, 1, 0) == 0;
    }

    int fd() const { return mFd; }

private:
    bool waitReadable(std::chrono::steady_clock::time_point deadline) const
    {
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd p{mFd, POLLIN, 0};
            const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
            if (ready > 0)
                return true;
        }
    }

    int mFd;
};

// A listener on a port of 127.0.0.1 chosen by the system, or on a Unix-domain path.
class Listener
{
public:
    Listener()
    {
        mFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(mFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(mFd, 4) != 0)
            throw std::runtime_error("listen failed");
        socklen_t length = sizeof address;
        ::getsockname(mFd, reinterpret_cast<sockaddr*>(&address), &length);
        mPort = ntohs(address.sin_port);
    }
    explicit Listener(const std::string& unixPath)
    {
        mFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, unixPath.c_str(), sizeof address.sun_path - 1);
        ::unlink(unixPath.c_str());
        if (::bind(mFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(mFd, 4) != 0)
            throw std::runtime_error("listen failed");
    }
    ~Listener() { ::close(mFd); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    int port() const { return mPort; }

    // Waits for the program's connection; false when none came in time.
    bool accept(Connection& connection, int timeoutMillis = 60000) const
    {
        pollfd p{mFd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMillis) <= 0)
            return false;
        const int fd = ::accept4(mFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            return false;
        connection.adopt(fd);
        return true;
    }

private:
    int mFd = -1;
    int mPort = 0;
};

}  // namespace zelvor_test
