// Vst3PluginInstance presets and engine state with the project's VST 3 test bundle: files our
// save writes are read by the SDK's own PresetFile reader and files it writes are loaded by us,
// the exact bytes of one small preset, the routes a preset path takes (".vstpreset", a container
// reference, the plug-in's own loader, the controller's setState), the vendor rules, the error
// texts, and engine states that round-trip or that the plug-in refuses.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <vector>

#include "support/StdoutCapture.h"
#include "Vst3TestPluginModes.h"
#include "base/core/Exception.h"
#include "base/core/FileNameEncoding.h"
#include "base/core/VectorInputStream.h"
#include "base/core/VectorOutputStream.h"
#include "base/core/platform/FileSystemCalls.h"
#include "host/PluginHost.h"
#include "plugin/DynamicLibrary.h"
#include "protocol/PluginHostNotification.h"
#include "protocol/PluginHostRequest.h"
#include "public.sdk/source/common/memorystream.h"
#include "public.sdk/source/vst/vstpresetfile.h"
#include "support/FifoReaderProbe.h"
#include "support/TemporaryFileSwap.h"
#include "support/TemporaryFolder.h"
#include "vst3/FileStreamWithCloseMethod.h"
#include "vst3/Vst3Plugin.h"
#include "vst3/Vst3PluginInstance.h"

namespace zelvor_test {
namespace {

using base::core::SmartPtr;
namespace modes = vst3_test_plugin;
using Steinberg::FUID;
using Steinberg::MemoryStream;
using Steinberg::Vst::PresetFile;

// Little-endian bytes, the way the SDK's preset layout and the test plug-in's state write them.
class Bytes
{
public:
    // Appends the text's bytes unchanged, with no terminator and no length prefix; the header
    // magic, the class id text and the "List"/"Comp" tags are laid out this way.
    Bytes& raw(const std::string& text)
    {
        bytes += text;
        return *this;
    }
    Bytes& int32(int32_t value) { return put(value); }
    Bytes& int64(int64_t value) { return put(value); }
    Bytes& float64(double value) { return put(value); }
    std::string bytes;

private:
    // Copies the value's in-memory bytes in host order, sizeof(T) of them: 4 for int32, 8 for
    // int64 and double. The method returns the builder itself, so calls chain.
    template <typename T>
    Bytes& put(T value)
    {
        char out[sizeof(T)];
        std::memcpy(out, &value, sizeof(T));
        bytes.append(out, sizeof(T));
        return *this;
    }
};

// The test plug-in's state with its default values, gain changed to the value given.
std::string testState(const char* tag, double gain)
{
    Bytes state;
    // The layout is a 4-byte tag, a version, a parameter count and then one double per parameter.
    // With the eight parameters the defaults list holds, that is 4 + 4 + 4 + 8 * 8 = 76 bytes,
    // which is the size the exact-bytes test asserts. std::string(tag, 4) takes exactly four
    // characters, whatever follows them.
    state.raw(std::string(tag, 4)).int32(modes::kStateVersion).int32(modes::kParameterCount);
    // Entry 0 is never read, because the loop below puts the given gain in its place.
    const double defaults[modes::kParameterCount] = {0.5, 0, 0, 0, 0, 0, 0, 0};
    for (int32_t i = 0; i < modes::kParameterCount; ++i)
        state.float64(i == 0 ? gain : defaults[i]);
    return state.bytes;
}

// A preset file written by the SDK's own writer from the given chunk bytes.
std::string sdkPreset(const char* classIdText, const std::string& component, const std::string* controller)
{
    FUID id;
    id.fromString(classIdText);
    auto* out = new MemoryStream();
    // The stream is built over the string's own bytes, so the string must outlive the stream.
    // const_cast is needed only because the constructor takes a non-const pointer; savePreset only
    // reads from this stream.
    auto* componentStream = new MemoryStream(const_cast<char*>(component.data()), Steinberg::TSize(component.size()));
    // When controller is null the preset gets no controller chunk, which the "single component"
    // cases and the Valhalla checks rely on.
    MemoryStream* controllerStream =
        controller == nullptr
            ? nullptr
            : new MemoryStream(const_cast<char*>(controller->data()), Steinberg::TSize(controller->size()));
    // The SDK writer builds the header, the chunks and the chunk list into out. The last two
    // arguments add no meta-information chunk.
    const bool saved = PresetFile::savePreset(out, id, componentStream, controllerStream, nullptr, -1);
    // A failed save yields an empty string rather than an exception, so a caller sees only bytes
    // that load as no preset.
    std::string bytes = saved ? std::string(out->getData(), size_t(out->getSize())) : std::string();
    // Each stream was created with new and is let go through release rather than delete. The
    // controller stream exists only when a controller chunk was asked for.
    componentStream->release();
    if (controllerStream != nullptr)
        controllerStream->release();
    out->release();
    return bytes;
}

// What the SDK's own reader finds in preset bytes.
struct ReadPreset
{
    // readable is false when the SDK could not parse a chunk list. The other fields are filled
    // only when it is true.
    bool readable = false;
    std::string classId;
    bool hasController = false;
    std::string component;
    std::string controller;
};

// Returns the bytes of one chunk, or an empty string when the file has no entry of that type. A
// chunk that is present but empty also yields an empty string, so hasController exists to tell the
// two apart.
std::string chunk(PresetFile& file, MemoryStream& stream, Steinberg::Vst::ChunkType type)
{
    const PresetFile::Entry* entry = file.getEntry(type);
    if (entry == nullptr)
        return std::string();
    // The entry's offset counts from the start of the whole file, and the whole file sits in the
    // memory stream, so it can index getData() directly.
    return std::string(stream.getData() + entry->offset, size_t(entry->size));
}

ReadPreset readWithSdk(const std::string& bytes)
{
    ReadPreset read;
    auto* stream = new MemoryStream(const_cast<char*>(bytes.data()), Steinberg::TSize(bytes.size()));
    {
        PresetFile file(stream);
        read.readable = file.readChunkList();
        if (read.readable) {
            // A class id as text is 32 characters; the 33rd is the terminator, which the
            // zero-initialisation supplies.
            char text[33] = {};
            file.getClassID().toString(text);
            read.classId = text;
            read.hasController = file.contains(Steinberg::Vst::kControllerState);
            read.component = chunk(file, *stream, Steinberg::Vst::kComponentState);
            read.controller = chunk(file, *stream, Steinberg::Vst::kControllerState);
        }
    }
    stream->release();
    return read;
}

// The fixture loads the project's test plug-in module once per test. It keeps every instance it
// creates so that TearDown can shut them down. It also reaches into the plug-in through two
// exported functions: one returns counters and last-seen paths, the other overrides the vendor
// name.
class Vst3Presets : public testing::Test
{
protected:
    void SetUp() override
    {
        // The host's request and notification types are registered before a host is created.
        PluginHostRequest::registerAll();
        PluginHostNotification::registerAll();
        host = PluginHost::create(false);
        module = new Vst3Plugin(host.get(), base::core::String(ZELVOR_TEST_VST3_PLUGIN_PATH));
        module->load();
        using Get = modes::Observations* (*)();
        // The exported function returns a pointer to the plug-in's counters. Tests read them
        // before and after a call to learn which setState or loader was reached.
        observed = reinterpret_cast<Get>(
            DynamicLibrary::findSymbol(module->getModuleHandle(), modes::kObservationsSymbol))();
        setVendorFunction = reinterpret_cast<void (*)(const char*)>(
            DynamicLibrary::findSymbol(module->getModuleHandle(), modes::kSetVendorSymbol));
        // A baseline count of open preset file streams, taken once instances could exist. TearDown
        // compares against it to catch a stream a load or save left open.
        liveStreams = FileStreamWithCloseMethod::liveCount();
    }
    void TearDown() override
    {
        // Passing null ends any vendor override set by a test.
        setVendor(nullptr);
        // The stream count is checked before the instances shut down. A stream held until shutdown
        // would therefore still count as leaked.
        EXPECT_EQ(FileStreamWithCloseMethod::liveCount(), liveStreams) << "a preset stream was not released";
        for (const SmartPtr<PluginInstance>& instance : instances)
            instance->shutDown();
        instances.clear();
        // The module is dropped before the host that created it.
        module = nullptr;
        host = nullptr;
    }

    void setVendor(const char* vendor) { setVendorFunction(vendor); }

    Vst3PluginInstance& create(const char* id)
    {
        SmartPtr<PluginInstance> made;
        // Every instance is created from the same module, differing only in the class id passed
        // in. 48000 and 256 are passed as plain numbers.
        module->createInstance(made, 1, base::core::String(id), 48000, 256, true, 0, base::core::String(""),
                               base::core::String(""));
        instances.push_back(made);
        // The returned reference stays valid while the vector grows, because the vector holds
        // smart pointers, not the instances, and TearDown is what lets them go.
        return static_cast<Vst3PluginInstance&>(*made);
    }

    static double gainOf(Vst3PluginInstance& instance)
    {
        // Gain is read from the edit controller as a normalized value. A preset or state therefore
        // shows its effect only if it reached the controller.
        return instance.getEditController()->getParamNormalized(modes::kGainParameter);
    }

    // Only IOException is turned into its message text; any other exception escapes and fails the
    // test. A call that returns normally gives the text "no failure", which the cases compare
    // against.
    static std::string failureOf(const std::function<void()>& call)
    {
        try {
            call();
        } catch (const base::core::IOException& failure) {
            return failure.getMessage().toUtf8();
        }
        return "no failure";
    }

    // The engine state goes through vector-backed streams so that tests can hand its bytes to the
    // SDK reader or cut them up.
    static std::string saveState(Vst3PluginInstance& instance)
    {
        std::vector<uint8_t> bytes;
        base::core::VectorOutputStream out(bytes);
        instance.saveState(out);
        return std::string(bytes.begin(), bytes.end());
    }
    static void loadState(Vst3PluginInstance& instance, const std::string& state)
    {
        std::vector<uint8_t> bytes(state.begin(), state.end());
        base::core::VectorInputStream in(bytes);
        instance.loadState(in);
    }

    // Names are joined under the temporary folder, so every file a test touches is removed with
    // that folder.
    base::core::String path(const std::string& name) const { return base::core::String((folder / name).c_str()); }

    TemporaryFolder folder;
    SmartPtr<PluginHost> host;
    SmartPtr<Vst3Plugin> module;
    std::vector<SmartPtr<PluginInstance>> instances;
    modes::Observations* observed = nullptr;
    void (*setVendorFunction)(const char*) = nullptr;
    // The number of file streams open when the test began.
    int32_t liveStreams = 0;
};

TEST_F(Vst3Presets, OurPresetIsReadByTheSdkReaderAndTheSdkWritersPresetIsLoadedByUs)
{
    struct Case
    {
        const char* name;
        const char* classId;
        bool controllerChunk;
    };
    // A preset is read back from a save only after a load, so the saved chunks must equal the
    // loaded ones byte for byte. For the separate-controller class that includes the controller
    // chunk.
    for (const Case& c : {Case{"single component", modes::kGainId, false},
                          Case{"separate controller", modes::kSeparateId, true}}) {
        SCOPED_TRACE(c.name);
        Vst3PluginInstance& instance = create(c.classId);
        const std::string component = testState(modes::kComponentStateTag, 0.8);
        const std::string controller = testState(modes::kControllerStateTag, 0.7);
        TemporaryFolder::writeFile(folder / "sdk.vstpreset",
                                   sdkPreset(c.classId, component, c.controllerChunk ? &controller : nullptr));
        // The count is taken per case, because earlier cases and creations may already have called
        // the controller's setState.
        const int controllerStates = observed->controllerSetStateCount;
        instance.loadPreset(path("sdk.vstpreset"));
        // A separate controller hears the component state, then its own.
        EXPECT_DOUBLE_EQ(gainOf(instance), c.controllerChunk ? 0.7 : 0.8);
        // Only the case whose file carries a controller chunk adds a controller setState call. In
        // the single-component case the component state alone sets gain to 0.8.
        EXPECT_EQ(observed->controllerSetStateCount, controllerStates + (c.controllerChunk ? 1 : 0));

        instance.savePreset(path("ours.vstpreset"));
        const ReadPreset read = readWithSdk(TemporaryFolder::readFile(folder / "ours.vstpreset"));
        ASSERT_TRUE(read.readable);
        // The SDK reader's class id text must equal the id string the instance was created with,
        // so that string is the same 32 characters.
        EXPECT_EQ(read.classId, c.classId);
        EXPECT_EQ(read.component, component);
        EXPECT_EQ(read.hasController, c.controllerChunk);
        if (c.controllerChunk) {
            EXPECT_EQ(read.controller, controller);
        }
    }
}

TEST_F(Vst3Presets, ASmallPresetOfTheGainHasTheseExactBytes)
{
    Vst3PluginInstance& instance = create(modes::kGainId);
    instance.savePreset(path("gain.vstpreset"));
    const std::string state = testState(modes::kComponentStateTag, 0.5);
    // 4 + 4 + 4 + 8 * 8 = 76 bytes for the default state with gain 0.5.
    ASSERT_EQ(state.size(), 76u);
    Bytes golden;
    // The header is 4 ("VST3") + 4 (version 1) + 32 (class id text) + 8 (list offset) = 48 bytes.
    // The list offset is 48 + 76 = 124.
    golden.raw("VST3").int32(1).raw(modes::kGainId).int64(124);  // header: the chunk list's offset
    golden.raw(state);                                          // "Comp" at 48, 76 bytes
    // The list is 4 + 4 (one entry) + 4 + 8 + 8 = 28 bytes, starting at 124, so the file ends at
    // 152.
    golden.raw("List").int32(1).raw("Comp").int64(48).int64(76);
    EXPECT_EQ(TemporaryFolder::readFile(folder / "gain.vstpreset"), golden.bytes);
    EXPECT_EQ(golden.bytes.size(), 152u);
}

TEST_F(Vst3Presets, PathsGoToThePresetFileTheContainerLoaderTheOwnLoaderOrTheController)
{
    // This class implements both the plug-in's own file loader and the container loader, and
    // counts each call.
    Vst3PluginInstance& loader = create(modes::kPresetLoadingId);
    struct Case
    {
        const char* name;
        std::string path;
        std::string file;       // what the plug-in's own loader was given, or empty
        std::string container;  // what the container loader was given, or empty
        std::string presetName;
    };
    // Only a suffix in exactly ".vstpreset" lower case selects the SDK preset reader. A line feed
    // counts as a container reference only when both sides of the first one are non-empty;
    // everything else goes whole to the plug-in's own loader.
    const std::vector<Case> cases = {
        {"upper-case suffix is no preset file", "a/b.VSTPRESET", "a/b.VSTPRESET", "", ""},
        {"container reference", "bank.fxb\nPad 1", "", "bank.fxb", "Pad 1"},
        {"only the first line feed splits", "bank.fxb\nPads\nPad 2", "", "bank.fxb", "Pads\nPad 2"},
        {"a leading line feed is no reference", "\nbank.fxb", "\nbank.fxb", "", ""},
        {"a trailing line feed is no reference", "bank.fxb\n", "bank.fxb\n", "", ""},
        {"any other file", "sound.mypreset", "sound.mypreset", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int files = observed->presetFileLoadCount;
        const int containers = observed->presetContainerLoadCount;
        loader.loadPreset(base::core::String(c.path.c_str()));
        // An empty expected path means that route must not be taken at all, not that it was taken
        // with an empty path.
        EXPECT_EQ(observed->presetFileLoadCount, files + (c.file.empty() ? 0 : 1));
        EXPECT_EQ(observed->presetContainerLoadCount, containers + (c.container.empty() ? 0 : 1));
        if (!c.file.empty()) {
            EXPECT_EQ(std::string(observed->presetFilePath), c.file);
        }
        if (!c.container.empty()) {
            EXPECT_EQ(std::string(observed->presetContainerPath), c.container);
            EXPECT_EQ(std::string(observed->presetContainerName), c.presetName);
        }
    }

    // Without the plug-in's loaders an upper-case ".VSTPRESET" is handed whole to setState.
    Vst3PluginInstance& gain = create(modes::kGainId);
    // The file holds a bare controller state, not a preset file. Gain 0.25 shows the bytes reached
    // setState unchanged.
    TemporaryFolder::writeFile(folder / "state.VSTPRESET", testState(modes::kControllerStateTag, 0.25));
    gain.loadPreset(path("state.VSTPRESET"));
    EXPECT_DOUBLE_EQ(gainOf(gain), 0.25);
}

TEST_F(Vst3Presets, FailuresAnswerTheseTexts)
{
    Vst3PluginInstance& loader = create(modes::kPresetLoadingId);
    Vst3PluginInstance& gain = create(modes::kGainId);
    Vst3PluginInstance& failing = create(modes::kFailingStateId);
    TemporaryFolder::writeFile(folder / "garbage.vstpreset", "not a preset at all");
    // A valid preset, but for the separate-controller class, so loading it into the gain instance
    // must fail on the class id.
    TemporaryFolder::writeFile(folder / "other.vstpreset",
                               sdkPreset(modes::kSeparateId, testState(modes::kComponentStateTag, 0.1), nullptr));
    TemporaryFolder::writeFile(folder / "garbage.state", "not a state");
    TemporaryFolder::writeFile(folder / "failing.vstpreset",
                               sdkPreset(modes::kFailingStateId, testState(modes::kComponentStateTag, 0.1), nullptr));
    // Expected texts embed the folder's absolute path, since the messages name the path they were
    // given.
    const std::string dir = folder.path();
    struct Case
    {
        const char* name;
        std::function<void()> call;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"missing preset file", [&] { gain.loadPreset(path("missing.vstpreset")); },
         "Could not open " + dir + "/missing.vstpreset for reading: errno = 2"},
        {"not a preset", [&] { gain.loadPreset(path("garbage.vstpreset")); },
         "Error loading VST3 preset: " + dir + "/garbage.vstpreset"},
        {"preset of another class", [&] { gain.loadPreset(path("other.vstpreset")); },
         "Error loading VST3 preset: " + dir + "/other.vstpreset"},
        {"plug-in refuses the preset's state", [&] { failing.loadPreset(path("failing.vstpreset")); },
         "Error loading VST3 preset: " + dir + "/failing.vstpreset"},
        {"cannot open for writing", [&] { gain.savePreset(path("no/such/folder.vstpreset")); },
         "Could not create a temporary file for " + dir + "/no/such/folder.vstpreset: No such file or directory"},
        {"plug-in cannot save", [&] { failing.savePreset(path("failed.vstpreset")); },
         "Error saving VST3 preset: " + dir + "/failed.vstpreset"},
        // Saved beside it, the file would replace the device (the tests run as root).
        {"no regular file", [&] { gain.savePreset(base::core::String("/dev/full")); },
         "Could not open /dev/full for writing: not a regular file"},
        {"engine state cannot be written", [&] { saveState(failing); }, "Error saving VST3 state"},
        {"container without the interface", [&] { gain.loadPreset(base::core::String("bank.fxb\nPad 1")); },
         "Cannot load a preset from within a container file as the IPresetContainerFileLoading interface is "
         "not supported"},
        {"container loader refuses", [&] { loader.loadPreset(base::core::String("bank.fxb\nrefuse me")); },
         "refused: refuse me"},
        {"own loader refuses", [&] { loader.loadPreset(base::core::String("x.refuse")); }, "refused: x.refuse"},
        {"own loader's text is no text", [&] { loader.loadPreset(base::core::String("x.badtext")); }, ""},
        {"setState refuses the file", [&] { gain.loadPreset(path("garbage.state")); },
         "Error setting state from contents of preset file"},
        {"generic file missing", [&] { gain.loadPreset(path("missing.state")); }, "__any__"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string message = failureOf(c.call);
        // "__any__" only requires that some IOException arrived, whatever its text.
        if (c.message == "__any__")
            EXPECT_NE(message, "no failure");
        else
            EXPECT_EQ(message, c.message);
    }
}

TEST_F(Vst3Presets, AFailedSaveLeavesThePresetThatWasThereAndASaveKeepsItsMode)
{
    // This class writes part of its state in getState and then fails, so the save path must
    // discard what was written.
    Vst3PluginInstance& gain = create(modes::kFailingStateId);
    const std::string old = "the preset that was there";
    TemporaryFolder::writeFile(folder / "kept.vstpreset", old);
    // The mode is set before any save, so that the later replacement can be checked to carry it
    // over.
    ASSERT_EQ(0, ::chmod((folder / "kept.vstpreset").c_str(), 0640));
    // The plug-in's getState writes part of its state, then fails.
    EXPECT_EQ(failureOf([&] { gain.savePreset(path("kept.vstpreset")); }),
              "Error saving VST3 preset: " + (folder / "kept.vstpreset"));
    // Neither the old content nor the directory listing may change when the plug-in fails
    // mid-save.
    EXPECT_EQ(TemporaryFolder::readFile(folder / "kept.vstpreset"), old);
    EXPECT_EQ(TemporaryFolder::namesIn(folder.path()), std::vector<std::string>{"kept.vstpreset"})
        << "no temporary file is left";

    Vst3PluginInstance& working = create(modes::kGainId);
    // This save succeeds and replaces the file, so the component read back must be the default
    // state.
    working.savePreset(path("kept.vstpreset"));
    EXPECT_EQ(readWithSdk(TemporaryFolder::readFile(folder / "kept.vstpreset")).component,
              testState(modes::kComponentStateTag, 0.5));
    struct stat status{};
    ASSERT_EQ(0, ::stat((folder / "kept.vstpreset").c_str(), &status));
    // 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type bits, so
    // only the mode set above is compared.
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_EQ(TemporaryFolder::namesIn(folder.path()), std::vector<std::string>{"kept.vstpreset"});
}

// The preset is written through the temporary file the save created, never through a link put
// under its name meanwhile, and synced before it replaces the old preset.
TEST_F(Vst3Presets, APresetSaveWritesOnlyTheFileItCreatedAndSyncsIt)
{
    Vst3PluginInstance& gain = create(modes::kGainId);
    TemporaryFolder::writeFile(folder / "kept.vstpreset", "old");
    TemporaryFolder::writeFile(folder / "victim", "the victim's bytes");
    {
        // While the swap object lives, a link to the victim is put under the name of the temporary
        // file the save creates. Its destructor ends the swap before the files are checked.
        zelvor_test::TemporaryFileSwap swap(folder / "victim");
        EXPECT_NE(failureOf([&] { gain.savePreset(path("kept.vstpreset")); }), "no failure");
        // Exactly one swap must have happened; otherwise the save's failure could come from
        // something else.
        EXPECT_EQ(swap.swaps(), 1);
    }
    EXPECT_EQ(TemporaryFolder::readFile(folder / "victim"), "the victim's bytes");
    EXPECT_EQ(TemporaryFolder::readFile(folder / "kept.vstpreset"), "old");

    // Sync calls fail with EIO until the failures are cleared, so the save must report the failed
    // sync and keep the old file.
    base::core::FileSystemCalls::injectFailure(base::core::FileSystemCalls::Call::Sync, EIO);
    EXPECT_EQ(failureOf([&] { gain.savePreset(path("kept.vstpreset")); }),
              "Could not write " + (folder / "kept.vstpreset") + ": Input/output error");
    base::core::FileSystemCalls::clearInjectedFailures();
    EXPECT_EQ(TemporaryFolder::readFile(folder / "kept.vstpreset"), "old");
    gain.savePreset(path("kept.vstpreset"));
    EXPECT_EQ(readWithSdk(TemporaryFolder::readFile(folder / "kept.vstpreset")).component,
              testState(modes::kComponentStateTag, 0.5));
}

// A gain state (gain 0.2) whose one "Comp" entry declares the offset and size given.
std::string stateWithChunk(int64_t offset, int64_t size)
{
    const std::string state = testState(modes::kComponentStateTag, 0.2);
    Bytes bytes;
    // The list offset is 48 + 76 = 124, just past the state, as in the SDK layout. Only the
    // entry's own offset and size come from the caller.
    bytes.raw("VST3").int32(1).raw(modes::kGainId).int64(48 + int64_t(state.size()));
    bytes.raw(state).raw("List").int32(1).raw("Comp").int64(offset).int64(size);
    return bytes.bytes;
}

TEST_F(Vst3Presets, AChunkOutsideTheBytesIsRefusedBeforeTheSdkOrThePluginReadsIt)
{
    Vst3PluginInstance& gain = create(modes::kGainId);
    // Gain 0.9 is loaded first, so each refused case can show that nothing changed it.
    TemporaryFolder::writeFile(folder / "loud.vstpreset", sdkPreset(modes::kGainId, testState(modes::kComponentStateTag, 0.9), nullptr));
    gain.loadPreset(path("loud.vstpreset"));
    // With offset 48 and size 76 the hand-built bytes equal the SDK writer's, so every other case
    // differs from a valid file only in the entry.
    ASSERT_EQ(stateWithChunk(48, 76), sdkPreset(modes::kGainId, testState(modes::kComponentStateTag, 0.2), nullptr))
        << "the well-formed case is the SDK's own layout";
    // 2^32: adding it or subtracting it leaves the low 32 bits at 76, so a check done in 32 bits
    // would see a valid size.
    const int64_t cut = int64_t{1} << 32;
    struct Case
    {
        const char* name;
        int64_t offset;
        int64_t size;
        std::string outside;  // empty: within the bytes
    };
    // Every file here is 152 bytes. 100 + 76 = 176 passes the end; -4294967220 and 4294967372 are
    // the two sizes whose low 32 bits are 76.
    const std::vector<Case> cases = {
        {"negative offset", -16, 76, "chunk \"Comp\" at offset -16 with 76 bytes lies outside the 152 bytes there"},
        {"far negative offset", -4096, 76,
         "chunk \"Comp\" at offset -4096 with 76 bytes lies outside the 152 bytes there"},
        {"negative size", 48, -1, "chunk \"Comp\" at offset 48 with -1 bytes lies outside the 152 bytes there"},
        {"negative size that is 76 in 32 bits", 48, 76 - cut,
         "chunk \"Comp\" at offset 48 with -4294967220 bytes lies outside the 152 bytes there"},
        {"size 2^31", 48, int64_t{1} << 31,
         "chunk \"Comp\" at offset 48 with 2147483648 bytes lies outside the 152 bytes there"},
        {"size that is 76 in 32 bits", 48, cut + 76,
         "chunk \"Comp\" at offset 48 with 4294967372 bytes lies outside the 152 bytes there"},
        {"offset and size past the end", 100, 76,
         "chunk \"Comp\" at offset 100 with 76 bytes lies outside the 152 bytes there"},
        {"size 0", 48, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string state = stateWithChunk(c.offset, c.size);
        // The component setState count must not move in any case, size 0 included. The refusal
        // thus happens before the plug-in is called.
        const int states = observed->componentSetStateCount;
        EXPECT_EQ(failureOf([&] { loadState(gain, state); }),
                  c.outside.empty() ? "no failure" : "Error loading VST3 state: " + c.outside);
        TemporaryFolder::writeFile(folder / "hostile.vstpreset", state);
        // As a preset file every case fails. The size-0 case gets the plain message, and the
        // others append the range text after ": ".
        EXPECT_EQ(failureOf([&] { gain.loadPreset(path("hostile.vstpreset")); }),
                  "Error loading VST3 preset: " + (folder / "hostile.vstpreset") +
                      (c.outside.empty() ? "" : ": " + c.outside));
        EXPECT_EQ(observed->componentSetStateCount, states) << "the plug-in took no state";
        EXPECT_DOUBLE_EQ(gainOf(gain), 0.9);
    }

    // A chunk of 2 GiB that the file does hold (sparse) is still more than a stream hands over.
    const std::string big = folder / "big.vstpreset";
    // 48 + 2^31 = 2147483696, the list's new offset just past a 2 GiB chunk that starts at 48.
    const int64_t listOffset = 48 + (int64_t{1} << 31);
    // The first 48 bytes are the header, whose list offset still reads 124 and is overwritten
    // below.
    std::string head = stateWithChunk(48, int64_t{1} << 31).substr(0, 48);
    // The list offset is the last 8 bytes of the 48-byte header, at byte 40.
    std::memcpy(&head[40], &listOffset, 8);
    // From 124 on is the 28-byte chunk list, whose entry declares offset 48 and size 2^31.
    const std::string list = stateWithChunk(48, int64_t{1} << 31).substr(124);
    TemporaryFolder::writeFile(big, head);
    {
        FILE* file = std::fopen(big.c_str(), "r+b");
        ASSERT_NE(file, nullptr);
        // Seeking past the end and writing leaves a hole, so the file holds all 2147483724 bytes
        // without using that much disk.
        ASSERT_EQ(0, ::fseeko(file, listOffset, SEEK_SET));
        ASSERT_EQ(list.size(), std::fwrite(list.data(), 1, list.size(), file));
        ASSERT_EQ(0, std::fclose(file));
    }
    // The entry lies inside the file, so the range check passes. The refusal then comes from the 2
    // GiB a stream can hand over, and gain stays 0.9.
    EXPECT_EQ(failureOf([&] { gain.loadPreset(path("big.vstpreset")); }),
              "Error loading VST3 preset: " + big + ": chunk \"Comp\" of 2147483648 bytes is larger than a stream "
              "hands over (2 GiB)");
    EXPECT_DOUBLE_EQ(gainOf(gain), 0.9);
}

// A FIFO that nobody writes to, named as either kind of preset file, is refused at once.
TEST_F(Vst3Presets, APresetPathIsOpenedAsTheFileSystemNamesItAndNeverWaitsOnAFifo)
{
    Vst3PluginInstance& gain = create(modes::kGainId);
    // The two names take the two routes, the preset reader and the generic file reader, each with
    // its own open-failure text.
    const struct
    {
        const char* name;
        std::string message;
    } cases[] = {
        {"fifo.vstpreset", "Could not open " + (folder / "fifo.vstpreset") + " for reading: Not a regular file"},
        {"fifo.state", "Could not open file for random access: " + (folder / "fifo.state") + ": Not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The probe makes a FIFO at that path. returnsWithin tells whether the call given to it
        // came back in time.
        const zelvor_test::FifoReaderProbe fifo(folder / c.name);
        std::string message;
        EXPECT_TRUE(fifo.returnsWithin([&] { message = failureOf([&] { gain.loadPreset(path(c.name)); }); }));
        EXPECT_EQ(message, c.message);
    }
    // Neither refusal touched the plug-in, so gain keeps its starting value of 0.5.
    EXPECT_DOUBLE_EQ(gainOf(gain), 0.5);

    // A name as the file system gives it, bytes that are no UTF-8 included, reaches its file.
    const std::string latin1 = folder / "caf\xE9.vstpreset";
    TemporaryFolder::writeFile(latin1, sdkPreset(modes::kGainId, testState(modes::kComponentStateTag, 0.8), nullptr));
    // The byte 0xE9 on its own is not UTF-8. Gain 0.8 shows that the decoded name led back to the
    // file written under those raw bytes.
    gain.loadPreset(base::core::FileNameEncoding::decode(latin1.c_str()));
    EXPECT_DOUBLE_EQ(gainOf(gain), 0.8);
}

TEST_F(Vst3Presets, APresetFileBeyondTheLimitIsRefusedBeforeItIsRead)
{
    Vst3PluginInstance& gain = create(modes::kGainId);
    const std::string big = folder / "big.state";
    TemporaryFolder::writeFile(big, "");
    // truncate extends the empty file to 3 GiB without writing data. The size check can then
    // refuse it by size alone.
    ASSERT_EQ(0, ::truncate(big.c_str(), (int64_t{3} << 30)));  // sparse: 3 GiB of nothing
    EXPECT_EQ(failureOf([&] { gain.loadPreset(path("big.state")); }),
              "Preset file is too large: " + big + " (the limit is 1024 MiB)");
    // Gain is still 0.5, so the plug-in never saw the file.
    EXPECT_DOUBLE_EQ(gainOf(gain), 0.5);
}

TEST_F(Vst3Presets, ValhallaPresetFilesLeaveTheControllerStateOutButTheEngineStateKeepsIt)
{
    struct Case
    {
        const char* vendor;
        bool valhalla;
    };
    // The vendor cases expect a match for "Valhalla DSP" at the start or inside the text, and no
    // match in lower case.
    for (const Case& c : {Case{"Valhalla DSP, LLC and friends", true}, Case{"The Valhalla DSP", true},
                          Case{"valhalla dsp", false}, Case{"Zelvor Tests", false}}) {
        SCOPED_TRACE(c.vendor);
        // The vendor is set before the instance is created, and each iteration creates a new
        // instance.
        setVendor(c.vendor);
        Vst3PluginInstance& instance = create(modes::kSeparateId);
        EXPECT_EQ(instance.isValhallaPlugin(), c.valhalla);
        instance.savePreset(path("v.vstpreset"));
        EXPECT_EQ(readWithSdk(TemporaryFolder::readFile(folder / "v.vstpreset")).hasController, !c.valhalla);
        // Whatever the vendor, the engine state still carries the controller chunk.
        EXPECT_TRUE(readWithSdk(saveState(instance)).hasController) << "the engine state keeps it";

        // Loading: a preset file's controller chunk is not handed to a Valhalla plug-in.
        const std::string controller = testState(modes::kControllerStateTag, 0.9);
        TemporaryFolder::writeFile(folder / "with.vstpreset",
                                   sdkPreset(modes::kSeparateId, testState(modes::kComponentStateTag, 0.3), &controller));
        const int controllerStates = observed->controllerSetStateCount;
        instance.loadPreset(path("with.vstpreset"));
        // The controller chunk is handed to setState only when the vendor does not match.
        EXPECT_EQ(observed->controllerSetStateCount, controllerStates + (c.valhalla ? 0 : 1));
        // For a Valhalla vendor gain stays at the default 0.5, not the file's 0.9.
        EXPECT_DOUBLE_EQ(gainOf(instance), c.valhalla ? 0.5 : 0.9);
    }
}

TEST_F(Vst3Presets, OnlyTheExactVendorWavesHasAFailedPresetLoadLoggedAndEveryStreamIsReleased)
{
    TemporaryFolder::writeFile(folder / "garbage.vstpreset", "not a preset at all");
    const std::string file = folder / "garbage.vstpreset";
    {
        // Only the exact vendor text "Waves" turns a failed load into a stdout line with no
        // exception.
        setVendor("Waves");
        Vst3PluginInstance& instance = create(modes::kGainId);
        // The capture takes stdout only while it lives, so the message must be searched for inside
        // this block.
        StdoutCapture capture;
        EXPECT_EQ(failureOf([&] { instance.loadPreset(path("garbage.vstpreset")); }), "no failure");
        EXPECT_NE(capture.text().find("Could not load preset for Waves plug-in - ignoring as they incorrectly "
                                      "report this: " + file),
                  std::string::npos);
        // Even the load whose failure is only logged must release its file stream.
        EXPECT_EQ(FileStreamWithCloseMethod::liveCount(), liveStreams) << "the stream of the logged failure";
    }
    // A longer name, lower case and a leading space each get the ordinary error.
    for (const char* vendor : {"Waves Audio", "waves", " Waves"}) {
        SCOPED_TRACE(vendor);
        setVendor(vendor);
        Vst3PluginInstance& instance = create(modes::kGainId);
        EXPECT_EQ(failureOf([&] { instance.loadPreset(path("garbage.vstpreset")); }),
                  "Error loading VST3 preset: " + file);
        EXPECT_EQ(FileStreamWithCloseMethod::liveCount(), liveStreams);
    }
}

TEST_F(Vst3Presets, TheEngineStateRoundTripsAndAStateThePluginCannotLoadIsIgnored)
{
    for (const char* id : {modes::kGainId, modes::kSeparateId}) {
        SCOPED_TRACE(id);
        Vst3PluginInstance& instance = create(id);
        // The engine state of a fresh instance, with gain at the default 0.5.
        const std::string saved = saveState(instance);
        const ReadPreset read = readWithSdk(saved);
        ASSERT_TRUE(read.readable) << "the engine state is a preset file's bytes";
        EXPECT_EQ(read.classId, id);

        TemporaryFolder::writeFile(folder / "loud.vstpreset",
                                   sdkPreset(id, testState(modes::kComponentStateTag, 0.9), nullptr));
        instance.loadPreset(path("loud.vstpreset"));
        ASSERT_DOUBLE_EQ(gainOf(instance), 0.9);
        // Restoring the saved engine state must bring gain back from 0.9 to 0.5.
        loadState(instance, saved);
        EXPECT_DOUBLE_EQ(gainOf(instance), 0.5) << "the value is back";

        instance.loadPreset(path("loud.vstpreset"));
        // A well-formed preset, but of another class id.
        const std::string wrongClass = sdkPreset(modes::kPresetLoadingId, testState(modes::kComponentStateTag, 0.1), nullptr);
        // The refused inputs are: empty, not a preset, half of a valid state, the wrong class, and
        // a chunk too short for the plug-in's state.
        for (const std::string& refused :
             {std::string(), std::string("garbage"), saved.substr(0, saved.size() / 2), wrongClass,
              sdkPreset(id, "ZVCS short", nullptr)}) {
            // These refusals are swallowed rather than thrown, unlike the out-of-range chunk
            // entries, which fail with "Error loading VST3 state".
            EXPECT_NO_THROW(loadState(instance, refused));
            EXPECT_DOUBLE_EQ(gainOf(instance), 0.9) << "a refused state leaves the plug-in as it was";
        }
    }
    Vst3PluginInstance& failing = create(modes::kFailingStateId);
    // Even when the plug-in's own setState fails, loadState raises nothing.
    EXPECT_NO_THROW(loadState(failing, sdkPreset(modes::kFailingStateId, testState(modes::kComponentStateTag, 0.2), nullptr)));
}

}  // namespace
}  // namespace zelvor_test
