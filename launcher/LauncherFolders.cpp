/*
 * Works out the launcher's settings, log and temporary folders as base-library paths and creates
 * them. A test-bot name is added to the folder names so that test runs do not share folders with
 * ordinary use. prepareTemporaryFolder is the only code here that deletes, and it deletes only
 * after checking that its folder lies directly inside the user's temporary folder and is not a
 * link.
 */
#include "launcher/LauncherFolders.h"

#include "base/core/Exception.h"
#include "base/core/LocalFileSystem.h"
#include "base/core/Log.h"
#include "base/core/StringBuilder.h"
#include "base/core/System.h"
#include "launcher/LauncherPlatform.h"
#include "launcher/LauncherSupport.h"

namespace zelvor::launcher {

using base::core::LocalFileSystem;
using base::core::Path;
using base::core::String;
using base::core::StringBuilder;

String nativePathOf(const Path& path)
{
    return LocalFileSystem::instance.getNativePath(path);
}

Path getSettingsFolder(const String& testBotName)
{
    StringBuilder native;
    // The bot name is joined without a separator, so bot "A" gets a sibling of the ordinary
    // settings folder, not a child of it.
    native << LauncherPlatform::getLocalAppDataFolder() << LauncherPlatform::NATIVE_SEPARATOR
           << "Zelvor Studio" << testBotName;
    return LocalFileSystem::fromNativePath(native.toString());
}

Path getLogFolder(const String& testBotName)
{
    // Only a null name selects the ordinary case; that case shares the settings folder.
    if (testBotName.isNull()) {
        return getSettingsFolder(String());
    }
    bool found = false;
    const String logDir = base::core::System::getEnv(String("ZVTEST_LOG_DIR"), &found);
    // A blank value is treated like an unset variable.
    if (found && !logDir.isBlank()) {
        Path folder = LocalFileSystem::fromNativePath(logDir);
        folder.appendChild(testBotName);
        return folder;
    }
    logWarning(String("ZVTEST_LOG_DIR environment variable not set when running tests"));
    Path folder = getSettingsFolder(testBotName);
    folder.appendChild(String("log"));
    return folder;
}

namespace {

void logCannotUse(const Path& path)
{
    StringBuilder message;
    message << "Cannot use custom temporary directory path " << path.getText()
            << " using Java default temporary directory instead";
    base::core::logError(message.toString());
}

} // namespace

std::optional<Path> prepareTemporaryFolder(const String& testBotName)
{
    String temporaryRoot;
    try {
        temporaryRoot = LauncherPlatform::getTemporaryFolder();
    } catch (const base::core::Exception& e) {
        // A TMPDIR whose bytes are not UTF-8 names no folder that could be handed to the VM as
        // text; like any other unusable folder it must not stop the start.
        StringBuilder message;
        message << "Cannot use the user's temporary folder: " << e.getMessage();
        base::core::logError(message.toString());
        return std::nullopt;
    }
    // A null result from the platform means no usable user temporary folder, so the VM keeps its
    // default.
    if (temporaryRoot.isNull()) {
        return std::nullopt;
    }
    StringBuilder native;
    // The root already ends with the separator, so this names a direct child. For example,
    // "/tmp/zelvor-1000/" with bot "A" gives "/tmp/zelvor-1000/zelvor-A".
    native << temporaryRoot << "zelvor";
    if (!testBotName.isNull()) {
        native << "-" << testBotName;
    }
    const Path folder = LocalFileSystem::fromNativePath(native.toString());
    const String nativeFolder = nativePathOf(folder);

    // The contents are deleted at every start, so the folder must be exactly one level below
    // the user's own temporary folder: a test-bot name holding separators or ".." could
    // otherwise point the deletion anywhere.
    Path parent = folder;
    parent.removeLastComponent();
    // For example, bot "../x" gives ".../zelvor-../x", whose parent ".../zelvor-.." is not the
    // root, so it is rejected. A path with no native form is rejected as well.
    if (nativeFolder.isNull() || parent != LocalFileSystem::fromNativePath(temporaryRoot)) {
        StringBuilder message;
        message << "The temporary directory path " << folder.getText()
                << " does not lie directly in the user's temporary folder " << temporaryRoot;
        base::core::logError(message.toString());
        logCannotUse(folder);
        return std::nullopt;
    }
    // Only this user can write in the temporary folder, so a link here is stale or made by
    // hand; neither its target nor the link is ours to clear.
    if (LauncherPlatform::isSymbolicLink(nativeFolder)) {
        StringBuilder message;
        message << "The temporary directory path " << folder.getText() << " is a symbolic link";
        base::core::logError(message.toString());
        logCannotUse(folder);
        return std::nullopt;
    }

    // An existing folder is emptied and reused. Deletion errors are only logged, so leftovers may
    // remain in the returned folder.
    if (LocalFileSystem::instance.isDirectory(folder)) {
        StringBuilder message;
        message << "Deleting previous temporary directory contents: " << nativeFolder;
        logInfo(message.toString());
        try {
            LocalFileSystem::instance.deleteContents(folder);
        } catch (const base::core::IOException& e) {
            StringBuilder message;
            message << "Error deleting temporary directory path: " << folder.getText() << " :"
                    << e.getMessage();
            base::core::logError(message.toString());
        }
        return folder;
    }

    StringBuilder creating;
    creating << "Creating temporary directory " << nativeFolder;
    logInfo(creating.toString());
    try {
        // Missing parents are created too. A failure here, unlike a deletion failure, means the
        // folder is not used.
        LocalFileSystem::instance.createDirectories(folder);
    } catch (const base::core::IOException& e) {
        StringBuilder message;
        message << "Error creating temporary directory path: " << folder.getText() << " :"
                << e.getMessage();
        base::core::logError(message.toString());
        logCannotUse(folder);
        return std::nullopt;
    }
    return folder;
}

void ensureApplicationFolder(const Path& path, ApplicationFolderKind kind)
{
    // The kind only changes the wording of the log line; creation is the same for both kinds.
    const char* name = kind == ApplicationFolderKind::Settings ? "settings" : "log";
    StringBuilder message;
    if (LocalFileSystem::instance.isDirectory(path)) {
        message << "Using application " << name << " folder: " << nativePathOf(path);
        logInfo(message.toString());
        return;
    }
    message << "Creating application " << name << " folder: " << nativePathOf(path);
    logInfo(message.toString());
    LocalFileSystem::instance.createDirectories(path);
}

} // namespace zelvor::launcher
