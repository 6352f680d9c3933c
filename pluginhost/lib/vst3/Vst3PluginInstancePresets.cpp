// Presets and the engine state of a VST 3 instance. Preset files and the engine state share the
// SDK's ".vstpreset" layout, written and read by its PresetFile: over a FileStreamWithCloseMethod
// for files, over the SDK's MemoryStream for the engine state (whose bytes are exactly those of a
// preset file, no framing added). Plug-ins with a preset format of their own load it through the
// component's IPresetFileLoading / IPresetContainerFileLoading; any other file is handed whole to
// the controller's setState.
//
// Two vendor rules: plug-ins whose factory vendor contains "Valhalla DSP" get no controller state
// in preset files (the engine state keeps it), and a failed ".vstpreset" load of the vendor
// "Waves" is only logged (their plug-ins report failure for presets they did load).
//
// Every chunk list is checked against the bytes that are there before PresetFile reads it
// (findVst3ChunkOutsideBytes): the SDK hands a plug-in whatever offset and size an entry declares.
// A preset is saved beside its file and moved over it only when complete (FileReplacement).
//
// Threads: the host's main thread (requests are serialised, so no other thread uses the plug-in's
// state calls meanwhile). PresetFile calls into the plug-in (getState, setState,
// setComponentState), so each PresetFile operation runs inside the noexcept call boundary.

#include <cstdio>
#include <vector>

#include "base/core/Exception.h"
#include "base/core/FileInputStream.h"
#include "base/core/StringBuilder.h"
#include "base/core/VectorOutputStream.h"
#include "base/core/platform/FileSystemCalls.h"
#include "plugin/FileReplacement.h"
#include "public.sdk/source/common/memorystream.h"
#include "public.sdk/source/vst/vstpresetfile.h"
#include "vst3/FileStreamWithCloseMethod.h"
#include "vst3/Vst3CallBoundary.h"
#include "vst3/Vst3Plugin.h"
#include "vst3/Vst3PluginInstance.h"
#include "vst3/Vst3PresetChunks.h"

using base::core::FileSystemCalls;
using base::core::IOException;
using base::core::String;
using base::core::StringBuilder;
using Steinberg::FUID;
using Steinberg::IBStream;
using Steinberg::MemoryStream;
using Steinberg::TSize;
using Steinberg::tresult;
using Steinberg::kResultOk;
using Steinberg::kNotInitialized;
using Steinberg::Vst::IComponent;
using Steinberg::Vst::IEditController;
namespace Vst = Steinberg::Vst;

namespace {

constexpr int32_t kErrorTextUnits = 128;

// Holds the one reference of a stream made here; released on every path out of a load or save.
template <typename Stream>
class StreamReference
{
public:
    explicit StreamReference(Stream* stream) : mStream(stream) {}
    ~StreamReference() { vst3Release(mStream); }
    StreamReference(const StreamReference&) = delete;
    StreamReference& operator=(const StreamReference&) = delete;
    Stream* get() const { return mStream; }
    Stream* operator->() const { return mStream; }

private:
    Stream* mStream;
};

bool endsWithCaseSensitive(const String& text, const char* suffix)
{
    const String tail(suffix);
    const int32_t length = text.length();
    const int32_t tailLength = tail.length();
    if (length < tailLength)
        return false;
    for (int32_t i = 0; i < tailLength; ++i)
        if (text.charAt(length - tailLength + i) != tail.charAt(i))
            return false;
    return true;
}

int32_t firstLineFeed(const String& text)
{
    const int32_t length = text.length();
    for (int32_t i = 0; i < length; ++i)
        if (text.charAt(i) == '\n')
            return i;
    return -1;
}

// The plug-in's error text: up to 128 units; a text that is no valid UTF-16 (a lone surrogate)
// is the empty one.
String errorText(const char16_t (&buffer)[kErrorTextUnits])
{
    int32_t length = 0;
    while (length < kErrorTextUnits && buffer[length] != 0)
        ++length;
    for (int32_t i = 0; i < length; ++i) {
        const char16_t unit = buffer[i];
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 1 >= length || buffer[i + 1] < 0xDC00 || buffer[i + 1] > 0xDFFF)
                return String("");
            ++i;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return String("");
        }
    }
    try {
        return String(buffer, length);
    } catch (const base::core::Exception&) {
        return String("");
    }
}

}  // namespace

bool Vst3PluginInstance::isValhallaPlugin()
{
    return vst3Module->getFactoryVendor().contains(String("Valhalla DSP"));
}

IEditController* Vst3PluginInstance::presetFileController()
{
    return controllerSeparate && !isValhallaPlugin() ? editController : nullptr;
}

IEditController* Vst3PluginInstance::engineStateController() const
{
    return controllerSeparate ? editController : nullptr;
}

void Vst3PluginInstance::loadPreset(const String& path)
{
    if (endsWithCaseSensitive(path, ".vstpreset")) {
        loadPresetFile(path);
        return;
    }
    const int32_t lineFeed = firstLineFeed(path);
    if (lineFeed > 0 && lineFeed < path.length() - 1) {
        loadPresetFromContainer(path.substring(0, static_cast<uint32_t>(lineFeed)),
                                path.substring(static_cast<uint32_t>(lineFeed) + 1));
        return;
    }
    if (presetFileLoading != nullptr) {
        const std::u16string file = path.toUtf16();
        char16_t error[kErrorTextUnits] = {};
        zelvor::vst3::IPresetFileLoading* loader = presetFileLoading;
        const bool loaded = vst3PluginCall(false, [&] { return loader->loadPresetFile(file.c_str(), error); });
        if (!loaded)
            throw IOException(errorText(error));
        return;
    }
    loadPresetAsControllerState(path);
}

void Vst3PluginInstance::loadPresetFile(const String& path)
{
    int error = 0;
    FILE* file = FileStreamWithCloseMethod::openForReading(path, error);
    if (file == nullptr) {
        StringBuilder text;
        text << "Could not open " << path << " for reading: " << FileStreamWithCloseMethod::openErrorText(error);
        throw IOException(text.toString());
    }
    StreamReference<FileStreamWithCloseMethod> stream(new FileStreamWithCloseMethod(file, path));
    const String outside = findVst3ChunkOutsideBytes(*stream.get());
    bool loaded = false;
    if (outside.isNull()) {
        IEditController* controller = presetFileController();
        IComponent* const target = component;
        const FUID id = classId;
        loaded = vst3PluginCall(false, [&] {
            return Vst::PresetFile::loadPreset(stream.get(), id, target, controller, nullptr);
        });
    }
    try {
        stream->close();
    } catch (const IOException&) {
        // The file was only read: a failed close loses nothing.
    }
    if (!outside.isNull()) {
        StringBuilder text;
        text << "Error loading VST3 preset: " << path << ": " << outside;
        throw IOException(text.toString());
    }
    if (loaded)
        return;
    if (vst3Module->getFactoryVendor() == String("Waves")) {
        StringBuilder text;
        text << "Could not load preset for Waves plug-in - ignoring as they incorrectly report this: " << path;
        logError(text.toString());
        return;
    }
    StringBuilder text;
    text << "Error loading VST3 preset: " << path;
    throw IOException(text.toString());
}

void Vst3PluginInstance::loadPresetFromContainer(const String& containerPath, const String& presetName)
{
    if (presetContainerFileLoading == nullptr)
        throw IOException(String("Cannot load a preset from within a container file as the "
                                 "IPresetContainerFileLoading interface is not supported"));
    const std::u16string container = containerPath.toUtf16();
    const std::u16string name = presetName.toUtf16();
    char16_t error[kErrorTextUnits] = {};
    zelvor::vst3::IPresetContainerFileLoading* loader = presetContainerFileLoading;
    const bool loaded = vst3PluginCall(false, [&] {
        return loader->loadPresetFromContainer(container.c_str(), name.c_str(), error);
    });
    if (!loaded)
        throw IOException(errorText(error));
}

void Vst3PluginInstance::loadPresetAsControllerState(const String& path)
{
    base::core::FileInputStream in(path, nullptr);
    const uint64_t length = in.getLength();
    if (length > kMaxVst3StateBytes) {
        StringBuilder text;
        text << "Preset file is too large: " << path << " (the limit is " << static_cast<int32_t>(kMaxVst3StateBytes >> 20)
             << " MiB)";
        throw IOException(text.toString());
    }
    std::vector<char> bytes(static_cast<size_t>(length));
    in.readFully(bytes.data(), length);
    in.close();
    StreamReference<MemoryStream> stream(new MemoryStream(bytes.data(), static_cast<TSize>(bytes.size())));
    IEditController* const controller = editController;
    const tresult result = controller == nullptr ? kNotInitialized
                                                 : vst3Call([&] { return controller->setState(stream.get()); });
    if (result != kResultOk)
        throw IOException(String("Error setting state from contents of preset file"));
}

void Vst3PluginInstance::savePreset(const String& path)
{
    // Saved over a device or a pipe, the replacement would put a plain file in its place.
    FileSystemCalls::EntryStatus status;
    if (FileSystemCalls::status(path, true, status) == 0 && status.type != FileSystemCalls::EntryType::File) {
        StringBuilder text;
        text << "Could not open " << path << " for writing: not a regular file";
        throw IOException(text.toString());
    }
    // Written beside the target and moved over it only when complete: a plug-in whose getState
    // fails half-way, or a full disk, leaves the preset that was there as it was. Declared
    // before the stream, so the stream is closed before a failed replacement removes its file.
    FileReplacement replacement(path);
    int error = 0;
    FILE* file = replacement.openFile(false, error);
    if (file == nullptr) {
        StringBuilder text;
        text << "Could not open " << path << " for writing: errno = " << error;
        throw IOException(text.toString());
    }
    StreamReference<FileStreamWithCloseMethod> stream(new FileStreamWithCloseMethod(file, path));
    IEditController* controller = presetFileController();
    IComponent* const source = component;
    const FUID id = classId;
    const bool saved = vst3PluginCall(false, [&] {
        return Vst::PresetFile::savePreset(stream.get(), id, source, controller, nullptr, -1);
    });
    // The stream owns the file and is still open here; commit syncs it before the rename.
    const bool flushed = saved && std::fflush(file) == 0;
    stream->close();
    if (!flushed) {
        StringBuilder text;
        text << "Error saving VST3 preset: " << path;
        throw IOException(text.toString());
    }
    replacement.commit();
}

void Vst3PluginInstance::saveState(base::core::OutputStream& out)
{
    StreamReference<MemoryStream> stream(new MemoryStream());
    IEditController* controller = engineStateController();
    IComponent* const source = component;
    const FUID id = classId;
    const bool saved = vst3PluginCall(false, [&] {
        return Vst::PresetFile::savePreset(stream.get(), id, source, controller, nullptr, -1);
    });
    if (!saved)
        throw IOException(String("Error saving VST3 state"));
    out.write(stream->getData(), static_cast<uint64_t>(stream->getSize()));
}

void Vst3PluginInstance::loadState(base::core::InputStream& in)
{
    std::vector<uint8_t> bytes;
    {
        base::core::VectorOutputStream collected(bytes);
        char piece[1024];
        for (;;) {
            const uint64_t got = in.read(piece, sizeof piece);
            if (got == 0)
                break;
            if (bytes.size() + got > kMaxVst3StateBytes) {
                logError(String("PluginHost: VST3 state larger than the limit of 1024 MiB ignored"));
                return;
            }
            collected.write(piece, got);
        }
    }
    StreamReference<MemoryStream> stream(new MemoryStream(bytes.data(), static_cast<TSize>(bytes.size())));
    const String outside = findVst3ChunkOutsideBytes(*stream.get());
    if (!outside.isNull()) {
        StringBuilder text;
        text << "Error loading VST3 state: " << outside;
        throw IOException(text.toString());
    }
    IEditController* controller = engineStateController();
    IComponent* const target = component;
    const FUID id = classId;
    // A state the plug-in cannot load leaves it as it was; the engine expects no report.
    vst3PluginCall(false, [&] {
        return Vst::PresetFile::loadPreset(stream.get(), id, target, controller, nullptr);
    });
}
