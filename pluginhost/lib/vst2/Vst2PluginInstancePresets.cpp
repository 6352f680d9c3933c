// fxp / fxb / h2p presets and the instance state of a VST 2 instance. Main thread.
//
// A program or bank file is read and checked whole before the plug-in sees any of it: a short,
// damaged or foreign file is refused with the plug-in's state as it was. Sizes and counts from a
// file are bounded by the bytes the file still holds. Program loading and saving are bracketed by
// effBeginSetProgram / effEndSetProgram, and the bracket is closed on every path.

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/core/Exception.h"
#include "base/core/FileInputStream.h"
#include "base/core/InputStream.h"
#include "base/core/OutputStream.h"
#include "base/core/StringBuilder.h"
#include "base/core/TextEncoding.h"
#include "plugin/FileReplacement.h"
#include "vst2/Vst2CallBoundary.h"
#include "vst2/Vst2PluginInstance.h"

using base::core::EOSException;
using base::core::InputStream;
using base::core::IOException;
using base::core::OutputStream;
using base::core::SmartPtr;
using base::core::String;
using base::core::StringBuilder;
using namespace vst2;

namespace {

// Packs four characters with the first in the high byte. For example, tag("ABCD") is 0x41424344,
// which is how a big-endian read of those bytes comes out.
constexpr int32_t tag(const char (&text)[5])
{
    return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint8_t>(text[0])) << 24) |
                                (static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 16) |
                                (static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 8) |
                                static_cast<uint32_t>(static_cast<uint8_t>(text[3])));
}

constexpr int32_t kCcnK = tag("CcnK");
constexpr int32_t kFxCk = tag("FxCk");
constexpr int32_t kFPCh = tag("FPCh");
constexpr int32_t kFxBk = tag("FxBk");
constexpr int32_t kFBCh = tag("FBCh");
// Two ids that name the same plug-in.
constexpr int32_t kTwinIdA = 0x70727355;
constexpr int32_t kTwinIdB = 0x75685057;
// The name field is 28 bytes in the file with no terminator required; ParsedProgram adds a 29th
// byte for one.
constexpr int32_t kProgramNameBytes = 28;

int32_t swapBytes(int32_t value)
{
    return static_cast<int32_t>(__builtin_bswap32(static_cast<uint32_t>(value)));
}

bool endsWith(const std::string& text, const char* ending)
{
    const size_t length = std::strlen(ending);
    // The comparison is exact and case-sensitive, so ".FXP" does not match ".fxp".
    return text.size() >= length && text.compare(text.size() - length, length, ending) == 0;
}

bool sameDevice(int32_t fileId, int32_t uniqueId)
{
    // The twin ids match each other in either direction, as well as matching themselves.
    return fileId == uniqueId || (fileId == kTwinIdA && uniqueId == kTwinIdB) ||
           (fileId == kTwinIdB && uniqueId == kTwinIdA);
}

// Reads a record's integers in its byte order and keeps count of what the stream still holds, so
// that no size from the file makes us allocate more than the file has.
class FxReader
{
public:
    // mRemaining stays -1 (unknown) unless the stream reports both length and position. It counts
    // from the current position, so each new reader measures only what follows.
    explicit FxReader(InputStream& in) : mIn(in)
    {
        if (in.hasLength() && in.hasPosition()) {
            const uint64_t length = in.getLength();
            const uint64_t position = in.getPosition();
            mRemaining = length > position ? static_cast<int64_t>(length - position) : 0;
        }
    }

    void raw(void* bytes, int64_t count)
    {
        // The check comes before reading, so a short stream throws EOSException without a partial
        // read.
        if (mRemaining >= 0 && count > mRemaining)
            throw EOSException();
        mIn.readFully(bytes, static_cast<uint64_t>(count));
        if (mRemaining >= 0)
            mRemaining -= count;
    }
    int32_t bigEndian()
    {
        uint8_t b[4];
        raw(b, 4);
        // The four bytes are assembled high byte first, whatever the record's byte order.
        return static_cast<int32_t>((uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3]);
    }
    // A little-endian record's integers are the big-endian read with its bytes swapped.
    int32_t integer() { return littleEndian ? swapBytes(bigEndian()) : bigEndian(); }
    float real()
    {
        // The float's bits are copied unchanged, so NaN and infinities pass through for the
        // plug-in or the clamp to deal with.
        const int32_t bits = integer();
        float value;
        std::memcpy(&value, &bits, sizeof(value));
        return value;
    }
    // size bytes of chunk data; refused when the stream holds fewer.
    std::vector<uint8_t> bytes(int32_t size)
    {
        // A negative size from the file is refused before anything is allocated.
        if (size < 0)
            throw IOException(String("Data size is negative"));
        if (mRemaining >= 0 && size > mRemaining)
            throw EOSException();
        std::vector<uint8_t> data;
        // A stream of unknown length grows the buffer as the bytes arrive, never ahead of them.
        const int64_t step = int64_t{1} << 20;
        for (int64_t done = 0; done < size;) {
            const int64_t piece = size - done < step ? size - done : step;
            data.resize(static_cast<size_t>(done + piece));
            raw(data.data() + done, piece);
            done += piece;
        }
        return data;
    }
    // Whether the stream holds at least count more bytes (unknown length: assumed).
    bool holds(int64_t count) const { return mRemaining < 0 || count <= mRemaining; }

    bool littleEndian = false;

private:
    InputStream& mIn;
    int64_t mRemaining = -1;
};

// A tag in the record's byte order; a little-endian file also accepts text order.
bool isTag(int32_t read, int32_t expected, bool littleEndian)
{
    return read == expected || (littleEndian && read == swapBytes(expected));
}

struct ParsedProgram
{
    // Zero-initialised and one byte longer than the field, so the name is always terminated when
    // handed to effSetProgramName.
    char name[kProgramNameBytes + 1] = {};
    std::vector<float> values;
};

// Closes the program-setting bracket on every path out.
class ProgramBracket
{
public:
    // Begin is sent in the constructor and end in the destructor, and copying is deleted, so each
    // begin gets exactly one end, even when an exception leaves the scope.
    explicit ProgramBracket(AEffect* effect) : mEffect(effect) { vst2Dispatch(mEffect, effBeginSetProgram); }
    ~ProgramBracket() { vst2Dispatch(mEffect, effEndSetProgram); }
    ProgramBracket(const ProgramBracket&) = delete;
    ProgramBracket& operator=(const ProgramBracket&) = delete;

private:
    AEffect* mEffect;
};

// The text of a vendor request's error buffer.
String errorText(const char* buffer)
{
    // The vendor error text is read only up to its first 128 bytes or its first NUL.
    return PluginInstance::decodePluginText(buffer, static_cast<int32_t>(strnlen(buffer, 128)));
}

void writeTag(OutputStream& out, int32_t value)
{
    // Every integer written goes out big-endian, including floats as their bit patterns.
    out.writeInt32(value, base::core::EndianMode::BigEndian);
}

}  // namespace

// ---- Reading ---------------------------------------------------------------------------------

void Vst2PluginInstance::readFxData(InputStream& in)
{
    FxReader reader(in);
    // The container magic is always big-endian, even in files whose later fields are
    // little-endian.
    const int32_t magic = reader.bigEndian();
    if (magic != kCcnK) {
        StringBuilder text;
        text << "Invalid format id: " << magic;
        throw IOException(text.toString());
    }
    reader.bigEndian();  // byteSize
    const int32_t fxMagic = reader.bigEndian();
    const int32_t versionBigEndian = reader.bigEndian();
    // The byte order is guessed from the version. A version of 1 stored big-endian reads as
    // 0x00000001; stored little-endian it reads as 0x01000000, which is at least 0x1000000 and
    // selects little-endian.
    reader.littleEndian = static_cast<uint32_t>(versionBigEndian) >= 0x1000000u;
    const int32_t version = reader.littleEndian ? swapBytes(versionBigEndian) : versionBigEndian;

    // A chunk plug-in accepts only the chunk tags and a parameter plug-in only the parameter tags.
    const bool chunks = (effectFlags() & effFlagsProgramChunks) != 0;
    // readProgram and readBank build their own readers, which measure what the stream holds from
    // where this header ended.
    if (fxMagic == (chunks ? kFPCh : kFxCk))
        readProgram(in, reader.littleEndian);
    else if (fxMagic == (chunks ? kFBCh : kFxBk))
        readBank(in, reader.littleEndian, version);
    // Anything else (also a parameter file for a chunk plug-in and the reverse) loads nothing.
}

void Vst2PluginInstance::readProgram(InputStream& in, bool littleEndian)
{
    FxReader reader(in);
    reader.littleEndian = littleEndian;
    AEffect* current = effect.load();
    if (current == nullptr)
        throw IOException(String("The plug-in is not created"));
    const int32_t fileId = reader.integer();
    reader.integer();  // fxVersion
    const int32_t fileParams = reader.integer();
    // The id is checked before any data is read, so a file for another plug-in costs nothing.
    if (!sameDevice(fileId, current->uniqueID))
        throw IOException(String("Incorrect device id in program"));
    char name[kProgramNameBytes];
    reader.raw(name, sizeof(name));

    // Everything is read before the plug-in is touched.
    std::vector<uint8_t> chunk;
    std::vector<float> values;
    const bool chunks = (effectFlags() & effFlagsProgramChunks) != 0;
    if (chunks) {
        // The chunk size comes from the file, and bytes() refuses it when the stream holds fewer
        // bytes.
        chunk = reader.bytes(reader.integer());
    } else {
        // The file's count is bounded by the plug-in's own parameter count through
        // vst2BoundedCount before anything is sized.
        const int32_t count = vst2BoundedCount(fileParams, numParams());
        // The check happens before the resize, so the vector never outgrows what the file can
        // fill.
        if (!reader.holds(int64_t{count} * 4))
            throw EOSException();
        values.resize(static_cast<size_t>(count));
        for (float& value : values)
            value = reader.real();
    }

    // The bracket opens only once everything has been read, and it closes when this function
    // returns or throws.
    ProgramBracket bracket(current);
    if (chunks) {
        // Index 1 tells the plug-in the chunk is a single program; readBank sends 0 for a whole
        // bank.
        vst2Dispatch(current, effSetChunk, 1, static_cast<intptr_t>(chunk.size()), chunk.data());
    } else if (current->setParameter != nullptr) {
        for (size_t i = 0; i < values.size(); ++i) {
            const int32_t index = static_cast<int32_t>(i);
            vst2PluginCallVoid([&] { current->setParameter(current, index, values[i]); });
        }
    }
}

void Vst2PluginInstance::readBank(InputStream& in, bool littleEndian, int32_t fileVersion)
{
    FxReader reader(in);
    reader.littleEndian = littleEndian;
    AEffect* current = effect.load();
    if (current == nullptr)
        throw IOException(String("The plug-in is not created"));
    const int32_t fileId = reader.integer();
    // The plug-in version and program count are kept only to fill VstPatchChunkInfo below.
    const int32_t fileVersionOfPlugin = reader.integer();
    const int32_t filePrograms = reader.integer();
    if (!sameDevice(fileId, current->uniqueID))
        throw IOException(String("Incorrect unique id"));
    const int32_t currentProgram = reader.integer();
    // 124 bytes of the header are skipped unread.
    uint8_t future[124];
    reader.raw(future, sizeof(future));

    const bool chunks = (effectFlags() & effFlagsProgramChunks) != 0;
    const int32_t programs = numPrograms();
    std::vector<uint8_t> chunk;
    std::vector<ParsedProgram> parsed;
    if (chunks) {
        chunk = reader.bytes(reader.integer());
    } else {
        const int32_t count = vst2BoundedCount(filePrograms, programs);
        // Each program record takes at least its 56-byte head.
        if (!reader.holds(int64_t{count} * 56))
            throw EOSException();
        parsed.resize(static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i) {
            ParsedProgram& program = parsed[static_cast<size_t>(i)];
            const int32_t chunkMagic = reader.integer();
            reader.integer();  // byteSize
            const int32_t fxMagic = reader.integer();
            // In a little-endian file, each tag may appear in either byte order.
            if (!isTag(chunkMagic, kCcnK, littleEndian) || !isTag(fxMagic, kFxCk, littleEndian)) {
                StringBuilder text;
                text << "Incorrect program format id for progam " << i;
                throw IOException(text.toString());
            }
            reader.integer();  // version
            const int32_t programId = reader.integer();
            reader.integer();  // fxVersion
            const int32_t values = reader.integer();
            if (!sameDevice(programId, current->uniqueID)) {
                StringBuilder text;
                text << "Incorrect unique id for program " << i;
                throw IOException(text.toString());
            }
            reader.raw(program.name, kProgramNameBytes);
            // A negative value count becomes 0.
            const int32_t count = values < 0 ? 0 : values;
            // Every value in the record must be present and is read, but only the first kept are
            // stored. Reading the rest keeps the next record's head aligned.
            if (!reader.holds(int64_t{count} * 4))
                throw EOSException();
            const int32_t kept = vst2BoundedCount(count, numParams());
            program.values.reserve(static_cast<size_t>(kept));
            for (int32_t v = 0; v < count; ++v) {
                const float value = reader.real();
                if (v < kept)
                    program.values.push_back(value);
            }
        }
    }

    // As with readProgram, the bracket opens only after the whole bank parsed. A refusal from
    // effBeginLoadBank throws, and the destructor still sends effEndSetProgram.
    ProgramBracket bracket(current);
    VstPatchChunkInfo info{};
    info.version = 1;
    info.pluginUniqueID = fileId;
    info.pluginVersion = fileVersionOfPlugin;
    // numElements carries the file's own program count, not the bounded one.
    info.numElements = filePrograms;
    if (vst2Dispatch(current, effBeginLoadBank, 0, 0, &info) == -1)
        throw IOException(String("Vst-plugin refused to load bank"));
    // Only a program the plug-in has is selected.
    const bool restoreCurrent = fileVersion >= 2 && currentProgram >= 0 && currentProgram < programs;
    if (chunks) {
        // An empty chunk sets nothing, though effBeginLoadBank has already been sent.
        if (chunk.empty())
            return;
        vst2Dispatch(current, effSetChunk, 0, static_cast<intptr_t>(chunk.size()), chunk.data());
        if (restoreCurrent)
            vst2Dispatch(current, effSetProgram, 0, currentProgram);
        return;
    }
    for (size_t i = 0; i < parsed.size(); ++i) {
        // Each program is selected before its name and values are set, so the values land in that
        // program; the plug-in is left on the last one unless restoreCurrent applies.
        vst2Dispatch(current, effSetProgram, 0, static_cast<intptr_t>(i));
        vst2Dispatch(current, effSetProgramName, 0, 0, parsed[i].name);
        if (current->setParameter == nullptr)
            continue;
        for (size_t v = 0; v < parsed[i].values.size(); ++v) {
            const int32_t index = static_cast<int32_t>(v);
            const float value = parsed[i].values[v];
            vst2PluginCallVoid([&] { current->setParameter(current, index, value); });
        }
    }
    if (restoreCurrent)
        vst2Dispatch(current, effSetProgram, 0, currentProgram);
}

// ---- Writing ---------------------------------------------------------------------------------

namespace {

// The plug-in's chunk, checked before anything is written.
struct PluginChunk
{
    void* data = nullptr;
    int32_t size = 0;
};

PluginChunk takeChunk(AEffect* effect, int32_t index)
{
    void* data = nullptr;
    const intptr_t size = vst2Dispatch(effect, effGetChunk, index, 0, &data);
    // The checks go size 0, then null data, then range, each with its own message; a chunk passing
    // all three has 1 to kMaxVst2ChunkBytes bytes.
    if (size == 0)
        throw IOException(String("The plug-in returned a data size of 0"));
    if (data == nullptr)
        throw IOException(String("The plug-in returned null data"));
    if (size < 0 || size > kMaxVst2ChunkBytes)
        throw IOException(String("The plug-in returned an invalid data size"));
    return {data, static_cast<int32_t>(size)};
}

}  // namespace

void Vst2PluginInstance::writeFxProgram(OutputStream& out)
{
    AEffect* current = effect.load();
    if (current == nullptr)
        throw IOException(String("The plug-in is not created"));
    const bool chunks = (effectFlags() & effFlagsProgramChunks) != 0;
    const int32_t params = numParams();
    PluginChunk chunk;
    if (chunks)
        chunk = takeChunk(current, 1);
    writeTag(out, kCcnK);
    // The byte size counts everything after the magic and itself: five integers and the 28-byte
    // name make 48, plus 4 per parameter. For example, 10 parameters give 88. A chunk instead adds
    // its own 4-byte size field and its bytes to 48.
    writeTag(out, chunks ? 52 + chunk.size : 48 + 4 * params);
    writeTag(out, chunks ? kFPCh : kFxCk);
    writeTag(out, 1);
    writeTag(out, current->uniqueID);
    writeTag(out, current->version);
    writeTag(out, params);
    // The program name is always written as 28 zero bytes.
    const uint8_t name[kProgramNameBytes] = {};
    out.write(name, sizeof(name));
    if (chunks) {
        writeTag(out, chunk.size);
        out.write(chunk.data, static_cast<uint64_t>(chunk.size));
    } else {
        for (int32_t i = 0; i < params; ++i) {
            // Values go through getNormalizedParameter, so they are clamped to 0..1 and written as
            // 0 when the plug-in cannot be asked.
            const float value = getNormalizedParameter(i);
            int32_t bits;
            std::memcpy(&bits, &value, sizeof(bits));
            writeTag(out, bits);
        }
    }
}

void Vst2PluginInstance::writeFxBank(OutputStream& out)
{
    // Every IOException raised inside, including from the stream, is rethrown with the "Error
    // saving vst2 preset" prefix.
    try {
        AEffect* current = effect.load();
        if (current == nullptr)
            throw IOException(String("The plug-in is not created"));
        const bool chunks = (effectFlags() & effFlagsProgramChunks) != 0;
        const int32_t programs = numPrograms();
        const int32_t params = numParams();
        PluginChunk chunk;
        if (chunks) {
            void* data = nullptr;
            // Unlike takeChunk, a bank chunk of size 0 is accepted and written as an empty chunk.
            const intptr_t size = vst2Dispatch(current, effGetChunk, 0, 0, &data);
            if (size < 0 || size > kMaxVst2ChunkBytes)
                throw IOException(String("The plug-in returned an invalid data size"));
            // A size without data would be read from address 0.
            if (size > 0 && data == nullptr)
                throw IOException(String("The plug-in returned null data"));
            chunk = {data, static_cast<int32_t>(size)};
        }
        // A bank head after the magic and byte size is six integers plus 124 reserved bytes, 148
        // in all. For example, 4 programs of 10 parameters give programBytes 96 and byteSize 148 +
        // 384 = 532. The sum is computed in 64 bits and refused above INT32_MAX before anything is
        // written.
        const int64_t programBytes = 56 + int64_t{4} * params;
        const int64_t byteSize = chunks ? 152 + int64_t{chunk.size} : 148 + programs * programBytes;
        if (byteSize > INT32_MAX)
            throw IOException(String("The bank is too large"));
        // The current program is read before any switching, so it can be selected again at the
        // end.
        const int32_t currentProgram = static_cast<int32_t>(vst2Dispatch(current, effGetProgram));
        writeTag(out, kCcnK);
        writeTag(out, static_cast<int32_t>(byteSize));
        writeTag(out, chunks ? kFBCh : kFxBk);
        writeTag(out, 2);
        writeTag(out, current->uniqueID);
        writeTag(out, current->version);
        writeTag(out, programs);
        writeTag(out, currentProgram);
        const uint8_t future[124] = {};
        out.write(future, sizeof(future));
        if (chunks) {
            writeTag(out, chunk.size);
            if (chunk.size != 0)
                out.write(chunk.data, static_cast<uint64_t>(chunk.size));
            out.close();
            return;
        }
        // With fewer than two programs there is no bracket and no switching; the single record
        // holds the plug-in's present values.
        const bool switching = programs >= 2;
        std::unique_ptr<ProgramBracket> bracket;
        if (switching)
            bracket = std::make_unique<ProgramBracket>(current);
        // The current program is selected again on every path out.
        struct RestoreProgram
        {
            AEffect* effect;
            bool active;
            int32_t program;
            // The destructor runs before the bracket's, since locals die in reverse order, so
            // effSetProgram reaches the plug-in before effEndSetProgram.
            ~RestoreProgram()
            {
                if (active)
                    vst2Dispatch(effect, effSetProgram, 0, program);
            }
        } restore{current, switching, currentProgram};
        for (int32_t f = 0; f < programs; ++f) {
            if (switching)
                vst2Dispatch(current, effSetProgram, 0, f);
            writeTag(out, kCcnK);
            // A program's byte size excludes its own magic and size field, hence the 8 subtracted.
            writeTag(out, static_cast<int32_t>(programBytes - 8));
            writeTag(out, kFxCk);
            writeTag(out, 2);
            writeTag(out, current->uniqueID);
            writeTag(out, current->version);
            writeTag(out, params);
            // The buffer is larger than the plug-in is asked to fill, and only its first 28 bytes
            // are written.
            char name[kProgramNameBufferSize * 4] = {};
            vst2Dispatch(current, effGetProgramNameIndexed, f, 0, name);
            out.write(name, kProgramNameBytes);
            for (int32_t i = 0; i < params; ++i) {
                // Values are read after the program switch, so they are those of program f.
                const float value = getNormalizedParameter(i);
                int32_t bits;
                std::memcpy(&bits, &value, sizeof(bits));
                writeTag(out, bits);
            }
        }
        out.close();
    } catch (const IOException& failure) {
        StringBuilder text;
        text << "Error saving vst2 preset: " << failure.getMessage();
        throw IOException(text.toString());
    }
}

void Vst2PluginInstance::saveState(OutputStream& out)
{
    // State is always saved as a bank, and loadState accepts either a program or a bank.
    writeFxBank(out);
}

void Vst2PluginInstance::loadState(InputStream& in)
{
    readFxData(in);
}

void Vst2PluginInstance::savePreset(const String& path)
{
    // Only a ".fxp" ending writes a single program; every other path is written as a bank.
    const std::string text = path.toUtf8();
    // Written beside the target and moved over it only when complete and synced (commit): a
    // failed save leaves an existing preset as it was.
    if (endsWith(text, ".fxp")) {
        try {
            AEffect* current = effect.load();
            if ((effectFlags() & effFlagsProgramChunks) != 0)
                takeChunk(current, 1);  // the designed refusals come before the file exists
            FileReplacement replacement(path);
            SmartPtr<OutputStream> out = replacement.openStream(4096, base::core::EndianMode::BigEndian);
            writeFxProgram(*out);
            out->close();
            replacement.commit();
        } catch (const IOException&) {
            throw;
        } catch (...) {
            StringBuilder message;
            message << "Error saving vst2 preset : " << path;
            throw IOException(message.toString());
        }
        return;
    }
    FileReplacement replacement(path);
    SmartPtr<OutputStream> out = replacement.openStream(4096, base::core::EndianMode::BigEndian);
    // The bank branch has no catch of its own; writeFxBank adds its prefix, and a throw skips
    // commit.
    writeFxBank(*out);
    replacement.commit();
}

// ---- Loading ---------------------------------------------------------------------------------

bool Vst2PluginInstance::vendorPresetRequest(int32_t index, void* value, String& error)
{
    // The request passes a zeroed buffer for the plug-in's error text, and a nonzero answer counts
    // as success.
    char buffer[512] = {};
    const intptr_t answer = dispatch(effVendorSpecific, index, reinterpret_cast<intptr_t>(value), buffer);
    if (answer != 0)
        return true;
    error = errorText(buffer);
    return false;
}

void Vst2PluginInstance::loadH2p(const String& path)
{
    base::core::FileInputStream in(path, nullptr);
    const uint64_t length = in.getLength();
    // The size is checked before the buffer is allocated, which is one byte longer so the text is
    // always terminated.
    if (length > static_cast<uint64_t>(kMaxVst2ChunkBytes))
        throw IOException(String("Preset file is too large"));
    std::vector<char> buffer(static_cast<size_t>(length) + 1, '\0');
    in.readFully(buffer.data(), length);
    static const char kScaleLine[] = "\nGScale=";
    // The search stops at a NUL inside the file, as the plug-in reads the text.
    if (char* found = std::strstr(buffer.data(), kScaleLine)) {
        char* end = buffer.data() + length;
        for (char* c = found + 1; c < end && *c != '\n'; ++c)
            *c = ' ';
    }
    // The plug-in receives the file's length, without the added terminator, as a single program.
    dispatch(effSetChunk, 1, static_cast<intptr_t>(length), buffer.data());
}

void Vst2PluginInstance::loadPreset(const String& path)
{
    // The order decides: fxp/fxb files first, then a container reference, then the plug-in's own
    // file loading, then .h2p, else refusal.
    const std::string text = path.toUtf8();
    if (endsWith(text, ".fxp") || endsWith(text, ".fxb")) {
        base::core::FileInputStream in(path, &base::core::TextEncoding::UTF8);
        try {
            readFxData(in);
        } catch (const IOException& failure) {
            StringBuilder message;
            message << "Error loading vst2 bank/preset: " << path << ": " << failure.getMessage();
            throw IOException(message.toString());
        }
        return;
    }
    const size_t newline = text.find('\n');
    // A newline that is neither the first nor the last character marks a container reference. The
    // plug-in receives the whole text as reference and the part after the newline as name; for
    // example "bank\nLead" gives the name "Lead".
    if (newline != std::string::npos && newline != 0 && newline != text.size() - 1) {
        // The plug-in must answer the container capability query positively, or the load is
        // refused before anything is sent.
        if (canDoAnswer("ZelvorPresetContainerFileLoading") <= 0)
            throw IOException(String("Preset container file loading not supported"));
        const std::string name = text.substr(newline + 1);
        struct
        {
            const char* reference;
            const char* name;
        } record{text.c_str(), name.c_str()};
        String error;
        if (!vendorPresetRequest(kVendorPresetContainerIndex, &record, error))
            throw IOException(error);
        return;
    }
    // This capability is asked before the .h2p test, so a plug-in that answers yes receives .h2p
    // paths through the vendor request too.
    if (canDoAnswer("ZelvorPresetFileLoading") > 0) {
        String error;
        if (!vendorPresetRequest(kVendorPresetFileIndex, const_cast<char*>(text.c_str()), error))
            throw IOException(error);
        return;
    }
    if (endsWith(text, ".h2p")) {
        loadH2p(path);
        return;
    }
    throw IOException(String("Preset file type not understood"));
}
