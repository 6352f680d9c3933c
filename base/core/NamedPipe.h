#pragma once
// Named pipes: a duplex byte connection between two processes of the same user,
// found by a plain base name that the two sides agree on.
//
//   server process                              client process
//   SmartPtr<NamedServerPipe> server =
//       new NamedServerPipe(name, true, true);
//   SmartPtr<NamedPipe> pipe =                  SmartPtr<NamedPipe> pipe =
//       server->waitForConnection(nullptr);         NamedPipe::open(name, nullptr, true, true);
//
// Either end ends up with a NamedPipe: a 65,536-byte buffered input stream and a
// 65,536-byte buffered output stream, both little-endian, in the text encoding
// given (UTF-8 when none). The host protocol and the audio command pipes run on
// them.
//
// A server serves exactly one connection. A client that finds no server, or a
// full queue of waiting clients, tries again for about a second before it fails,
// so a server that comes up a moment late is still found and a stranger who
// connected first cannot take the only place. Once `waitForConnection` has
// accepted a peer nobody else can connect; a second client that was already
// queued meets the end of the stream. Both sides refuse a peer that runs as
// another user (the server drops it, logs it once and waits on). The pipe names
// live in the system's namespace for local sockets: they need no clean-up and
// vanish with the server.
//
// Ownership: the connection's streams own the connection's handles; the
// NamedPipe's destructor closes both streams (writing out what is buffered).
// Closing an input stream ends reading (a blocked read ends with EOSException),
// closing an output stream ends writing (the peer reads end of stream).
// A peer that goes away shows up on the reading side as EOSException
// "End of stream: Broken pipe"; a write to it is an IOException. Writing to a
// vanished peer never raises a signal.
//
// Threads: the input stream and the output stream may be used by two different
// threads, each stream by one thread at a time. `NamedServerPipe::close` may be
// called from any thread, also while another thread is blocked in
// `waitForConnection` (which then throws "Named server pipe was closed") or in
// a read of the connection.
#include "base/core/InputStream.h"
#include "base/core/Object.h"
#include "base/core/OutputStream.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "base/core/TextEncoding.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace base::core {

class NamedPipe : public Object {
public:
    static constexpr uint32_t kBufferSize = 65536;

    // Connects to the server pipe of that base name. inbound: this end reads;
    // outbound: this end writes. Blocks for at most about a second while no
    // server is there or its queue is full. Throws IOException
    // "Could open named pipe handle on client: " + the system's error text when
    // there is still no server, it is already connected, or it runs as another
    // user.
    static SmartPtr<NamedPipe> open(const String& name, const TextEncoding* encoding,
                                    bool outbound, bool inbound);

    NamedPipe(const SmartPtr<InputStream>& input, const SmartPtr<OutputStream>& output,
              const String& name);
    ~NamedPipe() override;

    NamedPipe(const NamedPipe&) = delete;
    NamedPipe& operator=(const NamedPipe&) = delete;

    // Null for a direction that this end did not open.
    const SmartPtr<InputStream>& getInputStream() const { return mInput; }
    const SmartPtr<OutputStream>& getOutputStream() const { return mOutput; }
    const String& getName() const { return mName; }

private:
    SmartPtr<InputStream> mInput;
    SmartPtr<OutputStream> mOutput;
    String mName;
};

class NamedServerPipe : public Object {
public:
    // Creates the server end under the base name; a client can connect from now
    // on. inbound: the server reads; outbound: the server writes. Throws
    // IOException "Could create named pipe: " + the system's error text (for
    // example when the name is taken or too long).
    NamedServerPipe(const String& name, bool inbound, bool outbound);
    // Closes the connection's streams when one was handed out, and the server's
    // own handles.
    ~NamedServerPipe() override;

    NamedServerPipe(const NamedServerPipe&) = delete;
    NamedServerPipe& operator=(const NamedServerPipe&) = delete;

    // Blocks until a client of this user has connected and answers the
    // connection. A client that connected before the call is taken at once;
    // connections of other users are dropped and the wait goes on.
    // Serves one connection per server: a second call fails with the
    // "Failed while waiting for ..." IOException, the listener being gone.
    SmartPtr<NamedPipe> waitForConnection(const TextEncoding* encoding);

    // Ends the server: a thread blocked in waitForConnection is released, the
    // streams of a connection handed out are closed (the connection stays
    // referenced).
    void close();

    const String& getName() const { return mName; }

private:
    std::mutex mMutex;
    intptr_t mListenHandle = -1;  // guarded by mMutex; closed after the accept
    bool mHasInbound;
    bool mHasOutbound;
    std::atomic<bool> mClosed{false};
    String mName;
    SmartPtr<NamedPipe> mConnection;  // guarded by mMutex
};

}  // namespace base::core
