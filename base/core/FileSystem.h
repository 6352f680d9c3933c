#pragma once
// FileSystem: a tree of files and directories addressed by Path values, below
// an empty root. LocalFileSystem is the one implementation (the machine's own
// disks); callers use LocalFileSystem::instance.
//
// Failures are IOException. Questions (exists, isFile, isDirectory,
// getNativePath) never throw; a null TextEncoding means UTF-8.
//
// Threads: any thread may call any operation; the implementation keeps no
// state, so two threads meet only in the operating system.
#include <vector>

#include "base/core/Object.h"
#include "base/core/Path.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"

namespace base::core {

class InputStream;
class OutputStream;
class TextEncoding;

class FileSystem : public Object {
public:
    // Appends the names of the directory's entries.
    virtual void list(const Path& path, std::vector<String>& names) = 0;
    virtual std::vector<String> list(const Path& path) = 0;
    // The entries' full paths.
    virtual std::vector<Path> listPaths(const Path& path) = 0;
    virtual void listPaths(const Path& path, std::vector<Path>& paths) = 0;
    virtual bool exists(const Path& path) = 0;
    virtual bool isFile(const Path& path) = 0;
    virtual void deleteFile(const Path& path) = 0;
    virtual int64_t getLength(const Path& path) = 0;
    virtual bool isDirectory(const Path& path) = 0;
    virtual void createDirectory(const Path& path) = 0;
    virtual void createDirectories(const Path& path) = 0;
    // The directory must be empty.
    virtual void deleteDirectory(const Path& path) = 0;
    // Deletes everything it can and reports every failure in one IOException.
    virtual void deleteRecursively(const Path& path) = 0;
    virtual void deleteContents(const Path& path) = 0;
    virtual void copyFile(const Path& source, const Path& target) = 0;
    // The empty String when the path has no native form.
    virtual String getNativePath(const Path& path) = 0;
    virtual SmartPtr<InputStream> createInputStream(const Path& path, const TextEncoding* encoding) = 0;
    // Creates the parent directories, then creates or empties the file.
    virtual SmartPtr<OutputStream> createOutputStream(const Path& path, const TextEncoding* encoding) = 0;
    virtual void writeTextFile(const Path& path, const String& text, const TextEncoding* encoding) = 0;
};

}  // namespace base::core
