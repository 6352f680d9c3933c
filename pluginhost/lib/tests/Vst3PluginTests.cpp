// Vst3Plugin and Vst3PluginApi through the real module path: the project's VST 3 test bundle,
// entry fixtures (failing entry, missing or null factory), bundles laid out for another platform
// or missing their code, and every installed zam VST 3 bundle.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "base/core/tests/support/TemporaryFolder.h"
#include "plugin/PluginException.h"
#include "support/ChildMode.h"
#include "support/ZamPluginFiles.h"
#include "plugin/PluginMetadata.h"
#include "Vst3TestPluginModes.h"
#include "vst3/Vst3Plugin.h"
#include "vst3/Vst3PluginApi.h"

namespace zelvor_test {
namespace {

using base::core::SmartPtr;
using base::core::String;
namespace modes = vst3_test_plugin;

// Converts to std::string so gtest can compare the lists and print them on a mismatch.
std::vector<std::string> utf8(const std::vector<String>& texts)
{
    std::vector<std::string> out;
    for (const String& text : texts)
        out.push_back(text.toUtf8());
    return out;
}

// Loads with no host object. Load failures leave this function as the exceptions the tests expect.
SmartPtr<Vst3Plugin> loadVst3(const std::string& path)
{
    SmartPtr<Vst3Plugin> plugin(new Vst3Plugin(nullptr, String(path.c_str())));
    plugin->load();
    return plugin;
}

std::vector<std::string> zamBundles()
{
    // zam-plugins' bundles only: the folder may hold any other package's.
    return zelvor_test::zamPluginFiles("/usr/lib/vst3", ".vst3");
}

TEST(Vst3PluginApi, IsTheVst3SlotAndLoadsTheTestBundle)
{
    // Registers the format so the type and path lookups can find it. clearFormatForTesting at the
    // end removes it again for later tests.
    registerVst3Format();
    PluginApi& api = getPluginApiByType(PLUGIN_API_VST3);
    EXPECT_EQ(&api, &Vst3PluginApi::getInstance());
    EXPECT_EQ(api.getName().toUtf8(), "VST 3");
    EXPECT_STREQ(api.getPresetExtension(), "vstpreset");
    EXPECT_EQ(getPluginApiForPath(String(ZELVOR_TEST_VST3_PLUGIN_PATH)), &api);

    SmartPtr<Plugin> plugin = api.loadPlugin(nullptr, String(ZELVOR_TEST_VST3_PLUGIN_PATH));
    ASSERT_NE(plugin.get(), nullptr);
    EXPECT_EQ(plugin->getApi(), &api);
    EXPECT_NE(plugin->getModuleHandle(), nullptr);
    // Terminate comes before unload. After unloading, the module handle is null.
    plugin->terminate();
    plugin->unload();
    EXPECT_EQ(plugin->getModuleHandle(), nullptr);
    plugin->unload();  // a second unload does nothing
    PluginApi::clearFormatForTesting(PLUGIN_API_VST3);
}

TEST(Vst3Plugin, ListsTheAudioModuleClassesInFactoryOrderAndNotTheController)
{
    SmartPtr<Vst3Plugin> plugin = loadVst3(ZELVOR_TEST_VST3_PLUGIN_PATH);
    // Ids come in factory order and cover audio module classes only. The controller class is
    // absent even though the factory lists it.
    const std::vector<std::string> ids = utf8(plugin->listPluginIds());
    ASSERT_EQ(ids.size(), static_cast<size_t>(modes::kAudioClassCount));
    EXPECT_EQ(ids[0], modes::kGainId);
    EXPECT_EQ(ids[1], modes::kSeparateId);
    // The null-component class is the last of the audio classes.
    EXPECT_EQ(ids[9], modes::kNullComponentId);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), std::string(modes::kControllerId)), 0);
    // The module file lies inside the bundle under Contents and this platform's folder.
    EXPECT_EQ(plugin->getModuleFilePath().toUtf8(),
              std::string(ZELVOR_TEST_VST3_PLUGIN_PATH) + "/Contents/x86_64-linux/ZelvorVst3TestPlugin.so");
}

TEST(Vst3Plugin, DescribesAClassFromItsRecordsAndTheFactoryVendor)
{
    SmartPtr<Vst3Plugin> plugin = loadVst3(ZELVOR_TEST_VST3_PLUGIN_PATH);
    // The name, version and category come from the class record, and the vendor comes from the
    // factory.
    SmartPtr<PluginMetadata> metadata = plugin->scanMetadata(String(modes::kGainId));
    ASSERT_NE(metadata.get(), nullptr);
    EXPECT_EQ(metadata->getVendor().toUtf8(), "Zelvor Tests");
    EXPECT_EQ(metadata->getName().toUtf8(), "Zelvor Test Gain");
    EXPECT_EQ(metadata->getPluginId().toUtf8(), modes::kGainId);
    EXPECT_EQ(metadata->getVersion().toUtf8(), "1.2.3");
    EXPECT_EQ(metadata->getCategory().toUtf8(), "Dynamics");
    EXPECT_EQ(metadata->getKinds(), std::vector<int32_t>{PLUGIN_KIND_AUDIO_EFFECT});

    // With ten classes an empty id names none of them.
    SmartPtr<PluginMetadata> none = plugin->scanMetadata(String());
    EXPECT_EQ(none->getName().toUtf8(), "");
    EXPECT_EQ(none->getCategory().toUtf8(), "");
    EXPECT_EQ(none->getKinds(), std::vector<int32_t>{PLUGIN_KIND_AUDIO_EFFECT});
    // The record list serves the metadata service.
    ASSERT_EQ(plugin->getClassRecords().size(), static_cast<size_t>(modes::kAudioClassCount));
    EXPECT_TRUE(plugin->getClassRecords()[0].hasInfo2);
    EXPECT_EQ(plugin->getClassRecords()[0].subCategories.toUtf8(), "Fx|Dynamics");
}

// The test bundle's copy beside it, whose factory describes its classes only in UTF-16.
std::string unicodeBundlePath()
{
    // Same path rule as the instance tests: keep up to the last '/', then append the UTF-16
    // bundle's name.
    const std::string bundle = ZELVOR_TEST_VST3_PLUGIN_PATH;
    return bundle.substr(0, bundle.rfind('/') + 1) + modes::kUnicodeBundleName + ".vst3";
}

TEST(Vst3Plugin, AFactoryThatDescribesItsClassesOnlyInUtf16YieldsEachOfThem)
{
    SmartPtr<Vst3Plugin> plain = loadVst3(ZELVOR_TEST_VST3_PLUGIN_PATH);
    SmartPtr<Vst3Plugin> unicode = loadVst3(unicodeBundlePath());
    // Both bundles must yield the same ids in the same order.
    EXPECT_EQ(utf8(unicode->listPluginIds()), utf8(plain->listPluginIds()));
    ASSERT_EQ(unicode->getClassRecords().size(), static_cast<size_t>(modes::kAudioClassCount));
    const Vst3ClassRecord& gain = unicode->getClassRecords()[0];
    EXPECT_EQ(gain.idText.toUtf8(), modes::kGainId);
    EXPECT_EQ(gain.name.toUtf8(), "Zelvor Test Gain \u2013 UTF-16") << "the name comes from the UTF-16 form";
    EXPECT_TRUE(gain.hasInfo2);
    EXPECT_EQ(gain.subCategories.toUtf8(), "Fx|Dynamics");
    EXPECT_EQ(gain.vendor.toUtf8(), "Zelvor Tests");
    EXPECT_EQ(gain.version.toUtf8(), "1.2.3");
    SmartPtr<PluginMetadata> metadata = unicode->scanMetadata(String(modes::kGainId));
    EXPECT_EQ(metadata->getName().toUtf8(), "Zelvor Test Gain \u2013 UTF-16");
    EXPECT_EQ(metadata->getCategory().toUtf8(), "Dynamics");
}

TEST(Vst3Plugin, KindsAndCategoriesFromSubCategories)
{
    struct Case
    {
        std::vector<std::string> pieces;
        std::vector<int32_t> kinds;
        std::vector<int32_t> kindsWithoutDefault;
    };
    // Each matching piece adds its own entry, so "Instrument" plus "Synth" gives two 1s. Matching
    // ignores case, and "SYNTH" matches inside a longer word. "fxx" does not count as Fx, though.
    // Passing true drops the fallback 0, so "Analyzer", "fxx" and no pieces at all give an empty
    // list.
    const Case cases[] = {
        {{"Fx", "Delay", "Stereo"}, {0}, {0}},
        {{"Instrument", "Synth"}, {1, 1}, {1, 1}},
        {{"Fx", "Instrument"}, {0, 1}, {0, 1}},
        {{"Analyzer"}, {0}, {}},
        {{"INSTRUMENT"}, {1}, {1}},
        {{"SuperSYNTHesizer"}, {1}, {1}},
        {{"fxx"}, {0}, {}},
        {{}, {0}, {}},
    };
    for (const Case& c : cases) {
        std::vector<String> pieces;
        for (const std::string& piece : c.pieces)
            pieces.push_back(String(piece.c_str()));
        EXPECT_EQ(pluginKindsFromSubCategories(pieces, false), c.kinds) << testing::PrintToString(c.pieces);
        EXPECT_EQ(pluginKindsFromSubCategories(pieces, true), c.kindsWithoutDefault)
            << testing::PrintToString(c.pieces);
    }
}

// ModuleExit leaves a marker file; the tests see whether it ran.
class Vst3EntryFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        // The fixture modules read this variable to know where to write the marker. Overwriting it
        // with 1 makes each test use its own folder.
        marker = folder / "exit-called";
        setenv("ZELVOR_VST3_FIXTURE_MARKER", marker.c_str(), 1);
    }
    // Unsetting the variable keeps later modules from writing markers into a folder that is gone.
    void TearDown() override { unsetenv("ZELVOR_VST3_FIXTURE_MARKER"); }

    TemporaryFolder folder;
    std::string marker;
};

TEST_F(Vst3EntryFixture, AFailedEntryIsNeverLeftAndFreesTheModule)
{
    try {
        loadVst3(ZELVOR_FIXTURE_VST3_ENTRY_FAILS);
        FAIL() << "loaded";
    } catch (const NotAPluginException& e) {
        EXPECT_EQ(e.getErrorCode(), PLUGIN_ERROR_NOT_A_PLUGIN);
    }
    // No marker means ModuleExit did not run after the failed entry.
    EXPECT_FALSE(TemporaryFolder::exists(marker)) << "ModuleExit ran without a successful ModuleEntry";
}

TEST_F(Vst3EntryFixture, AModuleWithoutFactoryIsNoPluginAndIsLeftWhenReleased)
{
    // The module entered successfully, so releasing it must have called ModuleExit, which the
    // marker proves.
    EXPECT_THROW(loadVst3(ZELVOR_FIXTURE_VST3_NO_FACTORY), NotAPluginException);
    EXPECT_TRUE(TemporaryFolder::exists(marker)) << "the entered module was not left";
}

TEST_F(Vst3EntryFixture, ANullFactoryIsReportedAndTheModuleIsLeft)
{
    try {
        loadVst3(ZELVOR_FIXTURE_VST3_NULL_FACTORY);
        FAIL() << "loaded";
    } catch (const NotAPluginException&) {
        FAIL() << "wrong class";
    } catch (const PluginException& e) {
        EXPECT_EQ(e.getMessage().toUtf8(), "VST 3 entry function returned a null factory");
        EXPECT_EQ(e.getErrorCode(), PLUGIN_ERROR);
    }
    EXPECT_TRUE(TemporaryFolder::exists(marker));
}

TEST(Vst3PluginBundle, AnotherPlatformsBundleIsTheWrongArchitectureAndAMissingModuleALoadError)
{
    TemporaryFolder folder;
    const std::string windows = folder / "Windows.vst3";
    // Builds a bundle that has only a Windows code folder and resource folder, with no folder for
    // this platform.
    ASSERT_EQ(mkdir(windows.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((windows + "/Contents").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((windows + "/Contents/x86_64-win").c_str(), 0700), 0);
    TemporaryFolder::writeFile(windows + "/Contents/x86_64-win/Windows.vst3", "MZ");
    ASSERT_EQ(mkdir((windows + "/Contents/Resources").c_str(), 0700), 0);
    EXPECT_THROW(loadVst3(windows), WrongPluginArchitectureException);

    // The folder for this platform exists, its module does not.
    const std::string missing = folder / "Missing.vst3";
    ASSERT_EQ(mkdir(missing.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((missing + "/Contents").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((missing + "/Contents/x86_64-linux").c_str(), 0700), 0);
    // A folder for this platform with no module inside must be a plain load error with
    // PLUGIN_ERROR, not an architecture error.
    try {
        loadVst3(missing);
        FAIL() << "loaded";
    } catch (const WrongPluginArchitectureException&) {
        FAIL() << "a missing module is no architecture error";
    } catch (const PluginException& e) {
        EXPECT_EQ(e.getErrorCode(), PLUGIN_ERROR);
    }
    // A bundle without Contents at all.
    const std::string empty = folder / "Empty.vst3";
    ASSERT_EQ(mkdir(empty.c_str(), 0700), 0);
    EXPECT_THROW(loadVst3(empty), PluginException);
}

// Child side: loads one bundle (argv[0]), prints "ids <n> id <id> named <0|1> only <0|1>" and
// leaves and frees it. Installed plug-ins leak in their own code, so they run in a child whose
// leak checker is off (the host's code is judged with the test bundle above).
ZELVOR_CHILD_MODE(vst3ListBundle)
{
    // argv[0] here is the bundle path passed after the mode name, and exit code 2 reports that it
    // is missing.
    if (argc < 1)
        return 2;
    SmartPtr<Vst3Plugin> plugin = loadVst3(argv[0]);
    const std::vector<String> ids = plugin->listPluginIds();
    SmartPtr<PluginMetadata> metadata = plugin->scanMetadata(String());
    // "named" is 1 when the empty-id metadata has a name. "only" is 1 when that metadata carries
    // the first listed id, meaning the empty id resolved to the single class.
    std::printf("ids %zu id %s named %d only %d\n", ids.size(), ids.empty() ? "-" : ids[0].toUtf8().c_str(),
                metadata->getName().length() > 0 ? 1 : 0,
                !ids.empty() && metadata->getPluginId() == ids[0] ? 1 : 0);
    // Output to a pipe is fully buffered, so it is flushed before the plug-in is torn down.
    std::fflush(stdout);
    plugin->terminate();
    plugin->unload();
    return 0;
}

// Runs this binary in a child mode without the leak checker; answers its exit code and output.
int runWithoutLeakCheck(const std::vector<std::string>& command, std::string& output)
{
    int ends[2];
    if (pipe(ends) != 0)
        return -1;
    const pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        // The child's stdout becomes the pipe's write end, and the unused read end is closed.
        dup2(ends[1], STDOUT_FILENO);
        close(ends[0]);
        const char* options = getenv("ASAN_OPTIONS");
        // The flag is appended after any existing sanitizer options, so it overrides an earlier
        // detect_leaks setting.
        const std::string withoutLeaks = std::string(options ? options : "") + ":detect_leaks=0";
        setenv("ASAN_OPTIONS", withoutLeaks.c_str(), 1);
        // execv needs mutable strings, so the command is copied and each argument's buffer is
        // passed. argv[0] must be a path, because execv does not search PATH. A failed exec exits
        // with 127.
        std::vector<std::string> arguments = command;
        std::vector<char*> argv;
        for (auto& arg : arguments)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // The parent must close its write end, or the read loop would never see end-of-file.
    close(ends[1]);
    char buffer[256];
    for (ssize_t count; (count = read(ends[0], buffer, sizeof(buffer))) > 0;)
        output.append(buffer, static_cast<size_t>(count));
    close(ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // A child killed by a signal is reported as 128 plus the signal number.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class Vst3ZamBundle : public testing::TestWithParam<std::string>
{
};

TEST_P(Vst3ZamBundle, LoadsListsOneClassDescribesItAndUnloads)
{
    std::string output;
    EXPECT_EQ(0, runWithoutLeakCheck(ChildMode::commandFor("vst3ListBundle", {GetParam()}), output)) << output;
    // Only output from the first "ids " on is checked, since the child may print other lines
    // before it.
    const size_t line = output.find("ids ");
    ASSERT_NE(line, std::string::npos) << output;
    const std::string result = output.substr(line);
    // Each installed bundle must list exactly one class, and an empty id must resolve to it.
    EXPECT_EQ(result.rfind("ids 1 id ", 0), 0u) << result;
    EXPECT_NE(result.find(" named 1 only 1"), std::string::npos) << "an empty id means the only class: " << result;
}

INSTANTIATE_TEST_SUITE_P(Installed, Vst3ZamBundle, testing::ValuesIn(zamBundles()),
                         [](const testing::TestParamInfo<std::string>& info) {
                             // Keeps the file name, drops the five characters of ".vst3" and turns
                             // every other non-alphanumeric character into '_', as gtest test
                             // names require. For example, "/usr/lib/vst3/A-B.vst3" becomes "A_B".
                             std::string name = info.param.substr(info.param.rfind('/') + 1);
                             name = name.substr(0, name.size() - 5);
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

}  // namespace
}  // namespace zelvor_test
