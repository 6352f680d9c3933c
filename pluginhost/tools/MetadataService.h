#pragma once
// The host program's side of the engine's metadata service ("metadata <port> <service id>
// <id>"): the handshake on the loopback connection and the command thread that serves the
// service's commands.
//
//   1 read plug-in metadata      byte format, String path     (runs on the main thread)
//   2 list preset providers      String CLAP library path     (command thread)
//   3 index one location         String location, String library path, String provider id
//   4 quit
//
// Replies begin with byte 0 (success) or 1 (failure: int32 code, String message). The engine
// sends a command only after it has read the whole reply of the one before.
//
// Modules are loaded only on the host's main thread, where its module registry lives: the
// command thread posts the load of a preset-discovery library's module and waits for it, then
// talks to the library's providers itself. Each reply is written under one lock, so the main
// thread's reply to command 1 and the command thread's replies never interleave, whatever the
// engine does.
//
// A command that cannot be read (connection lost, a String above its bound, a format byte
// above 2) or any failure that escapes a command on the command thread is logged and ends the
// process with exit code 1 (the process terminator). Command 4 or an unknown command byte ends
// the host's main loop, after which the entry joins the thread and ends with 0.
//
// Threads: connectToMetadataService on the entry's thread; run on the command thread; the read
// task and the quit task on the host's main thread.
#include <cstdint>
#include <map>
#include <mutex>

#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "base/core/Thread.h"
#include "tools/PresetDiscoveryLibrary.h"

namespace base::core {
class InputStream;
class OutputStream;
class Socket;
}  // namespace base::core

class PluginApi;
class PluginException;
class PluginHost;

// The first int32 of the handshake: names this program to the engine's metadata service.
constexpr int32_t kMetadataServiceHandshakeValue = 0x5A4C5648;  // "ZLVH"
// The client kind the handshake announces after it.
constexpr int kMetadataServiceClientKind = 3;

// Reply and record bytes of the metadata service.
constexpr int kMetadataReplySuccess = 0;
constexpr int kMetadataReplyFailure = 1;
constexpr int kMetadataRecord = 2;
constexpr int kMetadataListEnd = 3;
constexpr int kMetadataErrorRecord = 4;

// Writes the handshake and reads the service's answer: returns when accepted; throws
// IOException with the service's reason when refused, "Unexpected response from server" for
// any other answer (a reason is read with the bound of the other Strings).
void connectToMetadataService(base::core::Socket& socket, int32_t serviceId);

class PluginMetadataCommandThread : public base::core::Thread
{
public:
    // How the thread ends the process after a reader error; the program passes its own exit.
    using ProcessTerminator = void (*)(int32_t exitCode);

    PluginMetadataCommandThread(PluginHost& host,
                                const base::core::SmartPtr<base::core::InputStream>& in,
                                const base::core::SmartPtr<base::core::OutputStream>& out,
                                ProcessTerminator terminator);
    ~PluginMetadataCommandThread() override;

    // Main thread: the reply to command 1 for a format number 0..2 (a format this build does
    // not host is answered with the failure reply).
    void readPluginMetadata(int32_t apiType, const base::core::String& path);

protected:
    void run() override;

private:
    // One command; false when the loop ends.
    bool serveCommand();
    void listProviders();
    void indexLocation();
    void postQuit();
    // The cached library of the path, loaded on first use; null when the module has no
    // preset-discovery factory. Loading failures throw.
    base::core::SmartPtr<preset_discovery::Library> getPresetDiscoveryLibrary(const base::core::String& path);
    // The library, or null with the failure reply's text.
    base::core::SmartPtr<preset_discovery::Library> openLibrary(const base::core::String& path,
                                                               base::core::String& failureText);
    // Lock held: logs and writes the failure reply.
    void writeError(const base::core::String& message);
    void writePluginError(const PluginException& failure);

    base::core::SmartPtr<PluginHost> mHost;
    base::core::SmartPtr<base::core::InputStream> mIn;
    base::core::SmartPtr<base::core::OutputStream> mOut;
    ProcessTerminator mTerminator;
    // Held while one reply is written (main thread and command thread).
    std::mutex mReplyLock;
    // Command thread only.
    std::map<base::core::String, base::core::SmartPtr<preset_discovery::Library>> mLibraries;
};
