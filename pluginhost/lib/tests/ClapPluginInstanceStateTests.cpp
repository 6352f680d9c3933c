// The CLAP state container and presets with real plug-ins loaded through dlopen: the exact
// container bytes, round trips between instances, hostile containers and preset files, preset
// files that are replaced only after a complete save, and preset references that go to the
// plug-in's preset-load extension.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "base/core/Exception.h"
#include "base/core/MemoryInputStream.h"
#include "base/core/MemoryOutputStream.h"
#include "base/core/StdStringOutputStream.h"
#include "base/core/platform/FileSystemCalls.h"
#include "base/core/tests/support/TemporaryFolder.h"
#include "clap/abi/ext/Log.h"
#include "pluginhost/testplugins/clap/TestPluginModes.h"
#include "support/ClapStateUndoTestFixture.h"
#include "support/StdoutCapture.h"
#include "support/TemporaryFileSwap.h"

using base::core::SmartPtr;
using base::core::String;
using namespace zelvor::testplugin;

namespace {

// Builds a byte string from integer values, each cut to its low eight bits by the char cast, so
// the hand-written expectations can list exact container bytes, including zero bytes that would
// end a string literal.
std::string bytesOf(std::initializer_list<int> values)
{
    std::string bytes;
    for (int value : values)
        bytes.push_back(static_cast<char>(value));
    return bytes;
}

// Appends the low size bytes of value, least significant first; e.g. value 3 with size 4 appends
// 03 00 00 00, and a size of 8 carries a double's whole bit pattern.
void putLE(std::string& bytes, uint64_t value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes.push_back(static_cast<char>(value >> (8 * i)));
}

// The test plug-in's own state: "ZTPS", version, count, then (id, float64) little-endian.
std::string gainState(double gain, double mode = 0.0, double bypass = 0.0)
{
    std::string bytes = "ZTPS";
    putLE(bytes, kStateVersion, 4);
    // The count is fixed at 3 because exactly three entries follow, in the order gain, mode,
    // bypass; byte comparisons with saved state depend on that order.
    putLE(bytes, 3, 4);
    const std::pair<uint32_t, double> entries[] = {{kParamGain, gain}, {kParamMode, mode}, {kParamBypass, bypass}};
    for (const auto& [id, value] : entries) {
        uint64_t bits = 0;
        // memcpy copies the double's bit pattern into an integer without converting it, so 0.0
        // becomes eight zero bytes, as the hand-worked expectation in the first test shows.
        std::memcpy(&bits, &value, 8);
        putLE(bytes, id, 4);
        putLE(bytes, bits, 8);
    }
    return bytes;
}

// A container: magic, id as an ASCII stream String (big-endian length), the plug-in's bytes.
std::string container(const std::string& id, const std::string& pluginBytes)
{
    std::string bytes = "clap";
    const uint32_t length = static_cast<uint32_t>(id.size());
    // Writes the id length as four big-endian bytes, shifting 24, 16, 8, 0; the 20-byte id
    // "com.zelvor.test.gain" gives 00 00 00 14. The length counts bytes, which equals characters
    // only for ASCII ids.
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<char>(length >> shift));
    return bytes + id + pluginBytes;
}

// Lists a folder's names without the dot entries. A folder that cannot be opened yields an empty
// list. The order from readdir is unspecified, so the callers compare only single entries or
// counts.
std::vector<std::string> folderEntries(const std::string& path)
{
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(path.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.push_back(entry->d_name);
        }
        ::closedir(dir);
    }
    return names;
}

class ClapStateTest : public ClapStateUndoTestFixture
{
protected:
    void TearDown() override
    {
        // Injected file-system failures are cleared before the fixture's own teardown, so a test
        // that ends with an injection still armed does not spill into later tests or the fixture's
        // cleanup.
        base::core::FileSystemCalls::clearInjectedFailures();
        ClapStateUndoTestFixture::TearDown();
    }

    // One temporary folder per test. The tests count its entries to show that a failed save leaves
    // no temporary file behind.
    zelvor_test::TemporaryFolder folder;
};

// ---- The container's bytes ---------------------------------------------------------------------

TEST_F(ClapStateTest, ContainerBytesAreMagicIdAndThePluginsBytes)
{
    SmartPtr<ClapPluginInstance> instance = create(kGainId);
    // Worked out by hand: "clap", length 20 big-endian, the 20 id bytes, then the plug-in's
    // "ZTPS" state with version 1, three entries, gain 0, mode 0, bypass 0 (little-endian).
    const std::string expected =
        bytesOf({0x63, 0x6C, 0x61, 0x70, 0x00, 0x00, 0x00, 0x14}) + "com.zelvor.test.gain" +
        bytesOf({'Z', 'T', 'P', 'S', 1, 0, 0, 0, 3, 0, 0, 0,   //
                 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,           // gain 0.0
                 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,           // mode 0.0
                 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});         // bypass 0.0
    // The whole save is compared byte by byte, so any change to the container layout or to the
    // plug-in's state format fails here.
    EXPECT_EQ(savedState(*instance), expected);
}

TEST_F(ClapStateTest, LittleEndianStreamKeepsTheMagicAndTurnsOnlyTheLength)
{
    SmartPtr<ClapPluginInstance> instance = create(kGainId);
    std::string bytes;
    // On a little-endian stream the magic is written as raw bytes and stays "clap", while the id
    // length turns into 14 00 00 00.
    base::core::StdStringOutputStream out(bytes, nullptr, base::core::LittleEndian);
    instance->writeStateContainer(out);
    // 28 bytes is 4 of magic, 4 of length and 20 of id; the plug-in's own bytes start there.
    ASSERT_GE(bytes.size(), 28u);
    EXPECT_EQ(bytes.substr(0, 8), bytesOf({0x63, 0x6C, 0x61, 0x70, 0x14, 0x00, 0x00, 0x00}));
    EXPECT_EQ(bytes.substr(28), gainState(0.0));

    // And it reads back from a little-endian stream.
    loadState(*instance, container(kGainId, gainState(-3.0)));
    base::core::MemoryInputStream in(bytes.data(), bytes.size(), nullptr, base::core::LittleEndian);
    instance->readStateContainer(in);
    EXPECT_EQ(gain(*instance), 0.0);
}

TEST_F(ClapStateTest, StateTravelsBetweenInstancesOfThePlugin)
{
    SmartPtr<ClapPluginInstance> first = create(kGainId);
    SmartPtr<ClapPluginInstance> second = create(kGainId);
    // Mode and bypass get non-default values so the round trip shows that all three entries
    // survive, not just gain.
    const std::string written = container(kGainId, gainState(6.0, 2.0, 1.0));
    loadState(*first, written);
    EXPECT_EQ(gain(*first), 6.0);
    EXPECT_EQ(savedState(*first), written);

    loadState(*second, savedState(*first));
    EXPECT_EQ(gain(*second), 6.0);
    EXPECT_EQ(savedState(*second), written);
}

// ---- Hostile and foreign containers --------------------------------------------------------------

TEST_F(ClapStateTest, DamagedOrForeignContainersAreRefusedWithoutTouchingThePlugin)
{
    struct Case {
        const char* what;
        std::string bytes;
        // Each case expects either running out of bytes or an IOException with this exact text.
        const char* message;  // null: the stream's end-of-stream exception
    };
    const std::string ownId = kGainId;
    std::string hugeLength = "clap";
    // The declared id length is 0x7FFFFFF0 bytes but only three follow; the expected outcome is
    // end of stream.
    hugeLength += bytesOf({0x7F, 0xFF, 0xFF, 0xF0}) + "com";
    std::string hugeWideLength = "clap";
    hugeWideLength += bytesOf({0xFF, 0xFF, 0xFF, 0xFF}) + "c";
    const Case cases[] = {
        {"empty", "", nullptr},
        {"cut inside the magic", "cla", nullptr},
        {"wrong magic", "CLAP" + container(ownId, gainState(6.0)).substr(4), "invalid magic in plugin state file"},
        {"cut inside the id length", "clap" + bytesOf({0, 0}), nullptr},
        {"id shorter than its length", "clap" + bytesOf({0, 0, 0, 30}) + ownId, nullptr},
        {"huge id length", hugeLength, nullptr},
        {"huge UTF-16 id length", hugeWideLength, nullptr},
        {"other plug-in", container(kNoStateId, gainState(6.0)), "plugin ID do not match"},
        {"id differs by case", container("com.zelvor.test.GAIN", gainState(6.0)), "plugin ID do not match"},
        {"refused by the plug-in", container(ownId, "ZTPX" + gainState(6.0).substr(4)), "could not load state"},
        {"plug-in bytes cut short", container(ownId, gainState(6.0).substr(0, 20)), "could not load state"},
        {"no plug-in bytes", container(ownId, ""), "could not load state"},
    };
    SmartPtr<ClapPluginInstance> instance = create(kGainId);
    // The instance holds gain -6 before the cases, so the gain check after each case shows that a
    // refused container left the plug-in's state unchanged.
    loadState(*instance, container(ownId, gainState(-6.0)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case reads from its own stream. The instance is shared, so a case that changed
        // state would also show up in every later gain check.
        base::core::MemoryInputStream in(c.bytes.data(), c.bytes.size());
        try {
            instance->readStateContainer(in);
            ADD_FAILURE() << "accepted";
        } catch (const base::core::EOSException&) {
            EXPECT_EQ(c.message, nullptr) << "end of stream instead of a message";
        } catch (const base::core::IOException& e) {
            ASSERT_NE(c.message, nullptr) << e.getMessage().toUtf8();
            EXPECT_EQ(e.getMessage().toUtf8(), c.message);
        }
        EXPECT_EQ(gain(*instance), -6.0);
    }
}

// ---- Plug-ins without clap.state -------------------------------------------------------------------

TEST_F(ClapStateTest, PluginWithoutStateCannotSaveButLoadsContainersSilently)
{
    // The test plug-in's variant and a real third-party plug-in (the zam CLAP plug-ins have no
    // clap.state).
    struct Case {
        std::string path;
        std::string id;
    };
    // The test plug-in's state-less variant is always checked. The third-party plug-in is added
    // only when its file exists on this machine.
    std::vector<Case> cases = {{ZELVOR_TEST_CLAP_PLUGIN_PATH, kNoStateId}};
    const std::string zam = "/usr/lib/clap/ZamComp.clap";
    if (zelvor_test::TemporaryFolder::exists(zam)) {
        std::vector<String> ids;
        module(zam).listPluginIds(ids);
        ASSERT_FALSE(ids.empty());
        // The first id the module lists is the one used.
        cases.push_back({zam, ids.front().toUtf8()});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        SmartPtr<ClapPluginInstance> instance = create(c.id.c_str(), c.path);
        std::string written;
        base::core::StdStringOutputStream out(written);
        try {
            instance->saveState(out);
            ADD_FAILURE() << "saved";
        } catch (const base::core::IOException& e) {
            EXPECT_EQ(e.getMessage().toUtf8(), "Plug-in does not support saving its state");
        }
        // The refusal has to come before any byte reaches the stream.
        EXPECT_TRUE(written.empty()) << "nothing is written before the refusal";
        // Loading a container into a plug-in without clap.state does not throw, even with another
        // plug-in's state bytes inside.
        EXPECT_NO_THROW(loadState(*instance, container(c.id, gainState(6.0))));

        const std::string preset = folder / "none.clap-preset";
        EXPECT_THROW(instance->savePreset(String(preset.c_str())), base::core::IOException);
        // The failed preset save leaves the folder empty: no preset and no temporary file.
        EXPECT_TRUE(folderEntries(folder.path()).empty());
    }
}

// ---- Preset files ------------------------------------------------------------------------------------

TEST_F(ClapStateTest, PresetFileHoldsTheContainerAndLoadsIntoAnotherInstance)
{
    SmartPtr<ClapPluginInstance> source = create(kGainId);
    loadState(*source, container(kGainId, gainState(4.5, 1.0)));
    const std::string path = folder / "Warm.clap-preset";
    source->savePreset(String(path.c_str()));
    // The preset file holds exactly the state container, and the folder holds only that one file.
    EXPECT_EQ(zelvor_test::TemporaryFolder::readFile(path), container(kGainId, gainState(4.5, 1.0)));
    EXPECT_EQ(folderEntries(folder.path()), std::vector<std::string>{"Warm.clap-preset"});

    SmartPtr<ClapPluginInstance> target = create(kGainId);
    target->loadPreset(String(path.c_str()));
    EXPECT_EQ(gain(*target), 4.5);

    // Saving again replaces the file.
    loadState(*source, container(kGainId, gainState(-1.0)));
    source->savePreset(String(path.c_str()));
    EXPECT_EQ(zelvor_test::TemporaryFolder::readFile(path), container(kGainId, gainState(-1.0)));
    // Overwriting an existing preset still leaves a single entry, so no temporary file remains
    // beside it.
    EXPECT_EQ(folderEntries(folder.path()).size(), 1u);
}

TEST_F(ClapStateTest, FailedPresetSaveKeepsTheOldFileAndLeavesNothingBehind)
{
    // This plug-in comes with a test driver that can make its next save fail.
    SmartPtr<ClapPluginInstance> instance = create(kHostUndoId);
    const TestDriver* drive = driver(*instance);
    ASSERT_NE(drive, nullptr);
    const std::string path = folder / "Keep.clap-preset";
    const std::string old = container(kHostUndoId, gainState(3.0));
    zelvor_test::TemporaryFolder::writeFile(path, old);

    // The plug-in writes a little, then answers false.
    drive->failNextSave(instance->getClapPlugin(), nullptr);
    try {
        instance->savePreset(String(path.c_str()));
        ADD_FAILURE() << "saved";
    } catch (const base::core::IOException& e) {
        EXPECT_EQ(e.getMessage().toUtf8(), "Could not save plugin state");
    }
    EXPECT_EQ(zelvor_test::TemporaryFolder::readFile(path), old);
    EXPECT_EQ(folderEntries(folder.path()), std::vector<std::string>{"Keep.clap-preset"});

    // The disk refuses the bytes: the write fails when the buffer goes out.
    base::core::FileSystemCalls::injectFailure(base::core::FileSystemCalls::Call::Write, ENOSPC, 4);
    EXPECT_THROW(instance->savePreset(String(path.c_str())), base::core::IOException);
    base::core::FileSystemCalls::clearInjectedFailures();
    EXPECT_EQ(zelvor_test::TemporaryFolder::readFile(path), old);
    EXPECT_EQ(folderEntries(folder.path()), std::vector<std::string>{"Keep.clap-preset"});

    // A folder that does not exist, and a preset path that is a folder.
    EXPECT_THROW(instance->savePreset(String((folder / "missing/x.clap-preset").c_str())), base::core::IOException);
    ::mkdir((folder / "dir.clap-preset").c_str(), 0700);
    EXPECT_THROW(instance->savePreset(String((folder / "dir.clap-preset").c_str())), base::core::IOException);
    // The two entries are the kept preset and the folder made above, so neither failed save left a
    // temporary file.
    EXPECT_EQ(folderEntries(folder.path()).size(), 2u);

    // The old preset still loads.
    instance->loadPreset(String(path.c_str()));
    EXPECT_EQ(gain(*instance), 3.0);
}

// The preset is written through the temporary file the save created, never through a link put
// under its name meanwhile, and synced before it replaces the old preset.
TEST_F(ClapStateTest, APresetSaveWritesOnlyTheFileItCreatedAndSyncsIt)
{
    SmartPtr<ClapPluginInstance> instance = create(kGainId);
    const std::string path = folder / "Keep.clap-preset";
    const std::string victim = folder / "victim";
    zelvor_test::TemporaryFolder::writeFile(path, "old");
    zelvor_test::TemporaryFolder::writeFile(victim, "the victim's bytes");
    {
        zelvor_test::TemporaryFileSwap swap(victim);
        EXPECT_THROW(instance->savePreset(String(path.c_str())), base::core::IOException);
        // swaps() equal to 1 confirms the swap took place during this save; the victim's unchanged
        // bytes below show nothing was written through it.
        EXPECT_EQ(swap.swaps(), 1);
    }
    EXPECT_EQ(zelvor_test::TemporaryFolder::readFile(victim), "the victim's bytes");
    EXPECT_EQ(zelvor_test::TemporaryFolder::readFile(path), "old");

    // With sync failing, the save throws and the old content stays, so the preset is replaced only
    // after a successful sync.
    base::core::FileSystemCalls::injectFailure(base::core::FileSystemCalls::Call::Sync, EIO);
    EXPECT_THROW(instance->savePreset(String(path.c_str())), base::core::IOException);
    base::core::FileSystemCalls::clearInjectedFailures();
    EXPECT_EQ(zelvor_test::TemporaryFolder::readFile(path), "old");
    instance->savePreset(String(path.c_str()));
    // Once the failures are cleared, the same save succeeds and the file holds exactly the
    // instance's saved container.
    EXPECT_EQ(zelvor_test::TemporaryFolder::readFile(path), savedState(*instance));
}

TEST_F(ClapStateTest, WriteFailureInsideThePluginsSaveIsLoggedAndRefused)
{
    // An unbuffered failure reaches the plug-in's write: the adapter answers -1 and logs.
    SmartPtr<ClapPluginInstance> instance = create(kGainId);
    char buffer[30];
    // 30 bytes fit the 28 of magic, length and id with 2 to spare. The plug-in's 48 bytes
    // (4+4+4+3×12) do not fit, so its own write fails.
    base::core::MemoryOutputStream out(buffer, sizeof buffer);  // room for magic and id only
    // The adapter's log line goes to stdout, where it is captured for the check below.
    zelvor_test::StdoutCapture capture;
    try {
        instance->saveState(out);
        ADD_FAILURE() << "saved";
    } catch (const base::core::IOException& e) {
        EXPECT_EQ(e.getMessage().toUtf8(), "Could not save plugin state");
    }
    // Only the prefix of the log line is checked.
    EXPECT_NE(capture.text().find("Failed to write CLAP plugin preset: "), std::string::npos) << capture.text();
}

TEST_F(ClapStateTest, SaveFailureCarriesTheTextThePluginLogged)
{
    SmartPtr<ClapPluginInstance> instance = create(kHostUndoId);
    // The plug-in's text reaches the exception through clap.log, so without that extension there
    // is nothing to test.
    if (!hostOffers(*instance, CLAP_EXT_LOG))
        GTEST_SKIP() << "the host offers no clap.log here";
    const TestDriver* drive = driver(*instance);
    // A text logged before the save is forgotten; the one logged during it is appended.
    ASSERT_TRUE(drive->log(instance->getClapPlugin(), CLAP_LOG_ERROR, "old trouble"));
    drive->failNextSave(instance->getClapPlugin(), "disk of the plug-in is full");
    try {
        savedState(*instance);
        ADD_FAILURE() << "saved";
    } catch (const base::core::IOException& e) {
        EXPECT_EQ(e.getMessage().toUtf8(), "Could not save plugin state: disk of the plug-in is full");
    }
}

// ---- Preset references for the plug-in's preset-load extension --------------------------------------

TEST_F(ClapStateTest, PresetReferencesSplitIntoLocationAndLoadKey)
{
    struct Case {
        std::string reference;
        std::string location;
        std::string loadKey;
    };
    // The reference splits at the first line feed: the location comes before it and the load key
    // is the rest, further line feeds included. Without a line feed the whole string is the
    // location and the key is empty; a lone line feed gives two empty parts.
    const Case cases[] = {
        {"C:/Presets/Bank.bin\n12", "C:/Presets/Bank.bin", "12"},
        {"bank\nkey\nwith line feed", "bank", "key\nwith line feed"},
        {"/presets/Loud.CLAP-PRESET", "/presets/Loud.CLAP-PRESET", ""},
        {"only a location", "only a location", ""},
        {"\n", "", ""},
        {"Bänke/Grün\n7", "Bänke/Grün", "7"},
    };
    SmartPtr<ClapPluginInstance> instance = create(kHostUndoId);
    const TestDriver* drive = driver(*instance);
    ASSERT_NE(drive, nullptr);
    // Counts the expected driver calls, so each loadPreset must reach the plug-in's extension
    // exactly once.
    uint32_t calls = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reference);
        instance->loadPreset(String(c.reference.c_str()));
        TestPresetLoad seen{};
        drive->lastPresetLoad(instance->getClapPlugin(), &seen);
        EXPECT_EQ(seen.calls, ++calls);
        EXPECT_EQ(seen.locationKind, 0u);
        EXPECT_EQ(std::string(seen.location), c.location);
        EXPECT_EQ(std::string(seen.loadKey), c.loadKey);
    }
    // The final gain of 7.0 matches the last reference's load key "7".
    EXPECT_EQ(gain(*instance), 7.0);
}

TEST_F(ClapStateTest, PresetReferenceFailures)
{
    SmartPtr<ClapPluginInstance> withLoad = create(kHostUndoId);
    SmartPtr<ClapPluginInstance> withoutLoad = create(kGainId);
    const TestDriver* drive = driver(*withLoad);

    // Returns the IOException's message, or "loaded" if nothing was thrown; other exception types
    // propagate out of the test.
    auto messageOf = [](ClapPluginInstance& instance, const std::string& reference) -> std::string {
        try {
            instance.loadPreset(String(reference.c_str()));
        } catch (const base::core::IOException& e) {
            return e.getMessage().toUtf8();
        }
        return "loaded";
    };
    // The gain plug-in has no preset-load extension, so the reference is refused with this
    // message.
    EXPECT_EQ(messageOf(*withoutLoad, "bank\n1"), "missing clap_preset_load implementation");
    drive->failNextPresetLoad(withLoad->getClapPlugin(), nullptr);
    const std::string failed = messageOf(*withLoad, "bank\n1");
    // A text the plug-in logged earlier may follow; without clap.log there is none.
    EXPECT_EQ(failed.rfind("clap preset load failed", 0), 0u) << failed;
    if (!hostOffers(*withLoad, CLAP_EXT_LOG))
        EXPECT_EQ(failed, "clap preset load failed");
    else {
        drive->failNextPresetLoad(withLoad->getClapPlugin(), "no such bank");
        EXPECT_EQ(messageOf(*withLoad, "bank\n1"), "clap preset load failed: no such bank");
    }

    // A preset file that is missing, or damaged on disk.
    EXPECT_THROW(withLoad->loadPreset(String((folder / "missing.clap-preset").c_str())), base::core::IOException);
    const std::string damaged = folder / "damaged.clap-preset";
    // A damaged file: the declared id length is 0x7FFFFFFF bytes but a single byte follows.
    zelvor_test::TemporaryFolder::writeFile(damaged, "clap" + bytesOf({0x7F, 0xFF, 0xFF, 0xFF}) + "x");
    EXPECT_THROW(withLoad->loadPreset(String(damaged.c_str())), base::core::IOException);
}

}  // namespace
