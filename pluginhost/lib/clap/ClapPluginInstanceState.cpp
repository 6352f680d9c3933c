// ClapPluginInstance: the state container and presets. The plug-in's clap.state bytes are
// wrapped in a container that names the plug-in (see the header); preset files, the undo
// history's snapshots and the state conversion tools all use it. Everything here runs on the
// main thread; the plug-in calls the two stream adapters from inside its save or load.

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "base/core/Exception.h"
#include "base/core/FileInputStream.h"
#include "base/core/InputStream.h"
#include "base/core/Log.h"
#include "base/core/OutputStream.h"
#include "base/core/StringBuilder.h"
#include "base/core/System.h"
#include "clap/ClapCallBoundary.h"
#include "clap/ClapPluginInstance.h"
#include "plugin/FileReplacement.h"

using base::core::InputStream;
using base::core::IOException;
using base::core::OutputStream;
using base::core::SmartPtr;
using base::core::String;
using base::core::StringBuilder;

namespace {

constexpr uint8_t kContainerMagic[4] = {0x63, 0x6C, 0x61, 0x70};  // "clap" on every stream
constexpr char kPresetSuffix[] = ".clap-preset";
constexpr uint32_t kPresetWriteBufferBytes = 4096;

// clap_istream.read over one of our streams: up to size bytes, 0 at the end, -1 when the
// stream fails. Nothing is thrown back into the plug-in.
int64_t readAdapter(const clap_istream* stream, void* buffer, uint64_t size) noexcept
{
    if (stream == nullptr || stream->ctx == nullptr || (buffer == nullptr && size != 0))
        return -1;
    if (size == 0)
        return 0;
    try {
        // The answer is an int64: never ask for more than it can count.
        const uint64_t wanted = std::min<uint64_t>(size, static_cast<uint64_t>(INT64_MAX));
        return static_cast<int64_t>(static_cast<InputStream*>(stream->ctx)->read(buffer, wanted));
    } catch (...) {
        return -1;
    }
}

// clap_ostream.write: all size bytes or -1; a failure is logged here, since the plug-in's
// answer alone does not say why.
int64_t writeAdapter(const clap_ostream* stream, const void* buffer, uint64_t size) noexcept
{
    if (stream == nullptr || stream->ctx == nullptr || (buffer == nullptr && size != 0))
        return -1;
    if (size == 0)
        return 0;
    const uint64_t count = std::min<uint64_t>(size, static_cast<uint64_t>(INT64_MAX));
    try {
        static_cast<OutputStream*>(stream->ctx)->write(buffer, count);
        return static_cast<int64_t>(count);
    } catch (...) {
        try {
            StringBuilder text;
            text << "Failed to write CLAP plugin preset: " << base::core::System::getLastErrorText();
            base::core::log(String(), base::core::LogSeverity::Error, text.toString());
        } catch (...) {
        }
        return -1;
    }
}

bool hasText(const String& text)
{
    return !text.isNull() && text.length() > 0;
}

// The reference names a container file: it ends in ".clap-preset", exact case.
bool isPresetFileReference(const String& reference)
{
    const int32_t suffixLength = static_cast<int32_t>(sizeof kPresetSuffix - 1);
    const int32_t length = reference.length();
    if (length < suffixLength)
        return false;
    for (int32_t i = 0; i < suffixLength; ++i) {
        if (reference.charAt(length - suffixLength + i) != kPresetSuffix[i])
            return false;
    }
    return true;
}

}  // namespace

void ClapPluginInstance::readStateContainer(InputStream& in)
{
    uint8_t magic[sizeof kContainerMagic];
    in.readFully(magic, sizeof magic);
    if (std::memcmp(magic, kContainerMagic, sizeof magic) != 0)
        throw IOException("invalid magic in plugin state file");
    // The stream's String reader never trusts the length for an allocation.
    const String id = in.readString();
    if (id != getPluginId())
        throw IOException("plugin ID do not match");
    queryExtensions();
    const clap_plugin_state* state = stateExtension;
    if (state == nullptr || state->save == nullptr || state->load == nullptr)
        return;  // a plug-in without state has nothing to take: the bytes are left unread
    const clap_plugin* plugin = clapPlugin;
    const clap_istream stream{&in, &readAdapter};
    const bool loaded = callOnMainThread(false, [&] { return state->load(plugin, &stream); });
    if (!loaded)
        throw IOException("could not load state");
    in.close();
}

void ClapPluginInstance::writeStateContainer(OutputStream& out)
{
    queryExtensions();
    const clap_plugin_state* state = stateExtension;
    if (state == nullptr || state->save == nullptr || state->load == nullptr)
        throw IOException("Plug-in does not support saving its state");
    out.write(kContainerMagic, sizeof kContainerMagic);
    out.writeString(getPluginId());
    lastErrorText = String("");
    const clap_plugin* plugin = clapPlugin;
    const clap_ostream stream{&out, &writeAdapter};
    const bool saved = callOnMainThread(false, [&] { return state->save(plugin, &stream); });
    if (saved)
        return;
    StringBuilder text;
    text << "Could not save plugin state";
    if (hasText(lastErrorText))
        text << ": " << lastErrorText;
    throw IOException(text.toString());
}

void ClapPluginInstance::loadPreset(const String& preset)
{
    if (isPresetFileReference(preset)) {
        SmartPtr<InputStream> in(new base::core::FileInputStream(preset, nullptr));
        readStateContainer(*in);
        return;
    }
    queryExtensions();
    const clap_plugin_preset_load* presetLoad = presetLoadExtension;
    if (presetLoad == nullptr || presetLoad->from_location == nullptr)
        throw IOException("missing clap_preset_load implementation");
    // Location, then after the first line feed the load key (further line feeds included).
    const int32_t length = preset.length();
    int32_t lineFeed = -1;
    for (int32_t i = 0; i < length && lineFeed < 0; ++i) {
        if (preset.charAt(i) == '\n')
            lineFeed = i;
    }
    const String location = lineFeed < 0 ? preset : preset.substring(0, static_cast<uint32_t>(lineFeed));
    const String loadKey = lineFeed < 0 ? String("") : preset.substring(static_cast<uint32_t>(lineFeed) + 1);
    const std::string locationText = location.toUtf8();
    const std::string loadKeyText = loadKey.toUtf8();
    const clap_plugin* plugin = clapPlugin;
    const bool loaded = callOnMainThread(false, [&] {
        return presetLoad->from_location(plugin, CLAP_PRESET_DISCOVERY_LOCATION_FILE, locationText.c_str(),
                                         loadKeyText.c_str());
    });
    if (loaded)
        return;
    // lastErrorText is not cleared first: a text the plug-in logged earlier may show here.
    StringBuilder text;
    text << "clap preset load failed";
    if (hasText(lastErrorText))
        text << ": " << lastErrorText;
    throw IOException(text.toString());
}

void ClapPluginInstance::savePreset(const String& preset)
{
    // The old preset stays until the new one is complete on disk: the container goes to a
    // temporary file beside it, which replaces the preset only after every step worked.
    // Declared first, so the stream is released before a failed replacement removes its file.
    FileReplacement replacement(preset);
    SmartPtr<OutputStream> out = replacement.openStream(kPresetWriteBufferBytes, base::core::BigEndian);
    writeStateContainer(*out);
    out->flush();
    out->close();
    replacement.commit();  // syncs the file before it replaces the preset
}

void ClapPluginInstance::saveState(OutputStream& out)
{
    writeStateContainer(out);
}

void ClapPluginInstance::loadState(InputStream& in)
{
    readStateContainer(in);
}
