#pragma once
// LocalFileSystem: the machine's own files as one FileSystem tree.
//
// The root has exactly two children, "Drives" and "Network"; they exist, are
// directories and list nothing; creating them does nothing, deleting or
// opening them fails. Below them the tree maps to native paths through
// NativePath (on POSIX systems Drives/a/b is /a/b; there is no network form).
//
// One instance exists, LocalFileSystem::instance, for the whole process; it
// keeps no state. Files come out big-endian with a 4,096-byte write buffer.
//
// Threads: any thread may call any operation.
#include <cstdint>

#include "base/core/FileSystem.h"

namespace base::core {

class StringBuilder;

class LocalFileSystem final : public FileSystem {
public:
    static LocalFileSystem instance;

    void list(const Path& path, std::vector<String>& names) override;
    std::vector<String> list(const Path& path) override;
    std::vector<Path> listPaths(const Path& path) override;
    void listPaths(const Path& path, std::vector<Path>& paths) override;
    bool exists(const Path& path) override;
    bool isFile(const Path& path) override;
    void deleteFile(const Path& path) override;
    int64_t getLength(const Path& path) override;
    bool isDirectory(const Path& path) override;
    void createDirectory(const Path& path) override;
    void createDirectories(const Path& path) override;
    void deleteDirectory(const Path& path) override;
    void deleteRecursively(const Path& path) override;
    void deleteContents(const Path& path) override;
    void copyFile(const Path& source, const Path& target) override;
    String getNativePath(const Path& path) override;
    SmartPtr<InputStream> createInputStream(const Path& path, const TextEncoding* encoding) override;
    SmartPtr<OutputStream> createOutputStream(const Path& path, const TextEncoding* encoding) override;
    void writeTextFile(const Path& path, const String& text, const TextEncoding* encoding) override;

    // Tree path text -> native path; IOException when there is no native form.
    static String toNativePath(const String& pathText);
    // Native path -> tree path; never throws (what cannot be placed is the root).
    static Path fromNativePath(const String& native);
    static String getCurrentDirectory();
    // Cuts an existing file to length bytes.
    void truncateFile(const String& native, int64_t length);

    // The collecting forms of the tree deletions: every failure becomes one
    // line in errors, and the work goes on; true when everything succeeded.
    // Below the directory named, the walk goes through open directories and
    // never follows a link, even one swapped in while it runs (a link is
    // removed itself); deleteContents follows a link named by path itself,
    // deleteRecursively removes it. Directories nested more than 128 levels
    // below path are kept with a failure line.
    bool deleteContents(const Path& path, StringBuilder& errors);
    bool deleteRecursively(const Path& path, StringBuilder& errors);

private:
    LocalFileSystem();
};

}  // namespace base::core
