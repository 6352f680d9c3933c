#pragma once

// FileReplacement: replaces a file on disk only once its new content is complete. The new bytes
// go to a temporary file beside the target (same folder, so the final step is a rename within
// one file system); commit() puts it in place of the target in one step. Until then the old
// file stays as it was, and a replacement that is dropped without commit removes its temporary
// file. Readers see either the old file or the whole new one, never a half-written file.
//
// A target that is a symbolic link keeps being one: the file it leads to is the one replaced
// (its folder holds the temporary file), also when that file does not exist yet (each link's
// text read relative to the link's folder, at most 40 links).
//
// The temporary file is owner-only while it is written; commit gives it the permissions of the
// file it replaces (a new file those the umask gives) just before the rename.
//
// The temporary file is created exclusively (never an entry that exists, never through a
// link someone placed there), under a name that holds the target's name and a random part.
//
// Ownership: a plain object on the caller's stack. Threads: one thread at a time.

#include "base/core/String.h"

class FileReplacement
{
public:
    // Creates the empty temporary file beside target; IOException when that fails.
    explicit FileReplacement(const base::core::String& target);
    // Removes the temporary file unless committed (failures are ignored: nothing to tell).
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // The temporary file to write (the caller opens, writes, flushes and closes it).
    const base::core::String& getTemporaryPath() const { return temporaryPath; }
    const base::core::String& getTargetPath() const { return targetPath; }
    // Moves the temporary file over the target; IOException when that fails (the temporary
    // file is then removed by the destructor and the target is unchanged).
    void commit();

private:
    // Platform calls (platform/<os>/FileReplacementCalls.cpp): 0 or the system's error number.
    // Creates native exclusively, readable and writable by its owner only.
    static int createExclusive(const base::core::String& native);
    // Gives native the permissions of modelFile, or those of a new file when modelFile is
    // missing; never through a link.
    static int giveModeOf(const base::core::String& native, const base::core::String& modelFile);
    static int renameOver(const base::core::String& from, const base::core::String& to);
    static uint64_t randomBits();
    // The file a path leads to: links followed, also to a file not made yet; the path itself
    // when it is no link and names nothing yet. ELOOP for a cycle of links.
    static int resolveTarget(const base::core::String& native, base::core::String& resolved);

    base::core::String targetPath;
    base::core::String temporaryPath;
    bool committed = false;
};
