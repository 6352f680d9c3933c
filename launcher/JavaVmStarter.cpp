/*
 * Starts the embedded Java runtime inside this process and runs the application's main class.
 * startJavaVm derives the launcher and installation folders from the program's own path and loads
 * the VM library through loadRuntime, which fills gRuntime. It then turns the option list into
 * JavaVMInitArgs, creates the VM, builds a String[] of the arguments, calls the static main and
 * waits in DestroyJavaVM. When the VM cannot be created with ZGC, ZgcNotAvailableError is thrown,
 * and relaunchWithoutZgc reruns the program as a child process with ZGC disabled.
 */
#include "launcher/JavaVmStarter.h"

#include <jni.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "base/core/ChildProcess.h"
#include "base/core/Exception.h"
#include "base/core/SmartPtr.h"
#include "base/core/Log.h"
#include "base/core/StringBuilder.h"
#include "base/core/System.h"
#include "launcher/JvmOptions.h"
#include "launcher/LauncherPlatform.h"

namespace zelvor::launcher {

using base::core::String;
using base::core::StringBuilder;

// NewString receives the UTF-16 buffer from toUtf16 reinterpreted as jchar, which needs the two
// unit types to be the same size.
static_assert(sizeof(jchar) == sizeof(char16_t), "Java strings are made from UTF-16 units");

namespace {

using CreateJavaVmFunction = jint (*)(JavaVM** vm, void** env, void* initArguments);

// Set once when the VM library has been loaded; the library then stays loaded for the rest
// of the process (see NativeLibrary).
struct LoadedRuntime
{
    void* library = nullptr;
    // Set only after the symbol lookup succeeds; startJavaVm calls it with no null check, so
    // loadRuntime must have returned normally first.
    CreateJavaVmFunction createJavaVm = nullptr;
};

// Process-wide state, filled by loadRuntime and read by startJavaVm.
LoadedRuntime gRuntime;

// The text before the last separator, or the whole text when it has none.
String parentOf(const String& nativePath)
{
    // Only the separator's first character is compared. For "/opt/app/bin/launcher" the result is
    // "/opt/app/bin", and a separator found only at index 0 gives the empty string.
    const int32_t separator = LauncherPlatform::NATIVE_SEPARATOR[0];
    for (int32_t i = nativePath.length() - 1; i >= 0; --i) {
        if (nativePath.charAt(i) == separator) {
            return nativePath.substring(0, static_cast<uint32_t>(i));
        }
    }
    return nativePath;
}

String concat(std::initializer_list<String> parts)
{
    StringBuilder text;
    for (const String& part : parts) {
        text << part;
    }
    return text.toString();
}

// Matches only a whole argument exactly; a prefix or an argument with extra text does not count.
bool hasArgument(const ArgumentList& arguments, const char* value)
{
    return std::any_of(arguments.begin(), arguments.end(),
                       [value](const String& argument) { return argument.compare(value) == 0; });
}

// Order matters here. The runtime folder becomes the library search folder before the VM library
// loads, so the libraries it depends on are found there, and the launcher folder is set back at
// the end. A missing file, a failed load or a missing JNI_CreateJavaVM throws; a failed AWT load
// is only logged.
void loadRuntime(const String& installationFolder, const String& launcherFolder)
{
    const String vmLibrary = concat({installationFolder, String(LauncherPlatform::VM_LIBRARY_PATH)});
    if (!LauncherPlatform::fileExists(vmLibrary)) {
        throwIOException(concat({String("Could not find embedded Java runtime: "), vmLibrary}));
    }
    if (!LauncherPlatform::setLibrarySearchFolder(
            concat({installationFolder, String(LauncherPlatform::RUNTIME_LIBRARY_FOLDER)}))) {
        throwLastError(String("Couldn't set DLL dir.\n"));
    }
    logInfo(concat({String("Using Java DLL: "), vmLibrary}));

    void* library = NativeLibrary::load(vmLibrary);
    if (library == nullptr) {
        StringBuilder message;
        message << "Couldn't load DLL " << vmLibrary << "." << ": " << NativeLibrary::lastLoadError();
        throwIOException(message.toString());
    }
    gRuntime.library = library;
    void* create = NativeLibrary::findSymbol(library, "JNI_CreateJavaVM");
    if (create == nullptr) {
        StringBuilder message;
        message << "Couldn't find JNI_CreateJavaVM.\n" << ": " << NativeLibrary::lastLoadError();
        throwIOException(message.toString());
    }
    gRuntime.createJavaVm = reinterpret_cast<CreateJavaVmFunction>(create);

    const String awtLibrary = concat({installationFolder, String(LauncherPlatform::AWT_LIBRARY_PATH)});
    if (NativeLibrary::load(awtLibrary) != nullptr) {
        logInfo(String("successfully loaded awt"));
    } else {
        const String reason = NativeLibrary::lastLoadError();
        StringBuilder message;
        message << "failed to load \"" << awtLibrary << "\": " << reason;
        base::core::logError(message.toString());
    }

    if (!LauncherPlatform::setLibrarySearchFolder(launcherFolder)) {
        throwLastError(String("Couldn't set DLL dir.\n"));
    }
}

// Makes the String[] of the application arguments; throws (logged) when java/lang/String
// cannot be found or the array cannot be made.
jobjectArray makeArgumentArray(JNIEnv* env, const ArgumentList& arguments)
{
    jclass stringClass = env->FindClass("java/lang/String");
    jobjectArray array = nullptr;
    if (stringClass != nullptr) {
        // Every element starts as an empty Java string until the loop below replaces it.
        array = env->NewObjectArray(static_cast<jsize>(arguments.size()), stringClass, env->NewStringUTF(""));
    }
    if (stringClass == nullptr || array == nullptr) {
        throwIOException(String("Error finding class java/lang/String"));
    }
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::u16string units = arguments[i].toUtf16();
        // NewString takes UTF-16 units and a unit count, so characters outside the basic plane
        // pass through as surrogate pairs; each local reference is deleted once it is stored, so
        // the loop does not accumulate one reference per argument.
        jstring text = env->NewString(reinterpret_cast<const jchar*>(units.data()), static_cast<jsize>(units.size()));
        env->SetObjectArrayElement(array, static_cast<jsize>(i), text);
        env->DeleteLocalRef(text);
    }
    return array;
}

} // namespace

void startJavaVm(ArgumentList& arguments)
{
    // Process DPI awareness and the preloading of system libraries are Windows matters with
    // no Linux counterpart.
    const String illegalCharacters("The installation directory contains illegal characters.\n\n\n"
                                   "Please reinstall in a directory containing only valid ANSI characters.");
    String modulePath;
    try {
        modulePath = LauncherPlatform::getModulePath();
    } catch (const base::core::TextDecodingException&) {
        // Path bytes that are not UTF-8 name no characters at all; the Windows path, being
        // UTF-16 text, cannot hold such bytes.
        throwIOException(illegalCharacters);
    }
    // Any unit above 0xFF rejects the path, so only characters in the Latin-1 range pass.
    for (int32_t i = 0; i < modulePath.length(); ++i) {
        if (modulePath.charAt(i) > 0xFF) {
            throwIOException(illegalCharacters);
        }
    }
    const String launcherFolder = parentOf(modulePath);
    // For "/opt/app/bin/launcher", the launcher folder is "/opt/app/bin" and the installation
    // folder is "/opt/app".
    const String installationFolder = parentOf(launcherFolder);
    logInfo(concat({String("Installation directory: "), installationFolder}));
    // The 32-bit-on-64-bit process test of the Windows design has no meaning here.

    loadRuntime(installationFolder, launcherFolder);

    if (!LauncherPlatform::setWorkingDirectory(installationFolder)) {
        // errno is saved at once, before building the message string can change it.
        const int error = errno;
        throwSystemError(String("SetCurrentDirectory failed.\n"), error);
    }

    // Decided once; it shapes the options and also decides how an out-of-memory result is read
    // below.
    const bool zgc = decideZgc();
    const String testBotName = getTestBotName(arguments);
    const OptionList options = buildJvmOptions(arguments, testBotName, zgc, launcherFolder);

    std::vector<JvmOption> records;
    records.reserve(options.size());
    for (const String& option : options) {
        records.emplace_back(option);
    }
    // The JvmOption records own the bytes that each optionString points into, so both the records
    // and vmOptions must live until JNI_CreateJavaVM returns.
    auto vmOptions = std::make_unique<JavaVMOption[]>(records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        vmOptions[i].optionString = const_cast<char*>(records[i].bytes());
        vmOptions[i].extraInfo = nullptr;
    }
    JavaVMInitArgs initArguments{};
    initArguments.version = JNI_VERSION_1_6;
    initArguments.nOptions = static_cast<jint>(records.size());
    initArguments.options = vmOptions.get();
    // With ignoreUnrecognized false, an option the VM does not know makes creation fail instead of
    // being skipped.
    initArguments.ignoreUnrecognized = JNI_FALSE;

    JavaVM* vm = nullptr;
    JNIEnv* env = nullptr;
    jint result;
    // The environment variable fakes the ZGC failure without calling the VM, so the relaunch path
    // can be reached on demand.
    if (zgc && LauncherPlatform::isEnvironmentVariablePresent("ZELVOR_FORCE_ZGC_ERROR")) {
        result = JNI_ENOMEM;
    } else {
        result = gRuntime.createJavaVm(&vm, reinterpret_cast<void**>(&env), &initArguments);
    }
    // JNI_ENOMEM with ZGC enabled becomes ZgcNotAvailableError instead of the general failure
    // below; without ZGC it falls through to that failure.
    if (result == JNI_ENOMEM && zgc) {
        throw ZgcNotAvailableError();
    }
    // The message lists the result code, which of vm and env stayed null, and every option, one
    // per line.
    if (result < 0 || vm == nullptr || env == nullptr) {
        StringBuilder message;
        message << "Couldn't create Java VM\n" << "Exit code: " << static_cast<int32_t>(result) << "\n";
        if (vm == nullptr) {
            message << "jvm == nullptr\n";
        }
        if (env == nullptr) {
            message << "env == nullptr\n";
        }
        message << "Options:\n";
        for (const String& option : options) {
            message << option << "\n";
        }
        throwIOException(message.toString());
    }
    vmOptions.reset();
    records.clear();

    const ArgumentList applicationArguments = arguments;
    StringBuilder launching;
    launching << "Launching application\nJava arguments: " << joinArguments(options)
              << "\nApplication arguments: " << joinArguments(applicationArguments);
    logInfo(launching.toString());

    // "--headless" anywhere in the arguments selects the headless main class, and it is still
    // passed on to main along with the other arguments.
    const char* mainClassName = hasArgument(arguments, "--headless")
                                    ? "com/zelvor/vrn/headless/ZelvorStudioHeadlessMain"
                                    : "com/zelvor/vrn/app/ZelvorStudioMain";
    jclass mainClass = env->FindClass(mainClassName);
    if (mainClass == nullptr) {
        throwIOException(concat({String("Exception in thread \"main\" java.lang.NoClassDefFoundError: "),
                                 String(mainClassName)}));
    }
    // The descriptor asks for a static void main taking one String[].
    jmethodID mainMethod = env->GetStaticMethodID(mainClass, "main", "([Ljava/lang/String;)V");
    if (mainMethod == nullptr) {
        throwIOException(String("Exception in thread \"main\" java.lang.NoSuchMethodError: main"));
    }
    jobjectArray javaArguments = makeArgumentArray(env, applicationArguments);

    env->CallStaticVoidMethod(mainClass, mainMethod, javaArguments);
    // A Java exception that escapes main is printed by ExceptionDescribe, then reported as a
    // launch error.
    if (env->ExceptionCheck()) {
        env->ExceptionDescribe();
        throwLastError(String("Error calling main method"));
    }

    // Returns when the application's non-daemon threads have ended. The VM library stays
    // loaded: daemon threads may still be running code in it.
    vm->DestroyJavaVM();
}

// Sets the ZGC-disable variable in this process before starting the child, reruns the program with
// the arguments from index 1 on, and returns whatever waitForExit reports.
int relaunchWithoutZgc(int argc, char** argv)
{
    logInfo(String("Could not create JVM with ZGC, trying again with ZGC disabled"));
    LauncherPlatform::setEnvironmentVariable("ZELVOR_DISABLE_ZGC", "1");

    // The program's own file, not argv[0]: a relative argv[0] no longer names it once the
    // working folder is the installation folder, and a search along PATH may find another
    // program.
    ArgumentList command;
    command.push_back(LauncherPlatform::getModulePath());
    for (int i = 1; i < argc; ++i) {
        command.push_back(String(argv[i]));
    }
    base::core::SmartPtr<base::core::ChildProcess> child(new base::core::ChildProcess());
    child->start(command);
    return child->waitForExit();
}

} // namespace zelvor::launcher
