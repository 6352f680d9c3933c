// POSIX backend of the named pipes: one AF_UNIX stream socket per base name N,
// bound in the abstract namespace as "\0zelvor-pipe/" + N. The server binds and
// listens when constructed, accepts one peer of its own user and then closes the
// listener. Both ends check the peer's user with SO_PEERCRED.
//
// Any user can reach an abstract name, so a stranger may connect first. The
// listen queue leaves room for more than one waiting client, the server drops
// strangers while it waits, and the client retries a refused or full connect
// for a short while; a stranger therefore cannot take the only place.
//
// Each stream of a connection holds a descriptor of its own (the second one a
// duplicate), the way the design gives each direction a handle of its own.
// Closing a stream shuts its direction of the socket down, which also wakes a
// thread blocked in that direction; the descriptor itself is released only
// when the stream object goes, so that a concurrent read never meets a reused
// descriptor number.
#include "base/core/NamedPipe.h"

#include "base/core/BufferedInputStream.h"
#include "base/core/BufferedOutputStream.h"
#include "base/core/Exception.h"
#include "base/core/Log.h"
#include "base/core/StringBuilder.h"
#include "base/core/System.h"
#include "base/core/platform/posix/PosixIpcSupport.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <string>

namespace base::core {

namespace {

constexpr char kNamespacePrefix[] = "zelvor-pipe/";

// Clients that may wait in the listen queue before the server accepts. More than
// one, so that a stranger who connects first does not fill it; the server drops
// strangers when it accepts.
constexpr int kListenBacklog = 16;

// How long a client keeps trying while the name is not bound (ECONNREFUSED: no
// server yet, or one that has served its client already) or the queue is full
// (EAGAIN: strangers waiting in it). The abstract namespace cannot tell "no
// server" from "not yet", so a client without a server fails after this time.
constexpr int64_t kConnectRetryNanos = 1000000000;  // 1 s
constexpr long kFirstRetryPauseNanos = 1000000;     // 1 ms, doubled per attempt
constexpr long kLongestRetryPauseNanos = 20000000;  // 20 ms

[[noreturn]] void throwWithErrorText(const char* text, int error) {
    StringBuilder message;
    message << text << posix::errorText(error);
    throw IOException(message.toString());
}

// The abstract socket address of a base name. Answers false (errno
// ENAMETOOLONG) when the name does not fit; it is never cut.
bool makeAddress(const String& name, sockaddr_un& address, socklen_t& length) {
    std::string path = std::string(1, '\0') + kNamespacePrefix + posix::toUtf8(name);
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.size() > sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(address.sun_path, path.data(), path.size());
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size());
    return true;
}

// Answers whether the peer runs as this process's user; peerUser gets the peer's
// uid (-1 when the system cannot tell, which counts as a stranger).
bool peerIsSameUser(int descriptor, int64_t* peerUser = nullptr) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    const bool known = getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0;
    if (peerUser != nullptr) *peerUser = known ? static_cast<int64_t>(credentials.uid) : -1;
    return known && credentials.uid == geteuid();
}

void pauseBeforeRetry(long nanos) {
    timespec pause{0, nanos};
    while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

// Connects a new non-blocking socket to the address; answers the descriptor, or
// -1 with errno set.
int connectOnce(const sockaddr_un& address, socklen_t length) {
    int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (descriptor < 0) return -1;
    // Non-blocking: a full queue answers EAGAIN at once instead of keeping this
    // client waiting without a bound.
    if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        int error = errno;
        ::close(descriptor);
        errno = error;
        return -1;
    }
    return descriptor;
}

// A warning that cannot end the caller's wait: a standard output that fails
// must not let a stranger's connection break the server.
void logWarningQuietly(const std::function<void(StringBuilder&)>& message) {
    try {
        log(String(), LogSeverity::Warning, message);
    } catch (const Exception&) {
    }
}

void closeDescriptor(int descriptor) {
    if (descriptor >= 0) ::close(descriptor);
}

class NamedPipeOutputStream : public OutputStream {
public:
    NamedPipeOutputStream(int descriptor, const TextEncoding* encoding)
        : OutputStream(encoding, EndianMode::LittleEndian), mDescriptor(descriptor) {}
    ~NamedPipeOutputStream() override { closeDescriptor(mDescriptor); }

    void write(const void* bytes, uint64_t count) override {
        const char* next = static_cast<const char*>(bytes);
        while (count > 0) {
            ssize_t sent = posix::retryOnInterrupt(
                [&] { return ::send(mDescriptor, next, count, MSG_NOSIGNAL); });
            if (sent < 0) throwWithErrorText("Error writing to named pipe: ", errno);
            next += sent;
            count -= static_cast<uint64_t>(sent);
        }
    }

    // Every write is already in the socket; there is nothing to push and no
    // rendezvous with the reader.
    void flush() override {}

    void close() override {
        if (mClosed.exchange(true)) return;
        if (::shutdown(mDescriptor, SHUT_WR) != 0 && errno != ENOTCONN)
            throwWithErrorText("Could not close named pipe: ", errno);
    }

private:
    const int mDescriptor;
    std::atomic<bool> mClosed{false};
};

class NamedPipeInputStream : public AbstractInputStream {
public:
    NamedPipeInputStream(int descriptor, const TextEncoding* encoding)
        : AbstractInputStream(encoding, EndianMode::LittleEndian), mDescriptor(descriptor) {}
    ~NamedPipeInputStream() override { closeDescriptor(mDescriptor); }

    uint64_t read(void* buffer, uint64_t count) override {
        if (count == 0) return 0;
        ssize_t received =
            posix::retryOnInterrupt([&] { return ::recv(mDescriptor, buffer, count, 0); });
        if (received > 0) return static_cast<uint64_t>(received);
        // The peer closed or vanished, or this stream was closed: end of stream
        // with the reason the readers of the protocol expect.
        if (received == 0 || errno == ECONNRESET || errno == EPIPE)
            throw EOSException(String("Broken pipe"));
        if (errno == ENOTCONN) throw EOSException(String("Pipe not connected"));
        throwWithErrorText("Error reading from named pipe: ", errno);
    }

    void close() override {
        if (mClosed.exchange(true)) return;
        if (::shutdown(mDescriptor, SHUT_RD) != 0 && errno != ENOTCONN)
            throwWithErrorText("Could not close named pipe: ", errno);
    }

private:
    const int mDescriptor;
    std::atomic<bool> mClosed{false};
};

// Builds the streams of one end over a connected socket, which it takes over.
SmartPtr<NamedPipe> makeConnection(int descriptor, const String& name,
                                   const TextEncoding* encoding, bool reads, bool writes) {
    int writeDescriptor = descriptor;
    if (reads && writes) {
        writeDescriptor = fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
        if (writeDescriptor < 0) {
            int error = errno;
            ::close(descriptor);
            throwWithErrorText("Could not open named pipe: ", error);
        }
    }
    // A direction that this end does not use is shut, so that a peer that uses
    // it anyway meets end of stream instead of waiting.
    if (!reads) ::shutdown(descriptor, SHUT_RD);
    if (!writes) ::shutdown(descriptor, SHUT_WR);
    SmartPtr<InputStream> input;
    SmartPtr<OutputStream> output;
    if (reads) {
        SmartPtr<InputStream> pipeInput = new NamedPipeInputStream(descriptor, encoding);
        input = new BufferedInputStream(pipeInput, NamedPipe::kBufferSize);
    }
    if (writes) {
        SmartPtr<OutputStream> pipeOutput = new NamedPipeOutputStream(writeDescriptor, encoding);
        output = new BufferedOutputStream(pipeOutput, NamedPipe::kBufferSize);
    }
    if (!reads && !writes) ::close(descriptor);
    return new NamedPipe(input, output, name);
}

template <typename Stream>
void closeSwallowingIOException(const SmartPtr<Stream>& stream) {
    if (!stream) return;
    try {
        stream->close();
    } catch (const IOException&) {
    }
}

}  // namespace

// ---- NamedPipe ----

NamedPipe::NamedPipe(const SmartPtr<InputStream>& input, const SmartPtr<OutputStream>& output,
                     const String& name)
    : mInput(input), mOutput(output), mName(name) {}

NamedPipe::~NamedPipe() {
    closeSwallowingIOException(mInput);
    closeSwallowingIOException(mOutput);
}

SmartPtr<NamedPipe> NamedPipe::open(const String& name, const TextEncoding* encoding,
                                    bool outbound, bool inbound) {
    constexpr const char* kFailure = "Could open named pipe handle on client: ";
    sockaddr_un address;
    socklen_t length = 0;
    if (!makeAddress(name, address, length)) throwWithErrorText(kFailure, errno);
    // The time is read from the process's monotonic clock, which tests replace. The
    // pauses slept bound the retries too, so a replaced clock that stands still cannot
    // keep a client trying for ever.
    const int64_t deadline = System::getTimeNanos(false) + kConnectRetryNanos;
    long pause = kFirstRetryPauseNanos;
    int64_t paused = 0;
    int descriptor = -1;
    for (;;) {
        descriptor = connectOnce(address, length);
        if (descriptor >= 0) break;
        const int error = errno;
        if ((error != ECONNREFUSED && error != EAGAIN) || System::getTimeNanos(false) >= deadline ||
            paused >= kConnectRetryNanos)
            throwWithErrorText(kFailure, error);
        pauseBeforeRetry(pause);
        paused += pause;
        pause = pause * 2 < kLongestRetryPauseNanos ? pause * 2 : kLongestRetryPauseNanos;
    }
    if (!peerIsSameUser(descriptor)) {
        ::close(descriptor);
        throwWithErrorText(kFailure, EACCES);
    }
    int flags = fcntl(descriptor, F_GETFL);
    if (flags < 0 || fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) < 0) {
        int error = errno;
        ::close(descriptor);
        throwWithErrorText(kFailure, error);
    }
    return makeConnection(descriptor, name, encoding, inbound, outbound);
}

// ---- NamedServerPipe ----

NamedServerPipe::NamedServerPipe(const String& name, bool inbound, bool outbound)
    : mHasInbound(inbound), mHasOutbound(outbound), mName(name) {
    constexpr const char* kFailure = "Could create named pipe: ";
    sockaddr_un address;
    socklen_t length = 0;
    if (!makeAddress(name, address, length)) throwWithErrorText(kFailure, errno);
    int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0) throwWithErrorText(kFailure, errno);
    if (::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
        ::listen(descriptor, kListenBacklog) != 0) {
        int error = errno;
        ::close(descriptor);
        throwWithErrorText(kFailure, error);
    }
    mListenHandle = descriptor;
}

NamedServerPipe::~NamedServerPipe() {
    if (mConnection) {
        closeSwallowingIOException(mConnection->getInputStream());
        closeSwallowingIOException(mConnection->getOutputStream());
    }
    closeDescriptor(static_cast<int>(mListenHandle));
}

SmartPtr<NamedPipe> NamedServerPipe::waitForConnection(const TextEncoding* encoding) {
    if (mClosed.load()) throw IOException(String("Cannot wait for closed NamedPipe"));
    int listener;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        listener = static_cast<int>(mListenHandle);
    }
    int descriptor = -1;
    int error = 0;
    int64_t strangers = 0;
    for (;;) {
        // The listener stays open until this thread closes it below; close()
        // only shuts it down, which makes accept return.
        descriptor = listener < 0 ? -1 : ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        error = listener < 0 ? EBADF : errno;
        int64_t peerUser = -1;
        if (descriptor >= 0 && !peerIsSameUser(descriptor, &peerUser)) {
            // Another user's connection: dropped, and the wait goes on. Only the
            // first is logged, so that a stranger cannot flood the log.
            ::close(descriptor);
            if (strangers++ == 0) {
                logWarningQuietly([&](StringBuilder& line) {
                    line << "Named pipe " << mName << ": dropped a connection of user ";
                    line.appendInt64(peerUser);
                });
            }
            continue;
        }
        if (descriptor < 0 && (error == EINTR || error == ECONNABORTED) && !mClosed.load()) continue;
        break;
    }
    if (strangers > 1) {
        logWarningQuietly([&](StringBuilder& line) {
            line << "Named pipe " << mName << ": dropped ";
            line.appendInt64(strangers);
            line << " connections of other users";
        });
    }
    std::unique_lock<std::mutex> lock(mMutex);
    if (mClosed.load()) {
        lock.unlock();
        closeDescriptor(descriptor);
        throw IOException(String("Named server pipe was closed"));
    }
    if (descriptor < 0) {
        lock.unlock();
        throwWithErrorText(mHasOutbound ? "Failed while waiting for outbound host pipe connection: "
                                        : "Failed while waiting for inbound host pipe connection: ",
                           error);
    }
    closeDescriptor(static_cast<int>(mListenHandle));
    mListenHandle = -1;
    SmartPtr<NamedPipe> connection =
        makeConnection(descriptor, mName, encoding, mHasInbound, mHasOutbound);
    mConnection = connection;
    return connection;
}

void NamedServerPipe::close() {
    SmartPtr<NamedPipe> connection;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mClosed.store(true);
        connection = mConnection;
        if (mListenHandle >= 0) ::shutdown(static_cast<int>(mListenHandle), SHUT_RDWR);
    }
    if (connection) {
        closeSwallowingIOException(connection->getInputStream());
        closeSwallowingIOException(connection->getOutputStream());
    }
}

}  // namespace base::core
