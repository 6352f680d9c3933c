#include "HostEntry.h"
#include "clap/ClapPluginApi.h"
#include "vst2/Vst2PluginApi.h"
#include "vst3/Vst3PluginApi.h"

#include <exception>
#include <vector>

#include "HostProcessPlatform.h"
#include "base/core/Application.h"
#include "base/core/Debug.h"
#include "base/core/DebugDialog.h"
#include "base/core/Exception.h"
#include "base/core/LocalFileSystem.h"
#include "base/core/Log.h"
#include "base/core/OutputStream.h"
#include "base/core/SizeClassPools.h"
#include "base/core/Socket.h"
#include "base/core/StringBuilder.h"
#include "base/core/System.h"
#include "base/core/ThreadStackAllocator.h"
#include "host/LoadLibraryHooks.h"
#include "host/PluginHost.h"
#include "host/RemotePluginHostProxyHandler.h"
#include "tools/DpiAwarenessCheck.h"
#include "tools/MetadataService.h"
#include "tools/PluginTestRunner.h"
#include "tools/PresetDiscoveryTool.h"
#include "tools/StateConverterSession.h"
#include "undo/PluginUndoHistory.h"

using base::core::SmartPtr;
using base::core::String;
using base::core::StringBuilder;
using base::core::System;

namespace {

void printOut(const String& text)
{
    System::out()->println(text);
}

void printErr(const String& text)
{
    System::err()->println(text);
}

// A numeric argument that is not a decimal number ends the start like every other argument
// error: an error line and -1.
// The host of an action; a host that cannot be created ends the process with -1.
SmartPtr<PluginHost> createHostOrExit(bool dpiAware)
{
    try {
        return PluginHost::create(dpiAware);
    } catch (const base::core::Exception& failure) {
        StringBuilder text;
        text << "Could not create plug-in host: " << failure.getMessage();
        printErr(text.toString());
        exitProcess(-1);
    }
}

int32_t parseNumberArgument(const std::vector<String>& args, size_t index, const char* action)
{
    try {
        return args[index].parseInt(10);
    } catch (const base::core::Exception& failure) {
        StringBuilder text;
        text << "PluginHost: Argument " << static_cast<int32_t>(index) << " of the " << action
             << " action is not a number: \"" << args[index] << "\": " << failure.getMessage();
        base::core::logError(text.toString());
        exitProcess(-1);
    }
}

[[noreturn]] void runHostAction(const std::vector<String>& args)
{
    const int32_t argc = static_cast<int32_t>(args.size());
    if (argc != 9 && argc != 10) {
        base::core::logError(String("Incorrect number of arguments to the host action"));
        exitProcess(-1);
    }
    const String pipeId = args[3];
    const int32_t audioThreadCount = parseNumberArgument(args, 4, "host");
    (void)parseNumberArgument(args, 5, "host");
    (void)parseNumberArgument(args, 6, "host");
    const bool dpiAware = args[7] == String("dpi-aware");
    const String sharedMemoryName = args[8];

    HostOptions options;
    if (argc == 10)
        options = parseHostOptions(args[9]);
    if (options.debug) {
        base::core::pushAssertionHandler(&base::core::showAssertionDialog);
        base::core::waitForDebugger();
    }

    SmartPtr<PluginHost> host = createHostOrExit(dpiAware);

    host->beginEvent();
    host->setRealtime(true);
    host->setTracing(options.trace);
    host->endEvent();

    SmartPtr<RemotePluginHostProxyHandler> handler;
    try {
        // The handler's exits (shutdown, lost connection) end the process the program's way.
        RemotePluginHostProxyHandler::setProcessTerminator(&exitProcess);
        handler = new RemotePluginHostProxyHandler(*host, pipeId, audioThreadCount,
                                                   sharedMemoryName);
        host->runPlatformLoop();
        host->unloadUnusedPlugins();
    } catch (const base::core::Exception& failure) {
        StringBuilder text;
        text << "Error running plug-in host: " << failure.getMessage();
        printErr(text.toString());
        exitProcess(-1);
    } catch (const std::exception& failure) {
        StringBuilder text;
        text << "Error running plug-in host: " << failure.what();
        printErr(text.toString());
        exitProcess(-1);
    } catch (...) {
        exitProcess(-1);
    }
    host = nullptr;
    handler = nullptr;
    exitProcess(0);
}

[[noreturn]] void runMetadataAction(const std::vector<String>& args)
{
    const int32_t argc = static_cast<int32_t>(args.size());
    if (argc != 5) {
        StringBuilder text;
        text << "PluginHost: Expecting 3 arguments to the metadata action but got " << argc;
        base::core::logError(text.toString());
        exitProcess(-1);
    }
    // The port is used and shown as its text: parseInt's value of a number too long for it
    // wraps (4294967297 would read as port 1). The connection string checks the text's range.
    const String& port = args[2];
    (void)parseNumberArgument(args, 2, "metadata");
    const int32_t serviceId = parseNumberArgument(args, 3, "metadata");
    const int32_t id = parseNumberArgument(args, 4, "metadata");
    {
        StringBuilder text;
        text << "PluginHost: Connecting to metadata service with id " << serviceId << " on port "
             << port << " using id " << id;
        printOut(text.toString());
    }
    SmartPtr<base::core::Socket> socket;
    try {
        socket = base::core::Socket::connect((StringBuilder() << "loopback:" << port).toString());
    } catch (const base::core::IOException& failure) {
        StringBuilder text;
        text << "PluginHost: Could not open port " << port
             << " to medatadata service: " << failure.getMessage();
        base::core::logError(text.toString());
        exitProcess(1);
    }
    try {
        connectToMetadataService(*socket, serviceId);
        socket->getOutputStream()->writeInt32(id);
        socket->getOutputStream()->flush();
    } catch (const base::core::IOException& failure) {
        StringBuilder text;
        text << "PluginHost: Could not connect to metadata service: " << failure.getMessage();
        base::core::logError(text.toString());
        exitProcess(1);
    }
    printOut(String("PluginHost: Metadata connection established"));

    SmartPtr<PluginHost> host = createHostOrExit(true);
    host->beginEvent();
    host->setRealtime(true);
    host->endEvent();

    SmartPtr<PluginMetadataCommandThread> commands(new PluginMetadataCommandThread(
        *host, socket->getInputStream(), socket->getOutputStream(), &exitProcess));
    commands->start();
    host->runPlatformLoop();
    printOut(String("PluginHost: Metadata main thread shutdown"));
    commands->join();
    commands = nullptr;
    host->unloadUnusedPlugins();
    host = nullptr;
    socket = nullptr;
    exitProcess(0);
}

int32_t runStateConverterAction(const std::vector<String>& args)
{
    if (args.size() != 3) {
        base::core::logError(String("invalid arguments"));
        return -1;
    }
    return zelvor::plugin_state_converter::runStateConverterAction(args[2]);
}

// A file argument that does not start at the root names a place below the current folder. The
// tree form resolves "." and ".." the way every native path is read. (Taken as it was, the
// tree would read it as its own root, which exists and lists only its two pseudo-folders.)
// Null for an empty argument, or when the current folder is unknown.
String absoluteFileArgument(const String& argument)
{
    if (argument.length() == 0)
        return String();
    if (argument.charAt(0) == '/')
        return argument;
    try {
        StringBuilder joined;
        joined << base::core::LocalFileSystem::getCurrentDirectory() << "/" << argument;
        return base::core::LocalFileSystem::toNativePath(
            base::core::LocalFileSystem::fromNativePath(joined.toString()).getText());
    } catch (const base::core::Exception&) {
        return String();
    }
}

int32_t runFileAction(const std::vector<String>& args)
{
    const String path = absoluteFileArgument(args.back());
    bool exists = false;
    try {
        exists = !path.isNull() && base::core::LocalFileSystem::instance.exists(
                                        base::core::LocalFileSystem::fromNativePath(path));
    } catch (const base::core::Exception&) {
        exists = false;
    }
    if (!exists) {
        printOut(String("Error: file does not exists."));
        printUsage();
        return -1;
    }
    if (args[1] == String("test") || args[1] == String("test-local"))
        exitProcess(plugin_test_runner::runTests(args[1] == String("test"), args[0], path));
    if (args[1] == String("check-dpi-aware"))
        exitProcess(checkDpiAwareness(dpiCheckApiTypeForPath(path), path, args[2]));
    if (args[1] == String("preset-discovery-list"))
        return preset_discovery::runPresetDiscoveryTool(path, 0);
    if (args[1] == String("preset-discovery-scan"))
        return preset_discovery::runPresetDiscoveryTool(path, 1);
    if (args[1] == String("clap-plugin-state-converter-scan"))
        return zelvor::plugin_state_converter::runStateConverterScanTool(path);
    printUsage();
    exitProcess(-1);
}

int32_t dispatch(int argc, char** argv)
{
    std::vector<String> args;
    try {
        for (int i = 0; i < argc; ++i)
            args.emplace_back(argv[i]);
    } catch (const base::core::Exception& failure) {
        StringBuilder text;
        text << "PluginHost: An argument is not valid UTF-8: " << failure.getMessage();
        base::core::logError(text.toString());
        return -1;
    }
    // The converter's own rule decides its argument count, also for a start without the
    // connection argument (which the general rule below would answer with the usage text).
    if (argc == 2 && args[1] == String("clap-plugin-state-converter"))
        return runStateConverterAction(args);
    if (argc < 3) {
        printUsage();
        return -1;
    }
    // No COM on Linux; the priority is raised as far as the system allows.
    raiseProcessPriority();

    const String& action = args[1];
    if (action == String("host"))
        runHostAction(args);
    if (action == String("metadata"))
        runMetadataAction(args);
    if (action == String("clap-plugin-state-converter"))
        return runStateConverterAction(args);
    return runFileAction(args);
}

}  // namespace

HostOptions parseHostOptions(const String& options)
{
    HostOptions parsed;
    parsed.trace = options.contains(String("trace"));
    parsed.debug = options.contains(String("debug"));
    return parsed;
}

void printUsage()
{
    static const char* const kLines[] = {
        "",
        "Usage:",
        "  plugin-host <action> <vstpath>",
        "",
        "  <action>  is one of "
        "test|test-local|host|metadata|preset-discovery-list|preset-discovery-scan|clap-plugin-"
        "state-converter-scan|clap-plugin-state-converter",
        "  <vstpath> is either ...",
        "  ... the path to a VST directory for the action debug and list.",
        "  ... the path to a VST file for the actions info and host.",
        "",
        "Examples:",
        "  plugin-host debug /path/to/vstdir",
        "  plugin-host list /path/to/vstdir",
        "  plugin-host metadata port service-id id",
        "  plugin-host host sample-rate block-size num-worker-threads inputpipe outputpipe",
        "",
    };
    for (const char* line : kLines)
        printOut(String(line));
}

void exitProcess(int32_t code)
{
    try {
        // Undo states still queued for their history files are written first (bounded; a loss
        // is logged), whichever path ends the host.
        PluginUndoHistory::drainWriterThread();
    } catch (...) {
        // Ending the process matters more.
    }
    try {
        System::out()->flush();
        System::err()->flush();
    } catch (...) {
        // Ending the process matters more than the last buffered bytes.
    }
    terminateProcessNow(code);
}

void onShutdownRequested()
{
    if (PluginHost* host = PluginHost::getCurrent())
        host->requestShutdown();
    else
        printErr(String("Trying to request plug-in host process shutdown without a plug-in host"));
}

int32_t runHostProgram(int argc, char** argv)
{
    installLoadLibraryHooks();
    registerClapFormat();
    registerVst2Format();
    registerVst3Format();

    // The main thread's scratch allocator lives in this frame; its destructor takes it off the
    // thread again when it is still the thread's allocator.
    std::unique_ptr<base::core::ThreadStackAllocator> scratch;
    if (base::core::ThreadStackAllocator::current() == nullptr) {
        scratch = std::make_unique<base::core::ThreadStackAllocator>(51200);
        base::core::ThreadStackAllocator::setCurrent(scratch.get());
    }

    base::core::SizeClassPools& pools = base::core::shortLivedObjectPools;
    pools.setName("Plug-in host short lived");
    pools.setPool(8, 4096);
    pools.setPool(16, 4096);
    pools.setPool(32, 64);
    pools.setPool(64, 64);
    pools.setPool(128, 64);
    pools.setPool(256, 64);

    base::core::applicationStarting(String("ZELVOR_PLUGIN_HOST"), false, &onShutdownRequested);

    return dispatch(argc, argv);
}
