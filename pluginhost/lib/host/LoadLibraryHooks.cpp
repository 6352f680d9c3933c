/*
 * Gives a failed library load a second chance. loadLibraryOverride tries the system's own load
 * first, then retryLoad reads Path. A relative name is tried at each Path entry that holds the
 * file, first as that absolute path and then with every Path entry added as a search directory. An
 * absolute name is retried from its second drive prefix. Anything left unanswered ends in one more
 * load of the name with the Path directories added; failures are logged and come back as null.
 */
#include "host/LoadLibraryHooks.h"

#include <exception>

#include "base/core/Exception.h"
#include "base/core/Log.h"
#include "base/core/RecursiveMutex.h"
#include "base/core/StringBuilder.h"

using base::core::LogSeverity;
using base::core::String;
using base::core::StringBuilder;

void installLoadLibraryHooks()
{
    // Only a packaged Windows installation has package identity; a Linux process never has.
}

namespace load_library_hooks {

namespace {

void logLine(LogSeverity severity, const String& text)
{
    base::core::log(String(), severity, text);
}

// Recursive, so a load run under the lock that reaches loadLibraryWithPathDirectories again on the
// same thread locks it a second time instead of blocking.
base::core::RecursiveMutex& searchDirectoryMutex()
{
    // Made on first use and never destroyed: loads may run on threads that outlive main.
    static auto* mutex = new base::core::RecursiveMutex();
    return *mutex;
}

}  // namespace

std::vector<String> splitPathVariable(const String& value)
{
    std::vector<String> entries;
    value.split(';', entries);
    return entries;
}

// The backslash is added even when the entry already ends in one, so "C:\Libs\" gives
// "C:\Libs\\x.dll". isFile alone decides, and an entry listed twice on Path yields the same
// candidate twice.
std::vector<String> findLibraryOnPath(const std::vector<String>& entries, const String& name,
                                      LibraryLoadSystem& system)
{
    std::vector<String> found;
    for (const String& entry : entries) {
        StringBuilder candidate;
        candidate << entry << "\\" << name;
        String path = candidate.toString();
        if (system.isFile(path))
            found.push_back(path);
    }
    return found;
}

int32_t findSecondDriveSpecification(const String& name)
{
    int32_t backslash = -1;
    int32_t slash = -1;
    for (int32_t i = 0; i + 1 < name.length(); ++i) {
        if (name.charAt(i) != ':')
            continue;
        if (name.charAt(i + 1) == '\\')
            backslash = i;
        else if (name.charAt(i + 1) == '/')
            slash = i;
    }
    // Each scan keeps the last colon of its kind, and a ":\" match wins over ":/". For
    // "C:\Plugins\D:\Libs\x.dll" the colons stand at 1 and 12, so 11 (the D) is returned.
    // "C:\x.dll" has only the colon at 1, which fails colon > 1, so the result is -1.
    int32_t colon = backslash >= 0 ? backslash : slash;
    return colon > 1 ? colon - 1 : -1;
}

void* loadLibraryWithPathDirectories(const std::vector<String>& entries,
                                     LibraryLoadSystem& system, const std::function<void*()>& load)
{
    // The lock is taken before the guard exists and released only by its destructor, so it covers
    // adding the directories, the load and their removal; no other thread's load changes the
    // directories meanwhile.
    base::core::RecursiveMutex& mutex = searchDirectoryMutex();
    mutex.lock();
    std::vector<void*> cookies;
    struct Restore
    {
        base::core::RecursiveMutex& mutex;
        LibraryLoadSystem& system;
        std::vector<void*>& cookies;
        // Runs on every exit, also when load throws: removes each directory that was actually
        // added, then unlocks. cookies is declared before restore, so it is still alive here.
        ~Restore()
        {
            for (void* cookie : cookies)
                system.removeSearchDirectory(cookie);
            mutex.unlock();
        }
    } restore{mutex, system, cookies};

    logLine(LogSeverity::Info,
            String("Trying to load library using additional library search directories"));
    for (const String& entry : entries) {
        try {
            // A refused entry (null cookie) or a throwing one is logged and skipped, so the
            // remaining entries are still added and load still runs.
            void* cookie = system.addSearchDirectory(entry);
            if (cookie == nullptr) {
                StringBuilder text;
                text << "Could not add dll directory \"" << entry
                     << "\" to library search path: " << system.lastErrorText();
                logLine(LogSeverity::Error, text.toString());
                continue;
            }
            cookies.push_back(cookie);
        } catch (...) {
            logLine(LogSeverity::Error,
                    String("Exception occurred while trying to add a dll search path directory"));
        }
    }
    void* handle = load();
    if (handle == nullptr) {
        StringBuilder text;
        text << "Error loading library after modifying library search path: "
             << system.lastErrorText();
        logLine(LogSeverity::Error, text.toString());
    }
    return handle;
}

namespace {

// The repair of an absolute path with a second drive prefix. answered tells whether the
// repaired path was tried (its answer is final then, null or not).
void* retryAbsolutePath(const String& name, LibraryLoadSystem& system, bool& answered)
{
    // answered turns true only just before the repaired path is loaded, so a null from that load
    // is final. With no second drive prefix, or when anything throws, it is false and retryLoad
    // goes on to its last attempt.
    answered = false;
    try {
        int32_t drive = findSecondDriveSpecification(name);
        if (drive < 0)
            return nullptr;
        // The tail starts at the second drive letter: "C:\Plugins\D:\Libs\x.dll" becomes
        // "D:\Libs\x.dll".
        String tail = name.substring(static_cast<uint32_t>(drive));
        StringBuilder text;
        text << "Trying to load a library with an invalid absolute path: " << name
             << "\nWill instead try loading \"" << tail
             << "\" as this is likely what was intended";
        logLine(LogSeverity::Error, text.toString());
        answered = true;
        return system.load(tail);
    } catch (const base::core::Exception& failure) {
        StringBuilder text;
        text << "Exception occurred while overridding load libary function for absolute path: "
             << failure.getMessage();
        logLine(LogSeverity::Error, text.toString());
    } catch (const std::exception& failure) {
        StringBuilder text;
        text << "std::exception occurred while overridding load libary function for absolute "
                "path: "
             << failure.what();
        logLine(LogSeverity::Error, text.toString());
    } catch (...) {
        logLine(LogSeverity::Error, String("Unknown exception occurred while overridding load "
                                           "libary function for absolute path"));
    }
    answered = false;
    return nullptr;
}

void* retryLoad(const String& name, bool isRelative, LibraryLoadSystem& system)
{
    std::vector<String> entries;
    String pathValue;
    // A missing or empty Path only warns here; entries stays empty, which ends a relative retry at
    // once and skips the final attempt.
    if (system.getPathVariable(pathValue)) {
        entries = splitPathVariable(pathValue);
        if (entries.empty())
            logLine(LogSeverity::Warning, String("Path environment variable is empty"));
    } else {
        logLine(LogSeverity::Warning,
                String("Path variable not set in order to search for relative library to load"));
    }

    if (isRelative) {
        if (entries.empty())
            return nullptr;
        std::vector<String> candidates = findLibraryOnPath(entries, name, system);
        if (candidates.empty()) {
            StringBuilder text;
            text << "Library \"" << name << "\" to load not found on Path: " << pathValue;
            logLine(LogSeverity::Error, text.toString());
        }
        // Each candidate is tried as an absolute path, then again with every Path entry added as a
        // search directory; the first non-null handle wins, in Path order.
        for (const String& candidate : candidates) {
            StringBuilder trying;
            trying << "Trying absolute path to library to load " << candidate << "...";
            logLine(LogSeverity::Info, trying.toString());
            if (void* handle = system.load(candidate))
                return handle;
            StringBuilder failed;
            failed << "Error loading library with absolute path " << candidate << ": "
                   << system.lastErrorText();
            logLine(LogSeverity::Error, failed.toString());
            void* handle = loadLibraryWithPathDirectories(
                entries, system, [&] { return system.load(candidate); });
            if (handle != nullptr)
                return handle;
        }
    } else {
        bool answered = false;
        void* handle = retryAbsolutePath(name, system, answered);
        if (answered)
            return handle;
    }

    // Reached when every candidate failed, none was found, or the absolute-path repair did not
    // answer: the name itself is loaded once more with the Path directories added.
    if (entries.empty())
        return nullptr;
    return loadLibraryWithPathDirectories(entries, system, [&] { return system.load(name); });
}

}  // namespace

void* loadLibraryOverride(const String& name, bool isRelative, LibraryLoadSystem& system)
{
    // Only a null from the system's own load leads to the retries; its error is logged first,
    // while lastErrorText still belongs to that load.
    if (void* handle = system.load(name))
        return handle;
    {
        StringBuilder text;
        text << "Error loading library with name " << name << ": " << system.lastErrorText();
        logLine(LogSeverity::Error, text.toString());
    }
    try {
        return retryLoad(name, isRelative, system);
    } catch (const base::core::Exception& failure) {
        StringBuilder text;
        text << "Exception occurred while overridding load libary function: "
             << failure.getMessage();
        logLine(LogSeverity::Error, text.toString());
    } catch (const std::exception& failure) {
        StringBuilder text;
        text << "std::exception occurred while overridding load libary function: "
             << failure.what();
        logLine(LogSeverity::Error, text.toString());
    } catch (...) {
        logLine(LogSeverity::Error,
                String("Unknown exception occurred while overridding load libary function"));
    }
    return nullptr;
}

}  // namespace load_library_hooks
