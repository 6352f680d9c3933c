#pragma once

// FileReplacement: replaces a file on disk only once its new content is complete. The new bytes
// go to a temporary file beside the target (same folder, so the final step is a rename within
// one file system); commit() puts it in place of the target in one step. Until then the old
// file stays as it was, and a replacement that is dropped without commit removes its temporary
// file. Readers see either the old file or the whole new one, never a half-written file, also
// after a crash or a power loss: commit puts the new bytes on the disk before the rename.
//
// A target that is a symbolic link keeps being one: the file it leads to is the one replaced
// (its folder holds the temporary file), also when that file does not exist yet (each link's
// text read relative to the link's folder, at most 40 links).
//
// The temporary file is created exclusively (never an entry that exists, never through a link
// someone placed there), owner-only, under a name that holds the target's name (shortened by
// whole characters where the name would exceed the file system's limit) and a random part. It
// is written through the descriptor that create returned, never opened by its name again: in a
// folder others can write to, a link put under the name meanwhile is neither followed nor put
// in place of the target (commit then fails). commit gives the file the permissions of the file
// it replaces (a new file those the umask gives) just before the rename.
//
// Ownership: a plain object on the caller's stack; it holds the temporary file's descriptor until
// commit or destruction. Threads: one thread at a time.

#include <cstdint>
#include <cstdio>

#include "base/core/EndianMode.h"
#include "base/core/OutputStream.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "base/core/platform/FileSystemCalls.h"

class FileReplacement
{
public:
    // Creates the empty temporary file beside target; IOException when that fails.
    explicit FileReplacement(const base::core::String& target);
    // Removes the temporary file unless committed, and only while its name still leads to the
    // file created (failures are ignored: nothing to tell).
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // A stream that writes the temporary file (buffered by bufferBytes, none when 0), through a
    // descriptor of the file created. The caller writes, flushes and closes it before commit.
    // IOException when no descriptor can be made.
    base::core::SmartPtr<base::core::OutputStream> openStream(uint64_t bufferBytes, base::core::EndianMode endianMode);
    // The same for a writer through the C runtime: mode "wb", or "w+b" to read back what it
    // wrote. The caller closes it before commit. Null when that fails, error set to the system's
    // error number.
    FILE* openFile(bool readBack, int& error);

    const base::core::String& getTemporaryPath() const { return temporaryPath; }
    const base::core::String& getTargetPath() const { return targetPath; }
    // Syncs the temporary file to the disk, gives it the target's permissions and moves it over
    // the target; IOException when that fails (the temporary file is then removed by the
    // destructor and the target is unchanged).
    void commit();

    // Test seam: called with the temporary file's path right after each replacement created it,
    // before anything is written (null: nothing). Process-wide, for single-threaded test bodies.
    using CreatedHook = void (*)(const base::core::String& temporaryPath);
    static void setCreatedHook(CreatedHook hook);

private:
    using FileHandle = base::core::FileSystemCalls::FileHandle;

    // Platform calls (platform/<os>/FileReplacementCalls.cpp): 0 or the system's error number.
    // The temporary file's name beside target: the target's name, shortened where the whole
    // would be longer than a name may be, then suffix.
    static base::core::String temporaryName(const base::core::String& target, const char* suffix);
    // Creates native exclusively, readable and writable by its owner only, never through a link.
    static int createExclusive(const base::core::String& native, FileHandle& handle);
    // A new descriptor of the same open file, close-on-exec.
    static int duplicate(FileHandle handle, FileHandle& copy);
    // A C-runtime file over a new descriptor of the same open file.
    static FILE* openFileOver(FileHandle handle, bool readBack, int& error);
    // Gives the open file the permissions of modelFile, or those of a new file when modelFile
    // is missing or no regular file.
    static int giveModeOf(FileHandle handle, const base::core::String& modelFile);
    // The device and file number of the open file (FileSystemCalls::EntryStatus's fields).
    static int identify(FileHandle handle, uint64_t& device, uint64_t& fileId);
    static int renameOver(const base::core::String& from, const base::core::String& to);
    static uint64_t randomBits();
    // The file a path leads to: links followed, also to a file not made yet; the path itself
    // when it is no link and names nothing yet. ELOOP for a cycle of links.
    static int resolveTarget(const base::core::String& native, base::core::String& resolved);

    // Whether the temporary name is still the file created itself (no link, no other file).
    bool temporaryNameIsOurs() const;
    void closeHandle();

    base::core::String targetPath;
    base::core::String temporaryPath;
    // The temporary file's descriptor from its create until commit closes it.
    FileHandle handle = base::core::FileSystemCalls::kNoFile;
    uint64_t createdDevice = 0;
    uint64_t createdFileId = 0;
    bool committed = false;
};
