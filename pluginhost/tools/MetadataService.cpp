/*
 * Serves the engine's metadata service over one connection. connectToMetadataService performs the
 * handshake; PluginMetadataCommandThread::run then reads command bytes in a loop through
 * serveCommand. Command 1 goes to the host's main thread as a task that calls readPluginMetadata.
 * Commands 2 and 3 run on the command thread and get their preset-discovery library through
 * getPresetDiscoveryLibrary, which posts the module load to the main thread and blocks on a
 * ModuleLoad until that task finishes or is dropped. Every reply is written with mReplyLock held,
 * so a main-thread reply and a command-thread reply never interleave on mOut.
 */
#include "tools/MetadataService.h"

#include <condition_variable>
#include <exception>
#include <memory>
#include <vector>

#include "base/core/Exception.h"
#include "base/core/InputStream.h"
#include "base/core/Log.h"
#include "base/core/OutputStream.h"
#include "base/core/Socket.h"
#include "base/core/StringBuilder.h"
#include "clap/ClapPlugin.h"
#include "host/PluginHost.h"
#include "plugin/Plugin.h"
#include "plugin/PluginApi.h"
#include "plugin/PluginException.h"
#include "plugin/PluginMetadata.h"
#include "tools/PresetDiscoveryMetadata.h"
#include "tools/StateConverterLibrary.h"
#include "tools/WireStrings.h"

using base::core::SmartPtr;
using base::core::String;
using base::core::StringBuilder;

namespace {

void logInfo(const String& text)
{
    base::core::log(String(), base::core::LogSeverity::Info, text);
}

// The command thread's wait for a module load on the main thread. The task may be dropped
// unrun when the main loop is already gone; its destructor then completes the wait with a
// failure, so the command thread never waits for a task that will not come. A failure travels
// as its message, and the command thread raises an exception of its own: an exception object
// shared between the threads would be destroyed by whichever let go of it last, outside any
// order the sanitizer can see.
struct ModuleLoad
{
    // Guards every field below; both the waiting command thread and the main-thread task take it.
    std::mutex lock;
    std::condition_variable done;
    // Set once by the first finish call and never cleared; it is the predicate of the wait.
    bool finished = false;
    // Meaningful only when failed is false; the waiter copies it out while still holding the lock.
    SmartPtr<Plugin> plugin;
    bool failed = false;
    String failure;

    // Only the first call takes effect. The posted task calls finish after its load, and the
    // ModuleLoadTask destructor calls it again when the lambda is destroyed. That second call
    // returns at the finished check, so a completed load is never overwritten by the dropped-loop
    // failure.
    void finish(SmartPtr<Plugin> loaded, bool loadFailed, const String& message)
    {
        std::lock_guard<std::mutex> guard(lock);
        if (finished)
            return;
        plugin = std::move(loaded);
        failed = loadFailed;
        failure = message;
        finished = true;
        // The waiter's predicate rechecks finished, so a wakeup that arrives before or without
        // this notify still ends correctly.
        done.notify_all();
    }
};

// Once getPresetDiscoveryLibrary drops its own pointer, the posted lambda is the only owner. Its
// destructor therefore runs whenever the main thread destroys that lambda, whether or not the
// lambda ran.
struct ModuleLoadTask
{
    std::shared_ptr<ModuleLoad> load;

    ~ModuleLoadTask()
    {
        if (load != nullptr)
            load->finish(nullptr, true, String("The host's main loop has ended"));
    }
};

}  // namespace

// Writes int32 value, client-kind byte and int32 service id, then flushes before the blocking
// one-byte read. Without the flush the service could wait for bytes still buffered here. At end of
// stream readByte gives a negative value, and that falls to the unexpected-response branch.
void connectToMetadataService(base::core::Socket& socket, int32_t serviceId)
{
    base::core::OutputStream& out = *socket.getOutputStream();
    base::core::InputStream& in = *socket.getInputStream();
    out.writeInt32(kMetadataServiceHandshakeValue);
    out.writeByte(kMetadataServiceClientKind);
    out.writeInt32(serviceId);
    out.flush();
    const int answer = in.readByte();
    if (answer == 0)
        return;
    if (answer == 1)
        throw base::core::IOException(tool_wire::readString(in));
    throw base::core::IOException(String("Unexpected response from server"));
}

PluginMetadataCommandThread::PluginMetadataCommandThread(PluginHost& host,
                                                         const SmartPtr<base::core::InputStream>& in,
                                                         const SmartPtr<base::core::OutputStream>& out,
                                                         ProcessTerminator terminator)
    : Thread(String("Unnamed thread"), base::core::ThreadPriority::Normal),
      mHost(&host),
      mIn(in),
      mOut(out),
      mTerminator(terminator)
{
}

PluginMetadataCommandThread::~PluginMetadataCommandThread()
{
    // Providers go before their modules, the modules before the host.
    mLibraries.clear();
    mIn = nullptr;
    mOut = nullptr;
    mHost = nullptr;
}

// serveCommand either returns false to end normally or throws. Only base::core::Exception and
// std::exception are caught here; after the terminator the thread returns without posting the quit
// task.
void PluginMetadataCommandThread::run()
{
    try {
        while (serveCommand()) {
        }
    } catch (const base::core::Exception& failure) {
        StringBuilder text;
        text << "Plugin host metadata command reader error: " << failure.getMessage();
        base::core::logError(text.toString());
        mTerminator(1);
        return;
    } catch (const std::exception& failure) {
        StringBuilder text;
        text << "Plugin host metadata command reader error: " << failure.what();
        base::core::logError(text.toString());
        mTerminator(1);
        return;
    }
    // Reached only when serveCommand returned false: command 4 or an unknown command byte.
    logInfo(String("PluginHost: Finished processing metadata commands"));
    postQuit();
}

bool PluginMetadataCommandThread::serveCommand()
{
    // A negative byte means end of stream. Throwing sends a lost connection to the terminator with
    // 1 instead of treating it as a quit.
    const int command = mIn->readByte();
    if (command < 0)
        throw base::core::EOSException();
    switch (command) {
    case 1: {
        const int format = mIn->readByte();
        if (format < 0)
            throw base::core::EOSException();
        // The path is read even when the format is rejected. That throw reaches run and ends the
        // process, so no reply is written for it.
        const String path = tool_wire::readString(*mIn);
        if (format > 2) {
            StringBuilder text;
            text << "Unknown plugin API type: " << format;
            throw PluginException(text.toString());
        }
        // A format that this build does not host gets its failure reply from the task: the
        // registry's lookup names the unknown type.
        SmartPtr<PluginMetadataCommandThread> self(this);
        // Returns at once and the command thread goes back to reading. The reply to this command
        // is written later on the main thread under mReplyLock.
        mHost->asyncExecFunction([self, format, path] { self->readPluginMetadata(format, path); });
        return true;
    }
    case 2:
        listProviders();
        return true;
    case 3:
        indexLocation();
        return true;
    case 4:
        // Command 4: false ends the loop in run, which then posts the quit task.
        return false;
    default: {
        StringBuilder text;
        text << "PluginHost: Unrecognized command " << command;
        base::core::logError(text.toString());
        // Logged, then the loop ends the same way as for command 4.
        return false;
    }
    }
}

void PluginMetadataCommandThread::postQuit()
{
    // Queued behind a read task still waiting, so its reply is complete before the loop ends.
    SmartPtr<PluginHost> host = mHost;
    // The lambda holds its own copy of the host reference, not this thread object, so stopping the
    // loop needs nothing from the thread.
    host->asyncExecFunction([host] { host->stopPlatformLoop(); });
}

// Failure reply with error code 0, for failures that carry no plug-in error code. The caller must
// already hold mReplyLock.
void PluginMetadataCommandThread::writeError(const String& message)
{
    base::core::logError(message);
    mOut->writeByte(kMetadataReplyFailure);
    mOut->writeInt32(0);
    mOut->writeString(message);
    mOut->flush();
}

// The same failure layout, but the code is the PluginException's own error code.
void PluginMetadataCommandThread::writePluginError(const PluginException& failure)
{
    base::core::logError(failure.getMessage());
    mOut->writeByte(kMetadataReplyFailure);
    mOut->writeInt32(failure.getErrorCode());
    mOut->writeString(failure.getMessage());
    mOut->flush();
}

// Holds mReplyLock for the whole reply, slow scans included, so command-thread replies wait until
// it ends. The reply is: success byte, listed flag, one record or error record per id, end byte.
// For a VST format one false flag follows; for CLAP the preset-discovery flag (with count and
// indexer descriptors) and the converter flag (with descriptors).
void PluginMetadataCommandThread::readPluginMetadata(int32_t apiType, const String& path)
{
    // Indexed by the format byte, which serveCommand has already limited to 0..2.
    static const char* const kFormatNames[] = {"VST 2.4", "VST 3", "CLAP"};
    std::lock_guard<std::mutex> guard(mReplyLock);
    try {
        {
            StringBuilder text;
            text << "PluginHost: Reading " << kFormatNames[apiType] << " plugin metadata for " << path;
            logInfo(text.toString());
        }
        Plugin* plugin = nullptr;
        std::vector<String> ids;
        bool listed = false;
        try {
            // Loading and listing run before any byte of the reply is written, so each failure
            // here can still be answered with a complete failure reply.
            plugin = mHost->findOrLoadPlugin(apiType, path);
            listed = plugin->listPluginIds(ids);
        } catch (const PluginException& failure) {
            writePluginError(failure);
            return;
        } catch (const base::core::Exception& failure) {
            StringBuilder text;
            text << "PluginHost: Could not list devices in " << path << ": " << failure.getMessage();
            writeError(text.toString());
            return;
        } catch (const std::exception& failure) {
            // Answered like the other loading failures: the engine waits for a reply.
            StringBuilder text;
            text << "PluginHost: Could not list devices in " << path << ": " << failure.what();
            writeError(text.toString());
            return;
        }
        // Held for the reply: the module must not be unloaded under the listing.
        SmartPtr<Plugin> module(plugin);
        mOut->writeByte(kMetadataReplySuccess);
        mOut->writeBool(listed);
        for (const String& id : ids) {
            SmartPtr<PluginMetadata> metadata;
            String failure;
            try {
                // A failing id becomes an error record carrying its id and message, so one bad
                // plug-in does not cut the list short.
                metadata = module->scanMetadata(id);
                if (metadata == nullptr)
                    failure = String("No metadata for this plug-in id");
            } catch (const base::core::Exception& error) {
                failure = error.getMessage();
            } catch (const std::exception& error) {
                // An error record too: the list already begun is never left without its end.
                failure = String(error.what());
            }
            // Covers an exception whose message is null. A null result with no exception already
            // got its text above.
            if (metadata == nullptr && failure.isNull())
                failure = String("Could not read the plug-in's metadata");
            if (metadata != nullptr) {
                mOut->writeByte(kMetadataRecord);
                metadata->write(*mOut);
            } else {
                StringBuilder text;
                text << "PluginHost: Error getting plugin metadata for " << id << ": " << failure;
                base::core::logError(text.toString());
                mOut->writeByte(kMetadataErrorRecord);
                mOut->writeString(id);
                mOut->writeString(failure);
            }
            // Flushed per record, so the engine receives each record as soon as it is scanned.
            mOut->flush();
        }
        mOut->writeByte(kMetadataListEnd);
        mOut->flush();
        // Only the CLAP format is cast; a VST module never reaches the CLAP libraries.
        auto* clap = apiType == PLUGIN_API_CLAP ? dynamic_cast<ClapPlugin*>(module.get()) : nullptr;
        if (clap != nullptr) {
            SmartPtr<preset_discovery::Library> presets(new preset_discovery::Library(clap));
            if (presets->init()) {
                StringBuilder text;
                text << "Detected Preset Discovery support in " << path;
                logInfo(text.toString());
                mOut->writeBool(true);
                mOut->writeInt32(static_cast<int32_t>(presets->getIndexers().size()));
                for (const auto& indexer : presets->getIndexers())
                    indexer->writeDescriptor(*mOut);
            } else {
                mOut->writeBool(false);
            }
            // This reference is dropped before the converter library is made.
            presets = nullptr;
            SmartPtr<zelvor::plugin_state_converter::Library> converters(
                new zelvor::plugin_state_converter::Library(clap));
            if (converters->init()) {
                StringBuilder text;
                text << "Detected CLAP Plugin Converter support in " << path;
                logInfo(text.toString());
                mOut->writeBool(true);
                converters->writeDescriptors(*mOut);
            } else {
                mOut->writeBool(false);
            }
        } else {
            // Other formats have neither library; a CLAP module of another class (never made
            // by this program) still gets both flags.
            mOut->writeBool(false);
            if (apiType == PLUGIN_API_CLAP)
                mOut->writeBool(false);
        }
        mOut->flush();
    } catch (const base::core::Exception& failure) {
        // The connection is gone: the command thread's next read ends the process.
        StringBuilder text;
        text << "PluginHost: Could not send the plugin metadata of " << path << ": " << failure.getMessage();
        base::core::logError(text.toString());
    } catch (const std::exception& failure) {
        StringBuilder text;
        text << "PluginHost: Could not send the plugin metadata of " << path << ": " << failure.what();
        base::core::logError(text.toString());
    }
}

// Only libraries that opened are cached. A failed load throws and a module without a factory
// returns null, neither adding an entry, so later requests for such a path load again.
SmartPtr<preset_discovery::Library> PluginMetadataCommandThread::getPresetDiscoveryLibrary(const String& path)
{
    auto cached = mLibraries.find(path);
    if (cached != mLibraries.end())
        return cached->second;

    // The module registry belongs to the main thread: the load is posted there and awaited.
    auto load = std::make_shared<ModuleLoad>();
    auto task = std::make_shared<ModuleLoadTask>();
    task->load = load;
    SmartPtr<PluginHost> host = mHost;
    // Every exception is caught inside the task, so finish is always reached on the main thread
    // with either a plugin or a message.
    host->asyncExecFunction([task, host, path] {
        SmartPtr<Plugin> plugin;
        bool failed = true;
        String failure;
        try {
            plugin = host->findOrLoadPlugin(PLUGIN_API_CLAP, path);
            failed = false;
        } catch (const base::core::Exception& error) {
            failure = error.getMessage();
        } catch (const std::exception& error) {
            failure = String(error.what());
        } catch (...) {
            failure = String("Unknown exception");
        }
        task->load->finish(plugin, failed, failure);
    });
    // Without this, the command thread would keep the task alive while waiting, and a lambda
    // dropped unrun could never trigger the destructor that ends the wait.
    task = nullptr;
    SmartPtr<Plugin> plugin;
    {
        std::unique_lock<std::mutex> guard(load->lock);
        // No timeout: the wait ends only through the task's finish or the ModuleLoadTask
        // destructor.
        load->done.wait(guard, [&] { return load->finished; });
        if (load->failed)
            throw base::core::IOException(load->failure);
        plugin = load->plugin;
    }
    // A module of another class is treated as having no factory: null, and not cached.
    auto* clap = dynamic_cast<ClapPlugin*>(plugin.get());
    if (clap == nullptr)
        return nullptr;
    SmartPtr<preset_discovery::Library> library(new preset_discovery::Library(clap));
    if (!library->init())
        return nullptr;
    // Cached under the path text exactly as the command gave it.
    mLibraries.emplace(path, library);
    return library;
}

SmartPtr<preset_discovery::Library> PluginMetadataCommandThread::openLibrary(const String& path,
                                                                         String& failureText)
{
    // Loaded before the reply lock is taken: the load waits for the main thread, which may be
    // writing a reply of its own under that lock.
    try {
        // Only base::core::Exception is turned into failure text; a std::exception escapes to run
        // and ends the process.
        SmartPtr<preset_discovery::Library> library = getPresetDiscoveryLibrary(path);
        if (library != nullptr)
            return library;
        StringBuilder text;
        text << "Could not open Preset Discovery library " << path
             << ": the module has no preset discovery factory";
        failureText = text.toString();
    } catch (const base::core::Exception& failure) {
        StringBuilder text;
        text << "Could not open Preset Discovery library " << path << ": " << failure.getMessage();
        failureText = text.toString();
    }
    return nullptr;
}

void PluginMetadataCommandThread::listProviders()
{
    // The path is read before anything can fail, so the input stays aligned with the next command.
    const String path = tool_wire::readString(*mIn);
    String failure;
    SmartPtr<preset_discovery::Library> library = openLibrary(path, failure);
    std::lock_guard<std::mutex> guard(mReplyLock);
    if (library == nullptr) {
        writeError(failure);
        return;
    }
    mOut->writeByte(kMetadataReplySuccess);
    // The count comes first so the engine knows how many descriptors follow.
    mOut->writeInt32(static_cast<int32_t>(library->getIndexers().size()));
    for (const auto& indexer : library->getIndexers())
        indexer->writeDescriptor(*mOut);
    mOut->flush();
}

void PluginMetadataCommandThread::indexLocation()
{
    // All three strings are read before the library is opened, so a failure reply still leaves the
    // stream at the next command.
    const String location = tool_wire::readString(*mIn);
    const String path = tool_wire::readString(*mIn);
    const String providerId = tool_wire::readString(*mIn);
    String failure;
    SmartPtr<preset_discovery::Library> library = openLibrary(path, failure);
    std::lock_guard<std::mutex> guard(mReplyLock);
    if (library == nullptr) {
        writeError(failure);
        return;
    }
    // The first indexer whose id matches answers the request. With no match, the failure reply
    // names the provider id and the path.
    for (const auto& indexer : library->getIndexers()) {
        if (indexer->getId() != providerId)
            continue;
        mOut->writeByte(kMetadataReplySuccess);
        // The success byte comes first, then what the sender writes for this one file location,
        // closed by end().
        preset_discovery::MetadataSender sender(*mOut);
        sender.sendLocation(*indexer, CLAP_PRESET_DISCOVERY_LOCATION_FILE, location);
        sender.end();
        mOut->flush();
        return;
    }
    StringBuilder text;
    text << "No preset provider found with id " << providerId << " in " << path;
    writeError(text.toString());
}
