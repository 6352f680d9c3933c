// VST 2 modules through the real module path (dlopen of the project's test modules, Debian's
// zam plug-ins and a helper library): entry lookup, the export check of folder searches, the
// shell listing with ids and names, the kept listing effect, metadata records.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "base/core/Exception.h"
#include "base/core/MemoryOutputStream.h"
#include "plugin/PluginException.h"
#include "support/TemporaryFolder.h"
#include "support/Vst2TestSupport.h"
#include "vst2/Vst2ModuleExports.h"
#include "vst2/Vst2PluginApi.h"
#include "vst2/Vst2PluginMetadata.h"

namespace zelvor_test {
namespace {

using base::core::SmartPtr;
using base::core::String;
using namespace zelvor::testvst2;

using Vst2PluginTest = Vst2InstanceFixture;

// Formats an id in decimal as the listings report it, so a negative id keeps its sign: -123456
// gives "-123456".
std::string idText(int32_t id)
{
    return std::to_string(id);
}

TEST_F(Vst2PluginTest, TheFormatIsVst24WithFxbPresets)
{
    // The API is a single shared object: the fixture's module must report that same object as its
    // API.
    Vst2PluginApi& api = Vst2PluginApi::getInstance();
    EXPECT_EQ(api.getType(), PLUGIN_API_VST2);
    EXPECT_EQ(api.getName().toUtf8(), "VST 2.4");
    EXPECT_STREQ(api.getPresetExtension(), "fxb");
    EXPECT_EQ(module->getApi(), &api);
}

TEST_F(Vst2PluginTest, VstPluginMainIsPreferredAndMainAloneServesOlderModules)
{
    // The plain module's "main" gives no effect: listing works only through VSTPluginMain.
    std::vector<String> ids;
    // The plain module returns false and the shell returns true below, yet both fill the id list,
    // so the boolean is not a success flag.
    EXPECT_FALSE(module->listPluginIds(ids));
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(ids[0].toUtf8(), idText(kGainId));
    // The shell module exports only "main".
    ids.clear();
    EXPECT_TRUE(shell->listPluginIds(ids));
    EXPECT_EQ(ids.size(), 4u);
}

TEST_F(Vst2PluginTest, ALibraryWithoutEntryIsNotAPlugin)
{
    // Built directly rather than through the fixture's load helper so that the exception thrown by
    // load() can be caught and inspected here.
    SmartPtr<Vst2Plugin> helper(new Vst2Plugin(&host(), String(ZELVOR_TEST_VST2_HELPER_PATH)));
    try {
        helper->load();
        // Reaching this line means load() accepted a library that has no entry point.
        FAIL() << "loaded";
    } catch (const NotAPluginException& e) {
        EXPECT_EQ(e.getMessage().toUtf8(), "Not a plug-in file");
        EXPECT_EQ(e.getErrorCode(), PLUGIN_ERROR_NOT_A_PLUGIN);
    }
}

TEST(Vst2ModuleExports, TheExportTableTellsPluginsFromHelpersWithoutLoadingThem)
{
    // All fake modules live in a temporary folder, and each corrupt variant is built from the real
    // plug-in's bytes, so its headers start out genuine.
    TemporaryFolder folder;
    std::ifstream source(ZELVOR_TEST_VST2_PLUGIN_PATH, std::ios::binary);
    const std::string module((std::istreambuf_iterator<char>(source)), std::istreambuf_iterator<char>());
    // Guards against an unread or tiny source file, which would make the 64-byte head and the
    // half-length copy no shorter than a real module.
    ASSERT_GT(module.size(), 4096u);
    TemporaryFolder::writeFile(folder / "text.so", "not an ELF file at all");
    TemporaryFolder::writeFile(folder / "head.so", module.substr(0, 64));
    TemporaryFolder::writeFile(folder / "half.so", module.substr(0, module.size() / 2));
    // Section headers that point past the end of the file.
    std::string wild = module;
    for (int i = 0; i < 8; ++i)
        wild[0x28 + i] = static_cast<char>(0x7f);
    TemporaryFolder::writeFile(folder / "wild.so", wild);
    // Named like a module: opening it for reading would wait for a writer.
    ASSERT_EQ(0, mkfifo((folder / "fifo.so").c_str(), 0600));
    // The link points at the real plug-in, so its case expects true only if the check follows
    // links.
    ASSERT_EQ(0, symlink(ZELVOR_TEST_VST2_PLUGIN_PATH, (folder / "link.so").c_str()));

    struct Case
    {
        std::string path;
        bool exports;
    };
    const Case cases[] = {
        {ZELVOR_TEST_VST2_PLUGIN_PATH, true},   // VSTPluginMain and main
        {ZELVOR_TEST_VST2_SHELL_PATH, true},    // main only
        {ZELVOR_TEST_VST2_HELPER_PATH, false},  // a helper library
        {"/usr/lib/vst/ZamComp-vst.so", true},  // Debian's plug-ins export main
        {folder / "text.so", false},
        {folder / "head.so", false},
        {folder / "half.so", false},  // tables cut off
        {folder / "wild.so", false},
        {folder / "missing.so", false},
        {folder.path(), false},
        {folder / "fifo.so", false},  // only a regular file is read
        {folder / "link.so", true},   // links are followed
    };
    // Each path is checked without being loaded, and the path is streamed into any failure message
    // to name the case.
    for (const Case& c : cases)
        EXPECT_EQ(vst2ModuleExportsEntry(String(c.path.c_str())), c.exports) << c.path;
}

TEST_F(Vst2PluginTest, TheShellListsItsSubPluginsWithIdsAndNamesEveryTime)
{
    const std::vector<std::pair<std::string, std::string>> expected = {
        {idText(kGainId), "Test Gain"},
        {idText(kChunkGainId), "Test Chunk Gain"},
        {idText(kSynthId), "Test Synth"},
        {"-123456", "Negative"},
    };
    // Two rounds show that a listing still works after a sub-plug-in was created between listings.
    for (int round = 0; round < 2; ++round) {
        std::vector<Vst2Plugin::ListedPlugin> listed;
        EXPECT_TRUE(shell->listPlugins(listed));
        // Uses ASSERT rather than EXPECT so the index loop below never reads past the end of
        // either vector.
        ASSERT_EQ(listed.size(), expected.size());
        for (size_t i = 0; i < listed.size(); ++i) {
            EXPECT_EQ(listed[i].id.toUtf8(), expected[i].first);
            EXPECT_EQ(listed[i].name.toUtf8(), expected[i].second);
        }
        // Creating a sub-plug-in sets the shell id; the next listing must still see the shell.
        SmartPtr<Vst2PluginInstance> synth = create(kSynthId);
        // The probe records the shell id that was current when the entry was called, which shows
        // that creation selected this sub-plug-in.
        EXPECT_EQ(probeOf(*synth).currentIdAtEntry, kSynthId);
        EXPECT_EQ(synth->getPluginId().toUtf8(), idText(kSynthId));
    }
}

TEST_F(Vst2PluginTest, AShellThatListsAnIdTwiceKeepsTheFirst)
{
    // This shell reports one id twice. Two entries in the result show the repeat was dropped, and
    // the first name was kept.
    SmartPtr<Vst2Plugin> repeats = load(ZELVOR_TEST_VST2_SHELL_REPEATS_PATH);
    std::vector<Vst2Plugin::ListedPlugin> listed;
    EXPECT_TRUE(repeats->listPlugins(listed));
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].id.toUtf8(), idText(kGainId));
    EXPECT_EQ(listed[0].name.toUtf8(), "Test Gain");
    EXPECT_EQ(listed[1].id.toUtf8(), idText(kChunkGainId));
    // The overload that returns a vector must agree with listPlugins in both count and order.
    std::vector<String> ids = repeats->listPluginIds();
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids[0].toUtf8(), idText(kGainId));
}

TEST_F(Vst2PluginTest, ANegativeIdListsAndParsesBack)
{
    // The negative id must come back as signed text and also as the same integer shell id.
    SmartPtr<Vst2PluginInstance> negative = create(kNegativeId);
    EXPECT_EQ(negative->getPluginId().toUtf8(), "-123456");
    EXPECT_EQ(negative->getShellId(), kNegativeId);
}

TEST_F(Vst2PluginTest, CreatingRightAfterListingTakesTheListingEffect)
{
    std::vector<String> ids;
    module->listPluginIds(ids);
    // Created from the module that was just listed. Two category queries on one effect show that
    // the listing's effect was reused instead of a new one being opened.
    SmartPtr<Vst2PluginInstance> kept = create(kGainId, module.get());
    // One category question from the listing, one from the set-up, on the same effect.
    EXPECT_EQ(probeOf(*kept).opcodeCalls[vst2::effGetPlugCategory], 2);
    // Nothing is kept any more, so this instance gets a fresh effect that answers only the set-up
    // query.
    SmartPtr<Vst2PluginInstance> fresh = create(kGainId, module.get());
    EXPECT_EQ(probeOf(*fresh).opcodeCalls[vst2::effGetPlugCategory], 1);
    // A second listing replaces (and closes) a kept effect nobody took; the leak checker sees it.
    module->listPluginIds(ids);
    module->listPluginIds(ids);
}

TEST_F(Vst2PluginTest, AnIdThatIsNotANumberIsRefused)
{
    SmartPtr<PluginInstance> created;
    // A non-numeric id is refused, and the out-pointer stays null, so no partly built instance is
    // handed back.
    EXPECT_THROW(shell->createInstance(created, 1, String("gain"), 48000, 512, true, 0, String(), String()),
                 base::core::NumberFormatException);
    EXPECT_EQ(created.get(), nullptr);
    // A numeric prefix is not enough: "12x" is refused, so the whole string must parse.
    EXPECT_THROW(shell->scanMetadata(String("12x")), base::core::NumberFormatException);
}

TEST_F(Vst2PluginTest, MetadataComesFromABriefInstance)
{
    struct Case
    {
        int32_t id;
        std::string name;
        std::string category;
        std::vector<int32_t> kinds;
        int32_t inputs;
        bool scaling;
    };
    // The two cases differ in category, kinds, input count and DPI scaling, so each of these
    // fields is checked with two values.
    const Case cases[] = {
        {kGainId, "Test Gain", "Effect", {0}, 2, true},
        {kSynthId, "Test Synth", "Synth", {1}, 0, false},
    };
    for (const Case& c : cases) {
        // The id is passed as decimal text, the same form that listing produces.
        SmartPtr<PluginMetadata> metadata = shell->scanMetadata(String::fromInt(c.id, 10));
        // The cast confirms that scanMetadata returns the VST 2 record type, not just the base
        // type.
        auto* record = dynamic_cast<Vst2PluginMetadata*>(metadata.get());
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->getVendor().toUtf8(), kVendor);
        EXPECT_EQ(record->getName().toUtf8(), c.name);
        EXPECT_EQ(record->getPluginId().toUtf8(), idText(c.id));
        EXPECT_EQ(record->getVersion().toUtf8(), "1234");
        EXPECT_EQ(record->getCategory().toUtf8(), c.category);
        EXPECT_EQ(record->getKinds(), c.kinds) << c.name;
        EXPECT_EQ(record->getNumInputs(), c.inputs);
        EXPECT_EQ(record->getNumOutputs(), 2);
        EXPECT_EQ(record->getSupportsViewDpiScaling(), c.scaling);

        // The stream ends with the two counts and the flag byte after the base form.
        uint8_t bytes[4096];
        // A fixed 4096-byte buffer; the record's serialised form must fit in it.
        base::core::MemoryOutputStream out(bytes, sizeof(bytes));
        record->write(out);
        const uint64_t length = out.getPosition();
        ASSERT_GE(length, 9u);
        // The last nine bytes are the input count and the output count, each as four bytes with
        // the high bytes first, followed by the scaling flag. For the gain case this is 0,0,0,2,
        // 0,0,0,2, 1.
        const uint8_t tail[9] = {0, 0, 0, static_cast<uint8_t>(c.inputs), 0, 0, 0, 2, c.scaling ? uint8_t{1} : uint8_t{0}};
        EXPECT_EQ(0, std::memcmp(bytes + length - 9, tail, 9)) << c.name;
    }
}

TEST_F(Vst2PluginTest, AModuleOfAToolActionWithoutHostListsAndDescribes)
{
    // A null host: listing and metadata scanning must work without any host object.
    SmartPtr<Vst2Plugin> tool(new Vst2Plugin(nullptr, String(ZELVOR_TEST_VST2_SHELL_PATH)));
    tool->load();
    std::vector<Vst2Plugin::ListedPlugin> listed;
    EXPECT_TRUE(tool->listPlugins(listed));
    // Every listed id must scan to a record whose name matches the name in the listing.
    for (const Vst2Plugin::ListedPlugin& plugin : listed) {
        SmartPtr<PluginMetadata> metadata = tool->scanMetadata(plugin.id);
        ASSERT_NE(metadata.get(), nullptr);
        EXPECT_EQ(metadata->getName().toUtf8(), plugin.name.toUtf8());
    }
}

TEST_F(Vst2PluginTest, ZamPluginsListOneIdAndDescribeThemselves)
{
    // Goes through the API's loadPlugin with the installed plug-in's path, not through the
    // fixture's helpers.
    SmartPtr<Plugin> zam = Vst2PluginApi::getInstance().loadPlugin(&host(), String("/usr/lib/vst/ZamComp-vst.so"));
    const std::vector<String> ids = zam->listPluginIds();
    ASSERT_EQ(ids.size(), 1u);
    // The single id of a one-effect module scans the same way as a shell's sub-plug-in id.
    SmartPtr<PluginMetadata> metadata = zam->scanMetadata(ids[0]);
    ASSERT_NE(metadata.get(), nullptr);
    EXPECT_EQ(metadata->getName().toUtf8(), "ZamComp");
    EXPECT_FALSE(metadata->getVendor().toUtf8().empty());
}

}  // namespace
}  // namespace zelvor_test
