/*
 * Builds the Java VM's start-up configuration. decideZgc picks the collector from the system test,
 * an environment variable and a user setting; buildJvmOptions turns that choice, the command line
 * and the folders into the ordered option texts, and JvmOption later holds each text with the
 * NUL-terminated bytes the JNI invocation interface reads. buildJvmOptions also edits the
 * launcher's argument list, which later becomes the Java main's arguments: it removes the
 * assertion switch and adds a heap-dump marker. On the way it prepares the temporary folder and
 * creates the settings and log folders, so it has effects on disk as well as a result.
 */
#include "launcher/JvmOptions.h"

#include <algorithm>
#include <string>

#include "base/core/LocalFileSystem.h"
#include "base/core/OutputStream.h"
#include "base/core/StringBuilder.h"
#include "base/core/System.h"
#include "launcher/LauncherFolders.h"
#include "launcher/LauncherPlatform.h"

namespace zelvor::launcher {

using base::core::LocalFileSystem;
using base::core::Path;
using base::core::String;
using base::core::StringBuilder;

JvmOption::JvmOption(const String& option) : mText(option)
{
    // The VM decodes option strings with the platform's multibyte encoding, UTF-8 here; the
    // Windows design uses the ANSI code page and replaces what it lacks.
    const std::string bytes = option.toUtf8();
    mBytes.assign(bytes.begin(), bytes.end());
    // The terminator makes bytes() a C string. Copying into the owned vector, not keeping the
    // temporary std::string, keeps the pointer valid for as long as the record lives.
    mBytes.push_back('\0');
}

// Three vetoes are checked in order, and the first one that applies ends the test with false.
bool decideZgc()
{
    if (!LauncherPlatform::isZgcSupportedBySystem()) {
        return false;
    }
    bool disabled = false;
    // Only presence is used and the value is dropped, so ZELVOR_DISABLE_ZGC=0 disables ZGC too.
    base::core::System::getEnv(String("ZELVOR_DISABLE_ZGC"), &disabled);
    if (disabled) {
        return false;
    }
    const std::optional<uint32_t> disableZgc = LauncherPlatform::readUserSettingDword(String("DisableZgc"));
    // A setting that is missing or unreadable does not veto. For example, a stored 0 gives true
    // and a stored 1 gives false.
    return !disableZgc.has_value() || *disableZgc == 0;
}

namespace {

// Each argument must match as a whole: "--run-tests=x" would not count.
bool containsArgument(const ArgumentList& arguments, const char* value)
{
    return std::any_of(arguments.begin(), arguments.end(),
                       [value](const String& argument) { return argument.compare(value) == 0; });
}

String concat(std::initializer_list<String> parts)
{
    StringBuilder text;
    for (const String& part : parts) {
        text << part;
    }
    return text.toString();
}

// With no test bot the variable is ZELVOR_DEBUG_PORT; for bot "Alpha" it is
// ZELVOR_alpha_DEBUG_PORT. No option is added when the variable is absent.
void addDebuggingAgent(OptionList& options, const String& testBotName)
{
    StringBuilder variableName;
    if (testBotName.isNull()) {
        variableName << "ZELVOR_DEBUG_PORT";
    } else {
        variableName << "ZELVOR_" << testBotName.toLowerAscii() << "_DEBUG_PORT";
    }
    const String variable = variableName.toString();
    bool found = false;
    String value = base::core::System::getEnv(variable, &found);
    if (!found) {
        return;
    }
    StringBuilder notice;
    notice << variable << " environment variable set to " << value << " so enabling remote debugging";
    base::core::System::out()->println(notice);

    const char* suspend = "n";
    // A trailing 'w' asks the VM to wait. For example, "5005w" gives address=5005 with suspend=y,
    // so the VM stops before main until a debugger attaches; "5005" gives suspend=n.
    if (value.length() > 0 && value.charAt(value.length() - 1) == 'w') {
        value = value.substring(0, static_cast<uint32_t>(value.length() - 1));
        suspend = "y";
    }
    StringBuilder option;
    option << "-agentlib:jdwp=transport=dt_socket,server=y,suspend=" << suspend << ",address=" << value;
    options.push_back(option.toString());
}

// The order of the branches sets precedence. Test runs win first, then any test bot, so ZGC
// options appear only for an ordinary start, whatever zgc says. Test runs get a 2 GB heap ceiling
// and test bots 1 GB.
void addCollector(OptionList& options, bool zgc, bool runTests, bool testRunner, const String& testBotName)
{
    if (runTests || testRunner) {
        options.insert(options.end(), {String("-XX:+UseParallelGC"), String("-Xms512m"), String("-Xmx2g")});
    } else if (!testBotName.isNull()) {
        options.insert(options.end(), {String("-XX:+UseParallelGC"), String("-Xms512m"), String("-Xmx1g")});
    } else if (zgc) {
        logInfo(String("Using ZGC"));
        options.insert(options.end(), {String("-XX:+UseZGC"), String("-XX:+ZGenerational"), String("-Xms300m"),
                                       String("-Xmx3g")});
    } else {
        logInfo(String("Using G1GC"));
        options.insert(options.end(), {String("-XX:+UseG1GC"), String("-Xms300m"), String("-Xmx3g")});
    }
}

} // namespace

// The order is fixed: -ea, debugger agent, collector, tmpdir, fixed properties, crash log, heap
// dump, then the installation properties.
OptionList buildJvmOptions(ArgumentList& arguments, const String& testBotName, bool zgc,
                           const String& launcherFolder)
{
    OptionList options;

    // Only the first "--asserts" is removed; any further copy stays in arguments and reaches main.
    auto asserts = std::find_if(arguments.begin(), arguments.end(),
                                [](const String& argument) { return argument.compare("--asserts") == 0; });
    if (asserts != arguments.end()) {
        arguments.erase(asserts);
        logInfo(String("Assertions enabled"));
        options.push_back(String("-ea"));
    }

    // These flags are only read here and stay in arguments, so the Java main still sees them.
    const bool runTests = containsArgument(arguments, "--run-tests");
    const bool testRunner = containsArgument(arguments, "--test-runner");

    addDebuggingAgent(options, testBotName);
    addCollector(options, zgc, runTests, testRunner, testBotName);

    // When no folder can be prepared, no option is added and the VM keeps its default temporary
    // directory.
    if (std::optional<Path> temporaryFolder = prepareTemporaryFolder(testBotName)) {
        options.push_back(concat({String("-Djava.io.tmpdir="), nativePathOf(*temporaryFolder)}));
    }

    options.push_back(String("-Djava.awt.headless=true"));
    options.push_back(String("-Djdk.io.File.allowDeleteReadOnlyFiles=true"));
    options.push_back(String("--enable-native-access=ALL-UNNAMED"));
    // The crash-log path is named before the log folder is ensured below; the VM writes the file
    // only when it crashes.
    Path crashLog = getLogFolder(testBotName);
    crashLog.appendChild(String("zelvor-studio-jvm-crash.log"));
    options.push_back(concat({String("-XX:ErrorFile="), nativePathOf(crashLog)}));

    const Path settingsFolder = getSettingsFolder(testBotName);
    // A creation failure here leaves buildJvmOptions as an IOException, and no options are
    // returned.
    ensureApplicationFolder(settingsFolder, ApplicationFolderKind::Settings);
    ensureApplicationFolder(getLogFolder(testBotName), ApplicationFolderKind::Log);

    // Heap dumps are switched on by the mere existence of this marker file; its contents are never
    // read.
    Path marker = settingsFolder;
    marker.appendChild(String("dump-heap-on-out-of-memory"));
    if (LocalFileSystem::instance.exists(marker)) {
        Path dumpFolder = settingsFolder;
        dumpFolder.appendChild(String("heap-dump"));
        // A failure here is not caught and ends buildJvmOptions.
        LocalFileSystem::instance.createDirectories(dumpFolder);
        Path dumpFile = dumpFolder;
        dumpFile.appendChild(String("zelvor-studio.hprof"));
        const String nativeDumpFile = nativePathOf(dumpFile);
        logInfo(concat({String("Out-of-memory heap dump file: "), nativeDumpFile}));
        options.push_back(String("-XX:+HeapDumpOnOutOfMemoryError"));
        options.push_back(concat({String("-XX:HeapDumpPath="), nativeDumpFile}));
        // This goes into arguments, not options, so the Java main receives it as a program
        // argument.
        arguments.push_back(String("-DwillDumpHeapOnOOM"));
    }

    // "." is resolved against the VM's working folder, not against the launcher folder.
    options.push_back(String("-DinstallationRoot=."));
    options.push_back(concat({String("-Djava.library.path="), launcherFolder}));
    options.push_back(concat({String("-Djava.class.path="), String(LauncherPlatform::APPLICATION_CLASS_PATH)}));
    options.push_back(concat({String("-Dorg.sqlite.lib.path="), launcherFolder}));
    return options;
}

} // namespace zelvor::launcher
