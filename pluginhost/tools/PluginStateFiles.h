#pragma once
// The files a state conversion reads and writes: the saved state of the converter's source
// plug-in and the converted state of its destination plug-in. Each reader strips the file's
// container so that the CLAP converter sees only the plug-in's own state bytes; each writer
// wraps them again.
//
//   "clap"  CLAP state container: "clap", the plug-in id as a String, then the state bytes
//   "vst2"  an fxb bank holding one chunk ("CcnK", byteSize, "FBCh", fxID, ..., chunk)
//   "vst3"  a ".vstpreset" (the VST 3 SDK's PresetFile): the state is its "Comp" chunk
//
// Files are opened as binary streams of the base library. Failures are IOException (or
// EOSException "End of stream" for a file shorter than its header or, for VST 2, than its chunk);
// a reader checks its header
// in its constructor, so a constructed reader stands at the first byte of the state. An input
// that is no regular file (a FIFO, a folder) is refused at once, never waited on.
//
// A writer never touches its target before close(): it writes a temporary file beside it
// (FileReplacement, through the descriptor its exclusive create returned) and puts it in place
// of the target only once close() has completed it and synced it to the disk, as the preset
// saves do. A writer destroyed without a successful close() removes its temporary file and
// leaves whatever was at the target as it was.
//
// Ownership: the universal id's texts are borrowed from the converter's descriptor: a reader or
// writer must not outlive its Converter.
// Threads: one thread (the converter action's main thread).
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "base/core/Exception.h"
#include "base/core/InputStream.h"
#include "base/core/OutputStream.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "clap/abi/Types.h"
#include "plugin/FileReplacement.h"

namespace Steinberg {
class IBStream;
class MemoryStream;
namespace Vst {
class PresetFile;
}
}  // namespace Steinberg

namespace zelvor::plugin_state_converter {

// A VST 2 bank's state is kept in memory by the writer; larger states are refused.
constexpr uint64_t kMaxVst2ChunkBytes = 256ull * 1024 * 1024;
// The same bound for the component state a VST 3 writer keeps in memory.
constexpr uint64_t kMaxVst3ComponentStateBytes = 256ull * 1024 * 1024;

class PluginStateReader
{
public:
    explicit PluginStateReader(const clap_universal_plugin_id& id) : mId(id) {}
    virtual ~PluginStateReader() = default;
    PluginStateReader(const PluginStateReader&) = delete;
    PluginStateReader& operator=(const PluginStateReader&) = delete;

    // Up to count bytes of the state into buffer; 0 at its end.
    virtual int64_t read(void* buffer, uint64_t count) = 0;

    bool failed = false;

protected:
    clap_universal_plugin_id mId;
};

class PluginStateWriter
{
public:
    // Makes the temporary file beside path (IOException when that fails).
    PluginStateWriter(const clap_universal_plugin_id& id, const base::core::String& path);
    virtual ~PluginStateWriter() = default;
    PluginStateWriter(const PluginStateWriter&) = delete;
    PluginStateWriter& operator=(const PluginStateWriter&) = delete;

    virtual void write(const void* buffer, uint64_t count) = 0;
    // Completes the temporary file (flushes, writes what the container needs), closes it and
    // puts it in place of the target.
    virtual void close() = 0;

    bool failed = false;

protected:
    // The file the writer writes (beside the target), as a stream or a C-runtime file that
    // close() closes before replaceTarget (FileReplacement::openStream / openFile).
    base::core::SmartPtr<base::core::OutputStream> openTemporaryStream(uint64_t bufferBytes);
    const base::core::String& temporaryPath() const { return mReplacement->getTemporaryPath(); }
    FILE* openTemporaryFile(bool readBack, int& error) { return mReplacement->openFile(readBack, error); }
    // The last step of close(), once the temporary file is complete and closed: syncs it and
    // puts it in place of the target.
    void replaceTarget() { mReplacement->commit(); }

    clap_universal_plugin_id mId;

private:
    std::unique_ptr<FileReplacement> mReplacement;
};

class ClapPluginStateReader : public PluginStateReader
{
public:
    ClapPluginStateReader(const clap_universal_plugin_id& id, const base::core::String& path);
    int64_t read(void* buffer, uint64_t count) override;

private:
    base::core::SmartPtr<base::core::InputStream> mIn;
};

class ClapPluginStateWriter : public PluginStateWriter
{
public:
    ClapPluginStateWriter(const clap_universal_plugin_id& id, const base::core::String& path);
    void write(const void* buffer, uint64_t count) override;
    void close() override;

private:
    base::core::SmartPtr<base::core::OutputStream> mOut;
};

class Vst2PluginStateReader : public PluginStateReader
{
public:
    Vst2PluginStateReader(const clap_universal_plugin_id& id, const base::core::String& path);
    int64_t read(void* buffer, uint64_t count) override;

private:
    base::core::SmartPtr<base::core::InputStream> mIn;
    int64_t mRemaining = 0;
};

class Vst2PluginStateWriter : public PluginStateWriter
{
public:
    Vst2PluginStateWriter(const clap_universal_plugin_id& id, const base::core::String& path);
    void write(const void* buffer, uint64_t count) override;
    void close() override;

private:
    base::core::SmartPtr<base::core::OutputStream> mOut;
    std::vector<uint8_t> mChunk;
};

// The VST 3 preset's component state ("Comp" chunk). The class id in the preset's header is not
// compared with the universal id. Failures: "failed to read vst3 chunk list from preset file"
// (also for a file that cannot be opened), "couldn't find componenent state in preset file", "invalid vst3 chunk list in preset file: " + the chunk that
// lies outside the file's bytes (before any byte is read), "read error".
class Vst3PluginStateReader : public PluginStateReader
{
public:
    Vst3PluginStateReader(const clap_universal_plugin_id& id, const base::core::String& path);
    ~Vst3PluginStateReader() override;
    int64_t read(void* buffer, uint64_t count) override;

private:
    Steinberg::IBStream* mFile = nullptr;
    std::unique_ptr<Steinberg::Vst::PresetFile> mPreset;
    Steinberg::IBStream* mComponentState = nullptr;
};

// Writes a ".vstpreset" whose only chunk is "Comp", holding exactly the bytes written, under the
// class id that the universal id's text names (32 hexadecimal digits, dashes anywhere, optionally
// in braces). The temporary file is made by the constructor and completed by close(); failures:
// "failed to write the VST3 header" (also for an id that is no class id), "failed to write the
// VST3 component state", "failed to write the VST3 chunk list", "write error".
class Vst3PluginStateWriter : public PluginStateWriter
{
public:
    Vst3PluginStateWriter(const clap_universal_plugin_id& id, const base::core::String& path);
    ~Vst3PluginStateWriter() override;
    void write(const void* buffer, uint64_t count) override;
    void close() override;

private:
    Steinberg::IBStream* mFile = nullptr;
    std::unique_ptr<Steinberg::Vst::PresetFile> mPreset;
    Steinberg::MemoryStream* mState = nullptr;
    uint64_t mStateBytes = 0;
};

// The 16 bytes of a VST 3 class id text: optional braces around it, '-' anywhere, then exactly 32
// hexadecimal digits (either case), two per byte in text order. False for anything else.
bool vst3ClassIdFromText(const char* text, uint8_t (&bytes)[16]);

// The VST 2 id of a universal id text, read as a signed decimal number in the manner of
// scanf "%d" (leading blanks, a sign, digits; 0 when the text does not start with a number).
int32_t vst2IdFromText(const char* text);

// The reader or writer for the id's ABI ("clap", "vst2", "vst3"), or none for any other ABI.
std::unique_ptr<PluginStateReader> createStateReader(const clap_universal_plugin_id& id,
                                                     const base::core::String& path);
std::unique_ptr<PluginStateWriter> createStateWriter(const clap_universal_plugin_id& id,
                                                     const base::core::String& path);

}  // namespace zelvor::plugin_state_converter
