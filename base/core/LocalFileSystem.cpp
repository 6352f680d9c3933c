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
    String native;
    try {
        native = toNativePath(path.getText());
    } catch (const IOException&) {
        // Report the failure for the listing pattern, as the enumeration names it.
        StringBuilder pattern(path.getText());
        pattern << "\\*.*";
        toNativePath(pattern.toString());
        throw;
    }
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
    std::vector<Path> children;
    try {
        listPaths(path, children);
    } catch (const Exception& failure) {
        addErrorLine(errors, "Could not list contentns of ", path, failure);
        return false;
    }
    bool ok = true;
    for (const Path& child : children) {
        // Decided without following links: a link to a directory is removed
        // itself, and the directory it points to is left alone. The special
        // paths are directories of the tree whatever their native form.
        if (isSpecial(child) || statusOf(child, false).type == Calls::EntryType::Directory) {
            if (!deleteRecursively(child, errors)) ok = false;
            continue;
        }
        try {
            deleteFile(child);
        } catch (const Exception& failure) {
            addErrorLine(errors, "Could not delete file ", child, failure);
            ok = false;
        }
    }
    return ok;
}

bool LocalFileSystem::deleteRecursively(const Path& path, StringBuilder& errors) {
    if (statusOf(path, false).type == Calls::EntryType::SymbolicLink) {
        // A link named directly is removed itself; its target stays.
        try {
            deleteFile(path);
            return true;
        } catch (const Exception& failure) {
            addErrorLine(errors, "Could not delete file ", path, failure);
            return false;
        }
    }
    if (!deleteContents(path, errors)) return false;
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
