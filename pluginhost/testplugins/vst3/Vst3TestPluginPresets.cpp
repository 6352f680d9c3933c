// Presets and state of the VST 3 test plug-in (see Vst3TestPluginPresets.h).

#include "Vst3TestPluginPresets.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "Vst3TestPluginCounted.h"
#include "vst3/Vst3ExtensionInterfaces.h"

using namespace Steinberg;

// A C-linked accessor for the shared Observations record; the preset loader writes into it.
extern "C" vst3_test_plugin::Observations* zelvorVst3TestObservations();

namespace vst3_test_plugin {

namespace {

// A short read counts as a failure, just like an error result from the stream.
bool readExactly(IBStream* stream, void* buffer, int32 count)
{
    int32 got = 0;
    return stream->read(buffer, count, &got) == kResultOk && got == count;
}

template <typename T>
void putLittleEndian(unsigned char* out, T value)
{
    // Copying the value through a byte array lets it be stored at any offset in out. A double at
    // offset 12 needs no alignment.
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    std::memcpy(out, bytes, sizeof(T));  // the test machines are little-endian (x86-64)
}

std::string utf8Of(const Vst::TChar* text)
{
    std::string out;
    // Each UTF-16 unit at or above 0x80 becomes '?', so "é" turns into "?". Copying stops at 4096
    // units, and a null text gives an empty string.
    for (int32 i = 0; text != nullptr && text[i] != 0 && i < 4096; ++i)
        out.push_back(text[i] < 0x80 ? static_cast<char>(text[i]) : '?');
    return out;
}

void keep(char (&target)[256], const std::string& text)
{
    // Texts longer than 255 characters are cut so that the terminator fits.
    std::snprintf(target, sizeof(target), "%s", text.c_str());
}

// Fills the plug-in's error text; the answer of a refused load.
bool refuse(const std::string& what, Vst::TChar* errorText)
{
    // A refusal returns false even when there is nowhere to write the reason.
    if (errorText == nullptr)
        return false;
    if (what.find(kBadTextWord) != std::string::npos) {
        errorText[0] = 'x';
        errorText[1] = 0xD800;  // a lone high surrogate: no valid text
        errorText[2] = 'y';
        errorText[3] = 0;
        return false;
    }
    const std::string text = "refused: " + what;
    int32 i = 0;
    // Writes "refused: " followed by the name, cut to 127 units plus a terminator.
    for (; i < 127 && i < static_cast<int32>(text.size()); ++i)
        errorText[i] = static_cast<Vst::TChar>(text[i]);
    errorText[i] = 0;
    return false;
}

bool refuses(const std::string& what)
{
    // The bad-text word also counts as a refusal, so refuse() can write its invalid error text.
    return what.find(kRefuseWord) != std::string::npos || what.find(kBadTextWord) != std::string::npos;
}

class PresetLoader final : public zelvor::vst3::IPresetFileLoading,
                           public zelvor::vst3::IPresetContainerFileLoading, public CountedTestObject
{
public:
    virtual ~PresetLoader() = default;
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        const FUID wanted = FUID::fromTUID(iid);
        if (wanted == FUnknown::iid || wanted == zelvor::vst3::IPresetFileLoading::iid) {
            addRef();
            *obj = static_cast<zelvor::vst3::IPresetFileLoading*>(this);
            return kResultOk;
        }
        if (wanted == zelvor::vst3::IPresetContainerFileLoading::iid) {
            addRef();
            *obj = static_cast<zelvor::vst3::IPresetContainerFileLoading*>(this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return addReference(); }
    uint32 PLUGIN_API release() override { return releaseReference(); }

    bool PLUGIN_API loadPresetFile(const Vst::TChar* path, Vst::TChar* errorText) override
    {
        const std::string file = utf8Of(path);
        // The path and the load count are recorded before the decision is made, so refused loads
        // are counted too.
        keep(gObservationsOfPresets()->presetFilePath, file);
        gObservationsOfPresets()->presetFileLoadCount++;
        return refuses(file) ? refuse(file, errorText) : true;
    }
    bool PLUGIN_API loadPresetFromContainer(const Vst::TChar* containerPath, const Vst::TChar* innerPath,
                                            Vst::TChar* errorText) override
    {
        const std::string container = utf8Of(containerPath);
        const std::string name = utf8Of(innerPath);
        keep(gObservationsOfPresets()->presetContainerPath, container);
        keep(gObservationsOfPresets()->presetContainerName, name);
        gObservationsOfPresets()->presetContainerLoadCount++;
        // Only the inner name decides refusal; the container path is recorded but never checked.
        return refuses(name) ? refuse(name, errorText) : true;
    }

private:
    static Observations* gObservationsOfPresets() { return zelvorVst3TestObservations(); }
};

// Guards gVendor between copyFactoryVendor and the exported setter, which may run on different
// threads.
std::mutex gVendorMutex;
char gVendor[64] = "Zelvor Tests";

}  // namespace

tresult writeTestState(IBStream* stream, const char* tag, const std::atomic<double> (&values)[kParameterCount])
{
    if (stream == nullptr)
        return kInvalidArgument;
    unsigned char bytes[kStateBytes];
    // Layout: a 4-byte tag, an int32 version at byte 4, an int32 count at byte 8, and then value i
    // as a double at byte 12 + 8·i. Value 2, for example, sits in bytes 28 to 35.
    std::memcpy(bytes, tag, 4);
    putLittleEndian<int32_t>(bytes + 4, kStateVersion);
    putLittleEndian<int32_t>(bytes + 8, kParameterCount);
    for (int32_t i = 0; i < kParameterCount; ++i)
        putLittleEndian<double>(bytes + 12 + 8 * i, values[i].load());
    int32 written = 0;
    const tresult result = stream->write(bytes, kStateBytes, &written);
    // A write that reports fewer bytes than the full state is treated as a failure.
    return result == kResultOk && written == kStateBytes ? kResultOk : kResultFalse;
}

bool readTestState(IBStream* stream, const char* tag, double (&values)[kParameterCount])
{
    if (stream == nullptr)
        return false;
    unsigned char bytes[kStateBytes];
    // The whole state is read before anything is checked. A shorter stream fails here and leaves
    // values untouched.
    if (!readExactly(stream, bytes, kStateBytes))
        return false;
    int32_t version = 0;
    int32_t count = 0;
    std::memcpy(&version, bytes + 4, 4);
    std::memcpy(&count, bytes + 8, 4);
    // values is filled only after the tag, version and count all match. Any mismatch returns false
    // and leaves the caller's array as it was.
    if (std::memcmp(bytes, tag, 4) != 0 || version != kStateVersion || count != kParameterCount)
        return false;
    for (int32_t i = 0; i < kParameterCount; ++i)
        std::memcpy(&values[i], bytes + 12 + 8 * i, 8);
    return true;
}

FUnknown* createPresetLoader()
{
    // The cast picks one of the two FUnknown bases, so the returned pointer is the same one
    // queryInterface gives for FUnknown.
    return static_cast<zelvor::vst3::IPresetFileLoading*>(new PresetLoader());
}

void copyFactoryVendor(char* out, size_t size)
{
    std::lock_guard<std::mutex> lock(gVendorMutex);
    // Copies under the lock. The result is cut to size - 1 characters, and the copy is always
    // terminated.
    std::snprintf(out, size, "%s", gVendor);
}

}  // namespace vst3_test_plugin

extern "C" __attribute__((visibility("default"))) void zelvorVst3TestSetFactoryVendor(const char* vendor)
{
    std::lock_guard<std::mutex> lock(vst3_test_plugin::gVendorMutex);
    // A null vendor restores kDefaultVendor. Any vendor is cut to 63 characters so that it fits
    // gVendor.
    std::snprintf(vst3_test_plugin::gVendor, sizeof(vst3_test_plugin::gVendor), "%s",
                  vendor != nullptr ? vendor : vst3_test_plugin::kDefaultVendor);
}
