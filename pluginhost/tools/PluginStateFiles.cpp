#include "tools/PluginStateFiles.h"

#include <cctype>
#include <climits>
#include <cstring>

#include "base/core/EndianMode.h"
#include "base/core/Exception.h"
#include "base/core/FileInputStream.h"
#include "base/core/FileOutputStream.h"
#include "base/core/StringBuilder.h"
#include "tools/PluginTexts.h"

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

SmartPtr<base::core::OutputStream> createOutput(const String& path)
{
    return base::core::FileOutputStream::create(path, false, nullptr, kFileBufferBytes,
                                                base::core::BigEndian);
}

void readMagic(base::core::InputStream& in, char (&magic)[4])
{
    in.readFully(magic, sizeof magic);
}

bool isMagic(const char (&magic)[4], const char* expected)
{
    return std::memcmp(magic, expected, 4) == 0;
}

}  // namespace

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
    readMagic(*mIn, magic);
    if (!isMagic(magic, "clap"))
        throw IOException(String("invalid magic in plugin state file"));
    const String fileId = mIn->readString();
    if (fileId != plugin_texts::decodeOrNull(mId.id))
        throw IOException(String("plugin id mismatch"));
}

int64_t ClapPluginStateReader::read(void* buffer, uint64_t count)
{
    return static_cast<int64_t>(mIn->read(buffer, count));
}

ClapPluginStateWriter::ClapPluginStateWriter(const clap_universal_plugin_id& id, const String& path)
    : PluginStateWriter(id), mOut(createOutput(path))
{
    mOut->write("clap", 4);
    mOut->writeString(plugin_texts::decodeOrNull(mId.id));
}

void ClapPluginStateWriter::write(const void* buffer, uint64_t count)
{
    mOut->write(buffer, count);
}

void ClapPluginStateWriter::close()
{
    mOut->flush();
    mOut->close();
}

// --- VST 2 bank with one chunk -------------------------------------------------------------

Vst2PluginStateReader::Vst2PluginStateReader(const clap_universal_plugin_id& id, const String& path)
    : PluginStateReader(id), mIn(openInput(path))
{
    char chunkMagic[4];
    readMagic(*mIn, chunkMagic);
    if (!isMagic(chunkMagic, "CcnK"))
        throw IOException(String("invalid magic in plugin state file"));
    const int32_t byteSize = mIn->readInt32BE();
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
    if (fxId != expected) {
        StringBuilder text;
        text << "Unexpected VST2 plugin ID: " << expected << " vs " << fxId;
        throw IOException(text.toString());
    }
    if (!isMagic(fxMagic, "FBCh"))
        throw IOException(String("VST2 reader only supports chunk"));
    mRemaining = mIn->readInt32BE();
}

int64_t Vst2PluginStateReader::read(void* buffer, uint64_t count)
{
    if (mRemaining <= 0)
        return 0;
    const uint64_t wanted = count < static_cast<uint64_t>(mRemaining) ? count : static_cast<uint64_t>(mRemaining);
    const uint64_t got = mIn->read(buffer, wanted);
    // A file that ends inside its chunk holds a damaged state, not a shorter one.
    if (got == 0)
        throw EOSException();
    mRemaining -= static_cast<int64_t>(got);
    return static_cast<int64_t>(got);
}

Vst2PluginStateWriter::Vst2PluginStateWriter(const clap_universal_plugin_id& id, const String& path)
    : PluginStateWriter(id), mOut(createOutput(path))
{
}

void Vst2PluginStateWriter::write(const void* buffer, uint64_t count)
{
    if (count > kMaxVst2ChunkBytes - mChunk.size())
        throw IOException(String("VST2 state too large"));
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    mChunk.insert(mChunk.end(), bytes, bytes + count);
}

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
}

// --- Factories -----------------------------------------------------------------------------

std::unique_ptr<PluginStateReader> createStateReader(const clap_universal_plugin_id& id, const String& path)
{
    if (id.abi != nullptr && std::strcmp(id.abi, "clap") == 0)
        return std::make_unique<ClapPluginStateReader>(id, path);
    if (id.abi != nullptr && std::strcmp(id.abi, "vst2") == 0)
        return std::make_unique<Vst2PluginStateReader>(id, path);
    return nullptr;
}

std::unique_ptr<PluginStateWriter> createStateWriter(const clap_universal_plugin_id& id, const String& path)
{
    if (id.abi != nullptr && std::strcmp(id.abi, "clap") == 0)
        return std::make_unique<ClapPluginStateWriter>(id, path);
    if (id.abi != nullptr && std::strcmp(id.abi, "vst2") == 0)
        return std::make_unique<Vst2PluginStateWriter>(id, path);
    return nullptr;
}

}  // namespace zelvor::plugin_state_converter
