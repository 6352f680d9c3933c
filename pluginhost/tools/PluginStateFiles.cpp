/*
 * Reads and writes plug-in state in three containers, chosen by the exact abi text of the id in
 * createStateReader and createStateWriter. The CLAP container is magic plus an id string, then raw
 * bytes; the VST 2 container is a bank holding one opaque chunk; the VST 3 container is a preset
 * file built with the VST 3 SDK's PresetFile. Readers check the header in their constructor, then
 * stream only the state bytes through read. Writers write into the temporary file of
 * PluginStateWriter's FileReplacement and call replaceTarget only at the end of close, after the
 * container is complete.
 */
#include "tools/PluginStateFiles.h"

#include <cctype>
#include <climits>
#include <cstring>

#include "base/core/EndianMode.h"
#include "base/core/Exception.h"
#include "base/core/FileInputStream.h"
#include "base/core/StringBuilder.h"
#include "public.sdk/source/common/memorystream.h"
#include "public.sdk/source/vst/vstpresetfile.h"
#include "tools/PluginTexts.h"
#include "vst3/FileStreamWithCloseMethod.h"
#include "vst3/Vst3CallBoundary.h"
#include "vst3/Vst3PresetChunks.h"

using base::core::EOSException;
using base::core::IOException;
using base::core::SmartPtr;
using base::core::String;
using base::core::StringBuilder;

namespace zelvor::plugin_state_converter {

namespace {

// The smallest byteSize of a bank with a chunk: the header after the first two fields.
constexpr int32_t kVst2MinimumByteSize = 152;
constexpr uint64_t kFileBufferBytes = 4096;

SmartPtr<base::core::InputStream> openInput(const String& path)
{
    return SmartPtr<base::core::InputStream>(new base::core::FileInputStream(path, nullptr));
}

void readMagic(base::core::InputStream& in, char (&magic)[4])
{
    in.readFully(magic, sizeof magic);
}

bool isMagic(const char (&magic)[4], const char* expected)
{
    // Compares exactly four bytes; neither side needs a terminator.
    return std::memcmp(magic, expected, 4) == 0;
}

}  // namespace

PluginStateWriter::PluginStateWriter(const clap_universal_plugin_id& id, const String& path)
    : mId(id), mReplacement(std::make_unique<FileReplacement>(path))
{
}

SmartPtr<base::core::OutputStream> PluginStateWriter::openTemporaryStream(uint64_t bufferBytes)
{
    return mReplacement->openStream(bufferBytes, base::core::BigEndian);
}

// Parses like a C decimal conversion: leading whitespace (space and tab through carriage return),
// an optional sign, then digits up to the first non-digit. No digit at all gives 0. Examples:
// "12ab" gives 12, "-1" gives 0xFFFFFFFF read back as -1, and "4294967297" wraps to 1.
int32_t vst2IdFromText(const char* text)
{
    if (text == nullptr)
        return 0;
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    if (!std::isdigit(static_cast<unsigned char>(*p)))
        return 0;
    // Wraps modulo 2^32 like the 32-bit conversion it stands for, never overflows here.
    uint32_t value = 0;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p)
        value = value * 10u + static_cast<uint32_t>(*p - '0');
    if (negative)
        value = 0u - value;
    return static_cast<int32_t>(value);
}

// --- CLAP state container ------------------------------------------------------------------

ClapPluginStateReader::ClapPluginStateReader(const clap_universal_plugin_id& id, const String& path)
    : PluginStateReader(id), mIn(openInput(path))
{
    char magic[4];
    // The stream stays positioned after magic and id, so read returns only the state payload.
    readMagic(*mIn, magic);
    if (!isMagic(magic, "clap"))
        throw IOException(String("invalid magic in plugin state file"));
    const String fileId = mIn->readString();
    // An id mismatch is rejected before any state byte is handed out.
    if (fileId != plugin_texts::decodeOrNull(mId.id))
        throw IOException(String("plugin id mismatch"));
}

int64_t ClapPluginStateReader::read(void* buffer, uint64_t count)
{
    return static_cast<int64_t>(mIn->read(buffer, count));
}

ClapPluginStateWriter::ClapPluginStateWriter(const clap_universal_plugin_id& id, const String& path)
    : PluginStateWriter(id, path), mOut(openTemporaryStream(kFileBufferBytes))
{
    // Mirrors the reader: four magic bytes, then the id string.
    mOut->write("clap", 4);
    mOut->writeString(plugin_texts::decodeOrNull(mId.id));
}

void ClapPluginStateWriter::write(const void* buffer, uint64_t count)
{
    mOut->write(buffer, count);
}

void ClapPluginStateWriter::close()
{
    // If flush or close throws, replaceTarget is never reached.
    mOut->flush();
    mOut->close();
    replaceTarget();
}

// --- VST 2 bank with one chunk -------------------------------------------------------------

Vst2PluginStateReader::Vst2PluginStateReader(const clap_universal_plugin_id& id, const String& path)
    : PluginStateReader(id), mIn(openInput(path))
{
    // Layout: "CcnK", byteSize, fxMagic, version, fxId, fxVersion, numPrograms, currentProgram,
    // 124 reserved bytes, chunk size. The minimum 152 is fxMagic 4 plus five int32 fields 20 plus
    // 124 reserved plus chunk size 4.
    char chunkMagic[4];
    readMagic(*mIn, chunkMagic);
    if (!isMagic(chunkMagic, "CcnK"))
        throw IOException(String("invalid magic in plugin state file"));
    const int32_t byteSize = mIn->readInt32BE();
    // Only a lower bound is checked; byteSize is not compared with the chunk size.
    if (byteSize < kVst2MinimumByteSize)
        throw IOException(String("invalid chunkSize in plugin state file"));
    char fxMagic[4];
    readMagic(*mIn, fxMagic);
    (void)mIn->readInt32BE();  // version
    const int32_t fxId = mIn->readInt32BE();
    (void)mIn->readInt32BE();  // fxVersion
    (void)mIn->readInt32BE();  // numPrograms
    (void)mIn->readInt32BE();  // currentProgram
    char reserved[124];
    mIn->readFully(reserved, sizeof reserved);
    const int32_t expected = vst2IdFromText(mId.id);
    // The id is checked before the magic, so a file for another plug-in reports the ID mismatch
    // even when it is not a chunk bank.
    if (fxId != expected) {
        StringBuilder text;
        text << "Unexpected VST2 plugin ID: " << expected << " vs " << fxId;
        throw IOException(text.toString());
    }
    if (!isMagic(fxMagic, "FBCh"))
        throw IOException(String("VST2 reader only supports chunk"));
    // A zero or negative chunk size makes every read return 0 at once.
    mRemaining = mIn->readInt32BE();
}

int64_t Vst2PluginStateReader::read(void* buffer, uint64_t count)
{
    if (mRemaining <= 0)
        return 0;
    // Takes the smaller of the request and the bytes left in the chunk, so read never passes the
    // chunk's end.
    const uint64_t wanted = count < static_cast<uint64_t>(mRemaining) ? count : static_cast<uint64_t>(mRemaining);
    const uint64_t got = mIn->read(buffer, wanted);
    // A file that ends inside its chunk holds a damaged state, not a shorter one.
    if (got == 0)
        throw EOSException();
    mRemaining -= static_cast<int64_t>(got);
    return static_cast<int64_t>(got);
}

Vst2PluginStateWriter::Vst2PluginStateWriter(const clap_universal_plugin_id& id, const String& path)
    : PluginStateWriter(id, path), mOut(openTemporaryStream(kFileBufferBytes))
{
}

void Vst2PluginStateWriter::write(const void* buffer, uint64_t count)
{
    // Written as a subtraction so size plus count cannot overflow. The check holds as long as the
    // buffered size stays within the maximum, which each append enforces.
    if (count > kMaxVst2ChunkBytes - mChunk.size())
        throw IOException(String("VST2 state too large"));
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    mChunk.insert(mChunk.end(), bytes, bytes + count);
}

// The chunk is buffered because byteSize, written first, depends on its length: a 1000-byte chunk
// gives byteSize 1152. The fields mirror the reader: version 1, the id, three zero fields, 124
// zero bytes, then the chunk size and the chunk.
void Vst2PluginStateWriter::close()
{
    static const char kZeros[124] = {};
    const int32_t chunkSize = static_cast<int32_t>(mChunk.size());
    mOut->write("CcnK", 4);
    mOut->writeInt32BE(chunkSize + kVst2MinimumByteSize);
    mOut->write("FBCh", 4);
    mOut->writeInt32BE(1);
    mOut->writeInt32BE(vst2IdFromText(mId.id));
    mOut->writeInt32BE(0);
    mOut->writeInt32BE(0);
    mOut->writeInt32BE(0);
    mOut->write(kZeros, sizeof kZeros);
    mOut->writeInt32BE(chunkSize);
    mOut->write(mChunk.data(), mChunk.size());
    mOut->flush();
    mOut->close();
    replaceTarget();
}

// --- VST 3 preset ---------------------------------------------------------------------------

namespace {

// The file of a VST 3 state. Our stream, not the SDK's FileStream: its positions are 64-bit, so
// a chunk beyond 2 GiB is read where it lies, and its opener never waits on a FIFO.
Steinberg::IBStream* openVst3Input(const String& path)
{
    // The open error code is not used; any open failure reports the same message as a bad chunk
    // list.
    int error = 0;
    if (FILE* file = FileStreamWithCloseMethod::openForReading(path, error))
        return new FileStreamWithCloseMethod(file, path);
    throw IOException(String("failed to read vst3 chunk list from preset file"));
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

// Accepts 32 hex digits in either case, ignores hyphens anywhere, and allows one surrounding pair
// of braces. Digits fill bytes high nibble first, so a text starting "4f" sets bytes[0] to 0x4F.
// With fewer or more digits the result is false, and bytes may already be partly written.
bool vst3ClassIdFromText(const char* text, uint8_t (&bytes)[16])
{
    if (text == nullptr)
        return false;
    size_t begin = 0;
    size_t end = std::strlen(text);
    if (end > 0 && text[0] == '{') {
        // "{" and "{}" are rejected: at least one character must lie between the braces.
        if (end < 3 || text[end - 1] != '}')
            return false;
        begin = 1;
        end -= 1;
    }
    int digits = 0;
    for (size_t i = begin; i < end; ++i) {
        if (text[i] == '-')
            continue;
        const int value = hexDigit(text[i]);
        // The digit count is checked before writing, so a 33rd digit fails without touching a byte
        // past the array.
        if (value < 0 || digits >= 32)
            return false;
        if (digits % 2 == 0)
            bytes[digits / 2] = static_cast<uint8_t>(value << 4);
        else
            bytes[digits / 2] = static_cast<uint8_t>(bytes[digits / 2] | value);
        ++digits;
    }
    return digits == 32;
}

Vst3PluginStateReader::Vst3PluginStateReader(const clap_universal_plugin_id& id, const String& path)
    : PluginStateReader(id), mFile(openVst3Input(path))
{
    try {
        // The SDK's stream would hand over whatever an entry declares (a size cut to 32 bits, a
        // negative offset): every chunk is checked against the file's bytes first.
        const String outside = findVst3ChunkOutsideBytes(*mFile);
        if (!outside.isNull())
            throw IOException((StringBuilder() << "invalid vst3 chunk list in preset file: " << outside).toString());
        // Parsed only after the bounds check has passed.
        mPreset = std::make_unique<Steinberg::Vst::PresetFile>(mFile);
        if (!mPreset->readChunkList())
            throw IOException(String("failed to read vst3 chunk list from preset file"));
        const Steinberg::Vst::PresetFile::Entry* entry = mPreset->getEntry(Steinberg::Vst::kComponentState);
        if (entry == nullptr)
            throw IOException(String("couldn't find componenent state in preset file"));
        // Reads through a stream limited to the entry's offset and size within the shared file, so
        // read serves only the component-state bytes.
        mComponentState = new Steinberg::Vst::ReadOnlyBStream(mFile, entry->offset, entry->size);
    } catch (...) {
        // No destructor runs for a constructor that throws: the file goes here.
        mPreset = nullptr;
        vst3Release(mFile);
        throw;
    }
}

Vst3PluginStateReader::~Vst3PluginStateReader()
{
    // The component-state stream is released first, then the preset, then the file, in the reverse
    // of how they depend on each other.
    vst3Release(mComponentState);
    mPreset = nullptr;
    vst3Release(mFile);
}

int64_t Vst3PluginStateReader::read(void* buffer, uint64_t count)
{
    // The stream takes 32-bit counts: a larger request is served in part, as a read may be.
    const Steinberg::int32 wanted = static_cast<Steinberg::int32>(count < INT32_MAX ? count : INT32_MAX);
    Steinberg::int32 got = 0;
    // A negative count reported with success is still an error.
    if (mComponentState->read(buffer, wanted, &got) != Steinberg::kResultOk || got < 0)
        throw IOException(String("read error"));
    return got;
}

// The state is collected in memory because PresetFile writes the header first and copies the
// component state afterwards.
Vst3PluginStateWriter::Vst3PluginStateWriter(const clap_universal_plugin_id& id, const String& path)
    : PluginStateWriter(id, path), mState(new Steinberg::MemoryStream())
{
    // A temporary file that cannot be opened fails at the header step of close().
    int error = 0;
    if (FILE* file = openTemporaryFile(true, error))
        mFile = new FileStreamWithCloseMethod(file, temporaryPath());
    try {
        mPreset = std::make_unique<Steinberg::Vst::PresetFile>(mFile);
    } catch (...) {
        vst3Release(mFile);
        vst3Release(mState);
        throw;
    }
}

Vst3PluginStateWriter::~Vst3PluginStateWriter()
{
    mPreset = nullptr;
    vst3Release(mFile);
    vst3Release(mState);
}

void Vst3PluginStateWriter::write(const void* buffer, uint64_t count)
{
    if (count == 0)
        return;
    if (buffer == nullptr || count > kMaxVst3ComponentStateBytes - mStateBytes)
        throw IOException(String("write error"));
    const auto* bytes = static_cast<const char*>(buffer);
    while (count > 0) {
        // Written in pieces of at most 1 MiB so each count fits int32: 2.5 MiB goes as 1 MiB, 1
        // MiB and 0.5 MiB. mStateBytes tracks the total against the limit, with the same
        // subtraction form as the VST 2 writer.
        const Steinberg::int32 piece = static_cast<Steinberg::int32>(count < (1u << 20) ? count : (1u << 20));
        Steinberg::int32 written = 0;
        if (mState->write(const_cast<char*>(bytes), piece, &written) != Steinberg::kResultOk || written != piece)
            throw IOException(String("write error"));
        bytes += piece;
        count -= static_cast<uint64_t>(piece);
        mStateBytes += static_cast<uint64_t>(piece);
    }
}

void Vst3PluginStateWriter::close()
{
    uint8_t classId[16];
    // An id that is not a 32-digit class id, or a temporary file that failed to open, fails here
    // before anything is written.
    if (!vst3ClassIdFromText(mId.id, classId) || mFile == nullptr)
        throw IOException(String("failed to write the VST3 header"));
    mPreset->setClassID(Steinberg::FUID::fromTUID(reinterpret_cast<const Steinberg::int8*>(classId)));
    if (!mPreset->writeHeader())
        throw IOException(String("failed to write the VST3 header"));
    // Rewinds so the copy starts at the first collected byte; the writes left the position at the
    // end.
    mState->seek(0, Steinberg::IBStream::kIBSeekSet, nullptr);
    if (!mPreset->storeComponentState(mState))
        throw IOException(String("failed to write the VST3 component state"));
    if (!mPreset->writeChunkList())
        throw IOException(String("failed to write the VST3 chunk list"));
    // The cast matches the constructor, which creates mFile only as this type, and the null check
    // above has passed.
    static_cast<FileStreamWithCloseMethod*>(mFile)->close();
    replaceTarget();
}

// --- Factories -----------------------------------------------------------------------------

std::unique_ptr<PluginStateReader> createStateReader(const clap_universal_plugin_id& id, const String& path)
{
    // Exact, case-sensitive comparison of abi; a null abi or any other text gives null.
    if (id.abi != nullptr && std::strcmp(id.abi, "clap") == 0)
        return std::make_unique<ClapPluginStateReader>(id, path);
    if (id.abi != nullptr && std::strcmp(id.abi, "vst2") == 0)
        return std::make_unique<Vst2PluginStateReader>(id, path);
    if (id.abi != nullptr && std::strcmp(id.abi, "vst3") == 0)
        return std::make_unique<Vst3PluginStateReader>(id, path);
    return nullptr;
}

std::unique_ptr<PluginStateWriter> createStateWriter(const clap_universal_plugin_id& id, const String& path)
{
    if (id.abi != nullptr && std::strcmp(id.abi, "clap") == 0)
        return std::make_unique<ClapPluginStateWriter>(id, path);
    if (id.abi != nullptr && std::strcmp(id.abi, "vst2") == 0)
        return std::make_unique<Vst2PluginStateWriter>(id, path);
    if (id.abi != nullptr && std::strcmp(id.abi, "vst3") == 0)
        return std::make_unique<Vst3PluginStateWriter>(id, path);
    return nullptr;
}

}  // namespace zelvor::plugin_state_converter
