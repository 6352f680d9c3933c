#pragma once
// FileSystemCalls: the operating-system calls behind LocalFileSystem and the
// file streams, as one narrow seam. The neutral classes keep the tree logic
// and the messages; each call here does one system operation on a native
// path or file handle and returns 0 or the system's error number, captured
// right at the failing call (errorText turns it into the system's text).
//
// Native paths and names are Strings; the calls turn them into the system's
// bytes with FileNameEncoding, and names read from the system back the same
// way, so a listed name always reaches the entry it was listed for. A text
// that has no byte form fails the call (EILSEQ, or EINVAL for a code point 0)
// without reaching the system.
//
// The directory calls walk a tree relative to open directories and never
// follow a link below the directory opened first, so an entry swapped for a
// link while the walk runs cannot lead it outside the tree.
//
// Tests can make any call fail with a chosen error number (injectFailure):
// the tests run as root, where permissions alone cannot make a call fail.
//
// Threads: every call may be made from any thread. Injected failures are
// process-wide and meant for single-threaded test bodies.
#include <cstdint>
#include <vector>

#include "base/core/String.h"

namespace base::core {

class FileSystemCalls {
public:
    FileSystemCalls() = delete;

    using FileHandle = std::intptr_t;
    static constexpr FileHandle kNoFile = -1;
    using DirectoryHandle = std::intptr_t;
    static constexpr DirectoryHandle kNoDirectory = -1;

    enum class Call : int {
        Status,
        CreateDirectory,
        RemoveFile,
        RemoveDirectory,
        ListDirectory,
        CurrentDirectory,
        TruncateOpen,
        Truncate,
        TruncateClose,
        OpenForReading,
        OpenForWriting,
        Read,
        Write,
        Seek,
        Size,
        Sync,
        Close,
        OpenDirectory,
        Count
    };

    enum class EntryType { Missing, File, Directory, SymbolicLink, Other };

    struct EntryStatus {
        EntryType type = EntryType::Missing;
        std::int64_t size = 0;
        // Together they name the entry itself, whichever path (or link) reached it: a walk
        // that follows links remembers them to enter each directory once.
        std::uint64_t device = 0;
        std::uint64_t fileId = 0;
    };

    enum class SeekOrigin { Begin, Current, End };

    // The error of openForReading for an entry that is neither a regular file
    // nor a directory (a FIFO, a device, a socket); no system error number
    // says so, and errorText gives "Not a regular file".
    static constexpr int kNotARegularFile = -2;

    // The error number of an existing entry met by createDirectory.
    static bool isAlreadyExists(int error);
    // The error numbers of opening a directory that is no directory, or a
    // link where links are not followed.
    static bool isNotADirectory(int error);
    // The error number of a path that names nothing.
    static bool isMissing(int error);
    // The error of an entry that is no regular file (kNotARegularFile).
    static bool isNotRegularFile(int error);

    // followLinks false answers for a symbolic link itself (SymbolicLink).
    static int status(const String& native, bool followLinks, EntryStatus& result);
    static int createDirectory(const String& native);
    static int removeFile(const String& native);
    static int removeDirectory(const String& native);
    // Appends the entry names except "." and ".." in the order the system gives them.
    static int listDirectory(const String& native, std::vector<String>& names);
    static int currentDirectory(String& result);

    // Opens a directory for the walk (OpenDirectory). followLink false
    // refuses a link as the last component (isNotADirectory).
    static int openDirectory(const String& native, bool followLink, DirectoryHandle& handle);
    // Opens the directory `name` inside an open one, never following a link
    // (OpenDirectory). Here and below, a name that would leave the directory
    // ("", ".", "..", or one holding '/') fails with EINVAL.
    static int openChildDirectory(DirectoryHandle parent, const String& name, DirectoryHandle& handle);
    // As the path form of listDirectory, for an open directory (ListDirectory).
    static int listDirectory(DirectoryHandle directory, std::vector<String>& names);
    // The status of the entry `name` itself; a link is SymbolicLink (Status).
    static int childStatus(DirectoryHandle parent, const String& name, EntryStatus& result);
    // Removes the non-directory entry `name` (RemoveFile) or the empty
    // directory `name` (RemoveDirectory) of an open directory.
    static int removeChildFile(DirectoryHandle parent, const String& name);
    static int removeChildDirectory(DirectoryHandle parent, const String& name);
    static void closeDirectory(DirectoryHandle directory);

    // How long an open of a regular file waits for another process to give up its lease on the
    // file (openForReading, openForWriting, truncate). Such an open fails with EAGAIN at once,
    // since it never blocks, and is tried again until then. 46 s: the kernel's default
    // lease-break time (/proc/sys/fs/lease-break-time, 45 s) and one second more. By then the
    // kernel has taken the lease from a holder that did not give it up, so the open succeeds
    // where a blocking open would have waited as long and succeeded too; only a system set to a
    // longer break time fails (EAGAIN) after the wait instead of waiting on.
    static constexpr std::int64_t kLeaseBreakWaitMilliseconds = 46000;

    // Cuts an existing file (never waiting for a FIFO's reader, waiting for a lease as above);
    // `failedCall` names the step that failed (TruncateOpen, Truncate or TruncateClose).
    static int truncate(const String& native, std::int64_t length, Call& failedCall);

    // Opens a regular file for reading, following links. It never waits for
    // anything but a lease (above): a FIFO, device or socket fails with
    // kNotARegularFile, a directory with EISDIR. The handle is close-on-exec
    // and blocking.
    static int openForReading(const String& native, FileHandle& handle);
    // Creates the file when missing; append keeps it and makes every write go
    // to the end of the file at that moment, otherwise the file is emptied.
    // It never waits for anything but a lease (above): a FIFO without a
    // reader fails with ENXIO.
    static int openForWriting(const String& native, bool append, FileHandle& handle);
    static int read(FileHandle handle, void* buffer, std::uint64_t count, std::uint64_t& got);
    // One system write; `written` may be below count.
    static int write(FileHandle handle, const void* bytes, std::uint64_t count,
                     std::uint64_t& written);
    static int seek(FileHandle handle, std::int64_t offset, SeekOrigin origin,
                    std::uint64_t& position);
    static int size(FileHandle handle, std::uint64_t& size);
    static int sync(FileHandle handle);
    static int close(FileHandle handle);

    // The system's text for an error number.
    static String errorText(int error);

    // Test seam: the next `times` uses of `call` fail with `error` without
    // reaching the system.
    static void injectFailure(Call call, int error, int times = 1);
    static void clearInjectedFailures();
    // Test seam: the lease wait above (kLeaseBreakWaitMilliseconds when never set), so that a
    // test can see a lease that is never given up end the wait without taking 46 s.
    static void setLeaseBreakWait(std::int64_t milliseconds);
};

}  // namespace base::core
