#pragma once
// FileStreamWithCloseMethod: the IBStream over a C runtime file that preset files are read and
// written through (the SDK's PresetFile does the format; this is only the byte stream). Unlike
// the SDK's own FileStream it can be closed before its last reference goes, so that a failed
// close is seen by the save that wrote the file instead of being lost in a destructor.
//
// Ownership: counted, 1 when made; the file is closed by close(), or at the latest when the last
// reference is released. The stream owns the FILE handed to it.
// Threads: one thread at a time (the host's main thread while a preset is loaded or saved; the
// plug-in reads or writes through it on that thread inside its getState/setState).
#include <atomic>
#include <cstdio>

#include "base/core/String.h"
#include "pluginterfaces/base/ibstream.h"

class FileStreamWithCloseMethod : public Steinberg::IBStream
{
public:
    FileStreamWithCloseMethod(FILE* file, const base::core::String& path);

    // Opens an existing file for reading, to hand to the constructor (saves write through
    // FileReplacement's file instead). The path is a native path in the file system's name
    // mapping (base::core::FileNameEncoding), so any name a listing gave opens. It never waits:
    // only a regular file is opened (a FIFO, device or socket fails with
    // base::core::FileSystemCalls::kNotARegularFile), a directory fails with EISDIR; the
    // descriptor is close-on-exec. Null on failure, with error set to the system's error number
    // or that value.
    static FILE* openForReading(const base::core::String& path, int& error);
    // The reason for an openForReading error: "errno = <n>" for a system error number, else the text
    // of kNotARegularFile.
    static base::core::String openErrorText(int error);
    FileStreamWithCloseMethod(const FileStreamWithCloseMethod&) = delete;
    FileStreamWithCloseMethod& operator=(const FileStreamWithCloseMethod&) = delete;

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override;
    Steinberg::uint32 PLUGIN_API release() override;

    // read and write move every byte or answer kResultFalse with the count moved so far (a read
    // that meets the end of the file). A count of 0 or less is kResultOk, the count untouched.
    Steinberg::tresult PLUGIN_API read(void* buffer, Steinberg::int32 count, Steinberg::int32* bytesRead) override;
    Steinberg::tresult PLUGIN_API write(void* buffer, Steinberg::int32 count,
                                        Steinberg::int32* bytesWritten) override;
    // Positions are 64-bit (fseeko/ftello): a preset beyond 2 GiB is reached like any other.
    Steinberg::tresult PLUGIN_API seek(Steinberg::int64 position, Steinberg::int32 mode,
                                       Steinberg::int64* result) override;
    Steinberg::tresult PLUGIN_API tell(Steinberg::int64* position) override;

    // Closes the file now; later reads and writes answer kResultFalse. Throws IOException
    // "Could not close <path>: errno = <n>" when fclose fails (the handle is forgotten anyway).
    // Nothing when already closed.
    void close();
    bool isOpen() const { return mFile != nullptr; }

    // Streams alive in this process (tests check that every load and save releases its stream).
    static int32_t liveCount() { return sLive.load(); }

private:
    virtual ~FileStreamWithCloseMethod();

    std::atomic<Steinberg::uint32> mReferences{1};
    FILE* mFile;
    base::core::String mPath;
    static std::atomic<int32_t> sLive;
};
