#include "base/core/LocalFileSystem.h"

#include "base/core/EndianMode.h"
#include "base/core/Exception.h"
#include "base/core/FileInputStream.h"
#include "base/core/FileOutputStream.h"
#include "base/core/NativePath.h"
#include "base/core/OutputStream.h"
#include "base/core/StringBuilder.h"
#include "base/core/platform/FileSystemCalls.h"

namespace base::core {

namespace {

using Calls = FileSystemCalls;

constexpr uint64_t kFileBufferSize = 4096;
constexpr uint64_t kCopyChunkSize = 1024;

bool isSpecial(const Path& path) {
    const String& text = path.getText();
    return text.compare("Drives") == 0 || text.compare("Network") == 0;
}

[[noreturn]] void throwIO(StringBuilder& message) { throw IOException(message.toString()); }

// fixed + native + ": " + the system's text for error
[[noreturn]] void throwSystemError(const char* fixed, const String& native, int error) {
    StringBuilder message(fixed);
    message << native << ": " << Calls::errorText(error);
    throwIO(message);
}

// The status of the entry behind a path, or Missing when the path has no native form.
Calls::EntryStatus statusOf(const Path& path, bool followLinks) {
    Calls::EntryStatus status;
    String native;
    try {
        native = LocalFileSystem::toNativePath(path.getText());
    } catch (const IOException&) {
        return status;
    }
    Calls::status(native, followLinks, status);
    return status;
}

void addErrorLine(StringBuilder& errors, const char* fixed, const Path& path, const Exception& failure) {
    if (errors.length() > 0) errors << "\n";
    errors << fixed << path.getText() << ": " << failure.getMessage();
}

// The native form of a file to open as a stream. The special paths are directories of the tree
// alone, whatever their native form; they and paths without a native form fail with
// fixed + the path.
String streamNativePath(const Path& path, const char* fixed) {
    if (!isSpecial(path)) {
        try {
            return LocalFileSystem::toNativePath(path.getText());
        } catch (const IOException&) {
        }
    }
    StringBuilder message(fixed);
    message << path.getText();
    throwIO(message);
}

// The native form of a directory to list; a path without one fails with the
// text of its listing pattern, as the enumeration names it.
String listingNativePath(const Path& path) {
    try {
        return LocalFileSystem::toNativePath(path.getText());
    } catch (const IOException&) {
        StringBuilder pattern(path.getText());
        pattern << "\\*.*";
        LocalFileSystem::toNativePath(pattern.toString());
        throw;
    }
}

// The native path of the entry `name` inside the directory `native`.
String childNative(const String& native, const String& name) {
    StringBuilder text(native);
    if (native.isNull() || native.charAt(native.length() - 1) != '/') text << "/";
    text << name;
    return text.toString();
}

// The failure line of a removal, naming the tree path and, as deleteFile and
// deleteDirectory do, the native path and the system's text.
void addRemovalError(StringBuilder& errors, const char* fixed, const Path& path, const String& native, int error) {
    StringBuilder message(fixed);
    message << native << ": " << Calls::errorText(error);
    addErrorLine(errors, fixed, path, IOException(message.toString()));
}

// The line of a directory whose entries cannot be read: the deletion must not
// report success for contents it never saw.
void addListingError(StringBuilder& errors, const Path& path, const String& native, int error) {
    StringBuilder message(native);
    message << ": " << Calls::errorText(error);
    addErrorLine(errors, "Could not list contentns of ", path, IOException(message.toString()));
}

// Directories nested deeper than this below the one being emptied are left
// with a failure line: every level holds a descriptor open until it is empty.
constexpr std::size_t kMaxDeletionDepth = 128;

// Empties the open directory `top` (tree path `path`, native path `native`)
// and closes it. The walk goes through descriptors: each directory is entered
// with openat(O_NOFOLLOW) from its parent's descriptor and its entries are
// removed relative to its own, so an entry swapped for a link at any moment
// is at most removed itself and never leads the deletion outside the tree.
// Iterative, so a deep tree cannot overflow the stack. Every failure adds a
// line and the work goes on; a directory whose contents failed is kept.
bool emptyOpenDirectory(Calls::DirectoryHandle top, const Path& path, const String& native, StringBuilder& errors) {
    struct Level {
        Calls::DirectoryHandle handle;
        Path path;
        String native;
        String name;  // in the parent level
        std::vector<String> names;
        std::size_t next = 0;
        bool ok = true;
    };
    std::vector<Level> levels;
    // Closes what is still open when an exception (no memory) ends the walk early.
    struct CloseOnExit {
        std::vector<Level>& levels;
        ~CloseOnExit() {
            for (const Level& level : levels) Calls::closeDirectory(level.handle);
        }
    } closeOnExit{levels};
    const auto enter = [&levels, &errors](Calls::DirectoryHandle handle, const Path& levelPath,
                                          const String& levelNative, const String& name) {
        try {
            levels.push_back(Level{handle, levelPath, levelNative, name, {}, 0, true});
        } catch (...) {
            Calls::closeDirectory(handle);
            throw;
        }
        // What was read before a failure is still deleted; the directory itself is kept.
        Level& level = levels.back();
        if (int error = Calls::listDirectory(handle, level.names)) {
            addListingError(errors, levelPath, levelNative, error);
            level.ok = false;
        }
    };
    enter(top, path, native, String());

    for (;;) {
        Level& level = levels.back();
        if (level.next == level.names.size()) {
            Level done = std::move(level);
            levels.pop_back();
            Calls::closeDirectory(done.handle);
            if (levels.empty()) return done.ok;
            Level& parent = levels.back();
            if (!done.ok) {
                parent.ok = false;
            } else if (int error = Calls::removeChildDirectory(parent.handle, done.name)) {
                addRemovalError(errors, "Could not delete directory ", done.path, done.native, error);
                parent.ok = false;
            }
            continue;
        }
        const String name = level.names[level.next++];
        Path childPath = level.path;
        childPath.appendChild(name);
        const String childPathNative = childNative(level.native, name);

        // Decided without following links: a link to a directory is removed
        // itself, and the directory it points to is left alone.
        Calls::EntryStatus status;
        Calls::childStatus(level.handle, name, status);
        if (status.type == Calls::EntryType::Directory) {
            if (levels.size() > kMaxDeletionDepth) {
                StringBuilder message("Directory nesting deeper than ");
                message << static_cast<int32_t>(kMaxDeletionDepth) << " levels below " << path.getText();
                addErrorLine(errors, "Could not delete directory ", childPath, IOException(message.toString()));
                level.ok = false;
                continue;
            }
            Calls::DirectoryHandle child = Calls::kNoDirectory;
            const int error = Calls::openChildDirectory(level.handle, name, child);
            if (error == 0) {
                enter(child, childPath, childPathNative, name);
                continue;
            }
            if (!Calls::isNotADirectory(error)) {
                if (!Calls::isMissing(error)) {
                    addListingError(errors, childPath, childPathNative, error);
                    level.ok = false;
                }
                continue;
            }
            // Replaced by a link or a file since its status was read: removed as a file.
        }
        if (int error = Calls::removeChildFile(level.handle, name)) {
            addRemovalError(errors, "Could not delete file ", childPath, childPathNative, error);
            level.ok = false;
        }
    }
}

// Empties the directory at `path`; followLink says whether a link named by
// the path itself is followed. A path that names nothing or no directory has
// nothing to empty; any other failure to open it is a failure line.
bool emptyDirectory(const Path& path, bool followLink, StringBuilder& errors) {
    String native;
    try {
        native = listingNativePath(path);
    } catch (const Exception& failure) {
        addErrorLine(errors, "Could not list contentns of ", path, failure);
        return false;
    }
    Calls::DirectoryHandle top = Calls::kNoDirectory;
    if (int error = Calls::openDirectory(native, followLink, top)) {
        if (Calls::isMissing(error) || Calls::isNotADirectory(error)) return true;
        addListingError(errors, path, native, error);
        return false;
    }
    return emptyOpenDirectory(top, path, native, errors);
}

}  // namespace

LocalFileSystem LocalFileSystem::instance;

LocalFileSystem::LocalFileSystem() {
    // The one instance is never released by a SmartPtr: it lives until exit.
    incrementRefCount();
}

String LocalFileSystem::toNativePath(const String& pathText) { return NativePath::toNative(pathText); }

Path LocalFileSystem::fromNativePath(const String& native) { return NativePath::fromNative(native); }

void LocalFileSystem::list(const Path& path, std::vector<String>& names) {
    if (path.isEmpty()) {
        names.emplace_back("Drives");
        names.emplace_back("Network");
        return;
    }
    if (isSpecial(path)) return;
    const String native = listingNativePath(path);
    // A directory that cannot be enumerated (missing, a file, no access) lists nothing.
    std::vector<String> found;
    if (Calls::listDirectory(native, found) != 0 && found.empty()) return;
    names.insert(names.end(), found.begin(), found.end());
}

std::vector<String> LocalFileSystem::list(const Path& path) {
    std::vector<String> names;
    list(path, names);
    return names;
}

std::vector<Path> LocalFileSystem::listPaths(const Path& path) {
    std::vector<Path> paths;
    listPaths(path, paths);
    return paths;
}

void LocalFileSystem::listPaths(const Path& path, std::vector<Path>& paths) {
    for (const String& name : list(path)) {
        Path child = path;
        child.appendChild(name);
        paths.push_back(child);
    }
}

bool LocalFileSystem::exists(const Path& path) {
    if (path.isEmpty() || isSpecial(path)) return true;
    return statusOf(path, true).type != Calls::EntryType::Missing;
}

bool LocalFileSystem::isFile(const Path& path) {
    if (path.isEmpty() || isSpecial(path)) return false;
    return statusOf(path, true).type == Calls::EntryType::File;
}

bool LocalFileSystem::isDirectory(const Path& path) {
    if (path.isEmpty() || isSpecial(path)) return true;
    return statusOf(path, true).type == Calls::EntryType::Directory;
}

int64_t LocalFileSystem::getLength(const Path& path) {
    if (path.isEmpty() || isSpecial(path)) {
        StringBuilder message("Cannot get file length for path");
        message << path.getText();
        throwIO(message);
    }
    const String native = toNativePath(path.getText());
    Calls::EntryStatus status;
    if (int error = Calls::status(native, true, status)) {
        throwSystemError("Could not determine size of file ", native, error);
    }
    return status.size;
}

void LocalFileSystem::createDirectory(const Path& path) {
    if (path.isEmpty() || isSpecial(path)) return;
    const String native = toNativePath(path.getText());
    const int error = Calls::createDirectory(native);
    if (error == 0) return;
    if (Calls::isAlreadyExists(error) && isDirectory(path)) return;
    throwSystemError("Could not create directory ", native, error);
}

void LocalFileSystem::createDirectories(const Path& path) {
    if (path.isEmpty() || isDirectory(path)) return;
    Path parent = path;
    parent.removeLastComponent();
    createDirectories(parent);
    createDirectory(path);
}

void LocalFileSystem::deleteFile(const Path& path) {
    if (path.isEmpty()) throw IOException(String("Cannot delete root of file system"));
    if (isSpecial(path)) {
        StringBuilder message("Cannot delete special path ");
        message << path.getText();
        throwIO(message);
    }
    const String native = toNativePath(path.getText());
    if (int error = Calls::removeFile(native)) throwSystemError("Could not delete file ", native, error);
}

void LocalFileSystem::deleteDirectory(const Path& path) {
    if (path.isEmpty()) throw IOException(String("Cannot delete root of file system"));
    if (isSpecial(path)) {
        StringBuilder message("Cannot delete special path ");
        message << path.getText();
        throwIO(message);
    }
    const String native = toNativePath(path.getText());
    if (int error = Calls::removeDirectory(native)) {
        throwSystemError("Could not delete directory ", native, error);
    }
}

bool LocalFileSystem::deleteContents(const Path& path, StringBuilder& errors) {
    if (path.isEmpty()) {
        // The root's children are the special paths, directories of the tree
        // whatever their native form; removing them fails with its line.
        bool ok = true;
        for (const String& name : list(path)) {
            if (!deleteRecursively(Path(name), errors)) ok = false;
        }
        return ok;
    }
    if (isSpecial(path)) return true;
    // The directory named here is the caller's: a link in its place is
    // followed, as listing it does. Nothing below it is.
    return emptyDirectory(path, true, errors);
}

bool LocalFileSystem::deleteRecursively(const Path& path, StringBuilder& errors) {
    const bool plain = !path.isEmpty() && !isSpecial(path);
    if (plain && statusOf(path, false).type == Calls::EntryType::SymbolicLink) {
        // A link named directly is removed itself; its target stays.
        try {
            deleteFile(path);
            return true;
        } catch (const Exception& failure) {
            addErrorLine(errors, "Could not delete file ", path, failure);
            return false;
        }
    }
    // Opened without following a link: a link swapped in since the check
    // above lists nothing, and removing it as a directory then fails.
    if (!(plain ? emptyDirectory(path, false, errors) : deleteContents(path, errors))) return false;
    try {
        deleteDirectory(path);
    } catch (const Exception& failure) {
        addErrorLine(errors, "Could not delete directory ", path, failure);
        return false;
    }
    return true;
}

void LocalFileSystem::deleteRecursively(const Path& path) {
    StringBuilder errors;
    if (!deleteRecursively(path, errors)) throwIO(errors);
}

void LocalFileSystem::deleteContents(const Path& path) {
    StringBuilder errors;
    if (!deleteContents(path, errors)) throwIO(errors);
}

void LocalFileSystem::copyFile(const Path& source, const Path& target) {
    if (!target.isEmpty()) {
        Path parent = target;
        parent.removeLastComponent();
        createDirectories(parent);
    }
    SmartPtr<InputStream> in = createInputStream(source, nullptr);
    SmartPtr<OutputStream> out = createOutputStream(target, nullptr);
    uint8_t buffer[kCopyChunkSize];
    for (;;) {
        const uint64_t got = in->read(buffer, sizeof buffer);
        if (got == 0) break;
        out->write(buffer, got);
    }
    out->close();
    in->close();
}

String LocalFileSystem::getNativePath(const Path& path) {
    if (path.isEmpty() || isSpecial(path)) return String();
    try {
        return toNativePath(path.getText());
    } catch (const IOException&) {
        return String();
    }
}

SmartPtr<InputStream> LocalFileSystem::createInputStream(const Path& path, const TextEncoding* encoding) {
    if (path.isEmpty()) throw IOException(String("Cannot create input stream for file system root"));
    const String native = streamNativePath(path, "Cannot create input stream for path ");
    return SmartPtr<InputStream>(new FileInputStream(native, encoding));
}

SmartPtr<OutputStream> LocalFileSystem::createOutputStream(const Path& path, const TextEncoding* encoding) {
    if (path.isEmpty()) throw IOException(String("Cannot create output stream for file system root"));
    const String native = streamNativePath(path, "Cannot create output stream for path ");
    Path parent = path;
    parent.removeLastComponent();
    createDirectories(parent);
    return FileOutputStream::create(native, false, encoding, kFileBufferSize, BigEndian);
}

void LocalFileSystem::writeTextFile(const Path& path, const String& text, const TextEncoding* encoding) {
    SmartPtr<OutputStream> out = createOutputStream(path, encoding);
    out->print(text);
    out->close();
}

String LocalFileSystem::getCurrentDirectory() {
    String directory;
    if (Calls::currentDirectory(directory) != 0) {
        throw IOException(String("Could not determine the current working directory"));
    }
    return directory;
}

void LocalFileSystem::truncateFile(const String& native, int64_t length) {
    Calls::Call failedCall = Calls::Call::TruncateOpen;
    const int error = Calls::truncate(native, length, failedCall);
    if (error == 0) return;
    // The step names are those of the handle calls the messages were made for:
    // positioning (a negative length here), cutting, closing.
    const char* fixed = "Could not truncate file: ";
    if (failedCall == Calls::Call::Truncate) {
        fixed = length < 0 ? "Could not truncate file as SetFilePointer failed: "
                           : "Could not truncate file as SetEndOfFile failed: ";
    } else if (failedCall == Calls::Call::TruncateClose) {
        fixed = "Could not truncate file as CloseHandle failed: ";
    }
    StringBuilder message(fixed);
    message << Calls::errorText(error);
    throwIO(message);
}

}  // namespace base::core
