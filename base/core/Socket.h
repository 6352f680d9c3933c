#pragma once
// Socket: a connected client stream socket (TCP on the loopback addresses, or a
// unix-domain socket) with a buffered big-endian input and output stream of
// 8,192 bytes each. The tool modes use it to talk to a local service; there is
// no listening side here.
//
//   SmartPtr<Socket> socket = Socket::connect("loopback:5000");   // or "unix:/path"
//   socket->getOutputStream()->writeInt32(42);
//   socket->getOutputStream()->flush();
//   int32_t answer = socket->getInputStream()->readInt32();
//
// A read that finds the peer closed throws ConnectionClosedException (a socket
// read never reports end of stream by a count of 0). Closing one stream shuts
// that direction down; the other keeps working. The Socket owns its streams and
// the streams point back to it without a reference: when the Socket goes, its
// streams are detached, and any later use of one throws IOException.
//
// Threads: the input side is used by one thread and the output side by one
// thread; nothing here takes a lock.
#include "base/core/InputStream.h"
#include "base/core/Object.h"
#include "base/core/SmartPtr.h"
#include "base/core/OutputStream.h"
#include "base/core/String.h"

#include <cstdint>

namespace base::core {

class SocketInputStream;
class SocketOutputStream;

class Socket : public Object {
public:
    static constexpr uint32_t kBufferSize = 8192;

    // With a host: a TCP connection to host:port. With a null host: connectLocal.
    // A port outside 1..65535 throws IOException "Invalid port N: a port is a
    // number from 1 to 65535" before anything is resolved.
    static SmartPtr<Socket> create(const String& host, int32_t port);
    // TCP to port on 127.0.0.1, then localhost, then ::1; throws IOException
    // listing the three failures when none connects (and the one line above for
    // a port out of range).
    static SmartPtr<Socket> connectLocal(int32_t port);
    // "loopback:" + decimal port, or "unix:" + socket path; anything else throws
    // InvalidArgumentException "Unrecognized connection string". A port text that
    // is no number throws NumberFormatException; one out of range, however many
    // digits it has, the IOException above.
    static SmartPtr<Socket> connect(const String& connection);
    // A unix-domain stream socket at path. A path longer than the socket
    // address holds is refused, never cut. Every failure throws IOException
    // "Could not connect to " + path + ": " + the system's text.
    static SmartPtr<Socket> connectUnix(const String& path);

    ~Socket() override;

    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    const SmartPtr<InputStream>& getInputStream() const { return mInput; }
    const SmartPtr<OutputStream>& getOutputStream() const { return mOutput; }
    const String& getHost() const { return mHost; }
    // -1 for unix-domain sockets.
    int32_t getPort() const { return mPort; }

    // One receive of up to size bytes; answers the positive count.
    int32_t read(void* buffer, int32_t size);
    // Sends all count bytes.
    void write(const void* bytes, uint64_t count);
    // Bytes readable without blocking.
    int32_t available();

private:
    friend class SocketInputStream;
    friend class SocketOutputStream;

    Socket();
    void connectToHost(const String& host, int32_t port);
    void createStreams();
    void shutdownDirection(bool receive);
    void closeHandle();

    SmartPtr<InputStream> mInput;
    SmartPtr<OutputStream> mOutput;
    // The device streams under the buffered ones, detached by the destructor.
    SocketInputStream* mSocketInput = nullptr;
    SocketOutputStream* mSocketOutput = nullptr;
    intptr_t mHandle = -1;
    String mHost;
    int32_t mPort = -1;
    bool mClosed = true;
};

}  // namespace base::core
